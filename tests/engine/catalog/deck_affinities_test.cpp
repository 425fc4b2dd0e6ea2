// Deck affinities over small publications whose pools are worked out by hand.
#include "engine/catalog/deck_affinities.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/json.h"
#include "engine/catalog/exact_list_identity.h"
#include "engine/catalog/recorded_results.h"
#include "engine/voting/exact_deck_estimator.h"
#include "publications/deck_anchors.h"

namespace lorvane::engine {
namespace {

using std::chrono::sys_days;
// A fixed day for the estimator and for published_affinities, so the expected numbers do not
// depend on the system clock. own_record dates its games to the same day.
const sys_days TODAY{std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::April, std::chrono::day{23}}};

// Splices three JSON fragments into one voting payload: names maps an index to an archetype,
// blocks is the object under counts.expansion keyed by rank cohort, and decks is the list table.
// The fragments are pasted in unescaped, so each must be valid JSON by itself. The universe_id of
// 7 is what player records have to match further down.
Value snapshot(std::string_view names, std::string_view blocks, std::string_view decks) {
    return Value::map({{"publication_id", "pub-1"},
                       {"voting", parse_json(std::string(R"({"rank_cohorts": "five-v1", "names": )") +
                                             std::string(names) + R"(, "counts": {"expansion": )" +
                                             std::string(blocks) + R"(}, "decks": )" + std::string(decks) +
                                             R"(, "archetypes": [], "universe_id": 7})")}});
}

// One archetype, two lists, one opponent; every game in legend_1_100.
const char* const NAMES = R"({"1": "Aggro Rogue", "2": "Control Warrior"})";
// Rows are [side, opponent, wins, losses], where the side is an archetype index under "a" and a
// list id under "d". The archetype's 16 games contain list 10's 8 and list 11's 4, which leaves 4
// that belong to neither list.
const char* const BLOCKS = R"({"legend_1_100": {"a": [[1, 2, 10, 6]], "d": [[10, 2, 6, 2], [11, 2, 1, 3]]}})";
// Each list is [id, archetype, mask, population]. List 10 is labelled #1 and list 11 #2; table
// order and falling population agree on that.
const char* const DECKS = R"([[10, 1, "AQID", 30], [11, 1, "AgM=", 20]])";

// Works the pools through by hand before looking at the allocation. The records are chosen so that
// both lists reach the same score, which leaves the decision to the tie rule.
TEST(DeckAffinities, TheEarlierListWinsAnEqualScore) {
    const Value snap = snapshot(NAMES, BLOCKS, DECKS);
    const Value rebuilt = affinity_snapshot(snap);
    EXPECT_EQ(rebuilt["publication_id"], Value("pub-1:affinities"));
    // The synthetic class indexes follow the largest published index.
    EXPECT_EQ(rebuilt["voting"]["names"]["3"], Value("WARRIOR"));
    // Eleven classes placed after index 2 take 3 to 13, so DRUID holds the last one.
    EXPECT_EQ(rebuilt["voting"]["names"]["13"], Value("DRUID"));
    // Opponent 2, Control Warrior, turns into 3, its class; list ids and results are unchanged.
    EXPECT_EQ(rebuilt["voting"]["counts"]["expansion"]["legend_1_100"]["d"],
              parse_json("[[10, 3, 6, 2], [11, 3, 1, 3]]"));

    // Fealt and personal influence are off, so the numbers below follow from the published games.
    const auto estimator = ExactDeckEstimator::create(
        rebuilt, {}, {}, nullptr, nullptr, StatsBlendSettings{}, "Top 100", TODAY,
        Value::map({{"global_influence", true}, {"fealt_influence", false}, {"personal_influence", false}}));
    const std::string list10 = publications::deck_identity("AQID");
    const auto pool = estimator->pool(list10, {"aggro rogue", "warrior"}, true);
    std::vector<std::pair<std::int64_t, double>> ranked;
    for (const VoterGroup& group : pool->groups()) {
        if (!group.rank.empty()) ranked.emplace_back(group.count, group.opinion);
    }
    // The first group is list 10 itself, 6-2 or 0.75. The second is the rest of the archetype with
    // those games taken out, 10-6 less 6-2, which is 4-4 or 0.5. No game is counted twice.
    EXPECT_EQ(ranked, (std::vector<std::pair<std::int64_t, double>>{{8, 0.75}, {8, 0.5}}));
    EXPECT_DOUBLE_EQ(pool->health(), 16 * 0.9 / 300);
    // The groups average (8 * 0.75 + 8 * 0.5) / 16 = 0.625. The 0.125 above even is scaled by the
    // health of 0.048, so a thin pool stays close to 0.5.
    EXPECT_DOUBLE_EQ(*affinity_score(*pool), 0.5 + 0.125 * 0.048);
    // List 11 splits the same 16 games as 1-3 and 9-3. That again averages (4 * 0.25 + 12 * 0.75)
    // / 16 = 0.625, so the two scores are exactly equal.
    const auto pool11 = estimator->pool(publications::deck_identity("AgM="), {"aggro rogue", "warrior"}, true);
    EXPECT_EQ(affinity_score(*pool11), affinity_score(*pool));

    EXPECT_EQ(published_affinities(snap, TODAY),
              (AffinityAllocation{{"Aggro Rogue", {{"Aggro Rogue \u00b7 #1", "WARRIOR"}}}}));
}

TEST(DeckAffinities, ClassesCompeteOnlyWithRecordedGames) {
    // Priest is named but never played; Mage is played by the archetype but
    // not by any list; Hunter is played by list 11 only.
    const Value snap = snapshot(
        R"({"1": "Aggro Rogue", "2": "Control Warrior", "3": "Control Priest", "4": "Big Mage", "5": "Cleave Hunter"})",
        R"({"legend_1_100": {"a": [[1, 2, 10, 6], [1, 4, 30, 30], [1, 5, 3, 1]],
                             "d": [[10, 2, 6, 2], [11, 2, 1, 3], [11, 5, 2, 0]]}})",
        DECKS);
    // The Warrior rows are those of the tie above, so #1 takes that class again. List 11 holds the
    // recorded list games against Hunter, 2-0, and #2 takes it. Mage stays out despite its 60
    // archetype games.
    const AffinityAllocation allocation = published_affinities(snap, TODAY);
    EXPECT_EQ(allocation, (AffinityAllocation{{"Aggro Rogue",
                                               {{"Aggro Rogue \u00b7 #1", "WARRIOR"}, {"Aggro Rogue \u00b7 #2", "HUNTER"}}}}));
    // A publication whose rank_cohorts is null gives an empty allocation instead of failing.
    EXPECT_TRUE(published_affinities(Value::map({{"voting", parse_json(R"({"rank_cohorts": null})")}}), TODAY).empty());
}

TEST(DeckAffinities, AClassWhosePoolsHaveNoHealthStaysUnallocated) {
    // The list's exact games against Priest exceed its archetype's: the
    // exact pool admits nothing and has no health.
    const Value snap = snapshot(R"({"1": "Aggro Rogue", "2": "Control Warrior", "3": "Control Priest"})",
                                R"({"legend_1_100": {"a": [[1, 2, 10, 6], [1, 3, 1, 0]],
                                                     "d": [[10, 2, 6, 2], [11, 2, 1, 3], [11, 3, 5, 5]]}})",
                                DECKS);
    const auto estimator = ExactDeckEstimator::create(
        affinity_snapshot(snap), {}, {}, nullptr, nullptr, StatsBlendSettings{}, "Top 100", TODAY,
        Value::map({{"global_influence", true}, {"fealt_influence", false}, {"personal_influence", false}}));
    // Taking list 11's 5-5 out of the archetype's 1-0 would leave negative counts, so there is no
    // usable remainder.
    const auto pool = estimator->pool(publications::deck_identity("AgM="), {"aggro rogue", "priest"}, true);
    EXPECT_EQ(pool->health(), 0.0);
    // A pool without health gives an empty optional, not a neutral 0.5, so callers must test the
    // score before reading it.
    EXPECT_FALSE(affinity_score(*pool));
    // List 10 has no Priest row and does not receive the class either.
    EXPECT_EQ(published_affinities(snap, TODAY),
              (AffinityAllocation{{"Aggro Rogue", {{"Aggro Rogue \u00b7 #1", "WARRIOR"}}}}));
}

TEST(DeckAffinities, OnlyTheFirstTwentyListsCompete) {
    std::string decks = "[";
    std::string rows;
    for (int i = 0; i < 25; ++i) {
        // Population descending keeps catalog order; the last list is the best.
        const int id = 100 + i;
        // The table is indexed by i, so it needs at least as many masks as the loop has passes.
        // They all differ, because a list's identity is derived from its mask.
        const std::string mask = std::string(R"(")") + std::vector<std::string>{
            "AQ==", "Ag==", "Aw==", "BA==", "BQ==", "Bg==", "Bw==", "CA==", "CQ==", "Cg==", "Cw==", "DA==", "DQ==",
            "Dg==", "Dw==", "EA==", "EQ==", "Eg==", "Ew==", "FA==", "FQ==", "Fg==", "Fw==", "GA==", "GQ=="}[static_cast<std::size_t>(i)] + R"(")";
        decks += (i > 0 ? ", " : "") + std::string("[") + std::to_string(id) + ", 1, " + mask + ", " +
                 std::to_string(100 - i) + "]";
        // The first twenty lists lose their one game and the last five win nine each. That sums to
        // 45 wins and 20 losses, which fits inside the archetype row of 45-25 below.
        rows += (i > 0 ? ", " : "") + std::string("[") + std::to_string(id) + ", 2, " + (i >= 20 ? "9, 0" : "0, 1") + "]";
    }
    decks += "]";
    const Value snap = snapshot(NAMES,
                                std::string(R"({"legend_1_100": {"a": [[1, 2, 45, 25]], "d": [)") + rows + "]}}",
                                decks);
    const AffinityAllocation allocation = published_affinities(snap, TODAY);
    // The size assertions must come before at() and begin(), which rely on there being an entry.
    ASSERT_EQ(allocation.size(), 1U);
    ASSERT_EQ(allocation.at("Aggro Rogue").size(), 1U);
    const std::string& label = allocation.at("Aggro Rogue").begin()->first;
    EXPECT_EQ(label, "Aggro Rogue \u00b7 #1");
}

// One won game of the player with Aggro Rogue against Control Warrior; id, mask and universe are
// what the caller varies. The mask is hex here, while the publication's masks are base64. The
// result is mutable, so callers freeze it before use.
MutableValue own_record(std::string id, std::string mask, Value universe) {
    return thaw(Value::map({{"author_id", "me"},
                            {"id", std::move(id)},
                            {"source", "hdt"},
                            {"deck", "Aggro Rogue"},
                            {"opponent", "Control Warrior"},
                            {"wins", 1},
                            {"losses", 0},
                            {"result", "WON"},
                            {"format", "Standard"},
                            {"played_at", "2026-04-23"},
                            {"own_mask", std::move(mask)},
                            {"card_universe_version", std::move(universe)}}));
}

TEST(DeckAffinities, PlayerListsTakeTheBadgeOfTheirIdentityInTheirUniverse) {
    const Value snap = snapshot(NAMES, BLOCKS, DECKS);
    // This hands the badge to #2, although the published allocation for the same data picks #1. A
    // result that follows #2 therefore comes from the argument and not from a fresh calculation.
    const AffinityAllocation global{{"Aggro Rogue", {{"Aggro Rogue \u00b7 #2", "WARRIOR"}}}};
    // 0203 is the published list "AgM=" (population 20, ordinal 2); the hex
    // mask widened by zero bytes keeps its identity.
    const std::vector<Value> records{freeze(own_record("1", "010203", 7)), freeze(own_record("2", "020300", 7)),
                                     freeze(own_record("3", "0203", 8))};
    const AffinityAllocation own = player_deck_affinities(snap, records, global);
    // Groups by (deck, universe, identity): the "0203" lists of universes 7
    // and 8 are two groups; only universe 7 takes the badge.
    ASSERT_EQ(own.size(), 1U);
    ASSERT_EQ(own.at("Aggro Rogue").size(), 1U);
    const auto& [label, card_class] = *own.at("Aggro Rogue").begin();
    EXPECT_EQ(card_class, "WARRIOR");
    const std::vector<PlayerDeckGroup> groups = player_deck_groups(records);
    ASSERT_EQ(groups.size(), 3U);
    // Player labels number the groups by position starting at 1, so i + 1 must rebuild the label
    // of the badged group and of no other. The numeric universe 7 of the records appears as the
    // text "7" in a group.
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const bool badged = label == exact_list_label("Aggro Rogue", static_cast<std::int64_t>(i) + 1);
        EXPECT_EQ(badged, groups[i].universe == "7" && groups[i].identity == publications::deck_identity("AgM="))
            << i;
    }
    // Without any universe, no badges.
    Value bare = Value::map({{"voting", parse_json(std::string(R"({"names": )") + NAMES + R"(, "decks": )" + DECKS + "}")}});
    EXPECT_TRUE(player_deck_affinities(bare, records, global).empty());
}

// AFFINITY_NAMES is read at index 11, so it has at least one entry more than the eleven classes.
TEST(DeckAffinities, Tables) {
    EXPECT_EQ(AFFINITY_CLASSES.size(), 11U);
    EXPECT_EQ(AFFINITY_NAMES[0].second, "Sword constellation");
    EXPECT_EQ(AFFINITY_NAMES[11], (std::pair<std::string_view, std::string_view>{"MONK", "Lotus constellation"}));
}

}  // namespace
}  // namespace lorvane::engine
