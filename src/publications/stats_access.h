#pragma once

// The "five-v1" rank cohorts of the statistics publication: the split of one
// native schema 3 publication, whose Legend buckets are nested, into five
// disjoint cohorts and four component publications, and the merge of the
// components back into one publication. Pure: inputs are never changed, and
// a failure returns nothing.

#include <array>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::publications {

// The disjoint cohorts, lower half first.
inline constexpr std::array<std::string_view, 5> COHORTS{
    "bronze_platinum", "diamond_legend_1001_plus", "legend_301_1000", "legend_101_300", "legend_1_100",
};
inline constexpr std::size_t LOWER_COHORTS = 2;

inline constexpr std::string_view FIVE_V1 = "five-v1";
inline constexpr std::string_view ARCHETYPES_COMPONENT = "archetypes";
inline constexpr std::string_view DECKS_COMPONENT = "decks";
inline constexpr std::string_view COMBINED_COMPONENT = "combined";

inline constexpr std::string_view INCONSISTENT_LEGEND_COUNTS = "Inconsistent Legend cohort counts";
inline constexpr std::string_view NATIVE_SCHEMA3_REQUIRED = "Rank isolation requires native Stats schema3";
inline constexpr std::string_view COMPONENT_COUNTS_MISMATCH = "Stats component counts mismatch";
inline constexpr std::string_view STATS_CELL_ROW_INVALID = "Invalid statistics cell row";
inline constexpr std::string_view STATS_COUNTS_OVERFLOW = "Statistics cell counts overflow";
inline constexpr std::string_view STATS_PUBLICATION_INVALID = "Invalid statistics publication";

inline constexpr std::string_view STATS_IDENTITY_MISMATCH = "Statistics identity mismatch: ";
inline constexpr std::string_view STATS_WINDOW_MISSING = "Statistics window missing from base: ";

// "Statistics identity mismatch: <field>".
[[nodiscard]] std::string stats_identity_mismatch(std::string_view field);
// "Statistics window missing from base: <window>".
[[nodiscard]] std::string stats_window_missing(std::string_view window);

// Cell rows [first index, second index, wins, losses]: the left rows by cell
// key (a later row replaces an earlier one), plus `sign` times each right
// row; the cells that are not 0/0, sorted by key. A row that is not a list
// starting with four integers is a ValueError STATS_CELL_ROW_INVALID (null
// counts as no rows); a negative cell a ValueError INCONSISTENT_LEGEND_COUNTS;
// arithmetic beyond int64 a ValueError STATS_COUNTS_OVERFLOW.
[[nodiscard]] Value combine_cells(const Value& left, const Value& right, int sign = +1);

// The four components of a native publication ("schema_version" the integer
// 3, else a ValueError NATIVE_SCHEMA3_REQUIRED): lower archetypes, Legend
// archetypes, lower decks, Legend decks.
[[nodiscard]] std::array<Value, 4> split_stats_components(const Value& native);
// The two archetype components (lower, Legend).
[[nodiscard]] std::array<Value, 2> split_stats(const Value& native);

// The base with the component's cohorts and ranks merged in; both must carry
// the same identity fields (else a ValueError stats_identity_mismatch), every
// window of the component must be in the base (else a MissingKeyError
// stats_window_missing), and a non-empty list may only be replaced by an
// equal one (else a ValueError COMPONENT_COUNTS_MISMATCH). A value that is not
// a map is a ValueError STATS_PUBLICATION_INVALID.
[[nodiscard]] Value merge_stats(const Value& base, const Value& component);

}  // namespace lorvane::publications
