#pragma once

// A Fealt directory of real shape made from a seed (splitmix64, the same on
// every platform), in two sizes:
//  - small: 60 leaderboard players, 6 of them fealted, 40 evidence rows each,
//    and the first 200 personal records of the engine tests' inputs;
//  - large: 1,000 players, 50 fealted with 300 evidence rows each, and all
//    2,000 personal records.
// Entries are made as the refresh makes them (network_friend, text ids) plus
// the own account's entry (with_current_player, a local observation of
// Diamond 5 in the EU and the own deck summaries). BattleTags include
// "Ädel#77", "Бритва#2048" and "용사#1234"; every league appears, Legend
// players carry positions (one does not), one player shows a season reset.
// Public summaries are named after the archetypes of real_meta_artifact();
// evidence rows lie in the 72-hour window of REAL_META_NOW and carry the hex
// masks of the real decks; every other fealted player carries published
// decks. The personal records are those of real_meta_inputs(), stamped with
// the real card universe, their class and archetype id. The patch timeline
// bans one card no real deck holds.

#include <string>
#include <vector>

#include "base/value.h"
#include "features/fealt/directory/fealt_profile.h"

namespace lorvane::test {

inline constexpr const char* FEALT_SAMPLE_USER = "1001";

struct FealtSample {
    Value entries;   // directory entries, the own entry last
    Value rows;      // evidence rows of the fealted players
    Value own_rows;  // the own account's records
    Value registry;  // real_registry()
    Value timeline;
    fealt::ProfileContext context;  // user, real universe, timeline, REAL_META_NOW
    std::vector<std::string> fealted_ids;
};

// Built once per process for each size.
[[nodiscard]] const FealtSample& fealt_sample(bool large = false);

}  // namespace lorvane::test
