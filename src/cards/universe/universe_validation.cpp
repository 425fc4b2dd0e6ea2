/*
 * Checks the two published payloads, a card universe and a patch collection pointer, and throws a
 * ValueError at the first rule broken. The order of the checks matters, because later steps use
 * members whose type or size an earlier one has settled. Both validators gather the card ids in
 * order, recompute their digest with collection_hash and compare it with the published one. The
 * universe comes back unchanged, while the pointer is unpacked into a ValidatedPatchCollection.
 */
#include "cards/universe/universe_validation.h"

#include <unordered_set>

#include "base/error.h"
#include "base/sha256.h"
#include "base/text.h"
#include "cards/universe/fields.h"

namespace lorvane::cards {

namespace {

// Does not return, so code after a failed check may rely on what the check established, such as a
// non-null `cards`.
[[noreturn]] void validation_fail(std::string_view text) { throw ValueError(std::string(text)); }

// A missing member or one that is not text is simply unequal, so callers need no null check of
// their own.
bool text_equals(const Value* value, std::string_view expected) {
    return value != nullptr && value->is_string() && value->as_string() == expected;
}

bool columns_match(const Value* columns) {
    if (is_empty_value(columns) || !columns->is_sequence()) return false;
    const auto& items = columns->items();
    // The count is settled before the loop, which keeps UNIVERSE_COLUMNS[i] in range; the names
    // must then agree in order as well.
    if (items.size() != std::size(UNIVERSE_COLUMNS)) return false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!text_equals(&items[i], UNIVERSE_COLUMNS[i])) return false;
    }
    return true;
}

std::int64_t universe_int(const Value& record, std::string_view key, std::int64_t fallback) {
    return field_int(record, key, fallback, UNIVERSE_FIELD_NOT_INTEGER);
}

// A missing member reads as 0. That fails the later tests, because a universe id is at least 1 and
// the card list is not empty.
std::int64_t collection_int(const Value& record, std::string_view key) {
    return field_int(record, key, 0, COLLECTION_FIELD_NOT_INTEGER);
}

// A member of the pointer payload: a map, or an empty map when it is empty.
Value payload_member(const Value& payload, std::string_view key) {
    // With an empty map in place of a missing member, the type check in validate_patch_collection
    // is what fails, and its text says which part is wrong.
    const Value* member = payload.find(key);
    if (is_empty_value(member)) return Value::map({});
    if (!member->is_map()) throw ValueError(std::string(COLLECTION_MEMBER_NOT_MAP) + std::string(key));
    return *member;
}

}  // namespace

std::string collection_hash(std::span<const std::string> card_ids) {
    std::string joined;
    for (std::size_t i = 0; i < card_ids.size(); ++i) {
        // Without a separator {"AB"} and {"A", "B"} would give the same digest. Order counts too,
        // so the same ids rearranged hash differently.
        if (i > 0) joined.push_back('\n');
        joined += card_ids[i];
    }
    return sha256_hex(joined);
}

Value validate_universe(const Value& universe, const Value* manifest_entry) {
    if (!universe.is_map() || !text_equals(universe.find("type"), "card_universe")) validation_fail(UNSUPPORTED_UNIVERSE);
    if (universe_int(universe, "schema_version", 0) != 3) validation_fail(UNSUPPORTED_UNIVERSE);

    // Missing members read as 0 and fail the dimension test. For 3 cards mask_bits must be 6; 7
    // also halves to 3 in integer division, hence the separate test for an even number.
    const std::int64_t version = universe_int(universe, "version", 0);
    const std::int64_t card_count = universe_int(universe, "card_count", 0);
    const std::int64_t mask_bits = universe_int(universe, "mask_bits", 0);
    // mask_bits == 2 × card_count, written so that no product can overflow.
    if (version < 1 || card_count < 1 || mask_bits % 2 != 0 || mask_bits / 2 != card_count) {
        validation_fail(INVALID_UNIVERSE_DIMENSIONS);
    }

    if (!columns_match(universe.find("columns"))) validation_fail(UNSUPPORTED_UNIVERSE_COLUMNS);

    const Value* cards = universe.find("cards");
    // Absent or unusable rows count as 0, which cannot equal a card_count of at least 1, so the
    // loop below runs only when `cards` is a real sequence.
    const bool rows_present = !is_empty_value(cards) && cards->is_sequence();
    const std::size_t row_count = rows_present ? cards->items().size() : 0;
    if (static_cast<std::int64_t>(row_count) != card_count) validation_fail(UNIVERSE_ROW_COUNT_MISMATCH);

    std::vector<std::string> card_ids;
    card_ids.reserve(row_count);
    for (std::size_t i = 0; i < row_count; ++i) {
        const Value& row = cards->items()[i];
        // The tests run left to right, so cells are touched only once the row is known to have
        // them. Row i must carry index_id i: the mask positions follow from it, and an unreadable
        // index compares unequal.
        const bool well_formed = row.is_sequence() && row.items().size() == std::size(UNIVERSE_COLUMNS) &&
                                 read_int(row.items()[0]) == static_cast<std::int64_t>(i) &&
                                 row.items()[1].is_string() && !row.items()[1].as_string().empty();
        if (!well_formed) throw ValueError(std::string(MALFORMED_UNIVERSE_ROW) + std::to_string(i));
        card_ids.push_back(row.items()[1].as_string());
    }

    // The digest covers the card ids and their order, not dbf_id, name or active. Repeated ids are
    // not looked for here; the CardIdentityIndex constructor refuses them.
    const std::string digest = collection_hash(card_ids);
    if (field_text(universe.find("mapping_sha256")) != digest) validation_fail(UNIVERSE_CHECKSUM_MISMATCH);

    if (!is_empty_value(manifest_entry)) {
        const Value& entry = *manifest_entry;
        // The fallback -1 cannot equal a version, card count or bit count that has passed the
        // checks above, so a missing manifest member is a mismatch.
        if (!entry.is_map() || universe_int(entry, "version", -1) != version ||
            universe_int(entry, "card_count", -1) != card_count || universe_int(entry, "mask_bits", -1) != mask_bits) {
            validation_fail(MANIFEST_UNIVERSE_MISMATCH);
        }
        if (field_text(entry.find("mapping_sha256")) != digest) validation_fail(MANIFEST_UNIVERSE_CHECKSUM_MISMATCH);
    }
    return universe;
}

ValidatedPatchCollection validate_patch_collection(const Value& payload) {
    if (!payload.is_map() || is_empty_value(payload.find("ok"))) validation_fail(INVALID_COLLECTION_RESPONSE);
    ValidatedPatchCollection result;
    result.active_universe = payload_member(payload, "active_universe");
    result.active_patch = payload_member(payload, "active_patch");
    result.collection = payload_member(payload, "collection");
    const Value& universe = result.active_universe;
    const Value& patch = result.active_patch;
    const Value& collection = result.collection;

    if (!text_equals(universe.find("type"), "active_universe")) validation_fail(INVALID_ACTIVE_UNIVERSE);
    if (!text_equals(patch.find("type"), "active_patch")) validation_fail(INVALID_ACTIVE_PATCH);
    if (!text_equals(collection.find("type"), "patch_collection")) validation_fail(INVALID_PATCH_COLLECTION);

    result.universe_id = collection_int(universe, "universe_id");
    // Only the first id needs the range test, as the other two must equal it.
    if (result.universe_id < 1 || collection_int(patch, "universe_id") != result.universe_id ||
        collection_int(collection, "universe_id") != result.universe_id) {
        validation_fail(COLLECTION_UNIVERSE_MISMATCH);
    }
    result.universe_uid = std::string(trim(field_text(universe.find("universe_uid"))));

    result.patch_number = field_text(patch.find("patch_number"));
    // The test for empty text comes first because two missing patch numbers would otherwise agree.
    // Both are compared as text, so the integer 5 matches "5".
    if (result.patch_number.empty() || field_text(collection.find("patch_number")) != result.patch_number) {
        validation_fail(COLLECTION_PATCH_MISMATCH);
    }

    const Value* cards = collection.find("cards");
    if (cards == nullptr || !cards->is_sequence() || cards->items().empty()) validation_fail(COLLECTION_NO_CARD_IDS);
    for (const Value& card : cards->items()) {
        if (!card.is_string() || card.as_string().empty()) validation_fail(COLLECTION_NO_CARD_IDS);
        result.card_ids.push_back(card.as_string());
    }
    // The set holds views into result.card_ids, so it is filled in a second loop, after the vector
    // has stopped growing.
    std::unordered_set<std::string_view> seen;
    for (const std::string& id : result.card_ids) {
        if (!seen.insert(id).second) validation_fail(COLLECTION_DUPLICATE_CARD_IDS);
    }

    const auto count = static_cast<std::int64_t>(result.card_ids.size());
    if (collection_int(collection, "card_count") != count || collection_int(patch, "card_count") != count) {
        validation_fail(COLLECTION_CARD_COUNT_MISMATCH);
    }

    // The digest kept in the result is the one computed from the received ids; both published
    // copies must equal it.
    result.collection_hash = collection_hash(result.card_ids);
    if (field_text(collection.find("collection_hash")) != result.collection_hash ||
        field_text(patch.find("collection_hash")) != result.collection_hash) {
        validation_fail(COLLECTION_SHA256_MISMATCH);
    }
    return result;
}

}  // namespace lorvane::cards
