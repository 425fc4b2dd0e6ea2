// The opponent mix: the seven-day window, decay by half hours and patch
// boundaries, the Observer's encounters, the field the Advisor scores
// against and the distribution.
#include "engine/voting/opponent_mix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/value.h"

namespace lorvane::engine {
namespace {

// All times in these tests are given relative to this fixed moment. It lies a quarter of an hour
// into its half-hour bucket, so that a mix-up of the moment and the start of its bucket changes
// the results.
constexpr double OPPONENT_MIX_NOW = 1776946500;             // 2026-04-23T12:15:00Z
constexpr double CURRENT_BUCKET = 1776945600;  // 12:00
constexpr double CUTOFF = OPPONENT_MIX_NOW - WINDOW_SECONDS;
// Both rates apply once per half hour. This one reaches one half after 48 steps, a full day;
// ADAPTIV reaches it after six steps, which is three hours.
constexpr double BALANCED = 0.9856631986401876;
constexpr double ADAPTIV = 0.8908987181403393;

Value opponent_mix_record(std::string_view opponent, std::string_view played_at_utc, std::int64_t wins = 1,
             std::int64_t losses = 0) {
    // The plain date is cut from the first ten characters of the timestamp, so both fields name
    // the same day and the text must begin with a full date.
    return Value::map({{"deck", "Aggro Paladin"},
                       {"opponent", opponent},
                       {"source", "hdt"},
                       {"wins", wins},
                       {"losses", losses},
                       {"played_at", std::string(played_at_utc.substr(0, 10))},
                       {"played_at_utc", played_at_utc}});
}

// Key → games over every bucket.
std::map<std::string, std::int64_t> games_by_key(const EncounterBuckets& buckets) {
    std::map<std::string, std::int64_t> games;
    // A key has one cell for each bucket it was met in. The sum drops the time, and operator[]
    // starts a new key at zero.
    for (const EncounterBuckets::Cell& cell : buckets.cells()) games[cell.key] += cell.count;
    return games;
}

EncounterWeights weights_of(const std::vector<Value>& records, double phi, const std::vector<Value>& patches = {},
                            double patch_weight = 1.0) {
    // Runs the same steps as the real calculation, but by hand: records are counted into half-hour
    // buckets, patches are turned into bucket starts, and each bucket is weighted by its age.
    // Buckets and boundaries must use the same now and cutoff, or a boundary could lie outside the
    // window of the games.
    const EncounterBuckets buckets = personal_encounter_buckets(records, OPPONENT_MIX_NOW, CUTOFF);
    return weighted_encounters(buckets, CURRENT_BUCKET, phi, patch_boundaries(patches, OPPONENT_MIX_NOW, CUTOFF), patch_weight);
}

TEST(OpponentMix, WindowIsTheSevenDaysUpToNow) {
    ASSERT_EQ(CUTOFF, 1776341700);  // 2026-04-16T12:15:00Z
    const std::vector<Value> records{
        opponent_mix_record("At Cutoff", "2026-04-16T12:15:00Z"),
        opponent_mix_record("Before Cutoff", "2026-04-16T12:14:59Z"),
        opponent_mix_record("After Now", "2026-04-23T12:15:01Z"),
        opponent_mix_record("At Now", "2026-04-23T12:15:00+00:00"),
    };
    const EncounterBuckets buckets = personal_encounter_buckets(records, OPPONENT_MIX_NOW, CUTOFF);
    // Both ends belong to the window: a game exactly at the cutoff or exactly at now counts, and
    // one second beyond either end does not. The test is made on the game's own time, not on its
    // bucket.
    EXPECT_EQ(games_by_key(buckets), (std::map<std::string, std::int64_t>{{"at cutoff", 1}, {"at now", 1}}));
    EXPECT_EQ(buckets.games(), 2);
    // The cutoff is not aligned: its bucket starts before it.
    EXPECT_EQ(buckets.cells().front().bucket_start, 1776340800);
}

TEST(OpponentMix, BalancedDecayByHalfHours) {
    const EncounterWeights weights = weights_of(
        {opponent_mix_record("Now Deck", "2026-04-23T12:00:00Z"), opponent_mix_record("Day Old", "2026-04-22T12:29:59Z")}, BALANCED);
    ASSERT_EQ(weights.size(), 2U);
    // Age is counted from bucket to bucket. A game at 12:00 shares the bucket of now and has age
    // zero, so it is not reduced at all.
    EXPECT_EQ(weights[0], (std::pair<std::string, double>{"now deck", 1.0}));
    EXPECT_EQ(weights[1].first, "day old");
    // 12:29:59 still falls in the 12:00 bucket of the day before, 48 half hours back. One second
    // later it would be in the next bucket and only 47 steps old.
    EXPECT_EQ(weights[1].second, std::pow(BALANCED, 48));
    EXPECT_EQ(weights[1].second, 0.5000000000000003);
    EXPECT_NEAR(weights[1].second, 0.5, 1e-12);
}

TEST(OpponentMix, AdaptivForgetsEverythingBeforeAPatch) {
    // The patch takes effect at 09:10, so its boundary is the 09:00 bucket.
    const std::vector<Value> patches{Value::map({{"patch", "35.2.2"}, {"effective_at", "2026-04-23T09:10:00Z"}})};
    ASSERT_EQ(patch_boundaries(patches, OPPONENT_MIX_NOW, CUTOFF), (std::set<double>{1776934800}));
    const EncounterWeights weights = weights_of({opponent_mix_record("Old Mage", "2026-04-23T08:59:59Z"),
                                                 opponent_mix_record("Boundary Mage", "2026-04-23T09:00:00Z"),
                                                 opponent_mix_record("Old Mage", "2026-04-22T09:00:00Z"),
                                                 opponent_mix_record("Fresh Mage", "2026-04-23T11:59:00Z")},
                                                ADAPTIV, patches, 0.0);
    // The patch weight of zero removes keys and does not list them with zero. "Old Mage" was met
    // twice, both times before the boundary, and is gone altogether.
    ASSERT_EQ(weights.size(), 2U);
    // The boundary bucket itself is not reduced, even for a game played at 09:00, ten minutes
    // before the patch. From 09:00 to 12:00 are six half hours, so six steps of ordinary decay
    // remain.
    EXPECT_EQ(weights[0], (std::pair<std::string, double>{"boundary mage", std::pow(ADAPTIV, 6)}));
    EXPECT_EQ(weights[1], (std::pair<std::string, double>{"fresh mage", std::pow(ADAPTIV, 1)}));
}

TEST(OpponentMix, PatchBoundaries) {
    // Takes the fields as a braced list, so each case below can show just the fields it is about.
    const auto patch = [](std::initializer_list<Value::Entry> fields) { return Value::map(fields); };
    struct Case {
        const char* what;
        Value patch;
        std::set<double> expected;
    };
    // A readable start_at is used before effective_at, and null counts as not given. Each time is
    // moved down to the start of its half hour: 10:40 becomes 10:30, and a time without an offset
    // is read as UTC. Text or a Boolean in start_at gives no boundary.
    const std::vector<Case> cases{
        {"quarantine projection", patch({{"patch", "quarantine-projection"}, {"effective_at", "2026-04-23T09:10:00Z"}}),
         {}},
        {"start_at wins", patch({{"start_at", 1776942000.5}, {"effective_at", "2026-04-20T00:00:00Z"}}), {1776942000}},
        {"null start_at", patch({{"start_at", nullptr}, {"effective_at", "2026-04-20T00:00:00Z"}}), {1776643200}},
        {"text start_at", patch({{"start_at", "1776942000"}}), {}},
        {"Boolean start_at", patch({{"start_at", true}}), {}},
        {"effective date", patch({{"effective_date", "2026-04-20"}}), {1776643200}},
        {"naive time", patch({{"effective_at", "2026-04-21T10:40:00"}}), {1776767400}},
        {"unreadable time", patch({{"effective_at", "soon"}}), {}},
        {"before the cutoff", patch({{"effective_at", "2026-04-16T12:14:59Z"}}), {}},
        {"at the cutoff", patch({{"start_at", CUTOFF}}), {1776340800}},
        {"after now", patch({{"start_at", OPPONENT_MIX_NOW + 1}}), {}},
        {"no map", Value::list({Value("2026-04-20")}), {}},
    };
    for (const Case& c : cases) {
        // The label is streamed into the message because a failing set of numbers would not show
        // which case it came from.
        EXPECT_EQ(patch_boundaries(std::vector<Value>{c.patch}, OPPONENT_MIX_NOW, CUTOFF), c.expected) << c.what;
    }
}

TEST(OpponentMix, PlayedTimestamp) {
    struct Case {
        Value record;
        std::optional<double> expected;
    };
    // The order of preference is played_at_utc, then played_at. An unreadable "yesterday" gives no
    // time at all and does not fall back to the date beside it, whereas a bare date means midnight
    // UTC. 14:15 at +02:00 is 12:15 UTC, and fractions of a second are kept.
    const std::vector<Case> cases{
        {Value::map({{"played_at", "2026-04-20"}}), 1776643200},
        {Value::map({{"played_at_utc", ""}, {"played_at", "2026-04-20"}}), 1776643200},
        {Value::map({{"played_at_utc", "2026-04-23T14:15:00+02:00"}, {"played_at", "2026-04-20"}}), OPPONENT_MIX_NOW},
        {Value::map({{"played_at_utc", "2026-04-23T12:15:00.25"}}), OPPONENT_MIX_NOW + 0.25},
        {Value::map({{"played_at_utc", "yesterday"}, {"played_at", "2026-04-20"}}), std::nullopt},
        {Value::map({{"played_at", 1776643200}}), std::nullopt},
        {Value::map({}), std::nullopt},
    };
    // A missing time is a plain nullopt and not an error, so one bad record does not stop the
    // reading of the others.
    for (const Case& c : cases) EXPECT_EQ(played_timestamp(c.record), c.expected) << write_json(c.record);
}

TEST(OpponentMix, GoldenMemory) {
    const std::vector<Value> records{
        opponent_mix_record("Cycle Rogue", "2026-04-23T12:13:20+00:00"),
        opponent_mix_record("cycle  rogue", "2026-04-22T12:15:00+00:00"),
        opponent_mix_record("Big Druid", "2026-04-23T10:30:10+00:00"),
    };
    const std::vector<Value> patches{Value::map({{"effective_at", "2026-04-23T11:15:00+00:00"}})};
    ASSERT_EQ(patch_boundaries(patches, OPPONENT_MIX_NOW, CUTOFF), (std::set<double>{1776942000}));
    const EncounterMemory memory = encounter_memory(records, BALANCED, Value(), {}, std::nullopt, OPPONENT_MIX_NOW, patches, 0.25);
    // Cycle Rogue has 1.0 from the current bucket plus a day-old game at 0.5 * 0.25 = 0.125. Big
    // Druid is three half hours old, about 0.9576, and also lies before the 11:00 boundary, so it
    // is multiplied by 0.25 as well.
    EXPECT_EQ(memory.encounters, (EncounterWeights{{"cycle rogue", 1.125}, {"big druid", 0.23940082017464343}}));
    EXPECT_EQ(std::pow(BALANCED, 48) * 0.25, 0.12500000000000008);
    // Case and repeated spaces do not matter for the key, so "cycle  rogue" joins "Cycle Rogue".
    // The name kept for display is a spelling as written in a record, not the key.
    EXPECT_EQ(memory.names, (EncounterNames{{"cycle rogue", "Cycle Rogue"}, {"big druid", "Big Druid"}}));
    EXPECT_EQ(memory.personal_games, 3);
    EXPECT_EQ(memory.observer_games, 0);

    const std::vector<OpponentShare> distribution =
        opponent_distribution(advisor_encounters(memory.encounters), memory.names);
    // Weights become shares by dividing by their sum: 1.125 / 1.3644 is about 0.8245. Decayed
    // weights need not add up to one before this step.
    EXPECT_EQ(distribution, (std::vector<OpponentShare>{{"Cycle Rogue", 0.8245377629251205},
                                                        {"Big Druid", 0.1754622370748796}}));
    EXPECT_EQ(distribution[0].to_dict(), Value::map({{"opponent", "Cycle Rogue"}, {"weight", 0.8245377629251205}}));
}

TEST(OpponentMix, DefaultNowIsTheClock) {
    // The clock returns the fixed moment, so leaving now out gives the same answer on every run.
    // The record at 12:20 is in the future for this clock and must not count; a real clock would
    // let it in or drop both.
    const contract::TimeBucketClock clock([] { return OPPONENT_MIX_NOW; });
    const std::vector<Value> records{opponent_mix_record("Cycle Rogue", "2026-04-23T12:13:20Z"),
                                     opponent_mix_record("Future Rogue", "2026-04-23T12:20:00Z")};
    const EncounterMemory memory =
        encounter_memory(records, BALANCED, Value(), {}, std::nullopt, std::nullopt, {}, 1.0, clock);
    EXPECT_EQ(memory.encounters, (EncounterWeights{{"cycle rogue", 1.0}}));
}

TEST(OpponentMix, FieldPolicy) {
    struct Case {
        const char* what;
        EncounterWeights weights;
        EncounterWeights kept;
    };
    // Small shares are judged together. Two keys at 0.01 make a tail of 0.02, which is dropped,
    // but five at 0.02 make 0.1 and all stay. The kept weights are not scaled up again, so 0.98
    // stays 0.98, and the order of the input is preserved.
    const std::vector<Case> cases{
        {"a tail of 0.02 is dropped", {{"a", 0.98}, {"b", 0.01}, {"c", 0.01}}, {{"a", 0.98}}},
        {"a tail of 0.1 is kept",
         {{"a", 0.9}, {"b", 0.02}, {"c", 0.02}, {"d", 0.02}, {"e", 0.02}, {"f", 0.02}},
         {{"a", 0.9}, {"b", 0.02}, {"c", 0.02}, {"d", 0.02}, {"e", 0.02}, {"f", 0.02}}},
        {"no small keys", {{"b", 2.0}, {"a", 1.0}}, {{"b", 2.0}, {"a", 1.0}}},
        {"zero weights go", {{"a", 1.0}, {"z", 0.0}, {"b", 1.0}}, {{"a", 1.0}, {"b", 1.0}}},
        {"all zero", {{"a", 0.0}, {"b", 0.0}}, {}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(advisor_encounters(c.weights), c.kept) << c.what;
    // A share exactly at the minimum is not small.
    EXPECT_EQ(advisor_encounters({{"a", 0.97}, {"b", 0.03}}, 0.03).size(), 2U);

    EXPECT_TRUE(opponent_distribution({{"a", 0.0}, {"b", 0.0}}, {}).empty());
    // The largest share comes first, and the tie at 0.25 is settled by "A" before "b", though b
    // was given first. A key without a name is shown as the key itself.
    EXPECT_EQ(opponent_distribution({{"b", 1.0}, {"a", 1.0}, {"c", 2.0}}, {{"a", "A"}, {"c", "C"}}),
              (std::vector<OpponentShare>{{"C", 0.5}, {"A", 0.25}, {"b", 0.25}}));
}

// One artifact of five rows: two within "legend_1_100", one each of
// "legend_101_300" and "diamond_legend_1001_plus" (without a region), and an
// unclassified one.
Value observer_artifact(double end_at = 1776945600) {
    // A series entry is a time, the index of a row and a number of games, so changing the order of
    // "rows" changes whose games are counted. The number in each row's sixth column is not what
    // gets counted: Cycle Rogue has 10 there, but its entries add up to 2.
    return Value::map({
        {"start_at", 1776938400},  // 10:00
        {"end_at", end_at},
        {"rows", Value::list({
                     Value::list({"legend_1_100", "ROGUE", 7, "active", "Cycle Rogue", 10, "EU"}),
                     Value::list({"legend_101_300", "DRUID", 8, "active", "Big Druid", 5, "REGION_EU"}),
                     Value::list({"diamond_legend_1001_plus", "MAGE", 9, "cold", "Frost Mage", 4}),
                     Value::list({"legend_1_100", "PRIEST", 10, "cold", "unknown", 3, "EU"}),
                     Value::list({"legend_1_100", "WARRIOR", 11, "active", "Control Warrior", 2, "US"}),
                 })},
        {"series", Value::list({
                       Value::list({1776938400, 0, 2}),  // at start_at: inside
                       Value::list({1776942000, 1, 3}),
                       Value::list({1776943800.0, 2, 4}),
                       Value::list({1776943800, 3, 5}),  // the unclassified row
                       Value::list({1776945600, 0, 7}),  // at end_at: outside
                       Value::list({1776944000, 4, 1}),
                       Value::list({1776944000, 9, 1}),    // no such row
                       Value::list({1776944000, 0, "x"}),  // no count
                       Value::list({true, 0, 1}),          // no stamp
                       Value::list({1776944000, 0}),       // too short
                   })},
    });
}

TEST(OpponentMix, ObserverEncounters) {
    using Games = std::map<std::string, std::int64_t>;
    struct Case {
        const char* what;
        Value artifact;
        ObserverRankFilter filter;
        std::optional<std::string> region;
        Games expected;
    };
    // These are the ten games left when only the window, the index and the form of each entry are
    // checked: 2 + 3 + 4 + 1. The seven at end_at are outside, and the row named "unknown" has no
    // key.
    const Games all{{"cycle rogue", 2}, {"big druid", 3}, {"frost mage", 4}, {"control warrior", 1}};
    // An empty filter set means no filter, not an empty result. An artifact that ends after now is
    // refused as a whole, while an end exactly at now is fine and lets the entry of seven at 12:00
    // in, so Cycle Rogue has 2 + 7 = 9. "legend" as text covers both legend_ keys but not
    // "diamond_legend_1001_plus".
    const std::vector<Case> cases{
        {"every row", observer_artifact(), {}, std::nullopt, all},
        {"an empty filter set", observer_artifact(), ObserverRankKeys{}, std::nullopt, all},
        {"end_at after now", observer_artifact(OPPONENT_MIX_NOW + 1), {}, std::nullopt, {}},
        {"end_at at now",
         observer_artifact(OPPONENT_MIX_NOW),
         {},
         std::nullopt,
         {{"cycle rogue", 9}, {"big druid", 3}, {"frost mage", 4}, {"control warrior", 1}}},
        {"the top 100 only",
         observer_artifact(),
         ObserverRankKeys{"legend_1_100"},
         std::nullopt,
         {{"cycle rogue", 2}, {"control warrior", 1}}},
        {"every legend key",
         observer_artifact(),
         std::string("legend"),
         std::nullopt,
         {{"cycle rogue", 2}, {"big druid", 3}, {"control warrior", 1}}},
        {"region eu", observer_artifact(), {}, "eu", {{"cycle rogue", 2}, {"big druid", 3}}},
        {"region unknown", observer_artifact(), {}, "UNKNOWN", {{"frost mage", 4}}},
        {"region and filter", observer_artifact(), std::string("legend"), "US", {{"control warrior", 1}}},
        {"a null artifact", Value(), {}, std::nullopt, {}},
        {"not a map", Value::list({}), {}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        // Regions are compared without regard to case or a "REGION_" prefix, so "eu" finds both
        // "EU" and "REGION_EU". A row with no region column answers to "UNKNOWN".
        const EncounterBuckets buckets = observer_encounter_buckets(c.artifact, c.filter, c.region, OPPONENT_MIX_NOW, CUTOFF);
        EXPECT_EQ(games_by_key(buckets), c.expected) << c.what;
        std::int64_t games = 0;
        for (const auto& [key, count] : c.expected) games += count;
        // games() is kept apart from the cells, so it is checked against the sum of the expected
        // counts and not against the cells themselves.
        EXPECT_EQ(buckets.games(), games) << c.what;
    }
}

TEST(OpponentMix, PersonalSpellingsWinTheMerge) {
    const std::vector<Value> records{opponent_mix_record("CYCLE rogue", "2026-04-23T10:05:00Z", 2, 1)};
    EncounterBuckets personal = personal_encounter_buckets(records, OPPONENT_MIX_NOW, CUTOFF);
    const EncounterBuckets seen = observer_encounter_buckets(observer_artifact(), {}, std::nullopt, OPPONENT_MIX_NOW, CUTOFF);
    // The target of the merge matters: spellings already in personal stay, and the observer only
    // supplies names for keys that are new. Merging the other way round would show "Cycle Rogue".
    personal.merge(seen);
    EXPECT_EQ(personal.names().at("cycle rogue"), "CYCLE rogue");
    EXPECT_EQ(personal.names().at("big druid"), "Big Druid");
    // The merge adds the observer's cells but leaves this total at the personal games. The cells
    // now hold 13 games, so games() must not be used as their sum.
    EXPECT_EQ(personal.games(), 3);
    // The 10:00 cell of both sources is one cell; keys keep their first cell's order.
    EXPECT_EQ(personal.cells().front(), (EncounterBuckets::Cell{1776938400, "cycle rogue", 5}));
    std::vector<std::string> order;
    for (const auto& [key, weight] :
         weighted_encounters(personal, CURRENT_BUCKET, BALANCED, {}, 1.0)) {
        order.push_back(key);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"cycle rogue", "big druid", "frost mage", "control warrior"}));

    const EncounterMemory memory =
        encounter_memory(records, BALANCED, observer_artifact(), {}, std::nullopt, OPPONENT_MIX_NOW, {}, 1.0);
    EXPECT_EQ(memory.personal_games, 3);
    // The two totals are reported separately, although both sources are weighted together.
    EXPECT_EQ(memory.observer_games, 10);
    EXPECT_EQ(memory.names.at("cycle rogue"), "CYCLE rogue");
}

TEST(OpponentMix, ObserverMilestonesAreBoundaries) {
    // The fields are copied out and put into a new map with one more entry, so the milestones
    // travel inside the artifact and not through the patches argument, which stays empty here.
    std::vector<Value::Entry> fields = observer_artifact().as_map().entries();
    fields.emplace_back("patch_milestones",
                        Value::list({Value::map({{"patch", "35.2.2"}, {"effective_at", "2026-04-23T11:00:00Z"}})}));
    const EncounterMemory memory =
        encounter_memory({}, BALANCED, Value::map(std::move(fields)), ObserverRankKeys{"legend_101_300"},
                         std::nullopt, OPPONENT_MIX_NOW, {}, 0.5);
    // The Big Druid cell at 11:00 lies in the boundary's own bucket.
    EXPECT_EQ(memory.encounters, (EncounterWeights{{"big druid", 3 * std::pow(BALANCED, 2)}}));

    const EncounterMemory earlier = encounter_memory(
        {}, BALANCED, observer_artifact(), ObserverRankKeys{"legend_101_300"}, std::nullopt, OPPONENT_MIX_NOW,
        std::vector<Value>{Value::map({{"start_at", 1776943800}})}, 0.5);
    // The boundary is now at 11:30, after the cell at 11:00, so the patch weight of 0.5 applies on
    // top of the decay. It comes from the patches argument this time, which shows that both ways
    // lead to the same rule.
    EXPECT_EQ(earlier.encounters, (EncounterWeights{{"big druid", 3 * std::pow(BALANCED, 2) * 0.5}}));
}

TEST(OpponentMix, RecordsThatAddNothing) {
    const auto with = [](std::initializer_list<Value::Entry> changes) {
        std::vector<Value::Entry> fields = opponent_mix_record("Cycle Rogue", "2026-04-23T10:05:00Z").as_map().entries();
        // Changes are appended, not put in place of the old fields, so a changed key appears twice
        // in the list. The cases depend on the later entry winning; otherwise "wins" would still
        // be 1 and the record would count.
        fields.insert(fields.end(), changes);
        return Value::map(std::move(fields));
    };
    struct Case {
        const char* what;
        Value record;
    };
    // Each record differs from a countable one in a single respect where possible, so a failure
    // points to one rule. Counts must be whole numbers that are not negative: true is not taken as
    // 1, "2" is not parsed, and missing losses are not taken as zero. A sum beyond int64 drops the
    // record instead of wrapping round.
    const std::vector<Case> cases{
        {"deleted", with({{"deleted", true}})},
        {"a duplicate", with({{"duplicate_of", "m-1"}})},
        {"an unknown opponent", with({{"opponent", "Unknown"}})},
        {"an incomplete import", with({{"incomplete", true}})},
        {"a live capture without classification", with({{"source", "mask-v2"}})},
        {"negative wins", with({{"wins", -1}})},
        {"fractional wins", with({{"wins", 1.5}})},
        {"text losses", with({{"losses", "2"}})},
        {"Boolean wins", with({{"wins", true}})},
        {"no losses", Value::map({{"deck", "A"}, {"opponent", "B"}, {"wins", 1}, {"played_at", "2026-04-23"}})},
        {"counts beyond int64", with({{"wins", std::numeric_limits<std::int64_t>::max()}, {"losses", 1}})},
        {"no games", with({{"wins", 0}, {"losses", 0}})},
        {"no time", with({{"played_at_utc", "later"}, {"played_at", ""}})},
        {"not a map", Value::list({Value("Cycle Rogue")})},
    };
    for (const Case& c : cases) {
        const std::vector<Value> records{c.record};
        const EncounterBuckets buckets = personal_encounter_buckets(records, OPPONENT_MIX_NOW, CUTOFF);
        EXPECT_TRUE(buckets.cells().empty()) << c.what;
        EXPECT_EQ(buckets.games(), 0) << c.what;
    }
    // Not deleted by the empty-value rule.
    const std::vector<Value> kept{with({{"deleted", 0}, {"duplicate_of", ""}})};
    // The base record is one win and no losses, so a total of 1 shows that the record passed.
    // deleted is judged by its value, not by its presence: 0 leaves the record in.
    EXPECT_EQ(personal_encounter_buckets(kept, OPPONENT_MIX_NOW, CUTOFF).games(), 1);
}

TEST(OpponentMix, RateErrors) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Comparisons with NaN are false, so a check written as "too small or too large" would let it
    // pass. The case makes sure that the range is tested in a form that NaN fails.
    for (const double phi : {0.0, 1.5, -0.5, nan}) {
        try {
            (void)encounter_memory({}, phi, Value(), {}, std::nullopt, OPPONENT_MIX_NOW, {}, 0.25);
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test by itself.
            ADD_FAILURE() << phi;
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string_view(e.what()), INVALID_PHI) << phi;
        }
    }
    // The record list is empty in these calls, so the rates must be checked up front and not only
    // when a game is weighted.
    for (const double weight : {-0.1, 2.0, nan}) {
        try {
            (void)encounter_memory({}, 1.0, Value(), {}, std::nullopt, OPPONENT_MIX_NOW, {}, weight);
            ADD_FAILURE() << weight;
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string_view(e.what()), INVALID_PATCH_WEIGHT) << weight;
        }
    }
    EXPECT_EQ(INVALID_PHI, "PHI must be greater than zero and at most one");
    EXPECT_EQ(INVALID_PATCH_WEIGHT, "Patch weight must be between zero and one");
    // The edges are allowed.
    EXPECT_NO_THROW((void)encounter_memory({}, 1.0, Value(), {}, std::nullopt, OPPONENT_MIX_NOW, {}, 0.0));
    // Zero is allowed for the patch weight but not for PHI: it means that games before a patch are
    // forgotten. A weight of one means that patches change nothing, and a PHI of one that age
    // changes nothing.
    EXPECT_NO_THROW((void)encounter_memory({}, 1.0, Value(), {}, std::nullopt, OPPONENT_MIX_NOW, {}, 1.0));
}

}  // namespace
}  // namespace lorvane::engine
