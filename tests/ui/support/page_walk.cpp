/*
 * Starts a local development server, fills a profile for its sample account, opens the full window
 * on it, and then works the window's pages like a user while a monitor times how long the loop is
 * held up. The constructor does the setup and returns once the first synchronisation is logged.
 * run() then visits the tabs, some sidebar sections and a few session events, and turns the steps
 * into a report. Each action goes through World::act(), which measures it, waits for the window to
 * settle and files the longest span under the current page name, so `page` has to be set before
 * acting.
 */
#include "ui/support/page_walk.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

#include "account/server/api.h"
#include "account/session/connection_settings.h"
#include "base/uuid.h"
#include "base/value.h"
#include "devserver/dev_server.h"
#include "devserver/sample_kit.h"
#include "features/onboarding/onboarding_flow.h"
#include "features/shell/stall_log.h"
#include "net/https.h"
#include "runtime/profile/profile_paths.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "support/history_records.h"
#include "support/offline_card_data.h"
#include "tracking/rank/rank_window.h"
#include "ui/core/jobs.h"
#include "ui/core/stall_monitor.h"
#include "ui/shell/application_shell_view.h"
#include "ui/shell/window.h"
#include "ui/shell/window_commands.h"

namespace lorvane::test {

namespace {

using WalkClock = std::chrono::steady_clock;

// Spans shorter than this are not kept.
constexpr double WALK_THRESHOLD_MS = 2.0;
// Waits for the window's first synchronisation and any one settling are
// bounded far above what they take, so that a hang fails and a slow machine
// does not.
constexpr auto WALK_FIRST_SYNC_LIMIT = std::chrono::seconds(180);
// Has to stay above the settle and quiet times in the options: settle() counts it from its own
// start, so a longer settle time would throw before the wait could end well.
constexpr auto WALK_SETTLE_LIMIT = std::chrono::seconds(60);

// Reads the whole log on each call and looks for the phase in square brackets, so "done" is found
// as "[done]". A log that does not exist yet counts as not reached, which lets the constructor
// poll before the first line is written.
bool walk_sync_logged(const std::filesystem::path& profile_root, const std::string& phase) {
    const std::filesystem::path path = profile_root / "logs" / "sync.log";
    if (!std::filesystem::exists(path)) return false;
    return read_file(path).find("[" + phase + "]") != std::string::npos;
}

// One short turn of the event loop. processEvents() returns when nothing is pending or after about
// 5 ms, and the sleep gives worker threads time to run instead of spinning while a caller polls.
void walk_pump() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// What a control is called in the report.
std::string walk_control_name(const QWidget* widget) {
    // Accessible name, button text, object name and class name are tried in that order. Whitespace
    // runs, line breaks included, become single spaces and the result is cut to 48 characters, so
    // a name stays on one short line of the report.
    QString name = widget->accessibleName();
    if (name.isEmpty()) {
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) name = button->text();
    }
    if (name.isEmpty()) name = widget->objectName();
    if (name.isEmpty()) name = QString::fromLatin1(widget->metaObject()->className());
    return name.simplified().left(48).toStdString();
}

// Buttons that would leave the session, change or send the account's data, or
// open a window of their own are not pressed: the walk is about the pages'
// own filters, selectors, tabs and pagers.
bool walk_button_refused(const QAbstractButton* button) {
    // The words match anywhere in the text, in either case, so the list refuses more than exact
    // labels: "Opening hands" is refused because it contains "open". Adding a short word here can
    // silently take filters out of the walk.
    static const QRegularExpression refused(
        QStringLiteral("sign out|delete|remove|import|upload|export|sync|feedback|reset|clear|quit|close|install|"
                       "update|copy|open|watch|replay|fealt |unfealt|follow|help|tour|guide|overlay|download|"
                       "craft|disenchant|save|track|pin|link|browser|report|\\?"),
        QRegularExpression::CaseInsensitiveOption);
    // Both texts are searched, so an icon button without text is still judged by its accessible
    // name.
    const QString text = button->accessibleName() + QLatin1Char(' ') + button->text();
    return refused.match(text).hasMatch();
}

// Decides whether a button that is not checkable is pressed at all. The word boundary after "prev"
// lets "Prev" match but not "Preview"; single arrow characters match as well.
bool walk_is_pager(const QAbstractButton* button) {
    static const QRegularExpression pager(QStringLiteral("next|previous|prev\\b|older|newer|page|[›‹»«]"),
                                          QRegularExpression::CaseInsensitiveOption);
    return pager.match(button->accessibleName() + QLatin1Char(' ') + button->text()).hasMatch();
}

// Accepts null because the callers pass QPointers, which turn null once their widget is deleted.
// Call it again after each action, before the widget is touched.
bool walk_usable(const QWidget* widget) {
    return widget != nullptr && widget->isVisible() && widget->isEnabled() && widget->window()->isVisible();
}

// The page's sidebar title, else its tab's text, else its widget's class.
std::string walk_page_name(const ui::Window& window, int index) {
    // The index is checked against the list first, since it may come from currentIndex(), which is
    // -1 when no tab is current.
    if (index >= 0 && index < static_cast<int>(window.page_meta().size()) &&
        !window.page_meta()[index].sidebar_title.empty()) {
        return window.page_meta()[index].sidebar_title;
    }
    const QString text = window.tabs()->tabText(index).simplified();
    if (!text.isEmpty()) return text.toStdString();
    // Without a title or tab text the page goes by its widget's object name, and failing that by
    // its index, as in "page 7".
    const QWidget* page = window.tabs()->widget(index);
    if (page != nullptr && !page->objectName().isEmpty()) return page->objectName().toStdString();
    return "page " + std::to_string(index);
}

}  // namespace

// Members are destroyed in reverse order, so the monitor goes before the window and the window
// before the server it talks to. Keep that order when adding members. The monitor exists only
// while run() is working, and settle() and act() need it.
struct PageWalk::World {
    PageWalkOptions options;
    std::unique_ptr<devserver::DevServer> server;
    std::unique_ptr<ui::Window> window;
    std::unique_ptr<ui::StallMonitor> monitor;
    std::vector<WalkStep> steps;
    std::string page;

    // Runs the loop until the window settled after an action: at least the
    // settle time, then on until the account lane is free and no span came
    // for the quiet time.
    void settle() {
        // Returning takes three things at once: the settle time has passed, the lane is idle, and
        // no new span came for the quiet time. With a settle time of 100 ms and a quiet time of 50
        // ms, a span noticed at 80 ms holds the return back until 130 ms.
        const auto start = WalkClock::now();
        auto last = start;
        std::size_t seen = monitor->log().count();
        while (true) {
            walk_pump();
            const auto now = WalkClock::now();
            if (monitor->log().count() != seen) {
                seen = monitor->log().count();
                last = now;
            }
            const bool lane_free = !window->jobs().busy() && !window->jobs().running();
            if (now - start >= options.settle && lane_free && now - last >= options.quiet) return;
            // Tested after the return condition, so a window that settles just at the limit still
            // passes.
            if (now - start > WALK_SETTLE_LIMIT) {
                throw std::runtime_error("the window did not settle after " + page + ": " +
                                         (steps.empty() ? std::string("start") : steps.back().action));
            }
        }
    }

    void act(const std::string& action, const std::function<void()>& fn) {
        // The count before the action marks where its spans begin in the log. Spans from the
        // action itself and from the settling after it both lie past this mark, so delayed work is
        // charged to the step that caused it.
        const std::size_t before = monitor->log().count();
        monitor->measure(page + ": " + action, fn);
        settle();
        // A step without a kept span stays at 0.0 with an empty cause. The comparison below is
        // strict, so of spans of 4, 9 and 9 ms the first 9 supplies the cause.
        WalkStep step{page, action, 0.0, {}};
        const auto& stalls = monitor->log().stalls();
        for (std::size_t i = before; i < stalls.size(); ++i) {
            if (stalls[i].milliseconds > step.longest_milliseconds) {
                step.longest_milliseconds = stalls[i].milliseconds;
                step.cause = stalls[i].cause;
            }
        }
        steps.push_back(step);
        // Runs after the window has settled and the step is stored, so the callback sees the
        // finished measurement and a window at rest.
        if (options.after_step) options.after_step(steps.back());
    }

    // Collects the page's controls first and then works them kind by kind. Apart from pagers and
    // radio buttons, a change is followed by its reverse, so that later kinds meet the page close
    // to how it looked on arrival.
    void work_controls(QWidget* page_widget) {
        // Taken once, as the page shows them on arrival; a control that a
        // later action removed or hid is passed over.
        std::vector<QPointer<QTabBar>> tab_bars;
        std::vector<QPointer<QComboBox>> selectors;
        std::vector<QPointer<QAbstractButton>> toggles;
        std::vector<QPointer<QAbstractButton>> pagers;
        std::vector<QPointer<QLineEdit>> searches;
        std::vector<QPointer<QAbstractSpinBox>> spins;
        std::vector<QPointer<QAbstractSlider>> sliders;
        const std::size_t most = options.controls_per_kind;
        for (QWidget* child : page_widget->findChildren<QWidget*>()) {
            // findChildren() also returns controls on hidden inner tabs. They are not visible at
            // this point, so they are left out even if a tab click below reveals them.
            if (!walk_usable(child)) continue;
            // A tab bar or combo box with a single entry offers nothing to switch to and is passed
            // over.
            if (auto* bar = qobject_cast<QTabBar*>(child); bar != nullptr && bar->count() > 1) {
                if (tab_bars.size() < most) tab_bars.emplace_back(bar);
            } else if (auto* combo = qobject_cast<QComboBox*>(child); combo != nullptr && combo->count() > 1) {
                if (selectors.size() < most) selectors.emplace_back(combo);
            } else if (auto* edit = qobject_cast<QLineEdit*>(child); edit != nullptr && !edit->isReadOnly()) {
                // A combo box's or spin box's own editor is worked through it.
                const QWidget* owner = edit->parentWidget();
                if (qobject_cast<const QComboBox*>(owner) == nullptr &&
                    qobject_cast<const QAbstractSpinBox*>(owner) == nullptr && searches.size() < most) {
                    searches.emplace_back(edit);
                }
            } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(child)) {
                if (spins.size() < most) spins.emplace_back(spin);
            } else if (auto* slider = qobject_cast<QAbstractSlider*>(child);
                       slider != nullptr && slider->orientation() == Qt::Horizontal &&
                       qobject_cast<QWidget*>(slider->parent()) != nullptr &&
                       slider->metaObject()->className() != QByteArrayLiteral("QScrollBar")) {
                // Sliders are worked with the Right and Left keys, hence horizontal ones only. A
                // scroll bar is a QAbstractSlider too and is kept out by its exact class name, so
                // a scroll bar subclass with its own meta-object would be taken as a slider.
                if (sliders.size() < most) sliders.emplace_back(slider);
            } else if (auto* button = qobject_cast<QAbstractButton*>(child)) {
                // Refusal comes before sorting, so it covers toggles as well as pagers. A plain
                // button that is neither is not pressed.
                if (walk_button_refused(button)) continue;
                if (button->isCheckable()) {
                    if (toggles.size() < most) toggles.emplace_back(button);
                } else if (walk_is_pager(button)) {
                    if (pagers.size() < most) pagers.emplace_back(button);
                }
            }
        }
        for (const QPointer<QTabBar>& bar : tab_bars) {
            if (!walk_usable(bar)) continue;
            const int original = bar->currentIndex();
            // One more than the number of choices, because the loop skips the tab that is already
            // current. With 3 choices, 5 tabs and the first one current, tabs 1 to 3 are clicked.
            const int count = std::min<int>(bar->count(), static_cast<int>(options.choices_per_selector) + 1);
            for (int index = 0; index < count; ++index) {
                // The order of the tests matters: an earlier click may have deleted the bar, and
                // walk_usable() has to catch that before the bar is asked about its tab.
                if (index == original || !walk_usable(bar) || !bar->isTabEnabled(index)) continue;
                act("tab " + bar->tabText(index).simplified().toStdString(), [&] {
                    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
                });
            }
            // Skipped when the clicks left the original tab current, or when no tab was current to
            // begin with.
            if (walk_usable(bar) && bar->currentIndex() != original && original >= 0) {
                act("tab back", [&] { QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(original).center()); });
            }
        }
        for (const QPointer<QComboBox>& combo : selectors) {
            if (!walk_usable(combo)) continue;
            const std::string name = walk_control_name(combo);
            // Counts the moves that took effect, so that the same number of Up presses leads back.
            // In a list of 4 standing at index 2, the first Down reaches 3, the second changes
            // nothing and ends the loop, and one Up returns to 2.
            int moved = 0;
            for (std::size_t step = 0; step < options.choices_per_selector; ++step) {
                if (!walk_usable(combo)) break;
                const int before = combo->currentIndex();
                act("choose " + name, [&] { QTest::keyClick(combo, Qt::Key_Down); });
                // The action may have deleted the combo box, so the pointer is tested before the
                // index is read.
                if (!combo || combo->currentIndex() == before) break;
                ++moved;
            }
            for (int back = 0; back < moved && walk_usable(combo); ++back) {
                act("choose back " + name, [&] { QTest::keyClick(combo, Qt::Key_Up); });
            }
        }
        for (const QPointer<QAbstractButton>& toggle : toggles) {
            if (!walk_usable(toggle)) continue;
            const std::string name = walk_control_name(toggle);
            const bool radio = qobject_cast<QRadioButton*>(toggle.data()) != nullptr || toggle->autoExclusive();
            // Clicking a radio button that is already on changes nothing, so there would be
            // nothing to measure. One that is off is clicked once and not clicked back, since a
            // second click does not clear it.
            if (radio && toggle->isChecked()) continue;
            act("toggle " + name, [&] { QTest::mouseClick(toggle, Qt::LeftButton); });
            if (!radio && walk_usable(toggle)) {
                act("toggle back " + name, [&] { QTest::mouseClick(toggle, Qt::LeftButton); });
            }
        }
        // Pagers are pressed once each and not reversed. A "Previous" button that was disabled on
        // arrival was never collected, even if "Next" enables it here.
        for (const QPointer<QAbstractButton>& pager : pagers) {
            if (!walk_usable(pager)) continue;
            act("page " + walk_control_name(pager), [&] { QTest::mouseClick(pager, Qt::LeftButton); });
        }
        for (const QPointer<QLineEdit>& search : searches) {
            if (!walk_usable(search)) continue;
            const std::string name = walk_control_name(search);
            act("type into " + name, [&] { QTest::keyClicks(search, QStringLiteral("dr")); });
            if (walk_usable(search)) {
                // The number of Backspaces has to match the two letters typed above, or text is
                // left behind for the later steps.
                act("erase " + name, [&] {
                    QTest::keyClick(search, Qt::Key_Backspace);
                    QTest::keyClick(search, Qt::Key_Backspace);
                });
            }
        }
        for (const QPointer<QAbstractSpinBox>& spin : spins) {
            if (!walk_usable(spin)) continue;
            const std::string name = walk_control_name(spin);
            act("step up " + name, [&] { QTest::keyClick(spin, Qt::Key_Up); });
            if (walk_usable(spin)) act("step down " + name, [&] { QTest::keyClick(spin, Qt::Key_Down); });
        }
        for (const QPointer<QAbstractSlider>& slider : sliders) {
            if (!walk_usable(slider)) continue;
            const std::string name = walk_control_name(slider);
            act("slide " + name, [&] { QTest::keyClick(slider, Qt::Key_Right); });
            if (walk_usable(slider)) act("slide back " + name, [&] { QTest::keyClick(slider, Qt::Key_Left); });
        }
    }
};

// The order of setup matters. The server comes first because its origin goes into the settings and
// selects the profile folder, and the account's database is filled before the window is created on
// the same root.
PageWalk::PageWalk(PageWalkOptions options) : world_(std::make_unique<World>()) {
    World& world = *world_;
    world.options = std::move(options);
    const std::filesystem::path& base = world.options.root;
    world.server = std::make_unique<devserver::DevServer>(base / "devserver");
    const std::string origin = world.server->origin();
    const std::shared_ptr<const net::HttpsTransport> transport = world.server->client_transport();
    const std::filesystem::path root = base / "Lorvane";
    (void)account::ConnectionSettingsRepository(root).save(account::ConnectionSettings{origin, origin});
    auto api = account::Api::create(origin, world.server->issue_session(), account::ApiOptions{.transport = transport});
    // The user's id selects the profile folder below, and the same user is handed to the window,
    // so both refer to one account.
    const Value user = api->call("GET", "/api/me")["user"];
    {
        // The account was welcomed to the published universe and keeps a long
        // history, written by the store's own import writer.
        const auto folder = runtime::resolve_profile_paths(root).account(origin, user["id"]);
        // The inner block closes the store at its end, before the window is built. The folder has
        // to exist before the store is opened in it.
        std::filesystem::create_directories(folder.database().parent_path());
        store::PersistentDataManager store(folder.database());
        onboarding::mark_onboarding_completed(store, devserver::SAMPLE_UNIVERSE_UID, 1776946500.0);
        const auto now = std::chrono::time_point_cast<IsoMicroseconds>(std::chrono::system_clock::now());
        // The history is requested for a time two hours back, while the game that run() stores
        // later uses the current time.
        const std::vector<Value> records = history_records(world.options.stored_matches, now - std::chrono::hours(2));
        (void)store.save_imported_many(records);
    }

    ui::WindowOptions window_options;
    window_options.card_data = offline_card_data();
    window_options.api = account::ApiOptions{.transport = transport};
    window_options.assets_root = source_assets_dir();
    // The rank comes from the walk itself; the reader finds no game.
    window_options.rank_reader = []() -> Value { throw StateError("Hearthstone is not running"); };
    world.window = std::make_unique<ui::Window>(api, user, root, nullptr, nullptr, std::move(window_options));
    world.window->resize(1600, 900);
    // The window must be shown before the walk, because walk_usable() rejects widgets that are not
    // visible.
    world.window->show();
    world.window->rank_controller().set_detected_rank(Value::map({{"rank", Value("Legend")}, {"legend_rank", Value(250)}}));
    (void)world.window->commands().bridge()->invoke("app.sync_card_collection");
    const auto deadline = WalkClock::now() + WALK_FIRST_SYNC_LIMIT;
    // The synchronisation needs the event loop to make progress, so the wait pumps events between
    // looks at the log. Waiting here keeps this first load out of the steps that run() measures.
    while (!walk_sync_logged(root, "done")) {
        if (WalkClock::now() > deadline) throw std::runtime_error("the window's first public synchronisation did not finish");
        walk_pump();
    }
}

// Defined here because World is complete only in this file, and destroying it needs the full type.
PageWalk::~PageWalk() = default;

// The reference is valid for as long as the PageWalk lives.
ui::Window& PageWalk::window() const noexcept { return *world_->window; }

// Each call starts a new monitor and an empty step list, but the window keeps whatever state an
// earlier call left it in.
PageWalkReport PageWalk::run() {
    World& world = *world_;
    world.monitor = std::make_unique<ui::StallMonitor>(WALK_THRESHOLD_MS);
    world.steps.clear();
    world.page = "start";
    // Lets work still pending from the setup finish before the first act() takes its count, so it
    // is not charged to the first page.
    world.settle();
    ui::Window& window = *world.window;
    QTabWidget* tabs = window.tabs();
    for (int index = 0; index < tabs->count(); ++index) {
        world.page = walk_page_name(window, index);
        world.act("open", [&] { (void)window.commands().bridge()->invoke("ui.page", {Value(index)}); });
        // A page that is shown inside another (the navigation sends its
        // index on) is walked there.
        if (tabs->currentIndex() != index) {
            // act() has already stored this step as "open" and passed it to the callback under
            // that name, so the fuller label appears only in the report.
            world.steps.back().action = "open (shown as " + walk_page_name(window, tabs->currentIndex()) + ")";
            continue;
        }
        // Reached only when the requested tab is the one showing, so the controls worked belong to
        // the page named in the steps.
        world.work_controls(tabs->widget(index));
    }
    // The sections that the sidebar opens inside the Advisor and Match
    // History, through their own sidebar items.
    for (const char* section : {"Evidence Alchemy", "Spy Reports", "Stream Replays", "My history"}) {
        world.page = section;
        QAbstractButton* item = nullptr;
        for (QAbstractButton* button : window.shell_view()->findChildren<QAbstractButton*>()) {
            if (button->accessibleName() == QLatin1String(section) || button->text() == QLatin1String(section)) {
                item = button;
                break;
            }
        }
        // A missing item ends the walk with an error, so renaming a sidebar entry means changing
        // the list above too.
        if (item == nullptr) throw std::runtime_error(std::string("the sidebar has no item ") + section);
        // click() needs no mouse position, so an item scrolled out of view can still be pressed.
        world.act("open", [&] { item->click(); });
        // The section lives inside another tab, so its controls are looked up on whichever tab the
        // item brought up.
        world.work_controls(tabs->currentWidget());
    }
    // The session's own events, on the Advisor.
    world.page = window.page_meta().front().sidebar_title;
    world.act("open", [&] { (void)window.commands().bridge()->invoke("ui.page", {Value(0)}); });
    // The region and rank are given straight to the controller, since the window's own rank reader
    // throws. The constructor set Legend 250, so Diamond 5 below is a real change.
    world.act("region EU", [&] { window.rank_controller().apply_detected_region(Value("EU")); });
    world.act("rank Diamond 5", [&] {
        window.rank_controller().set_detected_rank(Value::map({{"rank", Value("Diamond")}, {"rank_level", Value(5)}}));
    });
    world.act("publication refresh", [&] { (void)window.commands().bridge()->invoke("app.sync_card_collection"); });
    {
        // A game stored by another thread, as the capture stores it.
        const auto now = std::chrono::time_point_cast<IsoMicroseconds>(std::chrono::system_clock::now());
        std::vector<Value> game = history_records(1, now);
        MutableValue record = thaw(game.front());
        // A fresh id keeps this game from being taken for one of the history records, which come
        // from the same helper.
        record["id"] = uuid4();
        game.front() = freeze(std::move(record));
        std::thread writer([&] { (void)window.store()->save_imported_many(game); });
        // Joined before the step begins, because the thread uses `game` by reference.
        writer.join();
        // The action is empty because the write is already done. What gets measured is how the
        // window reacts to the new game while it settles.
        world.act("captured game", [] {});
    }

    PageWalkReport report;
    report.steps = world.steps;
    std::vector<double> longest;
    for (const WalkStep& step : report.steps) {
        // Steps without a kept span go in as 0.0, so the percentile below is taken over actions
        // and not over spans.
        longest.push_back(step.longest_milliseconds);
        report.longest_milliseconds = std::max(report.longest_milliseconds, step.longest_milliseconds);
    }
    report.p95_milliseconds = shell::nearest_rank_percentile(std::move(longest), 0.95);
    report.summary = world.monitor->log().summary();
    // The log belongs to the monitor, so the summary is read before the monitor is dropped.
    world.monitor.reset();
    return report;
}

}  // namespace lorvane::test
