/*
 * Normalises a reported region and merges it with the explicit selection into one stored context,
 * whose revision tells a later change from a repeat.
 */
#include "tracking/rank/region_state.h"

#include "contract/regions.h"

namespace lorvane::tracking {

const RegionContext& RegionStateStore::observe(const Value& value, const Value& scope, const std::string& source) {
    const std::string region = contract::normalize_region(value);
    if (region == contract::UNKNOWN_REGION) return snapshot_;
    // Lists become tuples, the default scope's kind, so comparison and storage use one form.
    const Value fixed_scope = scope.is_list() ? Value::tuple(scope.items()) : scope;
    // Without a selection, the active region follows the detected one.
    const std::string active = snapshot_.selected != contract::UNKNOWN_REGION ? snapshot_.selected : region;
    if (region == snapshot_.detected && active == snapshot_.active && fixed_scope == snapshot_.scope &&
        source == snapshot_.source) {
        return snapshot_;
    }
    snapshot_ = RegionContext{region, snapshot_.selected, active, fixed_scope, source, snapshot_.revision + 1};
    return snapshot_;
}

}  // namespace lorvane::tracking
