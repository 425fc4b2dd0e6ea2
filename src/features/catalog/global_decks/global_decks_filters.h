#pragma once

// The three filters of the Global decks page (minimum rank, time period and
// class) as (caption, key) tables, the filters the page keeps in the account
// cache, and how a stored value reads back: anything that is not an object,
// or a key a table does not hold, gives that table's default.

#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace lorvane::catalog {

// The account cache key of the saved filters.
inline constexpr std::string_view GLOBAL_DECKS_FILTERS_KEY = "global_decks_filters";
inline constexpr std::string_view GLOBAL_DECKS_ALL_CLASSES = "all";
inline constexpr std::string_view GLOBAL_DECKS_ALL_CLASSES_CAPTION = "All classes";

struct GlobalDecksFilterItem {
    std::string caption;
    std::string key;
    friend bool operator==(const GlobalDecksFilterItem&, const GlobalDecksFilterItem&) = default;
};

// The minimum ranks, low to high; default "diamond_legend_1001_plus".
[[nodiscard]] const std::vector<GlobalDecksFilterItem>& global_decks_rank_items();
// The time periods; default "3d".
[[nodiscard]] const std::vector<GlobalDecksFilterItem>& global_decks_period_items();
// "All classes" first, then every class key with its display name.
[[nodiscard]] const std::vector<GlobalDecksFilterItem>& global_decks_class_items();

// True when `items` holds `key`.
[[nodiscard]] bool holds_filter_key(const std::vector<GlobalDecksFilterItem>& items, std::string_view key);

struct GlobalDecksFilters {
    std::string rank;
    std::string period;
    std::string class_key;
    friend bool operator==(const GlobalDecksFilters&, const GlobalDecksFilters&) = default;
};

[[nodiscard]] GlobalDecksFilters default_global_decks_filters();
// The filters of a stored value; see above for what falls back.
[[nodiscard]] GlobalDecksFilters read_filters(const Value& stored);
// {"rank", "period", "class"} in this order.
[[nodiscard]] Value filters_value(const GlobalDecksFilters& filters);

}  // namespace lorvane::catalog
