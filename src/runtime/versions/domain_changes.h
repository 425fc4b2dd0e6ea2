#pragma once

// The application's two declared dependency graphs and the router that turns
// a commit receipt, or a change of the local history stamps, into the ordered
// sections to refresh.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/versions/dependencies.h"
#include "runtime/versions/versions.h"

namespace lorvane::runtime {

inline constexpr std::string_view EXPECTED_HISTORY_STAMPS = "Expected history/exclusion stamps";
inline constexpr std::string_view EXPECTED_PREVIOUS_HISTORY_STAMPS = "Expected previous history/exclusion stamps";

// The calculation graph: the Advisor and its exact-list variations.
[[nodiscard]] const DependencyGraph& CLIENT_CALCULATION_DEPENDENCIES();
// The main window's graph: the calculation graph and every page section.
[[nodiscard]] const DependencyGraph& APPLICATION_DEPENDENCIES();

// (history revision, exclusion revision) of the local store.
using HistoryStamps = std::pair<std::int64_t, std::int64_t>;

class DomainChangeRouter {
public:
    explicit DomainChangeRouter(DependencyGraph graph = CLIENT_CALCULATION_DEPENDENCIES());

    [[nodiscard]] const DependencyGraph& graph() const noexcept { return graph_; }
    // Every source and every scope field of the graph's nodes, in declaration
    // order without repeats: what a subscription for this graph declares.
    [[nodiscard]] const std::vector<DatasetDependency>& sources() const noexcept { return sources_; }
    [[nodiscard]] const std::vector<std::string>& scope_fields() const noexcept { return scope_fields_; }

    // The plan for a receipt's events, with the receipt as the scope change.
    [[nodiscard]] InvalidationPlan route(const VersionCommitReceipt& receipt,
                                         const std::optional<std::string>& active_region = {}) const;
    // The plan for a change of the history stamps: matches/ALL when the
    // history revision moved (or nothing was seen before), exclusions/ALL when
    // the exclusion revision did. Negative stamps are a ValueError.
    [[nodiscard]] InvalidationPlan history(const std::optional<HistoryStamps>& previous,
                                           const HistoryStamps& current) const;

private:
    DependencyGraph graph_;
    std::vector<DatasetDependency> sources_;
    std::vector<std::string> scope_fields_;
};

}  // namespace lorvane::runtime
