/*
 * Runs the window's stop as one ordered pass and collects the writers that may still be draining.
 * Named steps come first, then extensions, dialogs and calculation channels, then the remaining
 * steps. Closing a dialog or channel also registers it in groups_ and group_writers_; stop()
 * returns the writers, while worker_failures() reads the errors through groups_ afterwards.
 */
#include "ui/shell/shutdown_bridge.h"

#include <QObject>

#include <unordered_set>

#include "runtime/calculation/latest_request_scheduler.h"
#include "runtime/write_lifecycle.h"
#include "ui/core/latest_calculation.h"
#include "ui/shell/shutdown_closable.h"

namespace lorvane::ui {
namespace {

void run_named(shell::ShutdownPass& pass, ShutdownWindow& window, std::string_view name) {
    std::function<void()> operation = window.step(name);
    if (operation) pass.guarded(std::string(name), operation);
}

// Every channel below the roots, each once.
std::vector<LatestCalculation*> channels_below(const std::vector<QObject*>& roots) {
    std::vector<LatestCalculation*> channels;
    // findChildren searches recursively, so nested roots reach the same channel twice. The set
    // keeps the first find only, and that position decides the channel's number in the stop.
    std::unordered_set<const LatestCalculation*> seen;
    for (QObject* root : roots) {
        if (root == nullptr) continue;
        // findChildren leaves out the object it is called on, so a root that is itself a channel
        // needs its own test.
        if (auto* self = qobject_cast<LatestCalculation*>(root); self != nullptr && seen.insert(self).second) {
            channels.push_back(self);
        }
        for (LatestCalculation* channel : root->findChildren<LatestCalculation*>()) {
            if (seen.insert(channel).second) channels.push_back(channel);
        }
    }
    return channels;
}

}  // namespace

shell::ShutdownStop ShutdownBridge::stop() {
    // Both lists are rebuilt by each pass; without this a repeated stop would list its groups
    // twice.
    groups_.clear();
    group_writers_.clear();
    shell::ShutdownPass pass;

    window_.mark_closed();
    for (std::string_view name : STEPS_BEFORE_EXTENSIONS) run_named(pass, window_, name);

    const std::vector<std::function<void()>> extensions = window_.extension_closers();
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        // The number is the position in the list, so an empty closer still uses one: if the first
        // is empty, the second remains extension-1.
        if (extensions[i]) pass.guarded(std::string(EXTENSION_STEP_PREFIX) + std::to_string(i), extensions[i]);
    }

    for (std::string_view name : STEPS_BEFORE_DIALOGS) run_named(pass, window_, name);

    for (std::string_view name : SHUTDOWN_DIALOGS) {
        std::shared_ptr<ShutdownClosable> dialog = window_.open_dialog(name);
        if (!dialog) continue;
        const std::string group(name);
        // Registration follows the close, so a close that throws leaves the dialog out of both
        // lists. The stored closures share ownership of the dialog and can be asked after this
        // loop has let go of it.
        pass.guarded(group, [&] {
            dialog->close_for_shutdown();
            groups_.push_back({group, [dialog] { return dialog->writes().errors(); }});
            group_writers_.push_back({group, [dialog] { return dialog->writes().idle(); }});
        });
    }

    std::size_t number = 0;
    for (LatestCalculation* channel : channels_below(window_.calculation_roots())) {
        // The number advances outside the guarded call, so names run calculation-0, calculation-1
        // and so on even when a close fails.
        const std::string group = std::string(CALCULATION_STEP_PREFIX) + std::to_string(number++);
        pass.guarded(group, [&] {
            // The closures hold the scheduler rather than the channel, so they can still answer
            // once the channel object has been destroyed.
            std::shared_ptr<runtime::LatestRequestScheduler> core = channel->core();
            channel->close();
            groups_.push_back({group, [core] { return core->writes().errors(); }});
            group_writers_.push_back({group, [core] { return core->writes().idle(); }});
        });
    }

    for (std::string_view name : STEPS_AFTER_CALCULATIONS) run_named(pass, window_, name);
    window_.clear_refresh_queue();
    run_named(pass, window_, CAPTURE_LOCK_STEP);

    // The window's own writers come first, followed by dialogs and then calculations in the order
    // they were closed.
    std::vector<shell::ShutdownWriter> writers = window_.writers();
    writers.insert(writers.end(), group_writers_.begin(), group_writers_.end());
    return shell::ShutdownStop{std::move(writers), pass.take_diagnostics()};
}

std::vector<shell::ShutdownDiagnostic> ShutdownBridge::worker_failures() const {
    std::vector<ShutdownWriterGroup> groups = groups_;
    std::vector<ShutdownWriterGroup> fixed = window_.writer_groups();
    groups.insert(groups.end(), fixed.begin(), fixed.end());
    std::vector<shell::ShutdownDiagnostic> failures;
    for (const ShutdownWriterGroup& group : groups) {
        if (!group.errors) continue;
        // Errors are read anew on each call, and a group with two errors yields two entries under
        // the same name.
        for (std::string& error : group.errors()) failures.emplace_back(group.name, std::move(error));
    }
    return failures;
}

}  // namespace lorvane::ui
