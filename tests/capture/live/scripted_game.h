#pragma once

// Short Power.log scripts for the live-game tests. A script is text, one log
// line per line: a line is given the clock and the game-state stream prefix,
// "@game " lines the stream of game facts (player names, game type) and
// "@choices " lines the choice stream and "@chosen " lines the stream of
// chosen entities. Each line is decoded with
// decode_power_line and fed to one game's units.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/live/projection_driver.h"

namespace lorvane::capture::test {

// The script's lines with their prefixes.
[[nodiscard]] std::vector<std::string> script_lines(std::string_view script);

// "[entityName=NAME id=ID zone=ZONE zonePos=0 cardId=CARD player=PLAYER]".
[[nodiscard]] std::string bracket(std::int64_t id, std::string_view zone, std::int64_t player,
                                  std::string_view card_id = {}, std::string_view name = "UNKNOWN ENTITY [cardType=INVALID]");

// The lines that create a card entity: its zone, controller and type.
[[nodiscard]] std::string create(std::int64_t id, std::int64_t player, std::string_view zone,
                                 std::string_view card_id = {}, std::string_view type = "MINION");

// The game entity 1, player entities 2 (player 1, "Alice") and 3 (player 2,
// "Bob") and their names.
[[nodiscard]] std::string game_header();
inline const std::string RUNNING = "TAG_CHANGE Entity=GameEntity tag=STATE value=RUNNING\n";

class ScriptedGame {
public:
    // `configured` is the local player's configured name.
    explicit ScriptedGame(std::string configured = "Alice") : game_(std::move(configured), "10:00:00") {}

    // Feeds every line, stamped with `seconds` since the epoch when given.
    void feed(std::string_view script, std::optional<std::int64_t> seconds = std::nullopt);

    [[nodiscard]] std::shared_ptr<const OverlaySnapshot> snapshot() const { return game_.snapshot(); }
    [[nodiscard]] const TrackedCard* card(std::int64_t entity_id) const;
    [[nodiscard]] std::size_t entity_count() const { return game_.overlay.entity_count(); }

private:
    ProjectionGame game_;
    std::shared_ptr<const OverlaySnapshot> last_;
};

}  // namespace lorvane::capture::test
