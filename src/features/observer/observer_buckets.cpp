/*
 * Counts the observations of an artifact by archetype, either from its row totals or over time. An
 * artifact has rows and a series of samples that name rows by index; compile_observer_table turns
 * both into small integers, and table_buckets sums the samples that pass the filters into time
 * windows. From the buckets come ranked rows and layers of points, which can be merged into
 * coarser ones. Keys are numbered in sorted order, and the layers rely on bins listing them that
 * way.
 */
#include "features/observer/observer_buckets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/error.h"
#include "contract/regions.h"

namespace lorvane::observer {

namespace {

// A JSON integer, or a double without a fraction inside int64.
std::optional<std::int64_t> integer_of(const Value& value) {
    if (value.is_int()) return value.as_int();
    if (value.is_double()) {
        const double d = value.as_double();
        // The bounds stay below 2^63 (about 9.22e18), because casting a double outside int64 is
        // undefined. 3.0 gives 3; 3.5 and NaN give none.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18) return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// Gives equal texts one id, the text's place in the pool, so that rows can be compared by number.
// The pool and its index must grow together.
std::int32_t intern(std::vector<std::string>& pool, std::map<std::string, std::int32_t, std::less<>>& index,
                    std::string_view text) {
    const auto found = index.find(text);
    if (found != index.end()) return found->second;
    const auto id = static_cast<std::int32_t>(pool.size());
    pool.emplace_back(text);
    index.emplace(std::string(text), id);
    return id;
}

std::int32_t find_in(const std::vector<std::string>& pool, std::string_view text) {
    const auto it = std::find(pool.begin(), pool.end(), text);
    // Ids start at 0, so -2 matches none: a filter on a text that no row has admits nothing
    // instead of being ignored.
    return it == pool.end() ? -2 : static_cast<std::int32_t>(it - pool.begin());
}

// The smallest multiple of the slot width strictly above `value`.
std::int64_t next_slot(std::int64_t value) {
    // Integer division cuts toward zero, so negative values are rounded down by hand: -1 has the
    // floor -width and the result 0. A value already on a slot gives the following one.
    const std::int64_t floor = value >= 0 ? value / OBSERVER_SLOT_SECONDS * OBSERVER_SLOT_SECONDS
                                          : -((-value + OBSERVER_SLOT_SECONDS - 1) / OBSERVER_SLOT_SECONDS) *
                                                OBSERVER_SLOT_SECONDS;
    return floor + OBSERVER_SLOT_SECONDS;
}

bool on_slot(std::int64_t value) { return value % OBSERVER_SLOT_SECONDS == 0; }

void normalise(std::vector<ObserverProjectionRow>& rows, std::int64_t& total) {
    std::sort(rows.begin(), rows.end(), [](const ObserverProjectionRow& a, const ObserverProjectionRow& b) {
        if (a.count != b.count) return a.count > b.count;
        return a.key() < b.key();
    });
    total = 0;
    for (const ObserverProjectionRow& row : rows) total += row.count;
    for (ObserverProjectionRow& row : rows) row.share = share_of(row.count, total);
}

}  // namespace

double share_of(std::int64_t count, std::int64_t total) noexcept {
    if (total == 0) return 0.0;
    // Counts past 2^53 lose digits as doubles, which can put a count a little
    // above its total; a part of a whole stays within 0–100%.
    return std::clamp(100.0 * static_cast<double>(count) / static_cast<double>(total), 0.0, 100.0);
}

// Reads a time leniently: doubles lose their fraction, text is read up to the first character that
// is no part of a number, and whatever cannot be read or does not fit gives 0. The text
// "1700000000.9" gives 1700000000.
std::int64_t artifact_time(const Value& artifact, std::string_view field) {
    const Value& value = artifact[field];
    if (value.is_int()) return value.as_int();
    if (value.is_double()) {
        const double d = value.as_double();
        return std::isfinite(d) && std::abs(d) < 9.2e18 ? static_cast<std::int64_t>(d) : 0;
    }
    if (value.is_string()) {
        const std::string& text = value.as_string();
        char* end = nullptr;
        const double d = std::strtod(text.c_str(), &end);
        return end != text.c_str() && std::isfinite(d) && std::abs(d) < 9.2e18 ? static_cast<std::int64_t>(d) : 0;
    }
    return 0;
}

// Compiles once what table_buckets can then query with different filters. Unreadable rows and
// samples are kept with unset fields instead of throwing, because the filters and the cutoff
// decide later whether they matter.
ObserverTable compile_observer_table(const Value& artifact) {
    ObserverTable table;
    if (!artifact.is_map()) return table;
    table.artifact = artifact;
    table.start = artifact_time(artifact, "start_at");
    table.end = artifact_time(artifact, "end_at");
    const Value* series = artifact.find("series");
    table.has_series = series != nullptr && !series->is_null();
    if (const Value& total = artifact["total"]; total.is_number()) table.published_total = total.as_double();

    std::map<std::string, std::int32_t, std::less<>> ranks;
    std::map<std::string, std::int32_t, std::less<>> classes;
    std::map<std::string, std::int32_t, std::less<>> tags;
    std::map<std::string, std::int32_t, std::less<>> regions;
    std::map<ArchetypeKey, std::int32_t> keys;
    std::vector<std::optional<ArchetypeKey>> row_keys;
    std::vector<std::string> class_keys;

    const Value& rows = artifact["rows"];
    if (rows.is_sequence()) {
        table.rows.reserve(rows.size());
        table.names.reserve(rows.size());
        for (const Value& row : rows.items()) {
            ObserverTable::Row compiled;
            std::optional<ArchetypeKey> key;
            std::string name;
            // Class names are collected from rows of other lengths too, so class_keys can hold a
            // class that no shaped row has.
            if (row.is_sequence() && row.size() >= 2 && row.at(1).is_string()) {
                class_keys.push_back(row.at(1).as_string());
            }
            // The columns are rank, class, id, tag, name and count, with the region as an optional
            // seventh; without it the row counts as UNKNOWN_REGION.
            if (row.is_sequence() && (row.size() == 6 || row.size() == 7)) {
                compiled.shaped = true;
                if (row.at(0).is_string()) compiled.rank = intern(table.ranks, ranks, row.at(0).as_string());
                if (row.at(1).is_string()) compiled.cls = intern(table.classes, classes, row.at(1).as_string());
                if (row.at(3).is_string()) compiled.tag = intern(table.tags, tags, row.at(3).as_string());
                const std::string region = row.size() == 7 ? contract::normalize_region(row.at(6))
                                                           : std::string(contract::UNKNOWN_REGION);
                compiled.region = intern(table.regions, regions, region);
                const std::optional<std::int64_t> id = integer_of(row.at(2));
                if (compiled.cls >= 0 && compiled.tag >= 0 && id) {
                    key = ArchetypeKey{row.at(1).as_string(), *id, row.at(3).as_string()};
                    keys.emplace(*key, 0);
                }
                if (row.at(4).is_string()) name = row.at(4).as_string();
            }
            // A malformed row is pushed as well: samples name rows by index, so dropping one would
            // shift the rows after it. names and row_keys grow in step for the same reason.
            table.rows.push_back(compiled);
            table.names.push_back(std::move(name));
            row_keys.push_back(std::move(key));
        }
    }
    std::int32_t next = 0;
    // The map yields its keys in sorted order: keys first seen as C, A, B get 2, 0, 1. Rows get
    // their numbers after this pass, when the set is complete.
    for (auto& [key, index] : keys) {
        index = next++;
        table.keys.push_back(key);
    }
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        if (row_keys[i]) table.rows[i].key = keys.at(*row_keys[i]);
    }
    std::sort(class_keys.begin(), class_keys.end());
    class_keys.erase(std::unique(class_keys.begin(), class_keys.end()), class_keys.end());
    table.class_keys = std::move(class_keys);

    // The slots: start itself, then every multiple of the slot width below the end.
    const std::int64_t second = next_slot(table.start);
    if (table.end > table.start) {
        // The end is exclusive. If the width were 3600, a start of 1000 and an end of 7300 would
        // make second 3600 and the count 1 + (3699 / 3600 + 1) = 3: the slots 1000, 3600 and 7200.
        // An end of 7200 would give 2.
        table.slots = 1 + (second < table.end ? (table.end - 1 - second) / OBSERVER_SLOT_SECONDS + 1 : 0);
    }
    if (table.has_series && series->is_sequence()) {
        table.samples.reserve(series->size());
        for (const Value& sample : series->items()) {
            ObserverTable::Sample compiled;
            if (sample.is_sequence() && sample.size() == 3) {
                const Value& stamp = sample.at(0);
                if (stamp.is_number() && table.slots > 0) {
                    const double d = stamp.as_double();
                    if (std::isfinite(d) && std::abs(d) < 9.2e18) {
                        const auto at = static_cast<std::int64_t>(d);
                        std::int64_t ordinal = -1;
                        // The start has a slot even when it lies between two multiples; other
                        // stamps must fall exactly on a multiple inside the span, or they get no
                        // slot.
                        if (at == table.start) {
                            ordinal = 0;
                        } else if (at > table.start && at < table.end && on_slot(at)) {
                            ordinal = (at - second) / OBSERVER_SLOT_SECONDS + 1;
                        }
                        // Slots are counted back from the newest, which is 0: with three slots,
                        // ordinal 0 becomes 2. A cutoff drops the oldest slots, so the numbers of
                        // the kept ones do not depend on it.
                        const std::int64_t back = table.slots - 1 - ordinal;
                        if (ordinal >= 0 && back <= std::numeric_limits<std::int32_t>::max()) {
                            compiled.slot = static_cast<std::int32_t>(back);
                        }
                    }
                }
                const std::optional<std::int64_t> row = integer_of(sample.at(1));
                if (row && *row >= 0 && *row < static_cast<std::int64_t>(table.rows.size())) {
                    compiled.row = static_cast<std::int32_t>(*row);
                }
                // -1 marks a count that is no whole number. It is refused later, and only if the
                // sample's slot is kept and its row admitted.
                compiled.count = integer_of(sample.at(2)).value_or(-1);
            }
            table.samples.push_back(compiled);
        }
    }
    return table;
}

// Sums the samples of the admitted rows into windows. A slot belongs to the window in which it
// starts, measured from the first kept slot. Without a series, with an empty span or with a cutoff
// past the last slot, the result has no bins.
ObserverBuckets table_buckets(const ObserverTable& table, const ObserverFilters& filters,
                              std::optional<std::int64_t> cutoff, std::int64_t interval, bool raw_intervals) {
    if (interval < OBSERVER_SLOT_SECONDS || interval % OBSERVER_SLOT_SECONDS != 0) {
        throw ValueError(std::string(INTERVAL_NOT_MULTIPLE));
    }
    ObserverBuckets buckets;
    buckets.end = table.end;
    buckets.interval = interval;
    const std::int64_t start = table.start;
    const std::int64_t end = table.end;
    if (!table.has_series || end <= start) return buckets;

    // The kept slots: from the first at or after the cutoff; windows start
    // at that slot (the anchor).
    const std::int64_t second = next_slot(start);
    const auto slot_at = [&](std::int64_t ordinal) {
        return ordinal == 0 ? start : second + (ordinal - 1) * OBSERVER_SLOT_SECONDS;
    };
    std::int64_t first_kept = 0;
    if (cutoff && start < *cutoff) {
        // A cutoff between two slots moves up to the next one, so a slot begun before it is
        // dropped whole. With a width of 3600, a start of 1000 and a cutoff of 4000, the anchor is
        // 7200 and first_kept is 3600 / 3600 + 1 = 2.
        const std::int64_t anchor = std::max(second, on_slot(*cutoff) ? *cutoff : next_slot(*cutoff));
        first_kept = (anchor - second) / OBSERVER_SLOT_SECONDS + 1;
    }
    const std::int64_t kept = table.slots - first_kept;
    if (kept <= 0 || kept > std::numeric_limits<std::int32_t>::max()) return buckets;
    const std::int64_t anchor = slot_at(first_kept);
    // The window of each kept slot, by the slot's place before the end.
    std::vector<std::int32_t> window_of(static_cast<std::size_t>(kept));
    for (std::int64_t k = first_kept; k < table.slots; ++k) {
        // The index counts back from the newest slot, as the samples' slots do. With an anchor of
        // 3600 and an interval of 7200, the slots 3600, 7200 and 10800 fall in windows 0, 0 and 1.
        window_of[static_cast<std::size_t>(table.slots - 1 - k)] =
            static_cast<std::int32_t>(raw_intervals ? k - first_kept : (slot_at(k) - anchor) / interval);
    }
    const std::int64_t windows = window_of.front() + 1;

    // The admitted rows with their archetype.
    std::vector<char> rank_ok(table.ranks.size());
    for (std::size_t i = 0; i < table.ranks.size(); ++i) rank_ok[i] = rank_matches(table.ranks[i], filters.rank) ? 1 : 0;
    // Rows whose rank is no text are judged as if it were blank.
    const bool blank_rank_ok = rank_matches("", filters.rank);
    const std::int32_t cls = filters.player_class ? find_in(table.classes, *filters.player_class) : -1;
    const std::int32_t tag = filters.source ? find_in(table.tags, *filters.source) : -1;
    const std::int32_t region =
        filters.region ? find_in(table.regions, contract::normalize_region(*filters.region)) : -1;
    std::vector<std::int32_t> admitted(table.rows.size(), -1);
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        const ObserverTable::Row& row = table.rows[i];
        if (!row.shaped || row.key < 0) continue;
        if (!(row.rank >= 0 ? rank_ok[static_cast<std::size_t>(row.rank)] != 0 : blank_rank_ok)) continue;
        if (filters.player_class && row.cls != cls) continue;
        if (filters.source && row.tag != tag) continue;
        if (filters.region && row.region != region) continue;
        admitted[i] = row.key;
    }

    const auto key_count = static_cast<std::int64_t>(table.keys.size());
    // One flat table of windows by keys: with 3 keys, window 2 and key 1 meet in cell 2 * 3 + 1 =
    // 7.
    std::vector<std::int64_t> sums(static_cast<std::size_t>(windows * key_count), 0);
    std::vector<std::int64_t> totals(table.keys.size(), 0);
    std::vector<std::int64_t> last_row(table.keys.size(), -1);
    const auto kept_slots = static_cast<std::uint32_t>(kept);
    for (const ObserverTable::Sample& sample : table.samples) {
        // One unsigned comparison skips two cases: slots older than the cutoff, and a negative
        // slot, which turns into a number above any kept count.
        if (static_cast<std::uint32_t>(sample.slot) >= kept_slots) continue;
        // The order of the checks decides what throws. A bad row index in a kept slot throws
        // whatever the filters are, whereas a bad count throws only when its row is admitted.
        if (sample.row < 0) throw ValueError(std::string(INVALID_SERIES_IDENTITY));
        const std::int32_t key = admitted[static_cast<std::size_t>(sample.row)];
        if (key < 0) continue;
        if (sample.count < 0) throw ValueError(std::string(INVALID_OBSERVATION_COUNT));
        const std::int64_t window = window_of[static_cast<std::size_t>(sample.slot)];
        sums[static_cast<std::size_t>(window * key_count + key)] += sample.count;
        totals[static_cast<std::size_t>(key)] += sample.count;
        // The last sample of a key, in series order, decides which row gives its name. Being set
        // also marks the key as observed, even when its counts are 0.
        last_row[static_cast<std::size_t>(key)] = sample.row;
    }

    buckets.bins.resize(static_cast<std::size_t>(windows));
    for (std::int64_t w = 0; w < windows; ++w) {
        ObserverBin& bin = buckets.bins[static_cast<std::size_t>(w)];
        // A raw window starts at its slot, since the first slot may be shorter than the others and
        // adding intervals to the anchor could then miss the later ones.
        bin.at = raw_intervals ? slot_at(first_kept + w) : anchor + w * interval;
        const std::int64_t* row = sums.data() + w * key_count;
        for (std::int64_t k = 0; k < key_count; ++k) {
            // Zero counts are left out, but the bin itself stays, so a quiet window has a total of
            // 0 and leaves no gap.
            if (row[k] == 0) continue;
            bin.counts.emplace_back(table.keys[static_cast<std::size_t>(k)], row[k]);
            bin.total += row[k];
        }
    }
    for (std::size_t k = 0; k < table.keys.size(); ++k) {
        if (last_row[k] < 0) continue;
        buckets.names.emplace(table.keys[k], table.names[static_cast<std::size_t>(last_row[k])]);
        buckets.totals.emplace(table.keys[k], totals[k]);
    }
    return buckets;
}

// Ranks the counts of the rows themselves, without the series, merging rows that share an
// archetype. Unlike table_buckets it throws on malformed rows: the length is checked before the
// filters, the count and the identity only for rows that pass them.
std::pair<std::vector<ObserverProjectionRow>, std::int64_t> table_rows(const ObserverTable& table,
                                                                       const ObserverFilters& filters) {
    std::map<ArchetypeKey, std::pair<std::string, std::int64_t>> merged;
    const Value& rows = table.artifact["rows"];
    if (rows.is_sequence()) {
        for (const Value& row : rows.items()) {
            if (!row.is_sequence() || (row.size() != 6 && row.size() != 7)) {
                throw ValueError(std::string(INVALID_OBSERVER_ROW));
            }
            if (!row_matches(row, filters.rank, filters.player_class, filters.region, filters.source)) continue;
            const std::optional<std::int64_t> count = integer_of(row.at(5));
            if (!count || *count < 0) throw ValueError(std::string(INVALID_OBSERVATION_COUNT));
            const std::optional<std::int64_t> id = integer_of(row.at(2));
            if (!row.at(1).is_string() || !row.at(3).is_string() || !id) {
                throw ValueError(std::string(INVALID_OBSERVER_ROW));
            }
            ArchetypeKey key{row.at(1).as_string(), *id, row.at(3).as_string()};
            const auto found = merged.find(key);
            if (found != merged.end()) {
                // Only the count is added: the name of the first row stays, where table_buckets
                // takes that of the last sample.
                found->second.second += *count;
            } else {
                merged.emplace(std::move(key),
                               std::pair{row.at(4).is_string() ? row.at(4).as_string() : std::string(), *count});
            }
        }
    }
    std::vector<ObserverProjectionRow> out;
    for (const auto& [key, entry] : merged) {
        if (entry.second == 0) continue;
        out.push_back({key.cls, key.id, key.tag, entry.first, entry.second, 0});
    }
    std::int64_t total = 0;
    normalise(out, total);
    return {std::move(out), total};
}

ObserverBuckets build_observation_buckets(const Value& artifact, const Value& rank,
                                          const std::optional<std::string>& player_class,
                                          const std::optional<std::string>& region,
                                          const std::optional<std::string>& source,
                                          std::optional<std::int64_t> cutoff, std::int64_t interval,
                                          bool raw_intervals) {
    if (interval < OBSERVER_SLOT_SECONDS || interval % OBSERVER_SLOT_SECONDS != 0) {
        throw ValueError(std::string(INTERVAL_NOT_MULTIPLE));
    }
    return table_buckets(compile_observer_table(artifact), {rank, player_class, region, source}, cutoff, interval,
                         raw_intervals);
}

std::pair<std::vector<ObserverProjectionRow>, std::int64_t> rows_from_buckets(const ObserverBuckets& buckets) {
    std::vector<ObserverProjectionRow> rows;
    for (const auto& [key, total] : buckets.totals) {
        if (total == 0) continue;
        const auto name = buckets.names.find(key);
        rows.push_back({key.cls, key.id, key.tag, name != buckets.names.end() ? name->second : std::string(), total, 0});
    }
    std::int64_t total = 0;
    normalise(rows, total);
    return {std::move(rows), total};
}

std::pair<std::vector<ObserverProjectionRow>, std::int64_t> observation_rows(
    const Value& artifact, const Value& rank, const std::optional<std::string>& player_class,
    const std::optional<std::string>& region, const std::optional<std::string>& source) {
    ObserverTable table;
    // table_rows reads nothing but the artifact, so the table needs no compiling.
    if (artifact.is_map()) table.artifact = artifact;
    return table_rows(table, {rank, player_class, region, source});
}

// Picks the archetypes with the largest totals, at least one whatever the limit, and gives each a
// point per bin; the rest are summed in one layer without a key.
std::vector<ObserverLayer> layers_from_buckets(const ObserverBuckets& buckets, std::int64_t limit,
                                               const std::optional<ArchetypeKey>& tracked) {
    std::vector<std::pair<const ArchetypeKey*, std::int64_t>> order;
    for (const auto& [key, total] : buckets.totals) {
        if (total != 0) order.emplace_back(&key, total);
    }
    const auto by_total = [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return *a.first < *b.first;
    };
    std::stable_sort(order.begin(), order.end(), by_total);
    const auto shown_count = static_cast<std::size_t>(std::max<std::int64_t>(1, limit));
    std::vector<std::pair<const ArchetypeKey*, std::int64_t>> shown(
        order.begin(), order.begin() + static_cast<std::ptrdiff_t>(std::min(shown_count, order.size())));
    if (tracked) {
        const auto in = [&](const auto& list) {
            return std::find_if(list.begin(), list.end(), [&](const auto& e) { return *e.first == *tracked; });
        };
        // A tracked archetype outside the top takes the last shown place. With a limit of 3,
        // totals A 9, B 7, C 5, D 2 and D tracked, A, B and D are shown and C goes to Other. One
        // without observations is not in order and changes nothing.
        const auto found = in(order);
        if (found != order.end() && in(shown) == shown.end()) {
            shown.resize(shown_count - 1);
            shown.push_back(*found);
            std::stable_sort(shown.begin(), shown.end(), by_total);
        }
    }

    std::vector<ObserverLayer> layers;
    layers.reserve(shown.size() + 1);
    // Every observed key with its layer, in key order, for one merge per bin.
    std::vector<std::pair<const ArchetypeKey*, std::size_t>> lookup;
    lookup.reserve(order.size());
    for (const auto& [key, total] : shown) {
        const auto name = buckets.names.find(*key);
        layers.push_back({*key, name != buckets.names.end() ? name->second : std::string(), {}});
        lookup.emplace_back(key, layers.size() - 1);
    }
    const bool remainder = order.size() > shown.size();
    if (remainder) {
        layers.push_back({std::nullopt, "Other", {}});
        for (const auto& entry : order) {
            if (std::find_if(shown.begin(), shown.end(), [&](const auto& s) { return s.first == entry.first; }) ==
                shown.end()) {
                lookup.emplace_back(entry.first, layers.size() - 1);
            }
        }
    }
    std::sort(lookup.begin(), lookup.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });

    std::vector<std::int64_t> counts(layers.size());
    for (ObserverLayer& layer : layers) layer.points.reserve(buckets.bins.size());
    for (const ObserverBin& bin : buckets.bins) {
        std::fill(counts.begin(), counts.end(), 0);
        auto cursor = lookup.begin();
        // Merges two lists in key order, so the cursor never has to go back. Other collects
        // several keys, hence the sum.
        for (const auto& [key, count] : bin.counts) {
            while (cursor != lookup.end() && *cursor->first < key) ++cursor;
            if (cursor != lookup.end() && *cursor->first == key) counts[cursor->second] += count;
        }
        const std::int64_t end = std::min(bin.at + buckets.interval, buckets.end);
        for (std::size_t i = 0; i < layers.size(); ++i) {
            // The share is taken of the whole bin, including what went to Other, so showing fewer
            // layers does not raise it.
            layers[i].points.push_back({bin.at, end, counts[i], bin.total, share_of(counts[i], bin.total), {}, {}});
        }
    }
    return layers;
}

// Merges each run of factor points into one, the last run being shorter when they do not divide
// evenly: 5 points by 2 give 3. A factor of 1 or less returns the layers unchanged.
std::vector<ObserverLayer> grouped_layers(const std::vector<ObserverLayer>& layers, std::int64_t factor) {
    if (factor <= 1 || layers.empty()) return layers;
    const auto step = static_cast<std::size_t>(factor);
    std::vector<ObserverLayer> out;
    out.reserve(layers.size());
    for (const ObserverLayer& layer : layers) {
        ObserverLayer grouped{layer.key, layer.name, {}};
        grouped.points.reserve((layer.points.size() + step - 1) / step);
        for (std::size_t i = 0; i < layer.points.size(); i += step) {
            const std::size_t stop = std::min(layer.points.size(), i + step);
            ObserverPoint point{layer.points[i].at, layer.points[stop - 1].end, 0, 0, 0, {}, {}};
            for (std::size_t j = i; j < stop; ++j) {
                point.count += layer.points[j].count;
                point.total += layer.points[j].total;
            }
            // Shares are computed from the sums, not averaged: 1 of 2 and 0 of 8 give 1 of 10,
            // which is 10%, not 25%.
            point.share = share_of(point.count, point.total);
            grouped.points.push_back(point);
        }
        out.push_back(std::move(grouped));
    }
    return out;
}

// Finds the least grouping, of 1, 2 or 4, at which at least three quarters of the points have
// observations, and returns it with the layers; 4 is used when none does.
std::pair<std::vector<ObserverLayer>, std::int64_t> overview_layers(const std::vector<ObserverLayer>& layers) {
    if (layers.empty()) return {layers, 1};
    for (const std::int64_t factor : {1, 2, 4}) {
        std::vector<ObserverLayer> grouped = grouped_layers(layers, factor);
        // One layer is enough to judge by, since layers_from_buckets gives the layers of a bin the
        // same total.
        const std::vector<ObserverPoint>& points = grouped.front().points;
        const auto observed = std::count_if(points.begin(), points.end(), [](const ObserverPoint& p) { return p.total != 0; });
        // Compared in whole numbers: of 8 points, 6 observed pass (24 >= 24) and 5 do not (20 <
        // 24).
        if (points.empty() || observed * 4 >= static_cast<std::ptrdiff_t>(points.size()) * 3) {
            return {std::move(grouped), factor};
        }
    }
    return {grouped_layers(layers, 4), 4};
}

std::vector<ObserverLayer> observation_layers(const Value& artifact, const Value& rank,
                                              const std::optional<std::string>& player_class,
                                              const std::optional<std::string>& region,
                                              const std::optional<std::string>& source,
                                              std::optional<std::int64_t> cutoff, std::int64_t limit,
                                              const std::optional<ArchetypeKey>& tracked, std::int64_t interval) {
    return layers_from_buckets(
        build_observation_buckets(artifact, rank, player_class, region, source, cutoff, interval), limit, tracked);
}

// Gives one point per slot from start to end, empty slots included. With an archetype the count is
// its own while the total stays that of the bin; without one both are the same, so the share is
// 100 or 0.
std::vector<ObserverPoint> observation_timeline(const Value& artifact, const Value& rank,
                                                const std::optional<std::string>& player_class,
                                                const std::optional<ArchetypeKey>& archetype,
                                                const std::optional<std::string>& region) {
    const ObserverBuckets buckets = build_observation_buckets(artifact, rank, player_class, region, std::nullopt,
                                                              std::nullopt, OBSERVER_SLOT_SECONDS, true);
    std::vector<ObserverPoint> points;
    points.reserve(buckets.bins.size());
    for (const ObserverBin& bin : buckets.bins) {
        std::int64_t count = bin.total;
        if (archetype) {
            count = 0;
            for (const auto& [key, value] : bin.counts) {
                if (key == *archetype) count = value;
            }
        }
        // next_slot gives the true end of a first slot that starts between two multiples: with a
        // width of 3600, 1000 ends at 3600, not 4600.
        points.push_back({bin.at, std::min(next_slot(bin.at), buckets.end), count, bin.total,
                          share_of(count, bin.total), {}, {}});
    }
    return points;
}

}  // namespace lorvane::observer
