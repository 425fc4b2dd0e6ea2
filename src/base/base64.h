#pragma once

// Standard base64 (RFC 4648 alphabet, "=" padding) read strictly, and
// hexadecimal text. Bytes are carried in std::string.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lorvane {

inline constexpr std::string_view BASE64_INVALID_CHARACTER = "Invalid base64 character";
inline constexpr std::string_view BASE64_INVALID_LENGTH = "Base64 text length must be a multiple of 4";
inline constexpr std::string_view BASE64_INVALID_PADDING = "Invalid base64 padding";
inline constexpr std::string_view HEX_INVALID_DIGIT = "Invalid hexadecimal digit";
inline constexpr std::string_view HEX_ODD_LENGTH = "Hexadecimal text must hold whole bytes";

// Standard base64 with padding.
[[nodiscard]] std::string base64_encode(std::string_view bytes);
// The same text for bytes whose bytes other than zero are all at `nonzero`
// (ascending): it starts as all "A" (the form of zero bytes) and only the
// groups of three bytes that hold one are written.
[[nodiscard]] std::string base64_encode_sparse(std::string_view bytes, std::span<const std::uint32_t> nonzero);

// Strict reading: only the standard alphabet and final "=" padding, a length
// that is a multiple of four, no padding at the start or inside, nothing after
// it, no white space. Low bits of the last character that carry no data are
// ignored. A refusal is a ValueError with one of the texts above.
[[nodiscard]] std::string base64_decode(std::string_view text);

// Lower-case hexadecimal, two digits per byte.
[[nodiscard]] std::string hex_encode(std::string_view bytes);

// Pairs of hexadecimal digits of either case, nothing else (ValueError).
[[nodiscard]] std::string hex_decode(std::string_view text);

}  // namespace lorvane
