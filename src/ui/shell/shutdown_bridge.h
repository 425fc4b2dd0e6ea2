#pragma once

// The window's side of the once-only stop: the stop steps in their fixed
// order, each guarded and recorded under its name, over a small port that
// the main window implements. A step the window answers no operation for
// (a page never built, a timer never made) is skipped.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QPointer>

#include "features/shell/shutdown.h"

class QObject;

namespace lorvane::runtime {
class WriteLifecycle;
}

namespace lorvane::ui {

class ShutdownClosable;

// The named steps the bridge asks the window for, in stop order, around the
// numbered extension, dialog and calculation steps.
inline constexpr std::string_view STEPS_BEFORE_EXTENSIONS[] = {
    "commands", "domain-changes", "derived-results", "account-session", "jobs",
    "updates",  "fealt",          "overlay",         "tour",
};
inline constexpr std::string_view STEPS_BEFORE_DIALOGS[] = {"capture", "recovery", "replays"};
inline constexpr std::string_view SHUTDOWN_DIALOGS[] = {"_history_setup", "_feedback_dialog"};
inline constexpr std::string_view STEPS_AFTER_CALCULATIONS[] = {
    "settings",
    "advisor_calculation",
    "variation_calculation",
    "deck_preferences_calculation",
    "catalog_library",
    "tournament_lab",
    "card_collection",
    "observer_page",
    "global-voting",
    "deck-art-cache",
    "capture_timer",
    "rank_timer",
    "sync_timer",
    "deck_metadata_timer",
    "snapshot_timer",
    "personal_publication_timer",
    "estimation_save_timer",
    "rank-reader",
};
inline constexpr std::string_view CAPTURE_LOCK_STEP = "capture-lock";
inline constexpr std::string_view EXTENSION_STEP_PREFIX = "extension-";
inline constexpr std::string_view CALCULATION_STEP_PREFIX = "calculation-";

// A writer group that lists its errors for the receipt's worker failures.
struct ShutdownWriterGroup {
    std::string name;
    std::function<std::vector<std::string>()> errors;
};

// What the main window offers the stop.
class ShutdownWindow {
public:
    virtual ~ShutdownWindow() = default;
    // Marks the window closed (unguarded).
    virtual void mark_closed() = 0;
    // The operation of a named step, or none when its object does not exist.
    [[nodiscard]] virtual std::function<void()> step(std::string_view name) = 0;
    // close_plugin of each extension page, in creation order.
    [[nodiscard]] virtual std::vector<std::function<void()>> extension_closers() { return {}; }
    // The dialog of that name while the window holds it, else null.
    [[nodiscard]] virtual std::shared_ptr<ShutdownClosable> open_dialog(std::string_view name) = 0;
    // The roots below which every latest-calculation channel is collected
    // (the window and its design canvas).
    [[nodiscard]] virtual std::vector<QObject*> calculation_roots() = 0;
    // Empties the scheduled refresh queue (unguarded).
    virtual void clear_refresh_queue() = 0;
    // The window's durable writers in receipt order, present ones only.
    [[nodiscard]] virtual std::vector<shell::ShutdownWriter> writers() = 0;
    // Its writer groups for the worker failures, in order, present ones only.
    [[nodiscard]] virtual std::vector<ShutdownWriterGroup> writer_groups() const = 0;
};

class ShutdownBridge final : public shell::ShutdownPorts {
public:
    // The window must outlive the bridge.
    explicit ShutdownBridge(ShutdownWindow& window) : window_(window) {}

    shell::ShutdownStop stop() override;
    [[nodiscard]] std::vector<shell::ShutdownDiagnostic> worker_failures() const override;

    // The groups registered by the dialog and calculation steps.
    [[nodiscard]] const std::vector<ShutdownWriterGroup>& registered_groups() const noexcept { return groups_; }

private:
    ShutdownWindow& window_;
    std::vector<ShutdownWriterGroup> groups_;
    std::vector<shell::ShutdownWriter> group_writers_;
};

}  // namespace lorvane::ui
