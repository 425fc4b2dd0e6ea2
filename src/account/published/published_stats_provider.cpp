#include "account/published/published_stats_provider.h"

namespace lorvane::account {

Value PublishedStatsProvider::from_artifact(const Value& publication, const publications::RankContext& context,
                                            std::string_view patch, std::string_view format,
                                            const contract::TimeBucketClock& clock) {
    const double now = clock.wall_time();
    return StatsArtifactDecoder::decode(publication, context, patch, format, local_date(now), now);
}

}  // namespace lorvane::account
