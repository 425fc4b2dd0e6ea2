/*
 * Generates the inputs of an appraisal from one ordered list of cards. The place of a card in that
 * list fixes its position, its dbfId, its row in the universe table and its characters in a deck
 * mask, so these must all follow the same order. Lists of cards are turned into masks and gathered
 * with the universe into a registry value, to which a popularity report can be added. The shared
 * tables are built on first use and then kept for the whole run, so tests must treat them as
 * constant.
 */
#pragma once

// A small hand-made card universe for the appraisal and dust tests: named
// class, neutral and dust cards, thirty neutral fillers, a validated
// registry with chosen published lists and, optionally, a card popularity
// report with chosen categories.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/value.h"
#include "cards/universe/universe_validation.h"

namespace lorvane::cards::test_kit {

// Appears as the version of the universe and as the universe_id of both the registry and the
// popularity report, which have to agree.
inline constexpr std::int64_t UNIVERSE_ID = 77;

// Only the fields that differ between the named cards; metadata() fills in the rest. The pointers
// are not owned and refer to string literals.
struct KitCard {
    const char* id;
    const char* name;
    const char* card_class;
    const char* rarity;
    const char* set;
};

// The named cards; FILL_00 to FILL_29 follow them.
inline const std::vector<KitCard>& named_cards() {
    // The order is part of the data: MAGE_KEY is position 0, and a card inserted in the middle
    // shifts the position and dbfId of those after it. Some names differ only in case, and some
    // rarities and sets are in unusual case or are not standard values, so tidying the spelling
    // would change what the tests cover.
    static const std::vector<KitCard> cards{
        {"MAGE_KEY", "Arcane Key", "MAGE", "COMMON", "TITANS"},
        {"NEUT_WISP", "Wisp", "NEUTRAL", "COMMON", "TITANS"},
        {"HUNT_TRAP", "Freezing Trap", "HUNTER", "COMMON", "TITANS"},
        {"CORE_TRAP", "FREEZING TRAP", "HUNTER", "COMMON", "CORE"},
        {"TWIN_SPELL", "Twin Spell", "MAGE", "RARE", "TITANS"},
        {"DH_BLADE", "Blade", "DEMON_HUNTER", "EPIC", "TITANS"},
        {"DUST_COMMON", "Common Card", "NEUTRAL", "COMMON", "TITANS"},
        {"DUST_LEGEND", "Legend Card", "NEUTRAL", "LEGENDARY", "TITANS"},
        {"DUST_RARE", "Rare Card", "NEUTRAL", "rare", "TITANS"},
        {"DUST_EPIC", "Epic Card", "NEUTRAL", "EPIC", "TITANS"},
        {"DUST_CORE", "Core Card", "NEUTRAL", "COMMON", "CORE"},
        {"DUST_EVENT", "Event Card", "NEUTRAL", "RARE", "event"},
        {"DUST_FREE", "Free Card", "NEUTRAL", "Free", "TITANS"},
        {"DUST_ODD", "Odd Card", "NEUTRAL", "MYTHIC", "TITANS"},
        {"DUST_UNSURE", "Unsure Card", "NEUTRAL", "EPIC", "TITANS"},
        {"DECK_CARD", "Wanted Card", "NEUTRAL", "EPIC", "TITANS"},
        {"DECK_TWIN", "WANTED card", "NEUTRAL", "EPIC", "TITANS"},
    };
    return cards;
}

// Filler ids are padded to two digits, so they keep one width up to 100 fillers.
inline constexpr int FILLERS = 30;

// 17 named cards and 30 fillers make 47, which gives a mask of 94 characters.
inline std::int64_t card_count() { return static_cast<std::int64_t>(named_cards().size()) + FILLERS; }

inline std::string filler_id(int n) { return "FILL_" + std::string(n < 10 ? "0" : "") + std::to_string(n); }

// Card id → position.
inline const std::map<std::string, std::int64_t>& positions() {
    // Named cards come first, so FILL_00 is 17 and FILL_29 is 46. Ids must be unique: a repeated
    // one would keep its first position while the counter still moved on.
    static const std::map<std::string, std::int64_t> map = [] {
        std::map<std::string, std::int64_t> out;
        std::int64_t p = 0;
        for (const KitCard& card : named_cards()) out.emplace(card.id, p++);
        for (int n = 0; n < FILLERS; ++n) out.emplace(filler_id(n), p++);
        return out;
    }();
    return map;
}

// Throws std::out_of_range for an id outside the kit, so a misspelt card fails at once instead of
// hitting another card's position.
inline std::int64_t position(const std::string& id) { return positions().at(id); }

// Card id → card row in the card-data service's form.
inline const Value& metadata() {
    static const Value cards = [] {
        std::vector<Value::Entry> rows;
        // Counts up in step with the positions, so a card's dbfId is 5000 plus its position:
        // FILL_00 gets 5017.
        std::int64_t dbf = 5000;
        for (const KitCard& card : named_cards()) {
            std::vector<Value::Entry> row{{"id", card.id},         {"dbfId", dbf++},        {"name", card.name},
                                          {"cardClass", card.card_class}, {"rarity", card.rarity}, {"set", card.set},
                                          {"cost", 1},            {"collectible", true}};
            // The one card with a "classes" list, which makes it belong to two classes while
            // cardClass still names a single one.
            if (std::string_view(card.id) == "TWIN_SPELL") row.emplace_back("classes", Value::list({"MAGE", "HUNTER"}));
            rows.emplace_back(card.id, Value::map(std::move(row)));
        }
        for (int n = 0; n < FILLERS; ++n) {
            const std::string id = filler_id(n);
            rows.emplace_back(id, Value::map({{"id", id}, {"dbfId", dbf++}, {"name", "Filler " + std::to_string(n)},
                                              {"cardClass", "NEUTRAL"}, {"rarity", "COMMON"}, {"set", "TITANS"},
                                              {"cost", 2}, {"collectible", true}}));
        }
        return Value::map(std::move(rows));
    }();
    return cards;
}

inline const Value& universe() {
    static const Value table = [] {
        std::vector<std::string> ids;
        Value::Items rows;
        std::int64_t p = 0;
        // Positions are numbered by walking metadata(), so its order has to match positions(). The
        // ids are collected in the same pass because the mapping hash is computed from them in
        // this order.
        for (const auto& entry : metadata().as_map()) {
            ids.push_back(entry.first);
            rows.push_back(Value::list({p++, entry.first, entry.second["dbfId"], entry.second["name"], true}));
        }
        Value::Items columns;
        for (const std::string_view column : UNIVERSE_COLUMNS) columns.emplace_back(column);
        return validate_universe(Value::map({
            {"schema_version", 3},
            {"type", "card_universe"},
            {"version", UNIVERSE_ID},
            {"card_count", card_count()},
            {"mask_bits", 2 * card_count()},
            {"mapping_sha256", collection_hash(ids)},
            {"columns", Value::list(std::move(columns))},
            {"cards", Value::list(std::move(rows))},
        }));
    }();
    return table;
}

// The server 0/1 text of one copy of each card.
inline std::string bits(const std::vector<std::string>& ids) {
    // Each card owns two characters, starting at twice its position, and one copy sets the first
    // of them. NEUT_WISP at position 1 sets index 2. Naming a card twice sets the same character
    // again, so two copies cannot be expressed here.
    std::string text(static_cast<std::size_t>(2 * card_count()), '0');
    for (const std::string& id : ids) text[static_cast<std::size_t>(2 * position(id))] = '1';
    return text;
}

// One published list: a row of "leaders" (or of "provisional_seeds").
struct KitList {
    std::string class_name;
    std::vector<std::string> cards;
    // A null name or archetype_id leaves that key out of the row.
    Value name = Value();
    Value archetype_id = Value();
    bool provisional = false;
    std::optional<std::string> mask;  // a mask text instead of the cards' bits
};

// `count` lists of the class, list i holding FILL_<first + i> and, for the
// first `with` of them, the card.
inline std::vector<KitList> class_lists(const std::string& class_name, int count, int with, const std::string& card,
                                        int first = 0) {
    std::vector<KitList> lists;
    // With count 3, with 2 and first 10, the lists hold FILL_10, FILL_11 and FILL_12, and the
    // first two also hold the card. Different fillers keep the decks distinct. first + count must
    // not exceed 30, or bits() throws on the unknown filler.
    for (int i = 0; i < count; ++i) {
        KitList list{.class_name = class_name, .cards = {filler_id(first + i)}};
        if (i < with) list.cards.push_back(card);
        list.name = class_name + " " + std::to_string(first + i);
        lists.push_back(std::move(list));
    }
    return lists;
}

// Wraps the lists and the universe as a registry marked validated. Provisional lists go to the
// seeds and the others to the leaders, each keeping the given order. A null popularity adds no
// report.
inline Value registry(const std::vector<KitList>& lists, const Value& popularity = Value()) {
    Value::Items leaders;
    Value::Items seeds;
    for (const KitList& list : lists) {
        std::vector<Value::Entry> row{{"class_name", list.class_name},
                                      {"deck_mask", list.mask ? *list.mask : bits(list.cards)}};
        if (!list.name.is_null()) row.emplace_back("name", list.name);
        if (!list.archetype_id.is_null()) row.emplace_back("archetype_id", list.archetype_id);
        (list.provisional ? seeds : leaders).push_back(Value::map(std::move(row)));
    }
    std::vector<Value::Entry> entries{
        {"validated", true},
        {"universe_id", UNIVERSE_ID},
        {"collection_hash", universe()["mapping_sha256"]},
        {"card_count", card_count()},
        {"mask_bits", 2 * card_count()},
        {"universe", universe()},
        {"classifier_display", Value::map({{"leaders", Value::list(std::move(leaders))},
                                           {"provisional_seeds", Value::list(std::move(seeds))}})},
    };
    if (!popularity.is_null()) entries.emplace_back("card_popularity", popularity);
    return Value::map(std::move(entries));
}

// A valid popularity report of the universe with no evidence and the given
// categories per card id and cohort (bronze_platinum, diamond_legend); every
// other position is category 3 in both.
inline Value popularity_report(const std::map<std::string, std::pair<int, int>>& categories) {
    const std::int64_t n = card_count();
    const auto zeros = [&] { return Value::list(Value::Items(static_cast<std::size_t>(n), Value(0))); };
    // Builds one cohort, taking the second category of each pair for diamond_legend and the first
    // for bronze_platinum. An entry of NEUT_WISP with 1 and 2 puts 1 at index 1 of the
    // bronze_platinum categories and 2 at the same index of the other. An unknown id throws in
    // position().
    const auto block = [&](bool diamond) {
        Value::Items cats(static_cast<std::size_t>(n), Value(3));
        for (const auto& [id, pair] : categories) {
            cats[static_cast<std::size_t>(position(id))] = Value(diamond ? pair.second : pair.first);
        }
        return Value::map({{"own_copies", zeros()},
                           {"observed_copies", zeros()},
                           {"own_presence", zeros()},
                           {"observed_presence", zeros()},
                           {"own_reports", 0},
                           {"observed_reports", 0},
                           {"counts", zeros()},
                           {"presence", zeros()},
                           {"categories", Value::list(std::move(cats))}});
    };
    // The window ends at publication and starts 259200 seconds earlier, matching window_seconds;
    // change these together.
    constexpr std::int64_t at = 1776960000;
    return Value::map({
        {"schema_version", 1},
        {"type", "card-popularity"},
        {"version", 4},
        {"universe_id", UNIVERSE_ID},
        {"collection_hash", universe()["mapping_sha256"]},
        {"card_count", n},
        {"published_at", at},
        {"window_start", at - 259200},
        {"window_end", at},
        {"window_seconds", 259200},
        {"cohorts", Value::map({{"bronze_platinum", block(false)}, {"diamond_legend", block(true)}})},
        {"unknown_rank_reports", 0},
    });
}

}  // namespace lorvane::cards::test_kit
