#pragma once

// UUIDs: random (version 4) and name-based (version 5) identifiers, the
// lenient reading of UUID text and its canonical form.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane {

using UuidBytes = std::array<std::uint8_t, 16>;

// The name space of URLs (6ba7b811-9dad-11d1-80b4-00c04fd430c8).
inline constexpr UuidBytes UUID_NAMESPACE_URL{0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
                                              0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

// A random (version 4) UUID in the canonical lower-case 36-character form.
[[nodiscard]] std::string uuid4();

// Reads UUID text leniently: every "urn:" and then every "uuid:" is removed,
// then any braces at both ends and every hyphen; what is left must be exactly
// 32 hexadecimal digits of either case. Signs, blanks, underscores and a "0x"
// prefix are refused. Nothing when the text is no UUID.
[[nodiscard]] std::optional<UuidBytes> parse_uuid(std::string_view text);

// The canonical lower-case 8-4-4-4-12 form.
[[nodiscard]] std::string uuid_text(const UuidBytes& bytes);

// The name-based (version 5, SHA-1) UUID of the UTF-8 name in the name space.
[[nodiscard]] UuidBytes uuid5(const UuidBytes& name_space, std::string_view name);

}  // namespace lorvane
