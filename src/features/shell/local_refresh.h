#pragma once

// The decisions of the window's local refresh: what a change of the
// committed history's stamps invalidates, and the patch codes the personal
// and fealted records show.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/value.h"
#include "runtime/versions/domain_changes.h"

namespace lorvane::shell {

struct LocalDataPlan {
    // The Advisor's calculation channel is stale.
    bool invalidate_advisor = false;
    // The exact-list variations channel is stale.
    bool invalidate_variations = false;
    // Either stamp moved (or none was seen before).
    bool changed = false;

    friend bool operator==(const LocalDataPlan&, const LocalDataPlan&) = default;
};

// The router's history plan from `previous` (none before the first local
// refresh) to `current`, read as channel invalidations.
[[nodiscard]] LocalDataPlan local_data_plan(const runtime::DomainChangeRouter& router,
                                            const std::optional<runtime::HistoryStamps>& previous,
                                            const runtime::HistoryStamps& current);

// Every personal record's patch as text, then every fealted record's, in
// record order; "" where a record has none.
[[nodiscard]] std::vector<std::string> observed_patch_codes(std::span<const Value> personal,
                                                            std::span<const Value> shared);

}  // namespace lorvane::shell
