/*
 * Turns a copy mask into card rows for display. cards_from_mask first looks for what it needs in
 * the registry's universe and answers an empty list if that is unusable, so a bad mask text fails
 * only once the universe has passed. position_copies then reads the text into a map from position
 * to number of copies, where bits 2p and 2p+1 both belong to position p. card_row joins the
 * universe row at that position with the card's metadata record, and the finished rows are sorted.
 */
#include "cards/masks/mask_card_lists.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/bit_mask.h"
#include "base/case_fold.h"
#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "cards/masks/copy_mask.h"
#include "cards/masks/wire_mask.h"
#include "cards/universe/fields.h"

namespace lorvane::cards {

namespace {

std::optional<std::size_t> column_of(const Value& columns, std::string_view name) {
    const auto& items = columns.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].is_string() && items[i].as_string() == name) return i;
    }
    return std::nullopt;
}

// A row that is no sequence or is too short gives one shared null Value, so callers can hold the
// reference and treat a missing cell like an empty one.
const Value& cell(const Value& row, std::size_t column) {
    static const Value NONE;
    if (!row.is_sequence() || column >= row.items().size()) return NONE;
    return row.items()[column];
}

// Empty text is refused explicitly because all_of is true for an empty range; under
// MaskForm::Either it therefore goes to the local decoder.
bool is_bit_text(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c == '0' || c == '1'; });
}

// Position → copies of the mask's set bits.
std::map<std::int64_t, int> position_copies(std::string_view text, std::int64_t width, MaskForm form) {
    std::map<std::int64_t, int> copies;
    const bool bits = form == MaskForm::Bits || (form == MaskForm::Either && is_bit_text(text));
    if (bits) {
        // Width in characters: a wrong character is the bit text's own error.
        if (static_cast<std::int64_t>(utf8::character_count(text)) > width) {
            // Thrown here because normalize_bitstring would report an overlong text with its
            // general INVALID_SERVER_BITSTRING.
            throw ValueError(std::string(SERVER_MASK_TOO_WIDE));
        }
        // At width 6, "1101" becomes "110100": characters 0 and 1 give position 0 two copies,
        // character 3 gives position 1 one copy.
        const std::string normal = WireMaskCodec::normalize_bitstring(Value(text), width);
        // A second copy without the first counts once, as any single bit does.
        for (std::size_t i = 0; i < normal.size(); ++i) {
            if (normal[i] == '1') ++copies[static_cast<std::int64_t>(i / 2)];
        }
        return copies;
    }
    for (const std::int64_t bit : CopyMaskCodec(width).features(text)) ++copies[bit / 2];
    return copies;
}

// The row's own dbf_id wins over the metadata's, while for the name the metadata wins over the
// row. A card without a metadata record is described by an empty map, so it still gets a row, with
// cost 0 and no classes.
Value card_row(std::int64_t position, int copies, const Value& row, std::size_t card_column, std::size_t dbf_column,
               std::size_t name_column, const Value& metadata) {
    // Never destroyed: a calculation may still read it while the process ends
    // through exit() (Qt calls it when the display connection breaks).
    static const Value& EMPTY_RECORD = *new Value(Value::map({}));
    const std::string card_id = field_text(&cell(row, card_column));
    const Value* found = metadata.is_map() ? metadata.find(card_id) : nullptr;
    const Value& meta = found != nullptr && found->is_map() ? *found : EMPTY_RECORD;

    const Value& row_dbf = cell(row, dbf_column);
    const std::optional<std::int64_t> dbf = read_int(is_empty_value(row_dbf) ? meta["dbfId"] : row_dbf);

    std::string name;
    // Falls from the metadata name to the row's name to the card id, so an unknown card still has
    // something to show.
    if (!is_empty_value(meta.find("name"))) {
        name = field_text(meta.find("name"));
    } else if (!is_empty_value(cell(row, name_column))) {
        name = field_text(&cell(row, name_column));
    } else {
        name = card_id;
    }

    const std::string card_class = ascii_upper(field_text(meta.find("cardClass")));
    Value::Items classes;
    if (const Value& listed = meta["classes"]; listed.is_sequence()) {
        for (const Value& key : listed.items()) {
            if (!is_empty_value(key)) classes.emplace_back(ascii_upper(text_form(key)));
        }
    }
    // Also applies when the metadata has a list but its entries are all empty.
    if (classes.empty() && !card_class.empty()) classes.emplace_back(card_class);

    std::vector<Value::Entry> fields{
        {"index_id", position},
        {"card_id", card_id},
        {"dbf_id", dbf ? Value(*dbf) : Value()},
        {"name", std::move(name)},
        {"cost", read_int(meta["cost"]).value_or(0)},
        {"copies", copies},
        {"card_class", card_class},
        {"classes", Value::list(std::move(classes))},
    };
    if (const Value* collectible = meta.find("collectible")) fields.emplace_back("collectible", *collectible);
    return Value::map(std::move(fields));
}

}  // namespace

Value cards_from_mask(std::string_view mask, const Value& registry, const Value& metadata, MaskForm form) {
    const Value& universe = registry["universe"];
    const Value& columns = universe["columns"];
    const Value& rows = universe["cards"];
    if (!columns.is_sequence() || !rows.is_sequence() || rows.items().empty()) return Value::list({});
    const auto index_column = column_of(columns, "index_id");
    const auto card_column = column_of(columns, "card_id");
    const auto dbf_column = column_of(columns, "dbf_id");
    const auto name_column = column_of(columns, "name");
    // "index_id" must exist but its cells are not read: the position in "cards" is what card_row
    // reports.
    if (!index_column || !card_column || !dbf_column || !name_column) return Value::list({});
    const std::int64_t width = read_int(universe["mask_bits"]).value_or(0);
    if (width < 1 || width > static_cast<std::int64_t>(MAX_MASK_BITS)) return Value::list({});

    // The sort keys are taken out once per row, so the comparison neither looks up fields nor
    // folds case.
    struct Entry {
        std::int64_t cost;
        std::string folded_name;
        std::string card_id;
        Value row;
    };
    std::vector<Entry> entries;
    const auto& universe_rows = rows.items();
    for (const auto& [position, copies] : position_copies(trim(mask), width, form)) {
        // The width may cover more positions than there are rows, so a set bit can point past the
        // last one.
        if (position < 0 || position >= static_cast<std::int64_t>(universe_rows.size())) continue;
        Value row = card_row(position, copies, universe_rows[static_cast<std::size_t>(position)], *card_column,
                             *dbf_column, *name_column, metadata);
        // The braces evaluate left to right, so the three keys are read before the row is moved
        // away; the row must stay the last member.
        entries.push_back(
            {row["cost"].as_int(), case_fold(row["name"].as_string()), row["card_id"].as_string(), std::move(row)});
    }
    // Entries arrive in ascending position from the map, and the stable sort keeps that order for
    // rows equal in all three keys.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.cost != b.cost) return a.cost < b.cost;
        if (a.folded_name != b.folded_name) return a.folded_name < b.folded_name;
        return a.card_id < b.card_id;
    });
    Value::Items out;
    out.reserve(entries.size());
    for (Entry& entry : entries) out.push_back(std::move(entry.row));
    return Value::list(std::move(out));
}

}  // namespace lorvane::cards
