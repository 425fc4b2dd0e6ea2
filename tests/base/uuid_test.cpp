/*
 * Checks the making, reading and printing of UUIDs. Random identifiers are checked as text,
 * character by character. Parsed ones go from text through parse_uuid to bytes and back through
 * uuid_text, so differently written inputs can be held against one canonical spelling. Name-based
 * ones are compared with fixed expected texts, because the same namespace and name must give the
 * same result on every run.
 */
#include "base/uuid.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>

namespace lorvane {
namespace {

TEST(Uuid, RandomVersionFourInCanonicalForm) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string id = uuid4();
        ASSERT_EQ(id.size(), 36u);
        for (std::size_t p = 0; p < id.size(); ++p) {
            if (p == 8 || p == 13 || p == 18 || p == 23) {
                EXPECT_EQ(id[p], '-') << id;
            } else {
                EXPECT_NE(std::string("0123456789abcdef").find(id[p]), std::string::npos) << id;
            }
        }
        // The groups of the 8-4-4-4-12 layout start at indexes 0, 9, 14, 19 and 24. Index 14
        // therefore holds the version digit, and index 19 the variant digit, whose top two bits
        // are binary 10, which leaves 8, 9, a or b.
        EXPECT_EQ(id[14], '4') << id;
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        seen.insert(id);
    }
    // A repeated identifier would collapse in the set and leave fewer than 64.
    EXPECT_EQ(seen.size(), 64u);
}

// Texts of the lenient reading; the accepted ones all name one UUID.
TEST(Uuid, LenientTextReading) {
    const std::string canonical = "67b6d81c-0f27-4d35-b153-3ec6cac453b1";
    struct Case {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {"67b6d81c-0f27-4d35-b153-3ec6cac453b1", true},
        {"67B6D81C0F274D35B1533EC6CAC453B1", true},
        {"urn:uuid:67b6d81c-0f27-4d35-b153-3ec6cac453b1", true},
        {"{67b6d81c-0f27-4d35-b153-3ec6cac453b1}", true},
        {"{{67b6d81c-0f27-4d35-b153-3ec6cac453b1}", true},  // any braces at the ends
        {"67b6d81c-0f27-4d35-b153-3ec6cac453b1}{", true},
        {"--67b6d81c0f274d35b1533ec6cac453b1--", true},     // every hyphen goes
        {"uurn:uid:67b6d81c0f274d35b1533ec6cac453b1", true},  // "urn:" first, then "uuid:"
        {"URN:UUID:67b6d81c0f274d35b1533ec6cac453b1", false},  // the prefixes are lower case
        {"67b6d81c-0f27-4d35-b153-3ec6cac453b", false},     // 31 digits
        {"67b6d81c-0f27-4d35-b153-3ec6cac453b1a", false},   // 33 digits
        {"{67b6d81c-0f27-{4d35-b153-3ec6cac453b1}", false},  // a brace inside
        {"+7b6d81c0f274d35b1533ec6cac453b1", false},
        {" 7b6d81c0f274d35b1533ec6cac453b1", false},
        {"67b6d81c_0f274d35b1533ec6cac453b1", false},
        {"0x6d81c0f274d35b1533ec6cac453b1a", false},
        {"67b6d81c-0f27-4d35-b153-3ec6cac453g1", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const std::optional<UuidBytes> bytes = parse_uuid(c.text);
        EXPECT_EQ(bytes.has_value(), c.accepted) << c.text;
        // The bytes are read only when there are some. A text accepted against expectation has
        // already been reported by the check above.
        if (bytes && c.accepted) {
            EXPECT_EQ(uuid_text(*bytes), canonical) << c.text;
        }
    }
}

// Name-based identifiers as Python's uuid.uuid5(uuid.NAMESPACE_URL, name) makes them.
TEST(Uuid, NameBasedVersionFive) {
    // The namespace bytes go into every case below, so they are pinned first.
    EXPECT_EQ(uuid_text(UUID_NAMESPACE_URL), "6ba7b811-9dad-11d1-80b4-00c04fd430c8");
    const std::pair<const char*, const char*> cases[] = {
        {"", "1b4db7eb-4057-5ddf-91e0-36dec72071f5"},
        {"\xC3\xA9", "10e1d6de-dc68-53f0-883a-30ec870dd739"},
        {"lorvane:hdt:67b6d81c-0f27-4d35-b153-3ec6cac453b1", "02fd723e-78eb-5fe0-b11b-f328b22de743"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(uuid_text(uuid5(UUID_NAMESPACE_URL, name)), expected) << name;
}

}  // namespace
}  // namespace lorvane
