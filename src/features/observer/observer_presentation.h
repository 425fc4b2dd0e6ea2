#pragma once

// What the Spy Reports page shows as text: table rows, the header
// statistics, the display interval of each period, the query built from the
// page's controls and the local observation times.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "contract/timestamps.h"
#include "features/observer/observer_buckets.h"
#include "features/observer/observer_query.h"

namespace lorvane::observer {

class ObserverViewModel;

inline constexpr std::string_view UNSUPPORTED_OBSERVATION_PERIOD = "Unsupported observation period";

struct ObserverTableRow {
    ArchetypeKey key;
    std::string name;
    std::string class_caption;
    std::string count_caption;
    std::string source_caption;
    std::string share_caption;
    std::string share_tooltip;
    std::string selector_caption;

    friend bool operator==(const ObserverTableRow&, const ObserverTableRow&) = default;
};

// The class's display name ("MAGE" -> "Mage", "DEATHKNIGHT" -> "Death
// Knight"); any other key in title case.
[[nodiscard]] std::string class_caption(std::string_view class_key);
// "active" -> "Classified", "cold" -> "Provisional", "unknown" -> "Unknown",
// any other tag unchanged.
[[nodiscard]] std::string source_caption(std::string_view tag);
// One decimal: "12.5".
[[nodiscard]] std::string one_decimal(double value);

[[nodiscard]] std::vector<ObserverTableRow> observer_table_rows(const std::vector<ObserverProjectionRow>& rows);

// 86400 -> 3600, 259200 -> 10800, 604800 -> 21600; any other duration is a
// ValueError UNSUPPORTED_OBSERVATION_PERIOD.
[[nodiscard]] std::int64_t observer_graph_interval(std::int64_t duration);

// The page's control values.
struct ObserverControls {
    Value rank;      // null, a key, or a zone's keys (a list or tuple)
    Value selected;  // an archetype key as a list or tuple, or null
    std::optional<std::string> player_class;
    std::optional<std::string> region = std::string("UNKNOWN");
    std::optional<std::string> source;
    std::int64_t duration = 604800;
    std::string resolution = "overview";
};

[[nodiscard]] ObserverQuery observer_controls_query(const ObserverControls& controls);

struct ObserverHeaderModel {
    std::string html;
    std::optional<std::string> tooltip;

    friend bool operator==(const ObserverHeaderModel&, const ObserverHeaderModel&) = default;
};

[[nodiscard]] ObserverHeaderModel observer_header_model(const ObserverViewModel* model,
                                                        const std::vector<ObserverPoint>& points,
                                                        std::string_view duration_caption,
                                                        std::int64_t display_interval, std::string_view status,
                                                        std::string_view summary);

// The parts of a local time: "07 Mar" and "14:30", with English month
// abbreviations whatever the process locale.
struct LocalObservationTime {
    std::string day;
    std::string time;
};
[[nodiscard]] LocalObservationTime local_observation_parts(std::int64_t stamp, const date::time_zone* zone);

// "07 Mar 14:30" in the zone (the computer's local zone by default).
[[nodiscard]] std::string local_observation_time(std::int64_t stamp,
                                                 const date::time_zone* zone = contract::local_time_zone());

}  // namespace lorvane::observer
