// The main window's Advisor: the page is built first among the pages, and
// every Advisor operation the rest of the window names goes to it; the
// domain-change plans and the rank road read its query, channels and result.
#include <QLabel>
#include <QTabWidget>

#include <functional>
#include <string>
#include <vector>

#include "features/advisor/controller/result_checks.h"
#include "ui/advisor/advisor_page.h"
#include "ui/advisor/recipe/global_voting_inspector.h"
#include "ui/core/latest_calculation.h"
#include "ui/observer/observer_view.h"
#include "ui/catalog/catalog_page.h"
#include "ui/shell/window.h"
#include "ui/shell/window_commands.h"
#include "ui/shell/window_intents.h"
#include "ui/shell/window_ports.h"
#include "ui/tournament/tournament_lab.h"
#include "ui/tournament/tournament_simulator.h"
#include "ui/widgets/tab_pages.h"

namespace lorvane::ui {

// Creates the Advisor tab, then lets the window, named intents and domain plans reach it. The page
// is kept in advisor_page_, and the window methods that forward to it test that pointer, so a call
// made with no page does nothing or returns an empty or false answer. Intents arrive as lists of
// loosely typed values, which small converters turn into the row, flag or text a page method
// takes. WindowDomainPlanPort goes the other way: it looks up calculation channels, the query and
// result data through the window. The intent and command objects must exist before the build runs,
// because it dereferences both.
void Window::_build_advisor() {
    advisor_page_ = new AdvisorPage(*this, recipe_slot_, tab_page_parent(tabs_));
    advisor_rank_status_ = advisor_page_->rank_status();
    advisor_sections_ = advisor_page_->sections();
    add_page(advisor_page_, "Advisor");
    // A section made later is made before the section change reaches the window.
    connect(advisor_sections_, &QTabWidget::currentChanged, this, guarded("advisor section shown", [this](int index) {
                // The member is read when the signal fires, not captured at connect time, so a
                // cleared pointer is noticed.
                if (advisor_sections_ != nullptr) ensure_holder(advisor_sections_->widget(index));
            }));
    // Qt runs directly connected slots in the order they were connected, so this connect has to
    // stay below the one that ensures the holder.
    connect(advisor_sections_, &QTabWidget::currentChanged, this,
            guarded("advisor section changed", commands_->bridge()->forward("app._advisor_section_changed", 1)));
    intents_->bind("_advisor_inputs_changed", [this](const CommandArguments&) -> Value {
        _advisor_inputs_changed();
        return Value();
    });
    // Must come after advisor_page_ is set, since the handlers capture its value at this point.
    bind_advisor_selection();
}

namespace {

// Fractions are cut toward zero, so 2.9 gives row 2. Null, text and other non-numbers give -1,
// which cannot be confused with the first row, 0.
int window_advisor_row(const Value& value) {
    if (value.is_int()) return static_cast<int>(value.as_int());
    if (value.is_number()) return static_cast<int>(value.as_double());
    return -1;
}

// A value that is not a bool counts as true unless it is null, so even an empty string gives true.
bool window_advisor_flag(const Value& value) { return value.is_bool() ? value.as_bool() : !value.is_null(); }

// Nothing is converted to text: a number 5 gives an empty string, not "5".
std::string window_advisor_text(const Value& value) { return value.is_string() ? value.as_string() : std::string(); }

}  // namespace

void Window::bind_advisor_selection() {
    AdvisorPage* page = advisor_page_;
    // The handlers below use the raw page pointer, so this wrapper guards them all: QPointer turns
    // null when the page is destroyed, and the handler is then skipped. Bind new page intents
    // through it to keep that guard. Only positional arguments reach a handler, and the intent
    // returns an empty Value whether or not it ran.
    const auto bind = [this, page](const char* method, std::function<void(const std::vector<Value>&)> run) {
        QPointer<AdvisorPage> held(page);
        intents_->bind(method, [held, run = std::move(run)](const CommandArguments& arguments) -> Value {
            if (held) run(arguments.positional);
            return Value();
        });
    };
    // Both arguments are required, because at() throws std::out_of_range for a missing one. For
    // example, an integer 2 and a null become show_matchups(2, false).
    bind("show_matchups", [page](const std::vector<Value>& values) {
        page->show_matchups(window_advisor_row(values.at(0)), window_advisor_flag(values.at(1)));
    });
    bind("_select_advisor_archetype",
         [page](const std::vector<Value>& values) { page->_select_advisor_archetype(window_advisor_row(values.at(0))); });
    // Both values go to the page unconverted, so it can still tell null from empty text; the
    // converters above would lose that difference.
    bind("_select_advisor_variation",
         [page](const std::vector<Value>& values) { page->_select_advisor_variation(values.at(0), values.at(1)); });
    bind("_select_current_advisor_deck",
         [page](const std::vector<Value>& values) { page->_select_current_advisor_deck(values.at(0), values.at(1)); });
    bind("_copy_selected_deck", [page](const std::vector<Value>&) { page->_copy_selected_deck(); });
    bind("_advisor_code_copied", [page](const std::vector<Value>& values) {
        page->_advisor_code_copied(window_advisor_text(values.at(0)), window_advisor_text(values.at(1)));
    });
    bind("_advisor_split_moved", [page](const std::vector<Value>&) { page->_advisor_split_moved(); });
    // A non-string argument reaches the page as an empty QString.
    bind("_set_advisor_card_layout", [page](const std::vector<Value>& values) {
        page->_set_advisor_card_layout(QString::fromStdString(window_advisor_text(values.at(0))));
    });
    bind("_set_deck_budget",
         [page](const std::vector<Value>& values) { page->_set_deck_budget(window_advisor_text(values.at(0))); });
    bind("_track_this_deck", [page](const std::vector<Value>& values) { page->_track_this_deck(values.at(0)); });
    bind("_clear_tracked_deck", [page](const std::vector<Value>&) { page->_clear_tracked_deck(); });
    bind("_update_advisor_collection", [page](const std::vector<Value>&) { page->_update_advisor_collection(); });
}

// Returns nullopt when there is no page; otherwise the page's own answer is passed on.
std::optional<Value> Window::current_tracked_deck() const {
    if (advisor_page_ == nullptr) return std::nullopt;
    return advisor_page_->current_tracked_deck();
}

// Has no fallback, unlike the page forwarders: it returns a reference, so commands_ must already
// exist.
DesktopCommandHost& Window::track_command_host() { return commands_->host(); }

void WindowDomainPlanPort::refresh_deck_preferences() {
    if (AdvisorPage* page = window_.advisor_page()) page->_refresh_deck_preferences();
}

void Window::calculate() {
    if (advisor_page_ != nullptr) advisor_page_->calculate();
}

void Window::load_global() {
    if (advisor_page_ != nullptr) advisor_page_->load_global();
}

void Window::_advisor_inputs_changed() {
    if (advisor_page_ != nullptr) advisor_page_->_advisor_inputs_changed();
}

void Window::_refresh_tournament() {
    if (advisor_page_ != nullptr) advisor_page_->_refresh_tournament();
}

// With no page, nothing can be waiting to render, so the answer is false.
bool Window::_advisor_render_pending() const noexcept {
    return advisor_page_ != nullptr && advisor_page_->render_pending();
}

void Window::_render_advisor_result() {
    if (advisor_page_ != nullptr) advisor_page_->_render_advisor_result();
}

void Window::save_estimation_settings(bool recalculate) {
    if (advisor_page_ != nullptr) advisor_page_->save_estimation_settings(recalculate);
}

void Window::_request_derived_sources() {
    if (advisor_page_ != nullptr) advisor_page_->_request_derived_sources();
}

void Window::_calculate_derived_sources() {
    if (advisor_page_ != nullptr) advisor_page_->_calculate_derived_sources();
}

// Reads the window's query state rather than the page, so it needs no page test.
runtime::QuerySnapshotPtr WindowDomainPlanPort::applied_advisor_query() const {
    return window_.query_state().snapshot(ADVISOR_SECTION);
}

Value WindowDomainPlanPort::rank_context() const {
    AdvisorPage* page = window_.advisor_page();
    return page != nullptr ? page->rank_context() : Value();
}

// Maps a section name to the calculation that serves it, or nullptr if the name is unknown or its
// owner is absent. Callers must test the result. The observer, tournament and catalog names are
// settled before the Advisor page is fetched, so they resolve even without that page.
LatestCalculation* WindowDomainPlanPort::channel(std::string_view section) const {
    if (section == "observer") {
        ObserverView* observer = window_.observer_page();
        return observer != nullptr ? observer->state().observer_calculation : nullptr;
    }
    // Every name with this prefix is settled inside the block: "tournament.other" returns nullptr
    // here and never reaches the Advisor names below.
    if (section.starts_with("tournament.")) {
        TournamentLab* lab = window_.tournament_lab();
        if (lab == nullptr) return nullptr;
        if (section == "tournament.search") return lab->calculation();
        if (section == "tournament.matrix") return lab->simulator()->build();
        if (section == "tournament.evolution") return lab->simulator()->evolution();
        return nullptr;
    }
    if (section == CATALOG_VOTES_SECTION) {
        CatalogPage* catalog = window_.catalog_library();
        return catalog != nullptr ? catalog->vote_calculation() : nullptr;
    }
    // The remaining known names all belong to the Advisor page, so one null test covers them.
    AdvisorPage* page = window_.advisor_page();
    if (page == nullptr) return nullptr;
    if (section == ADVISOR_SECTION) return page->advisor_calculation();
    if (section == ADVISOR_VARIATIONS_SECTION) return page->variation_calculation();
    if (section == DECK_PREFERENCES_SECTION) return page->deck_preferences_calculation();
    if (section == "global-voting") {
        // The inspector can be null even when the page exists, so it needs its own test.
        GlobalVotingInspector* inspector = page->global_voting();
        return inspector != nullptr ? inspector->channel() : nullptr;
    }
    return nullptr;
}

void WindowDomainPlanPort::tournament_source_outdated() {
    if (TournamentLab* lab = window_.tournament_lab()) lab->_source_outdated(false);
}

// The provenance is derived from the page's result on each call, not stored here, so a later call
// reflects whatever result the page then holds.
std::optional<runtime::CalculationContext> WindowDomainPlanPort::last_advisor_result() const {
    AdvisorPage* page = window_.advisor_page();
    if (page == nullptr) return std::nullopt;
    return advisor::result_provenance(page->result());
}

}  // namespace lorvane::ui
