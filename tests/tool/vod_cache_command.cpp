// vod-cache: the profile's VOD cache from the shell.
//
//   vod-cache write-loop <root> <count>
//     hands vod_write_loop_cache(i) for i = 0 … count − 1 to a VodCacheWriter
//     over <root> (the cache holds the replay fixture's broadcasts, fetched
//     at i, with the correction i % 1201 − 600); after every tenth the writer
//     is flushed and that index printed (standard output flushed).
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>

#include "features/history/replays/replay_cache.h"
#include "features/history/replays/vod_cache_writer.h"
#include "tool/tool.h"
#include "tool/vod_write_loop.h"

namespace {

using lorvane::tool::Args;
namespace history = lorvane::history;

int vod_cache_usage() {
    std::cerr << "usage: vod-cache write-loop <root> <count>\n";
    return 2;
}

int write_loop(const Args& args) {
    if (args.size() != 3) return vod_cache_usage();
    const std::filesystem::path root = args[1];
    const std::int64_t count = std::stoll(args[2]);
    history::VodCacheWriter writer(history::VodMetadataRepository(root, history::default_replay_service_config()));
    for (std::int64_t index = 0; index < count; ++index) {
        writer.submit(lorvane::tool::vod_write_loop_cache(index));
        if (index % 10 == 9) {
            writer.flush();
            std::cout << index << std::endl;
        }
    }
    return writer.errors().empty() ? 0 : 1;
}

int vod_cache_command(const Args& args) {
    if (args.empty()) return vod_cache_usage();
    if (args[0] == "write-loop") return write_loop(args);
    return vod_cache_usage();
}

}  // namespace

LORVANE_TOOL_COMMAND("vod-cache", vod_cache_command);
