/*
 * Checks PerformanceRecorder, which validates labelled metrics and keeps the newest ones in two
 * bounded lists: events for metrics of every kind and samples for durations only. The calls for
 * staleness, cache use, sizes and shapes end up in the same events as record(). A measured scope
 * takes its times from a clock that can be passed in, which lets a test set exact durations.
 */
#include "runtime/calculation/performance_recorder.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "support/expect_error.h"

namespace lorvane::runtime {
namespace {

using ::lorvane::test::expect_error;

// A bool converts silently to a number, so true could be recorded as 1 unless the recorder blocks
// it. The call depends on the template parameter, so an ill-formed one makes the concept false
// instead of stopping the build.
template <class R>
concept records_booleans = requires(R& recorder) { recorder.record("label", MetricKind::counter, true); };
// The counterpart: blocking bool must not also block plain integers.
template <class R>
concept records_integers = requires(R& recorder) { recorder.record("label", MetricKind::counter, 3); };
static_assert(!records_booleans<PerformanceRecorder>);
static_assert(records_integers<PerformanceRecorder>);

TEST(PerformanceRecorder, Labels) {
    struct Case {
        std::string label;
        bool accepted;
    };
    // The cases sit on both sides of each rule: 80 characters pass and 81 do not, the first
    // character must be a letter, and underscore, dot, colon, hyphen and digits may follow.
    // Spaces, slashes and non-ASCII bytes are refused.
    const std::vector<Case> cases{
        {std::string(80, 'a'), true}, {"calculation.execute", true}, {"Z", true}, {"a_b.c:d-9", true},
        {std::string(81, 'a'), false}, {"1abc", false}, {"a b", false}, {"", false}, {"-a", false},
        {"caf\xC3\xA9", false}, {"a/b", false},
    };
    PerformanceRecorder recorder;
    for (const Case& c : cases) {
        if (c.accepted) {
            EXPECT_EQ(recorder.record(c.label, MetricKind::counter).operation, c.label);
        } else {
            expect_error<ValueError>([&] { (void)recorder.record(c.label, MetricKind::counter); },
                                     EXPECTED_SHORT_STATIC_METRIC_LABEL);
        }
    }
    expect_error<ValueError>([&] { (void)recorder.record("a b", MetricKind::counter); },
                             "Expected a short static metric label");
    EXPECT_EQ(recorder.events().size(), 4U);  // the refused ones left nothing
}

TEST(PerformanceRecorder, Values) {
    PerformanceRecorder recorder;
    // 2e18 is finite but still too large, while 1e18 passes below, so the accepted range has an
    // upper end as well as the lower end at zero.
    for (const double bad : {-1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                             2e18}) {
        expect_error<ValueError>([&] { (void)recorder.record("metric", MetricKind::size, bad); },
                                 "Expected a finite nonnegative metric");
    }
    expect_error<ValueError>([&] { (void)recorder.size("metric", -3); }, EXPECTED_FINITE_NONNEGATIVE_METRIC);
    EXPECT_TRUE(recorder.events().empty());
    EXPECT_EQ(recorder.record("metric", MetricKind::size, 0.0).value, 0.0);
    EXPECT_EQ(recorder.record("metric", MetricKind::size, 1e18).value, 1e18);
    EXPECT_EQ(recorder.record("metric", MetricKind::size, std::int64_t{7}).value, 7.0);
}

TEST(PerformanceRecorder, KindsAndReasons) {
    PerformanceRecorder recorder;
    (void)recorder.stale("calculation.consume", "bogus");
    (void)recorder.record("calculation.consume", MetricKind::stale, 1, "");
    (void)recorder.stale("calculation.consume", "inputs-changed");
    (void)recorder.stale("calculation.cancel");
    (void)recorder.cache("snapshot", true);
    (void)recorder.cache("snapshot", false);
    (void)recorder.size("pixmap.entries", 12);
    // An unknown reason such as "bogus" is stored as "other", an empty one stays empty, and
    // stale() without a reason means "superseded". Staleness and cache events count 1 each.
    const std::vector<PerformanceSample> expected{
        {"calculation.consume", MetricKind::stale, 1, "other"},
        {"calculation.consume", MetricKind::stale, 1, ""},
        {"calculation.consume", MetricKind::stale, 1, "inputs-changed"},
        {"calculation.cancel", MetricKind::stale, 1, "superseded"},
        {"snapshot", MetricKind::cache_hit, 1, ""},
        {"snapshot", MetricKind::cache_miss, 1, ""},
        {"pixmap.entries", MetricKind::size, 12, ""},
    };
    EXPECT_EQ(recorder.events(), expected);
    // None of the calls recorded a duration, so the second list stays empty.
    EXPECT_TRUE(recorder.samples().empty());
    EXPECT_EQ(metric_kind_name(MetricKind::cache_hit), "cache-hit");
    EXPECT_EQ(metric_kind_name(MetricKind::cache_miss), "cache-miss");
}

TEST(PerformanceRecorder, LimitsKeepTheNewest) {
    expect_error<ValueError>([] { PerformanceRecorder recorder(-1); }, "Expected a nonnegative metric limit");

    PerformanceRecorder two(2);
    // The third duration pushes out the first in both lists, leaving 2.0 and 3.0.
    for (const double seconds : {1.0, 2.0, 3.0}) (void)two.record("work", MetricKind::duration, seconds);
    EXPECT_EQ(two.samples(), (std::vector<DurationSample>{{"work", 2.0}, {"work", 3.0}}));
    ASSERT_EQ(two.events().size(), 2U);
    EXPECT_EQ(two.events()[0].value, 2.0);
    EXPECT_EQ(two.events()[1].value, 3.0);
    (void)two.size("rows", 5);  // pushes a duration out of the events only
    // The lists are trimmed separately: events now holds the duration 3.0 and the size 5, while
    // samples still holds both durations.
    EXPECT_EQ(two.events().back().kind, MetricKind::size);
    EXPECT_EQ(two.events().front().value, 3.0);
    EXPECT_EQ(two.samples().size(), 2U);

    PerformanceRecorder none(0);
    // A limit of zero is valid and keeps nothing, yet the caller still gets the sample back.
    EXPECT_EQ(none.record("work", MetricKind::duration, 1.0).value, 1.0);
    EXPECT_TRUE(none.samples().empty());
    EXPECT_TRUE(none.events().empty());
}

TEST(PerformanceRecorder, MeasureRecordsAlsoWhenTheWorkFails) {
    // Each measured scope reads the clock twice. The first takes 105 - 100 = 5 seconds; the second
    // would give 190 - 200 = -10 and is stored as 0, since negative metrics are refused. A fifth
    // reading would make at() throw.
    std::vector<double> times{100.0, 105.0, 200.0, 190.0};
    std::size_t reads = 0;
    PerformanceRecorder recorder(8, [&] { return times.at(reads++); });
    // The scope's destructor records while the exception unwinds, so failed work leaves its
    // duration too.
    EXPECT_THROW(
        {
            auto scope = recorder.measure("capture.read");
            throw std::runtime_error("read failed");
        },
        std::runtime_error);
    { auto scope = recorder.measure("capture.finalize"); }  // a clock that went back
    EXPECT_EQ(recorder.samples(), (std::vector<DurationSample>{{"capture.read", 5.0}, {"capture.finalize", 0.0}}));

    // A bad label fails before the work, without reading the clock.
    expect_error<ValueError>([&] { auto scope = recorder.measure("9lives"); }, EXPECTED_SHORT_STATIC_METRIC_LABEL);
    EXPECT_EQ(reads, 4U);
}

TEST(PerformanceRecorder, Shapes) {
    PerformanceRecorder recorder;
    recorder.shape("advisor.rankings", Value::list({1, 2, 3}));
    recorder.shape("advisor.rankings", Value::map({{"a", 1}}));
    recorder.shape("advisor.rankings", Value::set({}));
    recorder.shape("advisor.rankings", Value("three"));
    recorder.shape("advisor.rankings", Value(3));
    recorder.shape("advisor.rankings", Value());
    const auto events = recorder.events();
    // Six calls leave three events: the list counts 3, the map 1 and the empty set 0. Text, a
    // number and a null value have no element count and are skipped without an error.
    ASSERT_EQ(events.size(), 3U);
    EXPECT_EQ(events[0].value, 3.0);
    EXPECT_EQ(events[0].kind, MetricKind::size);
    EXPECT_EQ(events[1].value, 1.0);
    EXPECT_EQ(events[2].value, 0.0);
}

TEST(PerformanceRecorder, ThreadsShareOneRecorder) {
    PerformanceRecorder recorder(16);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The four threads make 2000 records between them, far beyond the limit of 16, so adding
        // and trimming happen concurrently.
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) (void)recorder.record("calculation.execute", MetricKind::duration, i);
        });
    }
    for (auto& thread : threads) thread.join();
    // Which records survive depends on scheduling, so only the sizes are checked, and only after
    // all threads have been joined.
    EXPECT_EQ(recorder.events().size(), 16U);
    EXPECT_EQ(recorder.samples().size(), 16U);
}

}  // namespace
}  // namespace lorvane::runtime
