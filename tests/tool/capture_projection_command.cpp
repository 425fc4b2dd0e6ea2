// capture projection POWER_LOG [--player NAME]: the file's lines split into
// games at the game-creation events, each game's events fed without stamps to
// fresh per-game units and the live-game tracker (the first game's player
// resolver configured with NAME, each later one with the name the previous
// game knew). After each game's last line one compact JSON line:
// {"index":…,"started_at":…,"local_player":…,"opponent":…,"turn":…,
//  "entities":…,"cards":…,"zones":{ZONE:{PLAYER:N}},"blank":{PLAYER:N},
//  "public":{PLAYER:N},"observed":…,"played":…,"dead":…,"local_hero_id":…,
//  "opponent_hero_id":…,"opponent_evidence":…}; then {"games":N}.
// Counts only: no card of the tracker's records is ever printed.
#include <iostream>

#include "base/json.h"
#include "capture/live/projection_driver.h"
#include "capture/logs/power_log.h"
#include "tool/capture_commands.h"
#include "tool/log_lines.h"

namespace {

constexpr const char* CAPTURE_PROJECTION_USAGE = "projection POWER_LOG [--player NAME]";

int capture_projection_command(const lorvane::tool::Args& args) {
    if (args.empty() || args[0].starts_with("--")) return lorvane::tool::capture_usage(CAPTURE_PROJECTION_USAGE);
    std::string player;
    if (args.size() == 3 && args[1] == "--player") {
        player = args[2];
    } else if (args.size() != 1) {
        return lorvane::tool::capture_usage(CAPTURE_PROJECTION_USAGE);
    }

    const auto lines = lorvane::tool::read_log_lines(args[0]);
    const auto format = lorvane::JsonFormat::compact();
    lorvane::capture::test::ProjectionDriver driver(player);
    const auto finish_game = [&] {
        if (driver.current() == nullptr) return;
        std::cout << lorvane::write_json(lorvane::capture::test::projection_summary(driver.games() - 1, *driver.current()),
                                         format)
                  << '\n';
    };
    for (const auto& line : lines) {
        const auto event = lorvane::capture::decode_power_line(line);
        if (!event->ignored && event->created_game) finish_game();
        driver.observe(*event);
    }
    finish_game();
    std::cout << lorvane::write_json(lorvane::Value::map({{"games", static_cast<std::int64_t>(driver.games())}}), format)
              << '\n';
    return 0;
}

}  // namespace

LORVANE_CAPTURE_SUBCOMMAND("projection", capture_projection_command);
