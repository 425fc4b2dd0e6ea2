// Matchup samples and influence settings: the counts a sample takes, its win
// rate, row consistency, and the all-or-nothing reading of stored settings.
#include "engine/estimation/matchup_sample.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "engine/estimation/estimation_types.h"
#include "support/expect_error.h"

namespace lorvane::engine {
namespace {

// Exercises the two value types that carry match evidence and its weighting. Counts reach a sample
// by three routes, typed integers, loose values through of() and JSON rows through from_row(), and
// bad counts end in the same INVALID_MATCH_COUNTS error on each. Adding samples reports overflow
// as an empty result instead of an exception. The last test turns to stored influence settings,
// where one bad level discards the good ones beside it. The constant here is the largest count a
// sample can hold, used to probe the overflow edge.
constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();

TEST(MatchupSample, CountsAndWinRate) {
    EXPECT_EQ(MatchupSample().matches(), 0);
    // With no matches the rate would be 0/0, so an empty sample answers a neutral 0.5. A sample of
    // 0 wins and 7 losses below must still give 0.0.
    EXPECT_EQ(MatchupSample().winrate(), 0.5);
    EXPECT_EQ(MatchupSample(0, 0), MatchupSample());
    EXPECT_EQ(MatchupSample(3, 1).winrate(), 0.75);
    EXPECT_EQ(MatchupSample(3, 1).matches(), 4);
    EXPECT_EQ(MatchupSample(0, 7).winrate(), 0.0);
    // A total of exactly MAX still fits; the refusals below start one match above it.
    EXPECT_EQ(MatchupSample(MAX, 0).matches(), MAX);

    // The counts a sample refuses: anything but integers of at least 0, and
    // pairs whose total does not fit (it would wrap).
    struct Case {
        Value wins;
        Value losses;
    };
    // Each pair breaks one rule. In the first eight a single side is bad: true and 1.0 are refused
    // although they would convert to 1. In the last two both counts are valid, and it is the
    // total, MAX + 1, that does not fit.
    const Case refused[] = {
        {true, 1}, {1.0, 1}, {-1, 1}, {"2", 1}, {Value(), 1}, {1, false}, {1, -5}, {1, 3.0}, {MAX, 1}, {1, MAX},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(write_json(Value::list({c.wins, c.losses})));
        lorvane::test::expect_error<ValueError>([&] { (void)MatchupSample::of(c.wins, c.losses); }, INVALID_MATCH_COUNTS);
    }
    // The literal text pins the wording itself; comparing with the constant alone would still pass
    // if the constant changed.
    lorvane::test::expect_error<ValueError>([] { (void)MatchupSample(-1, 0); }, "Match counts must be nonnegative integers");
    lorvane::test::expect_error<ValueError>([] { (void)MatchupSample(MAX, MAX); }, INVALID_MATCH_COUNTS);

    EXPECT_EQ(MatchupSample(2, 3).plus(MatchupSample(4, 5)), MatchupSample(6, 8));
    // The losses go from 0 to 1 and the total lands on MAX, the last one that fits.
    EXPECT_EQ(MatchupSample(MAX - 1, 0).plus(MatchupSample(0, 1)), MatchupSample(MAX - 1, 1));
    // Neither count overflows here, MAX wins and 1 loss, but the total would be MAX + 1. So plus()
    // has to check the total as well as each column.
    EXPECT_EQ(MatchupSample(MAX, 0).plus(MatchupSample(0, 1)), std::nullopt);
    EXPECT_EQ(MatchupSample(0, MAX).plus(MatchupSample(0, 1)), std::nullopt);
}

TEST(MatchupSample, FromRow) {
    struct Case {
        const char* row;
        std::optional<MatchupSample> sample;  // none: INCONSISTENT_MATCH_COUNT
    };
    // Both totals are optional, but one that is present must equal wins plus losses. With 2 and 1,
    // games 3 passes and games 4 fails, and a correct games does not excuse a wrong matches. A
    // null total counts as present and fails.
    const Case cases[] = {
        {R"({"wins": 2, "losses": 1})", MatchupSample(2, 1)},
        {R"({"wins": 2, "losses": 1, "games": 3})", MatchupSample(2, 1)},
        {R"({"wins": 2, "losses": 1, "matches": 3})", MatchupSample(2, 1)},
        {R"({"wins": 2, "losses": 1, "games": 3, "matches": 3})", MatchupSample(2, 1)},
        {R"({"wins": 2, "losses": 1, "games": 4})", std::nullopt},
        {R"({"wins": 2, "losses": 1, "matches": 2})", std::nullopt},
        {R"({"wins": 2, "losses": 1, "games": 3, "matches": 4})", std::nullopt},
        // Totals compare as integers: nothing else equals 3.
        {R"({"wins": 2, "losses": 1, "games": 3.0})", std::nullopt},
        {R"({"wins": 2, "losses": 1, "games": "3"})", std::nullopt},
        {R"({"wins": 1, "losses": 0, "games": true})", std::nullopt},
        {R"({"wins": 2, "losses": 1, "games": null})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        if (c.sample) {
            EXPECT_EQ(MatchupSample::from_row(parse_json(c.row)), *c.sample);
        } else {
            lorvane::test::expect_error<ValueError>([&] { (void)MatchupSample::from_row(parse_json(c.row)); },
                                           INCONSISTENT_MATCH_COUNT);
        }
    }
    lorvane::test::expect_error<ValueError>([] { (void)MatchupSample::from_row(parse_json(R"({"wins":2,"losses":1,"games":4})")); },
                                   "Inconsistent match count");
    // An absent count is a different error from a bad one: the missing key is named, and it is not
    // read as 0.
    lorvane::test::expect_error<MissingKeyError>([] { (void)MatchupSample::from_row(parse_json(R"({"wins": 2})")); }, "losses");
    lorvane::test::expect_error<MissingKeyError>([] { (void)MatchupSample::from_row(parse_json(R"({"losses": 2})")); }, "wins");
    for (const char* wins : {"true", "1.0", "-1", "\"2\""}) {
        SCOPED_TRACE(wins);
        // The token is pasted into the JSON as it stands, so the text case brings its own quotes.
        // The row route must refuse the same kinds of value as of() does.
        lorvane::test::expect_error<ValueError>(
            [&] { (void)MatchupSample::from_row(parse_json(std::string(R"({"losses": 1, "wins": )") + wins + "}")); },
            INVALID_MATCH_COUNTS);
    }
}

TEST(StatsBlendSettings, LevelsAndStoredMaps) {
    using enum InfluenceLevel;
    EXPECT_EQ(StatsBlendSettings(), (StatsBlendSettings{BALANCED, BALANCED, BALANCED}));
    EXPECT_EQ(write_json(StatsBlendSettings{VERY_LOW, HIGH, VERY_HIGH}.to_dict(), JsonFormat::compact()),
              R"({"global_influence":1,"fealt_influence":4,"personal_influence":5})");
    for (const std::int64_t level : {1, 2, 3, 4, 5}) EXPECT_EQ(level_value(influence_level(level)), level);
    for (const std::int64_t level : {0, 6, -3}) {
        lorvane::test::expect_error<ValueError>([&] { (void)influence_level(level); }, INVALID_INFLUENCE_LEVEL);
    }
    lorvane::test::expect_error<ValueError>([] { (void)influence_level(9); }, "Invalid influence level");

    struct Case {
        const char* stored;
        StatsBlendSettings settings;
    };
    // A missing key keeps BALANCED and an unknown key is ignored, but a present level that is
    // invalid resets the whole map. In the second case the valid 5 is dropped along with the 9.
    // Input that is not a map gives the defaults without an error.
    const Case cases[] = {
        {"{}", {}},
        {R"({"global_influence": 9, "fealt_influence": 5})", {}},
        {R"({"fealt_influence": 5})", {BALANCED, VERY_HIGH, BALANCED}},
        {R"({"global_influence": 1, "fealt_influence": 2, "personal_influence": 4})", {VERY_LOW, LOW, HIGH}},
        {R"({"global_influence": 1, "personal_influence": 0})", {}},
        {R"({"global_influence": 1, "personal_influence": true})", {}},
        {R"({"global_influence": 1, "personal_influence": 4.0})", {}},
        {R"({"global_influence": 1, "personal_influence": "4"})", {}},
        {R"({"global_influence": 1, "personal_influence": null})", {}},
        {R"({"global_influence": 2, "other": "x"})", {LOW, BALANCED, BALANCED}},
        {R"([1, 2, 3])", {}},
        {R"("global_influence")", {}},
        {"null", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(StatsBlendSettings::from_dict(parse_json(c.stored)), c.settings);
    }
}

}  // namespace
}  // namespace lorvane::engine
