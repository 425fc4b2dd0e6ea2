#pragma once

// The caches the test tool's "vod-cache write-loop" writes, for the tests
// that read what it left behind.

#include <cstdint>

#include "features/history/replays/replay_cache.h"
#include "ui/history/replay_fixture.h"

namespace lorvane::tool {

inline history::VodCache vod_write_loop_cache(std::int64_t index) {
    return history::VodCache{test::replay_fixture_vods(), static_cast<double>(index), index % 1201 - 600};
}

}  // namespace lorvane::tool
