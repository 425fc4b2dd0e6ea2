// A tracked card as the live game reports it, for the overlay tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "capture/live/overlay_snapshot.h"

namespace lorvane::overlay {

// One original card of `player` in `zone`; an empty id is a hidden card.
inline capture::TrackedCard tracked_test_card(std::int64_t entity, std::int64_t player, std::string id,
                                              std::string zone) {
    capture::TrackedCard c;
    c.entity_id = entity;
    c.player = player;
    c.card_id = std::move(id);
    c.zone = std::move(zone);
    c.public_ = !c.card_id.empty();
    c.original = true;
    return c;
}

}  // namespace lorvane::overlay
