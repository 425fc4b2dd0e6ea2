#pragma once

// The secrets that the public course of a game has ruled out, per face-down
// secret entity. The live-game tracker owns one tracker and passes it every
// event after its reducer, together with what the tracker knows at that
// moment; the exclusions become the snapshot's `secret_exclusions`.
//
// Only public moves count: zones, secret flags, card types and counts. A
// hidden card's id is never read. Exclusions only grow during a game.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "capture/live/entity_table.h"
#include "capture/live/overlay_snapshot.h"

namespace lorvane::capture {

struct PowerLogEvent;

// The names of the secrets that public moves can rule out.
inline constexpr std::string_view COUNTERSPELL = "Counterspell";
inline constexpr std::string_view PRESSURE_PLATE = "Pressure Plate";
inline constexpr std::string_view EXPLOSIVE_RUNES = "Explosive Runes";
inline constexpr std::string_view RAT_TRAP = "Rat Trap";
inline constexpr std::string_view FREEZING_TRAP = "Freezing Trap";
inline constexpr std::string_view MYSTIC_MISDIRECTION = "Mystic Misdirection";
inline constexpr std::string_view ICE_BARRIER = "Ice Barrier";
inline constexpr std::string_view EXPLOSIVE_TRAP = "Explosive Trap";
inline constexpr std::string_view OASIS_ALLY = "Oasis Ally";
inline constexpr std::string_view UNTIMELY_DEATH = "Untimely Death";
inline constexpr std::string_view FLAMES_OF_INFINITY = "Flames of Infinity";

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

    // Sorted by entity id, the names of each entry sorted bytewise.
    [[nodiscard]] SecretExclusions snapshot() const;

private:
    struct PresentSecret {
        std::int64_t entity_id = 0;
        std::int64_t owner = 0;
    };
    // What one open block started with.
    struct ActionContext {
        std::string kind;  // the block type: "PLAY", "ATTACK", "TRIGGER", ...
        std::int64_t source = 0;
        std::int64_t player = 0;  // the source's player, 0 without a record
        std::string source_type;
        std::int64_t attacks = 0;  // the source's attack count this turn
        bool in_hand = false;
        std::int64_t target = 0;
        bool target_hero = false;
        bool target_minion = false;
        bool source_minion = false;
        std::vector<PresentSecret> secrets;
        std::vector<std::pair<std::int64_t, bool>> board_space;  // per secret owner
        std::size_t plays = 0;   // length of the play history
        std::size_t deaths = 0;  // length of the death history
        bool triggered = false;
    };

    void complete(const ActionContext& context, const SecretObservation& seen);
    void exclude(std::int64_t entity, std::string_view name) { exclusions_[entity].emplace(name); }
    [[nodiscard]] std::int64_t& valid_plays(std::int64_t player);

    std::vector<ActionContext> contexts_;
    std::map<std::int64_t, std::set<std::string>> exclusions_;
    std::optional<std::int64_t> last_turn_;
    std::vector<std::pair<std::int64_t, std::int64_t>> valid_plays_;  // player to valid plays this turn
    std::unordered_map<std::int64_t, std::int64_t> play_turns_;       // entity to the turn it went from HAND to PLAY
    std::int64_t last_active_ = 0;
    std::vector<std::int64_t> turn_secrets_;  // the other players' secrets when the current turn started
    bool active_had_minion_ = false;          // the active player had a minion in PLAY when the turn started
};

}  // namespace lorvane::capture
