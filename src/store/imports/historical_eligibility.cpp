#include "store/imports/historical_eligibility.h"

#include <algorithm>
#include <utility>

#include "account/published/card_collection_sync.h"
#include "account/server/api.h"
#include "base/error.h"
#include "base/text.h"
#include "contract/timeline.h"

namespace lorvane::store {

namespace {

[[noreturn]] void fail(std::string_view text) { throw ValueError(std::string(text)); }

// The column's index in the table's "columns", else the fallback.
std::size_t column_of(const Value& columns, std::string_view name, std::size_t fallback) {
    if (!columns.is_sequence()) return fallback;
    const auto& items = columns.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].is_string() && items[i].as_string() == name) return i;
    }
    return fallback;
}

// A whole number of a map member; a missing member counts as 0.
std::optional<std::int64_t> whole(const Value& map, std::string_view key) {
    const Value* value = map.find(key);
    if (value == nullptr || value->is_null()) return 0;
    return read_int(*value);
}

std::string hash_text(const Value& value) { return value.is_null() ? std::string() : text_form(value); }

}  // namespace

std::vector<UniverseCard> universe_cards(const Value& universe) {
    std::vector<UniverseCard> cards;
    const Value& rows = universe["cards"];
    if (!rows.is_sequence()) return cards;
    const Value& columns = universe["columns"];
    const std::size_t position_at = column_of(columns, "index_id", 0);
    const std::size_t id_at = column_of(columns, "card_id", 1);
    const std::size_t name_at = column_of(columns, "name", columns.is_sequence() ? SIZE_MAX : 3);
    std::int64_t row_number = 0;
    for (const Value& row : rows.items()) {
        const std::int64_t fallback_position = row_number++;
        if (!row.is_sequence() || id_at >= row.size()) continue;
        const Value& id = row.at(id_at);
        if (!id.is_string() || id.as_string().empty()) continue;
        UniverseCard card;
        card.position = position_at < row.size() ? read_int(row.at(position_at)).value_or(fallback_position)
                                                 : fallback_position;
        card.card_id = id.as_string();
        const Value* name = name_at < row.size() ? &row.at(name_at) : nullptr;
        card.name = name != nullptr && name->is_string() && !name->as_string().empty() ? name->as_string()
                                                                                       : card.card_id;
        cards.push_back(std::move(card));
    }
    std::stable_sort(cards.begin(), cards.end(),
                     [](const UniverseCard& a, const UniverseCard& b) { return a.position < b.position; });
    return cards;
}

ImportRuntime import_runtime(account::Api& public_client, const std::optional<std::filesystem::path>& root,
                             const std::shared_ptr<cards::MetadataCatalogRepository>& catalog) {
    Value registry = account::fetch_active_card_collection(public_client, root, "Standard", catalog);
    Value timeline = timeline_from_public(public_client, registry);
    return ImportRuntime{std::move(registry), std::move(timeline)};
}

Value timeline_from_public(account::Api& public_client, const Value& registry) {
    return checked_import_timeline(registry, public_client.get_card_collection_timeline("Standard"));
}

Value checked_import_timeline(const Value& registry, const Value& answer) {
    if (!answer.is_map() || !answer["timeline"].is_map()) fail(PUBLIC_TIMELINE_UNAVAILABLE);
    const Value& timeline = answer["timeline"];
    if (whole(timeline, "universe_id") != whole(registry, "universe_id")) fail(TIMELINE_UNIVERSE_MISMATCH);
    if (hash_text(timeline["collection_hash"]) != hash_text(registry["collection_hash"])) {
        fail(TIMELINE_COLLECTION_MISMATCH);
    }
    if (whole(timeline, "mask_bits") != whole(registry, "mask_bits")) fail(TIMELINE_MASK_WIDTH_MISMATCH);
    if (!is_empty_value(timeline.find("deck_size_rules"))) return timeline;

    std::vector<std::string> card_ids;
    for (UniverseCard& card : universe_cards(registry["universe"])) card_ids.push_back(std::move(card.card_id));
    MutableValue copy = thaw(timeline);
    copy["deck_size_rules"] = cards::timeline_deck_size_rules(card_ids);
    return freeze(std::move(copy));
}

HistoricalMatchValidator::HistoricalMatchValidator(const Value& timeline) : patches_(timeline), sizes_(timeline) {}

Value HistoricalMatchValidator::validate(const Value& payload, double now) const {
    return contract::validate_match(
        payload, patches_.timeline(),
        [this] { return contract::TimelineReads{patches_.entries(), sizes_.special()}; }, now);
}

}  // namespace lorvane::store
