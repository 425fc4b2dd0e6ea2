/*
 * Checks with tables of literal inputs how split_url cuts a URL into its parts and how read_port
 * then judges the port text. Splitting does not validate: a port such as x is passed on as it
 * stands, and only read_port calls it invalid.
 */
#include "net/url_parts.h"

#include <gtest/gtest.h>

namespace lorvane::net {
namespace {

using std::nullopt;
using Opt = std::optional<std::string>;

TEST(UrlParts, SplitsByTheGenericSyntax) {
    // The optional fields tell a part that is absent from one that is present but empty. Host and
    // path are plain strings and are empty when the URL has none.
    struct Case {
        std::string text;
        Opt scheme;
        Opt authority;
        Opt user_info;
        std::string host;
        Opt port;
        std::string path;
        Opt query;
        Opt fragment;
    };
    const Case cases[] = {
        {"https://Api.Example.com:8443/a/b?x=1#f", "https", "Api.Example.com:8443", nullopt, "Api.Example.com", "8443",
         "/a/b", "x=1", "f"},
        {"http://u:p@host:9", "http", "u:p@host:9", "u:p", "host", "9", "", nullopt, nullopt},
        {"https://a@b@c.example/x", "https", "a@b@c.example", "a@b", "c.example", nullopt, "/x", nullopt, nullopt},
        {"http://[::1]:9/x", "http", "[::1]:9", nullopt, "::1", "9", "/x", nullopt, nullopt},
        {"http://[::1]", "http", "[::1]", nullopt, "::1", nullopt, "", nullopt, nullopt},
        {"https://h:x/", "https", "h:x", nullopt, "h", "x", "/", nullopt, nullopt},
        {"https://h?#", "https", "h", nullopt, "h", nullopt, "", "", ""},
        {"https://h#a?b", "https", "h", nullopt, "h", nullopt, "", nullopt, "a?b"},
        {"https:", "https", nullopt, nullopt, "", nullopt, "", nullopt, nullopt},
        {"https:/x", "https", nullopt, nullopt, "", nullopt, "/x", nullopt, nullopt},
        {"a.example", nullopt, nullopt, nullopt, "", nullopt, "a.example", nullopt, nullopt},
        {"a.example:443", "a.example", nullopt, nullopt, "", nullopt, "443", nullopt, nullopt},
        {"1a://h", nullopt, nullopt, nullopt, "", nullopt, "1a://h", nullopt, nullopt},
        {"//h/x", nullopt, nullopt, nullopt, "", nullopt, "//h/x", nullopt, nullopt},
        {"", nullopt, nullopt, nullopt, "", nullopt, "", nullopt, nullopt},
    };
    for (const Case& c : cases) {
        const UrlParts p = split_url(c.text);
        EXPECT_EQ(p.scheme, c.scheme) << c.text;
        EXPECT_EQ(p.authority, c.authority) << c.text;
        EXPECT_EQ(p.user_info, c.user_info) << c.text;
        EXPECT_EQ(p.host, c.host) << c.text;
        EXPECT_EQ(p.port, c.port) << c.text;
        EXPECT_EQ(p.path, c.path) << c.text;
        EXPECT_EQ(p.query, c.query) << c.text;
        EXPECT_EQ(p.fragment, c.fragment) << c.text;
    }
}

TEST(UrlParts, ReadsPorts) {
    using K = PortReading::Kind;
    struct Case {
        Opt port;
        K kind;
        int number;
    };
    // An empty port counts as absent, but 0 is a number. 65535 is the highest accepted value, and
    // a sign is refused. The range applies to the value, not the digit count, so 0000080 reads as
    // 80. Where there is no number, the field stays 0.
    const Case cases[] = {
        {nullopt, K::absent, 0}, {"", K::absent, 0},      {"0", K::number, 0},     {"443", K::number, 443},
        {"65535", K::number, 65535}, {"65536", K::invalid, 0}, {"x1", K::invalid, 0}, {"+1", K::invalid, 0},
        {"0000080", K::number, 80},
    };
    for (const Case& c : cases) {
        const PortReading reading = read_port(c.port);
        EXPECT_EQ(reading.kind, c.kind) << c.port.value_or("(none)");
        EXPECT_EQ(reading.number, c.number) << c.port.value_or("(none)");
    }
}

}  // namespace
}  // namespace lorvane::net
