/*
 * Regroups the win and loss rows of a native publication from rank buckets into five cohorts, and
 * joins the resulting components again. split_stats_components sends each window through
 * window_cohorts once per row kind; that adds and subtracts buckets with combine_cells, and the
 * cohorts are then dealt out to four components. merge_stats goes the other way: it demands equal
 * identity fields and fills a base with the rows of one component. Inputs are not modified, and
 * malformed or contradictory data ends in an exception instead of a partial result.
 */
#include "publications/stats_access.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/text.h"

namespace lorvane::publications {
namespace {

using Entries = std::vector<Value::Entry>;

constexpr std::array<std::string_view, 2> ROW_KINDS{"a", "d"};
// Compared in this order by merge_stats, so the first differing field is the one named in the
// error. The ranks, stats and stats_component fields are absent because they differ between
// components by design.
constexpr std::array<std::string_view, 7> IDENTITY_FIELDS{
    "schema_version", "stats_access", "universe_id", "version", "classifier_version", "archetypes", "decks",
};

// The first four columns of a row: first and second together are the key of a cell, wins and
// losses its counts.
struct CellRow {
    std::int64_t first;
    std::int64_t second;
    std::int64_t wins;
    std::int64_t losses;
};

const Value::Items& rows_of(const Value& rows) {
    // A reference is returned, so the empty list for a null value has to outlive the call.
    static const Value::Items none;
    if (rows.is_null()) return none;
    if (!rows.is_sequence()) throw ValueError(std::string(STATS_CELL_ROW_INVALID));
    return rows.items();
}

CellRow read_row(const Value& row) {
    // Further columns are accepted but not read, so they are missing from the rows combine_cells
    // rebuilds.
    if (!row.is_sequence() || row.size() < 4) throw ValueError(std::string(STATS_CELL_ROW_INVALID));
    const Value::Items& v = row.items();
    for (std::size_t i = 0; i < 4; ++i) {
        if (!v[i].is_int()) throw ValueError(std::string(STATS_CELL_ROW_INVALID));
    }
    return {v[0].as_int(), v[1].as_int(), v[2].as_int(), v[3].as_int()};
}

std::int64_t add_scaled(std::int64_t total, std::int64_t sign, std::int64_t count) {
    std::int64_t scaled = 0;
    // Signed overflow is undefined in C++, so the builtins detect it. The product needs the check
    // too: -1 times the smallest 64-bit integer does not fit.
    if (__builtin_mul_overflow(sign, count, &scaled) || __builtin_add_overflow(total, scaled, &total)) {
        throw ValueError(std::string(STATS_COUNTS_OVERFLOW));
    }
    return total;
}

// Returns a copy the caller may change freely. A value that is not a map counts as having no
// entries.
Entries entries_of(const Value& value) { return value.is_map() ? value.as_map().entries() : Entries{}; }

// The map with `changes` applied: a changed key keeps its position, a new one
// is appended, a removed one dropped.
Value with_fields(const Value& map, Entries changes, std::string_view removed = {}) {
    Entries entries = entries_of(map);
    if (!removed.empty()) std::erase_if(entries, [&](const Value::Entry& e) { return e.first == removed; });
    // No old entry is looked up here: a changed key is pushed a second time, and its keeping one
    // place rests on how Value::map treats repeated keys.
    for (Value::Entry& change : changes) entries.push_back(std::move(change));
    return Value::map(std::move(entries));
}

// The pointer goes into the vector itself, so it is invalid once the vector grows.
Value::Entry* find_entry(Entries& entries, std::string_view key) {
    for (Value::Entry& entry : entries) {
        if (entry.first == key) return &entry;
    }
    return nullptr;
}

// The five cohorts of one window of a native publication, for one row kind.
std::array<Value, 5> window_cohorts(const Value& window, std::string_view kind) {
    auto rows = [&](std::string_view bucket) -> Value {
        const Value& list = window[bucket][kind];
        return list.is_null() ? Value::list({}) : list;
    };
    Value lower = Value::list({});
    for (std::string_view bucket : {"bronze", "silver", "gold", "platinum"}) lower = combine_cells(lower, rows(bucket));
    // Subtracting works because the Legend buckets nest: legend includes top1000, which includes
    // top300, which includes top100. If one cell has 50, 20, 8 and 3 wins in them, the parts are
    // 30, 12, 5 and 3, which add up to 50 again. The 30 join diamond.
    const Value legend_beyond_1000 = combine_cells(rows("legend"), rows("top1000"), -1);
    const Value diamond_legend = combine_cells(rows("diamond"), legend_beyond_1000);
    const Value legend_301_1000 = combine_cells(rows("top1000"), rows("top300"), -1);
    const Value legend_101_300 = combine_cells(rows("top300"), rows("top100"), -1);
    // The top 100 rows are published as they are: not re-sorted, zero rows kept.
    return {lower, diamond_legend, legend_301_1000, legend_101_300, rows("top100")};
}

Value cohort_ranks(std::size_t begin, std::size_t end) {
    Value::Items ranks;
    for (std::size_t i = begin; i < end; ++i) ranks.emplace_back(COHORTS[i]);
    return Value::list(std::move(ranks));
}

}  // namespace

std::string stats_identity_mismatch(std::string_view field) {
    return std::string(STATS_IDENTITY_MISMATCH) + std::string(field);
}

std::string stats_window_missing(std::string_view window) {
    return std::string(STATS_WINDOW_MISSING) + std::string(window);
}

Value combine_cells(const Value& left, const Value& right, int sign) {
    std::map<std::pair<std::int64_t, std::int64_t>, std::pair<std::int64_t, std::int64_t>> cells;
    for (const Value& row : rows_of(left)) {
        const CellRow cell = read_row(row);
        // A key repeated in left keeps its last row, while repeats in right accumulate.
        cells[{cell.first, cell.second}] = {cell.wins, cell.losses};
    }
    for (const Value& row : rows_of(right)) {
        const CellRow cell = read_row(row);
        // A key found only in right starts at zero wins and losses. With sign -1 any positive
        // count there turns negative and is refused below.
        auto& [wins, losses] = cells[{cell.first, cell.second}];
        wins = add_scaled(wins, sign, cell.wins);
        losses = add_scaled(losses, sign, cell.losses);
    }
    Value::Items result;
    // Checked only after all right rows are applied, as several of them may touch one cell.
    for (const auto& [key, counts] : cells) {
        if (counts.first < 0 || counts.second < 0) throw ValueError(std::string(INCONSISTENT_LEGEND_COUNTS));
    }
    for (const auto& [key, counts] : cells) {
        // Only a cell with both counts at zero is dropped; 0 wins and 2 losses stay. The map's
        // order leaves the rows sorted by first, then second.
        if (counts.first == 0 && counts.second == 0) continue;
        result.push_back(Value::list({key.first, key.second, counts.first, counts.second}));
    }
    return Value::list(std::move(result));
}

std::array<Value, 4> split_stats_components(const Value& native) {
    const Value* schema = native.find("schema_version");
    if (schema == nullptr || !schema->is_int() || schema->as_int() != 3) {
        throw ValueError(std::string(NATIVE_SCHEMA3_REQUIRED));
    }
    // stats[component] is the window map of lower archetypes, Legend
    // archetypes, lower decks, Legend decks.
    std::array<Entries, 4> stats;
    for (const auto& [key, window] : entries_of(native["stats"])) {
        const std::array<Value, 5> archetype_rows = window_cohorts(window, "a");
        const std::array<Value, 5> deck_rows = window_cohorts(window, "d");
        std::array<Entries, 4> blocks;
        for (std::size_t i = 0; i < COHORTS.size(); ++i) {
            // half picks the lower or the Legend cohorts and adding 2 moves from archetypes to
            // decks. A Legend cohort thus goes to blocks 1 and 3, each block holding an empty list
            // for the other kind.
            const std::size_t half = i < LOWER_COHORTS ? 0 : 1;
            const std::string cohort(COHORTS[i]);
            blocks[half].emplace_back(cohort, Value::map({{"a", archetype_rows[i]}, {"d", Value::list({})}}));
            blocks[half + 2].emplace_back(cohort, Value::map({{"a", Value::list({})}, {"d", deck_rows[i]}}));
        }
        for (std::size_t c = 0; c < 4; ++c) stats[c].emplace_back(key, Value::map(std::move(blocks[c])));
    }
    std::array<Value, 4> components;
    for (std::size_t c = 0; c < 4; ++c) {
        const bool lower = c % 2 == 0;
        // Starts from the whole native map, so the identity fields merge_stats compares are
        // carried into each component.
        components[c] = with_fields(
            native,
            {
                {"stats_access", FIVE_V1},
                {"ranks", lower ? cohort_ranks(0, LOWER_COHORTS) : cohort_ranks(LOWER_COHORTS, COHORTS.size())},
                {"stats", Value::map(std::move(stats[c]))},
                {"stats_component", c < 2 ? ARCHETYPES_COMPONENT : DECKS_COMPONENT},
            },
            "observer");
    }
    return components;
}

std::array<Value, 2> split_stats(const Value& native) {
    // Deck rows are computed here too and then dropped, so bad deck rows make this call fail as
    // well.
    std::array<Value, 4> components = split_stats_components(native);
    return {std::move(components[0]), std::move(components[1])};
}

Value merge_stats(const Value& base, const Value& component) {
    if (!base.is_map() || !component.is_map()) throw ValueError(std::string(STATS_PUBLICATION_INVALID));
    for (std::string_view field : IDENTITY_FIELDS) {
        const Value& ours = base[field];
        const Value& theirs = component[field];
        if (!(ours == theirs)) throw ValueError(stats_identity_mismatch(field));
    }

    Value::Items ranks;
    // The union keeps the base's order and appends new ranks in the component's order: A, B joined
    // with B, C gives A, B, C.
    const Value& base_ranks = base["ranks"];
    if (base_ranks.is_sequence()) ranks = base_ranks.items();
    const Value& added_ranks = component["ranks"];
    if (added_ranks.is_sequence()) {
        for (const Value& rank : added_ranks.items()) {
            if (std::find(ranks.begin(), ranks.end(), rank) == ranks.end()) ranks.push_back(rank);
        }
    }

    Entries windows = entries_of(base["stats"]);
    for (const auto& [window_key, window] : entries_of(component["stats"])) {
        Value::Entry* target_window = find_entry(windows, window_key);
        // The base must already hold each window of the component; windows found only in the base
        // pass through unchanged.
        if (target_window == nullptr) throw MissingKeyError(stats_window_missing(window_key));
        // A working copy: changes reach the window only when it is written back after the cohort
        // loop.
        Entries blocks = entries_of(target_window->second);
        for (const auto& [cohort, block] : entries_of(window)) {
            Value::Entry* target = find_entry(blocks, cohort);
            if (target == nullptr || !target->second.is_map()) {
                const Value created = Value::map({{"a", Value::list({})}, {"d", Value::list({})}});
                if (target == nullptr) {
                    blocks.emplace_back(cohort, created);
                    // Taken after the append, because growing the vector may move its entries.
                    target = &blocks.back();
                } else {
                    target->second = created;
                }
            }
            Entries changes;
            for (std::string_view kind : ROW_KINDS) {
                const Value* rows = block.find(kind);
                if (is_empty_value(rows)) continue;
                const Value* current = target->second.find(kind);
                // Rows are never added up here. Equal rows pass, so merging the same component
                // twice does no harm, but two different non-empty lists for one cohort and kind
                // are refused.
                if (!is_empty_value(current) && !(*current == *rows)) {
                    throw ValueError(std::string(COMPONENT_COUNTS_MISMATCH));
                }
                changes.emplace_back(std::string(kind), *rows);
            }
            if (!changes.empty()) target->second = with_fields(target->second, std::move(changes));
        }
        target_window->second = Value::map(std::move(blocks));
    }

    // All other fields come from the base; those found only in the component are not taken over.
    return with_fields(base, {
                                 {"ranks", Value::list(std::move(ranks))},
                                 {"stats", Value::map(std::move(windows))},
                                 {"stats_component", COMBINED_COMPONENT},
                             });
}

}  // namespace lorvane::publications
