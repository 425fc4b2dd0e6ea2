/*
 * Builds the publication by appending to one string, with no JSON library in between. Each array
 * or object is written with a comma after every element, and the last comma is then overwritten
 * with the closing bracket. Callers take the text through the caching accessor at the end, so the
 * expensive build and its shuffles run on the first call only.
 */
#pragma once

// The seeded synthetic "five-v1" statistics publication of realistic size
// that the statistics benchmarks share: 600 archetypes, 3 windows x 5
// cohorts, each block with 150,000 archetype rows (distinct pairs) and 80,000
// deck rows, about 54 MB of JSON. The same text on every run.

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "publications/stats_access.h"

namespace lorvane::bench {

inline constexpr int ARCHETYPES = 600;
inline constexpr int DECKS = 4000;
// Must stay at or below ARCHETYPES squared (360,000), since each block takes this many entries
// from the shuffled pair list.
inline constexpr int ARCHETYPE_ROWS = 150000;
inline constexpr int DECK_ROWS = 80000;

inline const char* const CLASSES[] = {"DEATHKNIGHT", "DEMONHUNTER", "DRUID", "HUNTER", "MAGE", "PALADIN",
                                      "PRIEST",      "ROGUE",       "SHAMAN", "WARLOCK", "WARRIOR"};

// Leaves a trailing comma, which the caller turns into the closing bracket after its last row.
inline void append_row(std::string& text, int a, int b, int wins, int losses) {
    text += '[';
    text += std::to_string(a);
    text += ',';
    text += std::to_string(b);
    text += ',';
    text += std::to_string(wins);
    text += ',';
    text += std::to_string(losses);
    text += "],";
}

inline std::string synthetic_stats_publication() {
    // One engine feeds every draw below in sequence, so adding, removing or moving a draw changes
    // all the values after it.
    std::mt19937_64 random(20260423);
    std::string text = R"({"schema_version":3,"version":41,"universe_id":7,"classifier_version":12,)"
                       R"("stats_access":"five-v1","stats_component":"combined",)"
                       R"("windows":["24h","3d","expansion"],"ranks":[)";
    for (std::string_view cohort : lorvane::publications::COHORTS) text += "\"" + std::string(cohort) + "\",";
    // Replaces the last comma; with an empty list it would overwrite the opening bracket instead.
    text.back() = ']';
    text += R"(,"archetypes":[)";
    for (int i = 0; i < ARCHETYPES; ++i) {
        const bool automatic = i % 7 == 0;
        // For example, i = 35 gives class DRUID (35 % 11 = 2), number 1035, the name "Unknown" (35
        // % 7 = 0) and "cold" (35 % 5 = 0).
        text += "[" + std::to_string(i) + ",\"" + CLASSES[i % 11] + "\"," + std::to_string(1000 + i) + ",\"" +
                (automatic ? std::string("Unknown") : "Archetype Name " + std::to_string(i)) + "\"," +
                std::to_string(random() % 5000) + (i % 5 == 0 ? ",\"cold\"" : ",\"active\"") + ",false,\"AQ==\"],";
    }
    text.back() = ']';
    text += R"(,"decks":[)";
    for (int i = 0; i < DECKS; ++i) {
        text += "[" + std::to_string(i) + "," + std::to_string(i % ARCHETYPES) + ",\"AQID\"," +
                std::to_string(random() % 300) + "],";
    }
    text.back() = ']';
    text += R"(,"stats":{)";
    std::vector<int> pairs(ARCHETYPES * ARCHETYPES);
    std::iota(pairs.begin(), pairs.end(), 0);
    // These names repeat the "windows" list in the header text above; change both together.
    for (const char* window : {"24h", "3d", "expansion"}) {
        text += "\"" + std::string(window) + "\":{";
        for (std::string_view cohort : lorvane::publications::COHORTS) {
            text += "\"" + std::string(cohort) + "\":{\"a\":[";
            // Distinct pairs, as the publisher writes one row per pair.
            std::shuffle(pairs.begin(), pairs.end(), random);
            for (int r = 0; r < ARCHETYPE_ROWS; ++r) {
                // One integer encodes an ordered pair: 1234 becomes archetypes 2 and 34, as 1234 =
                // 2 * 600 + 34.
                append_row(text, pairs[r] / ARCHETYPES, pairs[r] % ARCHETYPES, static_cast<int>(random() % 60),
                           static_cast<int>(random() % 60));
            }
            text.back() = ']';
            text += ",\"d\":[";
            for (int r = 0; r < DECK_ROWS; ++r) {
                // Drawn independently, so a deck and archetype pair may occur more than once here.
                append_row(text, static_cast<int>(random() % DECKS), static_cast<int>(random() % ARCHETYPES),
                           static_cast<int>(random() % 30), static_cast<int>(random() % 30));
            }
            text.back() = ']';
            text += "},";
        }
        // The comma after the last cohort becomes the brace that closes the window.
        text.back() = '}';
        text += ',';
    }
    text.back() = '}';
    text += R"(,"patch_milestones":[]})";
    return text;
}

// The text, made once per run.
inline const std::string& synthetic_stats_text() {
    static const std::string text = synthetic_stats_publication();
    return text;
}

}  // namespace lorvane::bench
