// The main window's navigation: the sidebar, the submenus of the Advisor and
// Match History, and the presentation of the visible page and section.
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>

#include <optional>
#include <string>
#include <vector>

#include "base/value.h"
#include "features/help/page_story_keys.h"
#include "features/shell/page_table.h"
#include "features/shell/refresh_queue.h"
#include "features/shell/shell_presentation.h"
#include "features/shell/shell_view_model.h"
#include "runtime/versions/dependencies.h"
#include "ui/advisor/advisor_page.h"
#include "ui/collection/cards_page.h"
#include "ui/core/desktop_commands.h"
#include "ui/core/slot_guard.h"
#include "ui/fealt/fealt_page.h"
#include "ui/history/replays/stream_replays_page.h"
#include "ui/shell/application_shell_view.h"
#include "ui/shell/published_meta_inspector.h"
#include "ui/fealt/fealt_page.h"
#include "ui/history/match_history_tab.h"
#include "ui/shell/window.h"
#include "ui/shell/window_intents.h"
#include "ui/widgets/navigation_icons.h"

namespace lorvane::ui {

namespace {

// Until the window knows the index of the Global decks or Global Stats page,
// the routing takes the built-in one.
constexpr int ROUTING_CATALOG_PAGE = 8;
constexpr int ROUTING_GLOBAL_STATS_PAGE = 10;

// Null and an empty map both mean that there is no snapshot; a value of any other kind counts as
// one.
bool routing_snapshot_empty(const Value& snapshot) {
    return snapshot.is_null() || (snapshot.is_map() && snapshot.size() == 0);
}

// A missing argument means index 0. A given one is read as an integer without a test of its kind,
// so the sender has to pass an integer.
int routing_argument(const CommandArguments& arguments) {
    return arguments.positional.empty() ? 0 : static_cast<int>(arguments.positional[0].as_int());
}

}  // namespace

// A presentation set on the window goes before the shell view. Without one the shell view is
// dereferenced, so it has to exist before anything is presented.
shell::ShellPresentation& Window::shell_presentation() const {
    if (presentation_ != nullptr) return *presentation_;
    return *shell_view_;
}

// Each bound method passes its first argument, or nothing, to the member of the same name. The
// methods have to be declared in the intent table and free, or bind() throws.
void Window::bind_navigation_intents() {
    auto bind_one = [this](const char* method, void (Window::*handler)(int)) {
        intents_->bind(method, [this, handler](const CommandArguments& arguments) -> Value {
            (this->*handler)(routing_argument(arguments));
            return Value();
        });
    };
    auto bind_none = [this](const char* method, void (Window::*handler)()) {
        intents_->bind(method, [this, handler](const CommandArguments&) -> Value {
            (this->*handler)();
            return Value();
        });
    };
    bind_one("_page_changed", &Window::_page_changed);
    bind_one("_history_section_changed", &Window::_history_section_changed);
    bind_one("_advisor_section_changed", &Window::_advisor_section_changed);
    bind_one("_open_advisor_section", &Window::_open_advisor_section);
    bind_one("_open_history_section", &Window::_open_history_section);
    bind_none("_mira_navigation_clicked", &Window::_mira_navigation_clicked);
    bind_none("_history_navigation_clicked", &Window::_history_navigation_clicked);
}

// An item's page index is its position in page_meta_, so that list has to follow the order of the
// tabs. stream_replays_index_ has to be known by now, and navigation_ is read only after the build
// has made the buttons.
void Window::_build_sidebar_navigation() {
    std::vector<shell::ShellNavigationItem> items;
    items.reserve(page_meta_.size());
    for (std::size_t i = 0; i < page_meta_.size(); ++i) {
        items.push_back(shell::ShellViewModelBuilder::navigation_item(page_meta_[i], static_cast<int>(i)));
    }
    shell_view_->build_navigation(items, stream_replays_index_, PAGE_SYMBOLS);
    navigation_ = shell_view_->navigation();
}

void Window::_page_changed(int index) {
    // 1-2: the pair to present, unless the controller ignores or redirects it.
    std::optional<int> section;
    // Only the Advisor (0) and Match History (1) have sections; other pages pass no section. With
    // the Advisor in front and its stack at 2, the pair is 0 and 2. A Match History page that is
    // not made yet has no section either.
    if (index == 0 && advisor_sections_ != nullptr) section = advisor_sections_->currentIndex();
    if (index == 1 && matches_subtabs_ != nullptr) section = matches_subtabs_->currentIndex();
    const shell::NavigationChange change =
        navigation_controller_.activate(index, section, static_cast<int>(page_meta_.size()));
    // Nothing has been drawn or loaded up to here, so a change that is ignored has no effect on
    // the page.
    if (change.action == shell::NAVIGATION_IGNORE) return;
    if (change.action == shell::NAVIGATION_REDIRECT) {
        // The tab change has to bring in the new page, so this call stops before it presents
        // anything for the old index.
        tabs_->setCurrentIndex(change.page);
        return;
    }

    // 3: the Fealt page shows its register.
    // 4-5: the page's model and layout.
    const int global_stats = global_stats_index_ >= 0 ? global_stats_index_ : ROUTING_GLOBAL_STATS_PAGE;
    const int catalog = catalog_index_ >= 0 ? catalog_index_ : ROUTING_CATALOG_PAGE;
    const shell::ShellPageModel model = shell::ShellViewModelBuilder::page(
        page_meta_, help::PAGE_STORY_KEYS, index, section, static_cast<int>(shell::BASE_PAGE_COUNT), global_stats,
        tournament_index_);
    shell::ShellPresentation& presentation = shell_presentation();
    _set_compact_topbar(model.compact);
    presentation.render_page_layout(model);

    // 6-10: what the page itself loads.
    QPointer<Window> self(this);
    if (index == 3 && fealt_host_ != nullptr) fealt_host_->close_profile();
    if (index == 3 && !_orsendi_loaded()) {
        // A zero timer lets this call finish and runs the refresh from the event loop. The window
        // can be gone or closed by then: the QPointer covers the first and closed_ the second. The
        // queued job can run later still, so it tests the pointer once more.
        QTimer::singleShot(0, this, guarded("orsendi refresh", [self] {
                               if (!self || self->closed_) return;
                               self->_queue_scheduled_refresh(std::string(shell::REFRESH_ORSENDI),
                                                              [self] {
                                                                  if (self) self->refresh_orsendi_fealt();
                                                              });
                           }));
    }
    if (index == 2 && card_collection_ != nullptr) card_collection_->activate_art_loading();
    if (index == ROUTING_CATALOG_PAGE && published_meta_ != nullptr && !published_meta_->loaded()) {
        QTimer::singleShot(0, this, guarded("published meta refresh", [self] {
                               if (self && !self->closed_) self->refresh_published_meta(false);
                           }));
    }
    if (index == catalog) _set_catalog_global_snapshot();
    if (index == tournament_index_) _refresh_tournament();

    // 11-12: caption, selection, submenus and the room guide.
    presentation.render_page_caption(model);
    presentation.render_navigation_selection(index, model);
    _set_mira_menu_open(model.mira_open);
    _set_history_menu_open(model.history_open);
    presentation.render_story(model);

    // 13: the Global Stats ledger, and the public data when there is no
    // Global snapshot yet.
    if (index == global_stats) {
        _refresh_global_ledger();
        // The ledger is refreshed first with what there is. Only an empty snapshot queues the
        // public refresh, so coming back to this page with data loads nothing here.
        if (routing_snapshot_empty(global_snapshot())) {
            QTimer::singleShot(0, this, guarded("public refresh", [self] {
                                   if (!self || self->closed_) return;
                                   self->_queue_scheduled_refresh(std::string(shell::REFRESH_PUBLIC), [self] {
                                       if (self) self->sync_card_collection();
                                   });
                               }));
        }
    }

    // 14: the section's own caption, the compact Spy Reports shell, or a
    // pending Advisor render now that the recommendations are on screen.
    if (model.alchemy) {
        // The three cases exclude each other, in this order. This one renders the caption a second
        // time, over the one drawn above.
        presentation.render_page_caption(model, true);
    } else if (model.spies) {
        // Replaces the compact state set from the model earlier in this call, so it has to come
        // after it.
        _set_compact_topbar(true);
        presentation.render_spy_shell(model);
    } else if (index == 0 && section == 0 &&
               runtime::plan_page_refresh(true, _advisor_render_pending()).render_now()) {
        // Reached only with the Advisor's first section in front and a render pending. In another
        // section the render stays pending until _advisor_section_changed or a later visit picks
        // it up.
        _render_advisor_result();
    }

    // 15: Match History presents its current section.
    if (index == 1 && matches_subtabs_ != nullptr) _history_section_changed(matches_subtabs_->currentIndex());
}

// Runs for a section change and at the end of _page_changed for page 1. The sidebar checks and the
// hero follow the section even while another page is in front; the rest is done only when Match
// History is visible.
void Window::_history_section_changed(int index) {
    if (matches_subtabs_ == nullptr) return;
    const shell::ShellHistoryModel model = shell::ShellViewModelBuilder::history_section(
        page_meta_, index, matches_subtabs_->tabText(index).toStdString(), stream_replays_index_,
        rank_timeline_index_);
    // Checks the one button whose key is the section and clears the others; a section without a
    // button leaves them all clear.
    for (const auto& [section, item] : navigation_.history_nav_buttons) item->setChecked(section == index);
    if (history_tab_ != nullptr) history_tab_->show_hero(model.hero_visible);
    // Without this a section changed in the background would draw its shell over the page that is
    // in front.
    if (tabs_->currentIndex() != 1) return;
    _set_compact_topbar(false);
    shell_presentation().render_history_shell(model);
    if (model.replays && stream_replays_ != nullptr) stream_replays_->activate();
}

void Window::_open_advisor_section(int section) {
    // A stack that changes presents through its own signal first; the direct
    // call then finds the pair presented already.
    advisor_sections_->setCurrentIndex(section);
    // Neither call emits a signal when its index is already current, hence the direct call after
    // them. Going from section 0 to 2 with the Advisor in front, the stack's signal presents the
    // pair and the direct call repeats it; opening section 0 again leaves only the direct call.
    tabs_->setCurrentIndex(0);
    _page_changed(0);
}

void Window::_open_history_section(int section) {
    (void)history_made();
    // matches_subtabs_ is set when the page is made, so a deferred page has to be made before this
    // line.
    matches_subtabs_->setCurrentIndex(section);
    tabs_->setCurrentIndex(1);
    _page_changed(1);
}

// Both states are read before _open_advisor_section, which can change them. A click while the
// first section is on screen toggles the submenu; a click from anywhere else opens it, whatever
// its state was.
void Window::_mira_navigation_clicked() {
    const bool on_screen = tabs_->currentIndex() == 0 && advisor_sections_->currentIndex() == 0;
    // isHidden() looks at the widget's own state, so a submenu inside a hidden parent still counts
    // as open.
    const bool was_open = navigation_.mira_submenu != nullptr && !navigation_.mira_submenu->isHidden();
    _open_advisor_section(0);
    // Has to come last, because presenting the page sets the submenu from the page model and would
    // undo the toggle.
    _set_mira_menu_open(on_screen ? !was_open : true);
}

void Window::_history_navigation_clicked() {
    // The tab is tested first, so the sections are not touched while another page is in front and
    // Match History may not be made yet.
    const bool on_screen = tabs_->currentIndex() == 1 && matches_subtabs_->currentIndex() == rank_timeline_index_;
    const bool was_open = navigation_.history_submenu != nullptr && !navigation_.history_submenu->isHidden();
    _open_history_section(rank_timeline_index_);
    _set_history_menu_open(on_screen ? !was_open : true);
}

// Back at the first section, a running save timer means edited settings are still waiting, so they
// are saved now. The pending render is the other branch, so one call does not do both itself.
void Window::_advisor_section_changed(int section) {
    if (section == 0) {
        if (advisor_page_ != nullptr && advisor_page_->estimation_save_timer()->isActive()) {
            save_estimation_settings();
        } else if (tabs_->currentIndex() == 0 && _advisor_render_pending()) {
            _render_advisor_result();
        }
    }
    // Passes the tab that is in front, which need not be the Advisor: opened from page 3, the
    // stack changes first and this call is for page 3. Before the sidebar is built there is
    // nothing to present into.
    if (shell_view_ != nullptr && shell_view_->navigation_built()) _page_changed(tabs_->currentIndex());
}


// Scrolling waits for the event loop, because a submenu that was just shown has no final geometry
// yet. Closing needs no scrolling, so it ends early.
void Window::_set_mira_menu_open(bool opened) {
    shell_presentation().render_menu("mira", shell::ShellViewModelBuilder::menu("mira", opened));
    if (!opened) return;
    QPointer<Window> self(this);
    QTimer::singleShot(0, this, guarded("reveal mira submenu", [self] {
                           if (self && !self->closed_) self->_reveal_sidebar_item(self->navigation_.spy_reports_nav);
                       }));
}

void Window::_set_history_menu_open(bool opened) {
    shell_presentation().render_menu("history", shell::ShellViewModelBuilder::menu("history", opened));
    if (!opened) return;
    QPointer<Window> self(this);
    QTimer::singleShot(0, this, guarded("reveal history submenu", [self] {
                           if (!self || self->closed_) return;
                           const auto& items = self->navigation_.history_nav_buttons;
                           // The button is looked up when the timer fires; if there is none for
                           // that index, null is passed and _reveal_sidebar_item does nothing.
                           const auto found = items.find(self->stream_replays_index_);
                           self->_reveal_sidebar_item(found == items.end() ? nullptr : found->second);
                       }));
}

// The visibility test matters for the delayed calls: the submenu may have been closed again before
// the timer fired. The margins are 0 pixels sideways and 8 above and below.
void Window::_reveal_sidebar_item(QWidget* widget) {
    if (closed_ || widget == nullptr || !widget->isVisible() || chrome_.nav_scroll == nullptr) return;
    chrome_.nav_scroll->ensureWidgetVisible(widget, 0, 8);
}

void Window::_set_compact_topbar(bool compact) {
    shell::ShellPresentation& presentation = shell_presentation();
    presentation.set_compact(compact);
    // Keeps what the presentation reports, not what was asked: asked for true and reporting false,
    // it stores false. Only when nothing is reported does the request stand.
    compact_topbar_ = presentation.compact_topbar().value_or(compact);
}

}  // namespace lorvane::ui
