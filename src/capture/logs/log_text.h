#pragma once

// The character classes of the game's log lines. The client writes the parts
// these decoders read in ASCII, so white space, digits and word characters are
// the ASCII sets here, and every byte outside ASCII is simply "other". Each
// decoder of the capture folder takes its classes from this one place.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace lorvane::capture::log_text {

// Class bits of every byte value.
enum CharClass : std::uint8_t {
    DIGIT = 1,
    UPPER = 2,
    LOWER = 4,
    UNDERSCORE = 8,
    SPACE = 16,        // tab, LF, VT, FF, CR and blank
    STREAM_MARK = 32,  // ".", "(" and ")", which stream names hold beside word characters
    WORD = DIGIT | UPPER | LOWER | UNDERSCORE,
};

inline constexpr std::array<std::uint8_t, 256> CLASSES = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = '0'; c <= '9'; ++c) table[c] = DIGIT;
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = UPPER;
    for (int c = 'a'; c <= 'z'; ++c) table[c] = LOWER;
    table['_'] = UNDERSCORE;
    for (int c = '\t'; c <= '\r'; ++c) table[c] = SPACE;
    table[' '] = SPACE;
    table['.'] = table['('] = table[')'] = STREAM_MARK;
    return table;
}();

[[nodiscard]] constexpr bool in(unsigned char c, std::uint8_t classes) noexcept { return (CLASSES[c] & classes) != 0; }
[[nodiscard]] constexpr bool is_space(unsigned char c) noexcept { return in(c, SPACE); }
[[nodiscard]] constexpr bool is_digit(unsigned char c) noexcept { return in(c, DIGIT); }
[[nodiscard]] constexpr bool is_upper(unsigned char c) noexcept { return in(c, UPPER); }
[[nodiscard]] constexpr bool is_lower(unsigned char c) noexcept { return in(c, LOWER); }
// ASCII letter, digit or underscore.
[[nodiscard]] constexpr bool is_word(unsigned char c) noexcept { return in(c, WORD); }

// The text without white space at both ends.
[[nodiscard]] constexpr std::string_view trim(std::string_view text) noexcept {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_space(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && is_space(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// A run of ASCII digits as an integer; nothing when it is empty, holds
// anything but digits or does not fit int64 (leading zeros are fine).
[[nodiscard]] constexpr std::optional<std::int64_t> read_digits(std::string_view digits) noexcept {
    if (digits.empty()) return std::nullopt;
    if (digits.size() <= 18) {  // cannot overflow
        std::int64_t value = 0;
        for (char c : digits) {
            if (!is_digit(static_cast<unsigned char>(c))) return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value;
    }
    std::size_t i = 0;
    while (i + 1 < digits.size() && digits[i] == '0') ++i;
    const std::string_view significant = digits.substr(i);
    constexpr std::string_view largest = "9223372036854775807";
    if (significant.size() > largest.size()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : significant) {
        if (!is_digit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (significant.size() == largest.size() && significant > largest) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

}  // namespace lorvane::capture::log_text
