/*
 * Stores the VOD list as one JSON document and rebuilds it on load without taking the stored
 * records at face value. Each stored video is turned back into the kind of card the page script
 * delivers and goes through parse_vod_cards, so cached and freshly read videos obey the same
 * rules. Problems with the document as a whole throw inside vod_cache_read, and load turns any
 * exception into an empty cache. save lets its errors through to the caller.
 */
#include "features/history/replays/replay_cache.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "base/atomic_file.h"
#include "base/json.h"

namespace lorvane::history {

namespace {

// A whole number of a stored number; none for anything else or a value
// beyond the int64 range.
std::optional<std::int64_t> vod_cache_whole(const Value& value) {
    if (value.is_int()) return value.as_int();
    if (!value.is_double()) return std::nullopt;
    const double number = value.as_double();
    // The bound lies just under 2^63 (about 9.22e18), because casting a double outside the int64
    // range is undefined. The cast below drops the fraction, so 12.9 becomes 12.
    if (!std::isfinite(number) || number >= 9.2e18 || number <= -9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(number);
}

// Writes the form that parse_vod_duration reads back to the same number: 3723 becomes "1:02:03"
// and 59 becomes "0:00:59". The seconds must not be negative.
std::string vod_cache_clock(std::int64_t seconds) {
    const std::int64_t hours = seconds / 3600;
    const std::int64_t minutes = seconds / 60 % 60;
    const std::int64_t rest = seconds % 60;
    std::string text = std::to_string(hours) + ":";
    if (minutes < 10) text += '0';
    text += std::to_string(minutes) + ":";
    if (rest < 10) text += '0';
    text += std::to_string(rest);
    return text;
}

// A failure of reading, parsing or converting the file.
struct VodCacheUnreadable {};

VodCache vod_cache_read(const std::filesystem::path& path, const ReplayServiceConfig& config,
                        std::optional<double> now) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw VodCacheUnreadable{};
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw VodCacheUnreadable{};
    const Value document = parse_json(text);
    // A list saved for another channel is rejected whole, since its videos and correction do not
    // belong to this one.
    if (!document.is_map() || document["channel"] != Value(config.channel)) throw VodCacheUnreadable{};

    std::vector<Value> cards;
    if (const Value* videos = document.find("videos"); videos != nullptr && videos->is_list()) {
        for (const Value& video : videos->items()) {
            if (!video.is_map()) continue;
            const Value* url = video.find("url");
            const Value* title = video.find("title");
            const Value* started = video.find("started_at");
            const Value* duration = video.find("duration");
            // A video with a missing field or a non-numeric time is skipped alone, while a number
            // that has no int64 value discards the whole file. The url and title types are left to
            // parse_vod_cards, which accepts only text.
            if (url == nullptr || title == nullptr || started == nullptr || duration == nullptr) continue;
            if (!started->is_number() || !duration->is_number()) continue;
            const auto start = vod_cache_whole(*started);
            const auto seconds = vod_cache_whole(*duration);
            if (!start || !seconds) throw VodCacheUnreadable{};
            // Out of range either way: parse_vod_cards would refuse it.
            if (*start < 0 || *seconds <= 0 || *seconds > LONGEST_VOD_SECONDS) continue;
            // parse_vod_cards takes the start time only from a preview address, so one is made up
            // around the stored start. A start of 1700000000 gives a path with "_0_1700000000/"
            // after the channel, where the 0 merely fills the number the pattern expects. The
            // address is used for this check and is not kept in the record.
            cards.push_back(Value::map({{"url", *url},
                                        {"thumbnail", Value(config.thumbnail_origin + "/cached_" + config.channel +
                                                            "_0_" + std::to_string(*start) + "/thumb.jpg")},
                                        {"title", *title},
                                        {"duration", Value(vod_cache_clock(*seconds))}}));
        }
    }

    VodCache cache;
    cache.videos = parse_vod_cards(Value::list(std::move(cards)), config, now);
    // A missing or null time keeps the default 0, and so does a number that is not finite; any
    // other type rejects the file.
    if (const Value* fetched = document.find("fetched_at"); fetched != nullptr && !fetched->is_null()) {
        if (!fetched->is_number()) throw VodCacheUnreadable{};
        const double value = fetched->is_int() ? static_cast<double>(fetched->as_int()) : fetched->as_double();
        cache.fetched_at = std::isfinite(value) ? value : 0;
    }
    if (const Value* correction = document.find("correction"); correction != nullptr && !correction->is_null()) {
        if (!correction->is_number()) throw VodCacheUnreadable{};
        const auto whole = vod_cache_whole(*correction);
        if (!whole) throw VodCacheUnreadable{};
        // A stored correction outside the range is pulled to its edge, so 900 loads as 600.
        cache.correction = std::clamp<std::int64_t>(*whole, -MAX_SYNC_CORRECTION, MAX_SYNC_CORRECTION);
    }
    return cache;
}

}  // namespace

VodMetadataRepository::VodMetadataRepository(std::filesystem::path root, ReplayServiceConfig config)
    : path_(std::move(root) / std::string(VOD_CACHE_FILE)), config_(std::move(config)) {}

VodCache VodMetadataRepository::load(std::optional<double> now) const {
    try {
        return vod_cache_read(path_, config_, now);
    } catch (...) {
        return {};
    }
}

void VodMetadataRepository::save(const VodCache& cache) const {
    // These keys, and the url, title, started_at and duration inside each video, are what
    // vod_cache_read looks up; renaming one here makes existing files load without it. The id is
    // stored too but is derived again from the url on load.
    const Value document = Value::map({{"channel", Value(config_.channel)},
                                       {"fetched_at", Value(cache.fetched_at)},
                                       {"videos", Value::list(cache.videos)},
                                       {"correction", Value(cache.correction)}});
    AtomicWriteOptions options;
    options.temp_prefix = std::string(VOD_CACHE_TEMP_PREFIX);
    options.sync = true;
    options.create_parents = true;
    write_file_atomically(path_, write_json(document), options);
}

}  // namespace lorvane::history
