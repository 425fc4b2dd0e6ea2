#pragma once

// The publishing half of the card popularity report: the contract the
// publishing side follows to turn reported matches into the daily report
// (copy-aware card masks, rolling evidence, aggregation into cohort blocks,
// the report itself and its daily slot). The client reads reports only
// (card_popularity.h); this half also makes real reports for tests.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bit_mask.h"
#include "base/value.h"
#include "publications/card_popularity.h"

namespace lorvane::publications::popularity {

inline constexpr std::string_view MASK_EXCEEDS_COLLECTION = "Card mask exceeds collection";
inline constexpr std::string_view MASK_INVALID = "Invalid copy-aware card mask";
inline constexpr std::string_view COLLECTION_SHRANK = "Popularity collection shrank";
inline constexpr std::string_view EXPANSION_START_INVALID = "Invalid expansion start";

// The number of a copy-aware card mask of a universe of N cards: strict
// standard base64 of a little-endian number in which position p owns bits
// 2p (one copy) and 2p + 1 (the second). An empty or missing mask is 0.
// MASK_INVALID for a value that is not text or not strict base64 and for a
// pair holding the high bit alone; MASK_EXCEEDS_COLLECTION for more than
// ceil(2N / 8) bytes (even when the top byte is zero) or a bit at or above 2N.
[[nodiscard]] BitMask mask_number(const Value& value, std::int64_t card_count);

struct MaskCount {
    std::size_t position = 0;
    // 1 or 2; -1 for a pair holding the high bit alone.
    int copies = 0;
    friend bool operator==(const MaskCount&, const MaskCount&) = default;
};

// The positions a mask holds with their copies, lowest position first.
[[nodiscard]] std::vector<MaskCount> mask_counts(const BitMask& mask);

// The event's rank cohort: "diamond_legend" with a Legend rank or the league
// LEGEND or DIAMOND, "bronze_platinum" for BRONZE, SILVER, GOLD and
// PLATINUM (leagues in any ASCII case), else none.
[[nodiscard]] std::optional<std::string_view> cohort(const Value& event);

// The time of an event: its "played_at", else its "received_at", read as a
// protocol timestamp (whose errors pass unchanged).
[[nodiscard]] double event_time(const Value& event);

// The evidence key of an event: the lower-case hex SHA-256 of the compact
// ASCII JSON array [user id as text, played-at rounded to 3 decimals, the
// own mask number in decimal, result as text]. The time is written as the
// shortest double text, always with a fraction (1700000000.0).
[[nodiscard]] std::string popularity_evidence_key(const Value& event, std::int64_t card_count);

// One reported match as the rolling evidence keeps it.
struct EvidenceRow {
    double played_at = 0;
    std::optional<std::string> cohort;
    BitMask own;
    BitMask observed;
    friend bool operator==(const EvidenceRow&, const EvidenceRow&) = default;
};

// The evidence of one universe.
struct UniverseEvidence {
    // Evidence key -> row.
    std::map<std::string, EvidenceRow> rows;
    // When rows were last pruned (0 before the first time).
    double last_prune_at = 0;
    // The `since` of the last prune (none when that had none).
    std::optional<double> retention_start;
};

// The publisher's rolling state: universe id as text -> its evidence.
struct RollingEvidence {
    std::map<std::string, UniverseEvidence> universes;
};

// Records one reported match; true when the state's row changed. An event of
// another universe, outside [retention start, now] (the retention start is
// `since`, else now - WINDOW_SECONDS) or without an own mask changes
// nothing; a malformed mask raises mask_number's error and a missing or
// unreadable time the timestamp policy's. A match reported again keeps its
// cohort when the new report has none and adds the newly observed cards.
bool record_evidence(RollingEvidence& state, const Value& event, double now, std::int64_t universe_id,
                     std::int64_t card_count, std::optional<double> since = std::nullopt);

// Builds the report at `at` from the universe's rows (dropping, from the
// state too, rows outside [cutoff, at] and, with a timeline, rows a later
// patch deprecated). With a timeline, rows touching a card banned at `at`
// stay in the state but out of the counts. With `since` the report also has
// the expansion window from `since`. EXPANSION_START_INVALID for a cutoff
// that is not finite or after `at`; COLLECTION_SHRANK for a row holding a
// position at or beyond N. A null timeline is none.
[[nodiscard]] Value build_report(RollingEvidence& state, std::int64_t universe_id, std::string_view collection_hash,
                                 std::int64_t card_count, std::int64_t version, double at,
                                 std::optional<double> since = std::nullopt, const Value& timeline = Value());

// The latest start of a bootstrap or expansion release of the timeline
// (its bootstrap, then its patches), or none; none for a null timeline.
[[nodiscard]] std::optional<double> expansion_start(const Value& timeline);

// The latest 17:00 wall-clock time in Europe/Bucharest at or before `now`,
// and the first one strictly after it, in epoch seconds; each slot takes the
// zone's offset on its own date.
[[nodiscard]] double daily_slot(double now);
[[nodiscard]] double next_daily_publication(double now);

}  // namespace lorvane::publications::popularity
