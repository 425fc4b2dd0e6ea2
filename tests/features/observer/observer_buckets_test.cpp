// The Spy Reports projection: the query record, row admission, bucket
// timeline, projection rows, layers and overview grouping.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "features/observer/observer_buckets.h"
#include "features/observer/observer_query.h"
#include "runtime/page_queries.h"
#include "support/expect_error.h"

namespace lorvane::observer {
namespace {

using test::expect_error;

// Builds small artifacts by hand and follows them through the projection. An artifact holds a time
// range, rows that each describe one archetype at one rank, and optionally a series of samples
// that point to rows by index. Rows are first filtered by rank, class, region and tag, then the
// samples of the admitted ones are added up in windows, which become layers for a chart and
// finally coarser groups for the overview. Without a series, the counts in the rows themselves are
// used. The tests share only these builders and the start time, so their order does not matter.
constexpr std::int64_t T0 = 1772841600;  // 2026-03-07T00:00:00Z, on a slot

// A row without a region, and one with it. Two overloads rather than an
// optional default argument: GCC 12 under ThreadSanitizer warns falsely that
// the defaulted optional's string may be used uninitialized.
Value row(std::string rank, std::string cls, std::int64_t id, std::string tag, std::string name, std::int64_t count) {
    // Readers find the fields by position, so the order is part of the format. A row that ends
    // after the count has no region and is treated as UNKNOWN.
    return Value::list({Value(rank), Value(cls), Value(id), Value(tag), Value(name), Value(count)});
}

Value row(std::string rank, std::string cls, std::int64_t id, std::string tag, std::string name, std::int64_t count,
          std::string region) {
    return Value::list({Value(rank), Value(cls), Value(id), Value(tag), Value(name), Value(count), Value(region)});
}

// The index is the position of a row in the artifact's list, counted from 0, and not the archetype
// id inside that row. The stamp is stored as a floating point number.
Value sample(std::int64_t stamp, std::int64_t index, std::int64_t count) {
    return Value::list({Value(static_cast<double>(stamp)), Value(index), Value(count)});
}

Value artifact(std::int64_t start, std::int64_t end, Value::Items rows, std::optional<Value::Items> series) {
    std::vector<Value::Entry> entries{{"start_at", start}, {"end_at", end}, {"rows", Value::list(std::move(rows))}};
    // Without a series the key is left out entirely, which is a different case from a series that
    // is present but empty.
    if (series) entries.emplace_back("series", Value::list(std::move(*series)));
    return Value::map(std::move(entries));
}

// The refusal tests compare with these same constants and would follow any change of wording, so
// the literal words are pinned here.
TEST(ObserverTexts, NamedTextsReadAsWritten) {
    EXPECT_EQ(INTERVAL_NOT_MULTIPLE, "Observation interval must be a multiple of 30 minutes");
    EXPECT_EQ(INVALID_SERIES_IDENTITY, "Invalid Observer series identity");
    EXPECT_EQ(INVALID_OBSERVATION_COUNT, "Invalid observation count");
    EXPECT_EQ(INVALID_OBSERVER_ROW, "Invalid Observer row");
}

TEST(ObserverQueryRecord, DefaultsEqualityAndTheAppliedQueryStore) {
    const ObserverQuery query;
    const std::vector<Value> fields = *query.record_fields();
    ASSERT_EQ(fields.size(), 8U);
    EXPECT_EQ(fields[0], Value());
    EXPECT_EQ(fields[2], Value("UNKNOWN"));
    EXPECT_EQ(fields[4], Value(604800));
    EXPECT_EQ(fields[5], Value(21600));
    EXPECT_EQ(fields[6], Value("overview"));
    EXPECT_EQ(*query.record_field("region"), Value("UNKNOWN"));
    // The key holds the first six of the eight fields. The view and the selected archetype are
    // left out because they change what is shown and not what has to be computed.
    EXPECT_EQ(query.projection_key(),
              Value::tuple({Value(), Value(), Value("UNKNOWN"), Value(), Value(604800), Value(21600)}));

    // A list rank is held as a tuple; equal content is one query.
    const auto zone = ObserverQuery::make({.rank = Value::list({"legend_301_500", "legend_501_1000"})});
    EXPECT_TRUE(zone->rank().is_tuple());
    // The zone's own selection and the list typed out above must give equal queries with equal
    // hashes, otherwise one choice would count as two different queries.
    const auto same = ObserverQuery::make({.rank = RANK_ZONES[2].selection()});
    EXPECT_TRUE(zone->equals(*same));
    EXPECT_EQ(zone->hash(), same->hash());
    const auto selected = ObserverQuery::make({.selected = ArchetypeKey{"MAGE", 7, "active"}});
    EXPECT_FALSE(selected->equals(query));
    EXPECT_EQ(*selected->record_field("selected"), Value::tuple({"MAGE", 7, "active"}));
    // Selecting an archetype makes a different query but keeps the projection key, so a projection
    // computed under that key still fits.
    EXPECT_EQ(selected->projection_key(), query.projection_key());

    runtime::QueryStateStore store;
    const auto first = store.apply("observer", zone);
    // Applying an equal query again keeps the revision even though it is another object. Only
    // different content raises it.
    EXPECT_EQ(store.apply("observer", same)->revision(), first->revision());
    EXPECT_GT(store.apply("observer", selected)->revision(), first->revision());

    EXPECT_EQ(ArchetypeKey::from_value(Value::list({"MAGE", 7, "cold"})), (ArchetypeKey{"MAGE", 7, "cold"}));
    // A value that is not a sequence gives no key instead of an error.
    EXPECT_EQ(ArchetypeKey::from_value(Value("MAGE")), std::nullopt);
    EXPECT_EQ(RANK_INTERVALS.size(), 13U);
    EXPECT_EQ(RANK_INTERVALS[0].key, std::nullopt);
    EXPECT_EQ(RANK_ZONES.size(), 5U);
}

TEST(ObserverRowMatch, RankSelections) {
    const std::vector<std::string> ranks{"legend", "legend_1_100", "legend_1001_plus", "legend_301_500",
                                         "legend_501_1000", "diamond", "bronze"};
    const auto admitted = [&](const Value& selection) {
        // Collects the ranks that a selection lets through, with all other fields of the row held
        // constant.
        std::set<std::string> out;
        for (const std::string& rank : ranks) {
            if (row_matches(row(rank, "MAGE", 1, "active", "A", 1), selection)) out.insert(rank);
        }
        return out;
    };
    const std::set<std::string> all(ranks.begin(), ranks.end());
    struct Case {
        Value selection;
        std::set<std::string> expected;
    };
    // Plain "legend" stands for the whole league and takes in its numbered bands, whereas a band
    // matches only itself. A zone is a set of bands and leaves out rows that say just "legend".
    // Null, an empty text and an empty tuple all mean no restriction.
    const std::vector<Case> cases{
        {Value("legend"), {"legend", "legend_1_100", "legend_1001_plus", "legend_301_500", "legend_501_1000"}},
        {Value("legend_1_100"), {"legend_1_100"}},
        {RANK_ZONES[2].selection(), {"legend_301_500", "legend_501_1000"}},
        {Value(""), all},
        {Value::tuple({}), all},
        {Value(), all},
    };
    for (const Case& c : cases) EXPECT_EQ(admitted(c.selection), c.expected) << c.selection.kind_name();
}

TEST(ObserverRowMatch, RegionsClassesAndTags) {
    const std::vector<Value> rows{row("gold", "MAGE", 1, "active", "A", 1),
                                  row("gold", "MAGE", 2, "active", "B", 1, "EU"),
                                  row("gold", "MAGE", 3, "cold", "C", 1, "Europe"),
                                  row("gold", "ROGUE", 4, "active", "D", 1, "somewhere"),
                                  row("gold", "ROGUE", 5, "active", "E", 1, "US")};
    // Every row has its own id, so the returned ids tell exactly which rows passed. An empty
    // optional switches that filter off.
    const auto ids = [&](const std::optional<std::string>& region, const std::optional<std::string>& cls = {},
                         const std::optional<std::string>& tag = {}) {
        std::vector<std::int64_t> out;
        for (const Value& r : rows) {
            if (row_matches(r, {}, cls, region, tag)) out.push_back(r.at(2).as_int());
        }
        return out;
    };
    // Row 1 has no region and row 4 has one that is not recognised; both fall under UNKNOWN.
    EXPECT_EQ(ids("UNKNOWN"), (std::vector<std::int64_t>{1, 4}));
    EXPECT_EQ(ids(std::nullopt), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    // Regions are compared after being brought to one form, so "eu" finds both the row saying EU
    // and the one saying Europe.
    EXPECT_EQ(ids("eu"), (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(ids(std::nullopt, "ROGUE"), (std::vector<std::int64_t>{4, 5}));
    EXPECT_EQ(ids(std::nullopt, std::nullopt, "cold"), (std::vector<std::int64_t>{3}));
}

TEST(ObserverBucketTimeline, EmptyScopesAndEmptyWindows) {
    // No series, or an end not after the start: empty buckets with that end and interval.
    for (const Value& a : {artifact(T0 + 3600, T0 + 3600, {row("gold", "MAGE", 1, "active", "A", 1)}, Value::Items{}),
                           artifact(T0, T0 + 7200, {row("gold", "MAGE", 1, "active", "A", 1)}, std::nullopt)}) {
        const ObserverBuckets buckets = build_observation_buckets(a, {}, {}, {}, {}, {}, 3600);
        EXPECT_EQ(buckets.end, a["end_at"].as_int());
        EXPECT_EQ(buckets.interval, 3600);
        EXPECT_TRUE(buckets.bins.empty());
        EXPECT_TRUE(buckets.totals.empty());
    }

    // Four windows of an hour, observations only in the first: every layer
    // has a point of count 0, total 0 and share 0 in the other three.
    const Value a = artifact(T0, T0 + 4 * 3600,
                             {row("gold", "MAGE", 1, "active", "A", 3), row("gold", "ROGUE", 2, "active", "B", 1)},
                             Value::Items{sample(T0, 0, 3), sample(T0 + 1800, 1, 1)});
    // Windows without observations still get a point, so all layers have points at the same times
    // and can be stacked.
    const std::vector<ObserverLayer> layers = observation_layers(a, {}, {}, {}, {}, std::nullopt, 8, {}, 3600);
    ASSERT_EQ(layers.size(), 2U);
    for (const ObserverLayer& layer : layers) {
        ASSERT_EQ(layer.points.size(), 4U);
        EXPECT_EQ(layer.points[0].total, 4);
        for (std::size_t i = 1; i < 4; ++i) {
            EXPECT_EQ(layer.points[i], (ObserverPoint{T0 + static_cast<std::int64_t>(i) * 3600,
                                                      T0 + static_cast<std::int64_t>(i + 1) * 3600, 0, 0, 0, {}, {}}));
        }
    }
    // In the first window MAGE has 3 of 4 observations, and a share is a percentage.
    EXPECT_DOUBLE_EQ(layers[0].points[0].share, 75.0);

    // A scope of millennia with an hour's cutoff holds only the kept windows.
    const std::int64_t far = 36000000000000;
    // The range holds ten billion windows of an hour, so a build that set up windows from the
    // start and dropped them afterwards would not finish in reasonable time or memory.
    const Value long_scope = artifact(0, far, {row("gold", "MAGE", 1, "active", "A", 1)},
                                      Value::Items{sample(far - 1800, 0, 1), sample(0, 0, 5)});
    // The cutoff leaves room for a single window, and only the sample half an hour before the end
    // falls into it. The 5 observations at time 0 are not counted.
    const ObserverBuckets hour = build_observation_buckets(long_scope, {}, {}, {}, {}, far - 3600, 3600);
    ASSERT_EQ(hour.bins.size(), 1U);
    EXPECT_EQ(hour.bins[0].at, far - 3600);
    EXPECT_EQ(hour.bins[0].total, 1);
}

TEST(ObserverBucketTimeline, WindowsAlignToTheFirstKeptSlotAndNamesFollowTheLastSample) {
    // An unaligned start is a slot of its own; the cutoff keeps slots from T0 + 1800 on.
    const Value a = artifact(T0 - 600, T0 + 5400,
                             {row("gold", "MAGE", 1, "active", "Old", 1), row("gold", "MAGE", 1, "active", "New", 1)},
                             Value::Items{sample(T0 - 600, 0, 9), sample(T0, 0, 5), sample(T0 + 1800, 0, 2),
                                          sample(T0 + 3600, 1, 4), sample(T0 + 900, 0, 7)});
    // Slots begin at T0 - 600, T0, T0 + 1800 and T0 + 3600. The first window runs from T0 - 600 to
    // T0 + 3000 and adds 9 + 5 + 2 = 16. The 7 at T0 + 900 lies on no slot and is left out.
    const ObserverBuckets all = build_observation_buckets(a, {}, {}, {}, {}, std::nullopt, 3600);
    ASSERT_EQ(all.bins.size(), 2U);
    EXPECT_EQ(all.bins[0].at, T0 - 600);
    EXPECT_EQ(all.bins[1].at, T0 + 3000);
    EXPECT_EQ(all.bins[0].total, 16);  // the stamp off the slots is skipped
    // No slot begins at T0 + 1000, so the windows start at the next one, T0 + 1800, and are not
    // laid out from the start of the artifact. The single window holds 2 + 4 = 6.
    const ObserverBuckets late = build_observation_buckets(a, {}, {}, {}, {}, T0 + 1000, 3600);
    ASSERT_EQ(late.bins.size(), 1U);
    EXPECT_EQ(late.bins[0].at, T0 + 1800);
    EXPECT_EQ(late.bins[0].total, 6);
    // Both rows have the same class, id and tag and so form one archetype. Its name comes from the
    // row of the latest sample.
    EXPECT_EQ(late.names.at({"MAGE", 1, "active"}), "New");
    EXPECT_EQ(late.totals.at({"MAGE", 1, "active"}), 6);

    // The timeline has one point for each slot. The first is only 600 seconds long, because it
    // ends where the regular half hours begin, and the last ends with the artifact.
    const std::vector<ObserverPoint> timeline = observation_timeline(a);
    ASSERT_EQ(timeline.size(), 4U);
    EXPECT_EQ(timeline[0].at, T0 - 600);
    EXPECT_EQ(timeline[0].end, T0);
    EXPECT_EQ(timeline[3].end, T0 + 5400);
    EXPECT_EQ(timeline[2].count, 2);
    EXPECT_EQ(timeline[3].count, 4);
}

TEST(ObserverBucketTimeline, Refusals) {
    const Value before = artifact(T0, T0 + 7200, {row("gold", "MAGE", 1, "active", "A", 1)},
                                  Value::Items{sample(T0, 99, 1), sample(T0 + 3600, 0, 1)});
    // There is only one row, so index 99 is invalid. Its sample lies before the cutoff and is
    // passed over before the index is looked at; moving the cutoff back to T0 brings the error
    // out.
    EXPECT_EQ(build_observation_buckets(before, {}, {}, {}, {}, T0 + 3600, 1800).totals.at({"MAGE", 1, "active"}), 1);
    expect_error<ValueError>([&] { (void)build_observation_buckets(before, {}, {}, {}, {}, T0, 1800); },
                             INVALID_SERIES_IDENTITY);
    const Value negative = artifact(T0, T0 + 7200, {row("gold", "MAGE", 1, "active", "A", 1)},
                                    Value::Items{sample(T0 + 1800, 0, -1)});
    expect_error<ValueError>([&] { (void)build_observation_buckets(negative, {}, {}, {}, {}, T0, 1800); },
                             INVALID_OBSERVATION_COUNT);
    // A refused row is skipped before its count is read.
    EXPECT_TRUE(build_observation_buckets(negative, Value("diamond"), {}, {}, {}, T0, 1800).totals.empty());

    // 2700 seconds is one and a half slots. Zero needs its own refusal, since it would otherwise
    // pass as a multiple of anything.
    for (const std::int64_t interval : {2700, 0}) {
        expect_error<ValueError>([&] { (void)build_observation_buckets(before, {}, {}, {}, {}, {}, interval); },
                                 INTERVAL_NOT_MULTIPLE);
    }
    // Only 3600 seconds remain after the cutoff. An interval longer than that is still accepted
    // and comes back unchanged.
    for (const std::int64_t interval : {3600, 10800, 21600}) {
        EXPECT_EQ(build_observation_buckets(before, {}, {}, {}, {}, T0 + 3600, interval).interval, interval);
    }
}

TEST(ObserverProjectionRows, RowsWithoutSeries) {
    // A row of five fields has no count at all and is refused as a row, while one with a text in
    // the sixth place is refused for its count.
    const Value five = Value::map({{"rows", Value::list({Value::list({"gold", "MAGE", 1, "active", "A"})})}});
    expect_error<ValueError>([&] { (void)observation_rows(five); }, INVALID_OBSERVER_ROW);
    const Value text_count = Value::map({{"rows", Value::list({Value::list({"gold", "MAGE", 1, "active", "A", "x"})})}});
    expect_error<ValueError>([&] { (void)observation_rows(text_count); }, INVALID_OBSERVATION_COUNT);

    // Gold and silver rows of one archetype are added together, 2 + 4 = 6 of 12, or 50 percent.
    // The name is the first one met here, not the latest as in the buckets.
    const Value merged = Value::map({{"rows", Value::list({row("gold", "MAGE", 1, "active", "First", 2),
                                                           row("silver", "MAGE", 1, "active", "Second", 4),
                                                           row("gold", "ROGUE", 2, "cold", "Other", 6)})}});
    const auto [rows, total] = observation_rows(merged);
    EXPECT_EQ(total, 12);
    ASSERT_EQ(rows.size(), 2U);
    // Equal counts order by key: MAGE before ROGUE.
    EXPECT_EQ(rows[0], (ObserverProjectionRow{"MAGE", 1, "active", "First", 6, 50.0}));
    EXPECT_EQ(rows[1], (ObserverProjectionRow{"ROGUE", 2, "cold", "Other", 6, 50.0}));
}

// Five archetypes with totals 50, 40, 30, 20, 10 in one window.
ObserverBuckets five_archetypes() {
    Value::Items rows;
    Value::Items series;
    for (std::int64_t i = 0; i < 5; ++i) {
        rows.push_back(row("gold", "MAGE", i + 1, "active", "A" + std::to_string(i + 1), 50 - 10 * i));
        // The sample's index is the row pushed just before it, so both lists must grow in step.
        series.push_back(sample(T0, i, 50 - 10 * i));
    }
    return build_observation_buckets(artifact(T0, T0 + 1800, std::move(rows), std::move(series)));
}

TEST(ObserverLayers, LimitTrackingAndRemainder) {
    const ObserverBuckets buckets = five_archetypes();
    const auto names = [](const std::vector<ObserverLayer>& layers) {
        std::vector<std::string> out;
        for (const ObserverLayer& layer : layers) out.push_back(layer.name);
        return out;
    };
    // The two largest archetypes keep layers of their own and the rest are added up as 30 + 20 +
    // 10 = 60. That last layer has no key because it stands for several archetypes.
    const std::vector<ObserverLayer> two = layers_from_buckets(buckets, 2);
    EXPECT_EQ(names(two), (std::vector<std::string>{"A1", "A2", "Other"}));
    EXPECT_EQ(two[2].key, std::nullopt);
    EXPECT_EQ(two[2].points[0].count, 60);
    EXPECT_EQ(two[2].points[0].total, 150);
    // The tracked archetype takes the last place within the limit instead of adding one. A2 moves
    // into the remainder, which becomes 40 + 30 + 10 = 80.
    const std::vector<ObserverLayer> tracked = layers_from_buckets(buckets, 2, ArchetypeKey{"MAGE", 4, "active"});
    EXPECT_EQ(names(tracked), (std::vector<std::string>{"A1", "A4", "Other"}));
    EXPECT_EQ(tracked[2].points[0].count, 80);
    // A limit of 0 is treated as 1, so at least the largest archetype is shown by itself.
    EXPECT_EQ(names(layers_from_buckets(buckets, 0)), (std::vector<std::string>{"A1", "Other"}));
}

TEST(ObserverLayers, OverviewFactors) {
    // 28 windows of 21600 s; the observed windows decide the grouping.
    const auto factor = [](const std::vector<int>& observed) {
        Value::Items series;
        for (const int window : observed) series.push_back(sample(T0 + window * 21600, 0, 1));
        const Value a = artifact(T0, T0 + 28 * 21600, {row("gold", "MAGE", 1, "active", "A", 1)}, std::move(series));
        const auto [layers, chosen] = overview_layers(observation_layers(a, {}, {}, {}, {}, {}, 8, {}, 21600));
        // The number of points is 28 divided by the factor and rounded up, so a last group that is
        // not full still gets a point.
        EXPECT_EQ(layers.front().points.size(), (28U + static_cast<std::size_t>(chosen) - 1) / static_cast<std::size_t>(chosen));
        return chosen;
    };
    std::vector<int> even;
    std::vector<int> fourth;
    std::vector<int> first_twenty;
    for (int w = 0; w < 28; ++w) {
        if (w % 2 == 0) even.push_back(w);
        if (w % 4 == 0) fourth.push_back(w);
        if (w < 20) first_twenty.push_back(w);
    }
    // Every second window is observed, so joining pairs leaves no group empty. With only every
    // fourth observed it takes groups of four.
    EXPECT_EQ(factor(even), 2);
    EXPECT_EQ(factor(fourth), 4);
    // Here 20 of 28 windows are observed in one run, and joining cannot fill the gap at the end:
    // pairs give 10 of 14 and fours 5 of 7, the same proportion. The result is 4.
    EXPECT_EQ(factor(first_twenty), 4);

    // There is one window to group by three, and the incomplete group is kept as a point.
    const std::vector<ObserverLayer> grouped = grouped_layers(layers_from_buckets(five_archetypes()), 3);
    EXPECT_EQ(grouped.front().points.size(), 1U);
    // With no layers there is no first layer to count windows on, so the function must cope with
    // an empty list.
    EXPECT_TRUE(overview_layers({}).first.empty());
}

}  // namespace
}  // namespace lorvane::observer
