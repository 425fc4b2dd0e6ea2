// The real main window by keyboard, offscreen: it opens with the focus on
// the selected sidebar item; Tab runs the sidebar, the top bar, the page and
// the status bar in reading order and wraps, Shift+Tab runs back, and every
// page's controls are read in order, each once.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ui/canvas/aspect_canvas.h"
#include "ui/shell/application_shell_view.h"
#include "ui/shell/window.h"
#include "ui/shell/window_world.h"

namespace lorvane::ui {
namespace {

constexpr int KEYBOARD_WAIT_MS = 5000;
// Far more presses than any page has controls: a walk that never leaves a
// page or never comes back fails instead of hanging.
constexpr int KEYBOARD_MOST_PRESSES = 400;

// The control that has the keyboard: inside the scaled canvas, the shell's
// focus widget while the canvas view has the application's focus.
QWidget* keyboard_focus(Window& window) {
    QWidget* focus = QApplication::focusWidget();
    AspectCanvas* canvas = window.canvas_host();
    if (canvas == nullptr || focus != canvas || !canvas->canvas_widget) return focus;
    return canvas->canvas_widget->focusWidget();
}

std::string keyboard_name(QWidget* widget) {
    if (widget == nullptr) return "(none)";
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible != nullptr ? accessible->text(QAccessible::Name).toStdString() : std::string();
}

// One key press as a person gives it: to the widget that has the focus.
void keyboard_press(bool forward) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    if (forward) {
        QTest::keyClick(target, Qt::Key_Tab);
    } else {
        QTest::keyClick(target, Qt::Key_Backtab, Qt::ShiftModifier);
    }
}

struct KeyboardStage {
    WindowWorld world;
    std::unique_ptr<Window> window;

    // With `deferred`, as the program makes its window: the hidden pages are
    // made after the first paint, into holders in their tabs.
    explicit KeyboardStage(bool deferred = false) : window(world.make({}, {}, deferred)) {
        window->resize(1600, 900);
        window->show();
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get(), KEYBOARD_WAIT_MS));
        // The first public load is over: "Sync now" is enabled again.
        EXPECT_TRUE(wait_first_observer_load(*window));
    }
    [[nodiscard]] QWidget* focus() const { return keyboard_focus(*window); }
    // The controls Tab visits from the current one until it is back there.
    [[nodiscard]] std::vector<QWidget*> cycle(bool forward) const {
        QWidget* start = focus();
        std::vector<QWidget*> visited{start};
        for (int press = 0; press < KEYBOARD_MOST_PRESSES; ++press) {
            keyboard_press(forward);
            QWidget* now = focus();
            if (now == start) return visited;
            visited.push_back(now);
        }
        ADD_FAILURE() << "Tab never came back to " << keyboard_name(start);
        return visited;
    }
};

std::vector<std::string> keyboard_names(const std::vector<QWidget*>& widgets) {
    std::vector<std::string> names;
    for (QWidget* widget : widgets) names.push_back(keyboard_name(widget));
    return names;
}

// The controls of a page that take Tab: shown, enabled and without a focus
// proxy, plain scroll areas left out.
std::set<QWidget*> keyboard_page_controls(QWidget& page) {
    std::set<QWidget*> controls;
    for (QWidget* widget : page.findChildren<QWidget*>()) {
        if (widget->isWindow() || !widget->isVisibleTo(&page)) continue;
        if ((widget->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || !widget->isEnabled()) continue;
        if (widget->focusProxy() != nullptr || widget->inherits("QScrollArea")) continue;
        controls.insert(widget);
    }
    return controls;
}

// Whether `b` may come after `a` in reading order as far as their places
// show: of the two children of their nearest common holder that hold them,
// the second lies wholly below the first (a later row), wholly right of it
// (a later column), or beside it on the same band, not further left.
bool keyboard_reads_after(QWidget* a, QWidget* b) {
    if (a->isAncestorOf(b)) return true;
    QWidget* holder = a->parentWidget();
    while (holder != nullptr && !holder->isAncestorOf(b)) holder = holder->parentWidget();
    if (holder == nullptr) return false;
    const auto child_of = [holder](QWidget* widget) {
        while (widget->parentWidget() != holder) widget = widget->parentWidget();
        return widget;
    };
    const QRect first = child_of(a)->geometry();
    const QRect second = child_of(b)->geometry();
    if (second.top() >= first.top() + first.height()) return true;
    if (second.left() >= first.left() + first.width()) return true;
    const bool beside = second.top() < first.top() + first.height() && first.top() < second.top() + second.height();
    return beside && second.left() >= first.left();
}

TEST(WindowKeyboard, TabRunsTheShellInReadingOrderAndWraps) {
    KeyboardStage stage;
    Window& window = *stage.window;
    // Opened on the Advisor: its sidebar item has the keyboard.
    const ShellNavigation& navigation = window.navigation();
    ASSERT_EQ(stage.focus(), navigation.nav_buttons.at(0));
    EXPECT_EQ(keyboard_name(stage.focus()), "Mira \u00b7 Advisor");

    const std::vector<QWidget*> forward = stage.cycle(true);
    const std::vector<std::string> names = keyboard_names(forward);
    const std::vector<std::string> shell_head{
        "Mira \u00b7 Advisor",  "Evidence Alchemy", "Spy Reports",           "Brann \u00b7 Match History",
        "Cards",                "Global decks",     "Global Stats",          "Tournament Lab",
        "Help: Current section", "Game overlay",    "Sync now",              "Help: Sync now",
        "Sign out"};
    ASSERT_GT(names.size(), shell_head.size() + 2);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + static_cast<long>(shell_head.size())),
              shell_head);
    // The page's controls, then the status bar, then round to the top of the
    // sidebar.
    EXPECT_EQ(names[names.size() - 2], "Feedback");
    EXPECT_EQ(names.back(), "Fealt Circle");
    QWidget* page = window.tabs()->currentWidget();
    const std::vector<QWidget*> content(forward.begin() + static_cast<long>(shell_head.size()), forward.end() - 2);
    ASSERT_FALSE(content.empty());
    for (QWidget* control : content) {
        EXPECT_TRUE(page->isAncestorOf(control)) << keyboard_name(control);
        EXPECT_FALSE(keyboard_name(control).empty()) << control->metaObject()->className();
    }
    EXPECT_EQ(std::set<QWidget*>(content.begin(), content.end()), keyboard_page_controls(*page));

    // Shift+Tab runs the same cycle backwards.
    std::vector<QWidget*> backward = stage.cycle(false);
    ASSERT_FALSE(backward.empty());
    std::reverse(backward.begin() + 1, backward.end());
    EXPECT_EQ(keyboard_names(backward), names);
}

class WindowKeyboardPages : public testing::TestWithParam<bool> {};

TEST_P(WindowKeyboardPages, EveryPageReadsItsControlsInOrderOnce) {
    KeyboardStage stage(GetParam());
    Window& window = *stage.window;
    struct Place {
        const char* name;
        std::function<void(Window&)> open;
    };
    const std::vector<Place> places{
        {"Advisor", [](Window& w) { w._open_advisor_section(0); }},
        {"Evidence Alchemy", [](Window& w) { w._open_advisor_section(1); }},
        {"Spy Reports", [](Window& w) { w._open_advisor_section(2); }},
        {"My history", [](Window& w) { w._open_history_section(0); }},
        {"Rank Timeline", [](Window& w) { w._open_history_section(2); }},
        {"Stream Replays", [](Window& w) { w._open_history_section(3); }},
        {"Cards", [](Window& w) { w.tabs()->setCurrentIndex(2); }},
        {"Fealt Circle", [](Window& w) { w._show_fealt_players(); }},
        {"Global decks", [](Window& w) { w.tabs()->setCurrentIndex(w.catalog_index()); }},
        {"Global Stats", [](Window& w) { w.tabs()->setCurrentIndex(w.global_stats_index()); }},
        {"Tournament Lab", [](Window& w) { w.tabs()->setCurrentIndex(11); }},
    };
    QWidget* signout = window.shell_view()->chrome().signout_button;
    QWidget* feedback = window.shell_view()->chrome().feedback_button;
    ASSERT_NE(feedback, nullptr);
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        place.open(window);
        QTest::qWait(50);
        // From the last control of the top bar through the page, out to the
        // status bar (or, where the page hides it, round to the sidebar).
        signout->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(stage.focus(), signout);
        QWidget* page = window.tabs()->currentWidget();
        std::vector<QWidget*> read;
        for (int press = 0; press < KEYBOARD_MOST_PRESSES; ++press) {
            keyboard_press(true);
            if (stage.focus() == nullptr || !page->isAncestorOf(stage.focus())) break;
            read.push_back(stage.focus());
        }
        EXPECT_FALSE(read.empty()) << "Tab never entered the page";
        EXPECT_EQ(stage.focus(), feedback->isVisible() ? feedback : window.navigation().nav_buttons.at(3));
        std::set<QWidget*> once;
        for (std::size_t i = 0; i < read.size(); ++i) {
            QWidget* control = read[i];
            EXPECT_FALSE(keyboard_name(control).empty()) << control->metaObject()->className();
            EXPECT_TRUE(once.insert(control).second) << "twice: " << keyboard_name(control);
            if (i > 0) {
                EXPECT_TRUE(keyboard_reads_after(read[i - 1], control))
                    << keyboard_name(read[i - 1]) << " then " << keyboard_name(control);
            }
        }
        EXPECT_EQ(once, keyboard_page_controls(*page));
    }
}

INSTANTIATE_TEST_SUITE_P(WindowKeyboard, WindowKeyboardPages, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "PagesMadeAfterTheFirstPaint" : "PagesMadeAtOnce");
                         });

}  // namespace
}  // namespace lorvane::ui
