#pragma once

// The Advisor's way to the published statistics: a publication decoded into
// the Global snapshot for the player's rank at the clock's time.

#include <memory>
#include <string_view>

#include "account/published/stats_artifact_decoder.h"
#include "base/value.h"
#include "contract/clock.h"
#include "publications/rank_context.h"

namespace lorvane::account {

class Api;

class PublishedStatsProvider {
public:
    // Reads through the public API client; the clock dates the decoded snapshot.
    explicit PublishedStatsProvider(std::shared_ptr<Api> public_client,
                                    contract::TimeBucketClock clock = contract::SYSTEM_CLOCK);

    // The active statistics pointer, the artifact of its "version" (0 when
    // absent) and from_artifact of it. ValueError
    // STATS_POINTER_UNIVERSE_MISMATCH when the pointer's and the artifact's
    // "universe_id" differ, STATS_POINTER_CLASSIFIER_MISMATCH when their
    // "classifier_version" differ (both read as integers, 0 when absent); the
    // client's errors pass through.
    [[nodiscard]] Value fetch(const publications::RankContext& context, std::string_view patch,
                              std::string_view format) const;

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

private:
    std::shared_ptr<Api> public_client_;
    contract::TimeBucketClock clock_;
};

}  // namespace lorvane::account
