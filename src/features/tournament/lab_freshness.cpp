/*
 * Judges whether held calculation inputs may still be used, and folds repeated refresh wishes into
 * one: after request_refresh answers true it answers false until accept_input_context clears the
 * mark.
 */
#include "features/tournament/lab_freshness.h"

#include <utility>

namespace lorvane::tournament {

bool context_current(const runtime::CalculationRequestBuilder* builder, const runtime::CalculationResultGate* gate,
                     const std::optional<runtime::CalculationContext>& input_context) {
    if (builder == nullptr) return true;
    // Tested before the gate and the context are dereferenced below; a missing piece counts as
    // outdated.
    if (gate == nullptr || !input_context || !input_context->input_versions()) return false;
    return gate->check(&*input_context->input_versions(), builder->clock()(), input_context->valid_until()).accepted;
}

bool request_refresh(LabState& state) noexcept {
    if (state.refresh_pending) return false;
    state.refresh_pending = true;
    return true;
}

void accept_input_context(LabState& state, std::optional<runtime::CalculationContext> input_context) {
    state.input_context = std::move(input_context);
    state.refresh_pending = false;
}

}  // namespace lorvane::tournament
