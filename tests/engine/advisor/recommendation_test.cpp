/*
 * Checks what recommend_archetypes makes of game records and a global snapshot, and how the
 * helpers order, cut and judge its rankings. A typical test builds records with game(), takes its
 * settings from recommendation_inputs() and changes the one it is about. Records and published
 * pools become votes in a matrix keyed by folded name pairs, and the ranking rows weigh those
 * votes by the opponent distribution. The inputs are small enough to follow the expected counts by
 * hand.
 */
#include "engine/advisor/recommendation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/error.h"
#include "engine/advisor/advisor_calculator.h"
#include "engine/advisor/advisor_support.h"
#include "engine/voting/voting_publication.h"
#include "support/expect_error.h"

namespace lorvane::engine {
namespace {

using lorvane::test::expect_error;
using test::game;
using test::NOW;
using test::snapshot;

// The flags switch the sources in the order global, group, personal, as the tests below show. User
// 1001 is the player, whose own records go in as the personal ones.
RecommendInputs recommendation_inputs(Value global = Value(), std::array<bool, 3> enabled = {true, true, true}) {
    RecommendInputs in;
    in.current_user = 1001;
    in.global_snapshot = std::move(global);
    in.enabled = enabled;
    in.risk = 60;
    in.now = NOW;
    return in;
}

std::vector<std::string> decks(const Value& result) {
    std::vector<std::string> names;
    for (const Value& row : result["rankings"].items()) names.push_back(row["deck"].as_string());
    return names;
}

// Refers to an object held by the result, so the result has to outlive the reference; do not pass
// a temporary.
const SparseMatchupEstimateIndex& matrix_of(const Value& result) {
    return *result["matchup_matrix"].object_as<SparseMatchupEstimateIndex>();
}

TEST(Recommendation, OnePersonalWinWithGlobalOff) {
    const std::vector<Value> personal{game("p-1", "Aggro Rogue", "Big Druid", 1, 0)};
    const AdvisorResult result = recommend_archetypes(personal, {}, recommendation_inputs(Value(), {false, true, true}));
    const Value& map = result.map;
    const std::vector<std::string> keys{"rankings",
                                        "risk_acceptance",
                                        "distribution",
                                        "personal_games",
                                        "observer_games",
                                        "provisional_games",
                                        "locally_identified_games",
                                        "group_games",
                                        "contributors",
                                        "rejected_records",
                                        "matchup_matrix",
                                        "default_matchup",
                                        "default_mirror_matchup",
                                        "archetypes",
                                        "matrix_semantics",
                                        "target_group",
                                        "recipe",
                                        "pool_size",
                                        "published_deck_catalog",
                                        "exact_deck_estimator"};
    std::vector<std::string> seen;
    for (const auto& [key, value] : map.as_map()) seen.push_back(key);
    // Comparing the sequences fixes the order of the keys and not just their presence.
    EXPECT_EQ(seen, keys);
    EXPECT_EQ(map["target_group"], Value("Diamond + Legend"));
    EXPECT_EQ(map["recipe"], Value("Professor Derazaz"));
    EXPECT_EQ(map["matrix_semantics"], Value("Complete directed matrix: omitted pairs use default_matchup"));

    const SparseMatchupEstimateIndex& matrix = matrix_of(map);
    ASSERT_EQ(matrix.matrix.size(), 1U);
    // Keys are in lower case with the own archetype first. The reverse pair, Big Druid against
    // Aggro Rogue, has no entry and falls back to the default vote.
    const MatchupVote& vote = *matrix.matrix.at({"aggro rogue", "big druid"});
    EXPECT_EQ(vote.global_pop, 0.0);
    EXPECT_EQ(vote.personal_pop, 3.0);
    EXPECT_EQ(vote.opinion, 1.0);
    EXPECT_EQ(vote.total_health, 0.01);
    EXPECT_EQ(vote.repaired_citizens, 3);
    EXPECT_EQ(vote.repair_budget, 3);
    EXPECT_EQ(vote.personal_health, 1.0);
    EXPECT_EQ(vote.fealt_opinion, 0.5);
    EXPECT_EQ(matrix.neutral->opinion, 0.5);
    EXPECT_EQ(matrix.neutral->population, 0.0);
    // This compares pointers: the default is the very object the matrix uses as its neutral vote,
    // not an equal copy.
    EXPECT_TRUE(map["default_matchup"].object_as<MatchupVote>() == matrix.neutral);

    EXPECT_EQ(map["distribution"], Value::list({Value::map({{"opponent", "Big Druid"}, {"weight", 1.0}})}));
    ASSERT_EQ(decks(map), std::vector<std::string>{"Aggro Rogue"});
    const Value& row = map["rankings"].at(0);
    EXPECT_EQ(row["winrate"], Value(1.0));
    EXPECT_EQ(row["total_health"], Value(0.01));
    EXPECT_EQ(row["risk"], Value(0.99));
    EXPECT_EQ(row["farm_value"], Value(50.0));
    EXPECT_EQ(row["passes_risk"], Value(false));  // 0.01 against 60
    EXPECT_EQ(row["matchups"].at(0)["farm_value"], Value(50.0));
    EXPECT_EQ(row["matchups"].at(0)["estimate"]["diagnostics"]["target_group"], Value("Diamond + Legend"));
    EXPECT_EQ(row["best"].at(0)["opponent"], Value("Big Druid"));
    EXPECT_EQ(map["archetypes"], Value::list({"Aggro Rogue", "Big Druid"}));
    EXPECT_EQ(map["personal_games"], Value(1));
    EXPECT_TRUE(result.estimator != nullptr);
    EXPECT_TRUE(map["exact_deck_estimator"].object_as<ExactDeckEstimator>() == result.estimator);
}

// The snapshot supplies names and pools but no opponents. The distribution stays empty, so both
// rows have nothing to average: their win rate is null and they are not eligible.
TEST(Recommendation, NoRecordsAndAValidSnapshot) {
    const AdvisorResult result = recommend_archetypes({}, {}, recommendation_inputs(snapshot(test::two_archetypes())));
    const Value& map = result.map;
    EXPECT_EQ(map["distribution"].size(), 0U);
    EXPECT_EQ(decks(map), (std::vector<std::string>{"Aggro Rogue", "Big Druid"}));
    for (const Value& row : map["rankings"].items()) {
        EXPECT_EQ(row["matchups"].size(), 0U);
        EXPECT_TRUE(row["winrate"].is_null());
        EXPECT_EQ(row["eligible"], Value(false));
    }
    // With no eligible row the policy reports an available risk of 0 and an empty top list,
    // although the rankings hold two rows.
    const Value judged = apply_risk_policy(map, 60);
    EXPECT_EQ(judged["available_risk"], Value(0));
    EXPECT_EQ(judged["top_rankings"].size(), 0U);
    // Published pairs and the catalog mirrors are in the matrix.
    EXPECT_EQ(matrix_of(map).matrix.size(), 4U);
    EXPECT_EQ(map["published_deck_catalog"]["names"]["1"], Value("Aggro Rogue"));
}

// Only the group source is on, and it has no records. The personal game still sets the opponent
// weights but gives no vote, so there is nothing to rank.
TEST(Recommendation, PersonalSourceOffStillWeighsTheOpponent) {
    const std::vector<Value> personal{game("p-1", "Aggro Rogue", "Big Druid", 1, 0)};
    const Value map = recommend_archetypes(personal, {}, recommendation_inputs(Value(), {false, true, false})).map;
    EXPECT_EQ(map["distribution"], Value::list({Value::map({{"opponent", "Big Druid"}, {"weight", 1.0}})}));
    EXPECT_TRUE(matrix_of(map).matrix.empty());
    EXPECT_EQ(map["rankings"].size(), 0U);
}

TEST(Recommendation, ForeignSnapshotsGiveNoPools) {
    const std::vector<Value> personal{game("p-1", "Midrange Hunter", "Big Druid", 1, 0)};
    const publications::RankContext other("Diamond");
    struct Case {
        const char* what;
        Value global;
    };
    // The first snapshot has votes for another format, the other two have none. Each must leave
    // the outcome to the local records alone.
    const std::vector<Case> cases{
        {"another format", snapshot(test::two_archetypes(), publications::RankContext("Legend"), NOW - 600, "Wild")},
        {"without voting, another context", snapshot(Value(), other)},
        {"without voting, the same context", snapshot(Value())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Value map = recommend_archetypes(personal, {}, recommendation_inputs(c.global)).map;
        // Local archetypes only: the player's deck and, as a catalog mirror, its opponent.
        EXPECT_EQ(decks(map), (std::vector<std::string>{"Midrange Hunter", "Big Druid"}));
        for (const auto& [pair, vote] : matrix_of(map).matrix) EXPECT_EQ(vote->global_games, 0);
    }
    // The valid snapshot's archetypes are candidates.
    const Value valid = recommend_archetypes(personal, {}, recommendation_inputs(snapshot(test::two_archetypes()))).map;
    // Midrange Hunter from the record, Aggro Rogue and Big Druid from the snapshot; Big Druid
    // occurs in both and counts once.
    EXPECT_EQ(decks(valid).size(), 3U);
}

// Higher rates come first and null rates last. Ties go by name in byte order, where capitals
// precede small letters: at 0.5 that gives Alpha, Beta, alpha. The "-" marks rows without a rate.
TEST(Recommendation, RankingOrder) {
    const auto row = [](const char* deck, Value score) { return Value::map({{"deck", deck}, {"winrate", score}}); };
    const std::vector<Value> ranked = rank_recommendations(
        {row("Zoo", Value()), row("Beta", 0.5), row("Alpha", 0.5), row("Gamma", 0.7), row("Alpha", Value()),
         row("alpha", 0.5)});
    std::vector<std::string> order;
    for (const Value& r : ranked) order.push_back(r["deck"].as_string() + (r["winrate"].is_null() ? "-" : ""));
    EXPECT_EQ(order, (std::vector<std::string>{"Gamma", "Alpha", "Beta", "alpha", "Alpha-", "Zoo-"}));

    std::vector<Value> eligible;
    // Row 1 is the only ineligible one. Rows 0, 2, 3, 4 and 5 fill the five places in their given
    // order, and 6 is cut off.
    for (int i = 0; i < 7; ++i) {
        eligible.push_back(Value::map({{"deck", std::to_string(i)}, {"eligible", i != 1}}));
    }
    const std::vector<Value> top = top_recommendations(eligible);
    ASSERT_EQ(top.size(), 5U);
    EXPECT_EQ(top[0]["deck"], Value("0"));
    EXPECT_EQ(top[1]["deck"], Value("2"));
    EXPECT_EQ(top[4]["deck"], Value("5"));
}

TEST(Recommendation, InvalidRiskAndRecency) {
    RecommendInputs risk = recommendation_inputs();
    // 50 lies between two allowed steps and is refused, not rounded to either.
    risk.risk = 50;
    expect_error<ValueError>([&] { (void)recommend_archetypes({}, {}, risk); },
                             "Risk Acceptance must be 0, 20, 40, 60, 80 or 100");
    // NaN needs its own case because ordered comparisons with it are false: a check for "phi <= 0
    // or phi > 1" alone would let it through.
    for (const double phi : {0.0, -0.5, 1.5, std::nan("")}) {
        RecommendInputs recency = recommendation_inputs();
        recency.phi = phi;
        expect_error<ValueError>([&] { (void)recommend_archetypes({}, {}, recency); }, INVALID_RECENCY_SETTINGS);
    }
    RecommendInputs none = recommendation_inputs();
    none.risk.reset();
    EXPECT_EQ(recommend_archetypes({}, {}, none).map["risk_acceptance"], Value(0));
}

TEST(Recommendation, FoldedPublishedNamesKeepTheLowerIndexPool) {
    // Names 1 and 2 differ only in case and fold to one matrix key. Their counts against Big Druid
    // are opposed, 40 and 10 for index 1, 5 and 45 for index 2, so using the wrong pool would
    // change the opinion.
    const Value voting = test::payload(
        Value::map({{"1", "Cycle Rogue"}, {"2", "cycle rogue"}, {"3", "Big Druid"}}),
        Value::map({{"24h", Value::map({{"top100", test::block(test::rows({{1, 3, 40, 10}, {2, 3, 5, 45}}))}})}}));
    const Value global = snapshot(voting);
    const Value map = recommend_archetypes({}, {}, recommendation_inputs(global)).map;
    const MatchupVote& vote = *matrix_of(map).matrix.at({"cycle rogue", "big druid"});
    const auto publication = publication_for(global);
    const auto lower = publication->pool({1, 3}, "Diamond + Legend");
    EXPECT_EQ(vote.global_opinion, lower->opinion());
    // The check before would prove nothing if both pools had the same opinion.
    EXPECT_NE(vote.global_opinion, publication->pool({2, 3}, "Diamond + Legend")->opinion());
    // One row remains for the two names, spelled as index 1 has it. With no opponents to weigh,
    // both rates are null and the name decides the order.
    EXPECT_EQ(decks(map), (std::vector<std::string>{"Big Druid", "Cycle Rogue"}));
}

// The own side is fixed to "real"; only the opponent's kind varies, and a provisional opponent is
// enough to make a record's games provisional.
Value local(const char* opponent_kind) {
    return Value::map({{"own", Value::map({{"name", "Aggro Rogue"}, {"kind", "real"}})},
                       {"opponent", Value::map({{"name", "Big Druid"}, {"kind", opponent_kind}})}});
}

TEST(Recommendation, CountsOfEvidence) {
    // The valid records give 3 + 1 + 1 = 5 personal games, the first 3 of them provisional. p-3
    // has text for a win count and is rejected, not read as zero.
    const std::vector<Value> personal{
        game("p-1", "Aggro Rogue", "Big Druid", 2, 1, {{"source", "mask-v2"}, {"local_classification", local("provisional")}}),
        game("p-2", "Aggro Rogue", "Big Druid", 1, 0, {{"source", "mask-v2"}, {"local_classification", local("real")}}),
        game("p-4", "Aggro Rogue", "Big Druid", 1, 0, {{"source", "mask-v2"}, {"server_classified", true}}),
        game("p-3", "Aggro Rogue", "Big Druid", "x", 0),
    };
    // Only authors 2001 and 2002 are in fealted_ids, so f-1 to f-3 count: 2 + 1 + 1 = 4 games.
    // 2001 wrote two of them but is one contributor. f-4, by the player, and f-5 are left out
    // without counting as rejected.
    const std::vector<Value> fealt{
        game("f-1", "Aggro Rogue", "Big Druid", 1, 1, {{"author_id", 2001}}),
        game("f-2", "Aggro Rogue", "Big Druid", 0, 1, {{"author_id", 2002}}),
        game("f-3", "Aggro Rogue", "Big Druid", 1, 0, {{"author_id", 2001}}),
        game("f-4", "Aggro Rogue", "Big Druid", 1, 0, {{"author_id", 1001}}),
        game("f-5", "Aggro Rogue", "Big Druid", 1, 0, {{"author_id", 2006}}),
    };
    RecommendInputs in = recommendation_inputs();
    in.fealted_ids = {Value(2001), Value(2002)};
    const Value map = recommend_archetypes(personal, fealt, in).map;
    EXPECT_EQ(map["provisional_games"], Value(3));
    EXPECT_EQ(map["locally_identified_games"], Value(1));
    EXPECT_EQ(map["personal_games"], Value(5));
    EXPECT_EQ(map["group_games"], Value(4));
    EXPECT_EQ(map["contributors"], Value(2));
    EXPECT_EQ(map["rejected_records"], Value(1));
    in.enabled = {true, false, true};
    const Value off = recommend_archetypes(personal, fealt, in).map;
    EXPECT_EQ(off["group_games"], Value(0));
    EXPECT_EQ(off["contributors"], Value(0));
}

}  // namespace
}  // namespace lorvane::engine
