#pragma once

// The opponent mix: which archetypes the player is likely to meet next,
// estimated from a seven-day memory of encounters. The player's own games and
// the Observer's counts at the player's rank and region are counted in
// half-hour buckets; each bucket decays geometrically with its age and loses
// further weight for every patch boundary after it. The result is one weight
// per opponent key, in encounter order: the order in which each key's first
// cell was recorded (the records in input order, then the Observer series).
//
// Nothing here fails on a record or an Observer row: an unreadable stamp,
// count or row adds nothing. Only the two rate parameters are checked.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/value.h"
#include "contract/clock.h"
#include "contract/evidence.h"
#include "engine/estimation/rank_targets.h"

namespace lorvane::engine {

// Half an hour: the width of one encounter bucket.
inline constexpr double BUCKET_SECONDS = contract::BUCKET_SECONDS;
// Seven days: the memory reaches back this far from now.
inline constexpr double WINDOW_SECONDS = 604800;
// The smallest share of the field that a tail of rare opponents must reach
// to be kept.
inline constexpr double ADVISOR_MIN_OPPONENT_SHARE = 0.03;
// Share comparisons allow this much rounding.
inline constexpr double OPPONENT_SHARE_TOLERANCE = 1e-12;

// A patch of this kind never marks a boundary.
inline constexpr std::string_view QUARANTINE_PROJECTION_PATCH = "quarantine-projection";

// ValueError: a decay rate outside (0, 1] (NaN included).
inline constexpr std::string_view INVALID_PHI = "PHI must be greater than zero and at most one";
// ValueError: a patch weight outside [0, 1] (NaN included).
inline constexpr std::string_view INVALID_PATCH_WEIGHT = "Patch weight must be between zero and one";

// Opponent key → display name.
using EncounterNames = std::map<std::string, std::string, std::less<>>;

// (opponent key, weight) in encounter order, each key once.
using EncounterWeights = std::vector<std::pair<std::string, double>>;

class EncounterBuckets;
[[nodiscard]] EncounterWeights weighted_encounters(const EncounterBuckets& buckets, double current_bucket,
                                                   double phi, const std::set<double>& boundaries,
                                                   double patch_weight);

// The game counts of one calculation per (bucket start, opponent key).
class EncounterBuckets {
public:
    struct Cell {
        double bucket_start = 0;
        std::string key;
        std::int64_t count = 0;

        friend bool operator==(const Cell&, const Cell&) = default;
    };
    // A key's number within this accumulator (see key_id).
    using KeyId = std::uint32_t;

    EncounterBuckets(double now, double cutoff) : now_(now), cutoff_(cutoff) {}

    [[nodiscard]] double now() const noexcept { return now_; }
    [[nodiscard]] double cutoff() const noexcept { return cutoff_; }
    // The games added to this accumulator itself (merges add none).
    [[nodiscard]] std::int64_t games() const noexcept { return games_; }
    // In the order each cell was first recorded (made on each call).
    [[nodiscard]] std::vector<Cell> cells() const;
    // The first display spelling of every key.
    [[nodiscard]] const EncounterNames& names() const noexcept { return names_; }

    // Adds count games against the opponent at the stamp. Nothing happens for
    // no stamp, a stamp outside [cutoff, now], a count below 1, an opponent
    // whose archetype key is empty, or a count that would overflow a total.
    // The opponent's text is remembered as the key's display name when the
    // key has none yet.
    void add(std::optional<double> stamp, const Value& opponent, std::int64_t count);
    // The same with the opponent's archetype key already made (the key of
    // archetype_key(opponent)).
    void add(std::optional<double> stamp, const std::string& key, const Value& opponent, std::int64_t count);
    // The number of a non-empty key, given once and kept: adding by it is
    // adding by the key's text.
    [[nodiscard]] KeyId key_id(const std::string& key);
    void add(std::optional<double> stamp, KeyId key, const Value& opponent, std::int64_t count);

    // Adds the other accumulator's cells to these and its names of keys not
    // yet named. games() is unchanged; a cell total that would overflow stays.
    void merge(const EncounterBuckets& other);

    // Equal bounds, games, cells (in order) and names.
    friend bool operator==(const EncounterBuckets& a, const EncounterBuckets& b);

private:
    friend EncounterWeights weighted_encounters(const EncounterBuckets& buckets, double current_bucket, double phi,
                                                const std::set<double>& boundaries, double patch_weight);

    struct Slot {
        double bucket_start = 0;
        KeyId key = 0;
        std::int64_t count = 0;
    };

    // Grows the cell by count, appending it when new; false on overflow.
    bool grow(double bucket_start, KeyId key, std::int64_t count);
    [[nodiscard]] static std::uint64_t slot_hash(double bucket_start, KeyId key) noexcept;
    void rehash(std::size_t capacity);

    double now_;
    double cutoff_;
    std::int64_t games_ = 0;
    // Cells in first-recorded order, and an open-addressed table of their
    // positions + 1 (0: empty), at most half full.
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> table_;
    // Key texts by number, their numbers, and whether each is named.
    std::vector<std::string> keys_;
    std::unordered_map<std::string, KeyId> ids_;
    std::vector<bool> named_;
    EncounterNames names_;
};

// When a record was played, in epoch seconds: its "played_at_utc", or its
// "played_at" when that is empty, read as ISO 8601 text. A time without an
// offset (a plain date too) is UTC, so a date is its UTC midnight. Nothing
// when the value is not text or cannot be read.
[[nodiscard]] std::optional<double> played_timestamp(const Value& record);

// The player's own encounters: records that are maps, not deleted (by the
// empty-value rule), without a non-empty "duplicate_of" and with
// classification evidence, each adding its "wins" + "losses" games against its
// "opponent" at its played_timestamp. A record whose counts are not
// non-negative integers adds nothing.
[[nodiscard]] EncounterBuckets personal_encounter_buckets(std::span<const Value> records, double now, double cutoff);

// The Observer's encounters: the artifact's classified rows (rank key at item
// 0, opponent name at 4, region at 6 when present) and its series items
// (stamp, row index, count) within [start_at, end_at), counted only when
// end_at is not later than now. Rows must pass the rank filter and, with a
// region, normalize to the same region. A null artifact, or one that cannot
// be classified, gives an empty accumulator.
[[nodiscard]] EncounterBuckets observer_encounter_buckets(const Value& artifact, const ObserverRankFilter& filter,
                                                          const std::optional<std::string>& region, double now,
                                                          double cutoff);

// What observer_encounter_buckets reads from the artifact whatever the time:
// the classified scope and, in series order, each item that passes the rank
// and region filters with its archetype key, display name and count. Made
// once per artifact, filter and region; buckets(now, cutoff) is then
// observer_encounter_buckets(artifact, filter, region, now, cutoff).
class ObserverEncounters {
public:
    ObserverEncounters(const Value& artifact, const ObserverRankFilter& filter,
                       const std::optional<std::string>& region);

    [[nodiscard]] EncounterBuckets buckets(double now, double cutoff) const;

private:
    struct Item {
        double stamp = 0;
        EncounterBuckets::KeyId key = 0;
        std::int64_t count = 0;
        const Value* name = nullptr;  // in the artifact's rows
    };

    Value classified_;  // holds the rows the items name
    bool readable_ = false;
    std::int64_t end_ = 0;
    // Keys in the order their rows were first judged (their numbers in a
    // fresh accumulator), and the counted items.
    std::vector<std::string> keys_;
    std::vector<Item> items_;
};

// The bucket starts of the patches that took effect within [cutoff, now]:
// each patch's numeric "start_at", or else the time of its "effective_at"
// (or "effective_date") read like a record's played_at. Quarantine-projection
// patches, patches that are not maps and times that are not numbers are
// passed over.
[[nodiscard]] std::set<double> patch_boundaries(std::span<const Value> patches, double now, double cutoff);

// The weight of each key: every cell (s, key) with count c adds
// c * phi^((current - s) / 1800) * patch_weight^crossed, crossed being the
// boundaries strictly later than s. A cell of weight 0 adds nothing, and a
// key none of whose cells weighs anything is left out. Totals are exactly
// rounded sums; keys keep the order of their first cell.
[[nodiscard]] EncounterWeights weighted_encounters(const EncounterBuckets& buckets, double current_bucket,
                                                   double phi, const std::set<double>& boundaries,
                                                   double patch_weight);

struct EncounterMemory {
    EncounterWeights encounters;
    EncounterNames names;
    // The unweighted games of each source within the window.
    std::int64_t personal_games = 0;
    std::int64_t observer_games = 0;

    friend bool operator==(const EncounterMemory&, const EncounterMemory&) = default;
};

// The seven-day memory before now (the clock's wall time when not given):
// the personal encounters with the Observer's merged in (so the player's own
// spellings win), weighted from the bucket of now with the boundaries of the
// patches and then of the artifact's "patch_milestones". INVALID_PHI for a phi
// outside (0, 1], INVALID_PATCH_WEIGHT for a patch weight outside [0, 1].
[[nodiscard]] EncounterMemory encounter_memory(std::span<const Value> records, double phi,
                                               const Value& observer = Value(),
                                               const ObserverRankFilter& filter = {},
                                               const std::optional<std::string>& region = std::nullopt,
                                               std::optional<double> now = std::nullopt,
                                               std::span<const Value> patches = {}, double patch_weight = 1.0,
                                               const contract::TimeBucketClock& clock = contract::SYSTEM_CLOCK);
// The same with the Observer's encounters read already (ObserverEncounters
// of the observer, filter and region).
[[nodiscard]] EncounterMemory encounter_memory(std::span<const Value> records, double phi, const Value& observer,
                                               const ObserverEncounters& observed, std::optional<double> now,
                                               std::span<const Value> patches, double patch_weight,
                                               const contract::TimeBucketClock& clock = contract::SYSTEM_CLOCK);

// The field the Advisor scores against: the positive weights, less the tail
// of keys below the minimum share when that whole tail is below it too. The
// order is kept; all zero gives an empty list.
[[nodiscard]] EncounterWeights advisor_encounters(const EncounterWeights& weights,
                                                  double min_share = ADVISOR_MIN_OPPONENT_SHARE);

// One row of the opponent distribution.
struct OpponentShare {
    std::string opponent;  // display name
    double weight = 0;     // share of the total

    // {"opponent", "weight"}.
    [[nodiscard]] Value to_dict() const;

    friend bool operator==(const OpponentShare&, const OpponentShare&) = default;
};

// Each key's share of the total, by share descending and then key ascending
// (code-point order), named by its display name (the key itself when it has
// none). A total of 0 gives no rows.
[[nodiscard]] std::vector<OpponentShare> opponent_distribution(const EncounterWeights& weights,
                                                               const EncounterNames& names);

}  // namespace lorvane::engine
