/*
 * Keeps a growable set of bits in 64-bit words, lowest bit first, and offers set operations,
 * counting and conversion to bytes and decimal text. Growth goes through one method that adds zero
 * words, and no operation sets a bit at or beyond the width, so counting and comparing can use
 * whole words. Masks of different widths mix freely: words that the shorter one lacks count as
 * zero.
 */
#include "base/bit_mask.h"

#include <algorithm>
#include <bit>
#include <string>

#include "base/error.h"

namespace lorvane {

namespace {

constexpr std::size_t WORD_BITS = 64;

// Rounds up: 0 bits need no word, 64 need one and 65 need two.
std::size_t words_for(std::size_t width) noexcept { return (width + WORD_BITS - 1) / WORD_BITS; }

}  // namespace

BitMask::BitMask(std::size_t width) { widen(width); }

void BitMask::widen(std::size_t width) {
    if (width > MAX_MASK_BITS) throw ValueError(std::string(MASK_TOO_WIDE));
    // A mask never shrinks here; a smaller request leaves the width and the bits alone.
    if (width <= width_) return;
    width_ = width;
    words_.resize(words_for(width), 0);
}

BitMask BitMask::from_bytes(std::string_view bytes) {
    // Tested on the byte count, before the multiplication by 8 below could overflow.
    if (bytes.size() > MAX_MASK_BITS / 8) throw ValueError(std::string(MASK_TOO_WIDE));
    BitMask mask(bytes.size() * 8);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Byte 9 lands in word 1 shifted by 8. The byte is widened to 64 bits before the shift,
        // since shifts reach 56.
        mask.words_[i / 8] |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (i % 8 * 8);
    }
    return mask;
}

std::string BitMask::to_bytes() const {
    // A width of 12 gives 2 bytes, and reading them back gives a width of 16. High zero bytes are
    // kept, so equal masks of different widths can give different strings.
    std::string bytes((width_ + 7) / 8, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(words_[i / 8] >> (i % 8 * 8) & 0xFF);
    }
    return bytes;
}

void BitMask::set(std::size_t bit) {
    // Must precede the widening, because bit + 1 would wrap to 0 for the largest index.
    if (bit >= MAX_MASK_BITS) throw ValueError(std::string(MASK_TOO_WIDE));
    widen(bit + 1);
    words_[bit / WORD_BITS] |= std::uint64_t{1} << (bit % WORD_BITS);
}

bool BitMask::test(std::size_t bit) const noexcept {
    // The width test comes first and keeps the word index in range; a bit past the end reads as
    // unset. Bit 70 is bit 6 of word 1.
    return bit < width_ && (words_[bit / WORD_BITS] >> (bit % WORD_BITS) & 1) != 0;
}

bool BitMask::any() const noexcept {
    return std::any_of(words_.begin(), words_.end(), [](std::uint64_t w) { return w != 0; });
}

std::size_t BitMask::popcount() const noexcept {
    std::size_t count = 0;
    for (const auto w : words_) count += static_cast<std::size_t>(std::popcount(w));
    return count;
}

bool BitMask::intersects(const BitMask& other) const noexcept {
    // Beyond the shorter mask one side is all zero, so no common bit can lie there.
    const std::size_t n = std::min(words_.size(), other.words_.size());
    for (std::size_t i = 0; i < n; ++i) {
        if ((words_[i] & other.words_[i]) != 0) return true;
    }
    return false;
}

std::size_t BitMask::count_common(const BitMask& other) const noexcept {
    const std::size_t n = std::min(words_.size(), other.words_.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) count += static_cast<std::size_t>(std::popcount(words_[i] & other.words_[i]));
    return count;
}

std::size_t BitMask::count_missing(const BitMask& other) const noexcept {
    const std::size_t n = std::min(words_.size(), other.words_.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) count += static_cast<std::size_t>(std::popcount(words_[i] & ~other.words_[i]));
    // Words past the other mask's end have nothing to subtract, so all their bits count. With bits
    // 1 and 70 here and only bit 1 in a one-word mask, the loops add 0 and 1.
    for (std::size_t i = n; i < words_.size(); ++i) count += static_cast<std::size_t>(std::popcount(words_[i]));
    return count;
}

std::vector<std::size_t> BitMask::set_bits() const {
    std::vector<std::size_t> bits;
    for (std::size_t i = 0; i < words_.size(); ++i) {
        // Clearing the lowest set bit each round yields positions in ascending order: the word 10
        // gives 1, becomes 8, then gives 3.
        for (std::uint64_t w = words_[i]; w != 0; w &= w - 1) {
            bits.push_back(i * WORD_BITS + static_cast<std::size_t>(std::countr_zero(w)));
        }
    }
    return bits;
}

std::string BitMask::to_decimal() const {
    // Repeated division by 10^9 over 32-bit halves of the words: each pass
    // leaves the next nine digits as the remainder, and remainder * 2^32 +
    // half always fits a word.
    constexpr std::uint64_t CHUNK = 1000000000;
    // Least significant half first. High zero halves are trimmed before and after each division,
    // which is what ends the outer loop.
    std::vector<std::uint32_t> number;
    number.reserve(words_.size() * 2);
    for (const std::uint64_t w : words_) {
        number.push_back(static_cast<std::uint32_t>(w));
        number.push_back(static_cast<std::uint32_t>(w >> 32));
    }
    while (!number.empty() && number.back() == 0) number.pop_back();
    if (number.empty()) return "0";
    std::vector<std::uint32_t> chunks;
    while (!number.empty()) {
        std::uint64_t remainder = 0;
        for (std::size_t i = number.size(); i-- > 0;) {
            const std::uint64_t current = (remainder << 32) | number[i];
            // The quotient fits 32 bits because the remainder carried in is smaller than the
            // divisor.
            number[i] = static_cast<std::uint32_t>(current / CHUNK);
            remainder = current % CHUNK;
        }
        chunks.push_back(static_cast<std::uint32_t>(remainder));
        while (!number.empty() && number.back() == 0) number.pop_back();
    }
    // The chunks were collected lowest first, so the last one leads and is printed without
    // padding.
    std::string text = std::to_string(chunks.back());
    for (std::size_t i = chunks.size() - 1; i-- > 0;) {
        const std::string digits = std::to_string(chunks[i]);
        // Inner chunks need their leading zeros: 5000000007 is held as 7 and 5, and without the
        // eight zeros would read "57".
        text.append(9 - digits.size(), '0');
        text.append(digits);
    }
    return text;
}

BitMask& BitMask::operator|=(const BitMask& other) {
    // The result takes the larger width, which also guarantees a word for each index of the other
    // mask.
    widen(other.width_);
    for (std::size_t i = 0; i < other.words_.size(); ++i) words_[i] |= other.words_[i];
    return *this;
}

BitMask& BitMask::operator&=(const BitMask& other) noexcept {
    // Words the other mask lacks are cleared; the width stays as it was.
    for (std::size_t i = 0; i < words_.size(); ++i) words_[i] &= i < other.words_.size() ? other.words_[i] : 0;
    return *this;
}

BitMask& BitMask::and_not(const BitMask& other) noexcept {
    // Words past the other mask's end stay unchanged, as there is nothing there to remove.
    const std::size_t n = std::min(words_.size(), other.words_.size());
    for (std::size_t i = 0; i < n; ++i) words_[i] &= ~other.words_[i];
    return *this;
}

bool operator==(const BitMask& a, const BitMask& b) noexcept {
    const auto& longer = a.words_.size() >= b.words_.size() ? a.words_ : b.words_;
    const auto& shorter = a.words_.size() >= b.words_.size() ? b.words_ : a.words_;
    for (std::size_t i = 0; i < longer.size(); ++i) {
        // Width is not compared: an empty mask of 8 bits equals an empty one of 128, while a set
        // bit in the extra words makes them differ.
        if (longer[i] != (i < shorter.size() ? shorter[i] : 0)) return false;
    }
    return true;
}

}  // namespace lorvane
