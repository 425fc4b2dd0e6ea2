/*
 * Answers a capture step's questions about rank, level and region from one frozen set of maps. A
 * starting game is looked up by queue token and a finished one by game key, so the two paths read
 * different maps, sharing only the levels map, which holds both kinds of key. Lookups change
 * nothing, so the answers depend only on what create stored.
 */
#include "tracking/live/capture_read_context.h"

#include "contract/clock.h"

namespace lorvane::tracking {

namespace {

// The pointer leads into the map itself, so it is valid only while that map lives; null means the
// key is absent.
template <class Map>
const typename Map::mapped_type* lookup(const Map& map, std::string_view key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

std::optional<std::int64_t> level_of(const RankLevelMap& levels, std::string_view key) {
    const auto* level = lookup(levels, key);
    return level != nullptr ? std::optional(*level) : std::nullopt;
}

}  // namespace

// Every map pointer starts non-null because the lookups and accessors dereference them unchecked.
CaptureReadContext::CaptureReadContext()
    : ranks_(std::make_shared<const RankPairMap>()),
      levels_(std::make_shared<const RankLevelMap>()),
      regions_(std::make_shared<const TextMap>()),
      queue_ranks_(std::make_shared<const RankPairMap>()) {}

CaptureReadContext CaptureReadContext::create(RankPairMap ranks, RankLevelMap levels, TextMap regions,
                                              RankPairMap queue_ranks, RankPair recent_rank,
                                              std::optional<std::int64_t> recent_level, double last_success_at,
                                              std::string active_region, const WallClock& clock) {
    CaptureReadContext context;
    context.ranks_ = std::make_shared<const RankPairMap>(std::move(ranks));
    context.levels_ = std::make_shared<const RankLevelMap>(std::move(levels));
    context.regions_ = std::make_shared<const TextMap>(std::move(regions));
    context.queue_ranks_ = std::make_shared<const RankPairMap>(std::move(queue_ranks));
    context.recent_rank_ = std::move(recent_rank);
    context.recent_level_ = recent_level;
    context.last_success_at_ = last_success_at;
    context.active_region_ = std::move(active_region);
    context.requested_at_ = clock ? clock() : contract::SYSTEM_CLOCK.wall_time();
    return context;
}

capture::CaptureContext CaptureReadContext::started(std::string_view /*game_key*/,
                                                    std::string_view queue_token) const {
    capture::CaptureContext context;
    if (const auto* queued = lookup(*queue_ranks_, queue_token)) {
        context.rank = queued->rank;
        context.legend_rank = queued->legend_rank;
    }
    context.rank_level = level_of(*levels_, queue_token);
    const double age = requested_at_ - last_success_at_;
    // A queue entry that itself holds the unknown rank also falls through to here. With a last
    // success at 1000, a request at 1060 qualifies, while 1061 or 999 does not.
    if (context.rank == UNKNOWN_RANK && age >= 0 && age <= RECENT_RANK_SECONDS) {
        context.rank = recent_rank_.rank;
        context.legend_rank = recent_rank_.legend_rank;
        // Overwrites the queue's level even when the recent one is empty, so rank and level stay
        // from the same read.
        context.rank_level = recent_level_;
    }
    context.region = active_region_;
    return context;
}

capture::CaptureContext CaptureReadContext::completed(std::string_view game_key,
                                                      const std::optional<capture::CaptureContext>& started) const {
    // An entry here replaces the started context whole, even if its rank is unknown; a missing
    // level or region is not filled in from the start.
    if (const auto* given = lookup(*ranks_, game_key)) {
        capture::CaptureContext context;
        context.rank = given->rank;
        context.legend_rank = given->legend_rank;
        context.rank_level = level_of(*levels_, game_key);
        const auto* region = lookup(*regions_, game_key);
        context.region = region != nullptr ? *region : std::string(capture::UNKNOWN_REGION);
        return context;
    }
    if (started) return *started;
    return {};
}

}  // namespace lorvane::tracking
