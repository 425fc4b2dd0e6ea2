// Page routing on the real window: commands go through its bridge and
// router, and a counting presentation in front of the shell view tells how
// often a page was presented.
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "features/shell/shell_presentation.h"
#include "runtime/commands/command_router.h"
#include "ui/advisor/advisor_page.h"
#include "ui/core/jobs.h"
#include "ui/help/lodge_guide_view.h"
#include "ui/shell/application_shell_view.h"
#include "ui/shell/window.h"
#include "ui/shell/window_commands.h"
#include "ui/shell/window_world.h"

namespace lorvane::ui {
namespace {

// Forwards every render to the shell view and counts the page layouts.
class CountingPresentation : public shell::ShellPresentation {
public:
    // Keeps a reference only: the wrapped presentation has to stay alive for as long as the window
    // renders through this object.
    explicit CountingPresentation(shell::ShellPresentation& inner) : inner_(inner) {}

    // Like the other render overrides it calls seen() before forwarding, so the hook runs while
    // the shell view is still unchanged.
    void set_compact(bool compact) override {
        seen();
        inner_.set_compact(compact);
    }
    void render_page_layout(const shell::ShellPageModel& model) override {
        seen();
        // Counted here alone, so layouts tells how often a page was laid out, while renders also
        // grows with captions, menus and the other calls.
        ++layouts;
        inner_.render_page_layout(model);
    }
    void render_page_caption(const shell::ShellPageModel& model, bool final) override {
        seen();
        inner_.render_page_caption(model, final);
    }
    void render_history_shell(const shell::ShellHistoryModel& model) override {
        seen();
        inner_.render_history_shell(model);
    }
    void render_navigation_selection(int index, const shell::ShellPageModel& model) override {
        seen();
        inner_.render_navigation_selection(index, model);
    }
    void render_menu(std::string_view name, const shell::ShellMenuModel& model) override {
        seen();
        inner_.render_menu(name, model);
    }
    void render_story(const shell::ShellPageModel& model) override {
        seen();
        inner_.render_story(model);
    }
    void render_spy_shell(const shell::ShellPageModel& model) override {
        seen();
        inner_.render_spy_shell(model);
    }
    void render_operation(const shell::ShellOperationModel& model) override {
        seen();
        inner_.render_operation(model);
    }
    // A query, not a render: it leaves the counters alone and cannot set off before_first.
    [[nodiscard]] std::optional<bool> compact_topbar() const override { return inner_.compact_topbar(); }

    int layouts = 0;
    int renders = 0;
    // Called before the first render after it is set.
    std::function<void()> before_first;

private:
    // The hook depends on the counter, not on when it was set: it runs only if renders is 0 on
    // entry, so reset() has to come first. With the counter at 0 the first call runs it and the
    // second, seeing 1, does not. It stays installed and would run again after another reset.
    void seen() {
        if (renders++ == 0 && before_first) before_first();
    }
    shell::ShellPresentation& inner_;
};

// The members build on each other in this order: the world makes the window, and counting wraps
// that window's shell view. Destruction runs the other way, so counting goes before the window
// does.
struct RoutingWorld {
    WindowWorld world;
    std::unique_ptr<Window> window = world.make();
    CountingPresentation counting{*window->shell_view()};

    // Attached after the window is made, so what it rendered during construction is not in the
    // counts.
    RoutingWorld() { window->present_through(&counting); }
    // Detaches first: the window outlives counting and would otherwise keep a pointer to a
    // destroyed object while it is torn down.
    ~RoutingWorld() { window->present_through(nullptr); }

    runtime::CommandAnswer send(const std::string& name, std::vector<Value> values = {}) {
        return window->commands().bridge()->invoke(name, std::move(values));
    }
    // Clears the counters only; a before_first that is still set becomes armed again.
    void reset() {
        counting.layouts = 0;
        counting.renders = 0;
    }
    [[nodiscard]] int page() const { return window->tabs()->currentIndex(); }
    // The pair is the page index and the section within it: {1, 0} is Match History with its first
    // section.
    [[nodiscard]] std::optional<shell::NavigationController::Presented> presented() const {
        return window->navigation_controller().presented();
    }
    // Asks isHidden() because this window is never shown: isVisible() would be false for an open
    // submenu as well.
    [[nodiscard]] bool mira_open() const { return !window->navigation().mira_submenu->isHidden(); }
    [[nodiscard]] bool history_open() const { return !window->navigation().history_submenu->isHidden(); }
};

bool routing_accepted(const runtime::CommandAnswer& answer) {
    return std::holds_alternative<runtime::CommandAccepted>(answer);
}

// Lets 0 ms timers and posted events run (a few bounded rounds).
void routing_settle() {
    // Several rounds, since an event handled in one may post the next; the fixed number keeps a
    // timer that restarts itself from holding the test forever.
    for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
}

TEST(WindowRouting, RedirectsAndIgnoresPagesByTheControllersRules) {
    RoutingWorld routing;
    EXPECT_EQ(routing.presented(), std::optional(shell::NavigationController::Presented{0, 0}));

    struct Case {
        int requested;
        int shown;
        int layouts;
    };
    // 6 shows Global decks, 5 and 7 Match History (presented once, then a
    // repeat), and 12 is outside the table without extensions.
    const Case cases[] = {{6, 8, 1}, {5, 1, 1}, {7, 1, 0}, {12, 1, 0}};
    // The cases share one window and depend on their order: 5 brings up page 1 with one layout, so
    // 7, which leads to the same page, adds none, and 12 leaves page 1 in place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        routing.reset();
        // An ignored page is still an accepted command: 12 changes nothing, yet the answer is not
        // a failure.
        EXPECT_TRUE(routing_accepted(routing.send("ui.page", {Value(c.requested)})));
        EXPECT_EQ(routing.page(), c.shown);
        EXPECT_EQ(routing.counting.layouts, c.layouts);
        ASSERT_TRUE(routing.presented().has_value());
        EXPECT_EQ(routing.presented()->first, c.shown);
    }
    // Presenting a page checks its item only and renders its caption.
    const ShellNavigation& nav = routing.window->navigation();
    EXPECT_TRUE(nav.nav_buttons[1]->isChecked());
    // Checks the whole row: an item left checked from the earlier redirect to page 8 would make
    // the count 2.
    EXPECT_EQ(std::count_if(nav.nav_buttons.begin(), nav.nav_buttons.end(),
                            [](QPushButton* item) { return item->isChecked(); }),
              1);
    EXPECT_TRUE(routing.history_open());
    EXPECT_FALSE(routing.mira_open());

    EXPECT_TRUE(routing_accepted(routing.send("ui.page", {Value(10)})));
    EXPECT_EQ(routing.window->chrome().page_title->text(), "Global Stats");
    EXPECT_TRUE(routing.window->compact_topbar());
    EXPECT_TRUE(routing.window->chrome().page_heading->isHidden());
    EXPECT_EQ(routing.window->chrome().lodge_guide->key(), "matchups");
    EXPECT_TRUE(routing_accepted(routing.send("ui.page", {Value(3)})));
    EXPECT_FALSE(routing.window->compact_topbar());
    EXPECT_TRUE(routing.window->chrome().main_status_frame->isHidden());
    EXPECT_EQ(routing.window->chrome().page_body_layout->contentsMargins(), QMargins(0, 0, 0, 0));
}

TEST(WindowRouting, TheAdvisorItemOpensTheRecommendationsThenTogglesMirasSubmenu) {
    RoutingWorld routing;
    // Starts on another page, so the first click has to navigate and open the submenu. The next
    // two find the recommendations already shown and only toggle it, which gives open, closed,
    // open.
    ASSERT_TRUE(routing_accepted(routing.send("ui.page", {Value(2)})));
    EXPECT_FALSE(routing.mira_open());
    const bool expected_open[] = {true, false, true};
    for (bool open : expected_open) {
        ASSERT_TRUE(routing_accepted(routing.send("app._mira_navigation_clicked")));
        EXPECT_EQ(routing.page(), 0);
        EXPECT_EQ(routing.window->advisor_pages()->currentIndex(), 0);
        EXPECT_EQ(routing.presented(), std::optional(shell::NavigationController::Presented{0, 0}));
        EXPECT_EQ(routing.mira_open(), open);
        EXPECT_EQ(routing.window->navigation().nav_buttons[0]->accessibleDescription(),
                  open ? "Submenu expanded" : "Submenu collapsed");
    }
}

TEST(WindowRouting, TheHistoryItemOpensTheRankTimelineAndBrannsSubmenu) {
    RoutingWorld routing;
    // Starts on a section other than the Rank Timeline; on the timeline itself the item would
    // toggle the submenu instead of navigating.
    ASSERT_TRUE(routing_accepted(routing.send("app._open_history_section", {Value(0)})));
    EXPECT_EQ(routing.presented(), std::optional(shell::NavigationController::Presented{1, 0}));
    EXPECT_TRUE(routing.window->navigation().history_nav_buttons.at(0)->isChecked());
    EXPECT_EQ(routing.window->chrome().page_title->text(), "My history");
    ASSERT_TRUE(routing.history_open());

    ASSERT_TRUE(routing_accepted(routing.send("app._history_navigation_clicked")));
    // Taken from the window, as the page index and the section index have to agree on it below.
    const int timeline = routing.window->rank_timeline_index();
    EXPECT_EQ(routing.page(), 1);
    EXPECT_EQ(routing.window->matches_subtabs()->currentIndex(), timeline);
    EXPECT_EQ(routing.presented(), std::optional(shell::NavigationController::Presented{1, timeline}));
    EXPECT_TRUE(routing.history_open());
    EXPECT_EQ(routing.window->chrome().page_title->text(), "Match History");
    EXPECT_FALSE(routing.window->navigation().history_nav_buttons.at(0)->isChecked());
    // On the Rank Timeline a second click toggles the submenu.
    ASSERT_TRUE(routing_accepted(routing.send("app._history_navigation_clicked")));
    EXPECT_FALSE(routing.history_open());

    ASSERT_TRUE(routing_accepted(routing.send("app._open_history_section", {Value(routing.window->stream_replays_index())})));
    EXPECT_EQ(routing.window->chrome().page_title->text(), "Stream Replays");
    EXPECT_TRUE(routing.window->navigation().history_nav_buttons.at(3)->isChecked());
}

TEST(WindowRouting, OpeningEvidenceAlchemyOnTheAdvisorPresentsItOnce) {
    RoutingWorld routing;
    routing.reset();
    ASSERT_TRUE(routing_accepted(routing.send("app._open_advisor_section", {Value(1)})));
    // The Advisor is already the current page, so only its section changes; a second layout would
    // mean that the command and the section change each presented it.
    EXPECT_EQ(routing.counting.layouts, 1);
    EXPECT_EQ(routing.presented(), std::optional(shell::NavigationController::Presented{0, 1}));
    EXPECT_EQ(routing.window->chrome().page_title->text(), "Evidence Alchemy");
    EXPECT_TRUE(routing.window->navigation().alchemy_nav->isChecked());
    EXPECT_EQ(routing.window->chrome().lodge_guide->key(), "alchemy");

    // Leaving it for the recommendations while a recipe save waits saves
    // first, before anything is rendered.
    QTimer* save = routing.window->advisor_page()->estimation_save_timer();
    // Started by hand to stand for a waiting save, with no recipe edited.
    save->start();
    bool saved_before_render = false;
    // Has to precede the command: with renders above 0 the hook would never run and
    // saved_before_render would stay false.
    routing.reset();
    // Records the timer's state at the moment of the first render. Looking after the command alone
    // could not tell a save made before rendering from one made after it.
    routing.counting.before_first = [&] { saved_before_render = !save->isActive(); };
    ASSERT_TRUE(routing_accepted(routing.send("app._open_advisor_section", {Value(0)})));
    EXPECT_TRUE(saved_before_render);
    EXPECT_FALSE(save->isActive());
    EXPECT_EQ(routing.counting.layouts, 1);
    EXPECT_EQ(routing.window->chrome().page_title->text(), "Matchup Advisor");
    EXPECT_FALSE(routing.window->navigation().alchemy_nav->isChecked());

    // Spy Reports is compact with its own caption.
    routing.window->advisor_pages()->setCurrentIndex(2);
    // The section was switched on the tab widget itself, not by a command, and the controller
    // still has to follow.
    EXPECT_EQ(routing.presented(), std::optional(shell::NavigationController::Presented{0, 2}));
    EXPECT_TRUE(routing.window->compact_topbar());
    EXPECT_EQ(routing.window->chrome().page_title->text(), "Spy Reports");
    EXPECT_EQ(routing.window->chrome().page_body_layout->contentsMargins(), QMargins(8, 4, 8, 6));
}

TEST(WindowRouting, GlobalStatsWithoutASnapshotQueuesThePublicRefreshOnceLater) {
    RoutingWorld routing;
    // Startup work has to be over first, or its own refreshes could be mixed with the one counted
    // here.
    routing_settle();
    ASSERT_TRUE(wait_first_observer_load(*routing.window));
    // A held job keeps the account lane busy, so queued keys stay queued.
    std::promise<void> release;
    // A shared future can be copied, which keeps the job's closure copyable; a plain future would
    // make it move-only.
    std::shared_future<void> released = release.get_future().share();
    // The wait inside has a limit of 60 seconds, so the job ends even if it is never released. The
    // assert makes sure the job was taken, as the later counts rely on the lane being held.
    ASSERT_EQ(routing.window->jobs().start(
                  [released]() -> Value {
                      (void)released.wait_for(std::chrono::seconds(60));
                      return Value();
                  },
                  [](Value, std::string) {}),
              runtime::JobStart::accepted);
    // Counts the entries instead of looking for one, so a key queued twice is noticed.
    auto count_public = [&] {
        const auto& keys = routing.window->scheduled_refreshes();
        return std::count(keys.begin(), keys.end(), "public");
    };
    ASSERT_TRUE(routing_accepted(routing.send("ui.page", {Value(10)})));
    // Still 0 when the command returns: the refresh is put off to the event loop, and it appears
    // once the events have run.
    EXPECT_EQ(count_public(), 0);
    routing_settle();
    EXPECT_EQ(count_public(), 1);
    release.set_value();
    // Runs events until the jobs are done, for at most 2000 rounds of 5 ms, so about 10 seconds of
    // sleeping; the check after the loop reports a job that is still busy then.
    for (int round = 0; round < 2000 && routing.window->jobs().busy(); ++round) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(routing.window->jobs().busy());
}

TEST(WindowRouting, RefusesPagesOnceTheSessionHasEnded) {
    RoutingWorld routing;
    routing.window->_retire_account_session();
    // Comes after the session is retired, so that renders caused by the retirement itself are not
    // counted against the refused command.
    routing.reset();
    const auto answer = routing.send("ui.page", {Value(2)});
    ASSERT_TRUE(std::holds_alternative<runtime::CommandFailed>(answer));
    EXPECT_EQ(routing.page(), 0);
    // No render at all, not merely no layout: the command is turned down before it reaches the
    // presentation.
    EXPECT_EQ(routing.counting.renders, 0);
    // The caller gets the failure as its answer, and the same refusal has to be readable in the
    // window's status line.
    EXPECT_EQ(routing.window->status()->text().toStdString(),
              "Unable to complete action: This application session is no longer current");
}

}  // namespace
}  // namespace lorvane::ui
