/*
 * Builds the rank, period and class choices of the global decks filters and converts the chosen
 * keys to and from a stored value. The lists serve both as the choices offered and as the check on
 * what is read back. A stored key that its list lacks gives way to the default, so a choice that
 * disappears from the lists does not survive reading.
 */
#include "features/catalog/global_decks/global_decks_filters.h"

#include <algorithm>

#include "contract/timeline.h"
#include "engine/catalog/deck_groups.h"
#include "engine/catalog/recorded_results.h"

namespace lorvane::catalog {

namespace {

// The first rank also admits every higher one, which its caption says here.
std::string global_decks_rank_caption(const engine::recorded::Choice& choice) {
    std::string caption(choice.caption);
    if (choice.key == "bronze_platinum") caption.append("+");
    return caption;
}

// Only the caption changes; the item keeps the key "expansion", which is what gets stored.
std::string global_decks_period_caption(const engine::recorded::Choice& choice) {
    if (choice.key == "expansion") return "Since expansion";
    return std::string(choice.caption);
}

// A missing name, a value that is not text and an unknown key all give the fallback. `stored` must
// be a map, which `read_filters` checks first.
std::string global_decks_pick(const Value& stored, std::string_view name,
                              const std::vector<GlobalDecksFilterItem>& items, std::string_view fallback) {
    const Value* found = stored.find(name);
    if (found != nullptr && found->is_string() && holds_filter_key(items, found->as_string())) {
        return found->as_string();
    }
    return std::string(fallback);
}

}  // namespace

// Built on the first call and shared from then on, so the returned reference stays valid for later
// callers; the period and class lists work the same way.
const std::vector<GlobalDecksFilterItem>& global_decks_rank_items() {
    static const std::vector<GlobalDecksFilterItem> items = [] {
        std::vector<GlobalDecksFilterItem> built;
        for (const auto& choice : engine::recorded::GLOBAL_RANKS) {
            built.push_back({global_decks_rank_caption(choice), std::string(choice.key)});
        }
        return built;
    }();
    return items;
}

const std::vector<GlobalDecksFilterItem>& global_decks_period_items() {
    static const std::vector<GlobalDecksFilterItem> items = [] {
        std::vector<GlobalDecksFilterItem> built;
        for (const auto& choice : engine::recorded::GLOBAL_WINDOWS) {
            built.push_back({global_decks_period_caption(choice), std::string(choice.key)});
        }
        return built;
    }();
    return items;
}

const std::vector<GlobalDecksFilterItem>& global_decks_class_items() {
    static const std::vector<GlobalDecksFilterItem> items = [] {
        std::vector<GlobalDecksFilterItem> built;
        // Goes in first, so the entry for all classes heads the list and its key passes the check
        // in `read_filters`.
        built.push_back({std::string(GLOBAL_DECKS_ALL_CLASSES_CAPTION), std::string(GLOBAL_DECKS_ALL_CLASSES)});
        for (const std::string_view key : contract::CLASS_NAMES) {
            // The key stands in as the caption for a class without a display name.
            std::string caption(key);
            for (const auto& [class_key, name] : contract::CLASS_DISPLAY_NAMES) {
                if (class_key == key) caption = std::string(name);
            }
            built.push_back({std::move(caption), std::string(key)});
        }
        return built;
    }();
    return items;
}

// An exact comparison: a key that differs in case does not match.
bool holds_filter_key(const std::vector<GlobalDecksFilterItem>& items, std::string_view key) {
    return std::any_of(items.begin(), items.end(), [&](const GlobalDecksFilterItem& item) { return item.key == key; });
}

GlobalDecksFilters default_global_decks_filters() {
    return {std::string(engine::DECK_GROUPS_DEFAULT_RANK), std::string(engine::DECK_GROUPS_DEFAULT_WINDOW),
            std::string(GLOBAL_DECKS_ALL_CLASSES)};
}

// Each field falls back on its own, so an unknown rank does not discard a valid period or class.
GlobalDecksFilters read_filters(const Value& stored) {
    GlobalDecksFilters filters = default_global_decks_filters();
    if (!stored.is_map()) return filters;
    filters.rank = global_decks_pick(stored, "rank", global_decks_rank_items(), filters.rank);
    filters.period = global_decks_pick(stored, "period", global_decks_period_items(), filters.period);
    filters.class_key = global_decks_pick(stored, "class", global_decks_class_items(), filters.class_key);
    return filters;
}

// These names must match the ones `read_filters` looks up; `class_key` is stored as "class". A
// differing name would silently bring back the default on the next read.
Value filters_value(const GlobalDecksFilters& filters) {
    return Value::map({{"rank", Value(filters.rank)},
                       {"period", Value(filters.period)},
                       {"class", Value(filters.class_key)}});
}

}  // namespace lorvane::catalog
