#pragma once

// The character classes of the game's log lines. The client writes the parts
// these decoders read in ASCII, so white space, digits and word characters are
// the ASCII sets here, and every byte outside ASCII is simply "other". Each
// decoder of the capture folder takes its classes from this one place.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace lorvane::capture::log_text {

// Tab, LF, VT, FF, CR and blank.
[[nodiscard]] constexpr bool is_space(unsigned char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
[[nodiscard]] constexpr bool is_digit(unsigned char c) noexcept { return static_cast<unsigned char>(c - '0') < 10; }
[[nodiscard]] constexpr bool is_upper(unsigned char c) noexcept { return static_cast<unsigned char>(c - 'A') < 26; }
[[nodiscard]] constexpr bool is_lower(unsigned char c) noexcept { return static_cast<unsigned char>(c - 'a') < 26; }
// ASCII letter, digit or underscore.
[[nodiscard]] constexpr bool is_word(unsigned char c) noexcept {
    return is_digit(c) || is_upper(c) || is_lower(c) || c == '_';
}

// The text without white space at both ends.
[[nodiscard]] constexpr std::string_view trim(std::string_view text) noexcept {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_space(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && is_space(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// A run of ASCII digits as an integer; nothing when it does not fit int64.
[[nodiscard]] inline std::optional<std::int64_t> read_digits(std::string_view digits) noexcept {
    std::int64_t value = 0;
    const char* end = digits.data() + digits.size();
    auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (error != std::errc() || stop != end || digits.empty()) return std::nullopt;
    return value;
}

}  // namespace lorvane::capture::log_text
