// The window's stop pass over a window port of real widgets, real
// latest-calculation channels and a real dialog with a write lifecycle.

#include "ui/shell/shutdown_bridge.h"

#include <QDialog>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "features/shell/shutdown.h"
#include "runtime/write_lifecycle.h"
#include "ui/core/latest_calculation.h"
#include "ui/shell/shutdown_closable.h"

namespace lorvane::ui {
namespace {

// A dialog the window holds while it stops.
class SetupDialog : public QDialog {
public:
    // Closing the lifecycle does not finish a ticket accepted earlier: the second test still finds
    // this dialog pending after the stop pass, until its ticket ends.
    void close_for_shutdown() {
        closed = true;
        writes_.close();
    }
    [[nodiscard]] const runtime::WriteLifecycle& writes() const { return writes_; }
    // Mutable access, so a test can take a write ticket before the stop pass closes the lifecycle.
    runtime::WriteLifecycle& lifecycle() { return writes_; }
    bool closed = false;

private:
    runtime::WriteLifecycle writes_;
};

// A window of real widgets whose steps record their names.
class StoppingWindow : public ShutdownWindow {
public:
    StoppingWindow() {
        // The three channels sit at different depths: one on the window, one on the canvas and one
        // on a widget inside the canvas. Qt parentage owns them all, so they go with the window.
        canvas = new QWidget(&window);
        new LatestCalculation(&window);
        new LatestCalculation(canvas);
        auto* nested = new QWidget(canvas);
        new LatestCalculation(nested);
        dialog = new SetupDialog;
        // The flag is passed again because setParent with a parent alone resets the window flags
        // and would turn the dialog into an embedded child.
        dialog->setParent(&window, Qt::Dialog);
        for (const char* name : {"commands", "domain-changes", "derived-results", "account-session", "jobs",
                                 "updates", "fealt", "capture", "recovery", "settings", "advisor_calculation",
                                 "deck-art-cache", "capture_timer", "rank_timer", "rank-reader", "capture-lock"}) {
            // Capturing the bare pointer is sound because the names are string literals, which
            // outlive the loop. The map is sorted by name, so the order in which steps run comes
            // from the coordinator, not from this list.
            steps[name] = [this, name] { ran.emplace_back(name); };
        }
        // Replaces the plain step. It records its name before throwing, so the run order and the
        // failure can be checked apart.
        steps["updates"] = [this] {
            ran.emplace_back("updates");
            throw ValueError("boom");
        };
        // The test expects this failure in the diagnostics under its error type, "ValueError".
        steps["fealt"] = [this] {
            ran.emplace_back("fealt");
            throw ValueError("");
        };
    }

    void mark_closed() override { ran.emplace_back("<closed>"); }
    // An unknown name gives an empty std::function, and calling one throws std::bad_function_call,
    // so the caller has to test it first. The second test gets here by erasing two steps.
    std::function<void()> step(std::string_view name) override {
        const auto found = steps.find(std::string(name));
        return found == steps.end() ? std::function<void()>() : found->second;
    }
    std::vector<std::function<void()>> extension_closers() override {
        return {[this] { ran.emplace_back("extension"); }};
    }
    std::shared_ptr<ShutdownClosable> open_dialog(std::string_view name) override {
        return name == "_history_setup" ? closable_dialog(dialog.data()) : nullptr;
    }
    // The canvas lies inside the window, so a search from both roots meets its two channels twice.
    // The bridge must still register three groups, not five.
    std::vector<QObject*> calculation_roots() override { return {&window, canvas}; }
    void clear_refresh_queue() override { ran.emplace_back("<queue cleared>"); }
    // The idle state is read through `this` at the time of asking, so a flag changed after begin()
    // shows in a later receipt. "collection" is idle throughout and must not appear as pending.
    std::vector<shell::ShutdownWriter> writers() override {
        return {{"jobs", [this] { return jobs_idle; }}, {"collection", [] { return true; }}};
    }
    std::vector<ShutdownWriterGroup> writer_groups() const override {
        return {{"jobs", [this] { return jobs_errors; }}};
    }

    QWidget window;
    QWidget* canvas = nullptr;
    QPointer<SetupDialog> dialog;
    std::map<std::string, std::function<void()>> steps;
    std::vector<std::string> ran;
    bool jobs_idle = true;
    std::vector<std::string> jobs_errors;
};

TEST(ShutdownBridge, RunsTheStepsInOrderOnceAndRecordsFailuresUnderTheirNames) {
    StoppingWindow window;
    ShutdownBridge bridge(window);
    shell::ClientShutdownCoordinator coordinator(bridge);

    const shell::ShutdownReceipt receipt = coordinator.begin();
    // The order is the contract: the window is marked closed first and the capture lock is
    // released last. "updates" and "fealt" throw, yet all the steps after them still run.
    const std::vector<std::string> expected = {
        "<closed>", "commands", "domain-changes", "derived-results", "account-session", "jobs", "updates", "fealt",
        "extension", "capture", "recovery", "settings", "advisor_calculation", "deck-art-cache", "capture_timer",
        "rank_timer", "rank-reader", "<queue cleared>", "capture-lock",
    };
    EXPECT_EQ(window.ran, expected);
    const std::vector<shell::ShutdownDiagnostic> diagnostics = {{"updates", "boom"}, {"fealt", "ValueError"}};
    EXPECT_EQ(receipt.diagnostics(), diagnostics);
    EXPECT_TRUE(window.dialog->closed);

    // Every channel closed once: three below the window and its canvas.
    for (LatestCalculation* channel : window.window.findChildren<LatestCalculation*>()) {
        EXPECT_TRUE(channel->writes().closed());
    }
    std::vector<std::string> groups;
    for (const auto& group : bridge.registered_groups()) groups.push_back(group.name);
    EXPECT_EQ(groups, (std::vector<std::string>{"_history_setup", "calculation-0", "calculation-1", "calculation-2"}));
    // Drained and completed differ: no write is pending here, but the receipt with two failed
    // steps does not count as completed.
    EXPECT_TRUE(receipt.drained());
    EXPECT_FALSE(receipt.completed());

    (void)coordinator.begin();
    // A second begin() runs no step again: the record stays at 19 entries.
    EXPECT_EQ(window.ran.size(), expected.size());
}

TEST(ShutdownBridge, PendingWritersAndLateFailuresReachTheReceipt) {
    StoppingWindow window;
    // Without the two throwing steps, what the receipt says depends on the writers alone.
    window.steps.erase("updates");
    window.steps.erase("fealt");
    std::optional<runtime::WriteTicket> ticket = window.dialog->lifecycle().accept();
    ASSERT_TRUE(ticket.has_value());
    window.jobs_idle = false;

    ShutdownBridge bridge(window);
    shell::ClientShutdownCoordinator coordinator(bridge);
    shell::ShutdownReceipt receipt = coordinator.begin();
    // The plain writer comes first, then the dialog's group. The idle "collection" and the three
    // calculation channels are left out.
    EXPECT_EQ(receipt.pending(), (std::vector<std::string>{"jobs", "_history_setup"}));
    EXPECT_FALSE(receipt.drained());

    window.jobs_idle = true;
    (void)ticket->finish("disk full");
    // Set after begin(), so the error can reach the receipt only if receipt() asks the groups
    // again.
    window.jobs_errors = {"Server error 500"};
    receipt = coordinator.receipt();
    EXPECT_TRUE(receipt.completed());
    // A write that ended in an error is still ended: the stop is completed, but its writes did not
    // succeed.
    EXPECT_FALSE(receipt.writes_succeeded());
    const std::vector<shell::ShutdownDiagnostic> failures = {{"_history_setup", "disk full"},
                                                             {"jobs", "Server error 500"}};
    EXPECT_EQ(receipt.worker_failures(), failures);
}

}  // namespace
}  // namespace lorvane::ui
