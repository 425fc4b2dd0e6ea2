#pragma once

// The tournament planner's inputs and the admission of its background
// calculations: the deck pool (the catalog edition of the current classifier
// recipes) projected out of one captured request, the join of the pool's
// provenance with that of the Advisor result whose matchup matrix the planner
// uses, and the gate-approved request of one tournament section. Each
// tournament calculation carries the provenance the page holds, so a result
// computed from an old pool or matrix never passes as current. GUI thread;
// reads no files.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/result_gate.h"

namespace lorvane::cards {
struct CardMetadataSnapshot;
}

namespace lorvane::tournament {

inline constexpr std::string_view RECIPE_PROVENANCE_MISSING = "Tournament recipe provenance is missing";

struct TournamentCatalog {
    // The edition's entries (a frozen list).
    Value entries;
    // The registry's direct classifier version, else its archetype catalog
    // revision, else "local".
    Value version;
    // The captured request's context: "account", "universe" and "metadata"
    // under region scope "ALL", no deadline.
    runtime::CalculationContext context;
};

// The catalog of a request captured for "tournament.catalog": its edition is
// built from the captured registry, the captured metadata's deck view and
// heroes only, never from live stores.
[[nodiscard]] TournamentCatalog tournament_catalog(const runtime::CalculationRequest& request);

// The catalog of each request as tournament_catalog gives it, the edition
// kept while the captured registry and metadata are the very same objects
// (an Advisor result that changed neither builds no edition again); the
// context is always the request's own.
class TournamentCatalogCache {
public:
    [[nodiscard]] TournamentCatalog catalog(const runtime::CalculationRequest& request);
    // How many editions were built (the cache's misses).
    [[nodiscard]] std::size_t builds() const noexcept { return builds_; }

private:
    Value registry_;
    std::shared_ptr<const cards::CardMetadataSnapshot> metadata_;
    Value entries_;
    Value version_;
    bool held_ = false;
    std::size_t builds_ = 0;
};

// The catalog context joined with the Advisor result's: ProjectionConflict
// RECIPE_PROVENANCE_MISSING without recipe versions, else the conflicts of
// the projection to region "ALL" and of the combination.
[[nodiscard]] runtime::CalculationContext tournament_context(
    const runtime::CalculationContext& catalog, const std::optional<runtime::CalculationContext>& recipe);

// Nothing without a builder; otherwise the builder's request of the section
// over the context, checked by the gate at the builder's clock: a refusal is
// a ProjectionConflict whose text is the reason word.
[[nodiscard]] std::optional<runtime::CalculationRequest> tournament_request(
    const runtime::CalculationRequestBuilder* builder, const runtime::CalculationResultGate& gate,
    std::string section, const std::optional<runtime::CalculationContext>& context, const Value& query = {});

// The submit options of a page's latest-only calculation channel.
struct SubmitOptions {
    std::optional<runtime::DataVersionVector> input_versions;
    std::optional<double> deadline;
    std::optional<int> priority;

    [[nodiscard]] bool empty() const noexcept { return !input_versions && !deadline && !priority; }
};

// The request's input versions, deadline and priority (0); empty without a request.
[[nodiscard]] SubmitOptions tournament_submit_options(const std::optional<runtime::CalculationRequest>& request);

}  // namespace lorvane::tournament
