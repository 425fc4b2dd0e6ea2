/*
 * Checks how a time is mapped to its season and how a profile's stored ranks become the one rank
 * shown. current_rank reads the observations per region, or the profile's own rank fields when
 * there are none. It passes over those that are unreadable or fall outside the span from the
 * season's start to now, and picks the best of the rest. If none is left it gives a reset rank of
 * BRONZE 10 dated to the season start. with_current_rank lays that result over the profile.
 */
#include "contract/rank_season.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "contract/timestamps.h"

namespace lorvane::contract {
namespace {

constexpr double NOW = 1710504000;  // 2024-03-15T12:00:00Z; the season began 1709251200

// Comparing the written text also pins key order and number form, so 1710000000.0 and 1710000000
// stay different.
std::string compact(const Value& value) { return write_json(value, JsonFormat::compact()); }

TEST(RankSeason, SeasonStart) {
    EXPECT_EQ(season_start(1710504000), 1709251200);
    // A season is a calendar month in UTC: one second before 1709251200 still belongs to the month
    // that began at 1706745600.
    EXPECT_EQ(season_start(1709251199), 1706745600);
    EXPECT_EQ(season_start(1709251200), 1709251200);
    // Times before the epoch round down as well: December has 31 days of 86400 seconds, which
    // gives -2678400.
    EXPECT_EQ(season_start(-1), -2678400);  // 1969-12-01
    for (const double bad : {1e300, std::nan(""), -1e20}) {
        try {
            (void)season_start(bad);
            ADD_FAILURE() << bad;
        } catch (const ValueError& e) {
            EXPECT_EQ(e.what(), INVALID_TIMESTAMP);
        }
    }
}

TEST(RankSeason, CurrentRank) {
    // Readable observations are ordered by league, then by the lower level or legend rank, then by
    // the later time. Number text counts as its number, so legend rank "5" beats 800 and level "2"
    // beats 3. A missing level loses even to level 10. UNKNOWN is a last resort: GOLD in EU wins
    // over LEGEND in UNKNOWN.
    const std::pair<const char*, const char*> cases[] = {
        // Last season's observation does not carry over.
        {R"({"region_ranks":{"EU":{"rank_league":"GOLD","rank_level":4,"rank_at":1709251199}}})",
         R"({"rank_league":"BRONZE","rank_level":10,"legend_rank":null,"rank_at":1709251200,"rank_region":"UNKNOWN","rank_display_source":"season-reset"})"},
        {R"({"rank_region":"EU","region_ranks":{"EU":{"rank_league":"GOLD","rank_level":4,"rank_at":1710504001}}})",
         R"({"rank_league":"BRONZE","rank_level":10,"legend_rank":null,"rank_at":1709251200,"rank_region":"EU","rank_display_source":"season-reset"})"},
        {R"({"region_ranks":{"EU":{"rank_league":"DIAMOND","rank_level":5,"rank_at":1710000000},
                             "US":{"rank_league":"Legend","rank_level":1,"legend_rank":800,"rank_at":1710000000}}})",
         R"({"rank_league":"LEGEND","rank_level":null,"legend_rank":800,"rank_at":1710000000,"rank_region":"US","rank_display_source":"observed"})"},
        {R"({"region_ranks":{"US":{"rank_league":"DIAMOND","rank_level":5,"rank_at":1710000000},
                             "EU":{"rank_league":"DIAMOND","rank_level":3,"legend_rank":null,"rank_at":1709251200}}})",
         R"({"rank_league":"DIAMOND","rank_level":3,"legend_rank":null,"rank_at":1709251200,"rank_region":"EU","rank_display_source":"observed"})"},
        {R"({"region_ranks":{"EU":{"rank_league":"DIAMOND","rank_level":3,"rank_at":1710000000},
                             "US":{"rank_league":"DIAMOND","rank_level":3,"rank_at":1710000001}}})",
         R"({"rank_league":"DIAMOND","rank_level":3,"legend_rank":null,"rank_at":1710000001,"rank_region":"US","rank_display_source":"observed"})"},
        {R"({"region_ranks":{"EU":{"rank_league":"DIAMOND","rank_level":3,"rank_at":1710000000},
                             "ASIA":{"rank_league":"DIAMOND","rank_level":3,"rank_at":1710000000.0}}})",
         R"({"rank_league":"DIAMOND","rank_level":3,"legend_rank":null,"rank_at":1710000000.0,"rank_region":"ASIA","rank_display_source":"observed"})"},
        {R"({"region_ranks":{"UNKNOWN":{"rank_league":"LEGEND","legend_rank":1,"rank_at":1710000000},
                             "EU":{"rank_league":"GOLD","rank_level":7,"rank_at":1710000000}}})",
         R"({"rank_league":"GOLD","rank_level":7,"legend_rank":null,"rank_at":1710000000,"rank_region":"EU","rank_display_source":"observed"})"},
        {R"({"rank_league":"gold","rank_level":4,"rank_at":"1710000000","rank_region":"US","rank_display_source":"season-reset"})",
         R"({"rank_league":"GOLD","rank_level":4,"legend_rank":null,"rank_at":"1710000000","rank_region":"US","rank_display_source":"observed"})"},
        {R"({"region_ranks":{},"rank_league":"GOLD","rank_level":4,"rank_at":1710000000,"rank_display_source":"reader"})",
         R"({"rank_league":"GOLD","rank_level":4,"legend_rank":null,"rank_at":1710000000,"rank_region":"UNKNOWN","rank_display_source":"reader"})"},
        // Rank fields of mixed kinds still order; the shown values are the
        // observation's own.
        {R"({"region_ranks":{"EU":{"rank_league":"LEGEND","legend_rank":800,"rank_at":1710000000},
                             "US":{"rank_league":"LEGEND","legend_rank":"5","rank_at":1710000000}}})",
         R"({"rank_league":"LEGEND","rank_level":null,"legend_rank":"5","rank_at":1710000000,"rank_region":"US","rank_display_source":"observed"})"},
        {R"({"region_ranks":{"EU":{"rank_league":"DIAMOND","rank_level":3,"rank_at":1710000000},
                             "US":{"rank_league":"DIAMOND","legend_rank":"abc","rank_level":"2","rank_at":1710000000}}})",
         R"({"rank_league":"DIAMOND","rank_level":"2","legend_rank":null,"rank_at":1710000000,"rank_region":"US","rank_display_source":"observed"})"},
        {R"({"region_ranks":{"ASIA":{"rank_league":"DIAMOND","legend_rank":"abc","rank_at":1710000000},
                             "US":{"rank_league":"DIAMOND","rank_level":10,"rank_at":1710000000}}})",
         R"({"rank_league":"DIAMOND","rank_level":10,"legend_rank":null,"rank_at":1710000000,"rank_region":"US","rank_display_source":"observed"})"},
        // Unreadable observations are passed over.
        {R"({"region_ranks":{"EU":{"rank_league":"GOLD","rank_at":"soon"},"US":{"rank_league":5,"rank_at":1710000000},
                             "CN":null,"ASIA":{"rank_league":"COPPER","rank_at":1710000000},
                             "UNKNOWN":{"rank_league":"SILVER","rank_level":[1],"rank_at":1710000000}}})",
         R"({"rank_league":"SILVER","rank_level":[1],"legend_rank":null,"rank_at":1710000000,"rank_region":"UNKNOWN","rank_display_source":"observed"})"},
        {R"({"region_ranks":[1,2],"rank_league":"GOLD","rank_at":true})",
         R"({"rank_league":"BRONZE","rank_level":10,"legend_rank":null,"rank_at":1709251200,"rank_region":"UNKNOWN","rank_display_source":"season-reset"})"},
        {"7",
         R"({"rank_league":"BRONZE","rank_level":10,"legend_rank":null,"rank_at":1709251200,"rank_region":"UNKNOWN","rank_display_source":"season-reset"})"},
    };
    // A rank dated 1710504001, one second after NOW, is dropped just like one from last season. In
    // the projection a LEGEND rank has a null level, even where the observation gives 1, and other
    // leagues have a null legend rank. A stored source of season-reset turns into observed, while
    // reader is kept.
    for (const auto& [profile, projection] : cases) {
        EXPECT_EQ(compact(current_rank(parse_json(profile), NOW)), projection) << profile;
    }

    const Value gold = parse_json(R"({"rank_league":"GOLD","rank_level":4,"rank_at":1710000000})");
    // Without an explicit time the clock passed in supplies it, which keeps the result independent
    // of the real date.
    EXPECT_EQ(current_rank(gold, std::nullopt, TimeBucketClock([] { return NOW; }))["rank_league"], Value("GOLD"));
    // season_start throws on NaN, but here the reset rank comes back instead, with a null rank_at
    // because there is no season start to give.
    EXPECT_EQ(compact(current_rank(gold, std::nan(""))),
              R"({"rank_league":"BRONZE","rank_level":10,"legend_rank":null,"rank_at":null,"rank_region":"UNKNOWN","rank_display_source":"season-reset"})");
}

TEST(RankSeason, WithCurrentRank) {
    const Value profile = parse_json(
        R"({"name":"Ann","rank_league":"gold","rank_level":4,"rank_at":1710000000,"rank_region":"US","fealt":true})");
    // Keys already present keep their place and only take new values; legend_rank and
    // rank_display_source were absent and so go to the end.
    EXPECT_EQ(compact(with_current_rank(profile, NOW)),
              R"({"name":"Ann","rank_league":"GOLD","rank_level":4,"rank_at":1710000000,"rank_region":"US","fealt":true,)"
              R"("legend_rank":null,"rank_display_source":"observed"})");
    // The input profile is left as it was, lower case included.
    EXPECT_EQ(profile["rank_league"], Value("gold"));
    // A null profile has no fields to keep, so the result is the bare projection.
    EXPECT_EQ(with_current_rank(Value(), NOW), current_rank(Value(), NOW));
}

}  // namespace
}  // namespace lorvane::contract
