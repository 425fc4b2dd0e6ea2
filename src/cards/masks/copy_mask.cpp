#include "cards/masks/copy_mask.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "cards/masks/copy_mask_bytes.h"

namespace lorvane::cards {

namespace {

int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::int64_t checked_width(std::int64_t bits) {
    if (bits <= 0) throw ValueError(std::string(MASK_WIDTH_NOT_POSITIVE));
    if (bits > static_cast<std::int64_t>(MAX_MASK_BITS)) throw ValueError(invalid_mask_width(bits));
    return bits;
}

// Eight characters or bytes read as one word (any alignment).
std::uint64_t copy_mask_word(const char* at) noexcept {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
}

constexpr std::uint64_t COPY_MASK_ZERO_DIGITS = 0x3030303030303030ULL;  // "00000000"

// Card ids of one list are mostly told apart by their last character (they
// share set prefixes), which is read before the whole ids are compared.
bool same_copy_mask_card(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && (a.empty() || a.back() == b.back()) && a == b;
}

// No second-copy bit (0xAA) whose first-copy bit (0x55) is clear.
bool copy_mask_pairs_valid(std::string_view bytes) noexcept {
    constexpr std::uint64_t SECOND = 0xAAAAAAAAAAAAAAAAULL;
    constexpr std::uint64_t FIRST = 0x5555555555555555ULL;
    std::size_t k = 0;
    for (; k + 8 <= bytes.size(); k += 8) {
        const std::uint64_t word = copy_mask_word(bytes.data() + k);
        if (((word & SECOND) >> 1 & ~word & FIRST) != 0) return false;
    }
    for (; k < bytes.size(); ++k) {
        const auto byte = static_cast<unsigned>(static_cast<unsigned char>(bytes[k]));
        if (((byte & 0xAAU) >> 1 & ~byte & 0x55U) != 0) return false;
    }
    return true;
}

// What reading a text found besides its bytes.
struct CopyMaskReading {
    bool upper = false;                   // an upper-case digit
    std::vector<std::uint32_t>* nonzero;  // the bytes other than zero, ascending
};

void read_copy_mask_bytes(std::int64_t mask_bits, std::string_view mask, std::string& bytes,
                          CopyMaskReading* reading = nullptr) {
    const std::int64_t width_bytes = (mask_bits + 7) / 8;
    // The length counts characters ("aé" is two, and not hexadecimal); for
    // text that is all hexadecimal digits that is its size. A deck sets a few
    // dozen of the thousands of bits, so runs of eight zero digits are passed
    // over a word at a time, here and below.
    bool all_hex = true;
    bool upper = false;
    std::size_t at = 0;
    for (; at + 8 <= mask.size() && all_hex; at += 8) {
        if (copy_mask_word(mask.data() + at) == COPY_MASK_ZERO_DIGITS) continue;
        for (std::size_t k = at; k < at + 8; ++k) {
            all_hex &= hex_digit(mask[k]) >= 0;
            upper |= mask[k] >= 'A' && mask[k] <= 'F';
        }
    }
    for (; at < mask.size() && all_hex; ++at) {
        all_hex &= hex_digit(mask[at]) >= 0;
        upper |= mask[at] >= 'A' && mask[at] <= 'F';
    }
    if (!all_hex) {
        if (utf8::character_count(mask) % 2 != 0) throw ValueError(std::string(MASK_NOT_EVEN_LENGTH));
        throw ValueError(std::string(MASK_NOT_HEX));
    }
    if (mask.size() % 2 != 0) throw ValueError(std::string(MASK_NOT_EVEN_LENGTH));
    const auto count = static_cast<std::int64_t>(mask.size() / 2);
    const bool short_allowed = mask_bits % 8 != 0 && count == width_bytes - 1;
    if (count != width_bytes && !short_allowed) throw ValueError(invalid_mask_width(mask_bits));

    const auto full = static_cast<std::size_t>(width_bytes);
    bytes.assign(full, '\0');
    if (reading != nullptr) reading->nonzero->clear();
    for (std::size_t k = 0; k < static_cast<std::size_t>(count);) {
        if (k + 4 <= static_cast<std::size_t>(count) && copy_mask_word(mask.data() + 2 * k) == COPY_MASK_ZERO_DIGITS) {
            k += 4;
            continue;
        }
        bytes[k] = static_cast<char>(hex_digit(mask[2 * k]) << 4 | hex_digit(mask[2 * k + 1]));
        if (reading != nullptr && bytes[k] != '\0') reading->nonzero->push_back(static_cast<std::uint32_t>(k));
        ++k;
    }
    // Only the last byte of the full width can hold bits at or above the width.
    if (count == width_bytes && mask_bits % 8 != 0) {
        const unsigned used = (1U << (mask_bits % 8)) - 1;
        if ((static_cast<unsigned char>(bytes.back()) & ~used) != 0) throw ValueError(std::string(MASK_PADDING_NONZERO));
    }
    if (!copy_mask_pairs_valid(bytes)) throw ValueError(std::string(MASK_INVALID_PAIR));
    if (reading != nullptr) reading->upper = upper;
}

// The masks this thread checked last: their width, text and bytes. A game's
// masks are checked again by each step that reads them (normalising, the
// wire form), and the codec's own encodings are known good: such a text is
// matched whole against these instead of being read again.
struct CheckedCopyMask {
    std::int64_t mask_bits = 0;
    std::string text;
    std::string bytes;
    bool upper = false;                 // the text has an upper-case digit
    std::vector<std::uint32_t> nonzero; // the bytes other than zero, ascending
};
constexpr std::size_t CHECKED_COPY_MASKS = 4;
struct CheckedCopyMasks {
    std::array<CheckedCopyMask, CHECKED_COPY_MASKS> masks;
    std::size_t next = 0;

    const CheckedCopyMask* find(std::int64_t mask_bits, std::string_view text) const noexcept {
        for (const CheckedCopyMask& mask : masks) {
            if (mask.mask_bits == mask_bits && mask.text == text) return &mask;
        }
        return nullptr;
    }
    // The slot the next mask is kept in, emptied.
    CheckedCopyMask& take() noexcept {
        CheckedCopyMask& slot = masks[next];
        next = (next + 1) % CHECKED_COPY_MASKS;
        slot.mask_bits = 0;  // matches nothing until it is filled
        return slot;
    }
};
thread_local CheckedCopyMasks checked_copy_masks;

}  // namespace

std::string invalid_mask_width(std::int64_t bits) {
    std::string text(MASK_WIDTH_INVALID);
    text += std::to_string(bits);
    text += MASK_WIDTH_INVALID_END;
    return text;
}

CopyMaskCodec::CopyMaskCodec(std::int64_t mask_bits) : mask_bits_(checked_width(mask_bits)) {}

CopyMaskCodec::CopyMaskCodec(const Value& mask_bits) : mask_bits_(checked_width(read_int(mask_bits).value_or(0))) {}

std::string CopyMaskCodec::decode_bytes(std::string_view mask) const {
    std::string bytes;
    read_copy_mask_bytes(mask_bits_, mask, bytes);
    return bytes;
}

CheckedCopyMaskText checked_copy_mask(const CopyMaskCodec& codec, std::string_view mask) {
    const CheckedCopyMask* known = checked_copy_masks.find(codec.mask_bits(), mask);
    if (known == nullptr) {
        CheckedCopyMask& slot = checked_copy_masks.take();
        CopyMaskReading reading{false, &slot.nonzero};
        read_copy_mask_bytes(codec.mask_bits(), mask, slot.bytes, &reading);
        slot.text.assign(mask);
        slot.upper = reading.upper;
        slot.mask_bits = codec.mask_bits();
        known = &slot;
    }
    return {known->bytes, known->upper, known->nonzero};
}

std::string_view copy_mask_bytes(const CopyMaskCodec& codec, std::string_view mask) {
    return checked_copy_mask(codec, mask).bytes;
}

const std::string& repeated_text(char c, std::size_t size) {
    // One text per character this thread asked for, grown to the longest.
    thread_local std::array<std::string, 2> texts;
    std::string& text = texts[c == '0' ? 0 : 1];
    if (text.size() < size || (!text.empty() && text.front() != c)) text.assign(std::max(size, text.size()), c);
    return text;
}

BitMask CopyMaskCodec::decode(std::string_view mask) const {
    const std::string_view bytes = copy_mask_bytes(*this, mask);
    BitMask number(static_cast<std::size_t>(mask_bits_));
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        const auto byte = static_cast<unsigned>(static_cast<unsigned char>(bytes[k]));
        // A deck sets a few dozen of the thousands of bits: most bytes are zero.
        if (byte == 0) continue;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if ((byte >> bit & 1U) != 0) number.set(k * 8 + bit);
        }
    }
    return number;
}

std::vector<std::int64_t> CopyMaskCodec::features(std::string_view mask) const {
    std::vector<std::int64_t> bits;
    for (const std::size_t bit : decode(mask).set_bits()) bits.push_back(static_cast<std::int64_t>(bit));
    return bits;
}

BitMask CopyMaskCodec::number(std::span<const std::int64_t> bits) const {
    BitMask number(static_cast<std::size_t>(mask_bits_));
    for (const std::int64_t bit : bits) {
        if (bit < 0 || bit >= mask_bits_) throw ValueError(std::string(FEATURE_OUTSIDE_MASK));
        number.set(static_cast<std::size_t>(bit));
    }
    return number;
}

std::string CopyMaskCodec::encode(std::span<const std::int64_t> bits) const {
    static constexpr char DIGITS[] = "0123456789abcdef";
    CheckedCopyMask& slot = checked_copy_masks.take();
    std::string& bytes = slot.bytes;
    bytes.assign(static_cast<std::size_t>(width_bytes()), '\0');
    for (const std::int64_t bit : bits) {
        if (bit < 0 || bit >= mask_bits_) throw ValueError(std::string(FEATURE_OUTSIDE_MASK));
        bytes[static_cast<std::size_t>(bit / 8)] = static_cast<char>(
            static_cast<unsigned char>(bytes[static_cast<std::size_t>(bit / 8)]) | 1U << (bit % 8));
    }
    // Only the bytes of the bits are other than zero: each is written (again
    // for each of its bits) over a text of zero digits.
    std::string text(repeated_text('0', bytes.size() * 2).data(), bytes.size() * 2);
    std::vector<std::uint32_t>& nonzero = slot.nonzero;
    nonzero.clear();
    // No second-copy bit whose first-copy bit is clear (a zero byte has none).
    bool pairs_valid = true;
    for (const std::int64_t bit : bits) {
        const auto k = static_cast<std::size_t>(bit / 8);
        const auto b = static_cast<unsigned char>(bytes[k]);
        pairs_valid = pairs_valid && ((b & 0xAAU) >> 1 & ~static_cast<unsigned>(b) & 0x55U) == 0;
        text[2 * k] = DIGITS[b >> 4];
        text[2 * k + 1] = DIGITS[b & 0x0F];
        nonzero.push_back(static_cast<std::uint32_t>(k));
    }
    // Every bit is inside the width, so the text is one the reader accepts
    // when its pairs are whole: it need not be read again.
    if (pairs_valid) {
        if (!std::is_sorted(nonzero.begin(), nonzero.end())) std::sort(nonzero.begin(), nonzero.end());
        nonzero.erase(std::unique(nonzero.begin(), nonzero.end()), nonzero.end());
        slot.text = text;
        slot.upper = false;
        slot.mask_bits = mask_bits_;
    }
    return text;
}

std::vector<std::int64_t> CopyMaskCodec::card_features(std::span<const std::string> card_ids,
                                                       const CardPositions& positions) const {
    return card_features(card_ids, [&positions](std::string_view id) -> const std::int64_t* {
        const auto found = positions.find(id);
        return found == positions.end() ? nullptr : &found->second;
    });
}

std::vector<std::int64_t> CopyMaskCodec::card_features(std::span<const std::string> card_ids,
                                                       const CardPositionOf& position_of) const {
    // Distinct ids in first-seen order with their copies; a deck has a few
    // dozen, so they are found by a scan.
    std::vector<std::pair<std::string_view, int>> copies;
    copies.reserve(card_ids.size());
    for (const std::string& id : card_ids) {
        // The copies of a card usually follow one another: the last id first.
        auto known = !copies.empty() && same_copy_mask_card(copies.back().first, id)
                         ? copies.end() - 1
                         : std::find_if(copies.begin(), copies.end(),
                                        [&](const auto& copy) { return same_copy_mask_card(copy.first, id); });
        if (known == copies.end()) known = copies.emplace(copies.end(), id, 0);
        if (++known->second > 2) throw ValueError(std::string(MORE_THAN_TWO_COPIES));
    }
    std::vector<PlacedCard> placed;
    placed.reserve(copies.size());
    for (const auto& [id, count] : copies) placed.push_back({id, position_of(id), count});
    return card_features(placed);
}

std::vector<std::int64_t> CopyMaskCodec::card_features(std::span<const PlacedCard> cards) const {
    std::vector<std::int64_t> bits;
    bits.reserve(cards.size() * 2);
    // Usually every card is listed once with one or two copies at a position
    // inside the width: its bits are written at once, and any other list (a
    // card listed twice shows as a repeated bit) takes the way below.
    bool plain = true;
    for (const PlacedCard& card : cards) {
        if (card.copies <= 0) continue;
        if (card.copies > 2 || card.position == nullptr || *card.position < 0 || *card.position >= mask_bits_) {
            plain = false;
            break;
        }
        bits.push_back(2 * *card.position);
        if (card.copies == 2) bits.push_back(2 * *card.position + 1);
    }
    if (plain) {
        std::sort(bits.begin(), bits.end());
        plain = std::adjacent_find(bits.begin(), bits.end()) == bits.end() && (bits.empty() || bits.back() < mask_bits_);
        if (plain) return bits;
    }
    bits.clear();
    // The copies of each distinct id (first-seen order); ids of one index
    // entry share their text, so the same card is usually the same pointer.
    const auto same_card = [](const PlacedCard& a, const PlacedCard& b) {
        return (a.card_id.data() == b.card_id.data() && a.card_id.size() == b.card_id.size()) ||
               same_copy_mask_card(a.card_id, b.card_id);
    };
    std::vector<PlacedCard> distinct;
    distinct.reserve(cards.size());
    for (const PlacedCard& card : cards) {
        if (card.copies <= 0) continue;
        auto known = !distinct.empty() && same_card(distinct.back(), card)
                         ? distinct.end() - 1
                         : std::find_if(distinct.begin(), distinct.end(),
                                        [&](const PlacedCard& seen) { return same_card(seen, card); });
        if (known == distinct.end()) {
            known = distinct.insert(distinct.end(), PlacedCard{card.card_id, card.position, 0});
        }
        if (card.copies > 2 - known->copies) throw ValueError(std::string(MORE_THAN_TWO_COPIES));
        known->copies += card.copies;
    }
    for (const PlacedCard& card : distinct) {
        if (card.position == nullptr) {
            throw MissingKeyError(std::string(CARD_WITHOUT_POSITION) + std::string(card.card_id));
        }
        const std::int64_t position = *card.position;
        // A position beyond the width fails in number(); keep 2 × position in range.
        if (position < 0 || position >= mask_bits_) throw ValueError(std::string(FEATURE_OUTSIDE_MASK));
        for (std::int64_t c = 0; c < card.copies; ++c) bits.push_back(2 * position + c);
    }
    std::sort(bits.begin(), bits.end());
    // The checks of number() without building the number.
    for (const std::int64_t bit : bits) {
        if (bit < 0 || bit >= mask_bits_) throw ValueError(std::string(FEATURE_OUTSIDE_MASK));
    }
    return bits;
}

std::string CopyMaskCodec::encode_cards(std::span<const std::string> card_ids, const CardPositions& positions) const {
    return encode(card_features(card_ids, positions));
}

std::string CopyMaskCodec::encode_cards(std::span<const std::string> card_ids,
                                        const CardPositionOf& position_of) const {
    return encode(card_features(card_ids, position_of));
}

std::map<std::int64_t, int> CopyMaskCodec::copy_counts(std::string_view mask) const {
    std::map<std::int64_t, int> counts;
    for (const std::int64_t bit : features(mask)) ++counts[bit / 2];
    return counts;
}

}  // namespace lorvane::cards
