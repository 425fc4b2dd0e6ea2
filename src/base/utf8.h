#pragma once

// Small UTF-8 decoding helpers shared by the text rules and the JSON writer.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace lorvane::utf8 {

struct Decoded {
    char32_t code_point;
    // Bytes taken; 0 when the bytes at the position are not well-formed UTF-8.
    std::size_t length;
};

// Decodes the code point that starts at `at`.
[[nodiscard]] Decoded decode(std::string_view text, std::size_t at) noexcept;
// Decodes the code point that ends just before `end`.
[[nodiscard]] Decoded decode_before(std::string_view text, std::size_t end) noexcept;
// Appends the UTF-8 form of a code point.
void append(std::string& out, char32_t code_point);
// The number of characters: code points, each byte that is not well-formed
// UTF-8 counting as one.
[[nodiscard]] std::size_t character_count(std::string_view text) noexcept;

}  // namespace lorvane::utf8
