#pragma once

// Validation of the published card universe and of the active patch
// collection pointer. Pure functions over immutable input.
//
// A card universe is the ordered card list of one format: row i fixes the mask
// positions 2i and 2i + 1 of its card. It is a map with "type"
// "card_universe", "schema_version" 3, "version" ≥ 1, "card_count" N ≥ 1,
// "mask_bits" 2N, "mapping_sha256" (collection_hash of the card ids in row
// order), "columns" ["index_id", "card_id", "dbf_id", "name", "active"] and N
// rows [index_id, card_id, dbf_id, name, active].

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace lorvane::cards {

inline constexpr std::string_view UNSUPPORTED_UNIVERSE = "Unsupported card-universe artifact";
inline constexpr std::string_view INVALID_UNIVERSE_DIMENSIONS = "Invalid card-universe dimensions";
inline constexpr std::string_view UNSUPPORTED_UNIVERSE_COLUMNS = "Unsupported card-universe columns";
inline constexpr std::string_view UNIVERSE_ROW_COUNT_MISMATCH = "Card-universe row count mismatch";
// Followed by the row position in decimal.
inline constexpr std::string_view MALFORMED_UNIVERSE_ROW = "Malformed card-universe row ";
inline constexpr std::string_view UNIVERSE_CHECKSUM_MISMATCH = "Card-universe checksum mismatch";
inline constexpr std::string_view MANIFEST_UNIVERSE_MISMATCH = "Manifest/card-universe mismatch";
inline constexpr std::string_view MANIFEST_UNIVERSE_CHECKSUM_MISMATCH = "Manifest/card-universe checksum mismatch";
// Followed by the member's key.
inline constexpr std::string_view UNIVERSE_FIELD_NOT_INTEGER = "Card universe field is not an integer: ";

inline constexpr std::string_view INVALID_COLLECTION_RESPONSE = "Invalid card collection response";
inline constexpr std::string_view INVALID_ACTIVE_UNIVERSE = "Invalid active universe manifest";
inline constexpr std::string_view INVALID_ACTIVE_PATCH = "Invalid active patch manifest";
inline constexpr std::string_view INVALID_PATCH_COLLECTION = "Invalid patch collection";
inline constexpr std::string_view COLLECTION_UNIVERSE_MISMATCH = "Card collection universe pointer mismatch";
inline constexpr std::string_view COLLECTION_PATCH_MISMATCH = "Card collection patch pointer mismatch";
inline constexpr std::string_view COLLECTION_NO_CARD_IDS = "Published card collection has no valid card IDs";
inline constexpr std::string_view COLLECTION_DUPLICATE_CARD_IDS =
    "Published card collection contains duplicate card IDs";
inline constexpr std::string_view COLLECTION_CARD_COUNT_MISMATCH = "Card collection card-count mismatch";
inline constexpr std::string_view COLLECTION_SHA256_MISMATCH = "Card collection SHA-256 mismatch";
// Followed by the member's key.
inline constexpr std::string_view COLLECTION_FIELD_NOT_INTEGER = "Card collection field is not an integer: ";
inline constexpr std::string_view COLLECTION_MEMBER_NOT_MAP = "Card collection member is not a map: ";

// The column names of universe rows, in order.
inline constexpr std::string_view UNIVERSE_COLUMNS[] = {"index_id", "card_id", "dbf_id", "name", "active"};

// Lower-case hexadecimal SHA-256 of the UTF-8 card ids joined by single line
// feeds, without one after the last: {"A", "B"} hashes the bytes "A\nB".
[[nodiscard]] std::string collection_hash(std::span<const std::string> card_ids);

// Checks a card universe and answers the very same Value. With a non-empty
// manifest entry, its "version", "card_count", "mask_bits" (-1 when missing)
// and "mapping_sha256" must match too. The first failed check is a ValueError
// with one of the texts above.
[[nodiscard]] Value validate_universe(const Value& universe, const Value* manifest_entry = nullptr);

// The active patch collection pointer, validated.
struct ValidatedPatchCollection {
    Value active_universe;  // the maps received
    Value active_patch;
    Value collection;
    std::int64_t universe_id = 0;       // at least 1
    std::string universe_uid;           // trimmed, may be empty
    std::string patch_number;           // not empty
    std::vector<std::string> card_ids;  // in published order
    std::string collection_hash;        // computed from card_ids
    friend bool operator==(const ValidatedPatchCollection&, const ValidatedPatchCollection&) = default;
};

// Checks the payload {"ok", "active_universe", "active_patch", "collection"}:
// the three member types, one universe id and one patch number throughout,
// distinct non-empty card ids, and matching card counts and digests.
[[nodiscard]] ValidatedPatchCollection validate_patch_collection(const Value& payload);

}  // namespace lorvane::cards
