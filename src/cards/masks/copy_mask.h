#pragma once

// CopyMaskCodec: the local text form of a copy-aware card mask.
//
// A mask over a card universe of N cards has 2N feature bits: card position i
// owns bit 2i (first copy) and bit 2i + 1 (second copy). The local text is the
// mask number as ⌊(mask_bits + 7) / 8⌋ little-endian bytes, each written as two
// lower-case hexadecimal digits, byte 0 first. Example at width 12: the first
// copy of card 0 and both copies of card 2 are bits 0, 4 and 5, the bytes 31
// and 00, the text "3100".

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bit_mask.h"
#include "base/value.h"

namespace lorvane::cards {

inline constexpr std::string_view MASK_WIDTH_NOT_POSITIVE = "Mask width must be positive";
inline constexpr std::string_view MASK_NOT_EVEN_LENGTH = "Mask must be an even-length hexadecimal string";
inline constexpr std::string_view MASK_NOT_HEX = "Mask must be hexadecimal";
// Followed by the width in decimal and MASK_WIDTH_INVALID_END.
inline constexpr std::string_view MASK_WIDTH_INVALID = "Invalid mask width for ";
inline constexpr std::string_view MASK_WIDTH_INVALID_END = " bits";
inline constexpr std::string_view MASK_PADDING_NONZERO = "Nonzero padding outside mask universe";
inline constexpr std::string_view MASK_INVALID_PAIR = "Invalid 10 pair: second copy requires first copy";
inline constexpr std::string_view FEATURE_OUTSIDE_MASK = "Feature index outside mask";
inline constexpr std::string_view MORE_THAN_TWO_COPIES = "More than two original copies cannot use the copy-aware mask";
// MissingKeyError of a card id that the position map lacks, followed by the id.
inline constexpr std::string_view CARD_WITHOUT_POSITION = "Card has no mask position: ";

// "Invalid mask width for <bits> bits".
[[nodiscard]] std::string invalid_mask_width(std::int64_t bits);

// Card id → universe position, as the card identity index's active_index.
using CardPositions = std::map<std::string, std::int64_t, std::less<>>;
// The position of a card id, or null when it has none.
using CardPositionOf = std::function<const std::int64_t*(std::string_view card_id)>;

// A card of a list given with its copies: its canonical id, its universe
// position (null when it has none) and how many copies the list holds.
struct PlacedCard {
    std::string_view card_id;
    const std::int64_t* position = nullptr;
    std::int64_t copies = 0;
};

class CopyMaskCodec {
public:
    // ValueError MASK_WIDTH_NOT_POSITIVE for a width ≤ 0, and the invalid-width
    // text for one above MAX_MASK_BITS.
    explicit CopyMaskCodec(std::int64_t mask_bits);
    // A width read from a record or request: read as an integer; one that
    // cannot be read fails like a width ≤ 0.
    explicit CopyMaskCodec(const Value& mask_bits);

    [[nodiscard]] std::int64_t mask_bits() const noexcept { return mask_bits_; }
    [[nodiscard]] std::int64_t width_bytes() const noexcept { return (mask_bits_ + 7) / 8; }

    // The mask number of a local text, of width mask_bits. Checks, in order:
    // even length, hexadecimal digits (either case), a byte count of
    // width_bytes (or one less when the width is no multiple of 8), no bit at or
    // above the width, and the pair rule (no second copy without the first).
    [[nodiscard]] BitMask decode(std::string_view mask) const;
    // The same checks; the mask's width_bytes bytes (a short text padded
    // with a zero byte).
    [[nodiscard]] std::string decode_bytes(std::string_view mask) const;
    // The set feature bits of a local text, ascending.
    [[nodiscard]] std::vector<std::int64_t> features(std::string_view mask) const;
    // The mask number with the given bits set; repeats are harmless.
    [[nodiscard]] BitMask number(std::span<const std::int64_t> bits) const;
    // The local text of the bits, always width_bytes long and lower case. The
    // pair rule is not tested here.
    [[nodiscard]] std::string encode(std::span<const std::int64_t> bits) const;
    // The feature bits of canonical card ids (one element per copy), ascending:
    // one copy sets the first-copy bit, two copies set both.
    [[nodiscard]] std::vector<std::int64_t> card_features(std::span<const std::string> card_ids,
                                                          const CardPositions& positions) const;
    // The same with positions looked up through a function.
    [[nodiscard]] std::vector<std::int64_t> card_features(std::span<const std::string> card_ids,
                                                          const CardPositionOf& position_of) const;
    // card_features of the list with each card's id repeated `copies` times
    // (no copies or fewer: not listed), positions as given: the same bits and
    // the same first error, without the list or a lookup.
    [[nodiscard]] std::vector<std::int64_t> card_features(std::span<const PlacedCard> cards) const;
    // encode of card_features.
    [[nodiscard]] std::string encode_cards(std::span<const std::string> card_ids, const CardPositions& positions) const;
    [[nodiscard]] std::string encode_cards(std::span<const std::string> card_ids,
                                           const CardPositionOf& position_of) const;
    // Position → copies (1 or 2) of every occupied position of a local text.
    [[nodiscard]] std::map<std::int64_t, int> copy_counts(std::string_view mask) const;

    friend bool operator==(const CopyMaskCodec&, const CopyMaskCodec&) = default;

private:
    std::int64_t mask_bits_;
};

}  // namespace lorvane::cards
