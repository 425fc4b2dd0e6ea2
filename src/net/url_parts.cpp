/*
 * Cuts a URL from left to right into scheme and authority, then takes the fragment and the query
 * off the rest, and what remains is the path. Text that does not fit raises no error: a part stays
 * unset or keeps its odd text, and the caller decides whether to refuse it. read_port is a
 * separate second step that turns the port text into a number or marks it invalid.
 */
#include "net/url_parts.h"

#include <algorithm>

namespace lorvane::net {

namespace {

// The ranges are written out so that the result does not depend on the locale and a negative char
// is simply no letter.
bool is_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool is_scheme(std::string_view text) noexcept {
    if (text.empty() || !is_alpha(text.front())) return false;
    return std::all_of(text.begin() + 1, text.end(),
                       [](char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; });
}

// Splits host and port of the authority's part after the user information.
void split_host_port(std::string_view host_port, UrlParts& parts) {
    // Colons inside an IPv6 host do not start a port, so brackets are handled first: "[::1]:443"
    // gives host "::1" and port "443". "[::1]x" gives port "x", which read_port calls invalid.
    // Without a closing bracket the plain split below applies.
    if (!host_port.empty() && host_port.front() == '[') {
        const auto close = host_port.find(']');
        if (close != std::string_view::npos) {
            parts.host = std::string(host_port.substr(1, close - 1));
            const std::string_view after = host_port.substr(close + 1);
            if (!after.empty() && after.front() == ':') {
                parts.port = std::string(after.substr(1));
            } else if (!after.empty()) {
                // Text after the brackets that is not a port: the port cannot
                // be read, so the URL names no comparable origin.
                parts.port = std::string(after);
            }
            return;
        }
    }
    const auto colon = host_port.rfind(':');
    if (colon == std::string_view::npos) {
        parts.host = std::string(host_port);
        return;
    }
    parts.host = std::string(host_port.substr(0, colon));
    parts.port = std::string(host_port.substr(colon + 1));
}

}  // namespace

UrlParts split_url(std::string_view text) {
    UrlParts parts;
    std::string_view rest = text;
    // Without a valid scheme nothing is taken off, so "1a:b" ends up whole in the path.
    if (const auto colon = rest.find(':'); colon != std::string_view::npos && is_scheme(rest.substr(0, colon))) {
        parts.scheme = std::string(rest.substr(0, colon));
        rest.remove_prefix(colon + 1);
        if (rest.starts_with("//")) {
            rest.remove_prefix(2);
            // find_first_of gives npos when nothing follows the authority; min turns that into the
            // length, which remove_prefix must not exceed.
            const auto end = std::min(rest.find_first_of("/?#"), rest.size());
            const std::string_view authority = rest.substr(0, end);
            rest.remove_prefix(end);
            parts.authority = std::string(authority);
            std::string_view host_port = authority;
            // The last "@" counts: "a@b@c" has user information "a@b" and host "c".
            if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
                parts.user_info = std::string(authority.substr(0, at));
                host_port = authority.substr(at + 1);
            }
            split_host_port(host_port, parts);
        }
    }
    // The fragment is taken off before the query because a "?" after "#" belongs to it: "p#a?b"
    // has fragment "a?b" and no query.
    const auto fragment = rest.find('#');
    if (fragment != std::string_view::npos) {
        parts.fragment = std::string(rest.substr(fragment + 1));
        rest = rest.substr(0, fragment);
    }
    const auto query = rest.find('?');
    if (query != std::string_view::npos) {
        parts.query = std::string(rest.substr(query + 1));
        rest = rest.substr(0, query);
    }
    parts.path = std::string(rest);
    return parts;
}

PortReading read_port(const std::optional<std::string>& port) {
    if (!port || port->empty()) return {};
    int number = 0;
    for (const char c : *port) {
        if (!is_digit(c)) return {PortReading::Kind::invalid, 0};
        // The range test after each digit keeps number at 655359 or less, so a long run of digits
        // cannot overflow. Leading zeros are accepted: "0443" reads as 443.
        number = number * 10 + (c - '0');
        if (number > 65535) return {PortReading::Kind::invalid, 0};
    }
    return {PortReading::Kind::number, number};
}

}  // namespace lorvane::net
