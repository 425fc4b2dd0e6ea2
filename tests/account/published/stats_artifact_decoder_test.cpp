/*
 * Checks how a stats publication becomes the snapshot of rank and window views, and which
 * publications are refused. Most tests take a fixture or a small inline publication, decode it at
 * a fixed date and time, and compare views, samples and metadata with literal values. The
 * archetype table gives the indices in the matchup rows their names, and the rank context decides
 * which views are built and under which labels. Malformed rows are skipped, while a bad identity,
 * a wrong format or an overflowing count raises a ValueError. The last test changes the process
 * time zone to tie the snapshot's date to the local date of the clock.
 */
#include "account/published/stats_artifact_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "account/published/published_stats_provider.h"
#include "account/published/stats_test_kit.h"
#include "base/error.h"
#include "base/json.h"
#include "publications/stats_access.h"
#include "support/expect_error.h"
#include "support/time_zone.h"

namespace lorvane::account {
namespace {

using publications::RankContext;

// The date is given apart from the timestamp below, which is still 22 April in UTC. A snapshot
// dated the 23rd therefore shows that the decoder uses the date it was handed. The half second is
// exact in binary, so the time can be compared with plain equality.
constexpr date::year_month_day TODAY{date::year{2026}, date::month{4}, date::day{23}};
constexpr double STATS_ARTIFACT_DECODER_NOW = 1776900000.5;

// Passes no expected universe, so only the publication's own identity is checked. The default
// context is Legend without a position.
Value decode_at(const Value& publication, const RankContext& context = RankContext()) {
    return StatsArtifactDecoder::decode(publication, context, "ALL", "Standard", TODAY, STATS_ARTIFACT_DECODER_NOW);
}

// Keeps the map's iteration order, so comparing the result with a vector checks the order of the
// members as well as their presence.
std::vector<std::string> keys(const Value& map) {
    std::vector<std::string> names;
    for (const auto& [key, value] : map.as_map()) names.push_back(key);
    return names;
}

// (rank, window, stats_rank) of each view.
using ViewKey = std::tuple<std::string, std::string, std::string>;
// Keeps the order of the views, so a comparison also fails when the right views come in the wrong
// order.
std::vector<ViewKey> view_keys(const Value& snapshot) {
    std::vector<ViewKey> found;
    for (const Value& view : snapshot["views"].items()) {
        found.emplace_back(view["rank"].as_string(), view["window"].as_string(), view["stats_rank"].as_string());
    }
    return found;
}

// Returns a reference into the snapshot, so the snapshot must outlive the result. A missing view
// is recorded as a failure without ending the test, and the caller goes on with a null value.
const Value& view(const Value& snapshot, std::string_view rank, std::string_view window) {
    for (const Value& v : snapshot["views"].items()) {
        if (v["rank"].as_string() == rank && v["window"].as_string() == window) return v;
    }
    // Static so that the returned reference stays valid after the function ends.
    static const Value none;
    ADD_FAILURE() << "no view " << rank << " / " << window;
    return none;
}

Value samples(const char* json) { return parse_json(json); }

TEST(StatsArtifactDecoder, CumulativePublicationForLegend) {
    const Value publication = test_kit::cumulative_stats();
    const Value snapshot = decode_at(publication);

    EXPECT_EQ(keys(snapshot),
              (std::vector<std::string>{"views", "errors", "patch", "format", "context", "history", "fetched_on",
                                        "fetched_at", "data_version", "publication_id", "season_id",
                                        "classifier_version", "card_universe_version", "archetype_catalog_revision",
                                        "archetype_names", "patch_milestones", "voting"}));
    std::vector<ViewKey> expected;
    for (const char* rank : {"Legend", "Diamond", "Platinum", "Gold", "Silver", "Bronze"}) {
        // The cohort key here is the rank name with a lower-case first letter. For "Legend", 'L' -
        // 'A' is 11, and 11 past 'a' is 'l', which gives "legend".
        std::string key = rank;
        key[0] = static_cast<char>(key[0] - 'A' + 'a');
        expected.emplace_back(rank, "Today", key);
        expected.emplace_back(rank, "Last 3 Days", key);
    }
    // Ranks run from Legend down to Bronze, with both windows of a rank side by side. Ranks
    // without any samples are listed too.
    EXPECT_EQ(view_keys(snapshot), expected);

    // Each pairing is reported from both sides, with wins and losses swapped in the second sample.
    EXPECT_EQ(view(snapshot, "Legend", "Today")["samples"], samples(R"([
        {"deck": "Uncharted Mage #12", "opponent": "Cycle Rogue", "wins": 2, "losses": 2},
        {"deck": "Cycle Rogue", "opponent": "Uncharted Mage #12", "wins": 2, "losses": 2}])"));
    // A rank with no games in the window still gets a complete view with an empty sample list, and
    // it is not reported under errors. The label "Today" stands for the publication's "24h"
    // window.
    EXPECT_EQ(view(snapshot, "Diamond", "Today"), parse_json(R"({"rank": "Diamond", "window": "Today",
        "samples": [], "data_version": 41, "stats_window": "24h", "stats_rank": "diamond"})"));
    EXPECT_EQ(keys(view(snapshot, "Diamond", "Today")),
              (std::vector<std::string>{"rank", "window", "samples", "data_version", "stats_window", "stats_rank"}));
    EXPECT_EQ(view(snapshot, "Diamond", "Last 3 Days")["samples"], samples(R"([
        {"deck": "Uncharted Mage #12", "opponent": "Cycle Rogue", "wins": 1, "losses": 4},
        {"deck": "Cycle Rogue", "opponent": "Uncharted Mage #12", "wins": 4, "losses": 1}])"));
    EXPECT_EQ(view(snapshot, "Gold", "Last 3 Days")["samples"], Value::list({}));

    EXPECT_EQ(snapshot["errors"], Value::list({}));
    EXPECT_EQ(snapshot["patch"], Value("ALL"));
    EXPECT_EQ(snapshot["format"], Value("Standard"));
    // Compared as text to show that an absent position is written as null and not left out.
    EXPECT_EQ(write_json(snapshot["context"]), R"({"rank": "Legend", "legend_position": null})");
    EXPECT_EQ(snapshot["history"], Value("relevant"));
    EXPECT_EQ(snapshot["fetched_on"], Value("2026-04-23"));
    EXPECT_TRUE(snapshot["fetched_at"].is_double());
    EXPECT_EQ(snapshot["fetched_at"], Value(STATS_ARTIFACT_DECODER_NOW));
    EXPECT_EQ(snapshot["data_version"], Value(41));
    // The id is built from the universe, the stats version and the classifier version, here 7, 41
    // and 12. A change in one of them gives a different id.
    EXPECT_EQ(snapshot["publication_id"], Value("direct:u7:stats41:classifier12"));
    EXPECT_EQ(snapshot["season_id"], Value(0));
    EXPECT_EQ(snapshot["classifier_version"], Value(12));
    EXPECT_EQ(snapshot["card_universe_version"], Value(7));
    EXPECT_EQ(snapshot["archetype_catalog_revision"], Value(12));
    // The text comparison also fixes the order of the indices. Index 1 carries a generated name,
    // which is the same one the samples above use.
    EXPECT_EQ(write_json(snapshot["archetype_names"]),
              R"({"0": "Big Spell Mage", "1": "Uncharted Mage #12", "2": "Cycle Rogue", "5": "Control Priest", )"
              R"("6": "Big Druid"})");
    EXPECT_EQ(snapshot["patch_milestones"], Value::list({}));
    // The voting part is built from the names already in the snapshot, so votes and samples label
    // an archetype alike.
    EXPECT_EQ(snapshot["voting"], publications::voting_payload(publication, snapshot["archetype_names"]));
    EXPECT_TRUE(snapshot["voting"]["names"].same(snapshot["archetype_names"]));
}

// In this layout one cohort covers several ranks, so the context decides which rank's label a
// cohort appears under. Each cohort is shown under one label only, which keeps the same games from
// being listed twice.
TEST(StatsArtifactDecoder, FiveCohortViewsPerContext) {
    const Value publication = test_kit::five_v1_stats();
    const std::string top = "diamond_legend_1001_plus";
    const std::string low = "bronze_platinum";
    struct Case {
        RankContext context;
        std::vector<ViewKey> views;
    };
    // With no position, the top cohort appears as "Legend" and there is no Diamond view, since
    // that would repeat it. A Diamond context gets the same cohort under "Diamond". Position 250
    // lies in 101 to 300, so the views start at "Top 300" and leave out "Top 100"; position 7
    // starts one band higher. Gold and Bronze get only the low cohort, each under its own name.
    const Case cases[] = {
        {RankContext(),
         {{"Legend", "Today", top}, {"Legend", "Last 3 Days", top}, {"Platinum", "Today", low},
          {"Platinum", "Last 3 Days", low}}},
        {RankContext("Legend", 250),
         {{"Top 300", "Today", "legend_101_300"},
          {"Top 300", "Last 3 Days", "legend_101_300"},
          {"Top 1000", "Today", "legend_301_1000"},
          {"Top 1000", "Last 3 Days", "legend_301_1000"},
          {"Legend", "Today", top},
          {"Legend", "Last 3 Days", top},
          {"Platinum", "Today", low},
          {"Platinum", "Last 3 Days", low}}},
        {RankContext("Legend", 7),
         {{"Top 100", "Today", "legend_1_100"},
          {"Top 100", "Last 3 Days", "legend_1_100"},
          {"Top 300", "Today", "legend_101_300"},
          {"Top 300", "Last 3 Days", "legend_101_300"},
          {"Top 1000", "Today", "legend_301_1000"},
          {"Top 1000", "Last 3 Days", "legend_301_1000"},
          {"Legend", "Today", top},
          {"Legend", "Last 3 Days", top},
          {"Platinum", "Today", low},
          {"Platinum", "Last 3 Days", low}}},
        {RankContext("Diamond"),
         {{"Diamond", "Today", top}, {"Diamond", "Last 3 Days", top}, {"Platinum", "Today", low},
          {"Platinum", "Last 3 Days", low}}},
        {RankContext("Gold"), {{"Gold", "Today", low}, {"Gold", "Last 3 Days", low}}},
        {RankContext("Bronze"), {{"Bronze", "Today", low}, {"Bronze", "Last 3 Days", low}}},
        {RankContext("All"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(write_json(c.context.to_dict()));
        const Value snapshot = decode_at(publication, c.context);
        EXPECT_EQ(view_keys(snapshot), c.views);
        EXPECT_EQ(snapshot["context"], c.context.to_dict());
        // An error entry appears exactly when no view could be built.
        EXPECT_EQ(snapshot["errors"].size(), c.views.empty() ? 1u : 0u);
    }
    // Having no compatible views is not a refusal: the decode returns normally and the single
    // error entry carries the reason.
    EXPECT_EQ(decode_at(publication, RankContext("All"))["errors"], parse_json(R"([{"rank": "All", "window": "all",
        "error": "The active Stats publication has no compatible rank/window views."}])"));

    const Value legend = decode_at(publication);
    // Two pairings give four samples, and the two sides of a pairing stay next to each other.
    EXPECT_EQ(view(legend, "Legend", "Last 3 Days")["samples"], samples(R"([
        {"deck": "Uncharted Mage #12", "opponent": "Cycle Rogue", "wins": 7, "losses": 9},
        {"deck": "Cycle Rogue", "opponent": "Uncharted Mage #12", "wins": 9, "losses": 7},
        {"deck": "Control Priest", "opponent": "Big Druid", "wins": 1, "losses": 1},
        {"deck": "Big Druid", "opponent": "Control Priest", "wins": 1, "losses": 1}])"));
    EXPECT_EQ(legend["voting"]["rank_cohorts"], Value("five-v1"));
}

// Tests the choice of label directly. An empty key means that the label gets no view for this list
// of requested ranks.
TEST(StatsArtifactDecoder, FiveCohortLabels) {
    // Named locals, because the cases below hold only spans over these arrays and the arrays must
    // outlive them.
    const std::array<std::string_view, 7> legend{"Legend", "Diamond", "Platinum", "Gold", "Silver", "Bronze", "All"};
    const std::array<std::string_view, 3> silver{"Silver", "Bronze", "All"};
    const std::array<std::string_view, 1> all{"All"};
    struct Case {
        std::string_view label;
        std::span<const std::string_view> requested;
        std::string_view key;
    };
    // The first requested rank inside a cohort takes it. With the list from Legend down,
    // "Platinum" takes the low cohort and "Gold" gets nothing; with the list from Silver down,
    // "Silver" takes it and "Platinum" gets nothing. When only "All" is requested, no rank in the
    // list claims the cohort and it falls to "Platinum". The "Top" labels name their band whatever
    // was requested.
    const Case cases[] = {
        {"Top 100", all, "legend_1_100"},
        {"Top 1000", all, "legend_301_1000"},
        {"Legend", legend, "diamond_legend_1001_plus"},
        {"Diamond", legend, ""},
        {"Diamond", silver, "diamond_legend_1001_plus"},
        {"Platinum", legend, "bronze_platinum"},
        {"Gold", legend, ""},
        {"Silver", silver, "bronze_platinum"},
        {"Platinum", silver, ""},
        {"Platinum", all, "bronze_platinum"},
        {"Bronze", all, ""},
        {"All", all, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StatsArtifactDecoder::five_v1_rank_key(c.label, c.requested), c.key) << c.label;
    }
}

// A one-block publication over archetypes 3, 4 and 7.
Value small_publication(const char* rows) {
    // The rows are pasted into the JSON text as they are, so the argument must itself be valid
    // JSON. One window and one rank leave exactly one view to inspect. Archetypes 8 and 9 are
    // there to be rejected, so rows that point at them must drop out.
    return parse_json(std::string(R"({"schema_version": 2, "version": 1, "universe_id": 1, "classifier_version": 1,
        "windows": ["24h"], "ranks": ["legend"],
        "archetypes": [[3, "MAGE", 30, "Three", 1, "active", false, ""],
                       [4, "ROGUE", 40, "Four", 1, "active", false, ""],
                       [7, "PRIEST", 70, "Seven", 1, "cold", false, ""],
                       [8, "DRUID", 80, "Eight", 1, "active", false],
                       [9, "DRUID", 0, "Nine", 1, "active", false, ""]],
        "stats": {"24h": {"legend": {"a": )") +
                      rows + "}}}}");
}

TEST(StatsArtifactDecoder, ArchetypeRowsTotalledPerPair) {
    struct Case {
        const char* rows;
        const char* samples;
    };
    // A row holds two archetype indices, then the wins and losses of the first. Rows for one pair
    // are added up from either side: [3,7,5,2] with [7,3,1,1] gives Three 5 + 1 = 6 wins and 2 + 1
    // = 3 losses, as Seven's loss is Three's win. A mirror match gives one sample, not two. In the
    // lenient row, " 3" reads as 3, 5.9 as 5 and true as 1. Unknown indices, negative counts,
    // short rows and pairs without games are dropped without an error.
    const Case cases[] = {
        {"[[3,7,5,2]]", R"([{"deck":"Three","opponent":"Seven","wins":5,"losses":2},
                            {"deck":"Seven","opponent":"Three","wins":2,"losses":5}])"},
        {"[[3,7,5,2],[7,3,1,1]]", R"([{"deck":"Three","opponent":"Seven","wins":6,"losses":3},
                                      {"deck":"Seven","opponent":"Three","wins":3,"losses":6}])"},
        {"[[3,7,5,2],[3,7,1,0]]", R"([{"deck":"Three","opponent":"Seven","wins":6,"losses":2},
                                      {"deck":"Seven","opponent":"Three","wins":2,"losses":6}])"},
        {"[[4,4,6,6]]", R"([{"deck":"Four","opponent":"Four","wins":6,"losses":6}])"},
        // Integers are read as the integer rule says; extra fields are ignored.
        {R"([[" 3", "7", 5.9, true, "x"]])", R"([{"deck":"Three","opponent":"Seven","wins":5,"losses":1},
                                               {"deck":"Seven","opponent":"Three","wins":1,"losses":5}])"},
        {"[[3,7,0,0]]", "[]"},
        {"[[3,99,5,2]]", "[]"},
        {"[[3,7,-1,2]]", "[]"},
        {R"([[3,"x",5,2]])", "[]"},
        {"[[3,7,5]]", "[]"},
        {R"([5, "row", null, {"a": 1}])", "[]"},
        {"[[3,8,1,1]]", "[]"},  // a row of 7 fields is no archetype
        {"[[9,3,1,1]]", "[]"},  // nor one with id 0
        {"null", "[]"},
        {"{}", "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        const Value snapshot = decode_at(small_publication(c.rows));
        // The view must exist even when every row was dropped. The assertion also protects the
        // at(0) below.
        ASSERT_EQ(snapshot["views"].size(), 1u);
        EXPECT_EQ(snapshot["views"].at(0)["samples"], parse_json(c.samples));
    }
    // Far-apart indices are looked up by hashing: the same samples.
    const Value sparse = parse_json(R"({"schema_version": 3, "version": 1, "universe_id": 1,
        "classifier_version": 1, "windows": ["24h"], "ranks": ["legend"],
        "archetypes": [[3, "MAGE", 30, "Three", 1, "active", false, ""],
                       [7000000000, "PRIEST", 70, "Seven", 1, "cold", false, ""]],
        "stats": {"24h": {"legend": {"a": [[3,7000000000,5,2],[7000000000,3,1,1],[3,7,1,1]]}}}})");
    EXPECT_EQ(decode_at(sparse)["views"].at(0)["samples"],
              parse_json(R"([{"deck":"Three","opponent":"Seven","wins":6,"losses":3},
                             {"deck":"Seven","opponent":"Three","wins":3,"losses":6}])"));
    // One more win on top of the largest 64-bit integer must raise an error instead of wrapping to
    // a negative count.
    test::expect_error<ValueError>(
        [] { return decode_at(small_publication("[[3,7,9223372036854775807,0],[3,7,1,0]]")); },
        "Statistics cell counts overflow");
    // The same overflow reached from the other side: the loss in the reversed row is added to the
    // wins of archetype 3.
    test::expect_error<ValueError>(
        [] { return decode_at(small_publication("[[3,7,9223372036854775807,0],[7,3,0,1]]")); },
        publications::STATS_COUNTS_OVERFLOW);
}

TEST(StatsArtifactDecoder, ArchetypeTable) {
    // Each row tries one rule of the table: trimming, a missing name, class or source, numbers
    // given as text, a repeated index, and rows that must be dropped.
    const Value publication = parse_json(R"({"archetypes": [
        [3, "MAGE", 30, "  Tempo Mage  ", 1, "active", false, ""],
        [4, "ROGUE", 40, "Unknown", 1, "", false, ""],
        [5, null, 50, null, 1, "cold", false, ""],
        [6, "PRIEST", 60, "unknown", 1, "cold", false, ""],
        [10, "", 100, "Odd One", 1, "active", false, ""],
        ["11", "DRUID", "110", 7, 1, "active", false, "", "extra"],
        [3, "MAGE", 31, "Tempo Mage v2", 1, "active", false, ""],
        [12, "MAGE", 0, "No id", 1, "active", false, ""],
        [-1, "MAGE", 5, "Negative", 1, "active", false, ""],
        ["x", "MAGE", 5, "Unreadable", 1, "active", false, ""],
        [13, "MAGE", 5, "Short", 1, "active", false],
        "not a row"]})");
    // The second row for index 3 replaces the first. "Unknown" on row 4 becomes a name made from
    // the class and archetype id, "Uncharted Rogue #40", and its empty source reads as "active".
    // Row 5 has neither name nor class and falls back to "Archetype #50", while the lower-case
    // "unknown" of the cold row 6 is kept. Row 11 shows text ids read as numbers, the number 7
    // read as a name, and an extra field ignored.
    EXPECT_EQ(StatsArtifactDecoder::archetypes(publication), parse_json(R"({
        "3": {"name": "Tempo Mage v2", "source": "active", "class_name": "MAGE", "archetype_id": 31},
        "4": {"name": "Uncharted Rogue #40", "source": "active", "class_name": "ROGUE", "archetype_id": 40},
        "5": {"name": "Archetype #50", "source": "cold", "class_name": "", "archetype_id": 50},
        "6": {"name": "unknown", "source": "cold", "class_name": "PRIEST", "archetype_id": 60},
        "10": {"name": "Odd One", "source": "active", "class_name": "", "archetype_id": 100},
        "11": {"name": "7", "source": "active", "class_name": "DRUID", "archetype_id": 110}})"));
    // A repeated index keeps its first position: "3" stays in front although its data comes from a
    // later row.
    EXPECT_EQ(keys(StatsArtifactDecoder::archetypes(publication)),
              (std::vector<std::string>{"3", "4", "5", "6", "10", "11"}));
    // A table that is not a list reads as empty and raises no error.
    EXPECT_EQ(StatsArtifactDecoder::archetypes(parse_json(R"({"archetypes": {"0": []}})")), Value::map({}));
    EXPECT_EQ(PublishedStatsProvider::archetypes(publication), StatsArtifactDecoder::archetypes(publication));
}

// Works on a copy of the entries, so the publication passed in is unchanged. When the key already
// exists, the appended entry is meant to override the earlier one.
Value stats_with(const Value& map, std::string key, Value value) {
    std::vector<Value::Entry> entries = map.as_map().entries();
    entries.emplace_back(std::move(key), std::move(value));
    return Value::map(std::move(entries));
}

// Each case spoils one thing in a publication that otherwise decodes, so the message shows which
// check refused it.
TEST(StatsArtifactDecoder, RefusedPublications) {
    const Value publication = test_kit::cumulative_stats();
    struct Case {
        Value publication;
        std::string format;
        // Without a value no particular universe is expected, and the mismatch check does not
        // apply.
        std::optional<std::int64_t> universe;
        std::string_view error;
    };
    // The order of the checks shows in the messages: an empty list with format "Wild" is refused
    // for its format, before its shape is looked at. Schema versions 1 and 4 lie just outside the
    // accepted 2 and 3. Universe 0 is refused as an identity even when 0 is also the expected
    // universe, so a match cannot make it valid. Only a valid identity, such as 7 against an
    // expected 8, reaches the mismatch error.
    const Case cases[] = {
        {publication, "Wild", std::nullopt, "Global artifacts currently cover Standard only"},
        {Value::list({}), "Wild", std::nullopt, GLOBAL_STANDARD_ONLY},
        {Value::list({}), "Standard", std::nullopt, "Unsupported direct stats artifact"},
        {stats_with(publication, "schema_version", 1), "Standard", std::nullopt, STATS_ARTIFACT_UNSUPPORTED},
        {stats_with(publication, "schema_version", 4), "Standard", std::nullopt, STATS_ARTIFACT_UNSUPPORTED},
        {stats_with(publication, "schema_version", "x"), "Standard", std::nullopt, STATS_ARTIFACT_UNSUPPORTED},
        {stats_with(publication, "schema_version", Value()), "Standard", std::nullopt, STATS_ARTIFACT_UNSUPPORTED},
        {stats_with(publication, "classifier_version", 0), "Standard", std::nullopt,
         "Direct stats artifact identity is invalid"},
        {stats_with(publication, "version", Value()), "Standard", std::nullopt, STATS_IDENTITY_INVALID},
        {stats_with(publication, "universe_id", "seven"), "Standard", std::nullopt, STATS_IDENTITY_INVALID},
        {stats_with(publication, "universe_id", 0), "Standard", 0, STATS_IDENTITY_INVALID},
        {publication, "Standard", 8, "Stats/card universe mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.error));
        test::expect_error<ValueError>(
            [&] {
                return StatsArtifactDecoder::decode(c.publication, RankContext(), "ALL", c.format, TODAY, STATS_ARTIFACT_DECODER_NOW,
                                                    c.universe);
            },
            c.error);
    }
    // Accepted: the expected universe, text integers, schema 2.
    EXPECT_EQ(StatsArtifactDecoder::decode(publication, RankContext(), "ALL", "Standard", TODAY, STATS_ARTIFACT_DECODER_NOW, 7),
              decode_at(publication));
    // " 2 " and "41" are read as the numbers 2 and 41, so the publication id comes out the same as
    // for the integer version.
    const Value text_identity = stats_with(stats_with(publication, "schema_version", " 2 "), "version", "41");
    EXPECT_EQ(decode_at(text_identity)["publication_id"], Value("direct:u7:stats41:classifier12"));
    // The publication's milestones are carried; anything else reads as none.
    EXPECT_EQ(decode_at(stats_with(publication, "patch_milestones", parse_json(R"([{"patch": "32.4"}])")))
                  ["patch_milestones"],
              parse_json(R"([{"patch": "32.4"}])"));
    // A null in place of the list must still give an empty list, so readers of the snapshot need
    // not handle null.
    EXPECT_EQ(decode_at(stats_with(publication, "patch_milestones", Value()))["patch_milestones"], Value::list({}));
}

// Sets TZ for the scope.
using ZoneScope = ::lorvane::test::ScopedTimeZone;

TEST(StatsArtifactDecoder, TodayIsTheLocalDateOfTheClock) {
    // 1776900000.5 is 2026-04-22T23:20:00.5Z.
    const Value publication = test_kit::cumulative_stats();
    // A clock frozen at the test's timestamp, so the provider and the direct decode below see the
    // same instant.
    const contract::TimeBucketClock clock([] { return STATS_ARTIFACT_DECODER_NOW; });
    struct Case {
        const char* zone;
        const char* date;
    };
    // At 23:20 UTC it is already 08:20 on the 23rd in Tokyo (nine hours ahead) and still 16:20 on
    // the 22nd in Los Angeles (seven hours behind in April).
    const Case cases[] = {{"UTC", "2026-04-22"}, {"Asia/Tokyo", "2026-04-23"}, {"America/Los_Angeles", "2026-04-22"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        // Must be in place before local dates are worked out, and it has to last through the whole
        // iteration because both the provider and the expected values depend on it.
        const ZoneScope zone(c.zone);
        EXPECT_EQ(date_text(local_date(STATS_ARTIFACT_DECODER_NOW)), c.date);
        const Value snapshot = PublishedStatsProvider::from_artifact(publication, RankContext(), "ALL", "Standard",
                                                                     clock);
        EXPECT_EQ(snapshot["fetched_on"], Value(c.date));
        // The zone affects the date only; the timestamp is the same in all three cases.
        EXPECT_EQ(snapshot["fetched_at"], Value(STATS_ARTIFACT_DECODER_NOW));
        EXPECT_EQ(snapshot, StatsArtifactDecoder::decode(publication, RankContext(), "ALL", "Standard",
                                                         local_date(STATS_ARTIFACT_DECODER_NOW), STATS_ARTIFACT_DECODER_NOW));
    }
    // Without a time the decoder reads the system clock.
    const double before = contract::SYSTEM_CLOCK.wall_time();
    const Value snapshot = StatsArtifactDecoder::decode(publication, RankContext(), "ALL", "Standard");
    const double after = contract::SYSTEM_CLOCK.wall_time();
    const double fetched_at = snapshot["fetched_at"].as_double();
    EXPECT_LE(before, fetched_at);
    EXPECT_LE(fetched_at, after);
    // The expected date comes from the snapshot's own time, so the check also holds when midnight
    // passes during the test.
    EXPECT_EQ(snapshot["fetched_on"], Value(date_text(local_date(fetched_at))));

    // Years below 1000 are padded to four digits.
    EXPECT_EQ(date_text(date::year{987} / 1 / 2), "0987-01-02");
    // Not a number, far too large and far too negative: each must raise an error instead of giving
    // a meaningless date.
    for (double bad : {std::nan(""), 1e300, -1e20}) {
        test::expect_error<ValueError>([&] { return local_date(bad); }, "invalid timestamp");
    }
}

}  // namespace
}  // namespace lorvane::account
