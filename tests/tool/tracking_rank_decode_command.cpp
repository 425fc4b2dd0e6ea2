// tracking rank-decode JSON: the rank observation of a helper's "current"
// object as one compact JSON line.
#include <iostream>

#include "base/json.h"
#include "tool/tracking_commands.h"
#include "tracking/rank/rank_payload.h"

namespace {

int tracking_rank_decode_command(const lorvane::tool::Args& args) {
    if (args.size() != 1) return lorvane::tool::tracking_usage("rank-decode JSON");
    const lorvane::Value observation = lorvane::tracking::decode_rank(lorvane::parse_json(args[0]));
    std::cout << lorvane::write_json(observation, lorvane::JsonFormat::compact_ascii()) << '\n';
    return 0;
}

}  // namespace

LORVANE_TRACKING_SUBCOMMAND("rank-decode", tracking_rank_decode_command);
