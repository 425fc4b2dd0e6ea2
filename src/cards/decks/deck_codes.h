#pragma once

// The game's public deck code: standard base64 of unsigned variable-length
// integers (seven bits a byte, lowest group first, top bit set while another
// byte follows):
//
//   0, 1, format, hero count 1, hero dbf id,
//   S, S single-copy dbf ids, D, D two-copy dbf ids,
//   M, M pairs (dbf id, copies)
//
// Only the main deck is read and written; bytes after the counted section (a
// sideboard extension) are ignored when reading.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace lorvane::cards {

inline constexpr std::string_view UNSUPPORTED_DECK_CODE = "Unsupported deck code";
inline constexpr std::string_view EXPECTED_ONE_HERO = "Expected one hero";
inline constexpr std::string_view TRUNCATED_DECK_CODE = "Truncated deck code";
inline constexpr std::string_view OVERSIZED_DECK_CODE_VALUE = "Oversized deck code value";
inline constexpr std::string_view DECK_CODE_TOO_LARGE = "Deck code too large";
inline constexpr std::string_view INVALID_COPY_COUNT = "Invalid copy count";
inline constexpr std::string_view NEGATIVE_DECK_CODE_VARINT = "Deck-code varints must be non-negative";
inline constexpr std::string_view DBF_ID_NOT_WHOLE = "Deck-code dbf id is not a whole number";

inline constexpr std::string_view MODE_WILD = "Wild";
inline constexpr std::string_view MODE_STANDARD = "Standard";
inline constexpr std::string_view MODE_TWIST = "Twist";
inline constexpr std::string_view MODE_UNKNOWN = "Unknown";

inline constexpr std::int64_t STANDARD_FORMAT_ID = 2;
// Entries a section may hold when reading.
inline constexpr std::uint64_t MAX_DECK_CODE_SECTION = 100;
inline constexpr std::uint64_t MAX_DECK_CODE_COPIES = 60;

struct DeckCodeEntry {
    std::int64_t dbf_id = 0;
    std::int64_t copies = 0;
    friend bool operator==(const DeckCodeEntry&, const DeckCodeEntry&) = default;
};

struct DeckCodeContents {
    std::int64_t format_id = 0;
    std::int64_t hero_dbf = 0;
    // In code order: the single-copy section, the two-copy section, then the
    // counted section.
    std::vector<DeckCodeEntry> entries;
};

// The mode text of a format number: 1 Wild, 2 Standard, 4 Twist, else Unknown.
[[nodiscard]] std::string_view deck_code_mode(std::int64_t format_id) noexcept;

// Reads the main deck of a code. ValueErrors: the strict base64 reader's
// texts, then the texts above.
[[nodiscard]] DeckCodeContents read_deck_code(std::string_view code);

struct DecodedDeck {
    std::vector<std::string> cards;  // one canonical id per copy, in code order
    std::string deck_class;
    std::string mode;
};

using CanonicalDbfId = std::function<std::string(std::int64_t dbf_id)>;
using DeckClassResolver = std::function<std::string(const std::vector<std::string>& cards, std::int64_t hero_dbf)>;

// Reads a code, maps every dbf id through `canonical` (its errors pass through
// unchanged) and asks `deck_class` once for the class.
[[nodiscard]] DecodedDeck decode_deck_code(std::string_view code, const CanonicalDbfId& canonical,
                                           const DeckClassResolver& deck_class);

// The code of card rows ("card_id" or "id", "dbf_id", "copies", and for the
// class "classes" or "card_class", optionally "collectible"), or nothing when
// the list breaks a rule: a kept list that fails the size rule or holds a copy
// count that cannot be read, a class without a hero in `heroes_by_class`
// (upper-case class key → hero dbf id) or with hero 0, a row without a dbf id
// or with fewer than one copy. The class is `card_class` in upper case, else
// the one inferred from the rows. Companions are kept; other rows whose
// "collectible" is false are dropped. Rows are never merged.
//
// A dbf id that is present but cannot be read as an integer is a ValueError
// DBF_ID_NOT_WHOLE; a negative number to write is NEGATIVE_DECK_CODE_VARINT.
[[nodiscard]] std::optional<std::string> encode_deck_code(const Value& rows,
                                                          const std::map<std::string, std::int64_t>& heroes_by_class,
                                                          std::int64_t format_id = STANDARD_FORMAT_ID,
                                                          std::optional<std::string> card_class = {});

}  // namespace lorvane::cards
