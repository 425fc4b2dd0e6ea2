#pragma once

// The Observer artifact of the development server's world: the opponents
// seen over the week before the server started, for every rank interval of
// Spy Reports, every region and the world's archetypes (each archetype more
// or less common, by a seeded draw), counted per 30-minute bucket.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "devserver/world/dev_archetypes.h"

namespace lorvane::devserver {

// The rank intervals Spy Reports reads (Legend split as its rank table is).
inline constexpr std::array<std::string_view, 10> OBSERVER_RANK_KEYS{
    "bronze",          "silver",          "gold",           "platinum",       "diamond",
    "legend_1001_plus", "legend_501_1000", "legend_301_500", "legend_101_300", "legend_1_100",
};
// Every region, the players whose region is not known included.
inline constexpr std::array<std::string_view, 5> OBSERVER_REGIONS{"EU", "US", "ASIA", "CN", "UNKNOWN"};
inline constexpr std::int64_t OBSERVER_BUCKET_SECONDS = 1800;
inline constexpr std::int64_t OBSERVER_WEEK_SECONDS = 604800;

struct DevObserverIds {
    std::int64_t universe_id = 0;
    std::int64_t version = 0;
    std::string patch;
};

// Schema 1: "start_at" a week before the bucket of `now`, "end_at" that
// bucket's start, rows [rank, class, id, "active", name, count, region] whose
// counts are the sums of their series samples.
[[nodiscard]] Value dev_observer(const std::vector<DevArchetype>& archetypes, const DevObserverIds& ids,
                                 std::int64_t now, std::uint64_t seed);

}  // namespace lorvane::devserver
