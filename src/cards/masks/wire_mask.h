#pragma once

// WireMaskCodec: the forms in which a copy mask leaves the client, each for an
// explicitly given width. Every local text is decoded through CopyMaskCodec of
// that width, so all of its checks apply.
//
// - Server 0/1 text: character N is bit N of the mask number ("1" set); its
//   normal form is as long as the target width, shorter texts are filled on the
//   right with "0".
// - Base64: standard base64 with padding of the width_bytes local bytes.
// - Win/loss packet: own mask bytes and opponent mask bytes (W bytes each, W
//   the longer of the two, the shorter filled with zero bytes), then one
//   result byte, 1 for "WON" and 0 for "LOST".
//
// Widths are given as Values (numbers or numeric text, read as integers).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace lorvane::cards {

inline constexpr std::string_view CANNOT_NARROW_MASK = "Cannot narrow a mask universe";
inline constexpr std::string_view INVALID_SERVER_BITSTRING = "Invalid server mask bitstring";
inline constexpr std::string_view FEALT_MASK_INCOMPATIBLE =
    "Fealt snapshot deck mask is incompatible with the active card universe";
inline constexpr std::string_view EXPECTED_WON_OR_LOST = "Expected WON or LOST";
inline constexpr std::string_view INVALID_PACKET_LENGTH = "Invalid packet length";
inline constexpr std::string_view PACKET_RESULT_PADDING = "Nonzero padding after win/loss";

struct DecodedPacket {
    std::string own_mask;       // local text of the first W bytes
    std::string opponent_mask;  // local text of the next W bytes
    std::string result;         // "WON" or "LOST"
    friend bool operator==(const DecodedPacket&, const DecodedPacket&) = default;
};

class WireMaskCodec {
public:
    WireMaskCodec() = delete;

    // The 0/1 text of a local text, as long as the target width (the source
    // width when the target is null). A target below the source fails with
    // CANNOT_NARROW_MASK (so does one that cannot be read), a target above
    // MAX_MASK_BITS with the invalid-width text.
    [[nodiscard]] static std::string to_bitstring(std::string_view mask, const Value& source_bits,
                                                  const Value& target_bits = Value());
    // A 0/1 text filled with "0" up to the target. INVALID_SERVER_BITSTRING
    // when the value is no text, is empty, is longer than the target, holds
    // another character, or the target is not a width in 1..MAX_MASK_BITS.
    // The pair rule is not tested.
    [[nodiscard]] static std::string normalize_bitstring(const Value& value, const Value& target_bits);
    // Standard base64 of the width_bytes local bytes (a text one byte short
    // comes out at full width).
    [[nodiscard]] static std::string to_base64(std::string_view mask, const Value& mask_bits);
    // The local text of strict base64, validated at the width. The base64
    // reader refuses bad text before the width is looked at.
    [[nodiscard]] static std::string from_base64(std::string_view text, const Value& mask_bits);
    // The 0/1 text of a published snapshot deck mask, which carries no width:
    // shorter masks read as zero-extended. FEALT_MASK_INCOMPATIBLE when the
    // value is no text, a bit is set at or above the target, or the target is
    // not a width in 1..MAX_MASK_BITS. The pair rule is not tested.
    [[nodiscard]] static std::string published_base64_to_bits(const Value& value, const Value& target_bits);
    [[nodiscard]] static std::vector<std::uint8_t> encode_packet(std::string_view own, std::string_view opponent,
                                                                 std::string_view result, const Value& mask_bits);
    [[nodiscard]] static DecodedPacket decode_packet(std::span<const std::uint8_t> raw, const Value& mask_bits);
};

}  // namespace lorvane::cards
