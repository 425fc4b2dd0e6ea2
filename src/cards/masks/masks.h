#pragma once

// Free-standing mask operations: each builds a CopyMaskCodec (or uses
// WireMaskCodec) at the given width and forwards to it, plus the feature
// signature rule.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bit_mask.h"
#include "base/value.h"
#include "cards/masks/wire_mask.h"

namespace lorvane::cards {

[[nodiscard]] BitMask decode_mask(std::string_view mask, const Value& mask_bits);
[[nodiscard]] std::vector<std::int64_t> features(std::string_view mask, const Value& mask_bits);
[[nodiscard]] BitMask mask(std::span<const std::int64_t> bits, const Value& mask_bits);
[[nodiscard]] std::string mask_hex(std::span<const std::int64_t> bits, const Value& mask_bits);
[[nodiscard]] DecodedPacket decode_packet(std::span<const std::uint8_t> raw, const Value& mask_bits);
[[nodiscard]] std::vector<std::uint8_t> encode_packet(std::string_view own, std::string_view opponent,
                                                      std::string_view result, const Value& mask_bits);

// The `size` most frequent feature bits of a set of decks (`counts`: feature
// bit → how often it occurs), ascending. Bits are taken by count descending,
// then bit ascending; a bit with a count ≤ 0 is skipped, and so is a second-copy
// bit whose first-copy bit was not taken before it.
[[nodiscard]] std::vector<std::int64_t> signature(const std::map<std::int64_t, std::int64_t>& counts, int size = 20);

}  // namespace lorvane::cards
