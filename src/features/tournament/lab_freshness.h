#pragma once

// Whether the Tournament Lab's inputs are still current, and the latch that
// turns any number of outdated events into one request for fresh Advisor
// evidence until the next accepted context. Qt-free; GUI thread.

#include <optional>

#include "features/tournament/lab_state.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/result_gate.h"

namespace lorvane::tournament {

// Without a builder always current; otherwise the gate must accept the
// context's input versions at the builder's clock with its deadline (no
// context or no gate is never current).
[[nodiscard]] bool context_current(const runtime::CalculationRequestBuilder* builder,
                                   const runtime::CalculationResultGate* gate,
                                   const std::optional<runtime::CalculationContext>& input_context);

// Marks a refresh pending; true when the caller should ask for one (none was
// pending).
[[nodiscard]] bool request_refresh(LabState& state) noexcept;

// A new accepted input context: kept, and the pending mark cleared.
void accept_input_context(LabState& state, std::optional<runtime::CalculationContext> input_context);

}  // namespace lorvane::tournament
