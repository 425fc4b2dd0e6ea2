/*
 * Combines a validated patch collection with local card metadata into one frozen registry value,
 * and can later fill in card numbers that were unknown when it was built. The fetch path runs in a
 * fixed order: collection, metadata index, optional timeline, registry, then the optional
 * popularity report. The hydrate path needs no client: it takes a finished registry and finds its
 * columns by name instead of relying on the order the builder writes. Both paths draw on the same
 * metadata index, and both change a map by copying its entries and building a new one.
 */
#include "account/published/card_collection_sync.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "account/server/api.h"
#include "base/error.h"
#include "base/text.h"
#include "cards/metadata/metadata_catalog_repository.h"

namespace lorvane::account {
namespace {

using Entries = std::vector<Value::Entry>;

// The first 16 digits of the collection hash name it in the publication id.
constexpr std::size_t PUBLICATION_HASH_DIGITS = 16;

// These names describe the row literal in build_card_registry, so the two must agree in order.
// row_columns searches for them when a registry is hydrated.
Value universe_columns() {
    Value::Items columns;
    for (std::string_view column : cards::UNIVERSE_COLUMNS) columns.emplace_back(column);
    return Value::list(std::move(columns));
}

// Where a row holds its card id, dbf id and name.
struct RowColumns {
    std::size_t card = 0;
    std::size_t dbf = 0;
    std::size_t name = 0;
    // The smallest row length that holds all three fields. With positions 1, 2 and 3 it is 4, and
    // hydrate_capture_registry skips shorter rows so that its indexing stays in range.
    [[nodiscard]] std::size_t width() const noexcept { return std::max({card, dbf, name}) + 1; }
};

// The positions of the three columns in the universe's "columns"; any of them
// missing is a ValueError.
RowColumns row_columns(const Value& universe) {
    const Value& columns = universe["columns"];
    // Lets a "columns" member that is not a sequence take the same path as one that lacks a name:
    // every search fails and the same ValueError is thrown.
    const Value::Items empty;
    const Value::Items& items = columns.is_sequence() ? columns.items() : empty;
    const auto position = [&](std::string_view name) {
        const auto found = std::find(items.begin(), items.end(), Value(name));
        if (found == items.end()) throw ValueError(std::string(cards::UNSUPPORTED_UNIVERSE_COLUMNS));
        return static_cast<std::size_t>(found - items.begin());
    };
    RowColumns result;
    result.card = position("card_id");
    result.dbf = position("dbf_id");
    result.name = position("name");
    return result;
}

}  // namespace

Value capture_metadata_index(const std::optional<std::filesystem::path>& profile_root,
                             const std::shared_ptr<cards::MetadataCatalogRepository>& repository) {
    // A repository made here lives only for this call. The index is returned by value, so the
    // caller does not depend on that repository staying alive.
    std::shared_ptr<cards::MetadataCatalogRepository> source = repository;
    if (!source) source = std::make_shared<cards::MetadataCatalogRepository>(profile_root);
    return source->reload(false)->capture->cards;
}

Value build_card_registry(const cards::ValidatedPatchCollection& collection, const Value& timeline,
                          const Value& capture_cards, std::string_view format) {
    // Each card takes two mask bits, so 30 cards give 60. The count is made signed first because
    // it is stored as an integer value.
    const auto card_count = static_cast<std::int64_t>(collection.card_ids.size());
    const std::int64_t mask_bits = 2 * card_count;

    Value::Items rows;
    rows.reserve(collection.card_ids.size());
    // No card may be skipped in this loop. The loop index is the published position, so leaving
    // out a card without metadata would break the match between row and position for those after
    // it.
    for (std::size_t position = 0; position < collection.card_ids.size(); ++position) {
        const std::string& card_id = collection.card_ids[position];
        const Value* record = capture_cards.find(card_id);
        const Value* dbf_id = record != nullptr ? record->find("dbfId") : nullptr;
        const Value* name = record != nullptr ? record->find("name") : nullptr;
        // A card "X_1" at position 4 that the index lacks becomes [4, "X_1", null, "X_1", true].
        // The null marks the row for hydrate_capture_registry, which fills only rows whose dbf id
        // is null.
        rows.push_back(Value::list({
            static_cast<std::int64_t>(position),
            card_id,
            dbf_id != nullptr ? *dbf_id : Value(),
            is_empty_value(name) ? Value(card_id) : *name,
            true,
        }));
    }
    const Value universe = Value::map({
        {"schema_version", 3},
        {"type", "card_universe"},
        {"version", collection.universe_id},
        {"card_count", card_count},
        {"mask_bits", mask_bits},
        {"mapping_sha256", collection.collection_hash},
        {"columns", universe_columns()},
        {"cards", Value::list(std::move(rows))},
    });

    // The fallback goes into the publication id only; the "universe_uid" member below keeps the
    // empty text.
    const std::string uid = collection.universe_uid.empty() ? std::string(LEGACY_UNIVERSE_UID) : collection.universe_uid;
    // Format "standard", universe 7, no uid and patch "1.2" give "cards:standard:7:legacy:1.2:"
    // followed by the start of the hash. A change to any of these parts therefore gives a new id.
    const std::string publication_id = "cards:" + std::string(format) + ":" + std::to_string(collection.universe_id) +
                                       ":" + uid + ":" + collection.patch_number + ":" +
                                       collection.collection_hash.substr(0, PUBLICATION_HASH_DIGITS);
    // The universe id, the patch number and the collection hash each appear under two names,
    // written from the same field so that readers of either name see the same value.
    return Value::map({
        {"validated", true},
        {"format", format},
        {"universe_id", collection.universe_id},
        {"universe_uid", collection.universe_uid},
        {"card_universe_version", collection.universe_id},
        {"patch_number", collection.patch_number},
        {"patch_id", collection.patch_number},
        {"collection_hash", collection.collection_hash},
        {"mapping_sha256", collection.collection_hash},
        {"card_count", card_count},
        {"mask_bits", mask_bits},
        {"data_version", 0},
        {"publication_id", publication_id},
        {"archetype_catalog_revision", 0},
        {"classifier_display", Value::map({{"provisional_seeds", Value::list({})}})},
        {"active_universe", collection.active_universe},
        {"active_patch", collection.active_patch},
        {"patch_collection", collection.collection},
        {"patch_timeline", timeline},
        {"universe", universe},
    });
}

Value fetch_active_card_collection(Api& client, const std::optional<std::filesystem::path>& profile_root,
                                   std::string_view format,
                                   const std::shared_ptr<cards::MetadataCatalogRepository>& repository) {
    // Validation comes first, so a bad collection ends the call before metadata is loaded or
    // anything else is requested.
    const cards::ValidatedPatchCollection collection =
        cards::validate_patch_collection(client.get_card_collection_latest(format));
    const Value index = capture_metadata_index(profile_root, repository);

    Value timeline;
    if (!is_empty_value(collection.active_patch.find("timeline_key"))) {
        timeline = client.get_card_collection_timeline(format)["timeline"];
        // The timeline comes from a separate request, so the active collection may have changed in
        // between. Both the universe id and the hash are compared, since a timeline for another
        // card order would name the wrong positions.
        if (read_int(timeline["universe_id"]).value_or(0) != collection.universe_id ||
            text_form(timeline["collection_hash"]) != collection.collection_hash) {
            throw ValueError(std::string(TIMELINE_COLLECTION_CHANGED));
        }
    }

    // Built before the popularity request because that request takes the registry, and because
    // this is the value returned when the request fails.
    const Value registry = build_card_registry(collection, timeline, index, format);
    std::optional<Value> popularity;
    try {
        popularity = client.get_card_popularity(registry);
    } catch (const std::exception&) {
        // The registry stands without the report.
        return registry;
    }
    // An empty report is treated like none, so "card_popularity" is either absent or has content.
    if (!popularity || is_empty_value(*popularity)) return registry;
    Entries entries = registry.as_map().entries();
    entries.emplace_back("card_popularity", std::move(*popularity));
    return Value::map(std::move(entries));
}

Value hydrate_capture_registry(const Value& registry, const std::optional<std::filesystem::path>& profile_root,
                               const std::shared_ptr<cards::MetadataCatalogRepository>& repository) {
    // The map test must come first, as the member lookup after it assumes a map.
    if (!registry.is_map() || !(registry["validated"] == Value(true))) return registry;
    const Value* found = registry.find("universe");
    if (is_empty_value(found)) return registry;
    const Value& universe = *found;

    // The columns are resolved before the metadata is loaded, so an unsupported universe fails
    // early, even when none of its rows needs filling.
    const RowColumns column = row_columns(universe);
    const std::size_t width = column.width();

    const Value index = capture_metadata_index(profile_root, repository);
    const Value& rows = universe["cards"];
    if (!rows.is_sequence()) return registry;
    Value::Items filled = rows.items();
    bool changed = false;
    for (Value& row : filled) {
        // The length test guards both at() calls. Rows that already have a dbf id are left out
        // here, which makes a second run over a filled registry harmless.
        if (!row.is_sequence() || row.size() < width || !row.at(column.dbf).is_null()) continue;
        const Value& card_id = row.at(column.card);
        const Value* record = card_id.is_string() ? index.find(card_id.as_string()) : nullptr;
        if (record == nullptr) continue;
        const Value& dbf_id = (*record)["dbfId"];
        // Without a number the whole row stays as it is, name included, and its null dbf id leaves
        // it open to a later run.
        if (dbf_id.is_null()) continue;
        Value::Items fields = row.items();
        fields[column.dbf] = dbf_id;
        // An empty name in the index must not overwrite the one in the row, which may be the card
        // id put there by the builder.
        if (const Value* name = record->find("name"); !is_empty_value(name)) fields[column.name] = *name;
        row = row.is_tuple() ? Value::tuple(std::move(fields)) : Value::list(std::move(fields));
        changed = true;
    }
    if (!changed) return registry;

    Entries universe_entries = universe.as_map().entries();
    // Values are swapped inside the copied entries, so the member order stays the same. The inner
    // map has to be finished first because the outer one takes it over below.
    for (auto& [key, value] : universe_entries) {
        if (key == "cards") value = Value::list(std::move(filled));
    }
    Entries entries = registry.as_map().entries();
    for (auto& [key, value] : entries) {
        if (key == "universe") value = Value::map(std::move(universe_entries));
    }
    return Value::map(std::move(entries));
}

}  // namespace lorvane::account
