/*
 * Checks the Conquest engine from single matchups up to the search for the best lineups. Votes
 * from a matrix become matchup probabilities, these feed the chance to win a series, and analyze
 * plays the series for the possible bans to score one lineup against another. generate lists the
 * candidate lineups of a deck pool and averages their scores over a weighted field. Expected
 * numbers are small enough to work out by hand, and refusals are compared by their full text. The
 * last tests cover cancelling and turning stored entries into decks.
 */
#include "features/tournament/conquest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "base/json.h"
#include "cards/decks/deck_legality.h"
#include "features/tournament/tournament_kit.h"
#include "support/expect_error.h"

namespace lorvane::tournament {
namespace {

using test_kit::class_decks;
using test_kit::concat;
using test_kit::deck;
using test_kit::games;

// Turns a thrown Error into "kind: message", so one comparison checks both the type and the text.
// Other exception types are not caught and fail the test. "no error" stands for a call that
// returned.
template <class F>
std::string error_of(F&& call) {
    try {
        call();
    } catch (const Error& error) {
        return std::string(error.kind()) + ": " + error.what();
    }
    return "no error";
}

TEST(ConquestMatchup, ReadsBothDirectionsAndJudgesEachVote) {
    // The two spaces and the capitals are deliberate: the votes are stored under "aggro mage", so
    // this deck is found only if its key is folded to lower case with single spaces. The mirror
    // deck shares that key but has another class, which shows that a mirror is judged by the key.
    const Deck x = deck("x", "MAGE", "Aggro  Mage");
    const Deck y = deck("y", "ROGUE", "Tempo Rogue");
    const Deck mirror = deck("m", "WARRIOR", "aggro mage");
    // Stores a vote for one direction only. The arguments are Values and not numbers so that rows
    // can pass text or NaN as an opinion.
    const auto one_way = [](Value opinion, Value population) {
        std::map<engine::KeyPair, RawVote> votes;
        votes[{"aggro mage", "tempo rogue"}] = RawVote{std::move(opinion), std::move(population)};
        return MatchupMatrix(std::move(votes));
    };
    struct Case {
        const char* name;
        MatchupMatrix matrix;
        Deck a;
        Deck b;
        Matchup expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A matchup averages the vote for a against b with the reverse of the vote for b against a,
    // and a missing direction counts as 0.5. So 0.7 one way gives (0.7 + 0.5) / 2 = 0.6, and seen
    // from the other side (0.5 + 0.3) / 2 = 0.4. An opinion outside the range, of the wrong type
    // or without population is dropped, which leaves 0.5 and unsupported. A mirror is 0.5 but
    // supported, even with no votes at all.
    const std::vector<Case> cases = {
        {"empty matrix", MatchupMatrix(), x, y, {0.5, false}},
        {"mirror by name key", MatchupMatrix(), x, mirror, {0.5, true}},
        {"one direction", one_way(0.7, 3), x, y, {0.6, true}},
        {"one direction reversed", one_way(0.7, 3), y, x, {0.4, true}},
        {"opinion above 1", one_way(1.5, 3), x, y, {0.5, false}},
        {"opinion as text", one_way("0.7", 3), x, y, {0.5, false}},
        {"opinion NaN", one_way(nan, 3), x, y, {0.5, false}},
        {"no population", one_way(0.9, 0), x, y, {0.5, false}},
        {"absent population", MatchupMatrix::from_value(parse_json(
                                   R"([["Aggro Mage", "Tempo Rogue", {"opinion": 0.9}]])")),
         x, y, {0.5, false}},
        {"map form", MatchupMatrix::from_value(parse_json(
                          R"({"aggro mage|TEMPO rogue": {"opinion": 0.8, "population": 2}})")),
         x, y, {0.65, true}},
    };
    for (const Case& c : cases) {
        // A new engine for each row, as the matrix is fixed when the engine is made.
        Conquest engine(c.matrix);
        const Matchup got = engine.matchup(c.a, c.b);
        EXPECT_NEAR(got.probability, c.expected.probability, 1e-12) << c.name;
        EXPECT_EQ(got.supported, c.expected.supported) << c.name;
    }
    // The mirror is not a pair of the analysis.
    Conquest engine{MatchupMatrix()};
    const Lineup a = {x, deck("a2", "DRUID"), deck("a3", "HUNTER")};
    const Lineup b = {mirror, deck("b2", "PRIEST"), deck("b3", "SHAMAN")};
    const Analysis analysis = engine.analyze(a, b, "bo3");
    // Three decks against three make 9 pairs, less the one mirror. The mirror counts as supported
    // in matchup, but it must not raise known either.
    EXPECT_EQ(analysis.pairs, 8);
    EXPECT_EQ(analysis.known, 0);
}

TEST(ConquestMatchup, AdvisorIndexCountsOnlyObservedPairs) {
    engine::SparseMatchupEstimateIndex index;
    auto vote = std::make_shared<engine::MatchupVote>();
    vote->opinion = 0.7;
    vote->population = 4;
    index.matrix[{"aggro mage", "tempo rogue"}] = vote;
    // The neutral vote has a large population, yet it is no evidence about a given pair. If it
    // were used for the missing pair below, that matchup would wrongly be reported as supported.
    auto neutral = std::make_shared<engine::MatchupVote>();
    neutral->population = 300;
    index.neutral = neutral;
    Conquest engine(MatchupMatrix::from_index(index));
    EXPECT_EQ(engine.matchup(deck("x", "MAGE", "Aggro Mage"), deck("y", "ROGUE", "Tempo Rogue")), (Matchup{0.6, true}));
    EXPECT_EQ(engine.matchup(deck("x", "MAGE", "Aggro Mage"), deck("z", "DRUID", "Big Druid")), (Matchup{0.5, false}));
}

// A deck that wins a game is retired, and the side that runs out of decks first has won the
// series. That is why an empty lineup of one's own is worth 1 and an empty opposing one 0.
TEST(ConquestSeries, FollowsTheWorkedExamples) {
    Conquest engine(games({{"a1", "b1", 0.8}, {"a1", "b2", 0.4}, {"a2", "b1", 0.5}, {"a2", "b2", 0.3}}));
    const Deck a1 = deck("a1", "MAGE"), a2 = deck("a2", "ROGUE"), b1 = deck("b1", "DRUID"), b2 = deck("b2", "PRIEST");
    EXPECT_NEAR(engine.series({a1}, {b1}), 0.8, 1e-12);
    // Worked by the first game: a1 against b1 gives 0.8 * 0.65 + 0.2 * 0.12 = 0.544, where 0.65 is
    // a2 alone against both decks and 0.12 is both decks having to beat b2. The other three
    // openings give 0.5, 0.5 and 0.544, and the four average 0.522.
    EXPECT_NEAR(engine.series({a1, a2}, {b1, b2}), 0.522, 1e-12);
    EXPECT_EQ(engine.series({}, {b1}), 1.0);
    EXPECT_EQ(engine.series({a1}, {}), 0.0);

    std::vector<Deck> mine, theirs;
    std::vector<std::tuple<std::string, std::string, double>> rows;
    for (int i = 0; i < 3; ++i) {
        mine.push_back(deck("p" + std::to_string(i), "C" + std::to_string(i)));
        theirs.push_back(deck("q" + std::to_string(i), "D" + std::to_string(i)));
    }
    std::map<engine::KeyPair, RawVote> votes;
    for (const Deck& p : mine) {
        for (const Deck& q : theirs) {
            // Both directions are needed to get exactly 0.6. With the first vote alone the missing
            // one would count as 0.5 and the matchup would be 0.55.
            votes[{p.key, q.key}] = RawVote{0.6, 1};
            votes[{q.key, p.key}] = RawVote{0.4, 1};
        }
    }
    Conquest even(MatchupMatrix(std::move(votes)));
    // With 0.6 in all games the order of decks does not matter, so this is the chance of two wins
    // before two losses: 0.36 + 2 * 0.36 * 0.4 = 0.648.
    EXPECT_NEAR(even.series({mine[0], mine[1]}, {theirs[0], theirs[1]}), 0.648, 1e-12);
    // Three wins before three losses: 0.216 * (1 + 3 * 0.4 + 6 * 0.16) = 0.68256.
    EXPECT_NEAR(even.series(mine, theirs), 0.68256, 1e-12);
    Conquest empty{MatchupMatrix()};
    EXPECT_NEAR(empty.series(mine, theirs), 0.5, 1e-12);
}

TEST(ConquestAnalysis, BanMatrixAndExactTies) {
    Conquest engine(games({{"a1", "b1", 0.7},
                           {"a1", "b2", 0.4},
                           {"a1", "b3", 0.6},
                           {"a2", "b1", 0.5},
                           {"a2", "b2", 0.8},
                           {"a2", "b3", 0.3},
                           {"a3", "b1", 0.4},
                           {"a3", "b2", 0.6},
                           {"a3", "b3", 0.5}}));
    const Lineup a = {deck("a1", "MAGE"), deck("a2", "ROGUE"), deck("a3", "PRIEST")};
    const Lineup b = {deck("b1", "DRUID"), deck("b2", "HUNTER"), deck("b3", "SHAMAN")};
    const Analysis analysis = engine.analyze(a, b, "bo3");
    // Row i leaves out deck i of a, column j leaves out deck j of b, and the cell is the series
    // between the two decks left on each side. For example, row 0 and column 1 play a2 and a3
    // against b1 and b3, which gives 0.3875.
    const std::vector<std::vector<double>> expected = {
        {0.623, 0.3875, 0.634}, {0.538, 0.556, 0.538}, {0.548, 0.5195, 0.648}};
    ASSERT_EQ(analysis.matrix.size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(analysis.matrix[i][j], expected[i][j], 1e-12) << i << j;
    }
    // The floors of b1 and b3 are one double, so the lower index wins.
    EXPECT_EQ(analysis.matrix[1][0], analysis.matrix[1][2]);
    // The safe ban is the column with the best worst case. The column minimums are 0.538, 0.3875
    // and 0.538, so it is column 0 and the floor is 0.538.
    EXPECT_EQ(analysis.safe_ban, 0U);
    // The pressure ban is a row, an index into a and not into b. The row maximums are 0.634, 0.556
    // and 0.648; the smallest is row 1, and it sets the ceiling.
    EXPECT_EQ(analysis.pressure_ban, 1U);
    EXPECT_NEAR(analysis.floor, 0.538, 1e-12);
    EXPECT_NEAR(analysis.ceiling, 0.556, 1e-12);
    // The middle between floor and ceiling: (0.538 + 0.556) / 2.
    EXPECT_NEAR(analysis.score, 0.547, 1e-12);
    EXPECT_EQ(analysis.known, 9);
    EXPECT_EQ(analysis.coverage, 1.0);

    Conquest empty{MatchupMatrix()};
    const Analysis neutral = empty.analyze(a, b, "bo3");
    EXPECT_NEAR(neutral.score, 0.5, 1e-12);
    // Without votes the pairs are still counted, but none is known, so a score of 0.5 can be told
    // from a real even matchup by its coverage.
    EXPECT_EQ(neutral.known, 0);
    EXPECT_EQ(neutral.coverage, 0.0);
    EXPECT_EQ(neutral.pairs, 9);
}

// A BO3 lineup has three decks and a BO5 lineup four, as one deck on each side gets banned.
TEST(ConquestLineups, ValidationTexts) {
    const Lineup ok = {deck("a", "MAGE"), deck("b", "ROGUE"), deck("c", "PRIEST")};
    EXPECT_EQ(error_of([&] { validate_lineup(ok, "bo7"); }), "ValueError: Choose BO3 or BO5.");
    EXPECT_EQ(error_of([&] { validate_lineup({ok[0], ok[1]}, "bo3"); }),
              "ValueError: Choose exactly 3 decks for each lineup.");
    EXPECT_EQ(error_of([&] { validate_lineup(ok, "bo5"); }), "ValueError: Choose exactly 4 decks for each lineup.");
    EXPECT_EQ(error_of([&] { validate_lineup({ok[0], ok[1], deck("d", "MAGE")}, "bo3"); }),
              "ValueError: Each lineup needs different classes.");
    // Here the classes differ but the key "a" is used twice. A repeated deck is refused with the
    // same text as a repeated class.
    EXPECT_EQ(error_of([&] { validate_lineup({ok[0], ok[1], deck("a", "WARLOCK")}, "bo3"); }),
              "ValueError: Each lineup needs different classes.");
    EXPECT_EQ(error_of([&] { validate_lineup(ok, "bo3"); }), "no error");
}

TEST(ConquestLineups, CountAndEnumerationAgree) {
    const std::vector<Deck> pool = concat({class_decks("d", "DRUID", 2), class_decks("m", "MAGE", 1),
                                           class_decks("r", "ROGUE", 3), class_decks("w", "WARRIOR", 1)});
    // A lineup takes at most one deck from a class, so the count is a sum of products over the
    // class choices. With 2, 1, 3 and 1 decks, three classes give 6 + 2 + 6 + 3 = 17, and all four
    // give 2 * 1 * 3 * 1 = 6.
    EXPECT_EQ(lineup_count(pool, "bo3"), 17);
    EXPECT_EQ(lineup_count(pool, "bo5"), 6);
    EXPECT_EQ(candidate_lineups(pool, "bo3").size(), 17U);
    EXPECT_EQ(candidate_lineups(pool, "bo5").size(), 6U);
    EXPECT_EQ(error_of([&] { (void)lineup_count(pool, "bo7"); }), "ValueError: Choose BO3 or BO5.");
    EXPECT_EQ(error_of([&] { (void)candidate_lineups(pool, "bo7"); }), "ValueError: Choose BO3 or BO5.");

    // Lineups come in key order of the pool, whatever order it was given in.
    std::vector<Deck> reversed(pool.rbegin(), pool.rend());
    const std::vector<Lineup> lineups = candidate_lineups(reversed, "bo3");
    // In the pool, 0 and 1 are druids, 2 is the mage, 3 to 5 are rogues and 6 is the warrior. The
    // first lineup takes the lowest key of the first three classes, the last one the highest keys
    // of the last three.
    EXPECT_EQ(lineups.front(), (Lineup{pool[0], pool[2], pool[3]}));
    EXPECT_EQ(lineups.back(), (Lineup{pool[2], pool[5], pool[6]}));

    // A huge pool saturates instead of overflowing.
    std::vector<Deck> many;
    // 60000 to the fourth power is about 1.3e19, above the 9.2e18 that a signed 64-bit number can
    // hold. The count has to come from the class sizes, since listing that many lineups is out of
    // the question.
    for (int c = 0; c < 4; ++c) {
        const std::vector<Deck> part = class_decks("k" + std::to_string(c), "C" + std::to_string(c), 60000);
        many.insert(many.end(), part.begin(), part.end());
    }
    EXPECT_EQ(lineup_count(many, "bo5"), std::numeric_limits<std::int64_t>::max());
}

TEST(ConquestLineups, LimitsAndLocks) {
    const std::vector<Deck> exact = concat({class_decks("a", "DRUID", 10), class_decks("b", "MAGE", 20),
                                            class_decks("c", "ROGUE", 25)});
    // 10 * 20 * 25 = 5000 is exactly the limit and still allowed. One more druid makes it 11 * 500
    // = 5500.
    EXPECT_EQ(lineup_count(exact, "bo3"), 5000);
    EXPECT_EQ(candidate_lineups(exact, "bo3").size(), 5000U);
    std::vector<Deck> over = exact;
    over.push_back(deck("a9999", "DRUID"));
    EXPECT_EQ(error_of([&] { (void)candidate_lineups(over, "bo3"); }),
              "ValueError: This pool exceeds 5,000 lineups. Select fewer decks or lock a class.");

    const std::vector<Deck> three = concat({class_decks("a", "DRUID", 2), class_decks("b", "MAGE", 2),
                                            class_decks("c", "ROGUE", 2)});
    EXPECT_EQ(error_of([&] { (void)candidate_lineups(three, "bo5"); }),
              "ValueError: Include at least 4 different classes in your pool.");

    const std::vector<Deck> pool = concat({class_decks("d", "DRUID", 2), class_decks("m", "MAGE", 1),
                                           class_decks("r", "ROGUE", 3), class_decks("w", "WARRIOR", 1)});
    // The locks are given out of key order on purpose: a full set of locks comes back as the
    // single lineup, in the order it was locked.
    const Lineup complete = {pool[6], pool[0], pool[3]};
    EXPECT_EQ(candidate_lineups(pool, "bo3", complete), std::vector<Lineup>{complete});

    // The locked rogue takes the first place and its class is closed. Two decks are left to choose
    // from 2 druids, 1 mage and 1 warrior: 2 * 1 + 2 * 1 + 1 * 1 = 5.
    const std::vector<Lineup> rogue = candidate_lineups(pool, "bo3", {pool[4]});
    EXPECT_EQ(rogue.size(), 5U);
    for (const Lineup& lineup : rogue) {
        EXPECT_EQ(lineup.front(), pool[4]);
        for (std::size_t k = 1; k < lineup.size(); ++k) EXPECT_NE(lineup[k].cls, "ROGUE");
    }

    std::vector<Deck> duplicated = pool;
    // Repeats the key of the pool's mage under another class, so duplicates are found by key.
    duplicated.push_back(deck("m0000", "PALADIN"));
    EXPECT_EQ(error_of([&] { (void)candidate_lineups(duplicated, "bo3"); }),
              "ValueError: The deck pool contains duplicates.");
    // Two druids break the class rule; the four locks in the next check have different classes but
    // are one too many for BO3. Both get the same text.
    EXPECT_EQ(error_of([&] { (void)candidate_lineups(pool, "bo3", {pool[0], pool[1]}); }),
              "ValueError: Locked decks must have different classes and fit the format.");
    EXPECT_EQ(error_of([&] { (void)candidate_lineups(pool, "bo3", {pool[0], pool[2], pool[3], pool[6]}); }),
              "ValueError: Locked decks must have different classes and fit the format.");
    // Keeps the key and changes only the code. A locked deck has to match the pool's deck as a
    // whole, so a stale copy is refused.
    Deck changed = pool[0];
    changed.code = "OTHER";
    EXPECT_EQ(error_of([&] { (void)candidate_lineups(pool, "bo3", {changed}); }),
              "ValueError: Every locked deck must be included in the pool.");
}

// A field of one lineup with weight 1. Its classes do not appear in the pools below, and its keys
// start with "o", so votes can name these decks directly.
std::vector<FieldRow> one_opponent() {
    return {FieldRow{{deck("o1", "HUNTER"), deck("o2", "PRIEST"), deck("o3", "SHAMAN")}, 1.0}};
}

TEST(ConquestGeneration, ProgressOrderAndLimit) {
    // 5 × 5 × 1 = 25 candidates.
    const std::vector<Deck> pool = concat({class_decks("d", "DRUID", 5), class_decks("m", "MAGE", 5),
                                           class_decks("r", "ROGUE", 1)});
    Conquest engine{MatchupMatrix()};
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    const Generation generation = engine.generate(pool, one_opponent(), "bo3", {}, 7,
                                                  [&](std::int64_t done, std::int64_t total) {
                                                      calls.emplace_back(done, total);
                                                  });
    // Progress is reported after the first candidate, then after every tenth one from there, and
    // once more at the end. The last report is always the full total, even though 25 does not fall
    // on the step of ten.
    EXPECT_EQ(calls, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 25}, {11, 25}, {21, 25}, {25, 25}}));
    EXPECT_EQ(generation.evaluated, 25);
    EXPECT_EQ(generation.field_size, 1);
    ASSERT_EQ(generation.rows.size(), 7U);
    // Every score ties at 0.5 with coverage 0: deck-key order decides.
    const std::vector<Lineup> candidates = candidate_lineups(pool, "bo3");
    for (std::size_t k = 0; k < generation.rows.size(); ++k) {
        EXPECT_EQ(generation.rows[k].lineup, candidates[k]);
        EXPECT_NEAR(generation.rows[k].score, 0.5, 1e-12);
    }
}

TEST(ConquestGeneration, WeightsScoresAndRefusals) {
    Conquest engine(games({{"a1", "o1", 0.9}, {"a1", "o2", 0.9}, {"a1", "o3", 0.9},
                           {"c", "o1", 0.9}, {"c", "o2", 0.9}, {"c", "o3", 0.9}}));
    // The two druids share a class, so the pool gives just two lineups, which differ only in a1
    // against a2. Only a1 has votes, so its lineup must come first.
    const std::vector<Deck> pool = {deck("a1", "DRUID"), deck("a2", "DRUID"), deck("b", "MAGE"), deck("c", "ROGUE")};
    std::vector<FieldRow> field = one_opponent();
    field.push_back(FieldRow{{deck("p1", "HUNTER"), deck("p2", "PRIEST"), deck("p3", "SHAMAN")}, 3.0});
    const Generation generation = engine.generate(pool, field, "bo3");
    ASSERT_EQ(generation.rows.size(), 2U);
    EXPECT_EQ(generation.rows[0].lineup.front().key, "a1");
    EXPECT_GT(generation.rows[0].score, generation.rows[1].score);
    // Against the first opponent a1 and c are known in three pairs each, 6 of 9; against the
    // second nothing is known. Weighted 1 and 3, the coverage is (6 / 9 * 1 + 0 * 3) / 4.
    EXPECT_NEAR(generation.rows[0].coverage, (6.0 / 9.0) / 4.0, 1e-12);
    const double against_first = engine.analyze(generation.rows[0].lineup, field[0].lineup, "bo3").score;
    // The second opponent has no votes and scores 0.5, and its weight of 3 pulls the result
    // towards that. The sum is divided by the total weight, so weights need not add up to 1.
    EXPECT_NEAR(generation.rows[0].score, (against_first + 3 * 0.5) / 4, 1e-12);

    EXPECT_EQ(error_of([&] { (void)engine.generate(pool, {}, "bo3"); }),
              "ValueError: Add an opponent lineup or a tournament field first.");
    // NaN and infinity are listed besides zero and negatives because either one would spoil the
    // weighted average, and infinity would pass a plain test for being above zero.
    for (const double weight : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity()}) {
        std::vector<FieldRow> bad = one_opponent();
        bad[0].weight = weight;
        EXPECT_EQ(error_of([&] { (void)engine.generate(pool, bad, "bo3"); }),
                  "ValueError: Field weights must be positive numbers.")
            << weight;
    }
    std::vector<FieldRow> short_row = one_opponent();
    // Opponent lineups have to meet the same size rule as one's own.
    short_row[0].lineup.pop_back();
    EXPECT_EQ(error_of([&] { (void)engine.generate(pool, short_row, "bo3"); }),
              "ValueError: Choose exactly 3 decks for each lineup.");
}

TEST(ConquestGeneration, FieldLimitComesBeforeAnyAnalysis) {
    const std::vector<Deck> pool = concat({class_decks("a", "DRUID", 10), class_decks("b", "MAGE", 20),
                                           class_decks("c", "ROGUE", 25)});
    std::vector<FieldRow> field;
    // 5,000 candidates against 5 opponents make 25,000 analyses, over the limit although the pool
    // alone is still allowed.
    for (int i = 0; i < 5; ++i) field.push_back(one_opponent()[0]);
    int progress_calls = 0;
    Conquest engine{MatchupMatrix()};
    EXPECT_EQ(error_of([&] {
                  (void)engine.generate(pool, field, "bo3", {}, 20, [&](std::int64_t, std::int64_t) { ++progress_calls; });
              }),
              "ValueError: This field is too large for the selected pool. Reduce the pool or field.");
    EXPECT_EQ(progress_calls, 0);

    // 5,000 × 4 = 20,000 passes the check; the first progress call cancels.
    field.pop_back();
    std::atomic<bool> stop{false};
    // The engine asks this callback whether to stop, and the progress call below sets the flag.
    // Cancelling thus takes effect at a known point: after the first report and before a second.
    Conquest cancellable(MatchupMatrix(), [&] { return stop.load(); });
    EXPECT_EQ(error_of([&] {
                  (void)cancellable.generate(pool, field, "bo3", {}, 20, [&](std::int64_t, std::int64_t) {
                      ++progress_calls;
                      stop = true;
                  });
              }),
              "Cancelled: Calculation cancelled.");
    // The counter was still 0 after the refused run, so this single call belongs to the cancelled
    // one.
    EXPECT_EQ(progress_calls, 1);
}

TEST(ConquestGeneration, CancelFromAnotherThread) {
    const std::vector<Deck> pool = concat({class_decks("a", "DRUID", 10), class_decks("b", "MAGE", 20),
                                           class_decks("c", "ROGUE", 25)});
    std::vector<FieldRow> field(4, one_opponent()[0]);
    // Both flags are shared between threads and so are atomic. The order is fixed: the first
    // progress report sets started, the other thread then sets stop, and the report returns once
    // it sees stop.
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    Conquest engine(games({{"a0000", "o1", 0.7}}), [&] { return stop.load(); });
    std::thread canceller([&] {
        while (!started.load()) std::this_thread::yield();
        stop = true;
    });
    // Declared outside the call so it can be checked afterwards. It is assigned only if generate
    // returns, so it stays empty when the call throws.
    std::optional<Generation> result;
    const std::string error = error_of([&] {
        result = engine.generate(pool, field, "bo3", {}, 20, [&](std::int64_t, std::int64_t) {
            // Hold the first progress report until the other thread has asked
            // to stop, so the generation cannot finish first on a busy machine.
            started = true;
            // A time limit on the wait, so that a stop that never arrives ends in a failed check
            // and not in a hanging test.
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!stop.load() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
        });
    });
    // Join before the flags go out of scope, since the thread holds references to them; destroying
    // a std::thread that was not joined would end the program.
    canceller.join();
    EXPECT_EQ(error, "Cancelled: Calculation cancelled.");
    EXPECT_FALSE(result.has_value());
    // Cancelled is no validation failure.
    EXPECT_EQ(error_of([&] { engine.check(); }), "Cancelled: Calculation cancelled.");
}

// Builds a stored entry. A null code leaves the member out, which is how an entry without a deck
// code looks.
Value entry(const std::string& key, const std::string& cls, const Value& cards, const Value& code,
            const std::string& name = "Deck") {
    std::vector<Value::Entry> members = {{"key", key}, {"name", name}, {"cls", cls}, {"cards", cards}};
    if (!code.is_null()) members.emplace_back("code", code);
    return Value::map(std::move(members));
}

TEST(ConquestEntries, PlayableEntriesAndDecks) {
    const Value legal = Value::list({Value::map({{"card_id", "CS2_029"}, {"copies", 2}, {"name", "Fireball"}})});
    const Value entries = Value::list({
        entry("k1", "Mage", legal, Value()),               // no code: skipped, reserves nothing
        entry("k1", "Death Knight", legal, "AAE1", "Second"),  // the later one with the key
        entry("k1", "Mage", legal, "AAE2", "Third"),       // the key is taken
        entry("k2", "", legal, "AAE3"),                    // no class
        entry("k3", "Rogue", Value::list({}), "AAE4"),     // no cards
        entry("", "Rogue", legal, "AAE5"),                 // no key
        Value::map({{"key", "k4"}, {"name", "Named"}, {"archetype_name", "Big Rogue"}, {"cls", " rogue "},
                    {"cards", legal}, {"code", "AAE6"}, {"extra", 7}}),
    });
    // Only two entries remain. The first k1 has no code and is skipped without claiming its key,
    // so the second k1 is taken and the third is the duplicate.
    const Value playable = playable_entries(entries);
    ASSERT_EQ(playable.size(), 2U);
    EXPECT_EQ(playable.at(0)["name"].as_string(), "Second");
    // Class names are normalised: "Death Knight" loses its space and " rogue " its padding, and
    // both end in capitals.
    EXPECT_EQ(playable.at(0)["cls"].as_string(), "DEATHKNIGHT");
    // Members the rules do not use are carried along unchanged.
    EXPECT_EQ(playable.at(1)["extra"].as_int(), 7);
    const std::vector<Deck> decks = decks_from_entries(entries);
    ASSERT_EQ(decks.size(), 2U);
    // The fourth field is the archetype name. This entry has none, so the entry's own name is
    // used, while k4 keeps "Big Rogue".
    EXPECT_EQ(decks[0], (Deck{"k1", "Second", "DEATHKNIGHT", "Second", "AAE1"}));
    EXPECT_EQ(decks[1], (Deck{"k4", "Named", "ROGUE", "Big Rogue", "AAE6"}));
    // The playable list gives the same decks again, and stays as it is.
    EXPECT_EQ(decks_from_playable(playable), decks);
    EXPECT_EQ(playable_entries(playable), playable);
    EXPECT_TRUE(decks_from_playable(Value()).empty());
}

TEST(ConquestEntries, BannedCardExcludesTheEntry) {
    std::string banned;
    // The card is read from the ban table instead of being written here, so the test still holds
    // when the bans change. If several rows are for STANDARD, the last one is used.
    for (const cards::CardBan& ban : cards::BAN_TABLE) {
        if (ban.format_key == "STANDARD") banned = std::string(ban.card_ids[0]);
    }
    // Without a banned id the check below would not be about bans at all, so the test stops here.
    ASSERT_FALSE(banned.empty());
    // Key, class, code and cards are all filled in, so none of the reasons for skipping an entry
    // in the test above applies.
    const Value cards = Value::list({Value::map({{"card_id", banned}, {"copies", 1}})});
    EXPECT_EQ(playable_entries(Value::list({entry("k", "MAGE", cards, "AAE")})).size(), 0U);
}

}  // namespace
}  // namespace lorvane::tournament
