/*
 * Turns card lists, owned copies and a card registry into the maps and ordered rows a collection
 * is built from. metadata_index and dbf_id_map key rows by card id and by dbf id; the dbf map then
 * lets owned copies be counted per card. build_collection_cards joins it all: it takes the active
 * universe from registry_entries, lays the metadata rows under it, adds owned cards from outside
 * where allowed, and sorts. Layering rests on one rule throughout: of two entries with the same
 * key, the one entered later wins.
 */
#include "cards/catalog/collection_metadata.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/text.h"
#include "cards/universe/fields.h"

namespace lorvane::cards {

namespace {

// The rows of a list, tuple or map (its values); nothing for anything else.
std::vector<const Value*> rows_of(const Value& source) {
    // The pointers refer into source, which has to outlive the result.
    std::vector<const Value*> rows;
    if (source.is_sequence()) {
        for (const Value& row : source.items()) rows.push_back(&row);
    } else if (source.is_map()) {
        for (const auto& entry : source.as_map()) rows.push_back(&entry.second);
    }
    return rows;
}

// A map member that is itself a map, else nullptr.
const Value* row_in(const Value& rows, std::string_view card_id) {
    const Value* row = rows.is_map() ? rows.find(card_id) : nullptr;
    return row != nullptr && row->is_map() ? row : nullptr;
}

// Entries are appended, not merged. Value::map later lets the last of a repeated key win, so the
// order of the calls decides which layer lies on top.
void add_fields(std::vector<Value::Entry>& entries, const Value* row) {
    if (row == nullptr) return;
    for (const auto& entry : row->as_map()) entries.push_back(entry);
}

// A row whose index cannot be read sorts behind one given UNPLACED_OWNED_INDEX: 1073741824 against
// 536870912.
std::int64_t sort_index(const Value& row) {
    const Value* index = row.find("indexId");
    if (index == nullptr) return MISSING_INDEX_ORDER;
    return read_int(*index).value_or(MISSING_INDEX_ORDER);
}

}  // namespace

Value decode_public_catalog(std::string_view bytes) {
    if (!is_valid_utf8(bytes)) throw ValueError(std::string(TEXT_NOT_UTF8));
    Value decoded = parse_json(bytes);
    if (!decoded.is_list() || decoded.items().empty()) throw ValueError(std::string(EMPTY_PUBLIC_CATALOG));
    return decoded;
}

Value metadata_index(const Value& rows) {
    const Value* source = &rows;
    if (rows.is_map()) {
        // A "cards" member that is neither a sequence nor a map yields no rows; there is no return
        // to the outer map.
        if (const Value* cards = rows.find("cards")) source = cards;
    }
    std::vector<Value::Entry> entries;
    for (const Value* row : rows_of(*source)) {
        if (!row->is_map()) continue;
        const Value* id = row->find("id");
        if (is_empty_value(id)) continue;
        entries.emplace_back(text_form(*id), *row);
    }
    // A repeated key keeps its first place and takes the later row.
    return Value::map(std::move(entries));
}

std::map<std::int64_t, std::string> dbf_id_map(const Value& first, const Value& second) {
    std::map<std::int64_t, std::string> index;
    for (const Value* catalog : {&first, &second}) {
        if (!catalog->is_map()) continue;
        for (const auto& [key, row] : catalog->as_map()) {
            if (!row.is_map()) continue;
            const Value* dbf_value = row.find("dbfId");
            // A missing or empty dbfId becomes 0 and an unreadable one nullopt; the next line
            // drops both, along with negative ids.
            const std::optional<std::int64_t> dbf = is_empty_value(dbf_value) ? 0 : read_int(*dbf_value);
            if (!dbf || *dbf <= 0) continue;
            const Value* id = row.find("id");
            index[*dbf] = is_empty_value(id) ? key : text_form(*id);
        }
    }
    return index;
}

Value aggregate_owned(const Value& payload, const std::map<std::int64_t, std::string>& dbf_map) {
    return aggregate_owned_copies(payload, std::make_shared<const DbfCardIndex>(dbf_map))->by_card;
}

bool has_unmapped_cards(const Value& payload, const Value& shipped, const Value& downloaded,
                        const std::map<std::int64_t, std::string>& dbf_map,
                        std::shared_ptr<const OwnedCardCounts> evidence) {
    // payload and dbf_map are used only here, when no evidence came in; evidence that was passed
    // is taken as it is.
    if (!evidence) evidence = aggregate_owned_copies(payload, std::make_shared<const DbfCardIndex>(dbf_map));
    if (!evidence->unresolved_dbfs.empty()) return true;
    // Metadata that is not a map knows no card, so with neither map present any owned card counts
    // as unmapped.
    const auto known = [&](std::string_view card_id) {
        return (shipped.is_map() && shipped.contains(card_id)) || (downloaded.is_map() && downloaded.contains(card_id));
    };
    if (evidence->by_card.is_map()) {
        for (const auto& entry : evidence->by_card.as_map()) {
            if (!known(entry.first)) return true;
        }
    }
    return std::any_of(evidence->uncertain_ids.begin(), evidence->uncertain_ids.end(),
                       [&](const std::string& card_id) { return !known(card_id); });
}

Value registry_entries(const Value& registry) {
    const Value& universe = registry["universe"];
    const Value& columns = universe["columns"];
    const Value& cards = universe["cards"];
    if (!columns.is_sequence() || !cards.is_sequence()) return Value::list({});

    // Registry rows are sequences of cells, so a cell is found by the position of its column name.
    // Columns may stand in any order, extra ones are ignored, and the first of a repeated name
    // counts.
    const auto column = [&](std::string_view name) -> std::optional<std::size_t> {
        const auto& names = columns.items();
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i].is_string() && names[i].as_string() == name) return i;
        }
        return std::nullopt;
    };
    const auto name = column("name");
    const auto active = column("active");
    const auto dbf_id = column("dbf_id");
    const auto card_id = column("card_id");
    const auto index_id = column("index_id");
    if (!name || !active || !dbf_id || !card_id || !index_id) return Value::list({});
    // Columns at positions 0, 2, 3, 5 and 6 need rows of at least 7 cells; the size check below
    // keeps the cell lookups in range.
    const std::size_t needed = std::max({*name, *active, *dbf_id, *card_id, *index_id}) + 1;

    Value::Items entries;
    for (const Value& row : cards.items()) {
        if (!row.is_sequence() || row.items().size() < needed) continue;
        const auto& cells = row.items();
        if (is_empty_value(cells[*active])) continue;
        const std::optional<std::int64_t> index = read_int(cells[*index_id]);
        if (!index) continue;
        // cardId and name are stored as text whatever the cells hold, because
        // build_collection_cards reads them with as_string.
        entries.push_back(Value::map({{"indexId", *index},
                                      {"cardId", field_text(&cells[*card_id])},
                                      {"dbfId", cells[*dbf_id]},
                                      {"name", field_text(&cells[*name])},
                                      {"active", true}}));
    }
    return Value::list(std::move(entries));
}

// Universe cards come first and are noted in produced, so the second pass adds only owned cards
// not yet listed. Both passes append their own fields after the metadata fields, which makes them
// override members of the same name in a metadata row.
Value build_collection_cards(const Value& registry, const Value& shipped, const Value& downloaded,
                             std::span<const std::string> owned_ids) {
    Value::Items rows;
    std::set<std::string, std::less<>> produced;
    const Value entries = registry_entries(registry);
    for (const Value& entry : entries.items()) {
        const std::string& card_id = entry["cardId"].as_string();
        if (card_id.empty()) continue;
        std::vector<Value::Entry> fields;
        add_fields(fields, row_in(shipped, card_id));
        add_fields(fields, row_in(downloaded, card_id));
        // Built from a copy because fields still grows below. It serves to find the metadata name,
        // where the downloaded one covers the shipped one.
        const Value merged = Value::map(fields);
        // The registry's name is preferred, then the metadata's, then the card id, so the row's
        // name is not empty.
        std::string name = entry["name"].as_string();
        if (name.empty()) name = field_text(merged.find("name"));
        if (name.empty()) name = card_id;
        fields.emplace_back("id", card_id);
        fields.emplace_back("indexId", entry["indexId"]);
        fields.emplace_back("dbfId", entry["dbfId"]);
        fields.emplace_back("name", std::move(name));
        fields.emplace_back("active", true);
        rows.push_back(Value::map(std::move(fields)));
        produced.insert(card_id);
    }

    // A registry without a "validated" member counts as not validated.
    if (is_empty_value(registry.find("validated"))) {
        for (const std::string& card_id : owned_ids) {
            if (card_id.empty() || produced.contains(card_id)) continue;
            // Unlike a universe card, an owned one takes a single whole row: the shipped row
            // serves only when there is no downloaded row, and their fields are not combined.
            const Value* row = row_in(downloaded, card_id);
            if (row == nullptr) row = row_in(shipped, card_id);
            if (row == nullptr) continue;
            std::vector<Value::Entry> fields(row->as_map().begin(), row->as_map().end());
            const Value* own_index = row->find("indexId");
            std::string name = field_text(row->find("name"));
            fields.emplace_back("id", card_id);
            // A null index counts as absent. One that is present but unreadable is kept and left
            // to sort_index.
            fields.emplace_back("indexId", own_index != nullptr && !own_index->is_null() ? *own_index
                                                                                        : Value(UNPLACED_OWNED_INDEX));
            fields.emplace_back("name", name.empty() ? card_id : std::move(name));
            fields.emplace_back("active", false);
            rows.push_back(Value::map(std::move(fields)));
            produced.insert(card_id);
        }
    }

    std::vector<std::pair<std::int64_t, std::size_t>> order;
    order.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) order.emplace_back(sort_index(rows[i]), i);
    // Equal indexes keep the order in which the rows were made, universe cards before owned ones.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Value::Items sorted;
    sorted.reserve(rows.size());
    // Each position occurs once in order, so no row is moved from twice.
    for (const auto& [index, at] : order) sorted.push_back(std::move(rows[at]));
    return Value::list(std::move(sorted));
}

}  // namespace lorvane::cards
