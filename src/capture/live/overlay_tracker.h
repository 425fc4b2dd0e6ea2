#pragma once

// The live-game projection of one game: a reducer fed every Power.log event
// of the game in log order on the capture thread, and the immutable
// OverlaySnapshot it builds on request. No locks, no I/O; one tracker per
// game, dropped with the game.
//
// Records of what the log printed privately never leave the tracker: the only
// way out is a snapshot, in which every card of the other player that is not
// public is blanked (every non-public card while the local player is not
// known).

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/iso_time.h"
#include "capture/live/entity_table.h"
#include "capture/live/overlay_snapshot.h"
#include "capture/live/secret_evidence.h"
#include "capture/live/special_cards.h"
#include "capture/live/tracker_insights.h"
#include "capture/logs/power_log.h"

namespace lorvane::capture {

class LocalPlayerResolver;
class OpponentEvidenceCollector;

// What the match state tells a snapshot: the game's key, chosen deck and
// code, format and game type, whether the game has its final result, the UTC
// start text, that result, and the game's player resolver and evidence
// collector. The texts are only read during the call.
struct OverlayMatchView {
    std::string_view key;
    std::string_view deck;
    std::string_view deck_code;
    std::string_view format_type;
    std::string_view game_type;
    bool completed = false;
    std::string_view played_at_utc;
    std::string_view result;
    const LocalPlayerResolver& identity;
    const OpponentEvidenceCollector& evidence;
};

class OverlayTracker {
public:
    // One event and its line's resolved log time (none when it has none).
    // Never fails on log input: unresolvable targets are ignored, values that
    // are not whole numbers read as 0, unknown zones are kept as text.
    void observe(const PowerLogEvent& event, std::optional<UtcTime> stamp);

    // The projection at this moment; the tracker is not changed.
    [[nodiscard]] std::shared_ptr<const OverlaySnapshot> snapshot(const OverlayMatchView& match) const;

    // Player entity id to player number, in the order first seen.
    [[nodiscard]] const std::vector<PlayerEntity>& players() const noexcept { return players_; }

    // The number of entity records held.
    [[nodiscard]] std::size_t entity_count() const noexcept { return table_.size(); }

private:
    struct OpenChoice {
        std::int64_t identity = 0;
        std::string player;
        std::string type;
        std::int64_t source = 0;
        std::map<std::int64_t, std::int64_t> options;  // option index to entity id
    };
    struct Resources {
        std::int64_t player = 0;
        std::optional<std::int64_t> resources;
        std::optional<std::int64_t> used;
        std::optional<std::int64_t> temporary;
    };

    void reduce(const PowerLogEvent& event, double now);
    void apply_choice(const Choice& choice);
    void apply_tag(const PowerLogEvent& event, bool private_reveal, double now);
    void transition(EntityRecord& record, std::string_view to, bool publish);
    void end_active_period(double now);
    void observe_public(const EntityRecord& record);

    EntityRecord& ensure(std::int64_t id) { return table_.ensure(id, turn_); }
    [[nodiscard]] std::optional<std::int64_t> resolve_target(std::string_view target) const;
    [[nodiscard]] std::int64_t player_of_entity(std::int64_t entity) const noexcept;
    [[nodiscard]] bool is_card(const EntityRecord& record, std::string_view zone) const;
    [[nodiscard]] std::int64_t hand_limit(std::int64_t player) const noexcept;
    [[nodiscard]] std::string_view mulligan_state(std::int64_t player) const noexcept;

    EntityTable table_;
    CardTypes types_;
    std::optional<std::int64_t> pending_;
    std::vector<PlayerEntity> players_;
    std::vector<std::pair<std::string, std::int64_t>> player_names_;  // name to player number
    std::int64_t turn_ = 0;
    std::int64_t active_player_ = 0;
    double turn_started_ = 0;
    double active_since_ = 0;
    bool running_ = false;
    std::vector<PlayerValue> fatigue_;        // sorted by player
    std::vector<PlayerSeconds> turn_totals_;  // sorted by player
    std::vector<ObservedCard> observed_;      // in order of first sighting
    EntityIndex observed_at_;                 // entity id to its place in `observed_`
    std::unordered_map<std::int64_t, std::set<std::string>> public_ids_;
    std::vector<std::pair<std::int64_t, std::string>> mulligan_states_;
    std::vector<char> overrides_;  // the override flag of each open block
    std::string step_;
    bool private_step_ = false;  // the current STEP hides what is revealed
    std::vector<PlayerValue> hand_limits_;
    std::vector<HistoryEntry> play_history_;
    std::vector<HistoryEntry> death_history_;
    std::optional<OpenChoice> choice_;
    std::vector<Resources> resources_;  // in the order first seen
    std::optional<std::int64_t> game_entity_;
    std::vector<CounterTag> counters_;  // sorted by player, then tag
    std::int64_t board_serial_ = 0;
    std::optional<ZoneChange> last_zone_change_;
    SpecialCardTracker special_;
    SecretEvidenceTracker secrets_;
};

}  // namespace lorvane::capture
