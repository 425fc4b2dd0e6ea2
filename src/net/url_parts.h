#pragma once

// The one URL splitter of the client, by the generic URL syntax and without
// any normalisation: every part is returned as written. The origin rule of the
// connection settings, the origin comparison that guards the bearer, the
// credential item name and the presigned transfer all split URLs here, so they
// can never disagree about where a host ends.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane::net {

struct UrlParts {
    // The text before the first ":" when it is a valid scheme (a letter, then
    // letters, digits, "+", "-" or "."), as written; none otherwise.
    std::optional<std::string> scheme;
    // After "//" up to the first "/", "?" or "#", as written; none without a
    // scheme or without "//".
    std::optional<std::string> authority;
    // The authority up to its last "@"; none when it has no "@".
    std::optional<std::string> user_info;
    // The authority after the user information, without the port; the
    // brackets of an IPv6 host are removed. As written (letter case kept).
    std::string host;
    // The text after the last ":" outside brackets; none without such a ":".
    // It may be empty or not a number.
    std::optional<std::string> port;
    std::string path;
    // After "?" up to "#"; none without "?".
    std::optional<std::string> query;
    // After "#"; none without "#".
    std::optional<std::string> fragment;
};

[[nodiscard]] UrlParts split_url(std::string_view text);

// How a port text reads: absent (none written, or written empty), a number
// from 0 to 65535, or not a port at all (it never equals anything).
struct PortReading {
    enum class Kind : std::uint8_t { absent, number, invalid };
    Kind kind = Kind::absent;
    int number = 0;
};

[[nodiscard]] PortReading read_port(const std::optional<std::string>& port);

}  // namespace lorvane::net
