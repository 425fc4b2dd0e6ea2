#include "runtime/calculation/snapshot_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/value.h"
#include "runtime/calculation/performance_recorder.h"

namespace lorvane::runtime {
namespace {

using Versions = std::vector<std::pair<std::string, std::int64_t>>;

TEST(SnapshotCache, IdentityDecidesHitsAndCounters) {
    auto recorder = std::make_shared<PerformanceRecorder>();
    SnapshotCache cache(recorder);
    const Value first = Value::map({{"a", 1}});
    const Value equal = Value::map({{"a", 1}});

    EXPECT_TRUE(cache.get("registry", first).same(first));
    EXPECT_TRUE(cache.get("registry", first).same(first));
    EXPECT_EQ(cache.versions(), (Versions{{"registry", 0}}));

    // An equal but new map is a miss that replaces the kept copy.
    EXPECT_TRUE(cache.get("registry", equal).same(equal));
    EXPECT_EQ(cache.versions(), (Versions{{"registry", 1}}));
    // Going back to the first object is another change, never a reset.
    cache.get("registry", first);
    EXPECT_EQ(cache.versions(), (Versions{{"registry", 2}}));

    std::vector<PerformanceSample> expected;
    for (const bool hit : {false, true, false, false}) {
        expected.push_back({"snapshot", hit ? MetricKind::cache_hit : MetricKind::cache_miss, 1, ""});
        expected.push_back({"snapshot.items", MetricKind::size, 1, ""});
    }
    EXPECT_EQ(recorder->events(), expected);
}

TEST(SnapshotCache, VersionsAreSortedBySlot) {
    SnapshotCache cache;
    const Value account = Value::map({});
    cache.get("registry", Value::list({1, 2}));
    cache.get("account", account);
    cache.get("metadata", Value::map({}));
    cache.get("bundled", Value::map({}));
    cache.get("metadata", Value::map({}));
    cache.get("account", account);
    // Scalars compare by value: the same text is the same value.
    cache.get("zone", Value("EU"));
    cache.get("zone", Value("EU"));
    EXPECT_EQ(cache.versions(),
              (Versions{{"account", 0}, {"bundled", 0}, {"metadata", 1}, {"registry", 0}, {"zone", 0}}));
}

}  // namespace
}  // namespace lorvane::runtime
