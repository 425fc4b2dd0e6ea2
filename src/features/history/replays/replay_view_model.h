#pragma once

// The paged table of the Stream Replays page: 50 linked matches a page, each
// with its eight texts and its watch address.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/value.h"
#include "features/history/replays/replay_matching.h"

namespace date {
class time_zone;
}  // namespace date

namespace lorvane::history {

inline constexpr std::int64_t REPLAY_ROWS_PER_PAGE = 50;

struct ReplayVisibleRow {
    // Played at, deck, opponent, result, rank, region, broadcast, VOD time.
    std::array<std::string, 8> values;
    std::string url;
    friend bool operator==(const ReplayVisibleRow&, const ReplayVisibleRow&) = default;
};

struct ReplayViewModel {
    std::vector<ReplayMatchRow> rows;
    std::vector<ReplayVisibleRow> visible;
    // 0-based, clamped to the pages there are.
    std::int64_t page_number = 0;
    std::int64_t page_count = 1;
    // "12 recorded matches · 40 VODs".
    std::string summary;
    // "Page 1 / 3".
    std::string page_label;
    bool previous_enabled = false;
    bool next_enabled = false;
};

// "14 Dec 2026 · 19:45:00" of an instant in the zone.
[[nodiscard]] std::string replay_played_text(UtcTime instant, const date::time_zone* zone);
// "01:02:03".
[[nodiscard]] std::string replay_clock_text(std::int64_t seconds);

// The model of the records, VODs, correction and requested page, times shown
// in the zone (the local zone when none).
[[nodiscard]] ReplayViewModel build_replay_view_model(std::span<const Value> records, std::span<const Value> vods,
                                                      std::int64_t correction = 0, std::int64_t page = 0,
                                                      const date::time_zone* zone = nullptr);

}  // namespace lorvane::history
