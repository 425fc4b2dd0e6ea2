/*
 * Loads the card catalog into lookup tables and answers later questions from them. The constructor
 * takes the shared JSON tree, or reads the file itself, then checks and files the rows in one
 * pass; aliases, hero classes and the codec width follow. canonical is the gate for card
 * references: features calls it, and class inference and deck codes receive it as a callback, so
 * they agree on which card a text or dbf id means. features and signature go in opposite
 * directions over one numbering, two bits per indexId.
 */
#include "cards/catalog/catalog.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <utility>

#include "base/error.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/shared_json_file.h"
#include "base/text.h"
#include "cards/decks/deck_classes.h"
#include "cards/universe/fields.h"
#include "runtime/profile/artwork_assets.h"

namespace lorvane::cards {

namespace {

[[noreturn]] void cannot_read(const std::filesystem::path& path, std::string_view reason) {
    throw ValueError(std::string(CANNOT_READ_CATALOG) + path.string() + ": " + std::string(reason));
}

Value read_catalog_file(const std::filesystem::path& path) {
    const FileContent content = read_whole_file(path);
    if (!content.ok()) cannot_read(path, std::strerror(content.error));
    // Stands outside the try below because cannot_read throws a ValueError itself: inside, it
    // would be caught and given the path prefix twice.
    if (!is_valid_utf8(content.bytes)) cannot_read(path, TEXT_NOT_UTF8);
    try {
        return parse_json(content.bytes);
    } catch (const ValueError& error) {
        cannot_read(path, error.what());
    }
}

// Old id → id entries of an optional map member; empty targets are skipped.
CardIdentityIndex::IdMap id_map(const Value& data, std::string_view key) {
    CardIdentityIndex::IdMap map;
    const Value& member = data[key];
    if (!member.is_map()) return map;
    for (const auto& [from, to] : member.as_map()) {
        if (is_empty_value(to)) continue;
        map[from] = text_form(to);
    }
    return map;
}

// 2 × (largest + 1), saturated so that an absurd indexId reaches the codec's
// width check instead of overflowing.
std::int64_t mask_width(std::int64_t largest_index) {
    // -1 means a catalog with no rows, for which the formula below would give width 0. A largest
    // index of 4 gives 2 × 5 = 10, that is bits 0 to 9.
    if (largest_index < 0) return 2;
    if (largest_index >= std::numeric_limits<std::int64_t>::max() / 2 - 1) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return 2 * (largest_index + 1);
}

}  // namespace

Catalog::Catalog(std::optional<std::filesystem::path> path) {
    const std::filesystem::path file = path ? *path : runtime::asset_path(CATALOG_FILE);
    // One tree with the card metadata's bundled layer, which reads the same
    // file; a file that cannot be read is read here again to say why.
    std::optional<Value> shared = shared_json_file(file);
    const Value data = shared ? std::move(*shared) : read_catalog_file(file);
    if (!data.is_map() || !data["cards"].is_sequence()) cannot_read(file, CATALOG_NOT_OBJECT);

    std::vector<Value::Entry> rows;
    std::int64_t largest = -1;
    for (const Value& row : data["cards"].items()) {
        const Value* id = row.is_map() ? row.find("id") : nullptr;
        const Value* index = row.is_map() ? row.find("indexId") : nullptr;
        const Value* dbf_id = row.is_map() ? row.find("dbfId") : nullptr;
        if (is_empty_value(id) || index == nullptr || dbf_id == nullptr) {
            throw ValueError(std::string(CATALOG_ROW_INCOMPLETE));
        }
        // An unreadable index becomes -1, so one test rejects it together with the negative ones.
        // by_index therefore holds no negative keys, and features may dereference read_int on a
        // stored row.
        const std::int64_t index_value = read_int(*index).value_or(-1);
        const std::optional<std::int64_t> dbf_value = read_int(*dbf_id);
        if (index_value < 0 || !dbf_value) throw ValueError(std::string(CATALOG_ROW_INCOMPLETE));
        std::string card_id = text_form(*id);
        by_index[index_value] = row;
        // Written back from the integer, so the key has the same decimal form that
        // canonical(std::int64_t) looks up.
        dbf[std::to_string(*dbf_value)] = card_id;
        largest = std::max(largest, index_value);
        card_ids.insert(card_id);
        rows.emplace_back(std::move(card_id), row);
    }
    // Both containers drop repeats, so a difference in size shows a clash: ids A and B both at
    // index 3 leave one index against two ids. A row repeated with the same id and index passes,
    // and the later one is kept.
    if (by_index.size() != card_ids.size()) throw ValueError(std::string(DUPLICATE_FEATURE_INDEX));
    cards = Value::map(std::move(rows));

    aliases = id_map(data, "aliases");
    // Comes after the rows so that an alias replaces a row's entry for the same dbf id.
    for (auto& [dbf_text, card_id] : id_map(data, "dbfAliases")) dbf[dbf_text] = std::move(card_id);
    const Value& heroes = data["heroDbfClasses"];
    hero_dbf = heroes.is_map() ? heroes : Value::map({});
    codec = CopyMaskCodec(mask_width(largest));
}

std::string Catalog::canonical(std::string_view reference) const {
    // A catalog id wins over an alias or dbf entry of the same text. The dbf table is tried only
    // when no alias matches, and a replacement is not looked up again: an alias whose target is
    // itself only an alias ends in the error below.
    if (card_ids.contains(reference)) return std::string(reference);
    std::string result(reference);
    if (const auto alias = aliases.find(reference); alias != aliases.end()) {
        result = alias->second;
    } else if (const auto entry = dbf.find(reference); entry != dbf.end()) {
        result = entry->second;
    }
    if (!card_ids.contains(result)) throw ValueError(std::string(UNKNOWN_CARD_IDENTITY) + result);
    return result;
}

std::string Catalog::canonical(std::int64_t dbf_id) const { return canonical(std::to_string(dbf_id)); }

std::vector<std::int64_t> Catalog::features(std::span<const std::string> references) const {
    std::map<std::string, int, std::less<>> copies;
    // Copies are counted after canonical, so a retired id and its current id add up as one card.
    // An unknown card is also reported ahead of a wrong deck size.
    for (const std::string& reference : references) ++copies[canonical(reference)];
    const bool too_many = std::any_of(copies.begin(), copies.end(), [](const auto& entry) { return entry.second > 2; });
    if (references.size() != CLASSIFICATION_DECK_CARDS || too_many) {
        throw ValueError(std::string(CLASSIFICATION_DECK_SIZE));
    }
    std::vector<std::int64_t> bits;
    bits.reserve(CLASSIFICATION_DECK_CARDS);
    for (const auto& [card_id, count] : copies) {
        // Every catalog row has a readable indexId (checked at construction).
        const std::int64_t index = *read_int(cards[card_id]["indexId"]);
        // indexId 5 gives bit 10 for one copy, bits 10 and 11 for two.
        bits.push_back(2 * index);
        if (count == 2) bits.push_back(2 * index + 1);
    }
    // The loop ran in card id order, which need not follow indexId order.
    std::sort(bits.begin(), bits.end());
    return bits;
}

std::string Catalog::infer_class(std::span<const std::string> references) const {
    return infer_catalog_class(references, cards, [this](std::string_view id) { return canonical(id); });
}

std::string Catalog::deck_class(std::span<const std::string> references, std::optional<std::int64_t> hero) const {
    // Never destroyed: the capture thread's encoder may still resolve a class
    // while the process ends through exit() (Qt calls it when the display
    // connection breaks).
    static const Value& no_heroes = *new Value(Value::map({}));
    // Without a hero the id passed on is 0, and the empty map goes with it so that an entry for 0
    // in hero_dbf cannot match.
    return resolve_catalog_class(
        references, hero.value_or(0), [this](std::span<const std::string> ids) { return infer_class(ids); },
        hero ? hero_dbf : no_heroes);
}

std::vector<CatalogSignatureEntry> Catalog::signature(std::span<const std::int64_t> bits) const {
    std::map<std::int64_t, int> positions;
    for (const std::int64_t bit : bits) {
        // Floor division, so that a negative bit names no position.
        const std::int64_t position = bit >= 0 ? bit / 2 : -((-bit + 1) / 2);
        // Bits 10, 11 and 14 give position 5 two copies and position 7 one. Each bit counts, so a
        // lone 11 still makes one copy.
        ++positions[position];
    }
    std::vector<CatalogSignatureEntry> entries;
    entries.reserve(positions.size());
    for (const auto& [position, count] : positions) {
        const auto row = by_index.find(position);
        if (row == by_index.end()) throw MissingKeyError(std::string(NO_CATALOG_CARD_AT) + std::to_string(position));
        entries.push_back({.card_id = text_form(row->second["id"]),
                           .name = field_text(row->second.find("name")),
                           .copies = count,
                           .index_id = position});
    }
    return entries;
}

DecodedDeck Catalog::deckstring(std::string_view code) const {
    return decode_deck_code(
        code, [this](std::int64_t dbf_id) { return canonical(dbf_id); },
        [this](const std::vector<std::string>& deck, std::int64_t hero) { return deck_class(deck, hero); });
}

}  // namespace lorvane::cards
