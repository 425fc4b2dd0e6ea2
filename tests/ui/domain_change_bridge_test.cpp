// The domain change bridge on the real event loop, over a real registry with
// real owners publishing from worker threads and the router of the window's
// graph.
#include "ui/core/domain_change_bridge.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/captured_reports.h"
#include "ui/domain_session.h"
#include "ui/core/domain_plan_dispatch.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {
namespace {

using runtime::InvalidationPlan;
using test::Session;
using test::TestOwner;
using test::TestWindow;

// Delivers every event posted so far, as the event loop would.
void deliver() { QCoreApplication::processEvents(); }

// The spy stores each emission as a list of `QVariant` arguments, so the plan is unpacked from the
// first argument of emission `i`. The index must be below the spy's count.
InvalidationPlan plan_of(const QSignalSpy& spy, qsizetype i) { return spy.at(i).at(0).value<InvalidationPlan>(); }

// Order and duplicates are lost here, so a test that cares about either has to compare the vector
// itself.
std::set<std::string> section_set(const std::vector<std::string>& sections) {
    return {sections.begin(), sections.end()};
}

// The order of the members matters. The bridge is built from the session's registry and router,
// and the spy from the bridge, and destruction runs the other way round, so nothing outlives what
// it was built from.
struct Bridged {
    Session session;
    std::unique_ptr<DomainChangeBridge> bridge =
        std::make_unique<DomainChangeBridge>(session.registry, session.router);
    QSignalSpy changed{bridge.get(), &DomainChangeBridge::changed};
};

TEST(DomainChangeBridge, SubscribesToTheGraphsSourcesAndScopeFields) {
    Bridged b;
    EXPECT_EQ(b.bridge->subscription()->sources(), b.session.router.sources());
    EXPECT_EQ(b.bridge->subscription()->scope_fields(), b.session.router.scope_fields());
    EXPECT_FALSE(b.bridge->closed());
}

TEST(DomainChangeBridge, BurstOfWorkerCommitsDrainsOnceWithEveryChange) {
    Bridged b;
    std::vector<TestOwner*> owners{&b.session.matches, &b.session.rank, &b.session.collection_eu,
                                   &b.session.metadata};
    // The vector has its full size before the threads start, and each worker writes only its own
    // element, so no lock is needed.
    std::vector<std::optional<runtime::VersionCommitReceipt>> first(owners.size());
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < owners.size(); ++i) {
        workers.emplace_back([&, i] {
            for (int n = 0; n < 250; ++n) {
                runtime::VersionCommitReceipt receipt = owners[i]->publish(Value(n));
                if (n == 0) first[i] = std::move(receipt);
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    // Four workers have made 250 commits each by now, 1000 in all, but this thread has not
    // processed events since, so the drain is still waiting.
    EXPECT_EQ(b.changed.count(), 0) << "nothing is drained before the event loop runs";

    deliver();
    ASSERT_EQ(b.changed.count(), 1);
    std::set<std::string> expected;
    for (const auto& receipt : first) {
        // One receipt per owner is enough to work out the expected result: the plans of the first
        // commits are routed one by one and their sections united. The merged plan has to name the
        // same sections.
        const InvalidationPlan one = b.session.router.route(*receipt, receipt->scope().region_scope());
        expected.insert(one.sections.begin(), one.sections.end());
    }
    const InvalidationPlan merged = plan_of(b.changed, 0);
    EXPECT_EQ(section_set(merged.sections), expected);
    // The set comparison above would hide a section listed twice; comparing the sizes brings it
    // out.
    EXPECT_EQ(merged.sections.size(), expected.size()) << "each section once";
    const std::set<std::string> reasons_seen = [&] {
        std::set<std::string> out;
        for (const auto& reason : merged.reasons) {
            for (const auto& key : reason.datasets) out.insert(key.text());
        }
        return out;
    }();
    EXPECT_EQ(reasons_seen, (std::set<std::string>{"matches/ALL", "rank/ALL", "owned_collection/EU",
                                                   "metadata/ALL"}));

    // A finished drain must not use up the wake-up for good: a later commit schedules a new one,
    // while a further pass without a commit emits nothing.
    b.session.matches.publish();
    deliver();
    EXPECT_EQ(b.changed.count(), 2);
    deliver();
    EXPECT_EQ(b.changed.count(), 2) << "nothing new, nothing emitted";
}

TEST(DomainChangeBridge, CommitOnTheGuiThreadIsDrainedLater) {
    Bridged b;
    b.session.rank.publish();
    // Even on the bridge's own thread the signal is not emitted inside `publish`, so the
    // committing code is never re-entered by the handlers of its own change.
    EXPECT_EQ(b.changed.count(), 0);
    deliver();
    ASSERT_EQ(b.changed.count(), 1);
    EXPECT_EQ(plan_of(b.changed, 0).sections, (std::vector<std::string>{"advisor-query", "fealt-progress"}));
}

TEST(DomainChangeBridge, DatasetOutsideTheGraphWakesNothing) {
    Bridged b;
    b.session.unread.publish();
    deliver();
    EXPECT_EQ(b.changed.count(), 0);
    // The missing signal alone could also mean that a change was kept but not announced. Taking
    // from the subscription and getting nothing rules that out.
    EXPECT_FALSE(b.bridge->subscription()->take().has_value()) << "the subscription kept nothing";
}

TEST(DomainChangeBridge, CloseDropsQueuedAndLaterDrains) {
    Bridged b;
    b.session.matches.publish();
    // The close comes between the commit and the event pass, so a drain is already queued and has
    // to be dropped when it is delivered. The later commits check that a closed subscription
    // starts no new one.
    b.bridge->close();
    EXPECT_TRUE(b.bridge->closed());
    EXPECT_TRUE(b.bridge->subscription()->closed());
    deliver();
    b.session.matches.publish();
    b.session.collection_eu.publish();
    deliver();
    EXPECT_EQ(b.changed.count(), 0);
    b.bridge->close();  // a second close changes nothing
    EXPECT_TRUE(b.bridge->closed());
}

TEST(DomainChangeBridge, DeletedWhileAWorkerKeepsCommitting) {
    Session session;
    std::atomic<bool> stop{false};
    // This counter is atomic because the worker writes it and the test reads it; `emitted` below
    // is a plain `int`, since the bridge emits on the GUI thread.
    std::atomic<int> commits{0};
    std::thread worker([&] {
        for (int n = 0; n < 1'000'000 && !stop.load(); ++n) {
            session.matches.publish();
            commits.fetch_add(1);
        }
    });
    int emitted = 0;
    auto bridge = std::make_unique<DomainChangeBridge>(session.registry, session.router);
    QObject::connect(bridge.get(), &DomainChangeBridge::changed, [&emitted] { ++emitted; });
    ASSERT_TRUE(test::wait_until([&] { return emitted >= 3; })) << "the bridge drains while the worker commits";

    // The bridge goes away while commits are still arriving, so a notification or a queued drain
    // may be under way at this very moment.
    bridge.reset();
    const int emitted_before = emitted;
    const int commits_at_delete = commits.load();
    // Waiting for 200 more commits makes sure that the registry has really published without the
    // bridge, and that the worker was not held up by its removal.
    ASSERT_TRUE(test::wait_until([&] { return commits.load() >= commits_at_delete + 200; }));
    deliver();
    stop = true;
    worker.join();
    deliver();
    EXPECT_EQ(emitted, emitted_before);
}

TEST(DomainChangeBridge, FailingDispatchIsReportedAndTheNextCommitIsDispatched) {
    ::lorvane::test::CapturedReports reports;
    Bridged b;
    TestWindow window(b.session);
    window.failing_call = "refresh_directory";
    // The guard catches the dispatcher's exception inside the slot, because Qt does not support
    // exceptions thrown through its signal delivery. The label it is given is the one that opens
    // the report line.
    QObject::connect(b.bridge.get(), &DomainChangeBridge::changed, b.bridge.get(),
                     guarded(DOMAIN_PLAN_DISPATCH,
                             [&window](const InvalidationPlan& plan) { dispatch_domain_plan(window, plan); }));

    b.session.matches.publish();
    deliver();
    EXPECT_EQ(reports.lines(),
              (std::vector<std::string>{"domain plan dispatch: ValueError: refresh_directory failed"}));
    // The failing call is in the list as well, so the window records a call before it throws.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"refresh_directory"}));

    // With the fault removed, the same kind of commit must be dispatched again: a second call is
    // recorded, the single old report stays alone and the bridge has emitted twice.
    window.failing_call.clear();
    b.session.matches.publish();
    deliver();
    EXPECT_EQ(window.calls, (std::vector<std::string>{"refresh_directory", "refresh_directory"}));
    EXPECT_EQ(reports.lines().size(), 1U);
    EXPECT_EQ(b.changed.count(), 2);
}

}  // namespace
}  // namespace lorvane::ui
