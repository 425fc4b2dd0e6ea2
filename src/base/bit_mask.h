#pragma once

// BitMask: a non-negative integer of at most MAX_MASK_BITS bits, the "mask
// number" of copy masks and ban masks. Bit i of the number is bit i % 8 of
// byte i / 8 in the little-endian byte form. The width is the number of bits
// the mask was made for; bits at or above it are always clear. A mask grows
// when a higher bit is set. Equality compares the numbers, not the widths.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane {

// Two bits per card position, and a card universe holds at most 65,536 cards.
inline constexpr std::size_t MAX_MASK_BITS = 131072;
inline constexpr std::string_view MASK_TOO_WIDE = "Mask is wider than 131072 bits";

class BitMask {
public:
    // Zero, of width 0.
    BitMask() = default;
    // Zero, of the given width (ValueError MASK_TOO_WIDE above MAX_MASK_BITS).
    explicit BitMask(std::size_t width);

    // The little-endian number of the bytes, of width 8 × their count
    // (ValueError MASK_TOO_WIDE above MAX_MASK_BITS).
    [[nodiscard]] static BitMask from_bytes(std::string_view bytes);
    // ⌈width / 8⌉ little-endian bytes.
    [[nodiscard]] std::string to_bytes() const;

    [[nodiscard]] std::size_t width() const noexcept { return width_; }

    // Sets a bit, widening the mask to hold it (ValueError MASK_TOO_WIDE for a
    // bit at or above MAX_MASK_BITS).
    void set(std::size_t bit);
    // False for any bit at or above the width.
    [[nodiscard]] bool test(std::size_t bit) const noexcept;

    [[nodiscard]] bool any() const noexcept;
    [[nodiscard]] bool none() const noexcept { return !any(); }
    [[nodiscard]] std::size_t popcount() const noexcept;
    // True when the two share a set bit.
    [[nodiscard]] bool intersects(const BitMask& other) const noexcept;
    // The set bits of both, popcount of (this & other), and the set bits of
    // this that the other lacks, popcount of this.and_not(other); over masks of
    // any widths (a word one mask lacks is 0), without building either mask.
    [[nodiscard]] std::size_t count_common(const BitMask& other) const noexcept;
    [[nodiscard]] std::size_t count_missing(const BitMask& other) const noexcept;
    // The set bits in ascending order.
    [[nodiscard]] std::vector<std::size_t> set_bits() const;
    // The number in decimal, without leading zeros ("0" for zero).
    [[nodiscard]] std::string to_decimal() const;

    // Union (the wider width), intersection and difference (this mask's width).
    BitMask& operator|=(const BitMask& other);
    BitMask& operator&=(const BitMask& other) noexcept;
    BitMask& and_not(const BitMask& other) noexcept;
    [[nodiscard]] friend BitMask operator|(BitMask a, const BitMask& b) { return a |= b; }
    [[nodiscard]] friend BitMask operator&(BitMask a, const BitMask& b) noexcept { return a &= b; }

    friend bool operator==(const BitMask& a, const BitMask& b) noexcept;

private:
    void widen(std::size_t width);

    std::size_t width_ = 0;
    std::vector<std::uint64_t> words_;  // ⌈width / 64⌉ words, lowest first
};

}  // namespace lorvane
