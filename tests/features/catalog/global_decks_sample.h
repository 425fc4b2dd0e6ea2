/*
 * Builds one deterministic Global publication from the real decks, so that its users all read the
 * same numbers. The archetype table is made once, on first use, and the identities, the payload
 * and the snapshot are derived from it by position. The payload numbers archetypes and decks
 * itself, and its count rows refer to those numbers. Wins and losses come from a fixed formula
 * over deck, opponent and cohort, scaled by window, so a changed deck order changes the counts
 * too. The helpers at the end supply the real card list, registry and heroes.
 */
#pragma once

// A five-v1 Global publication over the real decks: five archetypes (the
// classes below, each with up to three of its real lists with distinct copy
// masks), directed "d" rows and both-perspective "a" rows for all five rank
// cohorts in "24h", "3d" and "expansion". The last list of the last
// archetype has games in "expansion" only. Shared by the page's model tests,
// its widget tests, the screenshots and the benchmark.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/value.h"
#include "cards/decks/deck_tools.h"
#include "cards/real_card_data.h"
#include "engine/catalog/edition_test_kit.h"
#include "publications/deck_anchors.h"

namespace lorvane::test::global_decks_sample {

// Entry i of deck_ids and entry i of masks describe the same list, so the two vectors must grow
// together.
struct SampleArchetype {
    std::int64_t index = 0;  // the payload's archetype index, from 1
    std::int64_t archetype_id = 0;
    std::string class_name;
    std::string name;
    std::vector<std::int64_t> deck_ids;
    std::vector<std::string> masks;  // base64
};

// The order fixes the archetype indices, 1 for HUNTER to 5 for DRUID, and the last entry holds the
// list that plays in one window only.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> SAMPLE_CLASSES{{
    {"HUNTER", "Rexxar Hunter"},
    {"DEATHKNIGHT", "Zilliax Death Knight"},
    {"MAGE", "Jaina Mage"},
    {"ROGUE", "Classic Rogue"},
    {"DRUID", "Dungar Druid"},
}};

inline constexpr std::array<std::string_view, 5> SAMPLE_COHORTS{
    "bronze_platinum", "diamond_legend_1001_plus", "legend_301_1000", "legend_101_300", "legend_1_100"};
inline constexpr std::array<std::string_view, 3> SAMPLE_WINDOWS{"24h", "3d", "expansion"};

inline const std::vector<SampleArchetype>& sample_archetypes() {
    static const std::vector<SampleArchetype> archetypes = [] {
        std::vector<SampleArchetype> built;
        std::int64_t next_deck = 10;
        for (const auto& [class_name, name] : SAMPLE_CLASSES) {
            SampleArchetype archetype;
            archetype.index = static_cast<std::int64_t>(built.size()) + 1;
            archetype.class_name = std::string(class_name);
            archetype.name = std::string(name);
            for (const auto& deck : cards::test_support::real_decks()) {
                if (deck.class_name != class_name || archetype.masks.size() == 3) continue;
                const std::string mask = base64_encode(hex_decode(deck.mask));
                // A second deck with the same copies is passed over before it takes an id, so ids
                // stay consecutive from 10 and each mask within an archetype is distinct.
                if (std::find(archetype.masks.begin(), archetype.masks.end(), mask) != archetype.masks.end()) continue;
                if (archetype.archetype_id == 0) archetype.archetype_id = deck.archetype_id;
                archetype.masks.push_back(mask);
                archetype.deck_ids.push_back(next_deck++);
            }
            built.push_back(std::move(archetype));
        }
        return built;
    }();
    return archetypes;
}

// The identity of a list by its archetype and position.
inline std::string sample_identity(std::size_t archetype, std::size_t list) {
    // at() throws when the archetype has fewer lists, as it may when the real decks hold fewer
    // than three distinct ones.
    return publications::deck_identity(sample_archetypes().at(archetype).masks.at(list));
}

// The list with games in "expansion" only.
inline std::string late_identity() {
    // back() needs at least one list, so the last class must have a real deck.
    const auto& last = sample_archetypes().back();
    return publications::deck_identity(last.masks.back());
}

// Both can be overridden to give a publication for another card universe or with an unexpected
// cohort layout.
inline Value sample_payload(std::int64_t universe = cards::test_support::REAL_UNIVERSE_ID,
                            std::string_view layout = "five-v1") {
    const auto& archetypes = sample_archetypes();
    const std::int64_t late_deck = archetypes.back().deck_ids.back();
    std::vector<Value::Entry> names;
    Value::Items archetype_rows;
    Value::Items deck_rows;
    for (const auto& archetype : archetypes) {
        names.emplace_back(std::to_string(archetype.index), Value(archetype.name));
        archetype_rows.push_back(Value::list({archetype.index, Value(archetype.class_name), archetype.archetype_id,
                                              Value(archetype.name), 100}));
        for (std::size_t i = 0; i < archetype.deck_ids.size(); ++i) {
            deck_rows.push_back(Value::list({archetype.deck_ids[i], archetype.index, Value(archetype.masks[i]), 30}));
        }
    }
    std::vector<Value::Entry> windows;
    for (std::size_t w = 0; w < SAMPLE_WINDOWS.size(); ++w) {
        const std::int64_t scale = w == 0 ? 1 : (w == 1 ? 3 : 9);
        std::vector<Value::Entry> cohorts;
        for (std::size_t c = 0; c < SAMPLE_COHORTS.size(); ++c) {
            Value::Items d_rows;
            std::map<std::pair<std::int64_t, std::int64_t>, std::pair<std::int64_t, std::int64_t>> pairs;
            for (const auto& archetype : archetypes) {
                for (const std::int64_t deck : archetype.deck_ids) {
                    // When this is the archetype's only list, the archetype has no rows as pilot
                    // in the shorter windows.
                    if (deck == late_deck && SAMPLE_WINDOWS[w] != "expansion") continue;
                    for (const auto& opponent : archetypes) {
                        const auto k = static_cast<std::int64_t>(c);
                        // Wins fall in 1 to 5 and losses in 1 to 4 before scaling, so no row is
                        // ever empty. Deck 10 against opponent 1 in the first cohort gets 73 % 5 +
                        // 1 = 4 wins and 52 % 4 + 1 = 1 loss: 4-1 in "24h", 12-3 in "3d" and 36-9
                        // in "expansion".
                        const std::int64_t wins = ((deck * 7 + opponent.index * 3 + k) % 5 + 1) * scale;
                        const std::int64_t losses = ((deck * 5 + opponent.index * 2 + k * 3) % 4 + 1) * scale;
                        d_rows.push_back(Value::list({deck, opponent.index, wins, losses}));
                        // operator[] starts a new pair at 0-0; the lists of one archetype then add
                        // up here, and the ordered map puts the "a" rows out by archetype and then
                        // opponent index.
                        auto& pair = pairs[{archetype.index, opponent.index}];
                        pair.first += wins;
                        pair.second += losses;
                    }
                }
            }
            Value::Items a_rows;
            for (const auto& [key, record] : pairs) {
                a_rows.push_back(Value::list({key.first, key.second, record.first, record.second}));
            }
            cohorts.emplace_back(std::string(SAMPLE_COHORTS[c]),
                                 Value::map({{"a", Value::list(std::move(a_rows))}, {"d", Value::list(std::move(d_rows))}}));
        }
        windows.emplace_back(std::string(SAMPLE_WINDOWS[w]), Value::map(std::move(cohorts)));
    }
    return Value::map({
        {"rank_cohorts", Value(layout)},
        {"universe_id", universe},
        {"classifier_version", Value(cards::test_support::REAL_CLASSIFIER_VERSION)},
        {"stats_version", Value("stats-1")},
        {"names", Value::map(std::move(names))},
        {"archetypes", Value::list(std::move(archetype_rows))},
        {"decks", Value::list(std::move(deck_rows))},
        {"counts", Value::map(std::move(windows))},
    });
}

// The advisor publication value the window hands the page.
inline Value sample_snapshot(Value payload = sample_payload()) {
    // A default argument is evaluated on each call, so each snapshot gets a freshly built payload
    // of its own.
    return Value::map({{"publication_id", Value("global-sample")}, {"voting", std::move(payload)}});
}

inline const Value& sample_registry() { return cards::test_support::real_registry(); }
inline const Value& sample_metadata() { return engine::test_kit::real_metadata(); }
inline const std::map<std::string, std::int64_t>& sample_heroes() { return engine::test_kit::real_heroes(); }

// A resolver over the shipped assets given the real card list and heroes.
inline void use_sample_cards(cards::DeckResolver& resolver) {
    resolver.set_metadata(sample_metadata());
    std::vector<Value::Entry> heroes;
    for (const auto& [key, hero] : sample_heroes()) heroes.emplace_back(key, hero);
    resolver.set_heroes_by_class(Value::map(std::move(heroes)));
}

}  // namespace lorvane::test::global_decks_sample
