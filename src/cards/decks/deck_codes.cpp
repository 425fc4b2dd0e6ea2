/*
 * Converts between deck codes and card lists. Both readers go through one template that decodes
 * the base64 text, pulls numbers in strict order from a single VarintReader and reports each entry
 * through two callbacks; one reader ignores them, the other builds its card list with them and
 * asks for the class once reading has ended. The encoder filters the rows, checks the size,
 * settles class and hero, sorts the ids into sections and writes the numbers. Malformed codes
 * throw a ValueError, while a list that breaks a deck rule yields nothing.
 */
#include "cards/decks/deck_codes.h"

#include <algorithm>
#include <limits>
#include <set>

#include "base/base64.h"
#include "base/error.h"
#include "base/text.h"
#include "cards/decks/deck_classes.h"
#include "cards/decks/deck_size_rules.h"

namespace lorvane::cards {

namespace {

[[noreturn]] void fail(std::string_view text) { throw ValueError(std::string(text)); }

// At most five bytes a number: shifts 0, 7, 14, 21 and 28, so up to 35 bits.
constexpr int MAX_VARINT_BYTES = 5;

class VarintReader {
public:
    explicit VarintReader(std::string_view bytes) : bytes_(bytes) {}

    // Adds seven bits per byte, lowest group first, and moves the shared position on: bytes 0xAC
    // 0x02 give 44 + (2 << 7) = 300. Running out of bytes in the middle of a number is a truncated
    // code; a fifth byte with its top bit still set is an oversized value.
    std::uint64_t next() {
        std::uint64_t value = 0;
        for (int index = 0; index < MAX_VARINT_BYTES; ++index) {
            if (position_ >= bytes_.size()) fail(TRUNCATED_DECK_CODE);
            const auto byte = static_cast<std::uint8_t>(bytes_[position_++]);
            value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * index);
            if ((byte & 0x80) == 0) return value;
        }
        fail(OVERSIZED_DECK_CODE_VALUE);
    }

    // Values of at most 35 bits always fit.
    std::int64_t next_int() { return static_cast<std::int64_t>(next()); }

private:
    // A view, not a copy: the decoded string has to outlive the reader, as the local `bytes` in
    // read_code does.
    std::string_view bytes_;
    std::size_t position_ = 0;
};

// Reads the main deck and calls `on_card(dbf_id)` for every entry as soon as
// its dbf id is read, before its copy count, then `on_copies(copies)`.
template <class OnCard, class OnCopies>
DeckCodeContents read_code(std::string_view code, OnCard&& on_card, OnCopies&& on_copies) {
    const std::string bytes = base64_decode(code);
    VarintReader reader(bytes);
    // The || fixes the order of the two reads: the second number is read after the first has
    // proved to be 0.
    if (reader.next() != 0 || reader.next() != 1) fail(UNSUPPORTED_DECK_CODE);
    DeckCodeContents contents;
    contents.format_id = reader.next_int();
    if (reader.next() != 1) fail(EXPECTED_ONE_HERO);
    contents.hero_dbf = reader.next_int();
    // One pass per section. 1 and 2 are the copy counts that the first two sections imply; 0 marks
    // the last section, whose entries each carry their own count.
    for (const std::int64_t fixed : {1, 2, 0}) {
        const std::uint64_t count = reader.next();
        // Checked before the loop, so a huge count in the code fails at once instead of driving
        // the reads; exactly 100 entries still pass.
        if (count > MAX_DECK_CODE_SECTION) fail(DECK_CODE_TOO_LARGE);
        for (std::uint64_t entry = 0; entry < count; ++entry) {
            const std::int64_t dbf_id = reader.next_int();
            // Called before the count is read, so an error for an unknown id wins over a truncated
            // or invalid count that follows it.
            on_card(dbf_id);
            std::int64_t copies = fixed;
            if (fixed == 0) {
                const std::uint64_t counted = reader.next();
                // A count of 1 or 2 is accepted here too, although the encoder puts such cards
                // into the first two sections.
                if (counted < 1 || counted > MAX_DECK_CODE_COPIES) fail(INVALID_COPY_COUNT);
                copies = static_cast<std::int64_t>(counted);
            }
            on_copies(copies);
            contents.entries.push_back({dbf_id, copies});
        }
    }
    return contents;
}

// The inverse of VarintReader::next: 300 is written as 0xAC 0x02, and 0 still takes one byte.
// Negative numbers are refused before the cast, which would turn them into huge unsigned values.
void write_varint(std::string& out, std::int64_t number) {
    if (number < 0) fail(NEGATIVE_DECK_CODE_VARINT);
    auto value = static_cast<std::uint64_t>(number);
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

}  // namespace

std::string_view deck_code_mode(std::int64_t format_id) noexcept {
    switch (format_id) {
        case 1:
            return MODE_WILD;
        case 2:
            return MODE_STANDARD;
        case 4:
            return MODE_TWIST;
        default:
            return MODE_UNKNOWN;
    }
}

DeckCodeContents read_deck_code(std::string_view code) {
    const auto ignore = [](std::int64_t) {};
    return read_code(code, ignore, ignore);
}

DecodedDeck decode_deck_code(std::string_view code, const CanonicalDbfId& canonical,
                             const DeckClassResolver& deck_class) {
    DecodedDeck deck;
    // Carries the id from the first callback to the second: the first sets it for an entry, the
    // second appends it once per copy.
    std::string card;
    const DeckCodeContents contents = read_code(
        code, [&](std::int64_t dbf_id) { card = canonical(dbf_id); },
        [&](std::int64_t copies) { deck.cards.insert(deck.cards.end(), static_cast<std::size_t>(copies), card); });
    deck.mode = std::string(deck_code_mode(contents.format_id));
    deck.deck_class = deck_class(deck.cards, contents.hero_dbf);
    return deck;
}

std::optional<std::string> encode_deck_code(const Value& rows,
                                            const std::map<std::string, std::int64_t>& heroes_by_class,
                                            std::int64_t format_id, std::optional<std::string> card_class) {
    // The deck-building rows (deck_building_cards without metadata) and the
    // companions, in input order: only a row that is no companion and whose
    // "collectible" is exactly false is dropped. Companions count towards the
    // size.
    const auto parents = deck_card_parents(rows);
    Value::Items kept;
    for (const Value& row : rows.items()) {
        const Value* collectible = row.find("collectible");
        const bool not_collectible = collectible != nullptr && collectible->is_bool() && !collectible->as_bool();
        if (!not_collectible || parents.contains(card_row_id(row))) kept.push_back(row);
    }

    // The size of the list with one id per copy, counted without building it.
    std::int64_t size = 0;
    std::set<std::string, std::less<>> present;
    for (const Value& row : kept) {
        const Value* copies_value = row.find("copies");
        std::int64_t copies = 0;
        if (copies_value != nullptr) {
            const auto read = read_int(*copies_value);
            if (!read) return std::nullopt;
            copies = *read;
        }
        // Such a row adds nothing to the size or to the ids checked, but it stays in `kept` and
        // makes the section loop below return nothing.
        if (copies <= 0) continue;
        // Adds with saturation, because signed overflow is undefined. Both numbers are
        // non-negative here, so the subtraction cannot overflow itself.
        size = copies > std::numeric_limits<std::int64_t>::max() - size ? std::numeric_limits<std::int64_t>::max()
                                                                        : size + copies;
        present.insert(card_row_id(row));
    }
    // A ValueError from the size rule means "no code for this list"; any other exception passes
    // through to the caller.
    try {
        (void)validate_deck_size(size, present);
    } catch (const ValueError&) {
        return std::nullopt;
    }

    const Value kept_rows = Value::list(kept);
    // An empty class text is treated like an absent one, so both lead to inference from the kept
    // rows.
    std::string deck_class = ascii_upper(card_class.value_or(std::string()));
    if (deck_class.empty()) {
        auto inferred = infer_deck_class(kept_rows);
        if (!inferred) return std::nullopt;
        deck_class = std::move(*inferred);
    }
    const auto hero = heroes_by_class.find(deck_class);
    if (hero == heroes_by_class.end() || hero->second == 0) return std::nullopt;

    std::vector<std::int64_t> singles;
    std::vector<std::int64_t> doubles;
    std::vector<DeckCodeEntry> counted;
    for (const Value& row : kept) {
        const Value* dbf_value = row.find("dbf_id");
        if (is_empty_value(dbf_value)) return std::nullopt;
        const auto dbf_id = read_int(*dbf_value);
        if (!dbf_id) fail(DBF_ID_NOT_WHOLE);
        if (*dbf_id == 0) return std::nullopt;
        const Value* copies_value = row.find("copies");
        const std::int64_t copies = copies_value == nullptr ? 0 : read_int(*copies_value).value_or(0);
        // Also stops rows without a "copies" field, which read as 0 and were skipped by the size
        // count above.
        if (copies < 1) return std::nullopt;
        if (copies == 1) {
            singles.push_back(*dbf_id);
        } else if (copies == 2) {
            doubles.push_back(*dbf_id);
        } else {
            counted.push_back({*dbf_id, copies});
        }
    }
    // Sorting makes the sections independent of the order of the rows.
    std::sort(singles.begin(), singles.end());
    std::sort(doubles.begin(), doubles.end());
    // Rows are not merged, so one dbf id can occur twice with different counts. Comparing the
    // copies as well gives these a fixed order: (5, 4) and (5, 3) become (5, 3), (5, 4).
    std::sort(counted.begin(), counted.end(), [](const DeckCodeEntry& a, const DeckCodeEntry& b) {
        return a.dbf_id != b.dbf_id ? a.dbf_id < b.dbf_id : a.copies < b.copies;
    });

    std::string bytes;
    for (const std::int64_t number : {std::int64_t{0}, std::int64_t{1}, format_id, std::int64_t{1}, hero->second}) {
        write_varint(bytes, number);
    }
    // An empty section is still written, as a count of 0, because the reader expects three counts
    // in a row.
    for (const auto* section : {&singles, &doubles}) {
        write_varint(bytes, static_cast<std::int64_t>(section->size()));
        for (const std::int64_t dbf_id : *section) write_varint(bytes, dbf_id);
    }
    write_varint(bytes, static_cast<std::int64_t>(counted.size()));
    for (const DeckCodeEntry& entry : counted) {
        write_varint(bytes, entry.dbf_id);
        write_varint(bytes, entry.copies);
    }
    return base64_encode(bytes);
}

}  // namespace lorvane::cards
