#pragma once

// A test-only reading of an overlay snapshot from JSON: an object with the
// OverlaySnapshot field names (cards, played_cards, dead_minions,
// choice_pools and available_mana with their records' field names; "public"
// for a card's public flag). Fields it does not know are ignored; a field of
// the wrong kind keeps its default.

#include <filesystem>

#include "base/value.h"
#include "capture/live/overlay_snapshot.h"
#include "features/overlay/opponent_estimate.h"

namespace lorvane::tool {

[[nodiscard]] capture::OverlaySnapshot overlay_snapshot_from_json(const Value& object);
// The same form written: the scalar fields, opponent_evidence and the
// cards' first ten fields (what overlay_snapshot_from_json reads back).
[[nodiscard]] Value overlay_snapshot_to_json(const capture::OverlaySnapshot& snapshot);
// An opponent read: class_name, name, message, seen, matched, alternatives
// and inferred as [[id, copies], …].
[[nodiscard]] Value opponent_read_to_json(const overlay::OpponentRead& read);

}  // namespace lorvane::tool
