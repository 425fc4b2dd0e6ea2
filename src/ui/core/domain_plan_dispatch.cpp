/*
 * Turns the section names of a plan into calls on the window, in a fixed order. Views that read
 * committed data are refreshed first, then channels whose latest context the gate rejects are
 * invalidated and gathered in a stale set, and that set decides which new requests go out. A local
 * flag carries the fact that the Advisor was already requested from the first stage to the last,
 * so a stale Advisor channel does not cause a second request.
 */
#include "ui/core/domain_plan_dispatch.h"

#include <algorithm>
#include <set>

#include "ui/core/slot_guard.h"

namespace lorvane::ui {

namespace {

constexpr std::string_view ADVISOR = "advisor";
constexpr std::string_view ADVISOR_VARIATIONS = "advisor-variations";
constexpr std::string_view ADVISOR_QUERY = "advisor-query";
constexpr std::string_view DECK_PREFERENCES = "deck-preferences";
constexpr std::string_view COLLECTION = "collection";
constexpr std::string_view OBSERVER = "observer";
constexpr std::string_view HISTORY = "history";
constexpr std::string_view DIRECTORY = "directory";
constexpr std::string_view GLOBAL_LEDGER = "global-ledger";
constexpr std::string_view PUBLISHED_META = "published-meta";
constexpr std::string_view TOURNAMENT_PREFIX = "tournament.";

constexpr std::string_view CONTEXT_SELECTOR = "context";
constexpr std::string_view REGION_SELECTOR = "region";

using Sections = std::set<std::string, std::less<>>;

bool has_channel_section(std::string_view section) {
    return std::find(CHANNEL_SECTIONS.begin(), CHANNEL_SECTIONS.end(), section) != CHANNEL_SECTIONS.end();
}

// Whether the gate still accepts a context's versions now, with its deadline.
bool still_current(const DomainPlanWindow& window, const runtime::CalculationContext& context) {
    const std::optional<runtime::DataVersionVector>& versions = context.input_versions();
    return window.gate()
        .check(versions ? &*versions : nullptr, window.now(), context.valid_until())
        .accepted;
}

// A selector of the applied query that is missing, or differs from the
// expected value.
bool selector_differs(const runtime::PageQuery* query, std::string_view name, const Value& expected) {
    // A null query takes the same path as a missing selector and counts as different, so an
    // applied snapshot that yields no PageQuery is treated as outdated.
    const Value* value = query != nullptr ? query->selector(name) : nullptr;
    return value == nullptr || !(*value == expected);
}

// Whether the applied Advisor query was made for another rank context or region.
bool advisor_query_outdated(const DomainPlanWindow& window) {
    const runtime::QuerySnapshotPtr applied = window.applied_advisor_query();
    // With nothing applied there is no query to be out of date, so the plan alone does not start a
    // first Advisor request here.
    if (!applied) return false;
    const std::shared_ptr<const runtime::PageQuery> query = applied->query_as<runtime::PageQuery>();
    return selector_differs(query.get(), CONTEXT_SELECTOR, window.rank_context()) ||
           selector_differs(query.get(), REGION_SELECTOR, Value(window.active_region()));
}

}  // namespace

std::vector<std::pair<std::string, LatestCalculation*>> calculation_channels(const DomainPlanWindow& window) {
    std::vector<std::pair<std::string, LatestCalculation*>> channels;
    for (const std::string_view section : CHANNEL_SECTIONS) {
        if (LatestCalculation* channel = window.channel(section)) channels.emplace_back(section, channel);
    }
    return channels;
}

void dispatch_domain_plan(DomainPlanWindow& window, const runtime::InvalidationPlan& plan) {
    if (window.closed()) return;
    const Sections planned(plan.sections.begin(), plan.sections.end());
    if (!window.session_active()) return;

    // The stamps and the import flag are read once, before any call that changes the window, so
    // every later decision in this pass rests on the same values.
    const runtime::HistoryStamps stamps = window.history_stamps();
    const bool importing = window.history_import_in_progress();
    bool advisor_requested = false;

    if (planned.contains(ADVISOR_QUERY) && !importing && advisor_query_outdated(window)) {
        window.request_advisor();
        advisor_requested = true;
    }

    // An empty optional differs from any stamps, so history that was never rendered is refreshed
    // too. For example, rendered (4, 1) against current (5, 1) refreshes, while (5, 1) against (5,
    // 1) does not. When this condition fails, also because of an import, a planned directory is
    // still rebuilt by the branch below.
    if (planned.contains(HISTORY) && window.rendered_history_stamps() != stamps && !importing) {
        // Refreshing the local history views recalculates the Advisor too.
        const StallNote note("plan: local history");
        window.refresh_local_history();
        advisor_requested = true;
    } else if (planned.contains(DIRECTORY)) {
        const StallNote note("plan: directory");
        window.refresh_directory();
    }

    if (planned.contains(GLOBAL_LEDGER)) {
        const StallNote note("plan: global ledger");
        window.refresh_global_ledger();
    }
    if (planned.contains(PUBLISHED_META) && window.inspector_shows_statistics()) {
        const StallNote note("plan: inspector");
        window.show_publication_in_inspector();
    }

    // A channel whose latest request already read the committed versions was
    // recalculated by its controller; only the others are invalidated.
    Sections stale;
    // Plans also name sections without a channel, such as "history"; these are passed over here
    // because the steps above deal with the ones that need a refresh.
    for (const std::string& section : plan.sections) {
        if (!has_channel_section(section)) continue;
        LatestCalculation* channel = window.channel(section);
        if (channel == nullptr) continue;
        const std::optional<runtime::CalculationContext> latest = channel->latest_context();
        // A channel without a latest context has made no request that could be outdated, so it is
        // neither invalidated nor counted as stale.
        if (!latest || still_current(window, *latest)) continue;
        channel->invalidate();
        stale.insert(section);
    }

    // Outdated results have been invalidated by now even during an import; what an import holds
    // back is the new requests and the tournament notice below.
    if (importing) return;

    const bool advisor_stale = stale.contains(ADVISOR);
    const StallNote note("plan: requests");
    if (advisor_stale && !advisor_requested) window.request_advisor();
    if (stale.contains(COLLECTION)) window.request_collection_query();
    if (stale.contains(OBSERVER)) window.request_observer_query();

    // With only "advisor-variations" stale, the last Advisor result is rendered again; with
    // "advisor" stale as well, this step is skipped.
    if ((stale.contains(ADVISOR_VARIATIONS) || stale.contains(DECK_PREFERENCES)) && !advisor_stale) {
        // Otherwise the Advisor's own completion refreshes them.
        const std::optional<runtime::CalculationContext> result = window.last_advisor_result();
        // The refresh renders the last result again rather than computing a new one, so that
        // result must be tracked and must still pass the gate on its own versions and deadline.
        if (result && result->tracked() && still_current(window, *result)) window.refresh_deck_preferences();
    }

    // Catalog votes and Global voting are only invalidated: their pages ask again.
    const bool tournament_stale = std::any_of(stale.begin(), stale.end(), [](const std::string& section) {
        // The prefix matches the search, matrix and evolution sections alike, and any_of folds
        // them together, so the planner is told once however many of them are stale.
        return std::string_view(section).starts_with(TOURNAMENT_PREFIX);
    });
    if (tournament_stale) window.tournament_source_outdated();
}

}  // namespace lorvane::ui
