#pragma once

// What the Tournament Lab is handed from the Advisor: the deck catalog with
// the accepted result's matchup matrix and the joined provenance of both,
// or, while the result cannot be used, the catalog alone with the pending
// caption and a request for fresh Advisor evidence.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "features/tournament/tournament_inputs.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/result_gate.h"

namespace lorvane::advisor {

// The catalog's context joined with the result's provenance; a
// ProjectionConflict when they cannot be joined.
using TournamentJoin = std::function<runtime::CalculationContext(
    const runtime::CalculationContext& catalog, const std::optional<runtime::CalculationContext>& recipe)>;

struct TournamentFeed {
    // The result's matchup matrix, or null.
    Value matrix;
    runtime::CalculationContext context;
    std::string caption;
    bool pending = false;
    // The Advisor must calculate again before its matrix can be used.
    bool refresh_needed = false;
};

// `pending`: the current result's matrix must not be used; `target_text`:
// the inspector target selector's current text; `now`: the request
// builder's clock.
[[nodiscard]] TournamentFeed plan_tournament_feed(const tournament::TournamentCatalog& catalog, const Value& result,
                                                  bool pending, std::string_view target_text,
                                                  const TournamentJoin& join,
                                                  const runtime::CalculationResultGate& gate, double now);

}  // namespace lorvane::advisor
