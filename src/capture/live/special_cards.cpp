#include "capture/live/special_cards.h"

#include "capture/live/entity_table.h"
#include "capture/logs/power_log.h"

namespace lorvane::capture {

// No effect is followed yet: nothing is recorded and the snapshot lists none.
void SpecialCardTracker::observe(const PowerLogEvent& /*event*/, EntityTable& /*entities*/) {}

std::vector<TrackedEffect> SpecialCardTracker::snapshot(const EntityTable& /*entities*/, std::int64_t /*own*/) const {
    return {};
}

}  // namespace lorvane::capture
