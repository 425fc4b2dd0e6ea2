#pragma once

// History pages, windows and days over a committed HistorySnapshot. Pure:
// no locks, no storage, no widgets; safe on any thread.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/iso_time.h"
#include "base/value.h"
#include "contract/timestamps.h"
#include "store/history/history_snapshot.h"

namespace lorvane::store {

inline constexpr std::string_view UNKNOWN_HISTORY_STATUS = "Unknown history status";
inline constexpr std::string_view INVALID_HISTORY_PAGE = "Invalid history page";
inline constexpr std::string_view UNKNOWN_HISTORY_WINDOW = "Unknown history time window";
inline constexpr std::string_view EXPECTED_HISTORY_QUERY = "Expected a history query";
inline constexpr std::string_view QUERY_REQUIRES_INDEXES = "History query requires committed indexes";
inline constexpr std::string_view INDEX_REVISION_DIFFERS = "History index revision differs from its source";

inline constexpr std::string_view UNDATED_DAY = "undated";
inline constexpr std::string_view UNDATED_LABEL = "Undated matches";
inline constexpr std::string_view FRIENDLY_GAME_TYPE = "GT_VS_FRIEND";

// (label, key) of every history window, in display order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> HISTORY_WINDOWS{{
    {"Last day", "day"},
    {"Last 3 days", "3days"},
    {"Last 7 days", "7days"},
    {"This season", "season"},
    {"All time", "all"},
}};

// The current time of the wall clock seen in the local zone.
[[nodiscard]] contract::ZonedInstant local_now();
// A wall-clock reading of the zone (the local zone without one) as the instant it names.
[[nodiscard]] contract::ZonedInstant zoned_wall_time(LocalTime wall, const date::time_zone* zone = nullptr);

// The applied query of one history page. Immutable; checked when built.
class HistoryQuery {
public:
    struct Fields {
        std::string status = "active";  // "active", "deleted" or "all"
        std::string region = "ALL";     // "ALL" in any case, or a region
        std::optional<Value> author_id;  // a selector value; null means none
        std::optional<Value> deck;
        std::string window = "all";
        std::int64_t page_index = 0;
        std::int64_t page_size = 50;
        bool paginate = true;
        bool descending = true;
        bool include_overview = false;
        bool include_friendly = false;
        bool exclude_local = false;
    };

    // ValueError UNKNOWN_HISTORY_STATUS, INVALID_HISTORY_PAGE (page size
    // below 1) or UNKNOWN_HISTORY_WINDOW; the selector rules for author_id and
    // deck. The region becomes "ALL" or a normalised region.
    explicit HistoryQuery(Fields fields);
    HistoryQuery() : HistoryQuery(Fields{}) {}

    // A query from a map of the member names above. Anything but a map, or
    // another member: TypeError EXPECTED_HISTORY_QUERY; a page index or size
    // that is not an integer (a bool is none): ValueError INVALID_HISTORY_PAGE.
    [[nodiscard]] static HistoryQuery from_value(const Value& value);

    [[nodiscard]] const Fields& fields() const noexcept { return fields_; }
    [[nodiscard]] const std::string& status() const noexcept { return fields_.status; }
    [[nodiscard]] const std::string& region() const noexcept { return fields_.region; }
    [[nodiscard]] const std::optional<Value>& author_id() const noexcept { return fields_.author_id; }
    [[nodiscard]] const std::optional<Value>& deck() const noexcept { return fields_.deck; }
    [[nodiscard]] const std::string& window() const noexcept { return fields_.window; }
    [[nodiscard]] std::int64_t page_index() const noexcept { return fields_.page_index; }
    [[nodiscard]] std::int64_t page_size() const noexcept { return fields_.page_size; }
    [[nodiscard]] bool paginate() const noexcept { return fields_.paginate; }
    [[nodiscard]] bool descending() const noexcept { return fields_.descending; }
    [[nodiscard]] bool include_overview() const noexcept { return fields_.include_overview; }
    [[nodiscard]] bool include_friendly() const noexcept { return fields_.include_friendly; }
    [[nodiscard]] bool exclude_local() const noexcept { return fields_.exclude_local; }

private:
    Fields fields_;
};

struct HistoryPageResult {
    // Every selected record after all filters, in order.
    std::vector<Value> records;
    // The records of the returned page.
    std::vector<Value> visible;
    // The whole history when asked, else empty.
    std::vector<Value> overview;
    std::int64_t page_index = 0;
    std::int64_t page_count = 1;
    std::int64_t source_revision = 0;
    std::int64_t exclusion_revision = 0;

    [[nodiscard]] bool previous_enabled() const noexcept { return page_index > 0; }
    [[nodiscard]] bool next_enabled() const noexcept { return page_index + 1 < page_count; }
};

class HistoryQueryEngine {
public:
    // One page of the snapshot. ValueError QUERY_REQUIRES_INDEXES for a
    // snapshot without indexes or record map, INDEX_REVISION_DIFFERS when the
    // index belongs to another revision. Page indexes are clamped. Without a
    // current time the wall clock in the local zone.
    [[nodiscard]] static HistoryPageResult select(const std::shared_ptr<const HistorySnapshot>& snapshot,
                                                  const HistoryQuery& query,
                                                  const std::optional<contract::ZonedInstant>& now = std::nullopt);
};

// True for a friendly game: game_type "GT_VS_FRIEND" of the record, of its
// capture_data or of its import_data.
[[nodiscard]] bool is_friendly_match(const Value& record) noexcept;
// The records that are not friendly games.
[[nodiscard]] std::vector<Value> visible_history_records(std::span<const Value> records);

// The records inside the window, in their order; both ends included. A
// record whose time cannot be read is only in "all". ValueError
// UNKNOWN_HISTORY_WINDOW for another key.
[[nodiscard]] std::vector<Value> filter_history_window(std::span<const Value> records, std::string_view key = "all",
                                                       const std::optional<contract::ZonedInstant>& now = std::nullopt);

// The instants a window key takes in at `now` (the local now without one),
// both ends included, and the zone it reads dates in; none for "all".
// ValueError UNKNOWN_HISTORY_WINDOW for another key.
struct HistoryWindowBounds {
    UtcTime lower;
    UtcTime upper;
    const date::time_zone* zone = nullptr;
};
[[nodiscard]] std::optional<HistoryWindowBounds> history_window_bounds(
    std::string_view key, const std::optional<contract::ZonedInstant>& now = std::nullopt);

// The instant a record counts at in the zone (the local zone without one): its
// aware time, or midnight of its date there; none when it has neither.
[[nodiscard]] std::optional<UtcTime> record_instant(const Value& record, const date::time_zone* zone = nullptr);

using HistoryDay = std::pair<std::string, std::vector<Value>>;

// Day key (YYYY-MM-DD in the zone, the local zone without one, or "undated")
// → that day's records newest first; days newest first, "undated" last.
[[nodiscard]] std::vector<HistoryDay> grouped_days(std::span<const Value> records,
                                                   const date::time_zone* zone = nullptr);

struct DailySummary {
    std::int64_t matches = 0;
    std::int64_t excluded = 0;
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    std::optional<double> winrate;
    friend bool operator==(const DailySummary&, const DailySummary&) = default;
};

[[nodiscard]] DailySummary daily_summary(std::span<const Value> records, const ExcludedIds& excluded);

// "Saturday, 07 March 2026" for a date key; UNDATED_LABEL for anything else.
[[nodiscard]] std::string day_label(std::string_view key);

// The match journal's result mode ("All results", "Wins", else losses) and
// rank mode ("All ranks", "Legend", else Bronze to Diamond).
[[nodiscard]] std::vector<Value> filter_session_records(std::span<const Value> rows, std::string_view result_mode,
                                                        std::string_view rank_mode);

}  // namespace lorvane::store
