/*
 * Builds statistics along two paths. A whole version is read as an immutable artifact, decoded,
 * checked and then merged with the components one after another; a single component takes an
 * account call whose answer leads to a download. Both paths check the publication's version
 * against the requested one before using it. The fetcher holds only its ports, so no result
 * carries over between calls.
 */
#include "account/public/stats_artifact_fetcher.h"

#include <algorithm>
#include <string>

#include "account/server/api_error.h"
#include "base/text.h"
#include "publications/stats_access.h"

namespace lorvane::account {

namespace {

[[noreturn]] void invalid_sizes() { throw ApiError(std::string(INVALID_STATS_SIZE_MANIFEST)); }

// A member read as an integer, missing or null as 0; unreadable fails.
std::int64_t pointer_int(const Value& pointer, std::string_view key) {
    const Value& value = pointer[key];
    if (value.is_null()) return 0;
    const std::optional<std::int64_t> number = read_int(value);
    if (!number) invalid_sizes();
    return *number;
}

// max(size + margin, floor(size x percent / 100)) without overflow.
std::int64_t size_limit(std::int64_t size, std::int64_t percent) {
    // The margin decides for small sizes and the percentage for large ones: at 110, a size of
    // 1000000 gives 2048576 rather than 1100000, while 20000000 gives 22000000 rather than
    // 21048576.
    std::int64_t with_margin = 0;
    if (__builtin_add_overflow(size, STATS_SIZE_MARGIN, &with_margin)) invalid_sizes();
    std::int64_t scaled = 0;
    // Hundreds and remainder are scaled apart to avoid the larger product yet keep the exact
    // floor: 12345 at 110 is 123 x 110 = 13530 plus 4950 / 100 = 49, so 13579.
    if (__builtin_mul_overflow(size / 100, percent, &scaled)) invalid_sizes();
    if (__builtin_add_overflow(scaled, size % 100 * percent / 100, &scaled)) invalid_sizes();
    return std::max(with_margin, scaled);
}

// An unreadable version becomes an empty optional, which equals no number.
bool version_is(const Value& publication, std::int64_t version) {
    if (!publication.is_map()) return false;
    const Value& found = publication["version"];
    return (found.is_null() ? std::optional<std::int64_t>(0) : read_int(found)) == version;
}

// An error without a status is not skipped, so it ends the whole read.
bool skipped_status(const ApiError& error) {
    const std::optional<int>& status = error.status();
    return status && (*status == 401 || *status == 403 || *status == 404 || *status == 409);
}

}  // namespace

StatsSizeLimits stats_size_limits(const Value& pointer, std::int64_t version) {
    const std::int64_t declared = pointer_int(pointer, "version");
    const std::int64_t compressed = pointer_int(pointer, "compressed_bytes");
    const std::int64_t uncompressed = pointer_int(pointer, "uncompressed_bytes");
    // Members missing from the pointer were read as 0, so an absent size is refused here.
    if (declared != version || compressed <= 0 || uncompressed <= 0) invalid_sizes();
    return {size_limit(compressed, STATS_COMPRESSED_PERCENT), size_limit(uncompressed, STATS_UNCOMPRESSED_PERCENT)};
}

StatsArtifactFetcher::StatsArtifactFetcher(StatsPorts ports) : ports_(std::move(ports)) {}

Value StatsArtifactFetcher::get_stats_version(const Value& version, const std::optional<Value>& active) const {
    const std::optional<std::int64_t> number = read_int(version);
    if (!number || *number < 1) throw ApiError(std::string(INVALID_STATS_VERSION));
    std::optional<std::int64_t> compressed;
    std::optional<std::int64_t> uncompressed;
    // Without a pointer both limits stay empty and are passed on that way.
    if (active) {
        const StatsSizeLimits limits = stats_size_limits(*active, *number);
        compressed = limits.compressed;
        uncompressed = limits.uncompressed;
    }
    const auto bytes = ports_.immutable("/stats/versions/" + std::to_string(*number), compressed, uncompressed);
    Value publication = ports_.decode(*bytes);
    // Checked before the component reads, so a wrong artifact costs no further requests.
    if (!version_is(publication, *number)) throw ApiError(std::string(INVALID_STATS_ARTIFACT));

    const std::optional<StatsComponentSource> source =
        ports_.component_source ? ports_.component_source() : std::nullopt;
    if (!source) return publication;
    const Value requested(*number);
    // The source is obtained once for all three reads, and the array order is the merge order.
    const std::function<Value()> reads[] = {
        [&] { return source->legend_stats(requested); },
        [&] { return source->deck_stats(requested, false); },
        [&] { return source->deck_stats(requested, true); },
    };
    for (const auto& read : reads) {
        Value component;
        try {
            component = read();
        } catch (const ApiError& error) {
            if (skipped_status(error)) continue;
            throw;
        }
        // Merging stands outside the try, so an ApiError raised by it is not mistaken for a
        // component to skip.
        publication = publications::merge_stats(publication, component);
    }
    return publication;
}

Value StatsArtifactFetcher::get_legend_stats(const Value& version) const { return component(LEGEND_STATS_PATH, version); }

Value StatsArtifactFetcher::get_deck_stats(const Value& version, bool legend) const {
    return component(legend ? LEGEND_DECK_STATS_PATH : DECK_STATS_PATH, version);
}

Value StatsArtifactFetcher::component(std::string_view path, const Value& version) const {
    const std::optional<std::int64_t> number = read_int(version);
    if (!number) throw ApiError(std::string(INVALID_STATS_VERSION));
    const Value answer = ports_.call("GET", std::string(path) + "?version=" + std::to_string(*number), {});
    const Value& active = answer["active"];
    // An active size that does not read as an integer is passed as 0.
    const Value publication =
        ports_.download(answer["download"], read_int(active["uncompressed_bytes"]).value_or(0));
    // The ticket and the object arrive by separate reads, so the object must match both the
    // requested version and the universe named in the answer.
    if (!version_is(publication, *number) || !(publication["universe_id"] == active["universe_id"])) {
        throw ApiError(std::string(STATS_COMPONENT_IDENTITY_MISMATCH));
    }
    return publication;
}

}  // namespace lorvane::account
