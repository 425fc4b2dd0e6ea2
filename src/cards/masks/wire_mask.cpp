/*
 * Converts copy masks between the local hexadecimal text and the forms used outside: 0/1 text,
 * base64 and the win/loss packet. Local texts go through a CopyMaskCodec of the given width, often
 * only for its checks, with the decoded number thrown away. Server 0/1 text and published base64
 * do not pass through that codec; their own loops test characters and bit range. The functions
 * share no state here, but to_base64 works on views into a buffer of the calling thread.
 */
#include "cards/masks/wire_mask.h"

#include <algorithm>
#include <optional>

#include "base/base64.h"
#include "base/bit_mask.h"
#include "base/error.h"
#include "base/text.h"
#include "cards/masks/copy_mask.h"
#include "cards/masks/copy_mask_bytes.h"
#include "contract/written_masks.h"

namespace lorvane::cards {

namespace {

// A width in 1..MAX_MASK_BITS, or nothing.
std::optional<std::int64_t> usable_width(const Value& bits) {
    const auto width = read_int(bits);
    if (!width || *width <= 0 || *width > static_cast<std::int64_t>(MAX_MASK_BITS)) return std::nullopt;
    return width;
}

// Each set bit must lie below width, since text[bit] is written without a range test; to_bitstring
// refuses a target narrower than the source for this reason.
std::string bits_text(const BitMask& number, std::int64_t width) {
    std::string text(static_cast<std::size_t>(width), '0');
    for (const std::size_t bit : number.set_bits()) text[bit] = '1';
    return text;
}

std::string hex_of(std::span<const std::uint8_t> bytes) {
    return hex_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The decoded bytes must not be longer than width, or the subtraction wraps around. "ab" at width
// 3 appends AB 00 00.
void append_padded(std::vector<std::uint8_t>& out, std::string_view hex, std::size_t width) {
    const std::string bytes = hex_decode(hex);
    for (const char b : bytes) out.push_back(static_cast<std::uint8_t>(b));
    out.resize(out.size() + (width - bytes.size()), 0);
}

}  // namespace

std::string WireMaskCodec::to_bitstring(std::string_view mask, const Value& source_bits, const Value& target_bits) {
    const CopyMaskCodec codec(source_bits);
    const BitMask number = codec.decode(mask);
    std::int64_t target = codec.mask_bits();
    if (!target_bits.is_null()) {
        // A target that cannot be read is no wider than the source.
        target = read_int(target_bits).value_or(0);
        // Tested before the upper limit, so an unreadable target, read as 0, is reported as
        // narrowing. A source of width 4 with bits 0 and 1 set gives "110000" for target 6.
        if (target < codec.mask_bits()) throw ValueError(std::string(CANNOT_NARROW_MASK));
        if (target > static_cast<std::int64_t>(MAX_MASK_BITS)) throw ValueError(invalid_mask_width(target));
    }
    return bits_text(number, target);
}

std::string WireMaskCodec::normalize_bitstring(const Value& value, const Value& target_bits) {
    const auto target = usable_width(target_bits);
    if (!target || !value.is_string()) throw ValueError(std::string(INVALID_SERVER_BITSTRING));
    const std::string& text = value.as_string();
    if (text.empty() || static_cast<std::int64_t>(text.size()) > *target ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c == '0' || c == '1'; })) {
        throw ValueError(std::string(INVALID_SERVER_BITSTRING));
    }
    std::string normal = text;
    // The length test above means this can only lengthen the text.
    normal.resize(static_cast<std::size_t>(*target), '0');
    return normal;
}

std::string WireMaskCodec::to_base64(std::string_view mask, const Value& mask_bits) {
    // The views in checked point into this thread's buffer, so no other mask may be read on this
    // thread until both uses below are done.
    const CheckedCopyMaskText checked = checked_copy_mask(CopyMaskCodec(mask_bits), mask);
    std::string text = base64_encode_sparse(checked.bytes, checked.nonzero);
    contract::remember_written_mask(text, checked.bytes, checked.nonzero);
    return text;
}

std::string WireMaskCodec::from_base64(std::string_view text, const Value& mask_bits) {
    const std::string hex = hex_encode(base64_decode(text));
    (void)CopyMaskCodec(mask_bits).decode(hex);
    // The hex keeps the byte count of the base64 text; it is checked against the width but not
    // filled up to it.
    return hex;
}

std::string WireMaskCodec::published_base64_to_bits(const Value& value, const Value& target_bits) {
    // Only text is a published mask: the text form of null or a number can
    // itself be valid base64 ("None", "1234") and would read as a deck.
    if (!value.is_string()) throw ValueError(std::string(FEALT_MASK_INCOMPATIBLE));
    // Decoded before the width is tested, so malformed base64 fails with the reader's own error
    // even if the target is unusable too.
    const std::string bytes = base64_decode(value.as_string());
    const auto target = usable_width(target_bits);
    if (!target) throw ValueError(std::string(FEALT_MASK_INCOMPATIBLE));
    const auto width = static_cast<std::size_t>(*target);
    std::string text(width, '0');
    // Bit j of byte k is character k * 8 + j. At width 10, bytes 01 02 set bits 0 and 9, while 01
    // 04 would set bit 10 and fails. Extra bytes are accepted as long as they are zero.
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        const auto byte = static_cast<unsigned char>(bytes[k]);
        for (std::size_t j = 0; j < 8; ++j) {
            if ((byte >> j & 1U) == 0) continue;
            const std::size_t bit = k * 8 + j;
            if (bit >= width) throw ValueError(std::string(FEALT_MASK_INCOMPATIBLE));
            text[bit] = '1';
        }
    }
    return text;
}

std::vector<std::uint8_t> WireMaskCodec::encode_packet(std::string_view own, std::string_view opponent,
                                                       std::string_view result, const Value& mask_bits) {
    const CopyMaskCodec codec(mask_bits);
    (void)codec.decode(own);
    (void)codec.decode(opponent);
    if (result != "WON" && result != "LOST") throw ValueError(std::string(EXPECTED_WON_OR_LOST));
    // Two hex digits make a byte, so this is the byte count of the longer mask. Own "0100" and
    // opponent "03" with "WON" give 01 00 03 00 01.
    const std::size_t width = std::max(own.size(), opponent.size()) / 2;
    std::vector<std::uint8_t> packet;
    packet.reserve(2 * width + 1);
    append_padded(packet, own, width);
    append_padded(packet, opponent, width);
    packet.push_back(result == "WON" ? 1 : 0);
    return packet;
}

DecodedPacket WireMaskCodec::decode_packet(std::span<const std::uint8_t> raw, const Value& mask_bits) {
    // The smallest packet is one byte per mask plus the result, and the length must be odd for the
    // masks to be equally long: 5 bytes mean two masks of 2 bytes and the result in the last.
    if (raw.size() < 3 || (raw.size() - 1) % 2 != 0) throw ValueError(std::string(INVALID_PACKET_LENGTH));
    if (raw.back() > 1) throw ValueError(std::string(PACKET_RESULT_PADDING));
    const std::size_t width = (raw.size() - 1) / 2;
    DecodedPacket packet{hex_of(raw.subspan(0, width)), hex_of(raw.subspan(width, width)),
                         raw.back() == 1 ? "WON" : "LOST"};
    // Built after the layout tests, so a malformed packet is reported before an unusable width.
    // The masks keep the filling zero bytes they were sent with.
    const CopyMaskCodec codec(mask_bits);
    (void)codec.decode(packet.own_mask);
    (void)codec.decode(packet.opponent_mask);
    return packet;
}

}  // namespace lorvane::cards
