/*
 * Builds the request paths for one player's history and passes them to the AccountCall. The tag is
 * trimmed and then percent-encoded, so a slash or "#" inside it can't end the path segment early.
 */
#include "account/server/personal_history_client.h"

#include <algorithm>
#include <utility>

#include "base/text.h"

namespace lorvane::account {

namespace {

// The explicit ranges don't depend on the locale, as isalnum would.
bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::string personal_path(std::string_view battletag) {
    return std::string(PERSONAL_PATH_PREFIX) + encode_path_segment(trim(battletag));
}

}  // namespace

std::string encode_path_segment(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, a byte above 0x7F would be negative and give a wrong table index.
        // As unsigned, "#" (0x23) becomes "%23" and the two UTF-8 bytes of "é" become "%C3%A9".
        const auto byte = static_cast<unsigned char>(c);
        if (is_unreserved(byte)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0xF]);
        }
    }
    return out;
}

PersonalHistoryClient::PersonalHistoryClient(AccountCall call) : call_(std::move(call)) {}

Value PersonalHistoryClient::history(std::string_view battletag, std::optional<std::int64_t> season_id,
                                     std::optional<std::int64_t> before_revision, std::int64_t limit) const {
    // A limit of 0 is sent as 1 and 500 as 100. It is always present, so the optional parameters
    // can start with "&".
    std::string path = personal_path(battletag) + "/history?limit=" +
                       std::to_string(std::clamp<std::int64_t>(limit, 1, PERSONAL_HISTORY_MAX_LIMIT));
    if (season_id) path += "&season_id=" + std::to_string(*season_id);
    if (before_revision) path += "&before_revision=" + std::to_string(*before_revision);
    return call_("GET", path, {});
}

Value PersonalHistoryClient::revision(std::string_view battletag, std::int64_t revision,
                                      std::optional<std::int64_t> season_id) const {
    std::string path = personal_path(battletag) + "/revisions/" + std::to_string(revision);
    // Here the season is the only parameter, so it opens the query with "?".
    if (season_id) path += "?season_id=" + std::to_string(*season_id);
    return call_("GET", path, {});
}

}  // namespace lorvane::account
