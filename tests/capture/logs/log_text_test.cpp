/*
 * Checks the number, trimming and character-class helpers for log text at their edges: the int64
 * limit, empty input and every byte value from 0 to 255.
 */
#include "capture/logs/log_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lorvane::capture::log_text {
namespace {

TEST(LogText, ReadsDigitRunsThatFitInt64) {
    struct Case {
        std::string digits;
        std::optional<std::int64_t> value;
    };
    // Leading zeros do not count toward the limit, so 0009223372036854775807 still reads, while
    // 9223372036854775808 is one past the int64 maximum and must give nullopt, not a wrapped
    // number.
    const std::vector<Case> cases = {
        {"0", 0},
        {"00", 0},
        {"42", 42},
        {"999999999999999999", 999999999999999999},
        {"9223372036854775807", 9223372036854775807},
        {"0009223372036854775807", 9223372036854775807},
        {"9223372036854775808", std::nullopt},
        {"9999999999999999999", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"12a", std::nullopt},
        {"-1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(read_digits(c.digits), c.value) << c.digits;
}

TEST(LogText, WhiteSpaceIsTheAsciiSet) {
    EXPECT_EQ(trim(" \t\n\v\f\rx y\r\n"), "x y");
    EXPECT_EQ(trim("\xc2\xa0x\xc2\xa0"), "\xc2\xa0x\xc2\xa0");  // U+00A0 is not white space here
    EXPECT_EQ(trim("   "), "");
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int c = 0; c < 256; ++c) {
        const bool space = c == ' ' || (c >= '\t' && c <= '\r');
        EXPECT_EQ(is_space(static_cast<unsigned char>(c)), space) << c;
        const bool word = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        EXPECT_EQ(is_word(static_cast<unsigned char>(c)), word) << c;
    }
}

}  // namespace
}  // namespace lorvane::capture::log_text
