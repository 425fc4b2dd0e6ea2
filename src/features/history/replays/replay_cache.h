#pragma once

// The on-device list of the channel's broadcasts with the player's sync
// correction: "orsendi-stream-vods.json" in the profile root. A damaged,
// foreign or half-written file loads as an empty cache; a save replaces the
// file only with a complete, synced one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "features/history/replays/replay_metadata.h"

namespace lorvane::history {

inline constexpr std::string_view VOD_CACHE_FILE = "orsendi-stream-vods.json";
inline constexpr std::string_view VOD_CACHE_TEMP_PREFIX = ".stream-vods-";
inline constexpr std::int64_t MAX_SYNC_CORRECTION = 600;

struct VodCache {
    // VOD records, newest first.
    std::vector<Value> videos;
    // Epoch seconds of the last read from the video service; 0 for never.
    double fetched_at = 0;
    // Whole seconds, -600..600.
    std::int64_t correction = 0;
    friend bool operator==(const VodCache&, const VodCache&) = default;
};

class VodMetadataRepository {
public:
    VodMetadataRepository(std::filesystem::path root, ReplayServiceConfig config);

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

    // The stored cache; every stored video passes parse_vod_cards again at
    // `now` (the system clock when none). Any failure gives an empty cache.
    [[nodiscard]] VodCache load(std::optional<double> now = std::nullopt) const;

    // Writes the cache atomically (the folder made when missing). Every
    // file-system error reaches the caller; no temporary file is left.
    void save(const VodCache& cache) const;

private:
    std::filesystem::path path_;
    ReplayServiceConfig config_;
};

}  // namespace lorvane::history
