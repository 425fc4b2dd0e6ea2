// The Global voting inspector widget: its target selector reaches the
// inspector through the real command router and bridge, its channel is the
// "global-voting" calculation, and close ends it all.
#include "ui/advisor/recipe/global_voting_inspector.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "base/error.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/commands/command_router.h"
#include "runtime/page_queries.h"
#include "runtime/versions/snapshot_leases.h"
#include "ui/core/command_bridge.h"
#include "ui/core/command_group.h"
#include "ui/core/latest_calculation.h"

namespace lorvane::ui {
namespace {

// A payload the preview refuses: the calculation fails on its worker.
Value inspector_test_snapshot() {
    return Value::map({{"publication_id", "pub-1"}, {"voting", Value::map({{"names", Value::map({{"x", "X"}})}})}});
}

// Reads the target from the query store rather than from the combo box, so a match shows that the
// choice went all the way through the bridge. The result is empty while no query has been applied.
std::string inspector_applied_target(const runtime::QueryStateStore& queries) {
    const runtime::QuerySnapshotPtr applied = queries.snapshot("global-voting");
    if (!applied) return {};
    return applied->query_as<runtime::PageQuery>()->selector("target")->as_string();
}

TEST(GlobalVotingInspector, TheTargetCommandRunsThroughTheBridgeUntilClose) {
    auto router = std::make_shared<runtime::ClientCommandRouter>();
    UiCommandBridge bridge(router);
    // The inspector is given the store and the bridge by pointer, so both are declared before it
    // and outlive it.
    runtime::QueryStateStore queries;
    QWidget parent;
    QWidget anchor(&parent);
    GlobalVotingInspector inspector(&anchor, &parent, nullptr, nullptr, std::make_shared<runtime::ResultBuffer>(),
                                    &queries, &bridge);
    EXPECT_TRUE(inspector.isHidden());
    EXPECT_EQ(inspector.anchor(), &anchor);
    QComboBox* target = inspector.target();
    EXPECT_EQ(target->accessibleName(), QStringLiteral("Health reference rank"));
    ASSERT_EQ(target->count(), 6);
    EXPECT_EQ(target->itemText(0), QStringLiteral("Auto · your rank"));
    // Auto carries no item data, unlike a named rank such as the one at index 4.
    EXPECT_FALSE(target->itemData(0).isValid());
    EXPECT_EQ(target->itemData(4).toString(), QStringLiteral("Diamond + Legend"));
    ASSERT_NE(inspector.channel(), nullptr);
    EXPECT_EQ(inspector.channel()->core()->section(), "global-voting");
    EXPECT_EQ(inspector.channel()->core()->priority(), 2);
    ASSERT_EQ(inspector.commands().registered().size(), 1U);
    // A search with rfind from position 0 can match only at the very start, so a result of 0 means
    // that the name begins with "voting.".
    EXPECT_EQ(inspector.commands().registered().front().rfind("voting.", 0), 0U);

    inspector.set_snapshot(inspector_test_snapshot(), std::string("All"));
    // "All" does not name a rank, so Auto falls back to Top 100 and says so in its label. The
    // applied query holds the resolved target, not the word Auto.
    EXPECT_EQ(target->itemText(0), QStringLiteral("Auto · unknown rank, Top 100 health"));
    EXPECT_EQ(inspector_applied_target(queries), "Top 100");

    target->setCurrentIndex(target->findText(QStringLiteral("Diamond + Legend")));
    EXPECT_EQ(inspector_applied_target(queries), "Diamond + Legend");
    EXPECT_EQ(inspector.selected_target(), std::optional<std::string>("Diamond + Legend"));
    // The failed preview leaves no pools.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !inspector.channel()->running(); }, 10000));
    EXPECT_EQ(inspector.core().pools(), nullptr);

    inspector.close();
    EXPECT_TRUE(inspector.core().closed());
    EXPECT_TRUE(inspector.commands().closed());
    EXPECT_TRUE(inspector.commands().registered().empty());
    // The combo box is still there after close and can take a new index. The store keeping the
    // earlier target shows that the change no longer runs a command.
    target->setCurrentIndex(target->findText(QStringLiteral("Top 300")));
    EXPECT_EQ(inspector_applied_target(queries), "Diamond + Legend");
}

TEST(GlobalVotingInspector, StaleInputsAskForEvidenceOnce) {
    auto registry = std::make_shared<runtime::DatasetVersionRegistry>("/profiles/inspector");
    auto builder = std::make_shared<runtime::CalculationRequestBuilder>(std::make_shared<runtime::SnapshotLeaseProvider>(
        registry, std::map<runtime::DatasetRef, runtime::SourceReader>{}));
    // Builder and gate are made over the same registry, which the constructor insists on.
    auto gate = std::make_shared<runtime::CalculationResultGate>(registry);
    QWidget parent;
    GlobalVotingInspector inspector(&parent, &parent, builder, gate);
    QSignalSpy refreshes(&inspector, &GlobalVotingInspector::evidenceRefreshRequested);
    inspector.set_snapshot(inspector_test_snapshot(), std::string("Legend"), std::nullopt);
    // An identical second snapshot must not raise a second request, so the count below stays at 1.
    inspector.set_snapshot(inspector_test_snapshot(), std::string("Legend"), std::nullopt);
    EXPECT_EQ(refreshes.count(), 1);
    EXPECT_FALSE(inspector.channel()->running());

    auto other_gate = std::make_shared<runtime::CalculationResultGate>(
        std::make_shared<runtime::DatasetVersionRegistry>("/profiles/elsewhere"));
    // A gate over a different registry is refused while the inspector is being constructed.
    // ADD_FAILURE is reached only if the constructor returns, and the message is compared because
    // the type ValueError alone would not tell which check had thrown.
    try {
        GlobalVotingInspector refused(&parent, &parent, builder, other_gate);
        ADD_FAILURE() << "no error";
    } catch (const ValueError& error) {
        EXPECT_EQ(std::string(error.what()), "Global preview requires the shared version authority");
    }
}

}  // namespace
}  // namespace lorvane::ui
