/*
 * Moves a queued match to a newer card universe when its masks keep their meaning there.
 * migrate_record reads both widths, then accepts either an identical universe or one whose leading
 * cards hash to the record's old mapping. In the second case universe_ids supplies the new card
 * order for that proof. Only then are the masks rewritten by widen_hex_mask and the universe
 * fields replaced in a thawed copy, so a failure leaves the given record as it was.
 */
#include "store/uploads/queued_match_migration.h"

#include <span>

#include "base/bit_mask.h"
#include "base/error.h"
#include "base/text.h"
#include "cards/masks/copy_mask.h"
#include "cards/universe/universe_validation.h"
#include "store/uploads/match_wire_payload.h"

namespace lorvane::store {
namespace {

std::string migration_text_of(const Value& value) {
    if (value.is_null()) return {};
    return value.is_string() ? value.as_string() : text_form(value);
}

std::int64_t width_of(const Value& value) {
    const auto width = whole_number(value);
    if (!width || *width <= 0) throw ValueError(std::string(MISSING_STALE_WIDTH));
    return *width;
}

}  // namespace

std::vector<std::string> universe_ids(const Value& registry) {
    const Value& universe = registry["universe"];
    const Value& columns = universe["columns"];
    if (!columns.is_sequence()) return {};
    // The column count stands for "not found", since no valid index can equal it.
    std::size_t position = columns.size();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Value& name = columns.at(i);
        if (name.is_string() && name.as_string() == "card_id") {
            position = i;
            break;
        }
    }
    if (position == columns.size()) return {};
    const Value& rows = universe["cards"];
    if (!rows.is_sequence()) return {};
    std::vector<std::string> ids;
    ids.reserve(rows.size());
    for (const Value& row : rows.items()) {
        // One bad row empties the whole list, because skipping it would shift the ids after it and
        // the prefix hash depends on their order.
        if (!row.is_list() || row.size() <= position) return {};
        ids.push_back(migration_text_of(row.at(position)));
    }
    return ids;
}

std::string widen_hex_mask(std::string_view mask, std::int64_t source_bits, std::int64_t target_bits) {
    if (target_bits < source_bits) throw ValueError(std::string(NARROWER_UNIVERSE));
    const BitMask number = cards::CopyMaskCodec(source_bits).decode(mask);
    std::vector<std::int64_t> bits;
    // Bit positions are carried over unchanged, which is right only because the new universe
    // appends cards. Bits 0 and 5 of a 60-bit mask are still bits 0 and 5 at 64.
    for (std::size_t bit : number.set_bits()) {
        if (static_cast<std::int64_t>(bit) >= target_bits) throw ValueError(std::string(MASK_NOT_REPRESENTABLE));
        bits.push_back(static_cast<std::int64_t>(bit));
    }
    return cards::CopyMaskCodec(target_bits).encode(bits);
}

Value migrate_record(const Value& record, const Value& registry) {
    const std::int64_t source = width_of(record["mask_bits"]);
    const std::int64_t target = width_of(registry["mask_bits"]);

    std::string mapping = migration_text_of(record["mapping_sha256"]);
    if (mapping.empty()) mapping = migration_text_of(record["mask_index"]);
    const std::string target_mapping = migration_text_of(registry["mapping_sha256"]);

    const bool same = mapping == target_mapping && source == target;
    bool append = false;
    // A card takes two mask bits, so a source width of 60 means the first 30 ids of the new
    // universe must hash to the old mapping. An odd width, a narrower target or an empty mapping
    // rules this out.
    if (!same && source % 2 == 0 && source / 2 > 0 && target >= source && !mapping.empty()) {
        const std::vector<std::string> ids = universe_ids(registry);
        const auto count = static_cast<std::size_t>(source / 2);
        // The size test must come first: the span reads `count` ids from the vector.
        append = ids.size() >= count &&
                 cards::collection_hash(std::span<const std::string>(ids.data(), count)) == mapping;
    }
    if (!same && !append) throw ValueError(std::string(INCOMPATIBLE_UNIVERSE));

    MutableValue migrated = thaw(record);
    for (const char* key : {"own_mask", "opponent_mask"}) {
        const std::string mask = migration_text_of(record[key]);
        // A side without an observed mask stays without one.
        if (!mask.empty()) migrated[key] = widen_hex_mask(mask, source, target);
    }
    migrated["mask_bits"] = target;
    const auto version = whole_number(registry["card_universe_version"]);
    // An unreadable registry version is stored as null, replacing the old number.
    migrated["card_universe_version"] = version ? Value(*version) : Value();
    migrated["mapping_sha256"] = target_mapping;
    migrated["mask_index"] = target_mapping;
    migrated["server_patch_id"] = registry["patch_id"];
    return freeze(std::move(migrated));
}

}  // namespace lorvane::store
