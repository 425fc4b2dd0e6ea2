#pragma once

// The recorded broadcasts (VODs) of the Orsendi channel, as read from the
// cards of the channel's public videos page. Everything on that page is
// outside input: a card becomes a VOD record only when its link is a video of
// the configured web host, its preview address names the channel and a start
// time, and its duration is a plain clock text; the watch address is rebuilt
// from the digit-only id, never taken from the page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace lorvane::history {

// How long a read list counts as fresh.
inline constexpr double CACHE_SECONDS = 1800;
// The title of a card without one.
inline constexpr std::string_view FALLBACK_VOD_TITLE = "Orsendi stream";
// The earliest start accepted: 1 January 2010, 00:00 UTC.
inline constexpr std::int64_t EARLIEST_VOD_START = 1262304000;
// Seven days: the longest broadcast accepted.
inline constexpr std::int64_t LONGEST_VOD_SECONDS = 604800;
inline constexpr std::string_view REPLAY_CONFIG_INVALID =
    "Replay service origins must be https (or http on 127.0.0.1) without a path";

// The fixed addresses of the video service. The defaults come from the build
// (src/features/CMakeLists.txt); tests make one for a loopback server.
struct ReplayServiceConfig {
    // The handle of the Orsendi channel.
    std::string channel;
    // The web origin ("https://host[:port]") and its host.
    std::string web_origin;
    std::string web_host;
    // The preview images' origin and the domain their hosts end with.
    std::string thumbnail_origin;
    std::string thumbnail_domain;
    // The stream-playlist host and the marker of the video-edge host names,
    // which the page reader never contacts.
    std::string playlist_host;
    std::string edge_marker;
};

// A checked configuration: both origins https with a host (http only on
// 127.0.0.1), without user information, path, query or fragment; the web
// host is read from the web origin, and the preview origin's host must lie in
// the preview domain. ValueError REPLAY_CONFIG_INVALID otherwise.
[[nodiscard]] ReplayServiceConfig make_replay_service_config(std::string channel, std::string web_origin,
                                                             std::string thumbnail_origin,
                                                             std::string thumbnail_domain,
                                                             std::string playlist_host, std::string edge_marker);

// The configuration of this build.
[[nodiscard]] const ReplayServiceConfig& default_replay_service_config();

// The channel's videos page: past broadcasts, newest first.
[[nodiscard]] std::string channel_videos(const ReplayServiceConfig& config);

// The watch address of a video id.
[[nodiscard]] std::string vod_watch_url(const ReplayServiceConfig& config, std::string_view id);

// "H:MM:SS" or "M:SS" read as seconds: two or three parts of digits only,
// each multiplying the sum so far by 60; none for any other text and for a
// sum above LONGEST_VOD_SECONDS (checked before every step, so no text can
// overflow).
[[nodiscard]] std::optional<std::int64_t> parse_vod_duration(std::string_view text);

// Whether the host lies in the domain: equal to it, or ending with "." and
// the domain (letters compared without regard to case).
[[nodiscard]] bool host_in_domain(std::string_view host, std::string_view domain);

// The VOD records (maps {id, title, started_at, duration, url}) of a list of
// cards (maps {url, thumbnail, title, duration}), newest first; equal starts
// keep their first-seen order and a later card of the same id replaces the
// earlier one. `now` is the current epoch time (the system clock when none):
// starts later than now + 60 s are refused. Anything but a list gives none.
[[nodiscard]] std::vector<Value> parse_vod_cards(const Value& cards, const ReplayServiceConfig& config,
                                                 std::optional<double> now = std::nullopt);

// The records ordered by started_at, newest first (stable).
void sort_vods_newest_first(std::vector<Value>& vods);

}  // namespace lorvane::history
