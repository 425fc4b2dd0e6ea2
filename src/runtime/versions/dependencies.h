#pragma once

// The declared graph of result sections over datasets, scope fields and
// upstream nodes, and the pure planner that turns changed dataset keys and a
// changed scope into an ordered invalidation plan. Everything here is an
// immutable value; nothing calls out or keeps state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/versions/versions.h"

namespace lorvane::runtime {

inline constexpr std::string_view OWNED_DEPENDENCY_REGION = "Owned dependency requires one region, @active or *";
inline constexpr std::string_view DEPENDENCY_NODE_KEY_REQUIRED = "Dependency node requires a key";
inline constexpr std::string_view EXPECTED_NAMED_DEPENDENCIES = "Expected named dependencies";
inline constexpr std::string_view UNKNOWN_SCOPE_DEPENDENCY = "Unknown scope dependency";
inline constexpr std::string_view DUPLICATE_DEPENDENCY_NODE = "Duplicate dependency node";
inline constexpr std::string_view UNKNOWN_UPSTREAM_NODE = "Unknown upstream node";
inline constexpr std::string_view CYCLIC_DEPENDENCY_GRAPH = "Cyclic dependency graph";

// Partitions of an "owned_collection" dependency besides one region.
inline constexpr std::string_view ANY_REGION = "*";
inline constexpr std::string_view ACTIVE_REGION = "@active";

// A declared dependency on a dataset. A name alone means partition "ALL"; a
// key means its dataset and partition. An "owned_collection" dependency names
// one region, "@active" (the active region) or "*" (any region).
class DatasetDependency {
public:
    DatasetDependency(std::string dataset, std::string partition = std::string(ALL_PARTITION));
    DatasetDependency(const char* dataset) : DatasetDependency(std::string(dataset)) {}
    DatasetDependency(const DatasetKey& key) : DatasetDependency(key.dataset(), key.partition()) {}

    [[nodiscard]] const std::string& dataset() const noexcept { return dataset_; }
    [[nodiscard]] const std::string& partition() const noexcept { return partition_; }

    // Whether a committed key concerns this dependency under the active region.
    [[nodiscard]] bool matches(const DatasetKey& key, std::string_view active_region) const noexcept;

    friend bool operator==(const DatasetDependency&, const DatasetDependency&) = default;

private:
    std::string dataset_;
    std::string partition_;
};

// The names of the seven private scope fields, the default of a node.
[[nodiscard]] std::vector<std::string> private_scope_field_names();

// One node of a dependency graph. Repeats in every list are dropped, keeping
// the first; checks run in the order key, sources, upstream, sections, scope
// fields.
class DependencyNode {
public:
    struct Fields {
        std::string key;
        std::vector<DatasetDependency> sources;
        std::vector<std::string> upstream;
        std::vector<std::string> sections;
        std::vector<std::string> scope_fields = private_scope_field_names();
    };

    explicit DependencyNode(Fields fields);

    [[nodiscard]] const std::string& key() const noexcept { return key_; }
    [[nodiscard]] const std::vector<DatasetDependency>& sources() const noexcept { return sources_; }
    [[nodiscard]] const std::vector<std::string>& upstream() const noexcept { return upstream_; }
    [[nodiscard]] const std::vector<std::string>& sections() const noexcept { return sections_; }
    [[nodiscard]] const std::vector<std::string>& scope_fields() const noexcept { return scope_fields_; }
    // The scope fields parsed, in the order of scope_fields().
    [[nodiscard]] const std::vector<ScopeField>& scope_field_ids() const noexcept { return scope_field_ids_; }

    friend bool operator==(const DependencyNode&, const DependencyNode&) = default;

private:
    std::string key_;
    std::vector<DatasetDependency> sources_;
    std::vector<std::string> upstream_;
    std::vector<std::string> sections_;
    std::vector<std::string> scope_fields_;
    std::vector<ScopeField> scope_field_ids_;
};

// Nodes in declaration order and in dependency order: repeatedly the first
// node not yet placed whose upstream nodes are all placed.
class DependencyGraph {
public:
    explicit DependencyGraph(std::vector<DependencyNode> nodes);

    [[nodiscard]] const std::vector<DependencyNode>& nodes() const noexcept { return nodes_; }
    [[nodiscard]] const std::vector<DependencyNode>& ordered() const noexcept { return ordered_; }

    friend bool operator==(const DependencyGraph&, const DependencyGraph&) = default;

private:
    std::vector<DependencyNode> nodes_;
    std::vector<DependencyNode> ordered_;
};

// Why one node is affected: the changed keys that matched its sources, its
// upstream nodes that were already affected, its scope fields that changed.
struct InvalidationReason {
    std::string node;
    std::vector<DatasetKey> datasets;
    std::vector<std::string> upstream;
    std::vector<std::string> scope_fields;

    friend bool operator==(const InvalidationReason&, const InvalidationReason&) = default;
};

// The affected nodes in graph order and their sections without repeats.
struct InvalidationPlan {
    std::vector<InvalidationReason> reasons;
    std::vector<std::string> sections;

    [[nodiscard]] std::vector<std::string> nodes() const;

    friend bool operator==(const InvalidationPlan&, const InvalidationPlan&) = default;
};

// A changed dataset key, or a committed event (ignored when its stamp did not move).
using DomainChange = std::variant<DatasetKey, CommittedDomainEvent>;

struct DependencyTracker {
    // The nodes affected by the changes and by the scope fields that differ
    // between the scope change's previous scope and its scope. The active
    // region is the given one, else the scope change's, else the last kept
    // event's, else "UNKNOWN".
    [[nodiscard]] static InvalidationPlan plan(const DependencyGraph& graph, const std::vector<DomainChange>& changes,
                                               const std::optional<VersionCommitReceipt>& scope_change = {},
                                               const std::optional<std::string>& active_region = {});
};

// What a page does with a plan: nothing, remember it is dirty until shown, or
// render now.
enum class RefreshAction : std::uint8_t { clean, retain_dirty, refresh_visible_now };

[[nodiscard]] std::string_view refresh_action_name(RefreshAction action) noexcept;

struct RefreshPlan {
    RefreshAction action = RefreshAction::clean;

    [[nodiscard]] bool render_now() const noexcept { return action == RefreshAction::refresh_visible_now; }
    [[nodiscard]] bool retain_dirty() const noexcept { return action == RefreshAction::retain_dirty; }

    friend bool operator==(const RefreshPlan&, const RefreshPlan&) = default;
};

[[nodiscard]] RefreshPlan plan_page_refresh(bool visible, bool dirty = true, bool defer_hidden = true) noexcept;

}  // namespace lorvane::runtime
