/*
 * Checks the Base64 and hex readers and writers with fixed vectors, round trips and tables of
 * refused texts. Refusals are told apart by message, so each table pairs an input with the error
 * constant it must produce. Runs of zero bytes get a sweep of their own over length and position,
 * with a simple encoder as the second opinion.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "base/error.h"

namespace lorvane {
namespace {

// A text that decodes without an exception gives "accepted", which then mismatches the expected
// message. Only ValueError is caught; another exception type escapes and fails the test.
std::string error_of(std::string_view text) {
    try {
        (void)base64_decode(text);
    } catch (const ValueError& e) {
        return e.what();
    }
    return "accepted";
}

TEST(Base64, EncodeAndDecode) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(base64_encode(bytes), text);
        EXPECT_EQ(base64_decode(text), bytes);
    }
    const std::string all = [] {
        std::string s;
        // The counter is an int because a char could not reach 256 to end the loop.
        for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
        return s;
    }();
    EXPECT_EQ(base64_decode(base64_encode(all)), all);
    // The length 8 is needed: built from the literal alone, the string would stop at its first
    // zero byte.
    EXPECT_EQ(base64_decode("BQAAAAAAAAA="), std::string("\x05\0\0\0\0\0\0\0", 8));
    // '+' is 62 and '/' is 63, so the bits 111110 111111 111110 111111 regroup as fb ff bf.
    EXPECT_EQ(base64_decode("+/+/"), "\xfb\xff\xbf");
    // Low bits of the last character that carry no data are ignored.
    EXPECT_EQ(base64_decode("BR=="), base64_decode("BQ=="));
    // '8' is 60 and '9' is 61; both leave 1111 once the two spare low bits are dropped.
    EXPECT_EQ(base64_decode("Zm9="), base64_decode("Zm8="));
}

TEST(Base64, StrictReading) {
    // Some rows fix which error wins. The text with a leading space has 13 characters, yet the bad
    // character is reported, not the length.
    const std::pair<const char*, std::string_view> refused[] = {
        {"BQAAAAAAAAA", BASE64_INVALID_LENGTH},     {" BQAAAAAAAAA=", BASE64_INVALID_CHARACTER},
        {"BQAAAAAAAAA=\n", BASE64_INVALID_CHARACTER}, {"BQAA AAAAAAA=", BASE64_INVALID_CHARACTER},
        {"=BQAAAAAAAA", BASE64_INVALID_PADDING},    {"BQ==AAAA", BASE64_INVALID_PADDING},
        {"BQ-_AAAAAAA=", BASE64_INVALID_CHARACTER}, {"A===", BASE64_INVALID_PADDING},
        {"====", BASE64_INVALID_PADDING},           {"BQ=", BASE64_INVALID_LENGTH},
        {"BQ=A", BASE64_INVALID_PADDING},           {"Zg==Zg==", BASE64_INVALID_PADDING},
        {"Zg\xc3\xa9", BASE64_INVALID_CHARACTER},
    };
    for (const auto& [text, error] : refused) EXPECT_EQ(error_of(text), error) << text;
    // The wording itself is pinned here; the table above would follow any change to the constant.
    EXPECT_EQ(error_of("BQAAAAAAAAA"), "Base64 text length must be a multiple of 4");
}

// Plain per-character base64, the reading and writing the word-at-a-time
// passes over zero runs must agree with.
std::string base64_reference_encode(std::string_view bytes) {
    static constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = 0;
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        for (std::size_t k = 0; k < 3; ++k) {
            // Without the unsigned cast, a byte from 0x80 up could sign-extend over the bytes
            // already in the group.
            group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0U);
        }
        // n bytes fill n + 1 characters and '=' fills the rest. For "f", the group is 0x660000,
        // giving 25 and 32, "Zg", then "==".
        for (std::size_t k = 0; k < 4; ++k) out += k <= n ? letters[group >> (18 - 6 * k) & 63] : '=';
    }
    return out;
}

TEST(Base64, ZeroRunsReadAndWriteAsEveryOtherByte) {
    // Mostly zero bytes (as masks are) with one marked byte at every place,
    // over lengths around the word and group sizes.
    for (std::size_t length = 0; length <= 40; ++length) {
        for (std::size_t marked = 0; marked <= length; ++marked) {
            std::string bytes(length, '\0');
            // The round with marked equal to length stays all zero. The high bit keeps the marked
            // byte nonzero even at place 0.
            if (marked < length) bytes[marked] = static_cast<char>(0x80 | marked);
            SCOPED_TRACE(testing::Message() << length << " " << marked);
            const std::string text = base64_encode(bytes);
            EXPECT_EQ(text, base64_reference_encode(bytes));
            EXPECT_EQ(base64_decode(text), bytes);
        }
    }
    // Refusals after, inside and beside runs of "A".
    const std::pair<std::string, std::string_view> refused[] = {
        {"AAAAAAAAAAA!", BASE64_INVALID_CHARACTER},         {"AAAAAAAA!AAAAAAA", BASE64_INVALID_CHARACTER},
        {"AA==AAAAAAAAAAAA", BASE64_INVALID_PADDING},       {"AAAAAAAAAAA=AAAAAAAA", BASE64_INVALID_PADDING},
        {"AAAAAAAAAAAAAAA", BASE64_INVALID_LENGTH},         {"AAAAAAAAAAAAAAAAA===", BASE64_INVALID_PADDING},
        {std::string(24, 'A') + "\n", BASE64_INVALID_CHARACTER},
    };
    for (const auto& [text, error] : refused) EXPECT_EQ(error_of(text), error) << text;
    // Sixteen characters give 12 bytes and "AA==" gives one more.
    EXPECT_EQ(base64_decode(std::string(16, 'A') + "AA=="), std::string(13, '\0'));
    EXPECT_EQ(base64_decode(std::string(8, 'A') + "AAA="), std::string(8, '\0'));
}

TEST(Hex, EncodeAndDecode) {
    EXPECT_EQ(hex_encode(std::string("\x00\x01\xab\xff", 4)), "0001abff");
    EXPECT_EQ(hex_decode("0001ABff"), std::string("\x00\x01\xab\xff", 4));
    EXPECT_EQ(hex_decode(""), "");
    // Signs, prefixes and white space are not digits. "00\n" has an odd length too, but the bad
    // digit is what gets reported.
    const std::pair<const char*, std::string_view> refused[] = {
        {"abc", HEX_ODD_LENGTH}, {"0g", HEX_INVALID_DIGIT}, {" 00", HEX_INVALID_DIGIT},
        {"0x00", HEX_INVALID_DIGIT}, {"00\n", HEX_INVALID_DIGIT}, {"-1", HEX_INVALID_DIGIT},
    };
    for (const auto& [text, error] : refused) {
        try {
            (void)hex_decode(text);
            // Reached only if the text was accepted, which would otherwise pass unnoticed.
            ADD_FAILURE() << text;
        } catch (const ValueError& e) {
            EXPECT_EQ(e.what(), error) << text;
        }
    }
}

}  // namespace
}  // namespace lorvane
