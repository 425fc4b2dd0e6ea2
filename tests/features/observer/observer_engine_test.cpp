// The Spy Reports query engine over the decoded sample artifacts and the
// window's derived cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "account/published/observer_artifact_decoder.h"
#include "base/error.h"
#include "contract/timestamps.h"
#include "features/observer/observer_query_engine.h"
#include "features/observer/observer_sample.h"
#include "runtime/versions/dataset_registry.h"
#include "support/expect_error.h"

namespace lorvane::observer {
namespace {

using test::expect_error;

// Runs the query engine from artifact to view model, checking first the answers and then what is
// reused between calls. A calculation builds a snapshot of the artifact, a projection of its rows
// and a view model on top, and the engine's build counters show which of these steps ran again.
// The cache tests also count the entries per node in the derived cache that the engine was given.
// Tests over the sample share one artifact object, because a snapshot is reused by object identity
// and not by equal content. The engines format times in the Berlin zone, on which the summary
// check depends.
const date::time_zone* berlin() { return contract::time_zone_named("Europe/Berlin"); }

// The small sample, decoded once for every test.
const Value& week() {
    // Decoding the sample again on each call would give an equal but different object, which the
    // engine takes as a new snapshot, so the build counts below would no longer hold.
    static const Value artifact = test::observer_sample();
    return artifact;
}

// A node that holds nothing may be absent from the statistics, so a missing name counts as 0
// entries. The statistics stay in a local because the iterator points into them.
std::size_t node_entries(runtime::DerivedResultCache& cache, const std::string& node) {
    const auto stats = cache.stats();
    const auto found = stats.entries_per_node.find(node);
    return found == stats.entries_per_node.end() ? 0 : found->second;
}

TEST(ObserverEngine, MissingOrEmptyArtifactsGiveAnEmptyResult) {
    ObserverQueryEngine engine(4, 12, {}, berlin());
    // Both an empty map and a null value must give a complete model, not an error.
    for (const Value& artifact : {Value::map({}), Value()}) {
        const ObserverViewModelPtr model = engine.calculate(artifact, ObserverQuery());
        EXPECT_TRUE(model->rows->empty());
        EXPECT_TRUE(model->layers->empty());
        EXPECT_EQ(model->total, 0);
        // The default interval is 21600 seconds, which the summary prints as 6h.
        EXPECT_EQ(model->interval, 21600);
        EXPECT_EQ(model->summary,
                  "0 observations \u00b7 0 unidentified \u00b7 Last 7 days \u00b7 6h intervals \u00b7 through \u2014");
        // The share chart exists even without data, so a reader can look it up and find no points.
        EXPECT_TRUE(model->chart_models->at("share")->points.empty());
    }
}

TEST(ObserverEngine, AnswersTheWeekByRegionClassAndSelection) {
    ObserverQueryEngine engine(4, 12, {}, berlin());
    // The last argument is the scope, which the model carries back unchanged.
    const auto eu = engine.calculate(week(), ObserverQuery({.region = "EU", .resolution = "detail"}), 3);
    EXPECT_EQ(eu->scope, 3);
    EXPECT_EQ(eu->rows->size(), 40U);
    EXPECT_GT(eu->total, 0);
    EXPECT_EQ(eu->layers->size(), 40U);
    // Seven days in 6-hour windows give 604800 / 21600 = 28 points per layer.
    EXPECT_EQ(eu->layers->front().points.size(), 28U);
    EXPECT_EQ(eu->table_rows->size(), 40U);
    EXPECT_EQ(eu->classes.size(), 11U);
    EXPECT_TRUE(std::is_sorted(eu->classes.begin(), eu->classes.end()));
    // The text is local time: in April Berlin is two hours ahead of UTC, so 14:00 here is 12:00
    // UTC.
    EXPECT_TRUE(eu->summary.ends_with("6h intervals \u00b7 through 23 Apr 14:00")) << eu->summary;

    // The default region admits only rows without a known region: none here.
    const auto unknown = engine.calculate(week(), ObserverQuery());
    EXPECT_TRUE(unknown->rows->empty());

    const ObserverProjectionRow& first = eu->rows->front();
    const ArchetypeKey key = first.key();
    // A selected archetype survives a class filter that admits its own class.
    const auto mage = engine.calculate(week(), ObserverQuery({.player_class = key.cls, .region = std::nullopt, .selected = key}));
    EXPECT_EQ(mage->selected, key);
    // The filter now names a class other than the key's, whichever class the first row has. The
    // selection is dropped while the rows of the filtered class remain.
    const auto other = engine.calculate(
        week(), ObserverQuery({.player_class = key.cls == "MAGE" ? "ROGUE" : "MAGE", .region = std::nullopt, .selected = key}));
    EXPECT_EQ(other->selected, std::nullopt);
    EXPECT_FALSE(other->rows->empty());
}

TEST(ObserverEngine, UnknownTagOverADeliveredArtifactHintsAtTheFilters) {
    // Each series entry names its row by position: entry 0 brings 20 for the first row and entry 1
    // brings 30 for the second, 50 in total.
    const Value delivered = account::ObserverArtifactDecoder::decode(Value::map({
        {"start_at", 1776942000},
        {"end_at", 1776945600},
        {"rows", Value::list({Value::list({"gold", "MAGE", 101, "active", "Tempo Mage", 20, "EU"}),
                              Value::list({"gold", "ROGUE", 102, "cold", "Pirate Rogue", 30, "EU"})})},
        {"series", Value::list({Value::list({1776942000, 0, 20}), Value::list({1776943800, 1, 30})})},
    }));
    ASSERT_EQ(delivered["total"], Value(50));
    ObserverQueryEngine engine(4, 12, {}, berlin());
    // Neither row carries this source, so the filter removes both although the artifact has data.
    // That is what separates this case from an empty artifact, whose summary has no hint.
    const auto model = engine.calculate(delivered, ObserverQuery({.region = std::nullopt, .source = "unknown"}));
    EXPECT_TRUE(model->rows->empty());
    EXPECT_EQ(model->total, 0);
    EXPECT_TRUE(model->summary.ends_with(
        " \u00b7 No observations match these filters. Select All ranks / All classes to see the publication."));
    EXPECT_TRUE(model->summary.ends_with(ZERO_MATCH_HINT));
    // Dropping the source filter alone brings back the full 50, so the zero above came from that
    // filter.
    EXPECT_EQ(engine.calculate(delivered, ObserverQuery({.region = std::nullopt}))->total, 50);
}

TEST(ObserverEngine, ProjectionsAndModelsAreCached) {
    auto cache = std::make_shared<runtime::DerivedResultCache>();
    ObserverQueryEngine engine(4, 12, cache, berlin());
    const ObserverQuery base({.region = "EU"});
    const auto first = engine.calculate(week(), base);
    const auto again = engine.calculate(week(), base);
    // Equal pointers prove that the second call returned the stored model, not an equal one built
    // again.
    EXPECT_EQ(first.get(), again.get());
    EXPECT_EQ(engine.model_builds(), 1);
    EXPECT_EQ(engine.projection_builds(), 1);

    const ArchetypeKey key = first->rows->front().key();
    (void)engine.calculate(week(), ObserverQuery({.region = "EU", .selected = key}));
    (void)engine.calculate(week(), ObserverQuery({.region = "EU", .resolution = "detail"}));
    // Selection and resolution affect the view model alone. The two calls share the first
    // projection but add two models, which makes 1 + 2 = 3.
    EXPECT_EQ(engine.projection_builds(), 1);
    EXPECT_EQ(engine.model_builds(), 3);
    EXPECT_EQ(engine.snapshot_builds(), 1);
    EXPECT_EQ(node_entries(*cache, "observer.projection"), 1U);
    EXPECT_EQ(node_entries(*cache, "observer.model"), 3U);

    // Another object of equal content is a new snapshot: both namespaces miss.
    const Value copy = freeze(thaw(week()));
    // The copy must equal the original, or the misses below could come from different content
    // instead of a different object.
    ASSERT_EQ(copy, week());
    const auto fresh = engine.calculate(copy, base);
    EXPECT_EQ(engine.snapshot_builds(), 2);
    EXPECT_EQ(engine.projection_builds(), 2);
    // The new snapshot needs its own model, so the count goes from 3 to 4 although the query is
    // the one asked first.
    EXPECT_EQ(engine.model_builds(), 4);
    EXPECT_NE(fresh.get(), first.get());
    EXPECT_EQ(*fresh->rows, *first->rows);
    // The three models of the earlier snapshot have left the cache, and the one just built
    // remains.
    EXPECT_EQ(node_entries(*cache, "observer.model"), 1U);
    // A new scope is a new snapshot too.
    (void)engine.calculate(copy, base, 1);
    EXPECT_EQ(engine.snapshot_builds(), 3);

    // The recorder keeps numbers under short static labels only.
    bool projection_miss = false;
    bool projection_hit = false;
    for (const runtime::PerformanceSample& event : engine.timings().events()) {
        EXPECT_TRUE(runtime::is_metric_label(event.operation)) << event.operation;
        if (event.operation == "observer.projection") {
            // The flags accumulate over all events, because a run records misses as well as hits
            // under the same operation.
            projection_miss |= event.kind == runtime::MetricKind::cache_miss;
            projection_hit |= event.kind == runtime::MetricKind::cache_hit;
        }
    }
    EXPECT_TRUE(projection_miss);
    EXPECT_TRUE(projection_hit);
    std::set<std::string> durations;
    // A set drops repeats, so this checks which operations are timed and not how often.
    for (const runtime::DurationSample& duration : engine.timings().samples()) durations.insert(duration.operation);
    EXPECT_EQ(durations, (std::set<std::string>{"observer.snapshot", "observer.project", "observer.view_model"}));
}

TEST(ObserverEngine, AMovedGenerationReturnsTheResultButKeepsNothing) {
    auto registry = std::make_shared<runtime::DatasetVersionRegistry>("profile-1");
    // The cache is tied to the registry, so binding another scope there moves the generation under
    // which results may be stored.
    auto cache = std::make_shared<runtime::DerivedResultCache>(8192, runtime::DerivedResultCache::Clock{}, registry);
    // The scope changes while a calculation runs: at its first timing.
    bool change_scope = false;
    std::int64_t epoch = 0;
    double now = 0;
    // The engine reads this clock for its timings, which lets the test change the scope in the
    // middle of a calculation without a second thread. The flag is cleared before binding, so one
    // arming moves the scope once.
    ObserverQueryEngine engine(4, 12, cache, berlin(), [&] {
        if (change_scope) {
            change_scope = false;
            registry->bind_scope({.session_epoch = ++epoch});
        }
        // Each reading advances by a millisecond, so time moves forward without depending on the
        // real clock.
        return now += 0.001;
    });
    const ObserverQuery query({.region = "EU"});
    change_scope = true;
    const auto model = engine.calculate(week(), query);
    // The caller still gets its rows. The move blocks the storing, not the answer.
    EXPECT_FALSE(model->rows->empty());
    EXPECT_EQ(node_entries(*cache, "observer.projection"), 0U);
    EXPECT_EQ(node_entries(*cache, "observer.model"), 0U);
    (void)engine.calculate(week(), query);
    // Nothing was kept, so the same query had to be built again. This time the scope stands still
    // and the model stays in the cache.
    EXPECT_EQ(engine.model_builds(), 2);
    EXPECT_EQ(node_entries(*cache, "observer.model"), 1U);
}

TEST(ObserverEngine, AFailingCallCachesNothingAndKeepsItsSnapshot) {
    auto cache = std::make_shared<runtime::DerivedResultCache>();
    ObserverQueryEngine engine(4, 12, cache, berlin());
    // The query is also constructed inside the lambda. The snapshot count of 1 below shows that
    // the error arose later, after calculate had taken its snapshot.
    expect_error<ValueError>([&] { (void)engine.calculate(week(), ObserverQuery({.interval = 2700})); },
                             INTERVAL_NOT_MULTIPLE);
    EXPECT_EQ(engine.snapshot_builds(), 1);
    EXPECT_EQ(engine.projection_builds(), 0);
    EXPECT_EQ(engine.model_builds(), 0);
    EXPECT_EQ(node_entries(*cache, "observer.projection"), 0U);
    EXPECT_EQ(node_entries(*cache, "observer.model"), 0U);
    (void)engine.calculate(week(), ObserverQuery({.region = "EU"}));
    // The failed call left its snapshot usable, so a valid query over the same artifact adds a
    // projection and no second snapshot.
    EXPECT_EQ(engine.snapshot_builds(), 1);
    EXPECT_EQ(engine.projection_builds(), 1);
}

}  // namespace
}  // namespace lorvane::observer
