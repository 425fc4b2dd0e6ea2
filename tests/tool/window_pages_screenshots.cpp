// The sample main window of "main-window" on its other pages, as the shell
// frames them (caption, margins, status bar): "window-cards",
// "window-global-decks", "window-global-stats", "window-tournament-lab" and
// "window-spy-reports".
#include <QTabWidget>
#include <QWidget>

#include <memory>

#include "tool/screenshots.h"
#include "tool/window_screenshot.h"
#include "ui/shell/window.h"

namespace {

// Registers five pictures of the sample main window, each made from a newly built window. Four
// select a tab by its index and wait for the Global Stats view to settle; the fifth opens a
// section of the Advisor. The page numbers are positions in the window's tab widget and have to
// follow any change in tab order.
constexpr int WINDOW_PAGE_CARDS = 2;
constexpr int WINDOW_PAGE_GLOBAL_DECKS = 8;
constexpr int WINDOW_PAGE_GLOBAL_STATS = 10;
constexpr int WINDOW_PAGE_TOURNAMENT_LAB = 11;
// Counts Advisor sections, not tabs, so it may share the value 2 with the Cards page.
constexpr int WINDOW_SECTION_SPY_REPORTS = 2;

std::unique_ptr<QWidget> window_on_page(lorvane::tool::ScreenshotContext& context, int page) {
    context.own_window = true;
    auto window = lorvane::tool::make_sample_main_window(context);
    window->tabs()->setCurrentIndex(page);
    // The sample window was settled once already, but on its first page. Waiting again after the
    // switch keeps a view that is still pending out of the picture.
    lorvane::tool::settle_global_stats(*window);
    return window;
}

std::unique_ptr<QWidget> make_window_cards(lorvane::tool::ScreenshotContext& context) {
    return window_on_page(context, WINDOW_PAGE_CARDS);
}

std::unique_ptr<QWidget> make_window_global_decks(lorvane::tool::ScreenshotContext& context) {
    return window_on_page(context, WINDOW_PAGE_GLOBAL_DECKS);
}

std::unique_ptr<QWidget> make_window_global_stats(lorvane::tool::ScreenshotContext& context) {
    return window_on_page(context, WINDOW_PAGE_GLOBAL_STATS);
}

std::unique_ptr<QWidget> make_window_tournament_lab(lorvane::tool::ScreenshotContext& context) {
    return window_on_page(context, WINDOW_PAGE_TOURNAMENT_LAB);
}

std::unique_ptr<QWidget> make_window_spy_reports(lorvane::tool::ScreenshotContext& context) {
    context.own_window = true;
    auto window = lorvane::tool::make_sample_main_window(context);
    // Goes through the window's own navigation, since a tab index alone cannot name a section.
    window->_open_advisor_section(WINDOW_SECTION_SPY_REPORTS);
    return window;
}

}  // namespace

LORVANE_SCREENSHOT("window-cards", make_window_cards);
LORVANE_SCREENSHOT("window-global-decks", make_window_global_decks);
LORVANE_SCREENSHOT("window-global-stats", make_window_global_stats);
LORVANE_SCREENSHOT("window-tournament-lab", make_window_tournament_lab);
LORVANE_SCREENSHOT("window-spy-reports", make_window_spy_reports);
