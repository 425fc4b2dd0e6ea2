/*
 * Resolves the active statistics pointer to its artifact, checks that the two agree and hands the
 * artifact to StatsArtifactDecoder. The pointer has to be read first, since it supplies the
 * version to ask for.
 */
#include "account/published/published_stats_provider.h"

#include <string>
#include <utility>

#include "account/published/published_runtime.h"
#include "account/server/api.h"
#include "base/error.h"
#include "base/text.h"

namespace lorvane::account {
namespace {

// Missing and unreadable numbers become 0, so a field absent from both pointer and artifact
// compares as equal in fetch; the decoder then refuses ids below 1.
std::int64_t stats_int_of(const Value& value) { return read_int(value).value_or(0); }

}  // namespace

PublishedStatsProvider::PublishedStatsProvider(std::shared_ptr<Api> public_client, contract::TimeBucketClock clock)
    : public_client_(std::move(public_client)), clock_(std::move(clock)) {}

Value PublishedStatsProvider::fetch(const publications::RankContext& context, std::string_view patch,
                                    std::string_view format) const {
    const Value pointer = public_client_->get_stats_active();
    const std::int64_t version = stats_int_of(pointer["version"]);
    const Value artifact = public_client_->get_stats_version(Value(version), pointer);
    if (stats_int_of(artifact["universe_id"]) != stats_int_of(pointer["universe_id"])) {
        throw ValueError(std::string(STATS_POINTER_UNIVERSE_MISMATCH));
    }
    if (stats_int_of(artifact["classifier_version"]) != stats_int_of(pointer["classifier_version"])) {
        throw ValueError(std::string(STATS_POINTER_CLASSIFIER_MISMATCH));
    }
    return from_artifact(artifact, context, patch, format, clock_);
}

Value PublishedStatsProvider::from_artifact(const Value& publication, const publications::RankContext& context,
                                            std::string_view patch, std::string_view format,
                                            const contract::TimeBucketClock& clock) {
    // One reading of the clock serves both the date and the timestamp, so the two can't fall on
    // different sides of midnight.
    const double now = clock.wall_time();
    return StatsArtifactDecoder::decode(publication, context, patch, format, local_date(now), now);
}

}  // namespace lorvane::account
