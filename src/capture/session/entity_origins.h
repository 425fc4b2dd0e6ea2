#pragma once

// Where a game's entities came from. Cards created in a player's deck while
// the game is still being set up are that player's starting deck; cards made
// later, and entities transformed into something else, are not. The tracker
// also notes the heroes and the hero powers the game was set up with.
//
// A per-game reducer fed every Power.log event in log order: no I/O, no locks,
// no threads. Entity ids come from the log, so they are only ever hash keys.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "capture/logs/power_log.h"

namespace lorvane::capture {

// A card of a player's starting deck, seen with its card id (and its name
// when the line shows one).
struct OriginalCardObserved {
    std::int64_t identity = 0;
    std::int64_t player = 0;
    std::string card_id;
    std::string name;
    friend bool operator==(const OriginalCardObserved&, const OriginalCardObserved&) = default;
};

struct HeroObserved {
    std::int64_t player = 0;
    std::string card_id;
    friend bool operator==(const HeroObserved&, const HeroObserved&) = default;
};

// A hero power created while the game was set up.
struct StartingHeroPowerObserved {
    std::int64_t player = 0;
    std::string card_id;
    friend bool operator==(const StartingHeroPowerObserved&, const StartingHeroPowerObserved&) = default;
};

using Observation = std::variant<OriginalCardObserved, HeroObserved, StartingHeroPowerObserved>;

class EntityOriginTracker {
public:
    // Appends the event's observations to `out`, in order; most events add
    // none. Ignored events change nothing. Never throws but std::bad_alloc.
    void observe(const PowerLogEvent& event, std::vector<Observation>& out);

    // True when the entity was created in that player's deck during setup and
    // was never transformed.
    [[nodiscard]] bool is_original(std::int64_t entity_id, std::int64_t player) const noexcept;

private:
    // The creation line being read and the tags seen for it so far. Kept as
    // one reused member so that its texts keep their storage.
    struct Pending {
        bool active = false;
        std::int64_t identity = 0;
        bool initial = false;
        std::string card_id;
        std::string zone;
        std::string card_type;
        bool has_controller = false;
        std::int64_t controller = 0;
    };

    void pending_tag(const PowerTag& tag, std::vector<Observation>& out);

    std::unordered_map<std::int64_t, std::int64_t> origins_;  // entity id to the controller it was created for
    std::unordered_set<std::int64_t> transformed_;
    bool initial_setup_ = true;
    Pending pending_;
};

}  // namespace lorvane::capture
