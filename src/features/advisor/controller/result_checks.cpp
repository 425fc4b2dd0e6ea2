/*
 * Compares the marks a result value carries with the state the caller passes in.
 * `result_provenance` turns the same input versions and deadline into a context that can be joined
 * with others. Both read the deadline through one helper, so verdict and provenance cannot
 * disagree about it. Nothing is kept between calls: a verdict holds only for the stamps, revision
 * and time given.
 */
#include "features/advisor/controller/result_checks.h"

#include <optional>

#include "base/text.h"
#include "runtime/calculation/calculation.h"
#include "runtime/versions/versions.h"

namespace lorvane::advisor {

namespace {

// A stamp that is not a pair of readable integers counts as a mismatch, so a malformed mark makes
// the result stale. With the store at (7, 2), the stamp (7, 2) matches and (7, 3) does not.
bool advisor_stamp_matches(const Value& stamp, const runtime::HistoryStamps& store) {
    if (!stamp.is_sequence() || stamp.size() != 2) return false;
    const std::optional<std::int64_t> revision = read_int(stamp.items()[0]);
    const std::optional<std::int64_t> exclusions = read_int(stamp.items()[1]);
    return revision && exclusions && *revision == store.first && *exclusions == store.second;
}

// A missing or non-numeric entry means no deadline, not one that has passed.
std::optional<double> advisor_result_deadline(const Value& result) {
    if (const Value* until = result.find(runtime::VALID_UNTIL_ENTRY); until != nullptr && until->is_number()) {
        return until->as_double();
    }
    return std::nullopt;
}

}  // namespace

std::optional<runtime::CalculationContext> result_provenance(const Value& result) {
    const Value* held = result.find(runtime::INPUT_VERSIONS_ENTRY);
    if (held == nullptr) return std::nullopt;
    const auto versions = held->object_as<runtime::DataVersionVector>();
    if (!versions) return std::nullopt;
    return runtime::CalculationContext(*versions, advisor_result_deadline(result));
}

std::string_view verdict_name(AdvisorResultVerdict verdict) noexcept {
    switch (verdict) {
        case AdvisorResultVerdict::accept: return "accept";
        case AdvisorResultVerdict::stale_history: return "stale_history";
        case AdvisorResultVerdict::stale_recipe: return "stale_recipe";
        case AdvisorResultVerdict::stale_inputs: return "stale_inputs";
    }
    // Reached only by a value outside the enumeration.
    return "accept";
}

AdvisorResultVerdict check_advisor_result(const Value& result, const runtime::HistoryStamps& store_stamps,
                                          std::int64_t recipe_revision, const runtime::CalculationResultGate& gate,
                                          double now) {
    if (const Value* stamp = result.find("_history_stamp"); stamp != nullptr && !stamp->is_null()) {
        if (!advisor_stamp_matches(*stamp, store_stamps)) return AdvisorResultVerdict::stale_history;
    }
    if (const Value* revision = result.find("_recipe_revision"); revision != nullptr && !revision->is_null()) {
        const std::optional<std::int64_t> held = read_int(*revision);
        // A revision that is present but unreadable is stale; only an absent or null one skips the
        // check.
        if (!held || *held != recipe_revision) return AdvisorResultVerdict::stale_recipe;
    }
    if (const Value* held = result.find(runtime::INPUT_VERSIONS_ENTRY); held != nullptr && !held->is_null()) {
        const auto versions = held->object_as<runtime::DataVersionVector>();
        if (!gate.check(versions.get(), now, advisor_result_deadline(result)).accepted) return AdvisorResultVerdict::stale_inputs;
    }
    return AdvisorResultVerdict::accept;
}

}  // namespace lorvane::advisor
