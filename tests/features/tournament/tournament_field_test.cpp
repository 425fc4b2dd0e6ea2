/*
 * Exercises the build of a payoff table between three-deck lineups, the stepwise evolution of
 * their population shares, and the gzip cache that lets a later build skip the calculation. A
 * build turns a deck pool and a matchup matrix into a field; seeding and evolving read that field
 * and pass a state along. Small pools and hand-made tables keep the expected numbers easy to work
 * out. The cache tests share a fixture that tells a cache answer from a full build by the progress
 * calls, and they damage or block the stored file between builds.
 */
#include "features/tournament/tournament_field.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/json.h"
#include "features/tournament/tournament_kit.h"
#include "net/artifact_decode.h"
#include "net/gzip.h"
#include "support/fixtures.h"

namespace lorvane::tournament {
namespace {

namespace fs = std::filesystem;
using test_kit::class_decks;
using test_kit::concat;
using test_kit::deck;
using test_kit::games;

// Turns an Error into "kind: message" and a normal return into "no error", so one string
// comparison covers both outcomes. Another exception type is not caught here and fails the test.
template <class F>
std::string field_error_of(F&& call) {
    try {
        call();
    } catch (const Error& error) {
        return std::string(error.kind()) + ": " + error.what();
    }
    return "no error";
}

// A field of hand-made payoffs over placeholder lineups.
TournamentField field_of(const std::vector<std::vector<double>>& rows) {
    TournamentField field;
    field.format_key = "bo3";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        field.lineups.push_back({deck("x" + std::to_string(i), "MAGE"), deck("y" + std::to_string(i), "ROGUE"),
                                 deck("z", "PRIEST")});
        // Payoffs are one row-major vector: with n rows, cell (i, j) sits at i * n + j. The rows
        // must therefore form a square table.
        field.payoffs.insert(field.payoffs.end(), rows[i].begin(), rows[i].end());
    }
    return field;
}

// Sets the population and leaves payoffs and step at their defaults, so the tests using it look at
// what is derived from the shares.
MetaState state_of(std::vector<double> population) {
    MetaState state;
    state.population = std::move(population);
    return state;
}

// The size check is fatal and leaves this function before the loop could index past the shorter
// vector. A tolerance of 0 asks for exact equality.
void expect_shares(const std::vector<double>& got, const std::vector<double>& expected, double tolerance = 1e-12) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], tolerance) << i;
}

// Six decks of four classes (12 lineups, 66 pairs) and five known games.
std::vector<Deck> small_pool() {
    // A lineup takes three decks of different classes: druid-mage-rogue and druid-mage-warrior
    // give 2 * 2 * 1 = 4 each, druid-rogue-warrior and mage-rogue-warrior 2 each, together 12, and
    // 12 * 11 / 2 = 66.
    return {deck("d1", "DRUID", "Ramp Druid"), deck("d2", "DRUID", "Aggro Druid"), deck("m1", "MAGE", "Big Mage"),
            deck("m2", "MAGE", "Tempo Mage"), deck("r1", "ROGUE", "Tempo Rogue"), deck("w1", "WARRIOR", "Control Warrior")};
}

// The names are lower case here and mixed case in the pool, so they match only through case
// folding.
MatchupMatrix small_matrix() {
    return games({{"ramp druid", "big mage", 0.6},
                  {"aggro druid", "tempo rogue", 0.35},
                  {"big mage", "control warrior", 0.7},
                  {"tempo rogue", "control warrior", 0.45},
                  {"ramp druid", "tempo rogue", 0.55}});
}

TEST(TournamentField, OneLineupAndTheBuild) {
    const std::vector<Deck> one = {deck("a", "MAGE"), deck("b", "ROGUE"), deck("c", "PRIEST")};
    const test::TempDir folder;
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    const auto record = [&](std::int64_t done, std::int64_t total) { calls.emplace_back(done, total); };
    // Three decks of three classes form one lineup and no pair, so the calculation has no progress
    // to report. The second build finds the first one's file, and a cache answer reports itself
    // once as (total, total), here (0, 0).
    const TournamentField field = build_tournament(one, MatchupMatrix(), "bo3", {}, record, folder.path());
    ASSERT_EQ(field.size(), 1U);
    EXPECT_EQ(field.payoffs, std::vector<double>{0.5});
    EXPECT_TRUE(calls.empty());
    const TournamentField again = build_tournament(one, MatchupMatrix(), "bo3", {}, record, folder.path());
    EXPECT_EQ(calls, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 0}}));
    EXPECT_EQ(again.payoffs, field.payoffs);
    MetaState state = seed_meta(field);
    state = evolve_meta(field, state, 0.5, false, 1000);
    // Against itself the lineup scores 0.5, the break-even payoff, so its share stays at 1 through
    // all 1,000 steps while the step count still advances.
    EXPECT_EQ(state.population, std::vector<double>{1.0});
    EXPECT_EQ(state.step, 1000);

    // The pair counts over the pool: case-folded names only.
    const std::vector<Deck> pool = small_pool();
    const TournamentField built = build_tournament(pool, small_matrix(), "bo3");
    EXPECT_EQ(built.size(), 12U);
    // Six different names give 6 * 5 / 2 = 15 deck pairs, of which the matrix knows five.
    EXPECT_EQ(built.deck_pairs, 15);
    EXPECT_EQ(built.supported_pairs, 5);
    Conquest engine(small_matrix());
    for (std::size_t i = 0; i < built.size(); ++i) {
        EXPECT_EQ(built.payoff(i, i), 0.5);
        for (std::size_t j = i + 1; j < built.size(); ++j) {
            // The upper cell is the score seen from the lineup with the lower index. The mirror
            // cell must be 1.0 - score to the last bit, not the outcome of a second analysis.
            const double score = engine.analyze(built.lineups[i], built.lineups[j], "bo3").score;
            EXPECT_EQ(built.payoff(i, j), score);
            EXPECT_EQ(built.payoff(j, i), 1.0 - score);
        }
    }
    std::vector<Deck> spaced = {deck("a", "MAGE", "Big  Mage"), deck("b", "ROGUE", "big mage"),
                                deck("c", "PRIEST", "BIG  MAGE")};
    // Folding case makes a and c the same name with two blanks, while b keeps its single blank. Of
    // the three deck pairs, a-b and b-c join different names, hence 2; collapsing blanks would
    // make all three names equal.
    const TournamentField spacing = build_tournament(spaced, MatchupMatrix(), "bo3");
    EXPECT_EQ(spacing.deck_pairs, 2);
}

TEST(TournamentField, EvolutionSteps) {
    // A lineup's payoff is its row averaged over the population: the uniform seed gives the first
    // one 0.5 * 0.5 + 0.7 * 0.5 = 0.6.
    const TournamentField two = field_of({{0.5, 0.7}, {0.3, 0.5}});
    const MetaState seed = seed_meta(two);
    expect_shares(seed.population, {0.5, 0.5});
    expect_shares(seed.payoffs, {0.6, 0.4});
    EXPECT_EQ(seed.step, 0);
    // A step adds rate * (payoff - 0.5) to each share, cuts negative results to 0 and divides by
    // the new sum. Here 0.5 + 0.1 * (0.6 - 0.5) = 0.51. The returned payoffs belong to the new
    // shares: 0.5 * 0.51 + 0.7 * 0.49 = 0.598.
    const MetaState next = evolve_meta(two, seed, 0.1);
    expect_shares(next.population, {0.51, 0.49});
    expect_shares(next.payoffs, {0.598, 0.398});
    EXPECT_EQ(next.step, 1);

    const TournamentField three = field_of({{0.5, 0.8, 0.3}, {0.2, 0.5, 0.7}, {0.7, 0.3, 0.5}});
    // The payoffs are 0.53, 0.23 and 0.66, which moves the first two shares to 0.903 and 0.073.
    // The third lineup is extinct and stays at 0 without revival, so the divisor is 0.976 and the
    // first share ends at 0.903 / 0.976 = 0.9252.
    expect_shares(evolve_meta(three, state_of({0.9, 0.1, 0.0}), 0.1).population,
                  {0.9252049180327869, 0.07479508196721313, 0.0});
    // With revival the third lineup enters with 0.1 * (0.66 - 0.5) = 0.016, the divisor becomes
    // 0.992 and its share is 0.016 / 0.992 = 0.0161.
    expect_shares(evolve_meta(three, state_of({0.9, 0.1, 0.0}), 0.1, true).population,
                  {0.9102822580645161, 0.07358870967741936, 0.01612903225806452});

    // Every share falls to 0: uniform.
    const TournamentField losing = field_of({{0.0, 0.0}, {0.0, 0.0}});
    // Both shares land at 0.5 + 10 * (0 - 0.5) = -4.5 and are cut to 0, which leaves no sum to
    // divide by.
    expect_shares(evolve_meta(losing, state_of({0.5, 0.5}), 10.0).population, {0.5, 0.5});
    // Rate 0 keeps shares, except extinct ones without revival.
    expect_shares(evolve_meta(three, state_of({0.6, 0.4, 0.0}), 0.0, false, 5).population, {0.6, 0.4, 0.0});
    // A share of 1e-9 already counts as extinct: without revival it drops to 0 and the rest is
    // scaled back to exactly 1. With revival, below, it is kept as it is.
    expect_shares(evolve_meta(three, state_of({1.0 - 1e-9, 1e-9, 0.0}), 0.0).population, {1.0, 0.0, 0.0}, 0.0);
    expect_shares(evolve_meta(three, state_of({1.0 - 1e-9, 1e-9, 0.0}), 0.0, true).population,
                  {1.0 - 1e-9, 1e-9, 0.0}, 0.0);

    struct Refusal {
        double rate;
        // A double, so that a fraction such as 2.5 reaches evolve_meta and is refused there.
        double steps;
        std::vector<double> population;
        std::string message;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The population cases separate the checks: {1.0} has the wrong length, {1.5, -0.5} sums to
    // one but holds a negative share, and the last two rows bracket the tolerance on the sum, off
    // by 2e-8 and by 5e-9.
    const std::vector<Refusal> refusals = {
        {-0.1, 1, {0.5, 0.5}, "ValueError: Learning rate must be finite and nonnegative."},
        {nan, 1, {0.5, 0.5}, "ValueError: Learning rate must be finite and nonnegative."},
        {inf, 1, {0.5, 0.5}, "ValueError: Learning rate must be finite and nonnegative."},
        {0.1, 0, {0.5, 0.5}, "ValueError: Choose between 1 and 1,000 steps."},
        {0.1, 1001, {0.5, 0.5}, "ValueError: Choose between 1 and 1,000 steps."},
        {0.1, 2.5, {0.5, 0.5}, "ValueError: Choose between 1 and 1,000 steps."},
        {0.1, 1, {1.0}, "ValueError: Invalid tournament population."},
        {0.1, 1, {1.5, -0.5}, "ValueError: Invalid tournament population."},
        {0.1, 1, {nan, 0.5}, "ValueError: Invalid tournament population."},
        {0.1, 1, {0.5, 0.5 + 2e-8}, "ValueError: Population must sum to one."},
        {0.1, 1, {0.5, 0.5 + 5e-9}, "no error"},
    };
    for (const Refusal& refusal : refusals) {
        EXPECT_EQ(field_error_of([&] { (void)evolve_meta(two, state_of(refusal.population), refusal.rate, false,
                                                   refusal.steps); }),
                  refusal.message)
            << refusal.rate << " " << refusal.steps;
    }
    // The check answers true on its third call, and a count of exactly 3 shows that nothing polls
    // again after that.
    int polls = 0;
    EXPECT_EQ(field_error_of([&] {
                  (void)evolve_meta(two, seed, 0.1, false, 10, [&] { return ++polls == 3; });
              }),
              "Cancelled: Simulation cancelled.");
    EXPECT_EQ(polls, 3);
}

TEST(TournamentField, DeckPresence) {
    const Deck a = deck("a", "MAGE"), b = deck("b", "ROGUE"), c = deck("c", "PRIEST"), d = deck("d", "DRUID");
    TournamentField field;
    field.lineups = {{a, b, c}, {a, b, d}, {d, b, c}};
    field.payoffs.assign(9, 0.5);
    // A deck's presence adds up the shares of the lineups that hold it: b is in all three (1.0), a
    // and c have 0.5 + 0.25 = 0.75 each, d has 0.25 + 0.25 = 0.5. Rows come in falling order of
    // presence.
    const std::vector<DeckPresence> rows = deck_presence(field, state_of({0.5, 0.25, 0.25}));
    ASSERT_EQ(rows.size(), 4U);
    EXPECT_EQ(rows[0].deck, b);
    EXPECT_EQ(rows[0].population, 1.0);
    EXPECT_EQ(rows[0].lineups, 3);
    EXPECT_EQ(rows[1].deck, a);
    EXPECT_EQ(rows[1].population, 0.75);
    EXPECT_EQ(rows[2].deck, c);  // 0.75 too: key order
    EXPECT_EQ(rows[3].deck, d);
    EXPECT_EQ(rows[3].population, 0.5);
}

TEST(TournamentField, PairLimitBeforeAnyEnumeration) {
    // 5 × 283 × 1 = 1,415 lineups.
    const std::vector<Deck> over = concat({class_decks("a", "DRUID", 5), class_decks("b", "MAGE", 283),
                                           class_decks("c", "ROGUE", 1)});
    // 1,415 * 1,414 / 2 = 1,000,405 pairs is just over the limit. Zero polls show that the refusal
    // comes before the work that checks for cancellation.
    int polls = 0;
    EXPECT_EQ(field_error_of([&] {
                  (void)build_tournament(over, MatchupMatrix(), "bo3", [&] {
                      ++polls;
                      return false;
                  });
              }),
              "ValueError: 1,415 lineups need 1,000,405 pair comparisons. Reduce the checked deck pool to at most "
              "1,000,000 comparisons; no lineups were sampled or dropped.");
    EXPECT_EQ(polls, 0);
    // This pool breaks the pair limit too, so getting the format message shows that the format is
    // checked first.
    EXPECT_EQ(field_error_of([&] { (void)build_tournament(over, MatchupMatrix(), "bo9"); }), "ValueError: Choose BO3 or BO5.");
    // The key alone makes a duplicate: the two "a" decks differ in class.
    EXPECT_EQ(field_error_of([&] {
                  (void)build_tournament({deck("a", "MAGE"), deck("a", "ROGUE"), deck("c", "PRIEST")}, MatchupMatrix(),
                                         "bo3");
              }),
              "ValueError: The deck pool contains duplicates.");

    // 2 × 7 × 101 = 1,414 lineups build: 998,991 pairs.
    const std::vector<Deck> most = concat({class_decks("a", "DRUID", 2), class_decks("b", "MAGE", 7),
                                           class_decks("c", "ROGUE", 101)});
    // 1,414 * 1,413 / 2 = 998,991 is just within the limit. The last progress call must report the
    // full count.
    std::int64_t last = 0;
    const TournamentField field = build_tournament(most, MatchupMatrix(), "bo3", {}, [&](std::int64_t done, std::int64_t total) {
        last = done;
        EXPECT_EQ(total, 998'991);
    });
    EXPECT_EQ(field.size(), 1414U);
    EXPECT_EQ(last, 998'991);
}

TEST(TournamentField, Signature) {
    const std::vector<Deck> pool = small_pool();
    const std::string base = matrix_signature(pool, small_matrix(), "bo3");
    EXPECT_EQ(base.size(), 64U);
    EXPECT_EQ(base.find_first_not_of("0123456789abcdef"), std::string::npos);
    std::vector<Deck> reversed(pool.rbegin(), pool.rend());
    // The signature ignores the pool's order, which lets a stored table answer for a shuffled
    // pool.
    EXPECT_EQ(matrix_signature(reversed, small_matrix(), "bo3"), base);
    // Votes outside the pool do not count.
    std::map<engine::KeyPair, RawVote> votes = small_matrix().votes();
    votes[{"big mage", "zoo warlock"}] = RawVote{0.9, 5};
    EXPECT_EQ(matrix_signature(pool, MatchupMatrix(votes), "bo3"), base);

    EXPECT_NE(matrix_signature(pool, small_matrix(), "bo5"), base);
    // Each round changes one member of the third deck in a fresh copy, so a key, class, archetype
    // or code that leaves the signature unchanged is named by the round number.
    for (int field = 0; field < 4; ++field) {
        std::vector<Deck> changed = pool;
        Deck& target = changed[2];
        if (field == 0) target.key = "m9";
        if (field == 1) target.cls = "PALADIN";
        if (field == 2) target.archetype = "Other Mage";
        if (field == 3) target.code = "OTHER";
        EXPECT_NE(matrix_signature(changed, small_matrix(), "bo3"), base) << field;
    }
    std::map<engine::KeyPair, RawVote> probability = small_matrix().votes();
    probability[{"ramp druid", "big mage"}] = RawVote{0.61, 1};
    EXPECT_NE(matrix_signature(pool, MatchupMatrix(probability), "bo3"), base);
    // Same probability, support lost.
    std::map<engine::KeyPair, RawVote> flag;
    flag[{"ramp druid", "big mage"}] = RawVote{0.5, 1};
    std::map<engine::KeyPair, RawVote> unsupported;
    unsupported[{"ramp druid", "big mage"}] = RawVote{0.5, 0};
    // Both votes say 0.5, so only the support tells the two matrices apart.
    EXPECT_NE(matrix_signature(pool, MatchupMatrix(flag), "bo3"), matrix_signature(pool, MatchupMatrix(unsupported), "bo3"));
}

// Gives each test a temporary folder of its own and the paths a build uses below it. The cache
// folder does not exist at first: a build creates it, but a test that writes the file by hand must
// create it beforehand, because a file stream makes no folders.
class TournamentCache : public ::testing::Test {
protected:
    fs::path target() const { return folder_.path() / "tournament" / "bo3.matrix.json.gz"; }
    fs::path temporary() const { return folder_.path() / "tournament" / "bo3.matrix.json.tmp"; }
    fs::path cache() const { return folder_.path() / "tournament"; }

    // Builds and answers whether the cache answered: one progress call of
    // (pairs, pairs), where a full build reports every 25 pairs.
    bool hit(const std::vector<Deck>& pool, const MatchupMatrix& matrix, TournamentField* out = nullptr) {
        std::vector<std::pair<std::int64_t, std::int64_t>> calls;
        TournamentField field = build_tournament(pool, matrix, "bo3", {}, [&](std::int64_t done, std::int64_t total) {
            calls.emplace_back(done, total);
        }, cache());
        if (out != nullptr) *out = std::move(field);
        // 66 is the pair count of small_pool, so this can be true only for pools with as many
        // pairs.
        return calls.size() == 1 && calls[0].first == 66 && calls[0].second == 66;
    }

    void write_payload(const std::string& text) {
        // The unnamed stream truncates an old file and is closed at the end of the statement, so
        // the next build reads the complete text.
        std::ofstream(target(), std::ios::binary) << net::gzip_member(text, 1);
    }

    // The stored payload with one cell changed ("" leaves the cell out).
    std::string tampered(std::size_t i, std::size_t j, const std::string& cell) {
        // Built without a cache folder, so the file under test is neither read nor replaced. The
        // signature is the right one for small_pool, which leaves the changed cell as the only
        // reason for a miss.
        TournamentField field = build_tournament(small_pool(), small_matrix(), "bo3");
        std::string text = R"({"signature":")" + field.signature + R"(","payoffs":[)";
        for (std::size_t r = 0; r < field.size(); ++r) {
            text += r == 0 ? "[" : ",[";
            bool first = true;
            for (std::size_t c = 0; c < field.size(); ++c) {
                const std::string written = r == i && c == j ? cell : write_json(Value(field.payoff(r, c)));
                // The first flag, rather than c == 0, decides about the comma, so leaving out
                // column 0 gives no leading comma.
                if (written.empty()) continue;
                text += first ? written : "," + written;
                first = false;
            }
            text += "]";
        }
        return text + "]}";
    }

    test::TempDir folder_;
};

TEST_F(TournamentCache, HitInAnyOrderAndRebuildOnChange) {
    TournamentField first;
    EXPECT_FALSE(hit(small_pool(), small_matrix(), &first));
    ASSERT_TRUE(fs::is_regular_file(target()));
    EXPECT_FALSE(fs::exists(temporary()));
    // The file holds exactly the signature and the payoffs.
    const Value stored = parse_json(net::BoundedArtifactDecoder().gunzip_one(test::read_file(target())));
    EXPECT_EQ(stored.as_map().entries().front().first, "signature");
    EXPECT_EQ(stored["signature"].as_string(), first.signature);
    EXPECT_EQ(stored["payoffs"].size(), 12U);

    std::vector<Deck> reversed = small_pool();
    std::reverse(reversed.begin(), reversed.end());
    TournamentField second;
    EXPECT_TRUE(hit(reversed, small_matrix(), &second));
    // Rows carry no lineup names, so a hit is right only if lineups come in the same order
    // whatever the order of the pool.
    EXPECT_EQ(second.payoffs, first.payoffs);
    // The pair counts are not stored, so a hit has to work them out again.
    EXPECT_EQ(second.supported_pairs, first.supported_pairs);

    std::map<engine::KeyPair, RawVote> votes = small_matrix().votes();
    votes[{"big mage", "control warrior"}] = RawVote{0.71, 1};
    // The new votes miss, the rebuild overwrites the one file of this format, and the next call
    // hits.
    EXPECT_FALSE(hit(small_pool(), MatchupMatrix(votes)));
    EXPECT_TRUE(hit(small_pool(), MatchupMatrix(votes)));
    std::vector<Deck> recoded = small_pool();
    recoded[0].code = "NEW";
    EXPECT_FALSE(hit(recoded, MatchupMatrix(votes)));
}

TEST_F(TournamentCache, DamagedFilesMissAndAreReplaced) {
    struct Damage {
        const char* name;
        std::function<void()> make;
    };
    const std::vector<Damage> damages = {
        {"value above 1", [&] { write_payload(tampered(0, 1, "1.2")); }},
        {"short row", [&] { write_payload(tampered(3, 11, "")); }},
        {"bare NaN", [&] { write_payload(tampered(0, 1, "NaN")); }},
        {"diagonal 0.6", [&] { write_payload(tampered(2, 2, "0.6")); }},
        {"asymmetry 2e-10", [&] {
             // The mirror cell keeps its value, so the pair adds up to one plus 2e-10, which is
             // already too far off.
             TournamentField field = build_tournament(small_pool(), small_matrix(), "bo3");
             write_payload(tampered(0, 1, write_json(Value(field.payoff(0, 1) + 2e-10))));
         }},
        {"60 MB file", [&] {
             // The table at the front is whole and valid; the 60,000,000 zero bytes behind it must
             // cause the miss.
             std::ofstream out(target(), std::ios::binary);
             out << net::gzip_member(tampered(0, 0, "0.5"), 1);
             out << std::string(60'000'000, '\0');
         }},
        {"truncated gzip", [&] {
             const std::string whole = net::gzip_member(tampered(0, 0, "0.5"), 1);
             std::ofstream(target(), std::ios::binary) << whole.substr(0, whole.size() / 2);
         }},
        {"not gzip", [&] { std::ofstream(target(), std::ios::binary) << tampered(0, 0, "0.5"); }},
        {"a folder", [&] { fs::create_directories(target()); }},
    };
    // The untouched payload written by hand is a hit: the damage alone misses.
    fs::create_directories(cache());
    // The diagonal is 0.5 anyway, so this call changes nothing.
    write_payload(tampered(0, 0, "0.5"));
    EXPECT_TRUE(hit(small_pool(), small_matrix()));
    // Any JSON form of the same content reads back: blanks, member order,
    // other members.
    const Value stored = parse_json(tampered(0, 0, "0.5"));
    const Value reordered = Value::map({{"note", parse_json(R"([1, {"a": null, "b": "x\u00e9"}])")},
                                        {"payoffs", stored["payoffs"]},
                                        {"signature", stored["signature"]}});
    write_payload(write_json(reordered, JsonFormat{",", ": ", false, true, 2}));
    EXPECT_TRUE(hit(small_pool(), small_matrix()));
    for (const Damage& damage : damages) {
        std::error_code ignored;
        // Clears the file rebuilt in the round before; the folder case could not create its folder
        // over a regular file.
        fs::remove_all(target(), ignored);
        damage.make();
        // A leftover of a crashed write is overwritten and removed.
        std::ofstream(temporary(), std::ios::binary) << "leftover of an earlier crash";
        EXPECT_FALSE(hit(small_pool(), small_matrix())) << damage.name;
        EXPECT_FALSE(fs::exists(temporary())) << damage.name;
        // A file cannot be renamed over a folder, so this case leaves no stored table to hit.
        if (std::string(damage.name) != "a folder") {
            EXPECT_TRUE(hit(small_pool(), small_matrix())) << damage.name;
        }
    }
}

TEST_F(TournamentCache, LoadReadsEveryNumberAsTheJsonReaderDoes) {
    // Upper cells in many number forms (short, shortest round-trip of 16 and
    // 17 digits, leading zeros, exponents, more digits than a double holds)
    // and random doubles; each lower cell is the writer's form of 1 - v.
    std::vector<std::string> forms = {"0.1", "0.30000000000000004", "0.5234567890123456", "0.99999999999999989",
                                      "1e-7", "2.5E-3", "0.000123456789012345678", "1", "0", "0.0", "1.0",
                                      "0.12345678901234567890123", "0.9007199254740993", "0.9007199254740992", "4.9406564584124654e-324"};
    // The fixed seed makes the random forms repeatable.
    std::mt19937_64 random(20261217);
    std::uniform_real_distribution<double> share(0.0, 1.0);
    while (forms.size() < 528) forms.push_back(write_json(Value(share(random))));
    // 33 * 32 / 2 = 528, so each form fills exactly one upper cell.
    constexpr std::size_t SIZE = 33;  // 528 pairs
    std::vector<std::vector<std::string>> cells(SIZE, std::vector<std::string>(SIZE, "0.5"));
    std::size_t next = 0;
    for (std::size_t i = 0; i < SIZE; ++i) {
        for (std::size_t j = i + 1; j < SIZE; ++j, ++next) {
            cells[i][j] = forms[next];
            // The complement is taken from the parsed value, so the pair passes the sum check
            // however v was spelled.
            cells[j][i] = write_json(Value(1.0 - parse_json(forms[next]).as_double()));
        }
    }
    // The text is joined by hand because writing it through Value would replace the number forms
    // under test.
    std::string text = R"({"signature":"s","payoffs":[)";
    for (std::size_t i = 0; i < SIZE; ++i) {
        text += i == 0 ? "[" : ",[";
        for (std::size_t j = 0; j < SIZE; ++j) text.append(j == 0 ? "" : ",").append(cells[i][j]);
        text += "]";
    }
    text += "]}";
    fs::create_directories(cache());
    write_payload(text);
    const std::optional<std::vector<double>> loaded = load_matrix_cache(target(), "s", SIZE);
    ASSERT_TRUE(loaded);
    const Value reference = parse_json(text)["payoffs"];
    for (std::size_t i = 0; i < SIZE; ++i) {
        for (std::size_t j = 0; j < SIZE; ++j) {
            const double expected = reference.at(i).at(j).as_double();
            // Comparing bytes catches a difference in the last bit and also tells 0.0 from -0.0,
            // which == would not.
            EXPECT_EQ(std::memcmp(&(*loaded)[i * SIZE + j], &expected, sizeof expected), 0) << cells[i][j];
        }
    }
}

TEST_F(TournamentCache, LoadTakesTheLastPayoffsAndChecksEveryPairAndString) {
    // Two lineups, signature "s": each text is read as the JSON reader
    // reads it (the last of repeated members counts), and any cell out of
    // [0, 1], any pair off one and any invalid UTF-8 misses.
    const std::string good = "[[0.5,0.25],[0.75,0.5]]";
    struct LoadCase {
        const char* name;
        std::string text;
        bool hit;
    };
    // The pair 1.25 and -0.25 sums to one, so only the range check can refuse it. Byte ff never
    // occurs in UTF-8, and c3 opens a two-byte sequence that the closing quote cuts short. The
    // wide signature is valid text but differs from "s".
    const std::vector<LoadCase> cases = {
        {"plain", R"({"signature":"s","payoffs":)" + good + "}", true},
        {"a bad table, then a good one", R"({"payoffs":[[2]],"signature":"s","payoffs":)" + good + "}", true},
        {"a table of another shape, then a good one",
         R"({"payoffs":[[0.5,0.5,0.5],[0.5],[1,0]],"signature":"s","payoffs":)" + good + "}", true},
        {"a good table, then a bad one", R"({"signature":"s","payoffs":)" + good + R"(,"payoffs":[[0.5,0.3],[0.75,0.5]]})",
         false},
        {"a pair that sums to one out of range", R"({"signature":"s","payoffs":[[0.5,1.25],[-0.25,0.5]]})", false},
        {"lower cell off", R"({"signature":"s","payoffs":[[0.5,0.25],[0.7500001,0.5]]})", false},
        {"second diagonal off", R"({"signature":"s","payoffs":[[0.5,0.25],[0.75,0.4]]})", false},
        {"a third row", R"({"signature":"s","payoffs":[[0.5,0.25],[0.75,0.5],[0.5,0.5]]})", false},
        {"long digit runs", R"({"signature":"s","payoffs":[[0.50000000000000000000000,0.2500000000],[0.75000000,0.5]]})",
         true},
        {"wide text in a string", "{\"note\":\"caf\xc3\xa9 \xe2\x80\x99\",\"signature\":\"s\",\"payoffs\":" + good + "}",
         true},
        {"invalid UTF-8 in a string", "{\"note\":\"caf\xff\",\"signature\":\"s\",\"payoffs\":" + good + "}", false},
        {"a sequence cut by the quote", "{\"note\":\"caf\xc3\",\"signature\":\"s\",\"payoffs\":" + good + "}", false},
        {"a wide byte between members", "{\"signature\":\"s\",\xc3\xa9\"payoffs\":" + good + "}", false},
        {"a wide signature", "{\"signature\":\"s\xc3\xa9\",\"payoffs\":" + good + "}", false},
    };
    fs::create_directories(cache());
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        write_payload(c.text);
        const std::optional<std::vector<double>> loaded = load_matrix_cache(target(), "s", 2);
        EXPECT_EQ(loaded.has_value(), c.hit);
        if (loaded && c.hit) {
            EXPECT_EQ(*loaded, (std::vector<double>{0.5, 0.25, 0.75, 0.5}));
        }
    }
}

TEST_F(TournamentCache, WriteFailuresKeepTheFieldAndTheOldFile) {
    ASSERT_FALSE(hit(small_pool(), small_matrix()));
    const std::string old = test::read_file(target());
    // A read-only folder stops every user but root; a folder in the place
    // of the temporary file stops root too.
    const bool root = ::geteuid() == 0;
    // The child keeps the folder from being removed like a leftover file, since a plain remove
    // fails on a folder that is not empty.
    if (root) {
        fs::create_directories(temporary() / "blocker");
    } else {
        // Without write permission nothing can be created or renamed in the folder, while the old
        // file stays readable.
        fs::permissions(cache(), fs::perms::owner_read | fs::perms::owner_exec);
    }
    std::map<engine::KeyPair, RawVote> votes = small_matrix().votes();
    votes[{"big mage", "control warrior"}] = RawVote{0.2, 1};
    TournamentField field;
    EXPECT_FALSE(hit(small_pool(), MatchupMatrix(votes), &field));
    // Permissions come back before the checks, so the folder can be emptied even when one of them
    // fails.
    fs::permissions(cache(), fs::perms::owner_all);
    EXPECT_EQ(field.size(), 12U);
    // The reference is built without a cache folder, so it is a full calculation with the new
    // votes.
    EXPECT_EQ(field.payoffs, build_tournament(small_pool(), MatchupMatrix(votes), "bo3").payoffs);
    EXPECT_EQ(test::read_file(target()), old);
}

TEST_F(TournamentCache, CancelBetweenWriteAndRename) {
    ASSERT_FALSE(hit(small_pool(), small_matrix()));
    const std::string old = test::read_file(target());
    std::map<engine::KeyPair, RawVote> votes = small_matrix().votes();
    votes[{"big mage", "control warrior"}] = RawVote{0.2, 1};
    // The check answers true only while the written temporary file exists.
    const auto written = [&] { return fs::exists(temporary()); };
    // No temporary file exists during the calculation, so the build runs on until the new table is
    // written. It must then poll once more before the rename, remove the temporary file and leave
    // the old table in place.
    EXPECT_EQ(field_error_of([&] { (void)build_tournament(small_pool(), MatchupMatrix(votes), "bo3", written, {}, cache()); }),
              "Cancelled: Calculation cancelled.");
    EXPECT_EQ(test::read_file(target()), old);
    EXPECT_FALSE(fs::exists(temporary()));
}

}  // namespace
}  // namespace lorvane::tournament
