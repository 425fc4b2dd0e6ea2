/*
 * Checks how a client shutdown is requested once, recorded and then reported as often as asked.
 * The coordinator calls stop() on its ports, keeps the diagnostics and the idle probes that come
 * back, and builds each receipt from them together with the current worker failures. Diagnostics
 * are thus fixed at the stop, while pending jobs and worker failures are read afresh. A stop that
 * throws leaves no request behind, so begin() may be called again.
 */
#include "features/shell/shutdown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/error.h"

namespace lorvane::shell {
namespace {

// Ports that record every stop and hand back what a test sets.
class RecordingPorts : public ShutdownPorts {
public:
    // The call is counted before it can fail, so a failed attempt shows in stops too.
    ShutdownStop stop() override {
        ++stops;
        if (fail_next) {
            // The flag is cleared before the throw, so exactly one stop fails and the next goes
            // through.
            fail_next = false;
            throw StateError("stop failed");
        }
        ShutdownPass pass;
        pass.guarded("commands", [] {});
        pass.guarded("updates", [] { throw ValueError("boom"); });
        // An exception without text is recorded under its type name, hence the expected pair of
        // "fealt" and "ValueError".
        pass.guarded("fealt", [] { throw ValueError(""); });
        pass.guarded("overlay", [this] { overlay_ran = true; });
        // The probe captures this and is run again for later receipts, so the ports must outlive
        // the coordinator that holds it.
        return ShutdownStop{{{"jobs", [this] { return jobs_idle.load(); }}}, pass.take_diagnostics()};
    }
    [[nodiscard]] std::vector<ShutdownDiagnostic> worker_failures() const override { return failures; }

    int stops = 0;
    bool fail_next = false;
    bool overlay_ran = false;
    std::atomic<bool> jobs_idle{false};
    std::vector<ShutdownDiagnostic> failures;
};

TEST(ClientShutdownCoordinator, StopsOnceAndAnswersFreshReceipts) {
    RecordingPorts ports;
    ClientShutdownCoordinator coordinator(ports);
    EXPECT_FALSE(coordinator.receipt().requested());

    const ShutdownReceipt first = coordinator.begin();
    EXPECT_TRUE(first.requested());
    EXPECT_TRUE(ports.overlay_ran);
    const std::vector<ShutdownDiagnostic> expected = {{"updates", "boom"}, {"fealt", "ValueError"}};
    EXPECT_EQ(first.diagnostics(), expected);
    EXPECT_EQ(first.pending(), std::vector<std::string>{"jobs"});

    // Both values change after the stop. The second begin() must pick them up without calling
    // stop() again.
    ports.jobs_idle = true;
    ports.failures = {{"calculation-0", "disk full"}};
    const ShutdownReceipt second = coordinator.begin();
    EXPECT_EQ(ports.stops, 1);
    EXPECT_EQ(second.diagnostics(), first.diagnostics());
    EXPECT_TRUE(second.drained());
    EXPECT_EQ(second.worker_failures(), ports.failures);
}

TEST(ClientShutdownCoordinator, AFailedStopIsTakenBackAndTriedAgain) {
    RecordingPorts ports;
    ports.fail_next = true;
    ClientShutdownCoordinator coordinator(ports);
    EXPECT_THROW((void)coordinator.begin(), StateError);
    // The request is withdrawn when the stop throws; if it stayed set, the next begin() would take
    // the shutdown as already requested and skip the stop.
    EXPECT_FALSE(coordinator.requested());
    EXPECT_FALSE(coordinator.receipt().requested());

    EXPECT_TRUE(coordinator.begin().requested());
    EXPECT_EQ(ports.stops, 2);
}

TEST(ShutdownReceipt, DerivesDrainedCompletedAndWritesSucceeded) {
    using Pairs = std::vector<ShutdownDiagnostic>;
    struct Case {
        std::vector<std::string> pending;
        Pairs diagnostics;
        Pairs failures;
        bool drained, completed, writes_succeeded;
    };
    // The flags build on one another: drained needs an empty pending list, completed also needs no
    // diagnostics, and writes_succeeded also needs no worker failures. The last row is thus
    // completed, yet its writes did not succeed.
    const std::vector<Case> cases = {
        {{}, {}, {}, true, true, true},
        {{"jobs"}, {}, {}, false, false, false},
        {{}, {{"updates", "boom"}}, {}, true, false, false},
        {{}, {}, {{"calculation-0", "disk full"}}, true, true, false},
    };
    for (const Case& c : cases) {
        const ShutdownReceipt receipt(true, c.pending, c.diagnostics, c.failures);
        EXPECT_EQ(std::make_tuple(receipt.drained(), receipt.completed(), receipt.writes_succeeded()),
                  std::make_tuple(c.drained, c.completed, c.writes_succeeded))
            << c.pending.size() << c.diagnostics.size() << c.failures.size();
    }
    // Empty lists are not enough: without a request nothing counts as completed.
    EXPECT_FALSE(ShutdownReceipt(false, {}, {}, {}).completed());
}

TEST(ShutdownPass, RecordsEveryFailingStepUnderItsNameAndGoesOn) {
    ShutdownPass pass;
    int ran = 0;
    pass.guarded("a", [&] { ++ran; throw std::runtime_error("plain"); });
    // An int is no std::exception and carries no text, so the pass records "UnknownError" and
    // still runs step c.
    pass.guarded("b", [&] { ++ran; throw 7; });
    pass.guarded("c", [&] { ++ran; });
    EXPECT_EQ(ran, 3);
    const std::vector<ShutdownDiagnostic> expected = {{"a", "plain"}, {"b", "UnknownError"}};
    EXPECT_EQ(pass.diagnostics(), expected);
}

}  // namespace
}  // namespace lorvane::shell
