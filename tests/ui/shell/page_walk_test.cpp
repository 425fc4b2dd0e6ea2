// Every page of a signed-in window at a real history size, worked through
// its own controls with the stall probe watching: the walk ends (no hang, no
// failure) and reaches every page and its controls.
#include "ui/support/page_walk.h"

#include <QTabWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "support/fixtures.h"
#include "ui/shell/window.h"

namespace lorvane::test {
namespace {

TEST(PageWalk, EveryPageAndItsControlsAnswer) {
    const TempDir dir;
    PageWalkOptions options;
    options.root = dir.path();
    options.stored_matches = 2000;
    options.settle = std::chrono::milliseconds(20);
    options.quiet = std::chrono::milliseconds(40);
    options.controls_per_kind = 3;
    options.choices_per_selector = 2;
    PageWalk walk(options);
    const PageWalkReport report = walk.run();

    std::set<std::string> opened;
    std::set<std::string> worked;
    std::string walked;
    std::size_t openings = 0;
    for (const WalkStep& step : report.steps) {
        const bool opening = step.action.starts_with("open");
        openings += opening ? 1 : 0;
        (opening ? opened : worked).insert(step.page);
        walked += step.page + ": " + step.action + "\n";
    }
    // Every page once, the four sidebar sections, and the Advisor again for
    // the session's own events.
    const int pages = walk.window().tabs()->count();
    EXPECT_EQ(openings, static_cast<std::size_t>(pages) + 5) << walked;
    for (const auto& page : walk.window().page_meta()) {
        // The Published Meta inspector is shown inside Global decks.
        if (!page.sidebar_title.empty() && page.sidebar_title != "Published meta") {
            EXPECT_TRUE(worked.contains(page.sidebar_title)) << page.sidebar_title;
        }
    }
    for (const char* section : {"Evidence Alchemy", "Spy Reports", "Stream Replays", "My history"}) {
        EXPECT_TRUE(opened.contains(section)) << section;
    }
    EXPECT_TRUE(worked.contains("Spy Reports")) << walked;
    EXPECT_GT(report.steps.size(), 3U * pages) << walked;
    EXPECT_EQ(walk.window().tabs()->currentIndex(), 0);
    EXPECT_GE(report.longest_milliseconds, report.p95_milliseconds);
}

}  // namespace
}  // namespace lorvane::test
