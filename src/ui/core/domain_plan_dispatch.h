#pragma once

// The main window's handler of an invalidation plan. It refreshes the views
// that read committed data directly, invalidates only the page calculations
// whose inputs are no longer current, and requests fresh calculations where
// no controller has already done so.
//
// The handler sees the window through DomainPlanWindow: exactly what it reads
// and what it calls. The window connects the bridge's `changed` signal to
// dispatch_domain_plan through guarded(DOMAIN_PLAN_DISPATCH, ...), so nothing
// a window member throws reaches Qt. GUI thread only.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/page_queries.h"
#include "runtime/versions/dependencies.h"
#include "runtime/versions/domain_changes.h"
#include "ui/core/latest_calculation.h"

namespace lorvane::ui {

// The place a failed dispatch is reported under.
inline constexpr std::string_view DOMAIN_PLAN_DISPATCH = "domain plan dispatch";

// The result sections that have a calculation channel in the main window:
// the Advisor, its exact-list variations, the deck preferences, the
// collection page, the Spy Reports page, the catalog page's votes, the recipe
// view's Global voting, and the tournament planner's search, matrix build and
// evolution run.
inline constexpr std::array<std::string_view, 10> CHANNEL_SECTIONS{
    "advisor",       "advisor-variations", "deck-preferences",  "collection",        "observer",
    "catalog-votes", "global-voting",      "tournament.search", "tournament.matrix", "tournament.evolution",
};

// The sections of the window's graph that no calculation channel stands behind.
inline constexpr std::array<std::string_view, 9> SECTIONS_WITHOUT_CHANNEL{
    "advisor-query", "fealt-progress", "history", "directory",       "published-meta",
    "global-ledger", "capture",        "recovery", "catalog-history",
};

// What dispatch_domain_plan reads of the main window and calls on it.
class DomainPlanWindow {
public:
    virtual ~DomainPlanWindow() = default;

    // Reads.
    // True once the window's stop sequence has begun.
    [[nodiscard]] virtual bool closed() const = 0;
    // True while the account session is signed in.
    [[nodiscard]] virtual bool session_active() const = 0;
    // (history revision, exclusion revision) of the local store's snapshot.
    [[nodiscard]] virtual runtime::HistoryStamps history_stamps() const = 0;
    // The stamps of the history last rendered, if any.
    [[nodiscard]] virtual std::optional<runtime::HistoryStamps> rendered_history_stamps() const = 0;
    // True while a history import set-up is in progress.
    [[nodiscard]] virtual bool history_import_in_progress() const = 0;
    // The applied "advisor" page query (a PageQuery with the selectors
    // "context" and "region"), or null.
    [[nodiscard]] virtual runtime::QuerySnapshotPtr applied_advisor_query() const = 0;
    // The current rank context, in the form the "context" selector holds.
    [[nodiscard]] virtual Value rank_context() const = 0;
    [[nodiscard]] virtual std::string active_region() const = 0;
    // The calculation channel of a section, or null.
    [[nodiscard]] virtual LatestCalculation* channel(std::string_view section) const = 0;
    [[nodiscard]] virtual const runtime::CalculationResultGate& gate() const = 0;
    // Wall-clock epoch seconds.
    [[nodiscard]] virtual double now() const = 0;
    // The input versions and deadline of the last Advisor result, if any.
    [[nodiscard]] virtual std::optional<runtime::CalculationContext> last_advisor_result() const = 0;
    // True while the publication inspector shows statistics.
    [[nodiscard]] virtual bool inspector_shows_statistics() const = 0;

    // Calls.
    // A new background Advisor calculation for the current rank context and region.
    virtual void request_advisor() = 0;
    // Rereads the local history, records its stamp as rendered, refreshes the
    // history views and recalculates the Advisor.
    virtual void refresh_local_history() = 0;
    // Rebuilds the Fealt directory table.
    virtual void refresh_directory() = 0;
    // Hands the window's Global snapshot to the Global Stats ledger.
    virtual void refresh_global_ledger() = 0;
    // Gives the publication inspector the statistics and classifier of the
    // current published artifact snapshot.
    virtual void show_publication_in_inspector() = 0;
    // A new revision of the deck preference view, re-rendering the Advisor result.
    virtual void refresh_deck_preferences() = 0;
    // The collection page requests its query again.
    virtual void request_collection_query() = 0;
    // The Spy Reports page requests its query again.
    virtual void request_observer_query() = 0;
    // The tournament planner marks its source outdated without asking for a refresh.
    virtual void tournament_source_outdated() = 0;
};

// The window's channels by section, in the order of CHANNEL_SECTIONS;
// sections without a channel are left out.
[[nodiscard]] std::vector<std::pair<std::string, LatestCalculation*>> calculation_channels(
    const DomainPlanWindow& window);

// Applies a plan to the window; see the unit's comment. Whatever a window
// member throws propagates to the caller.
void dispatch_domain_plan(DomainPlanWindow& window, const runtime::InvalidationPlan& plan);

}  // namespace lorvane::ui
