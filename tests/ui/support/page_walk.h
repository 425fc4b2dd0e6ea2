#pragma once

// A walk of every page of a signed-in main window at real size, with the
// GUI thread's stall probe watching: the window against an in-process
// development server (its published world), an account file of many stored
// matches, a detected Standard rank; then each page opened through the
// window's own "ui.page" command and each of its filters, selectors, tabs,
// pagers, toggles and search boxes worked by QTest clicks and keys, and the
// session's own events (a region change, a new publication, a captured game).
// Each action's longest span of the GUI thread is kept.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/value.h"

namespace lorvane::ui {
class StallMonitor;
class Window;
}  // namespace lorvane::ui

namespace lorvane::test {

struct WalkStep {
    std::string page;
    std::string action;
    // The longest span of the GUI thread from the action until it settled.
    double longest_milliseconds = 0.0;
    std::string cause;
};

struct PageWalkOptions {
    std::filesystem::path root;
    std::size_t stored_matches = 10000;
    // After each action the loop runs at least this long, and on until the
    // account lane is free and no span longer than the threshold came for
    // `quiet`.
    std::chrono::milliseconds settle{250};
    std::chrono::milliseconds quiet{150};
    // Per page, at most this many controls of each kind are worked, and at
    // most this many choices of each selector.
    std::size_t controls_per_kind = 8;
    std::size_t choices_per_selector = 4;
    // Called after each action (a test checks the window still answers).
    std::function<void(const WalkStep&)> after_step;
};

struct PageWalkReport {
    std::vector<WalkStep> steps;
    double longest_milliseconds = 0.0;
    // Over the steps' longest spans.
    double p95_milliseconds = 0.0;
    // The monitor's own summary of every span over its threshold.
    Value summary;
};

class PageWalk {
public:
    explicit PageWalk(PageWalkOptions options);
    ~PageWalk();
    PageWalk(const PageWalk&) = delete;
    PageWalk& operator=(const PageWalk&) = delete;

    // The window, shown at 1600 x 900, after its first public synchronisation.
    [[nodiscard]] ui::Window& window() const noexcept;
    // Walks every page once.
    PageWalkReport run();

private:
    struct World;
    std::unique_ptr<World> world_;
};

}  // namespace lorvane::test
