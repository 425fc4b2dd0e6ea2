// Copy masks of any width and their server forms. The input is three width
// bytes, three target-width bytes, then the mask text or bytes. Widths run
// past both ends of 1..131072 so that the cap and the width checks are hit.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/bit_mask.h"
#include "cards/masks/copy_mask.h"
#include "cards/masks/wire_mask.h"
#include "fuzz_input.h"

namespace {

using lorvane::Value;
using lorvane::cards::CopyMaskCodec;
using lorvane::cards::WireMaskCodec;
using lorvane::fuzz::refusable;
using lorvane::fuzz::require;

// Three bytes as a width from -8 to MAX_MASK_BITS + 55; 0 stands for null.
Value width_of(const std::uint8_t* bytes) {
    const std::int64_t raw = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16);
    const std::int64_t width = raw % static_cast<std::int64_t>(lorvane::MAX_MASK_BITS + 64) - 8;
    return width == 0 ? Value() : Value(width);
}

void local_text(std::string_view text, const Value& width) {
    refusable([&] {
        const CopyMaskCodec codec(width);
        const std::vector<std::int64_t> features = codec.features(text);
        // Re-encoding the features gives the same mask at full width.
        const std::string encoded = codec.encode(features);
        require(static_cast<std::int64_t>(encoded.size()) == 2 * codec.width_bytes(), "encoded masks are full width");
        require(codec.decode(encoded) == codec.decode(text), "a mask re-encodes to the same number");
        (void)codec.copy_counts(text);
    });
}

void server_forms(std::string_view text, std::span<const std::uint8_t> raw, const Value& width,
                  const Value& target) {
    refusable([&] {
        const std::string bits = WireMaskCodec::to_bitstring(text, width, target);
        require(WireMaskCodec::normalize_bitstring(Value(bits), target.is_null() ? width : target) == bits,
                "a server bit text is already normal");
    });
    refusable([&] { (void)WireMaskCodec::normalize_bitstring(Value(text), target); });
    refusable([&] {
        // A text one byte short comes back at full width: the numbers agree.
        const std::string local = WireMaskCodec::from_base64(text, width);
        const CopyMaskCodec codec(width);
        require(codec.decode(WireMaskCodec::from_base64(WireMaskCodec::to_base64(local, width), width)) ==
                    codec.decode(local),
                "base64 masks round trip");
    });
    refusable([&] { (void)WireMaskCodec::published_base64_to_bits(Value(text), target); });
    refusable([&] {
        const auto packet = WireMaskCodec::decode_packet(raw, width);
        const auto bytes = WireMaskCodec::encode_packet(packet.own_mask, packet.opponent_mask, packet.result, width);
        require(WireMaskCodec::decode_packet(bytes, width) == packet, "packets round trip");
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    const Value width = width_of(data);
    const Value target = width_of(data + 3);
    const std::span<const std::uint8_t> raw(data + 6, size - 6);
    const std::string_view text = lorvane::fuzz::as_text(raw.data(), raw.size());
    local_text(text, width);
    server_forms(text, raw, width, target);
    return 0;
}
