/*
 * Validates declared dependencies, sorts them into a graph and works out which nodes a set of
 * changes touches. The constructors of the dependency, the node and the graph throw on bad input,
 * so the planner can assume unique keys, known upstream names and no cycles. The planner walks the
 * sorted nodes once and carries the effect of a change from a node to those that name it as
 * upstream. The page refresh decision at the end is separate and depends on three flags alone.
 */
#include "runtime/versions/dependencies.h"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_set>
#include <utility>

#include "base/error.h"
#include "contract/regions.h"

namespace lorvane::runtime {

namespace {

// Linear search by ==, so the first occurrence keeps its place. The result follows declaration
// order, which a set would not preserve.
template <class T>
void add_once(std::vector<T>& items, T item) {
    if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(std::move(item));
}

// One empty name fails the whole list, before any repeat is considered. The list is taken by value
// so that the names can be moved out.
std::vector<std::string> named(std::vector<std::string> names) {
    std::vector<std::string> out;
    for (auto& name : names) {
        if (name.empty()) throw ValueError(std::string(EXPECTED_NAMED_DEPENDENCIES));
        add_once(out, std::move(name));
    }
    return out;
}

}  // namespace

DatasetDependency::DatasetDependency(std::string dataset, std::string partition)
    : dataset_(std::move(dataset)), partition_(std::move(partition)) {
    (void)DatasetKey(dataset_, partition_);  // the name and partition checks of a key
    // "*" and "@active" stay as written because matches() looks for those exact strings. "ALL" is
    // refused here, so declaring an owned collection by name alone throws. Any other region is
    // normalized once, since matches() compares partitions as plain text.
    if (dataset_ == OWNED_COLLECTION && partition_ != ANY_REGION && partition_ != ACTIVE_REGION) {
        if (partition_ == ALL_PARTITION) throw ValueError(std::string(OWNED_DEPENDENCY_REGION));
        partition_ = contract::normalize_region(partition_);
    }
}

// "ALL" is no wildcard: it matches a key whose partition is "ALL" and not one for a single region.
// The active region is compared as given, so the caller must pass it normalized, as plan() does.
bool DatasetDependency::matches(const DatasetKey& key, std::string_view active_region) const noexcept {
    if (key.dataset() != dataset_) return false;
    if (partition_ == ANY_REGION || partition_ == key.partition()) return true;
    return partition_ == ACTIVE_REGION && key.partition() == active_region;
}

std::vector<std::string> private_scope_field_names() {
    std::vector<std::string> names;
    names.reserve(PRIVATE_SCOPE_FIELDS.size());
    for (const ScopeField field : PRIVATE_SCOPE_FIELDS) names.emplace_back(scope_field_name(field));
    return names;
}

DependencyNode::DependencyNode(Fields fields) : key_(std::move(fields.key)) {
    if (key_.empty()) throw ValueError(std::string(DEPENDENCY_NODE_KEY_REQUIRED));
    for (auto& source : fields.sources) add_once(sources_, std::move(source));
    upstream_ = named(std::move(fields.upstream));
    sections_ = named(std::move(fields.sections));
    scope_fields_ = named(std::move(fields.scope_fields));
    // Keeps scope_field_ids_ parallel to scope_fields_: index i means the same field in both.
    // plan() tests the id and reports the name at the same index, so neither list may be reordered
    // alone.
    for (const std::string& name : scope_fields_) {
        const auto field = parse_scope_field(name);
        if (!field) throw ValueError(std::string(UNKNOWN_SCOPE_DEPENDENCY));
        scope_field_ids_.push_back(*field);
    }
}

DependencyGraph::DependencyGraph(std::vector<DependencyNode> nodes) : nodes_(std::move(nodes)) {
    // All keys are gathered before any upstream name is checked, so a node may name one declared
    // later.
    std::set<std::string> keys;
    for (const DependencyNode& node : nodes_) {
        if (!keys.insert(node.key()).second) throw ValueError(std::string(DUPLICATE_DEPENDENCY_NODE));
    }
    for (const DependencyNode& node : nodes_) {
        for (const std::string& upstream : node.upstream()) {
            if (!keys.contains(upstream)) throw ValueError(std::string(UNKNOWN_UPSTREAM_NODE));
        }
    }
    std::vector<bool> placed(nodes_.size(), false);
    std::set<std::string> placed_keys;
    ordered_.reserve(nodes_.size());
    // The scan restarts from the first node after each placement, so declaration order decides
    // between ready nodes. With A needing B, then B, then C, the result is B, A, C; without the
    // break it would be B, C, A.
    while (ordered_.size() < nodes_.size()) {
        bool progressed = false;
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            if (placed[i]) continue;
            const auto& upstream = nodes_[i].upstream();
            const bool ready = std::all_of(upstream.begin(), upstream.end(),
                                           [&](const std::string& key) { return placed_keys.contains(key); });
            if (!ready) continue;
            placed[i] = true;
            placed_keys.insert(nodes_[i].key());
            ordered_.push_back(nodes_[i]);
            progressed = true;
            break;
        }
        // A full scan without a ready node means the rest wait on each other. A node naming itself
        // as upstream passes the earlier name check and ends here.
        if (!progressed) throw ValueError(std::string(CYCLIC_DEPENDENCY_GRAPH));
    }
}

std::vector<std::string> InvalidationPlan::nodes() const {
    std::vector<std::string> keys;
    keys.reserve(reasons.size());
    for (const InvalidationReason& reason : reasons) keys.push_back(reason.node);
    return keys;
}

InvalidationPlan DependencyTracker::plan(const DependencyGraph& graph, const std::vector<DomainChange>& changes,
                                         const std::optional<VersionCommitReceipt>& scope_change,
                                         const std::optional<std::string>& active_region) {
    std::vector<DatasetKey> keys;
    const CommittedDomainEvent* last_kept = nullptr;
    for (const DomainChange& change : changes) {
        if (const auto* event = std::get_if<CommittedDomainEvent>(&change)) {
            // An event whose stamp did not move adds no key and also has no say in the fallback
            // region below.
            if (event->old_stamp() == event->new_stamp()) continue;
            last_kept = event;
            add_once(keys, event->key());
        } else {
            add_once(keys, std::get<DatasetKey>(change));
        }
    }

    // Indexed by the numeric value of ScopeField. Without a scope change it stays all false, so
    // scope fields then affect no node.
    std::array<bool, SCOPE_FIELD_NAMES.size()> changed{};
    if (scope_change) {
        for (std::size_t i = 0; i < changed.size(); ++i) {
            changed[i] = scope_field_differs(scope_change->previous_scope(), scope_change->scope(),
                                             static_cast<ScopeField>(i));
        }
    }

    std::string region;
    if (active_region) {
        region = *active_region;
    } else if (scope_change) {
        region = scope_change->scope().region_scope();
    } else if (last_kept != nullptr) {
        region = last_kept->scope().region_scope();
    } else {
        region = std::string(contract::UNKNOWN_REGION);
    }
    // Runs whichever source gave the region, so that "@active" dependencies are compared with a
    // normalized name.
    region = contract::normalize_region(region);

    InvalidationPlan plan;
    std::unordered_set<std::string> affected;
    // Upstream nodes come first in ordered(), so one pass is enough for a chain: if a is hit, b
    // after a and c after b find their upstream already in the affected set.
    for (const DependencyNode& node : graph.ordered()) {
        InvalidationReason reason{.node = node.key()};
        // Keys form the outer loop, so a key is reported once even when it matches both an
        // "@active" and a "*" source of the node.
        for (const DatasetKey& key : keys) {
            const auto& sources = node.sources();
            if (std::any_of(sources.begin(), sources.end(),
                            [&](const DatasetDependency& source) { return source.matches(key, region); })) {
                reason.datasets.push_back(key);
            }
        }
        for (const std::string& upstream : node.upstream()) {
            if (affected.contains(upstream)) reason.upstream.push_back(upstream);
        }
        for (std::size_t i = 0; i < node.scope_field_ids().size(); ++i) {
            if (changed[static_cast<std::size_t>(node.scope_field_ids()[i])]) {
                reason.scope_fields.push_back(node.scope_fields()[i]);
            }
        }
        // A node without a reason stays out of the affected set, so it passes nothing on to the
        // nodes below it.
        if (reason.datasets.empty() && reason.upstream.empty() && reason.scope_fields.empty()) continue;
        affected.insert(node.key());
        for (const std::string& section : node.sections()) add_once(plan.sections, section);
        plan.reasons.push_back(std::move(reason));
    }
    return plan;
}

std::string_view refresh_action_name(RefreshAction action) noexcept {
    switch (action) {
        case RefreshAction::clean: return "clean";
        case RefreshAction::retain_dirty: return "retain_dirty";
        case RefreshAction::refresh_visible_now: return "refresh_visible_now";
    }
    // Reached when the value is none of the enumerators, which a cast can produce.
    return "clean";
}

// The dirty flag is tested first, so a page that is not dirty does nothing even when visible. A
// hidden dirty page waits if defer_hidden is set; with it off, the page renders now.
RefreshPlan plan_page_refresh(bool visible, bool dirty, bool defer_hidden) noexcept {
    if (!dirty) return {RefreshAction::clean};
    if (defer_hidden && !visible) return {RefreshAction::retain_dirty};
    return {RefreshAction::refresh_visible_now};
}

}  // namespace lorvane::runtime
