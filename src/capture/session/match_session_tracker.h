#pragma once

// The match lifecycle: decoded Power.log events, in log order, reduced into
// games. A game opens at its creation line, every later event of it goes to
// the game's evidence units and live-game projection, and it closes when the
// local player's own result is read, as one immutable DetectedMatchSnapshot.
// The tracker does no I/O and calls nothing back; it yields its transitions,
// which its owner handles before the next line.
//
// Finished games are remembered by key until the session folder changes, so a
// log read again from its start finalizes no game twice; their lines are
// skipped and move no clock.

#include <array>
#include <chrono>
#include <cstddef>
#include <new>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/iso_time.h"
#include "capture/live/overlay_snapshot.h"
#include "capture/live/overlay_tracker.h"
#include "capture/logs/power_log.h"
#include "capture/session/detected_match.h"
#include "capture/session/entity_origins.h"
#include "capture/session/local_player.h"
#include "capture/session/opponent_evidence.h"
#include "capture/session/queue_sessions.h"

namespace date {
class time_zone;
}  // namespace date

namespace lorvane::capture {

// Log stamps (local wall-clock readings) as instants of one zone: a reading
// the clocks pass twice takes the earlier instant, one in a gap the offset in
// force after it. The offset of the zone interval the last stamp fell in is
// kept and reused while stamps stay inside that interval, so a log's stamps
// cost a comparison each.
class LocalStampConverter {
public:
    // Without a zone, the computer's local zone (looked up once, here).
    explicit LocalStampConverter(const date::time_zone* zone = nullptr);

    [[nodiscard]] UtcTime to_utc(std::chrono::local_seconds stamp);
    [[nodiscard]] const date::time_zone* zone() const noexcept { return zone_; }

private:
    const date::time_zone* zone_;
    // Readings in [from_, until_) are the instants reading minus offset_.
    bool cached_ = false;
    std::chrono::local_seconds from_{};
    std::chrono::local_seconds until_{};
    std::chrono::seconds offset_{0};
};

// The current game, owned by the tracker and replaced whole by the next one.
// Fresh evidence units and a fresh projection for every game.
struct MatchState {
    explicit MatchState(std::string configured_name = {});
    MatchState(const MatchState&) = delete;
    MatchState& operator=(const MatchState&) = delete;

    std::string key;  // empty while no game was created
    std::string started_at;
    std::string deck;
    LocalPlayerResolver identity;
    EntityOriginTracker origins;
    OpponentEvidenceCollector evidence;
    std::string game_type;
    std::string format_type;
    bool completed = false;
    bool end_notified = false;
    std::string deck_code;
    std::string played_at_utc;
    std::string queue_token;
    OverlayTracker overlay;
    std::string overlay_result;  // "WON", "LOST" or "TIED" once finalized

    // What the projection's snapshot needs of the game; views into this state.
    [[nodiscard]] OverlayMatchView overlay_view() const;
    // The projection now; the empty snapshot while no game was created.
    [[nodiscard]] std::shared_ptr<const OverlaySnapshot> overlay_snapshot() const;
};

// The game's opponent: the first player of the resolver's players other than
// the local one, else the first player with named card evidence other than
// the local one, else none.
[[nodiscard]] std::optional<std::int64_t> opponent_player_id(const MatchState& state);

struct MatchStarted {
    std::string key;
    std::string deck;
    std::string queue_token;
    friend bool operator==(const MatchStarted&, const MatchStarted&) = default;
};

struct MatchEnded {
    std::string key;
    friend bool operator==(const MatchEnded&, const MatchEnded&) = default;
};

struct MatchFinalized {
    std::shared_ptr<const DetectedMatchSnapshot> match;
};

using MatchTransition = std::variant<MatchStarted, MatchEnded, MatchFinalized>;

// The transitions of one line, in order: at most MatchEnded then
// MatchFinalized, or one MatchStarted. Held in place; an empty one costs
// nothing to make.
class MatchTransitions {
public:
    static constexpr std::size_t CAPACITY = 2;

    MatchTransitions() noexcept = default;
    MatchTransitions(MatchTransitions&& other) noexcept;
    MatchTransitions& operator=(MatchTransitions&&) = delete;
    MatchTransitions(const MatchTransitions&) = delete;
    MatchTransitions& operator=(const MatchTransitions&) = delete;
    ~MatchTransitions();

    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    [[nodiscard]] const MatchTransition& operator[](std::size_t index) const noexcept { return begin()[index]; }
    [[nodiscard]] const MatchTransition* begin() const noexcept {
        return std::launder(reinterpret_cast<const MatchTransition*>(storage_));
    }
    [[nodiscard]] const MatchTransition* end() const noexcept { return begin() + size_; }

private:
    friend class MatchSessionTracker;
    void push(MatchTransition transition) noexcept;
    [[nodiscard]] MatchTransition* slot(std::size_t index) noexcept {
        return std::launder(reinterpret_cast<MatchTransition*>(storage_)) + index;
    }

    alignas(MatchTransition) std::byte storage_[CAPACITY * sizeof(MatchTransition)];
    std::size_t size_ = 0;
};

class MatchSessionTracker {
public:
    // `configured_name` is the local player's name when known; `zone` the
    // zone of the log stamps (the computer's local zone without one).
    explicit MatchSessionTracker(std::string configured_name = {}, const date::time_zone* zone = nullptr);

    [[nodiscard]] const MatchState& state() const noexcept { return *state_; }

    // Whether the owner may resolve this line's time: a creation line unless
    // its game was finalized in this folder or is the current game; any other
    // line unless a finalized game's lines are being skipped.
    [[nodiscard]] bool accepts_clock(const PowerLogEvent& event, std::string_view folder_name) const;

    // One event with its line's local time (none when it has none). Never
    // fails on log input: events before a creation line, after completion or
    // of a skipped game are dropped. A result line finalizes the game when it
    // names the confirmed local player: by the exact name, by the digits of
    // its player entity, or (as older clients write it) by the name without
    // its "#" tag, case folded, when no other player has that display name.
    [[nodiscard]] MatchTransitions apply(const PowerLogEvent& event, std::optional<std::chrono::local_seconds> time,
                                         std::string_view folder_name, QueueSessionTracker& queue,
                                         std::string_view patch = UNKNOWN_PATCH);

    // A new session folder: an empty game whose resolver keeps the name known
    // so far, no finalized games, nothing skipped.
    void reset();

private:
    void open_game(const PowerLogEvent& event, std::string key, std::optional<std::chrono::local_seconds> time,
                   QueueSessionTracker& queue, MatchTransitions& out);
    void result(const PlayResult& result, std::string_view patch, MatchTransitions& out);
    [[nodiscard]] std::shared_ptr<const DetectedMatchSnapshot> build_snapshot(const PlayResult& result,
                                                                             std::string_view patch);

    std::unique_ptr<MatchState> state_;
    std::unordered_set<std::string> finalized_;
    bool ignoring_ = false;
    LocalStampConverter stamps_;
    std::vector<Observation> observations_;  // reused for every line
};

}  // namespace lorvane::capture
