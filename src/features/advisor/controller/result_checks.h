#pragma once

// Whether a delivered Advisor result may be shown: its history stamp must be
// the store's, its recipe revision the applied recipe's, and the gate must
// still accept its input versions before its deadline. The checks run in
// that order and the first that fails names the verdict; a result that does
// not carry one of the three marks skips that check.

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/value.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/versions/domain_changes.h"

namespace lorvane::advisor {

enum class AdvisorResultVerdict {
    accept,
    // The personal history changed since: the local refresh takes over.
    stale_history,
    // The recipe was applied again since: calculate anew.
    stale_recipe,
    // A dataset was committed since, or the deadline passed: calculate anew.
    stale_inputs,
};

// The context a result was calculated in: its input versions and deadline;
// none without input versions.
[[nodiscard]] std::optional<runtime::CalculationContext> result_provenance(const Value& result);

[[nodiscard]] std::string_view verdict_name(AdvisorResultVerdict verdict) noexcept;

[[nodiscard]] AdvisorResultVerdict check_advisor_result(const Value& result,
                                                        const runtime::HistoryStamps& store_stamps,
                                                        std::int64_t recipe_revision,
                                                        const runtime::CalculationResultGate& gate, double now);

}  // namespace lorvane::advisor
