/*
 * Translates the router's plan for a move between two history stamps into flags for the window,
 * and flattens the patches of two record lists into one list of texts. Neither function keeps
 * state, so the caller must supply the previous stamps.
 */
#include "features/shell/local_refresh.h"

#include "base/text.h"

namespace lorvane::shell {
namespace {

// A record without a patch, or one that is not a map, still adds an entry, so positions match:
// shared record i ends up at personal.size() + i.
void local_refresh_append_patches(std::vector<std::string>& codes, std::span<const Value> records) {
    for (const Value& record : records) {
        const Value* patch = record.is_map() ? record.find("patch") : nullptr;
        codes.push_back(is_empty_value(patch) ? std::string() : text_form(*patch));
    }
}

}  // namespace

LocalDataPlan local_data_plan(const runtime::DomainChangeRouter& router,
                              const std::optional<runtime::HistoryStamps>& previous,
                              const runtime::HistoryStamps& current) {
    const runtime::InvalidationPlan plan = router.history(previous, current);
    LocalDataPlan result;
    // Taken from the plan's nodes, not its sections, so changed can be true while both flags stay
    // false.
    result.changed = !plan.nodes().empty();
    if (!result.changed) return result;
    for (const std::string& section : plan.sections) {
        if (section == "advisor") result.invalidate_advisor = true;
        else if (section == "advisor-variations") result.invalidate_variations = true;
    }
    return result;
}

std::vector<std::string> observed_patch_codes(std::span<const Value> personal, std::span<const Value> shared) {
    std::vector<std::string> codes;
    codes.reserve(personal.size() + shared.size());
    local_refresh_append_patches(codes, personal);
    local_refresh_append_patches(codes, shared);
    return codes;
}

}  // namespace lorvane::shell
