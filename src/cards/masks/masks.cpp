/*
 * Offers the mask codecs as plain functions that build what they need for one call and keep no
 * state, so their failures are those of the codec. Only signature has logic of its own: it ranks
 * feature bits by count and picks from that ranking in a single pass.
 */
#include "cards/masks/masks.h"

#include <algorithm>
#include <set>

#include "cards/masks/copy_mask.h"

namespace lorvane::cards {

BitMask decode_mask(std::string_view mask, const Value& mask_bits) { return CopyMaskCodec(mask_bits).decode(mask); }

std::vector<std::int64_t> features(std::string_view mask, const Value& mask_bits) {
    return CopyMaskCodec(mask_bits).features(mask);
}

BitMask mask(std::span<const std::int64_t> bits, const Value& mask_bits) {
    return CopyMaskCodec(mask_bits).number(bits);
}

std::string mask_hex(std::span<const std::int64_t> bits, const Value& mask_bits) {
    return CopyMaskCodec(mask_bits).encode(bits);
}

DecodedPacket decode_packet(std::span<const std::uint8_t> raw, const Value& mask_bits) {
    return WireMaskCodec::decode_packet(raw, mask_bits);
}

std::vector<std::uint8_t> encode_packet(std::string_view own, std::string_view opponent, std::string_view result,
                                        const Value& mask_bits) {
    return WireMaskCodec::encode_packet(own, opponent, result, mask_bits);
}

// With size 2 and counts 4→3, 5→5, 6→3 the order is 5, 4, 6. Bit 5 is passed over because bit 4 is
// not yet taken, and it is not tried again, so the result is 4, 6.
std::vector<std::int64_t> signature(const std::map<std::int64_t, std::int64_t>& counts, int size) {
    std::vector<std::pair<std::int64_t, std::int64_t>> order(counts.begin(), counts.end());
    // The map yields ascending bits, and the stable sort keeps that order among equal counts.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::set<std::int64_t> selected;
    for (const auto& [bit, count] : order) {
        if (static_cast<std::int64_t>(selected.size()) >= size) break;
        if (count <= 0) continue;
        const bool second_copy = (bit & 1) != 0;
        if (second_copy && !selected.contains(bit - 1)) continue;
        selected.insert(bit);
    }
    return {selected.begin(), selected.end()};
}

}  // namespace lorvane::cards
