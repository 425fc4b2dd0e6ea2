// overlay opponent-read --cards CARDS --registry FILE (--snapshot FILE | --log
//   FILE [--player NAME]) (the local player, as `capture presentation` takes
//   it): for the snapshot (game 0), or for each
//   game of the log, the opponent deck estimate of its last snapshot:
//   {"game":G,"key":…,"read":{"class_name":…,"name":…,"message":…,"seen":N,
//    "matched":N,"alternatives":N,"inferred":[[id,copies],…]}}.
#include <iostream>
#include <memory>

#include "base/json.h"
#include "features/overlay/opponent_estimate.h"
#include "tool/overlay_commands.h"
#include "tool/overlay_snapshot_json.h"

namespace {

using lorvane::Value;
namespace overlay = lorvane::overlay;
namespace capture = lorvane::capture;

int opponent_read(const lorvane::tool::Args& args) {
    const auto options =
        lorvane::tool::parse_overlay_options(args, {"--cards", "--registry", "--snapshot", "--log", "--player"}, {});
    // Comparing the two has() results for equality refuses both bad cases at once: neither source
    // given (false == false) and both given (true == true). Exactly one of --log and --snapshot
    // passes. --player is accepted beside --snapshot too, but is only read on the log path.
    if (!options || !options->positional.empty() || !options->has("--cards") || !options->has("--registry") ||
        options->has("--log") == options->has("--snapshot")) {
        return lorvane::tool::overlay_usage("opponent-read --cards CARDS --registry FILE (--snapshot FILE | --log FILE [--player NAME])");
    }
    const overlay::OpponentIdentifier identifier(lorvane::tool::overlay_json_file(options->get("--registry")),
                                                 lorvane::tool::overlay_card_map(options->get("--cards")));
    // Indexed by game number. A slot stays null while no snapshot of that game has arrived.
    std::vector<std::shared_ptr<const capture::OverlaySnapshot>> games;
    if (options->has("--snapshot")) {
        games.push_back(std::make_shared<const capture::OverlaySnapshot>(
            lorvane::tool::overlay_snapshot_from_json(lorvane::tool::overlay_json_file(options->get("--snapshot")))));
    } else {
        // Called for every replayed snapshot. Each call overwrites its game's slot, so the last
        // snapshot of a game is the one left when the replay ends. Game numbers are used directly
        // as indexes and must not be negative.
        lorvane::tool::replay_overlay_snapshots(options->get("--log"), options->get("--player"), [&](std::int64_t game, std::int64_t, const auto& s) {
            // Growing by resize fills skipped games with null pointers: if the first call is for
            // game 2, the vector gets size 3 and slots 0 and 1 are null.
            if (static_cast<std::size_t>(game) >= games.size()) games.resize(static_cast<std::size_t>(game) + 1);
            games[static_cast<std::size_t>(game)] = s;
        });
    }
    for (std::size_t g = 0; g < games.size(); ++g) {
        // A game without a snapshot prints no line, so the "game" numbers in the output can have
        // gaps.
        if (!games[g]) continue;
        const overlay::OpponentRead read = identifier.identify(*games[g]);
        std::cout << lorvane::write_json(Value::map({{"game", static_cast<std::int64_t>(g)},
                                                     {"key", games[g]->key},
                                                     {"read", lorvane::tool::opponent_read_to_json(read)}}),
                                         lorvane::JsonFormat::compact())
                  << '\n';
    }
    return 0;
}

}  // namespace

LORVANE_OVERLAY_SUBCOMMAND("opponent-read", opponent_read);
