#pragma once

// The Spy Reports projection: the admitted observations of an Observer
// artifact summed into aligned windows, the projection rows with their field
// shares, and the per-archetype time series (layers) with the overview
// grouping of sparse windows. Everything here is a pure function of its
// inputs; results are plain values that callers share read-only.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"
#include "features/observer/observer_query.h"

namespace lorvane::observer {

inline constexpr std::string_view INTERVAL_NOT_MULTIPLE = "Observation interval must be a multiple of 30 minutes";
inline constexpr std::string_view INVALID_SERIES_IDENTITY = "Invalid Observer series identity";
inline constexpr std::string_view INVALID_OBSERVATION_COUNT = "Invalid observation count";
inline constexpr std::string_view INVALID_OBSERVER_ROW = "Invalid Observer row";

// The width of one published slot.
inline constexpr std::int64_t OBSERVER_SLOT_SECONDS = 1800;

// One window: its start and the counts of the archetypes observed in it, in
// key order (a window without observations holds none).
struct ObserverBin {
    std::int64_t at = 0;
    std::vector<std::pair<ArchetypeKey, std::int64_t>> counts;
    std::int64_t total = 0;  // the sum of counts
};

struct ObserverBuckets {
    std::int64_t end = 0;
    std::int64_t interval = OBSERVER_SLOT_SECONDS;
    std::vector<ObserverBin> bins;  // ascending window order
    std::map<ArchetypeKey, std::string> names;
    std::map<ArchetypeKey, std::int64_t> totals;
};

struct ObserverProjectionRow {
    std::string class_name;
    std::int64_t id = 0;
    std::string source;
    std::string name;
    std::int64_t count = 0;
    double share = 0;  // percent of the projection total

    [[nodiscard]] ArchetypeKey key() const { return {class_name, id, source}; }
    friend bool operator==(const ObserverProjectionRow&, const ObserverProjectionRow&) = default;
};

struct ObserverPoint {
    std::int64_t at = 0;
    std::int64_t end = 0;
    std::int64_t count = 0;
    std::int64_t total = 0;
    double share = 0;
    // Set by the chart's rare-archetype filter: the window's whole observed
    // total and the layer's share of it.
    std::optional<std::int64_t> observed_total;
    std::optional<double> observed_share;

    // observed_total when present, else total.
    [[nodiscard]] std::int64_t field_total() const noexcept { return observed_total.value_or(total); }
    friend bool operator==(const ObserverPoint&, const ObserverPoint&) = default;
};

struct ObserverLayer {
    std::optional<ArchetypeKey> key;  // none for the remainder layer "Other"
    std::string name;
    std::vector<ObserverPoint> points;

    friend bool operator==(const ObserverLayer&, const ObserverLayer&) = default;
};

using ObserverRows = std::shared_ptr<const std::vector<ObserverProjectionRow>>;
using ObserverLayers = std::shared_ptr<const std::vector<ObserverLayer>>;

struct ObserverProjection {
    ObserverBuckets buckets;
    ObserverRows rows;
    std::int64_t total = 0;
};

// An artifact compiled once for many projections: rows with interned rank,
// class, tag and normalised region, and the series as a flat array.
struct ObserverTable {
    struct Row {
        std::int32_t rank = -1;    // into ranks; -1 when the rank is no text
        std::int32_t cls = -1;     // into classes
        std::int32_t tag = -1;     // into tags
        std::int32_t region = -1;  // into regions (normalised)
        std::int32_t key = -1;     // into keys; -1 when the row names no archetype
        bool shaped = false;       // a sequence of 6 or 7 values
    };
    // A sample's stamp is kept as the place of its publication slot counted
    // back from the last one (slots are `start_at`, then every multiple of
    // the slot width above it and below `end_at`); -1 when the stamp is on
    // no slot.
    struct Sample {
        std::int32_t slot = -1;
        std::int32_t row = -1;    // -1 when the index is no integer in range
        std::int64_t count = -1;  // -1 when the count is no integer
    };

    Value artifact;  // the compiled artifact (a map, or null)
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t slots = 0;  // the publication slots from start to end
    bool has_series = false;
    double published_total = 0;  // the artifact's "total"
    std::vector<std::string> ranks;
    std::vector<std::string> classes;
    std::vector<std::string> tags;
    std::vector<std::string> regions;
    std::vector<ArchetypeKey> keys;  // ascending
    std::vector<Row> rows;
    std::vector<std::string> names;  // per row
    std::vector<Sample> samples;     // in series order
    std::vector<std::string> class_keys;  // sorted distinct class keys of all rows
};

// Never fails: a missing or non-map artifact compiles to an empty table.
[[nodiscard]] ObserverTable compile_observer_table(const Value& artifact);
// The artifact's integer `start_at` or `end_at` (0 when missing).
[[nodiscard]] std::int64_t artifact_time(const Value& artifact, std::string_view field);

// The filters of one projection.
struct ObserverFilters {
    Value rank;
    std::optional<std::string> player_class;
    std::optional<std::string> region;
    std::optional<std::string> source;
};

[[nodiscard]] ObserverBuckets table_buckets(const ObserverTable& table, const ObserverFilters& filters,
                                            std::optional<std::int64_t> cutoff, std::int64_t interval,
                                            bool raw_intervals = false);
// The projection rows of a table without series (no time window applies).
[[nodiscard]] std::pair<std::vector<ObserverProjectionRow>, std::int64_t> table_rows(const ObserverTable& table,
                                                                                     const ObserverFilters& filters);

[[nodiscard]] ObserverBuckets build_observation_buckets(const Value& artifact, const Value& rank = {},
                                                        const std::optional<std::string>& player_class = std::nullopt,
                                                        const std::optional<std::string>& region = std::nullopt,
                                                        const std::optional<std::string>& source = std::nullopt,
                                                        std::optional<std::int64_t> cutoff = std::nullopt,
                                                        std::int64_t interval = OBSERVER_SLOT_SECONDS,
                                                        bool raw_intervals = false);

// Rows with a non-zero count, by count descending then key; with the total.
[[nodiscard]] std::pair<std::vector<ObserverProjectionRow>, std::int64_t> rows_from_buckets(
    const ObserverBuckets& buckets);
[[nodiscard]] std::pair<std::vector<ObserverProjectionRow>, std::int64_t> observation_rows(
    const Value& artifact, const Value& rank = {}, const std::optional<std::string>& player_class = std::nullopt,
    const std::optional<std::string>& region = std::nullopt, const std::optional<std::string>& source = std::nullopt);

// The largest `limit` archetypes (the tracked one among them when it was
// observed) as layers, the rest as one remainder layer "Other", last.
[[nodiscard]] std::vector<ObserverLayer> layers_from_buckets(const ObserverBuckets& buckets, std::int64_t limit = 8,
                                                             const std::optional<ArchetypeKey>& tracked = std::nullopt);
// Runs of `factor` points summed into one point.
[[nodiscard]] std::vector<ObserverLayer> grouped_layers(const std::vector<ObserverLayer>& layers, std::int64_t factor);
// The first of the factors 1, 2 and 4 whose grouping leaves at least 75% of
// the windows observed (4 when none does), with its grouped layers.
[[nodiscard]] std::pair<std::vector<ObserverLayer>, std::int64_t> overview_layers(
    const std::vector<ObserverLayer>& layers);

[[nodiscard]] std::vector<ObserverLayer> observation_layers(
    const Value& artifact, const Value& rank, const std::optional<std::string>& player_class,
    const std::optional<std::string>& region, const std::optional<std::string>& source,
    std::optional<std::int64_t> cutoff, std::int64_t limit = 8, const std::optional<ArchetypeKey>& tracked = std::nullopt,
    std::int64_t interval = OBSERVER_SLOT_SECONDS);
// One point per published slot of the whole publication (no cutoff, no tag
// filter); count is the whole slot's, or only the archetype's when given.
[[nodiscard]] std::vector<ObserverPoint> observation_timeline(
    const Value& artifact, const Value& rank = {}, const std::optional<std::string>& player_class = std::nullopt,
    const std::optional<ArchetypeKey>& archetype = std::nullopt,
    const std::optional<std::string>& region = std::nullopt);

// 100 x count / total, 0 when the total is 0.
[[nodiscard]] double share_of(std::int64_t count, std::int64_t total) noexcept;

}  // namespace lorvane::observer
