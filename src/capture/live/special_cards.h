#pragma once

// Card effects that change what a player will draw or play, followed from
// public log evidence only: the cards a stored-card enchantment keeps, and
// lasting effects whose marker is on the board. The live-game tracker owns
// one tracker, passes it every event with its entity table right after its own
// reducer, and asks it for the effects when it builds a snapshot.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lorvane::capture {

struct PowerLogEvent;
class EntityTable;

// One card an effect keeps.
struct StoredEffectCard {
    std::int64_t entity_id = 0;           // the stored replacement, given only for the local player, else 0
    std::int64_t original_entity_id = 0;  // the burned entity
    std::string card_id;                  // empty when not public
    std::optional<std::int64_t> cost;
    friend bool operator==(const StoredEffectCard&, const StoredEffectCard&) = default;
};

struct TrackedEffect {
    std::int64_t player = 0;
    std::string source_card_id;
    std::string name;
    std::vector<StoredEffectCard> cards;
    bool ambiguous = false;
    std::vector<std::int64_t> replaced_entities;  // the burned entities the effect took over
    std::string description;                      // not empty exactly for lasting effects
    friend bool operator==(const TrackedEffect&, const TrackedEffect&) = default;
};

class SpecialCardTracker {
public:
    // Called once per event after the live-game reducer applied it. It may
    // set a record's card id and public flag.
    void observe(const PowerLogEvent& event, EntityTable& entities);

    // The effects for the local player `own` (0 while not known).
    [[nodiscard]] std::vector<TrackedEffect> snapshot(const EntityTable& entities, std::int64_t own) const;
};

}  // namespace lorvane::capture
