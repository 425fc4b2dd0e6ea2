#pragma once

// Real card data for tests of every library above the card model (header
// only, so any test program or benchmark that links lorvane_cards and the
// fixture paths can include it):
//
// - real_cards(): the collectible card list of client build 240397 sorted by
//   dbfId; row i is universe position i (the shipped catalog's indexId).
// - real_decks(): the deck codes of tests/fixtures/deckstrings/deckstrings.json
//   ("cases", then "real_deck_codes", in file order) whose main deck holds 30
//   cards that are all in that list, with the archetype ids 101, 102, …, a
//   name (a real deck keeps the name its player gave it, a library's test
//   case gets an archetype name of its class, "Tempo Rogue") and their copy
//   masks.
// - real_registry(): a validated card registry of that universe whose display
//   classifier has one leader per real deck.
// - real_triple_collection(): an owned-collection payload with three normal
//   copies of every real card and one golden copy of every Legendary.
//
// Each is built once per process and shared.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/text.h"
#include "base/value.h"
#include "cards/classes/class_presentation.h"
#include "cards/decks/deck_codes.h"
#include "cards/masks/copy_mask.h"
#include "cards/masks/wire_mask.h"
#include "cards/universe/universe_validation.h"
#include "support/fixtures.h"

namespace lorvane::cards::test_support {

inline constexpr std::int64_t REAL_UNIVERSE_ID = 240397;
inline constexpr std::int64_t REAL_CARD_COUNT = 7898;
inline constexpr std::int64_t REAL_MASK_BITS = 2 * REAL_CARD_COUNT;
inline constexpr std::int64_t REAL_FIRST_ARCHETYPE_ID = 101;
inline constexpr const char* REAL_CLASSIFIER_VERSION = "real-decks-1";

// The styles of the real decks' archetype names, in turn within each class
// (others than the real-size meta's Aggro, Midrange, Control and Combo, so the
// two never name different archetypes alike).
inline constexpr std::array<std::string_view, 8> REAL_DECK_STYLES{"Tempo", "Highlander", "Big",   "Token",
                                                                  "Ramp",  "Cycle",      "Burn", "Quest"};

struct RealDeck {
    std::int64_t archetype_id = 0;
    // A real code's "deck_name"; for a library's test case an archetype
    // name: a style of REAL_DECK_STYLES and the class's display name ("Tempo
    // Rogue"), a number after it once a class's styles ran out.
    std::string name;
    std::string source;      // the case's "id" or the real code's "deck_name"
    std::string class_name;  // "cardClass" of the hero card
    std::string code;
    std::vector<std::string> cards;  // one card id per copy, in code order
    std::string mask;                // local copy mask at REAL_MASK_BITS
};

// The card rows (the card-data service's maps) sorted by dbfId.
inline const Value& real_cards() {
    static const Value cards = [] {
        const Value list =
            parse_json(test::read_file(test::shared_fixture("cards/build-240397/cards.collectible.json")));
        Value::Items rows = list.items();
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Value& a, const Value& b) { return a["dbfId"].as_int() < b["dbfId"].as_int(); });
        return Value::list(std::move(rows));
    }();
    return cards;
}

// Card id → universe position.
inline const CardPositions& real_card_positions() {
    static const CardPositions positions = [] {
        CardPositions map;
        const auto& rows = real_cards().items();
        for (std::size_t i = 0; i < rows.size(); ++i)
            map.emplace(rows[i]["id"].as_string(), static_cast<std::int64_t>(i));
        return map;
    }();
    return positions;
}

inline const std::vector<RealDeck>& real_decks() {
    static const std::vector<RealDeck> decks = [] {
        std::unordered_map<std::int64_t, const Value*> by_dbf;
        for (const Value& row : real_cards().items()) by_dbf.emplace(row["dbfId"].as_int(), &row);
        const Value fixture = parse_json(test::read_file(test::test_fixture("deckstrings/deckstrings.json")));
        struct NamedCode {
            std::string name;
            std::string code;
            bool player_named;  // a name a player gave the deck in the game
        };
        std::vector<NamedCode> named_codes;
        for (const Value& entry : fixture["cases"].items()) {
            named_codes.push_back({entry["id"].as_string(), entry["deckstring"].as_string(), false});
        }
        for (const Value& entry : fixture["real_deck_codes"].items()) {
            named_codes.push_back({entry["deck_name"].as_string(), entry["deckstring"].as_string(), true});
        }
        const CopyMaskCodec codec(REAL_MASK_BITS);
        std::vector<RealDeck> list;
        std::map<std::string, std::size_t> decks_of_class;
        for (const auto& [name, code, player_named] : named_codes) {
            DeckCodeContents contents;
            try {
                contents = read_deck_code(code);
            } catch (const Error&) {
                continue;
            }
            RealDeck deck;
            bool known = true;
            for (const DeckCodeEntry& entry : contents.entries) {
                const auto found = by_dbf.find(entry.dbf_id);
                if (found == by_dbf.end()) {
                    known = false;
                    break;
                }
                for (std::int64_t copy = 0; copy < entry.copies; ++copy)
                    deck.cards.push_back((*found->second)["id"].as_string());
            }
            if (!known || deck.cards.size() != 30) continue;
            const auto hero = by_dbf.find(contents.hero_dbf);
            deck.archetype_id = REAL_FIRST_ARCHETYPE_ID + static_cast<std::int64_t>(list.size());
            deck.source = name;
            const Value& hero_class = hero == by_dbf.end() ? Value() : (*hero->second)["cardClass"];
            deck.class_name = hero_class.is_string() ? hero_class.as_string() : std::string();
            if (player_named) {
                deck.name = name;
            } else {
                const std::size_t nth = decks_of_class[deck.class_name]++;
                const auto shown_class = class_display_name(deck.class_name);
                deck.name = std::string(REAL_DECK_STYLES[nth % REAL_DECK_STYLES.size()]) + " " +
                            std::string(shown_class.value_or("Neutral"));
                if (nth >= REAL_DECK_STYLES.size()) {
                    deck.name += " " + std::to_string(nth / REAL_DECK_STYLES.size() + 1);
                }
            }
            deck.code = code;
            deck.mask = codec.encode_cards(deck.cards, real_card_positions());
            list.push_back(std::move(deck));
        }
        return list;
    }();
    return decks;
}

inline const Value& real_registry() {
    static const Value registry = [] {
        std::vector<std::string> card_ids;
        Value::Items rows;
        const auto& cards = real_cards().items();
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const Value& card = cards[i];
            card_ids.push_back(card["id"].as_string());
            rows.push_back(Value::list(
                {Value(static_cast<std::int64_t>(i)), card["id"], card["dbfId"], card["name"], Value(true)}));
        }
        const std::string hash = collection_hash(card_ids);
        Value::Items columns;
        for (const std::string_view column : UNIVERSE_COLUMNS) columns.emplace_back(column);
        const Value universe = validate_universe(Value::map({
            {"schema_version", Value(3)},
            {"type", Value("card_universe")},
            {"version", Value(REAL_UNIVERSE_ID)},
            {"card_count", Value(REAL_CARD_COUNT)},
            {"mask_bits", Value(REAL_MASK_BITS)},
            {"mapping_sha256", Value(hash)},
            {"columns", Value::list(std::move(columns))},
            {"cards", Value::list(std::move(rows))},
        }));

        Value::Items leaders;
        std::vector<Value::Entry> names;
        std::vector<std::string> class_order;
        std::map<std::string, std::vector<Value::Entry>> names_by_class;
        for (const RealDeck& deck : real_decks()) {
            leaders.push_back(Value::map({
                {"archetype_id", Value(deck.archetype_id)},
                {"class_name", Value(deck.class_name)},
                {"deck_mask", Value(WireMaskCodec::to_bitstring(deck.mask, Value(REAL_MASK_BITS)))},
            }));
            const std::string id = std::to_string(deck.archetype_id);
            names.emplace_back(id, Value(deck.name));
            if (names_by_class.find(deck.class_name) == names_by_class.end()) class_order.push_back(deck.class_name);
            names_by_class[deck.class_name].emplace_back(id, Value(deck.name));
        }
        std::vector<Value::Entry> by_class;
        for (const std::string& class_name : class_order) {
            by_class.emplace_back(class_name, Value::map(names_by_class[class_name]));
        }

        return Value::map({
            {"validated", Value(true)},
            {"universe_id", Value(REAL_UNIVERSE_ID)},
            {"universe_uid", Value("test-240397")},
            {"card_universe_version", Value(REAL_UNIVERSE_ID)},
            {"patch_number", Value("35.2")},
            {"patch_id", Value("35.2")},
            {"collection_hash", Value(hash)},
            {"mapping_sha256", Value(hash)},
            {"card_count", Value(REAL_CARD_COUNT)},
            {"mask_bits", Value(REAL_MASK_BITS)},
            {"classifier_display", Value::map({
                                       {"classifier_version", Value(REAL_CLASSIFIER_VERSION)},
                                       {"mask_bits", Value(REAL_MASK_BITS)},
                                       {"leaders", Value::list(std::move(leaders))},
                                       {"members", Value::list({})},
                                       {"provisional_seeds", Value::list({})},
                                   })},
            {"universe", universe},
            {"archetype_names", Value::map(std::move(names))},
            {"archetype_names_by_class", Value::map(std::move(by_class))},
            {"deck_anchors", Value::map({})},
        });
    }();
    return registry;
}

// An owned-collection payload as the collection reader writes it: one row
// {"id", "dbf_id", "count": 3, "premium_type": 0, "trial_count": 0} per real
// card, then {"id", "dbf_id", "count": 1, "premium_type": 1, "trial_count": 0}
// for every LEGENDARY.
inline const Value& real_triple_collection() {
    static const Value payload = [] {
        Value::Items rows;
        const auto row = [](const Value& card, std::int64_t count, std::int64_t premium) {
            return Value::map({{"id", card["id"]},
                               {"dbf_id", card["dbfId"]},
                               {"count", Value(count)},
                               {"premium_type", Value(premium)},
                               {"trial_count", Value(0)}});
        };
        for (const Value& card : real_cards().items()) rows.push_back(row(card, 3, 0));
        for (const Value& card : real_cards().items()) {
            if (card["rarity"] == Value("LEGENDARY")) rows.push_back(row(card, 1, 1));
        }
        return Value::map({
            {"version", Value(2)},
            {"region", Value("EU")},
            {"captured_at", Value("2026-04-23T08:43:35Z")},
            {"source", Value("test collection")},
            {"dust", Value(12100)},
            {"gold", Value()},
            {"cards", Value::list(std::move(rows))},
            {"checked_at", Value(1776933815)},
        });
    }();
    return payload;
}

}  // namespace lorvane::cards::test_support
