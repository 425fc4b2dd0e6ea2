/*
 * Checks the stores that hold the current rank and region. A rank observation is validated, turned
 * into a snapshot and published under the "rank" dataset of a version registry, so the snapshot's
 * revision and the registry's stamp move together. Refused or empty operations must leave both
 * untouched. The region store keeps its own counter, which moves when the region, scope or source
 * changes. Times are passed in as plain numbers, so the age checks do not depend on a clock.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "base/error.h"
#include "runtime/versions/dataset_registry.h"
#include "support/expect_error.h"
#include "tracking/rank/rank_state.h"
#include "tracking/rank/region_state.h"

namespace lorvane::tracking {
namespace {

using lorvane::test::expect_error;

// A complete observation with its four keys in the payload's shape, so a snapshot's payload can be
// compared with it directly.
Value gold(std::int64_t level) {
    return Value::map({{"rank", "Gold"}, {"rank_level", level}, {"legend_rank", Value()}, {"label", "Gold " + std::to_string(level)}});
}

// Follows one observation through its four outlets: the returned snapshot, read(), the registry's
// stamp with its watcher, and the lease reader. They have to agree on the same revision or the
// same object.
TEST(RankStateStore, ObserveStampsTheSnapshotWithTheRegistry) {
    auto registry = std::make_shared<runtime::DatasetVersionRegistry>();
    RankStateStore store(registry);
    EXPECT_EQ(store.read(), nullptr);
    std::atomic<int> woken = 0;
    // The watcher is limited to "rank", and its callback counts wake-ups, so one observation has
    // to raise the count by exactly one.
    auto watcher = registry->watch([&] { ++woken; }, {"rank"});

    const auto snapshot = store.observe(gold(4), "EU", 100.5, Value::tuple({"run", 1}), "native");
    EXPECT_EQ(snapshot, store.read());
    EXPECT_EQ(snapshot->revision, registry->stamp("rank"));
    EXPECT_EQ(store.revision(), registry->stamp("rank"));
    EXPECT_EQ(snapshot->rank, "Gold");
    EXPECT_EQ(snapshot->rank_level, 4);
    EXPECT_EQ(snapshot->legend_rank, std::nullopt);
    EXPECT_EQ(snapshot->label, "Gold 4");
    EXPECT_EQ(snapshot->region, "EU");
    EXPECT_EQ(snapshot->observed_at, 100.5);
    EXPECT_EQ(snapshot->scope, Value::tuple({"run", 1}));
    EXPECT_EQ(snapshot->source, "native");
    EXPECT_EQ(snapshot->payload(), gold(4));
    EXPECT_EQ(woken.load(), 1);
    // Takes the first change before the second observation, which then has to wake the watcher
    // again.
    ASSERT_TRUE(watcher->take().has_value());

    // Leaves out what may be left out: the label is then built from the rank, the region becomes
    // UNKNOWN and the source falls back to the native reader.
    const auto legend = store.observe(Value::map({{"rank", "Legend"}, {"legend_rank", 12}}));
    EXPECT_EQ(legend->label, "Legend");
    EXPECT_EQ(legend->region, "UNKNOWN");
    EXPECT_EQ(legend->source, RANK_SOURCE_NATIVE_READER);
    EXPECT_EQ(legend->source, "native-reader");
    EXPECT_EQ(legend->revision, registry->stamp("rank"));
    EXPECT_EQ(woken.load(), 2);

    // A lease of "rank" reads the published snapshot.
    const Value leased = store.lease_reader()();
    // Compares addresses, so the lease has to hand out the published snapshot itself and not an
    // equal copy.
    EXPECT_EQ(leased.object_as<CurrentRankSnapshot>().get(), legend.get());
}

// Validation has to come before any change. After the whole series the same snapshot object is
// still published and the stamp has not moved, so watchers see nothing of a bad observation.
TEST(RankStateStore, RefusedObservationsChangeNothing) {
    auto registry = std::make_shared<runtime::DatasetVersionRegistry>();
    RankStateStore store(registry);
    const auto kept = store.observe(gold(4), "EU", 10);
    const std::int64_t stamp = registry->stamp("rank");
    struct Refusal {
        Value observation;
        std::string text;
    };
    // The level must be an integer: true and 4.0 are refused although they convert to numbers. A
    // Legend position is refused for another rank and when it is 0. An unknown or missing rank
    // name, or a value that is not a map, is refused as a whole.
    const std::vector<Refusal> refusals = {
        {Value::map({{"rank", "Gold"}, {"rank_level", 11}}), "Invalid rank level"},
        {Value::map({{"rank", "Gold"}, {"rank_level", true}}), std::string(INVALID_RANK_LEVEL)},
        {Value::map({{"rank", "Gold"}, {"rank_level", 4.0}}), std::string(INVALID_RANK_LEVEL)},
        {Value::map({{"rank", "Diamond"}, {"rank_level", 2}, {"legend_rank", 5}}), "Invalid Legend position"},
        {Value::map({{"rank", "Legend"}, {"legend_rank", 0}}), std::string(INVALID_LEGEND_POSITION)},
        {Value::map({{"rank", "Wood"}}), "Invalid rank observation"},
        {Value::map({{"rank_level", 3}}), std::string(INVALID_RANK_OBSERVATION)},
        {Value::list({}), std::string(INVALID_RANK_OBSERVATION)},
    };
    for (const Refusal& refusal : refusals) {
        expect_error<ValueError>([&] { (void)store.observe(refusal.observation, "EU", 20); }, refusal.text);
    }
    EXPECT_EQ(store.read(), kept);
    EXPECT_EQ(registry->stamp("rank"), stamp);
}

// Without a snapshot, clear and set_timestamp have nothing to change and must not move the stamp,
// or watchers would wake for no reason.
TEST(RankStateStore, ClearAndTimestampPublishOnlyWithASnapshot) {
    auto registry = std::make_shared<runtime::DatasetVersionRegistry>();
    RankStateStore store(registry);
    const std::int64_t initial = registry->stamp("rank");
    store.clear();
    store.set_timestamp(5);
    EXPECT_EQ(registry->stamp("rank"), initial);
    EXPECT_EQ(store.read(), nullptr);

    const auto first = store.observe(gold(2), "US", 1);
    // The new time is published as a new snapshot with a higher revision and the same payload. The
    // earlier one, still held by the test, keeps its old revision.
    store.set_timestamp(7);
    const auto moved = store.read();
    EXPECT_EQ(moved->observed_at, 7);
    EXPECT_EQ(moved->payload(), first->payload());
    EXPECT_EQ(moved->revision, registry->stamp("rank"));
    EXPECT_GT(moved->revision, first->revision);
    store.clear();
    EXPECT_EQ(store.read(), nullptr);
    const std::int64_t cleared = registry->stamp("rank");
    EXPECT_GT(cleared, moved->revision);
    // Clearing a second time finds nothing to remove, so the stamp stays.
    store.clear();
    EXPECT_EQ(registry->stamp("rank"), cleared);
}

// The age limit includes its end: 1030 - 1000 = 30 passes and 31 does not. A time before the
// observation, such as 999, gives a negative age and is refused as well. The scope is compared
// when one is passed.
TEST(RankStateStore, RecentNeedsRegionScopeAndAge) {
    RankStateStore store;
    const Value scope = Value::tuple({"run", 1});
    (void)store.observe(gold(4), "EU", 1000, scope);
    EXPECT_NE(store.recent(1030, 30, "EU"), nullptr);
    EXPECT_NE(store.recent(1000, 30, "EU", scope), nullptr);
    EXPECT_EQ(store.recent(1031, 30, "EU"), nullptr);
    EXPECT_EQ(store.recent(1010, 30, "US"), nullptr);
    EXPECT_EQ(store.recent(1010, 30, "EU", Value::tuple({"run", 2})), nullptr);
    EXPECT_EQ(store.recent(999, 30, "EU"), nullptr);
}

// A second store on the same registry would stamp the same dataset, so its constructor refuses. A
// store made without a registry gets one of its own.
TEST(RankStateStore, OneOwnerPerRegistry) {
    auto registry = std::make_shared<runtime::DatasetVersionRegistry>();
    RankStateStore first(registry);
    expect_error<ValueError>([&] { RankStateStore second(registry); }, "Dataset already has an owner: rank");
    RankStateStore own;  // a private registry
    EXPECT_NE(own.versions(), registry);
}

// The revision counts real changes. "eu" and "Europe" both become EU, so the second call leaves it
// at 1.
TEST(RegionStateStore, NormalisesAndCountsChanges) {
    RegionStateStore store;
    EXPECT_EQ(store.snapshot().detected, "UNKNOWN");
    EXPECT_EQ(store.snapshot().selected, "UNKNOWN");
    EXPECT_EQ(store.snapshot().active, "UNKNOWN");
    EXPECT_EQ(store.snapshot().revision, 0);

    const Value scope = Value::tuple({"run", 1});
    RegionContext context = store.observe("eu", scope);
    EXPECT_EQ(context.detected, "EU");
    EXPECT_EQ(context.active, "EU");
    EXPECT_EQ(context.source, "native-reader");
    EXPECT_EQ(context.revision, 1);
    EXPECT_EQ(store.observe("Europe", scope).revision, 1);
    // A value that names no region leaves the whole context alone, including the scope and source
    // passed along with it.
    for (const Value& nothing : {Value("UNKNOWN"), Value("garbage"), Value()}) {
        const RegionContext& same = store.observe(nothing, Value::tuple({"other"}), "other");
        EXPECT_EQ(same.detected, "EU");
        EXPECT_EQ(same.scope, scope);
        EXPECT_EQ(same.revision, 1);
    }
    context = store.observe("US", scope);
    EXPECT_EQ(context.detected, "US");
    EXPECT_EQ(context.revision, 2);
    // The region stays US, but a new scope alone counts as a change, and on the next line so does
    // a new source.
    EXPECT_EQ(store.observe("US", Value::tuple({"run", 2})).revision, 3);
    EXPECT_EQ(store.observe("US", Value::tuple({"run", 2}), "saved").revision, 4);
    EXPECT_EQ(store.snapshot().selected, "UNKNOWN");
}

}  // namespace
}  // namespace lorvane::tracking
