// The main window's guided tour, context help and page help
// (ui/help/window_help.h) over the window's HelpHost.

#include <QGraphicsProxyWidget>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <functional>
#include <map>
#include <string>

#include "engine/settings/client_settings.h"
#include "ui/advisor/advisor_page.h"
#include "ui/advisor/list/advisor_recommendations_view.h"
#include "ui/advisor/list/advisor_empty_journal.h"
#include "ui/advisor/list/recommended_decks.h"
#include "ui/advisor/recipe/advisor_recipe_view.h"
#include "ui/advisor/recipe/source_control_view.h"
#include "ui/advisor/wheel/premium_donut_view.h"
#include "ui/canvas/aspect_canvas.h"
#include "ui/catalog/catalog_page.h"
#include "ui/catalog/published/published_meta_view.h"
#include "ui/collection/cards_page.h"
#include "ui/collection/controls/collection_controls.h"
#include "ui/fealt/fealt_directory_view.h"
#include "ui/fealt/fealt_page.h"
#include "ui/help/window_help.h"
#include "ui/history/match_history_page.h"
#include "ui/observer/observer_select.h"
#include "ui/observer/observer_view.h"
#include "ui/observer/rank_voyage_map.h"
#include "ui/shell/application_shell_view.h"
#include "ui/shell/window.h"
#include "ui/shell/window_help_host.h"

namespace lorvane::ui {

QWidget& WindowHelpHost::window() { return window_; }

bool WindowHelpHost::closed() const { return window_.closed(); }

// The canvas's inner widget comes first; a window without a canvas answers with its shell view
// instead. The cast is needed because both arms of the conditional must have one common type.
QWidget* WindowHelpHost::design_canvas() {
    AspectCanvas* canvas = window_.canvas_host();
    return canvas != nullptr ? canvas->canvas_widget.data() : static_cast<QWidget*>(window_.shell_view());
}

// Returned by plain upcast, which needs the full AspectCanvas type from its header. The result is
// null when the window has no canvas.
QGraphicsView* WindowHelpHost::canvas_view() { return window_.canvas_host(); }

// Null without a canvas, the same case in which canvas_view() is null and design_canvas() gives
// the shell view, so the three answers have to be read together.
QGraphicsProxyWidget* WindowHelpHost::canvas_proxy() {
    AspectCanvas* canvas = window_.canvas_host();
    return canvas != nullptr ? canvas->proxy.data() : nullptr;
}

// Resolves a path name to the control that exists at this moment: the page pointers are read, then
// the filter prefix is tried, then the exact names of the table. An unknown name and a page that
// is not made yet both give null, so a caller cannot tell the two apart and has to accept null for
// any name.
QWidget* WindowHelpHost::widget(std::string_view name) {
    Window& w = window_;
    // The page pointers are read again on each call and not kept, so a page made later is found by
    // the next call. The ones that may be null are tested where they are used.
    AdvisorPage* advisor = w.advisor_page();
    AdvisorRecommendationsView* view = advisor != nullptr ? advisor->advisor_view() : nullptr;
    ObserverView* observer = w.observer_page();
    MatchHistoryPage* history = w.history_page();
    FealtPageHost* fealt = w.fealt_page();
    // The cast gives null both when there is no such page and when the widget is of another type;
    // the published_meta entries then give null too.
    auto* meta = qobject_cast<PublishedMetaView*>(w.published_meta());
    CardsPage* cards = w.card_collection();
    // A collection filter by its key: "card_collection.filters.<key>".
    constexpr std::string_view filters = "card_collection.filters.";
    // The part after the prefix is passed on as a key, so filters need no entries in the table.
    // The prefix has 24 characters: "card_collection.filters.cost" asks the cards page for "cost",
    // while "card_collection.search" does not match and goes on to the table.
    if (name.starts_with(filters)) {
        return cards != nullptr ? cards->filter(std::string(name.substr(filters.size()))) : nullptr;
    }
    using Lookup = std::function<QWidget*()>;
    // Built anew on each call because the lambdas hold the page pointers read above; a static
    // table would keep the pointers of its first call. Only the lambda that is found runs, so the
    // getters of the other entries are not called. The keys view string literals, which outlive
    // the map.
    const std::map<std::string_view, Lookup> lookups{
        {"mix_donut", [view]() -> QWidget* { return view ? view->mix_donut() : nullptr; }},
        {"advisor_empty", [view]() -> QWidget* { return view ? view->advisor_empty() : nullptr; }},
        {"rankings", [view]() -> QWidget* { return view ? view->rankings() : nullptr; }},
        {"hero_farm_value", [view]() -> QWidget* { return view ? view->hero_farm_value() : nullptr; }},
        {"hero_collection_summary", [view]() -> QWidget* { return view ? view->hero_collection_summary() : nullptr; }},
        {"card_layout", [view]() -> QWidget* { return view ? view->card_layout() : nullptr; }},
        {"advisor_spy_reports", [advisor]() -> QWidget* { return advisor ? advisor->spy_reports() : nullptr; }},
        {"advisor_patch_status",
         [advisor]() -> QWidget* { return advisor ? advisor->advisor_patch_status() : nullptr; }},
        {"advisor_tuning.sources.global_influence",
         [advisor]() -> QWidget* {
             // Two things can be absent here, the page and its tuning part, so both are tested
             // before the source is asked for.
             return advisor && advisor->advisor_tuning() ? advisor->advisor_tuning()->source("global_influence")
                                                         : nullptr;
         }},
        {"observer_page.rank_map", [observer]() -> QWidget* { return observer ? observer->rank_map : nullptr; }},
        {"observer_page.catalog", [observer]() -> QWidget* { return observer ? observer->catalog : nullptr; }},
        {"observer_page.classes", [observer]() -> QWidget* { return observer ? observer->classes : nullptr; }},
        {"observer_page.archetype", [observer]() -> QWidget* { return observer ? observer->archetype : nullptr; }},
        {"observer_page.metric_combo",
         [observer]() -> QWidget* { return observer ? observer->metric_combo : nullptr; }},
        {"observer_page.duration", [observer]() -> QWidget* { return observer ? observer->duration : nullptr; }},
        // The My history section of Match History.
        {"history_journal",
         [history]() -> QWidget* { return history ? history->sections()->widget(0) : nullptr; }},
        {"capture_status", [history]() -> QWidget* { return history ? history->capture_status() : nullptr; }},
        {"rank_status", [history]() -> QWidget* { return history ? history->rank_status() : nullptr; }},
        {"friend_input", [fealt]() -> QWidget* { return fealt ? fealt->friend_input : nullptr; }},
        {"follow_button", [fealt]() -> QWidget* { return fealt ? fealt->follow_button : nullptr; }},
        {"remove_follow_button", [fealt]() -> QWidget* { return fealt ? fealt->remove_follow_button : nullptr; }},
        {"published_meta.window_combo", [meta]() -> QWidget* { return meta ? meta->window_select() : nullptr; }},
        {"published_meta.rank_combo", [meta]() -> QWidget* { return meta ? meta->rank_select() : nullptr; }},
        {"card_collection.search", [cards]() -> QWidget* { return cards ? cards->search : nullptr; }},
        {"card_collection.format_filter", [cards]() -> QWidget* { return cards ? cards->format_filter : nullptr; }},
        {"card_collection.refresh_account_button",
         [cards]() -> QWidget* { return cards ? cards->refresh_account_button : nullptr; }},
        {"catalog_library", [&w]() -> QWidget* { return w.catalog_library(); }},
        {"fealt_catalog", [&w]() -> QWidget* { return w.fealt_catalog(); }},
        {"sync_button", [&w]() -> QWidget* { return w.chrome().sync_button; }},
    };
    // Only a whole name matches: "card_collection.filters" without its last dot is neither a
    // filter nor an entry and gives null.
    const auto found = lookups.find(name);
    return found != lookups.end() ? found->second() : nullptr;
}

// Goes through the window's own navigation, which sets the section, then the tab, and then
// presents the page. The section is an index into the Advisor's stack.
void WindowHelpHost::open_advisor_section(int section) { window_._open_advisor_section(section); }

// The window makes a deferred Match History page on this way, so a history control that widget()
// could not find before may be there afterwards.
void WindowHelpHost::open_history_section(int section) { window_._open_history_section(section); }

// Changes the tab and nothing more. QTabWidget emits no change signal when the index is already
// current, so choosing the visible page again does not present it again.
void WindowHelpHost::select_page(int index) {
    if (window_.tabs() != nullptr) window_.tabs()->setCurrentIndex(index);
}

int WindowHelpHost::catalog_index() const { return window_.catalog_index(); }

void WindowHelpHost::show_fealt_players() { window_._show_fealt_players(); }

// -1 stands for no tabs, the value QTabWidget itself gives when it has no current page.
int WindowHelpHost::current_page() const { return window_.tabs() != nullptr ? window_.tabs()->currentIndex() : -1; }

// This is the Advisor's section even while another page is in front, so it says what is on screen
// only together with current_page().
int WindowHelpHost::current_section() const {
    return window_.advisor_pages() != nullptr ? window_.advisor_pages()->currentIndex() : -1;
}

LodgeGuideView* WindowHelpHost::lodge_guide() { return window_.chrome().lodge_guide; }

HelpButton* WindowHelpHost::page_help() { return window_.chrome().page_help; }

engine::ClientSettingsRepository WindowHelpHost::client_settings() { return window_.client_settings(); }

std::optional<std::filesystem::path> WindowHelpHost::assets_root() const { return window_.options_.assets_root; }

// Made on first use and then kept, so the help functions below all work over the same host. The
// host holds a plain reference to the window, which owns it and so has to outlive it.
HelpHost& Window::help_host() {
    if (!help_host_) help_host_ = std::make_unique<WindowHelpHost>(*this);
    return *help_host_;
}

void Window::_install_context_help() { install_context_help(help_host()); }

void Window::_install_context_help(const QWidget& page) { install_context_help(help_host(), page); }

void Window::_open_page_help() { open_page_help(help_host()); }

void Window::_show_first_use_guide() { show_first_use_guide(help_host()); }

// The ui:: is required: inside the member the bare name finds Window::show_app_guide first, which
// takes no host. The same holds for app_tour below.
void Window::show_app_guide() { (void)ui::show_app_guide(help_host()); }

ApplicationTour* Window::app_tour() { return ui::app_tour(help_host()); }

}  // namespace lorvane::ui
