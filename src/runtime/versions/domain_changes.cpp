/*
 * Declares the dependency graphs as code and routes changes through them. Small builders make the
 * nodes, and two functions each hold one graph that is built on first use and then shared by
 * reference. The router copies a graph, gathers what its nodes depend on, and turns a receipt or a
 * pair of history stamps into a list of changes for DependencyTracker::plan.
 */
#include "runtime/versions/domain_changes.h"

#include <algorithm>

#include "base/error.h"

namespace lorvane::runtime {

namespace {


// Sources given by name alone stand for partition "ALL". The scope fields are spelled out here,
// which replaces the default list, so a change of region_scope affects this node directly.
DependencyNode advisor_node() {
    return DependencyNode({.key = "advisor",
                           .sources = {"account", "matches", "exclusions", "fealt", "universe", "advisor", "observer",
                                       "settings", "metadata"},
                           .sections = {"advisor"},
                           .scope_fields = {"profile_id", "session_epoch", "session_owner_id", "account_id",
                                            "universe_epoch", "universe_uid", "universe_owner_id", "region_scope"}});
}

// Depends on the owned collection of the active region, so a change there affects this node and
// not the advisor. Being downstream of the advisor, it is also affected whenever that node is.
DependencyNode variations_node() {
    return DependencyNode({.key = "advisor-variations",
                           .sources = {DatasetDependency(std::string(OWNED_COLLECTION), std::string(ACTIVE_REGION))},
                           .upstream = {"advisor"},
                           .sections = {"advisor-variations"}});
}

// A node whose section carries its own name.
DependencyNode page(std::string key, std::vector<DatasetDependency> sources, std::vector<std::string> upstream = {}) {
    // Copied before key is moved into the node below; taking it afterwards could give an empty
    // section name. Scope fields are left out, so pages get the default private ones.
    std::vector<std::string> sections{key};
    return DependencyNode(
        {.key = std::move(key), .sources = std::move(sources), .upstream = std::move(upstream), .sections = sections});
}

bool valid_stamps(const HistoryStamps& stamps) { return stamps.first >= 0 && stamps.second >= 0; }

}  // namespace

// The static is initialized once, even with concurrent first calls, and the reference stays valid
// while the program runs. A faulty declaration would throw on the first call, not at startup.
const DependencyGraph& CLIENT_CALCULATION_DEPENDENCIES() {
    static const DependencyGraph graph({advisor_node(), variations_node()});
    return graph;
}

const DependencyGraph& APPLICATION_DEPENDENCIES() {
    static const DependencyGraph graph([] {
        const DatasetDependency active_collection{std::string(OWNED_COLLECTION), std::string(ACTIVE_REGION)};
        const DatasetDependency any_collection{std::string(OWNED_COLLECTION), std::string(ANY_REGION)};
        std::vector<DependencyNode> nodes{advisor_node(), variations_node()};
        // Listing region_scope alone replaces the private default, so a change of account or
        // session fields does not affect this node.
        nodes.emplace_back(DependencyNode({.key = "advisor-query",
                                           .sources = {"rank"},
                                           .sections = {"advisor-query"},
                                           .scope_fields = {"region_scope"}}));
        nodes.push_back(page("deck-preferences", {active_collection}, {"advisor"}));
        nodes.push_back(page("fealt-progress", {"account", "matches", "exclusions", "universe", "rank", "fealt"}));
        // Uses "*", so a change in a region that is not active still affects this page, unlike the
        // nodes that use active_collection.
        nodes.push_back(page("collection", {"account", "universe", "metadata", any_collection}));
        nodes.push_back(page("observer", {"account", "universe", "observer"}));
        nodes.push_back(
            page("catalog-votes", {"universe", "metadata", "catalog_editions", "stats", "classifier"}, {"advisor"}));
        nodes.push_back(page("global-voting", {}, {"advisor"}));
        nodes.push_back(page("tournament.search", {"universe", "metadata"}, {"advisor"}));
        // Has no dataset of its own: a change of "universe" hits tournament.search, then reaches
        // this node and tournament.evolution through the upstream links.
        nodes.push_back(page("tournament.matrix", {}, {"tournament.search"}));
        nodes.push_back(page("tournament.evolution", {}, {"tournament.matrix"}));
        nodes.push_back(page("history", {"matches", "exclusions"}));
        nodes.push_back(page("directory", {"account", "matches", "exclusions", "fealt", "universe", "metadata"}));
        nodes.push_back(page("published-meta", {"universe", "stats", "classifier", "metadata"}));
        nodes.push_back(page("global-ledger", {"universe", "stats", "advisor", "metadata"}));
        // With neither sources nor upstream nodes, this one is affected by the default scope
        // fields alone. Its key is not among its sections.
        nodes.emplace_back(
            DependencyNode({.key = "operation-receipts", .sections = {"capture", "recovery", "catalog-history"}}));
        return nodes;
    }());
    return graph;
}

// Collects the union over nodes() in declaration order, not the sorted order. Sources are equal
// when dataset and partition both agree, so "@active" and "*" of the same collection remain two
// entries.
DomainChangeRouter::DomainChangeRouter(DependencyGraph graph) : graph_(std::move(graph)) {
    for (const DependencyNode& node : graph_.nodes()) {
        for (const DatasetDependency& source : node.sources()) {
            if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) sources_.push_back(source);
        }
        for (const std::string& field : node.scope_fields()) {
            if (std::find(scope_fields_.begin(), scope_fields_.end(), field) == scope_fields_.end()) {
                scope_fields_.push_back(field);
            }
        }
    }
}

// The receipt also serves as the scope change, so without an explicit region its new scope
// supplies the active one.
InvalidationPlan DomainChangeRouter::route(const VersionCommitReceipt& receipt,
                                           const std::optional<std::string>& active_region) const {
    std::vector<DomainChange> changes(receipt.events().begin(), receipt.events().end());
    return DependencyTracker::plan(graph_, changes, receipt, active_region);
}

// Any difference counts, including a lower revision. Going from (3, 5) to (4, 5) yields the
// matches key alone, and equal pairs yield an empty plan. No scope change is passed, so scope
// fields add nothing here.
InvalidationPlan DomainChangeRouter::history(const std::optional<HistoryStamps>& previous,
                                             const HistoryStamps& current) const {
    if (!valid_stamps(current)) throw ValueError(std::string(EXPECTED_HISTORY_STAMPS));
    if (previous && !valid_stamps(*previous)) throw ValueError(std::string(EXPECTED_PREVIOUS_HISTORY_STAMPS));
    std::vector<DomainChange> changes;
    if (!previous || previous->first != current.first) changes.emplace_back(DatasetKey("matches"));
    if (!previous || previous->second != current.second) changes.emplace_back(DatasetKey("exclusions"));
    return DependencyTracker::plan(graph_, changes);
}

}  // namespace lorvane::runtime
