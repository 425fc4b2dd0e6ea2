#pragma once

// The secrets that the public course of a game has ruled out, per face-down
// secret entity. The live-game tracker owns one tracker and passes it every
// event after its reducer, together with what the tracker knows at that
// moment; the exclusions become the snapshot's `secret_exclusions`.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture/live/entity_table.h"
#include "capture/live/overlay_snapshot.h"

namespace lorvane::capture {

struct PowerLogEvent;

// What the live-game tracker knows after reducing one event.
struct SecretObservation {
    const EntityTable& entities;
    const CardTypes& card_types;
    std::int64_t turn = 0;
    const std::vector<HistoryEntry>& play_history;
    const std::vector<HistoryEntry>& death_history;
    std::int64_t active_player = 0;
    const std::optional<ZoneChange>& last_zone_change;
};

class SecretEvidenceTracker {
public:
    void observe(const PowerLogEvent& event, const SecretObservation& seen);

    // Sorted by entity id.
    [[nodiscard]] SecretExclusions snapshot() const;
};

}  // namespace lorvane::capture
