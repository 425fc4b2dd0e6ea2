#pragma once

// The Advisor's way to the published statistics: a publication decoded into
// the Global snapshot for the player's rank at the clock's time.

#include <string_view>

#include "account/published/stats_artifact_decoder.h"
#include "base/value.h"
#include "contract/clock.h"
#include "publications/rank_context.h"

namespace lorvane::account {

class PublishedStatsProvider {
public:
    static constexpr const auto& WINDOW_MAP = StatsArtifactDecoder::WINDOW_MAP;
    static constexpr const auto& RANK_MAP = StatsArtifactDecoder::RANK_MAP;

    // StatsArtifactDecoder::decode at the clock's wall time, with that
    // instant's date in the local time zone as today.
    [[nodiscard]] static Value from_artifact(const Value& publication, const publications::RankContext& context,
                                             std::string_view patch, std::string_view format,
                                             const contract::TimeBucketClock& clock = contract::SYSTEM_CLOCK);

    // StatsArtifactDecoder::archetypes.
    [[nodiscard]] static Value archetypes(const Value& publication) {
        return StatsArtifactDecoder::archetypes(publication);
    }
};

}  // namespace lorvane::account
