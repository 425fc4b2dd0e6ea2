/*
 * Defines which addresses belong to the replay service and turns raw page cards into checked VOD
 * records. make_replay_service_config validates the origins once, and the card checks then compare
 * every link and preview with that configuration. parse_vod_cards takes the id from the watch
 * link, the start time from the preview address and the length from the clock text, and drops a
 * card when one of them fails. Cards from the web page and from the cache both pass through it, so
 * a change to its rules also affects which stored videos survive a load.
 */
#include "features/history/replays/replay_metadata.h"

#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <unordered_map>
#include <utility>

#include "base/error.h"
#include "net/url_parts.h"

#if !defined(LORVANE_REPLAY_CHANNEL) || !defined(LORVANE_REPLAY_WEB_ORIGIN) ||                   \
    !defined(LORVANE_REPLAY_THUMBNAIL_ORIGIN) || !defined(LORVANE_REPLAY_THUMBNAIL_DOMAIN) || \
    !defined(LORVANE_REPLAY_PLAYLIST_HOST) || !defined(LORVANE_REPLAY_EDGE_MARKER)
#error "The replay service's addresses come from the build (src/features/CMakeLists.txt)"
#endif

namespace lorvane::history {

namespace {

// Folds ASCII letters only and ignores the locale; other bytes stay as they are.
char replay_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string replay_lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), replay_lower);
    return out;
}

bool replay_same_text(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (replay_lower(a[i]) != replay_lower(b[i])) return false;
    }
    return true;
}

// Empty text is refused as well, which rules out a watch link without an id and a duration such as
// "1::20".
bool replay_all_digits(std::string_view text) noexcept {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The host of a checked origin; none when the origin is not acceptable.
std::optional<std::string> replay_origin_host(const std::string& origin) {
    const net::UrlParts parts = net::split_url(origin);
    // The path must be empty because channel_videos and vod_watch_url append their own, beginning
    // with a slash. An origin that ends in a slash is therefore refused.
    if (!parts.scheme || !parts.authority || parts.host.empty() || parts.user_info || !parts.path.empty() ||
        parts.query || parts.fragment || net::read_port(parts.port).kind == net::PortReading::Kind::invalid) {
        return std::nullopt;
    }
    if (replay_same_text(*parts.scheme, "https")) return parts.host;
    // Plain http is accepted for the literal loopback address only; the name "localhost" does not
    // pass.
    if (replay_same_text(*parts.scheme, "http") && parts.host == "127.0.0.1") return parts.host;
    return std::nullopt;
}

// The id of a watch link on the web host: "/videos/" and digits, nothing more.
std::optional<std::string> replay_link_id(std::string_view url, const ReplayServiceConfig& config) {
    const net::UrlParts parts = net::split_url(url);
    if (!parts.scheme || !parts.authority || parts.user_info) return std::nullopt;
    if (!replay_same_text(parts.host, config.web_host)) return std::nullopt;
    // Scheme and port must agree with the configured origin, so a link to the right host on
    // another port is not taken for a watch link.
    const net::UrlParts origin = net::split_url(config.web_origin);
    if (!replay_same_text(*parts.scheme, origin.scheme.value_or(std::string()))) return std::nullopt;
    const net::PortReading port = net::read_port(parts.port);
    const net::PortReading wanted = net::read_port(origin.port);
    if (port.kind != wanted.kind || port.number != wanted.number) return std::nullopt;
    constexpr std::string_view prefix = "/videos/";
    if (!parts.path.starts_with(prefix)) return std::nullopt;
    // Only the path is examined, so a link may carry a query. It does not reach the record,
    // because vod_watch_url builds a new address from the id.
    const std::string_view id = std::string_view(parts.path).substr(prefix.size());
    if (!replay_all_digits(id)) return std::nullopt;
    return std::string(id);
}

// The broadcast start named by a preview address of the channel.
std::optional<std::int64_t> replay_thumbnail_start(std::string_view url, const ReplayServiceConfig& config,
                                                   const RE2& pattern, const std::string& handle_lower) {
    const net::UrlParts parts = net::split_url(url);
    if (!parts.scheme || !parts.authority || parts.user_info) return std::nullopt;
    if (!host_in_domain(parts.host, config.thumbnail_domain)) return std::nullopt;
    // The handle is looked for first; only a path that names it meets the pattern.
    if (replay_lowered(parts.path).find(handle_lower) == std::string::npos) return std::nullopt;
    std::string digits;
    if (!RE2::PartialMatch(parts.path, pattern, &digits)) return std::nullopt;
    // The pattern captures exactly ten digits, at most 9999999999, so stoll can neither fail to
    // parse nor overflow.
    return std::stoll(digits);
}

// The pointer refers into the card and is valid only as long as the card is unchanged. A missing
// field and one that is not text both give null.
const std::string* replay_text_field(const Value& card, std::string_view key) {
    const Value* found = card.find(key);
    return found != nullptr && found->is_string() ? &found->as_string() : nullptr;
}

}  // namespace

ReplayServiceConfig make_replay_service_config(std::string channel, std::string web_origin,
                                               std::string thumbnail_origin, std::string thumbnail_domain,
                                               std::string playlist_host, std::string edge_marker) {
    const auto web_host = replay_origin_host(web_origin);
    const auto thumbnail_host = replay_origin_host(thumbnail_origin);
    // The preview origin has to lie inside the preview domain, since replay_cache builds preview
    // addresses on that origin and replay_thumbnail_start accepts only hosts of the domain.
    // Without this check, no cached video would load.
    if (!web_host || !thumbnail_host || channel.empty() || thumbnail_domain.empty() ||
        !host_in_domain(*thumbnail_host, thumbnail_domain)) {
        throw ValueError(std::string(REPLAY_CONFIG_INVALID));
    }
    ReplayServiceConfig config;
    config.channel = std::move(channel);
    config.web_origin = std::move(web_origin);
    config.web_host = *web_host;
    config.thumbnail_origin = std::move(thumbnail_origin);
    config.thumbnail_domain = std::move(thumbnail_domain);
    config.playlist_host = std::move(playlist_host);
    config.edge_marker = std::move(edge_marker);
    return config;
}

const ReplayServiceConfig& default_replay_service_config() {
    // Built on the first call and shared from then on; C++ makes this initialization thread-safe.
    // If the build's values are refused, the ValueError reaches the caller and the next call tries
    // again.
    static const ReplayServiceConfig config = make_replay_service_config(
        LORVANE_REPLAY_CHANNEL, LORVANE_REPLAY_WEB_ORIGIN, LORVANE_REPLAY_THUMBNAIL_ORIGIN,
        LORVANE_REPLAY_THUMBNAIL_DOMAIN, LORVANE_REPLAY_PLAYLIST_HOST, LORVANE_REPLAY_EDGE_MARKER);
    return config;
}

std::string channel_videos(const ReplayServiceConfig& config) {
    return config.web_origin + "/" + config.channel + "/videos?filter=archives&sort=time";
}

std::string vod_watch_url(const ReplayServiceConfig& config, std::string_view id) {
    return config.web_origin + "/videos/" + std::string(id);
}

// Reads "M:S" or "H:M:S" from the left, multiplying by 60 at each part: "1:02:03" runs 1, 62,
// 3723. Minutes and seconds may exceed 59, so "75:10" is 4510. A single number, a fourth part or a
// total above LONGEST_VOD_SECONDS gives none.
std::optional<std::int64_t> parse_vod_duration(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
        // Stops splitting at the fourth part, so a long text full of colons does not fill the
        // list.
        if (parts.size() > 3) return std::nullopt;
    }
    if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
    std::int64_t total = 0;
    for (const std::string_view part : parts) {
        if (!replay_all_digits(part)) return std::nullopt;
        std::int64_t value = 0;
        for (const char c : part) {
            value = value * 10 + (c - '0');
            // Tested after every digit, so value is still small when it is multiplied by ten and a
            // long run of digits cannot overflow.
            if (value > LONGEST_VOD_SECONDS) return std::nullopt;
        }
        // total <= 604800 here, so total * 60 + value cannot overflow.
        total = total * 60 + value;
        if (total > LONGEST_VOD_SECONDS) return std::nullopt;
    }
    return total;
}

bool host_in_domain(std::string_view host, std::string_view domain) {
    if (domain.empty() || host.size() < domain.size()) return false;
    if (!replay_same_text(host.substr(host.size() - domain.size()), domain)) return false;
    // A longer host needs a dot right before the domain: "a.b.c" is in "b.c", but "ab.c" is not.
    return host.size() == domain.size() || host[host.size() - domain.size() - 1] == '.';
}

// Each record must hold an integer started_at. The sort is stable, so VODs with equal starts keep
// their order, which the page reader relies on when it compares successive lists.
void sort_vods_newest_first(std::vector<Value>& vods) {
    std::stable_sort(vods.begin(), vods.end(), [](const Value& a, const Value& b) {
        return a["started_at"].as_int() > b["started_at"].as_int();
    });
}

std::vector<Value> parse_vod_cards(const Value& cards, const ReplayServiceConfig& config,
                                   std::optional<double> now) {
    if (!cards.is_list()) return {};
    const double current =
        now ? *now
            : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    RE2::Options options;
    options.set_case_sensitive(false);
    // Matches a path such as "_name_41_1700000000/" and captures the last number as the start.
    // QuoteMeta keeps special characters in the channel literal. The pattern is compiled once here
    // and reused for all the cards.
    const RE2 pattern("_" + RE2::QuoteMeta(config.channel) + "_[0-9]+_([0-9]{10})/", options);
    const std::string handle_lower = replay_lowered(config.channel);

    std::vector<Value> found;
    std::unordered_map<std::string, std::size_t> positions;
    for (const Value& card : cards.items()) {
        if (!card.is_map()) continue;
        const std::string* url = replay_text_field(card, "url");
        const std::string* thumbnail = replay_text_field(card, "thumbnail");
        const std::string* title = replay_text_field(card, "title");
        const std::string* duration_text = replay_text_field(card, "duration");
        if (url == nullptr || thumbnail == nullptr || title == nullptr || duration_text == nullptr) continue;
        const std::optional<std::string> id = replay_link_id(*url, config);
        if (!id) continue;
        const std::optional<std::int64_t> started = replay_thumbnail_start(*thumbnail, config, pattern, handle_lower);
        if (!started) continue;
        const std::optional<std::int64_t> duration = parse_vod_duration(*duration_text);
        if (!duration) continue;
        // Allows the start to be up to 60 seconds ahead of the clock: at 1700000000, a start of
        // 1700000060 passes and 1700000061 does not.
        if (*started < EARLIEST_VOD_START || static_cast<double>(*started) > current + 60) continue;
        // "0:00" is a valid duration text with the value 0, so it has to be refused here.
        // match_vods could never place a match in such a VOD.
        if (*duration <= 0) continue;
        Value record = Value::map({{"id", Value(*id)},
                                   {"title", Value(title->empty() ? std::string(FALLBACK_VOD_TITLE) : *title)},
                                   {"started_at", Value(*started)},
                                   {"duration", Value(*duration)},
                                   {"url", Value(vod_watch_url(config, *id))}});
        // When an id occurs twice the later card wins but takes the earlier one's place, so ids
        // are unique in the result.
        const auto [place, fresh] = positions.try_emplace(*id, found.size());
        if (fresh) {
            found.push_back(std::move(record));
        } else {
            found[place->second] = std::move(record);
        }
    }
    sort_vods_newest_first(found);
    return found;
}

}  // namespace lorvane::history
