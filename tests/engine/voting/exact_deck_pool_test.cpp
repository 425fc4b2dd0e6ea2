/*
 * Checks how the published results of one deck list become a pool of 300 voters and then a blended
 * vote. A JSON payload is wrapped in a snapshot, from which ExactDeckStatsIndex reads the list's
 * own cells, while VotingPublication supplies the archetype totals. build_exact_deck_pool takes
 * both and subtracts shorter windows from longer ones and the list from its archetype, so that a
 * game is not seated twice. calculate_exact_deck_vote then mixes the finished pool with local
 * evidence. Index and publication are built from one payload here, because the subtraction
 * compares their counts.
 */
#include "engine/voting/exact_deck_pool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "engine/catalog/exact_list_identity.h"
#include "engine/voting/exact_deck_index.h"
#include "runtime/calculation/derived_cache.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::engine {
namespace {

using lorvane::test::expect_error;

Value exact_example() {
    return parse_json(lorvane::test::read_file(lorvane::test::test_fixture("engine/exact_pool_example.json")));
}

// The payload sits under "voting" and the card universe version beside it, outside the payload.
// The index hands the version back unchanged through universe(); the 7 only marks that round trip,
// and a later check sends the text "u-9" the same way, so it need not be a number.
Value snapshot_of(const Value& payload, const Value& universe = 7) {
    return Value::map({{"publication_id", "pub-exact"}, {"voting", payload}, {"card_universe_version", universe}});
}

// Decks are looked up by identity, not by the encoded list, so the tests ask with the result of
// deck_identity. Payload rows hold the raw "AQID"; the index has to turn it into this same key or
// the lookup finds nothing.
const std::string EXACT_DECK_POOL_LIST = deck_identity("AQID");
const MatchupPair PAIR{"aggro rogue", "big druid"};

struct ExactDeckPoolExpected {
    std::int64_t count;
    double opinion;
    double health;
    std::string rank;
    std::string window;
    std::int64_t available;
};

void expect_groups(const VotingPool& pool, const std::vector<ExactDeckPoolExpected>& expected) {
    ASSERT_EQ(pool.groups().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const VoterGroup& group = pool.groups()[i];
        EXPECT_EQ(group.count, expected[i].count);
        EXPECT_DOUBLE_EQ(group.opinion, expected[i].opinion);
        EXPECT_EQ(group.health, expected[i].health);
        EXPECT_EQ(group.rank, expected[i].rank);
        EXPECT_EQ(group.window, expected[i].window);
        EXPECT_EQ(group.available_matches, expected[i].available);
    }
}

const std::string EXACT_DECK_POOL_T100 = "Top 100", EXACT_DECK_POOL_T300 = "Top 300";
// The suffix tells whose games a group holds: "Exact deck" is the list's own, "Archetype" is what
// remains of the archetype once those are taken out. With 10 archetype games today and 3 by the
// list, the labels carry 3 and 7, not 3 and 10.
const std::string TODAY_EXACT = "Today \u00b7 Exact deck", DAYS3_EXACT = "Last 3 Days \u00b7 Exact deck",
                  EXPANSION_EXACT = "Expansion \u00b7 Exact deck", TODAY_REST = "Today \u00b7 Archetype",
                  DAYS3_REST = "Last 3 Days \u00b7 Archetype", EXPANSION_REST = "Expansion \u00b7 Archetype";
const std::vector<std::string> ABSENT_LAYER{"Diamond + Legend / Last 3 Days: exact/parent data unavailable"};

// Members are initialised in the order they are declared, and each default uses those above it:
// snapshot needs payload, stats needs snapshot. Moving a line up would read a member before it
// exists.
struct Fixture {
    Value payload = exact_example();
    Value snapshot = snapshot_of(payload);
    ExactDeckStatsIndex stats{snapshot};
    VotingPublication publication{payload};
};

TEST(ExactDeckStatsIndex, ReadsNamesDecksAndExactLayers) {
    const Fixture f;
    EXPECT_TRUE(f.stats.disjoint_ranks());
    EXPECT_EQ(f.stats.universe(), Value(7));
    EXPECT_EQ(f.stats.names(), (std::map<std::int64_t, std::string>{{1, "aggro rogue"}, {2, "big druid"}}));
    EXPECT_EQ(f.stats.ids().at("big druid"), 2);
    ASSERT_EQ(f.stats.decks().size(), 1U);
    // The pair is the deck's number in the payload and the number of its archetype. The first is
    // the key of the exact cells below, the second leads to the archetype totals.
    EXPECT_EQ(f.stats.decks().at(EXACT_DECK_POOL_LIST), (PublishedExactDeck{50, 1}));
    const auto& layers = f.stats.exact_layers();
    EXPECT_EQ(layers.size(), 14U);  // 15 blocks, one absent
    EXPECT_FALSE(layers.contains(ExactDeckStatsIndex::LayerName("diamond_legend_1001_plus", "3d")));
    const auto& top = layers.at(ExactDeckStatsIndex::LayerName("legend_1_100", "expansion"));
    // The key is deck 50 against archetype 2. An expansion cell still includes the shorter
    // windows: these 8-2 are the ten games that the pool test splits into 3 for Today, 2 for Last
    // 3 Days and 5 for the rest.
    EXPECT_EQ(top.at({50, 2}), (publications::WinLoss{8, 2}));

    // Without a payload: an empty map, the snapshot's universe, no layers.
    const ExactDeckStatsIndex bare(Value::map({{"card_universe_version", "u-9"}}));
    EXPECT_EQ(bare.payload(), Value::map({}));
    EXPECT_EQ(bare.universe(), Value("u-9"));
    EXPECT_TRUE(bare.decks().empty());
    EXPECT_TRUE(bare.exact_layers().empty());
}

TEST(ExactDeckStatsIndex, SkipsUnusableExactRowsAndKeepsTheLaterOne) {
    // Only the first row and the 6-5 row can be used. The others are too short, have a negative or
    // Boolean count, name an opponent 3 that "names" does not list, or are no list at all. Each is
    // passed over without spoiling the rest of its block.
    Value::Items d{Value::list({50, 2, 1, 1}), Value::list({50, 2, 4}), Value::list({50, 2, -1, 3}),
                   Value::list({50, 2, true, 3}), Value::list({50, 3, 2.0, 1}), Value::list({50, 2, 6, 5}),
                   Value("row")};
    const Value payload = Value::map(
        {{"rank_cohorts", "five-v1"},
         {"names", Value::map({{"1", "A"}, {"2", "B"}})},
         {"counts", Value::map({{"24h", Value::map({{"legend_1_100", Value::map({{"a", Value::list({})},
                                                                               {"d", Value::list(d)}})},
                                                    {"legend_101_300", Value::map({{"a", Value::list({})}})}})}})},
         {"decks", Value::list({})}});
    const ExactDeckStatsIndex stats(snapshot_of(payload));
    const auto& layers = stats.exact_layers();
    ASSERT_EQ(layers.size(), 1U);  // a block without "d" gives no layer
    const auto& layer = layers.at(ExactDeckStatsIndex::LayerName("legend_1_100", "24h"));
    EXPECT_EQ(layer.size(), 1U);
    // A later row for the same cell replaces the earlier one. Had the two been added, the cell
    // would read 7-6.
    EXPECT_EQ(layer.at({50, 2}), (publications::WinLoss{6, 5}));
}

TEST(ExactDeckPool, HandComputedPoolWithParent) {
    const Fixture f;
    const auto pool = build_exact_deck_pool(f.stats, &f.publication, EXACT_DECK_POOL_LIST, PAIR, "Top 100");
    // Within a rank group the list's own slices come first, newest window first, then the
    // archetype's remainders in the same order. The first nine counts add up to 40, and the last
    // group fills the other 260 seats with neutral voters of health zero.
    expect_groups(*pool, {
                             {3, 2.0 / 3.0, 1.00, EXACT_DECK_POOL_T100, TODAY_EXACT, 3},
                             {2, 0.5, 0.95, EXACT_DECK_POOL_T100, DAYS3_EXACT, 2},
                             {5, 1.0, 0.90, EXACT_DECK_POOL_T100, EXPANSION_EXACT, 5},
                             {7, 4.0 / 7.0, 1.00, EXACT_DECK_POOL_T100, TODAY_REST, 7},
                             {4, 0.75, 0.95, EXACT_DECK_POOL_T100, DAYS3_REST, 4},
                             {9, 5.0 / 9.0, 0.90, EXACT_DECK_POOL_T100, EXPANSION_REST, 9},
                             {2, 0.5, 0.70, EXACT_DECK_POOL_T300, EXPANSION_EXACT, 2},
                             {6, 0.5, 0.80, EXACT_DECK_POOL_T300, TODAY_REST, 6},
                             {2, 0.5, 0.70, EXACT_DECK_POOL_T300, EXPANSION_REST, 2},
                             {260, 0.5, 0.0, "", "", 0},
                         });
    EXPECT_EQ(pool->filled(), 40);
    // The seated wins are 2+1+5+4+3+5+1+3+1 = 25, and the 260 neutral voters add half a win each,
    // 130. That gives 155 of 300.
    EXPECT_EQ(pool->opinion(), 155.0 / 300.0);
    EXPECT_EQ(pool->opinion(), 0.5166666666666667);
    // Each count times its health adds up to 35.9, and the divisor is the full 300 seats, not the
    // 40 filled ones. Thin data therefore keeps the health of the pool low.
    EXPECT_EQ(pool->health(), 0.11966666666666666);
    EXPECT_EQ(pool->warnings(), ABSENT_LAYER);
}

TEST(ExactDeckPool, WithoutParentOnlyTheListsOwnSlices) {
    const Fixture f;
    // The last argument turns the archetype remainders off. Their seats go to neutral voters
    // instead of being shared among the exact slices, so the exact counts are the same as with the
    // parent.
    const auto pool = build_exact_deck_pool(f.stats, &f.publication, EXACT_DECK_POOL_LIST, PAIR, "Top 100", false);
    expect_groups(*pool, {
                             {3, 2.0 / 3.0, 1.00, EXACT_DECK_POOL_T100, TODAY_EXACT, 3},
                             {2, 0.5, 0.95, EXACT_DECK_POOL_T100, DAYS3_EXACT, 2},
                             {5, 1.0, 0.90, EXACT_DECK_POOL_T100, EXPANSION_EXACT, 5},
                             {2, 0.5, 0.70, EXACT_DECK_POOL_T300, EXPANSION_EXACT, 2},
                             {288, 0.5, 0.0, "", "", 0},
                         });
    // Nine wins from twelve games plus 144 from the neutral seats make 153 / 300. For health, 3 +
    // 1.9 + 4.5 + 1.4 = 10.8 over 300 seats.
    EXPECT_EQ(pool->opinion(), 0.51);
    EXPECT_EQ(pool->health(), 0.036000000000000004);
    EXPECT_EQ(pool->warnings(), ABSENT_LAYER);
}

TEST(ExactDeckPool, ListOfAnotherArchetypeVotesWithThePilotsCountsOnly) {
    // The list belongs to "Aggro Rogue"; asked as a "Big Druid" list it has no
    // slices of its own: the pool is that of Big Druid against Aggro Rogue.
    const Fixture f;
    const auto pool = build_exact_deck_pool(f.stats, &f.publication, EXACT_DECK_POOL_LIST, {"big druid", "aggro rogue"}, "Top 100");
    for (const VoterGroup& group : pool->groups()) {
        EXPECT_FALSE(std::string_view(group.window).ends_with("Exact deck")) << group.window;
    }
    // With no exact slices to take out, each count is the whole archetype slice: 10 is the 3 + 7
    // of the first test, 6 is 2 + 4, 14 is 5 + 9. Opinions are seen from the other side, so 6 wins
    // in 10 games for the rogue become 0.4 here.
    expect_groups(*pool, {
                             {10, 0.4, 1.00, EXACT_DECK_POOL_T100, TODAY_REST, 10},
                             {6, 2.0 / 6.0, 0.95, EXACT_DECK_POOL_T100, DAYS3_REST, 6},
                             {14, 4.0 / 14.0, 0.90, EXACT_DECK_POOL_T100, EXPANSION_REST, 14},
                             {6, 0.5, 0.80, EXACT_DECK_POOL_T300, TODAY_REST, 6},
                             {4, 0.5, 0.70, EXACT_DECK_POOL_T300, EXPANSION_REST, 4},
                             {260, 0.5, 0.0, "", "", 0},
                         });
    EXPECT_EQ(pool->warnings(), ABSENT_LAYER);

    // An unpublished list of the pilot archetype: archetype counts only too.
    const auto unknown = build_exact_deck_pool(f.stats, &f.publication, deck_identity("Bw=="), PAIR, "Top 100");
    // The total stays at 40 because splitting off a list only divides the archetype's games and
    // never adds to them.
    EXPECT_EQ(unknown->filled(), 40);
    EXPECT_EQ(unknown->groups().front().window, TODAY_REST);
}

TEST(ExactDeckPool, MissingPiecesGiveTheEmptyPool) {
    const Fixture f;
    // Without a publication even a known list yields nothing, although its exact cells are in the
    // index. The next two calls fail on a pilot or opponent that the payload does not name. All of
    // these are ordinary empty results, whereas a wrong target rank group is an error of the
    // caller and throws.
    EXPECT_EQ(build_exact_deck_pool(f.stats, nullptr, EXACT_DECK_POOL_LIST, PAIR, "Top 100"), EMPTY_POOL);
    EXPECT_EQ(build_exact_deck_pool(f.stats, &f.publication, EXACT_DECK_POOL_LIST, {"aggro rogue", "tempo mage"}, "Top 100"),
              EMPTY_POOL);
    EXPECT_EQ(build_exact_deck_pool(f.stats, &f.publication, "", {"face hunter", "big druid"}, "Top 100"),
              EMPTY_POOL);
    expect_error<ValueError>([&] { (void)build_exact_deck_pool(f.stats, &f.publication, EXACT_DECK_POOL_LIST, PAIR, "Top 7"); },
                             "Unknown target rank group");
}

TEST(ExactDeckPool, ExactCellAboveTheArchetypeTotalIsInconsistent) {
    MutableValue edited = thaw(exact_example());
    // The archetype's Top 100 cell for three days holds 16 games with 10 wins, as the slices of
    // the first test add up to. A list with 11 wins in it cannot be part of that total.
    edited["counts"]["3d"]["legend_1_100"]["d"] = thaw(Value::list({Value::list({50, 2, 11, 2})}));
    const Value payload = freeze(std::move(edited));
    const ExactDeckStatsIndex stats(snapshot_of(payload));
    const VotingPublication publication(payload);
    const auto pool = build_exact_deck_pool(stats, &publication, EXACT_DECK_POOL_LIST, PAIR, "Top 100");
    EXPECT_EQ(pool->warnings(), (std::vector<std::string>{
                                    "Top 100 / Last 3 Days: inconsistent exact/parent overlap",
                                    "Diamond + Legend / Last 3 Days: exact/parent data unavailable",
                                }));
    // The window is skipped: Expansion follows on from Today.
    EXPECT_EQ(pool->groups()[1].window, EXPANSION_EXACT);
    // A skipped window does not become the base for the next one. Expansion subtracts Today
    // directly, 10 - 3 = 7, where the intact example subtracts the 5 games of Last 3 Days and
    // leaves 5.
    EXPECT_EQ(pool->groups()[1].available_matches, 7);
}

TEST(ExactDeckPool, CumulativeLayoutSubtractsTheGroupAbove) {
    std::vector<Value::Entry> blocks;
    const auto blk = [](Value a, Value d) { return Value::map({{"a", std::move(a)}, {"d", std::move(d)}}); };
    // Every rank key gets a present but empty block, so that Today counts as available everywhere.
    // Only then do the warnings at the end come from the missing windows alone.
    for (const std::string_view key : RANK_KEYS) blocks.emplace_back(std::string(key), blk(Value::list({}), Value::list({})));
    blocks[0].second = blk(Value::list({Value::list({1, 2, 4, 2})}), Value::list({Value::list({50, 2, 2, 1})}));
    // Top 300 contains Top 100, so the archetype's own slice is 6-4 minus 4-2 = 2-2 and the list's
    // is 3-1 minus 2-1 = 1-0. What remains for the archetype is 1-2, the opinion of 1/3 expected
    // below.
    blocks[1].second = blk(Value::list({Value::list({1, 2, 6, 4})}), Value::list({Value::list({50, 2, 3, 1})}));
    // Equal totals to the group above leave a slice of no games, which takes no seat and gives no
    // warning.
    blocks[2].second = blk(Value::list({Value::list({1, 2, 6, 4})}), Value::list({Value::list({50, 2, 3, 1})}));
    blocks[3].second = blocks[2].second;  // "legend" holds "top1000"
    const Value payload = Value::map({{"rank_cohorts", Value()},
                                      {"names", Value::map({{"1", "Aggro Rogue"}, {"2", "Big Druid"}})},
                                      {"counts", Value::map({{"24h", Value::map(std::move(blocks))}})},
                                      {"decks", Value::list({Value::list({50, 1, "AQID", 30})})}});
    const ExactDeckStatsIndex stats(snapshot_of(payload));
    const VotingPublication publication(payload);
    const auto pool = build_exact_deck_pool(stats, &publication, EXACT_DECK_POOL_LIST, PAIR, "Top 300");
    expect_groups(*pool, {
                             {3, 2.0 / 3.0, 1.00, EXACT_DECK_POOL_T100, TODAY_EXACT, 3},
                             {3, 2.0 / 3.0, 1.00, EXACT_DECK_POOL_T100, TODAY_REST, 3},
                             {1, 1.0, 1.00, EXACT_DECK_POOL_T300, TODAY_EXACT, 1},
                             {3, 1.0 / 3.0, 1.00, EXACT_DECK_POOL_T300, TODAY_REST, 3},
                             {290, 0.5, 0.0, "", "", 0},
                         });
    // The two later windows are absent in every group.
    EXPECT_EQ(pool->warnings().size(), 10U);
    EXPECT_EQ(pool->warnings().front(), "Top 100 / Last 3 Days: exact/parent data unavailable");
}

TEST(ExactDeckVote, BlendsTheExactPoolAndMarksTheVote) {
    const Fixture f;
    const auto pool = build_exact_deck_pool(f.stats, &f.publication, EXACT_DECK_POOL_LIST, PAIR, "Top 100");
    const SourceEvidence none{LocalEvidence{}};
    const SourceEvidence no_sample{MatchupSample()};
    // The evidence comes in four slots. Judging by the second vote below, the second slot is the
    // list's own games and the fourth those of its archetype. Here they hold no games, so the
    // result is the published pool alone.
    const auto vote = calculate_exact_deck_vote(pool, {none, no_sample, none, no_sample}, StatsBlendSettings{}, true,
                                                EXACT_DECK_POOL_LIST, "Aggro Rogue");
    EXPECT_EQ(vote->global_pop, 15.983333333333333);
    EXPECT_EQ(vote->global_pop, 10 + 50 * 0.11966666666666666);
    EXPECT_EQ(vote->opinion, 0.5166666666666667);
    EXPECT_EQ(vote->exact_deck, true);
    EXPECT_EQ(vote->deck_identity, EXACT_DECK_POOL_LIST);
    EXPECT_EQ(vote->archetype, "Aggro Rogue");
    EXPECT_EQ(vote->exact_games, 0);

    // The list's own games vote; the archetype's only repair the pool.
    const SourceEvidence own{MatchupSample(3, 1)};
    const SourceEvidence wide{MatchupSample(30, 30)};
    const auto local = calculate_exact_deck_vote(pool, {none, own, none, wide}, StatsBlendSettings{}, true, EXACT_DECK_POOL_LIST,
                                                 "Aggro Rogue");
    // Only the 3-1 sample is counted as games played; the 60 archetype games appear in neither
    // number. They can still raise the health of the pool, which is why total_health must exceed
    // the pool's own.
    EXPECT_EQ(local->fealt_games, 4);
    EXPECT_EQ(local->exact_games, 4);
    EXPECT_EQ(local->fealt_wins, 3);
    EXPECT_GT(local->total_health, pool->health());
    EXPECT_EQ(local->repair_budget, 180);
}

}  // namespace
}  // namespace lorvane::engine
