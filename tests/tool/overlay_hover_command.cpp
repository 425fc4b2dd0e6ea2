// overlay game-hover --snapshot FILE PAYLOAD: the game client's hover gate for
//   a JSON payload {"card_id","entity_id","player_id"}: null or [card_id, own].
#include <iostream>

#include "base/error.h"
#include "base/json.h"
#include "features/overlay/related_cards.h"
#include "tool/overlay_commands.h"
#include "tool/overlay_snapshot_json.h"

namespace {

using lorvane::Value;

int game_hover(const lorvane::tool::Args& args) {
    const auto options = lorvane::tool::parse_overlay_options(args, {"--snapshot"}, {});
    constexpr const char* USAGE = "game-hover --snapshot FILE PAYLOAD";
    if (!options || options->positional.size() != 1 || !options->has("--snapshot")) {
        return lorvane::tool::overlay_usage(USAGE);
    }
    // The parse is done inside its own try, so only a payload that is not JSON becomes a usage
    // answer. Errors from reading the snapshot file come later and are not caught here; they leave
    // game_hover as exceptions.
    Value payload;
    try {
        payload = lorvane::parse_json(options->positional[0]);
    } catch (const lorvane::Error&) {
        return lorvane::tool::overlay_usage(USAGE);
    }
    const auto snapshot =
        lorvane::tool::overlay_snapshot_from_json(lorvane::tool::overlay_json_file(options->get("--snapshot")));
    const auto answer = lorvane::overlay::visible_game_hover(payload, snapshot);
    // A hover that the gate refuses prints null, because a default Value stands in for the missing
    // answer. An accepted one prints a two-item list, for example ["X",true] for the card id X
    // with the flag set.
    std::cout << lorvane::write_json(answer ? Value::list({answer->first, answer->second}) : Value(),
                                     lorvane::JsonFormat::compact())
              << '\n';
    return 0;
}

}  // namespace

LORVANE_OVERLAY_SUBCOMMAND("game-hover", game_hover);
