#pragma once

// A statistics publication of real size made from a seed: the archetypes,
// decks and Global counts of a whole field, in either rank layout, with
// consistent cumulative windows. The same options give the same bytes on
// every platform (splitmix64, no <random>).

#include <cstdint>

#include "base/value.h"

namespace lorvane::test {

struct RealMetaOptions {
    std::uint64_t seed = 20260423;
    int archetypes = 40;
    // The five disjoint cohorts, else the nine cumulative rank keys.
    bool five_v1 = true;
    int decks_per_archetype = 3;
};

// A schema 3 statistics artifact (version 41, universe 7, classifier 12,
// windows "24h", "3d", "expansion"):
//  - archetype i: class CLASS_NAMES[i % 11], name {"Aggro", "Midrange",
//    "Control", "Combo"}[i / 11 % 4] and the class's display name, id 100 + i;
//  - every ordered pair a latent win rate of 300 + next(401) per mille (500
//    for mirrors, whose increments have an even number of games, so a
//    mirror counts as many wins as losses);
//  - nine disjoint rank parts x three window increments, each cell
//    1 + next(base x multiplier) games, wins = games x rate / 1000; windows
//    are the cumulative sums of the increments, and the blocks of a layout
//    sum the parts (five cohorts, or "top100" ... "legend" cumulative and
//    the lower leagues on their own), so both layouts describe one field;
//  - decks_per_archetype decks per archetype with random masks and "d" rows
//    of (k + 1) / 8 of their archetype's cells.
[[nodiscard]] Value real_meta_artifact(const RealMetaOptions& options = {});

// 2026-04-23T12:15:00Z.
inline constexpr std::int64_t REAL_META_NOW = 1776946500;

// The Advisor's inputs of the same field, drawn from the same stream after the
// artifact, in the stored and published forms: {"recipe" (the default
// persisted recipe), "user_id" 1001, "friends" (2001-2005 accepted, 2006
// pending), "rank_context" (Legend 250), "region" "EU", "now"
// REAL_META_NOW, "personal" (2000 records of archetypes 0-7 over 30 days,
// every 97th repeating the game key before it, every 401st with wins "x"),
// "fealt_records" (200 per accepted friend over 3 days, then 10 of the user
// and 10 of the pending friend), "global_snapshot" (the artifact decoded for
// the context, fetched 600 s before now), "observer" (a week of the five
// cohorts of every archetype in the EU and one US row each)}.
[[nodiscard]] Value real_meta_inputs(const RealMetaOptions& options = {});

}  // namespace lorvane::test
