#pragma once

// A small driver of the live-game projection for tests, the test tool and the
// benchmarks: a Power.log's events split into games at the game-creation
// events, each game's events fed in order to fresh per-game units (player
// resolver, entity origins into the evidence collector, overlay tracker).
// The match session tracker does this in the application; this is only
// enough of it to run the projection over whole logs.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/iso_time.h"
#include "base/value.h"
#include "capture/live/overlay_tracker.h"
#include "capture/logs/power_log.h"
#include "capture/session/entity_origins.h"
#include "capture/session/local_player.h"
#include "capture/session/opponent_evidence.h"

namespace lorvane::capture::test {

// One game and the units fed its events.
struct ProjectionGame {
    ProjectionGame(std::string configured_player, std::string started_at);

    // One event of the game (not its creation event). Ignored events change nothing.
    void observe(const PowerLogEvent& event, std::optional<UtcTime> stamp = std::nullopt);
    [[nodiscard]] std::shared_ptr<const OverlaySnapshot> snapshot() const;

    std::string started_at;
    std::string format_type;
    std::string game_type;
    LocalPlayerResolver identity;
    EntityOriginTracker origins;
    OpponentEvidenceCollector evidence;
    OverlayTracker overlay;

private:
    std::vector<Observation> observations_;
};

class ProjectionDriver {
public:
    // `player` is the name the first game's resolver is configured with; each
    // later game takes the name the previous one knew.
    explicit ProjectionDriver(std::string player = {});

    // A creation event starts a new game; events before the first one go
    // nowhere.
    void observe(const PowerLogEvent& event);

    // The game being fed; nullptr before the first creation event.
    [[nodiscard]] ProjectionGame* current() noexcept { return game_.get(); }
    // Games started so far.
    [[nodiscard]] std::size_t games() const noexcept { return games_; }

private:
    std::string player_;
    std::unique_ptr<ProjectionGame> game_;
    std::size_t games_ = 0;
};

// The test tool's line for a game: index, start time, local player, opponent,
// turn, entity records, snapshot cards, cards by zone and player, blank and
// public cards by player, the lengths of observed, played and dead, the two
// hero ids and the number of opponent evidence cards.
[[nodiscard]] Value projection_summary(std::size_t index, const ProjectionGame& game);

}  // namespace lorvane::capture::test
