// Eight workers publish tracked results through the gate while a ninth thread
// commits new dataset versions and the main thread invalidates sections and
// consumes. Run it under ThreadSanitizer as well (-DLORVANE_SANITIZE=thread).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "runtime/registry_owner.h"
#include "runtime/calculation/performance_recorder.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/versions/snapshot_leases.h"
#include "runtime/write_lifecycle.h"

namespace lorvane::runtime {
namespace {

using test::TestOwner;

// Worker p publishes to section p % SECTIONS, so two workers compete for each section: workers 1
// and 5 both write "stats".
constexpr int PUBLISHERS = 8;
constexpr int SECTIONS = 4;
constexpr int COMMITS = 1500;

TEST(ResultGateStress, PublishCommitAndConsume) {
    auto registry = std::make_shared<DatasetVersionRegistry>("/profiles/p");
    TestOwner matches(registry, "matches");
    (void)matches.publish();
    const std::vector<SourceReader> readers{lease_reader(matches.value)};
    const CalculationResultGate gate(registry);
    ResultBuffer buffer;
    PerformanceRecorder recorder;
    WriteLifecycle writes;

    const std::array<std::string, SECTIONS> sections{"advisor", "stats", "observer", "collection"};
    std::array<std::atomic<std::int64_t>, SECTIONS> expected{};
    std::array<std::int64_t, SECTIONS> invalidated{};  // the main thread's own record
    // Each section starts at revision 0, the value that expected and invalidated already hold.
    for (int s = 0; s < SECTIONS; ++s) buffer.invalidate(sections[s], 0);

    // The flags end the run in stages. The committer sets committed, the main loop stops
    // invalidating and sets settled, and the workers then make one last attempt and count
    // publishing down to zero.
    std::atomic<bool> committed{false};
    std::atomic<bool> settled{false};  // no more invalidations
    std::atomic<int> publishing{PUBLISHERS};
    std::atomic<int> failures{0};
    std::atomic<int> accepted{0};

    const auto publish_once = [&](int s) {
        std::optional<WriteTicket> ticket = writes.accept();
        ASSERT_TRUE(ticket);
        // The revision is read before the inputs are captured, and both may move before the gate
        // decides. An invalidation in between leads to a channel refusal, a commit in between to
        // an inputs refusal.
        const std::int64_t revision = expected[s].load();
        CapturedSources captured = registry->capture(std::vector<DatasetRef>{"matches"}, readers);
        const auto snapshot = ResultSnapshot::make({.revision = revision,
                                                    .value = captured.values.front(),
                                                    .input_versions = std::move(captured.versions),
                                                    .section_id = sections[s]});
        const CalculationGateDecision decision = gate.publish(buffer, sections[s], snapshot);
        if (decision.accepted) {
            accepted.fetch_add(1);
        } else {
            (void)recorder.stale("calculation.publish", decision.reason);
        }
        // Refused attempts finish their ticket too, with the reason as the error; the idle check
        // at the end depends on that.
        ticket->finish(decision.accepted ? "" : decision.reason);
    };

    std::vector<std::thread> threads;
    for (int p = 0; p < PUBLISHERS; ++p) {
        threads.emplace_back([&, p] {
            try {
                while (!settled.load()) publish_once(p % SECTIONS);
                publish_once(p % SECTIONS);  // inputs and revision stay put now: accepted
            } catch (...) {
                failures.fetch_add(1);
            }
            // This stands outside the try, so a worker that threw is still counted down; otherwise
            // the main thread would wait for it forever.
            publishing.fetch_sub(1);
        });
    }
    threads.emplace_back([&] {
        try {
            for (int n = 0; n < COMMITS; ++n) (void)matches.publish(Value(n));
        } catch (...) {
            failures.fetch_add(1);
        }
        // Set after a failure as well, because the main loop runs until it sees this flag.
        committed.store(true);
    });

    int consumed = 0;
    const auto consume_all = [&] {
        for (int s = 0; s < SECTIONS; ++s) {
            // The two stamps bracket the consumption while commits go on. With 10 before and 12
            // after, a result of stamp 10, 11 or 12 is correct; 9 would be an outdated one handed
            // over.
            const std::int64_t before = registry->stamp("matches");
            const GateConsumption taken = gate.consume(buffer, sections[s]);
            const std::int64_t after = registry->stamp("matches");
            (void)buffer.operation_state(sections[s]);
            if (!taken.snapshot) continue;
            ++consumed;
            // Current at the hand-over, which lies between the two reads.
            const std::int64_t stamp = taken.snapshot->input_versions()->revision("matches");
            // The main thread is the one that invalidates, so its plain record is exact here and
            // no older revision may come out.
            EXPECT_EQ(taken.snapshot->revision(), invalidated[s]);
            EXPECT_LE(before, stamp);
            EXPECT_LE(stamp, after);
            // The value must come from the same commit as its version; a capture that mixed two
            // commits would fail here.
            EXPECT_EQ(taken.snapshot->value()["revision"].as_int(), stamp);
        }
    };

    for (int round = 1; !committed.load(); ++round) {
        consume_all();
        if (round % 8 == 0) {
            // Round 8 gives section 1, round 16 section 2, round 24 section 3 and round 32 section
            // 0.
            const int s = round / 8 % SECTIONS;
            // The buffer moves first and expected follows, so a worker that reads the new revision
            // finds the buffer already there. In the other order it could publish a revision the
            // section has not reached.
            buffer.invalidate(sections[s], ++invalidated[s]);
            expected[s].store(invalidated[s]);
        }
    }
    settled.store(true);
    while (publishing.load() > 0) consume_all();
    for (auto& thread : threads) thread.join();
    // Takes whatever was accepted after the last pass of the loop above.
    consume_all();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(consumed, 0);
    // The last attempt of each worker meets no commit or invalidation, which guarantees eight
    // acceptances whatever the timing was before.
    EXPECT_GE(accepted.load(), PUBLISHERS);
    EXPECT_TRUE(writes.idle());
    const auto refusals = recorder.events();
    for (const auto& sample : refusals) {
        // These snapshots carry versions and no deadline, so the missing and time refusals cannot
        // occur.
        EXPECT_TRUE(sample.reason == GATE_INPUTS_CHANGED || sample.reason == GATE_CHANNEL_CHANGED) << sample.reason;
    }
    for (int s = 0; s < SECTIONS; ++s) {
        // The results have been consumed by now, so the last good one is asked for.
        const ResultSnapshotPtr last = buffer.peek(sections[s], true);
        ASSERT_TRUE(last) << sections[s];
        EXPECT_EQ(last->revision(), invalidated[s]);
        EXPECT_TRUE(gate.check_result(last).accepted);
    }
}

}  // namespace
}  // namespace lorvane::runtime
