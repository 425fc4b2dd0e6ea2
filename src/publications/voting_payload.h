#pragma once

// The counts of a statistics publication as the voting engine reads them:
// the publication windows, the rank keys of both layouts, the voting payload
// that every Global snapshot carries, and the two-perspective totals of
// archetype-against-archetype rows.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"

namespace lorvane::publications {

// One publication window: its label and its key in "stats".
struct PublicationWindow {
    std::string_view label;
    std::string_view key;
};

// The windows in order. They are cumulative: a later window's counts
// include the earlier ones'.
inline constexpr std::array<PublicationWindow, 3> WINDOWS{{
    {"Today", "24h"},
    {"Last 3 Days", "3d"},
    {"Expansion", "expansion"},
}};

// The cumulative rank keys. "legend" includes "top1000", which includes
// "top300", which includes "top100"; the lower keys are disjoint.
inline constexpr std::array<std::string_view, 9> RANK_KEYS{
    "top100", "top300", "top1000", "legend", "diamond", "platinum", "gold", "silver", "bronze",
};

// The disjoint cohort keys of a "five-v1" publication, highest first (the
// cohort list COHORTS reversed).
inline constexpr std::array<std::string_view, 5> DISJOINT_RANK_KEYS{
    "legend_1_100", "legend_101_300", "legend_301_1000", "diamond_legend_1001_plus", "bronze_platinum",
};

// The age in seconds up to which a cached Global snapshot counts as fresh.
inline constexpr int GLOBAL_CACHE_SECONDS = 3600;

// The voting part of a Global snapshot, in this order: "rank_cohorts" (the
// publication's "stats_access", null when absent), "names" (the given map of
// archetype index text to display name), "counts" (for each window of
// WINDOWS that the publication lists in "windows", a map from rank key to
// block: DISJOINT_RANK_KEYS when "stats_access" is "five-v1", else
// RANK_KEYS; a block is kept when it is a map with "a", as a new map {"a",
// "d"} whose "d" is an empty list when missing; a listed window without such
// blocks is present and empty), "decks" and "archetypes" (as published,
// empty lists when absent or null), "universe_id", "classifier_version" and
// "stats_version" (the publication's "version"), all as stored. Blocks share
// the publication's row lists.
[[nodiscard]] Value voting_payload(const Value& publication, const Value& names);

// A directed archetype pair: pilots of `pilot` against `opponent`.
struct ArchetypePair {
    std::int64_t pilot = 0;
    std::int64_t opponent = 0;

    // By pilot, then opponent.
    friend auto operator<=>(const ArchetypePair&, const ArchetypePair&) = default;
};

struct WinLoss {
    std::int64_t wins = 0;
    std::int64_t losses = 0;

    friend bool operator==(const WinLoss&, const WinLoss&) = default;
};

struct ArchetypePairHash {
    std::size_t operator()(const ArchetypePair& pair) const noexcept;
};

// Win and loss totals per directed pair, in the order the pairs were first
// added. Sums beyond int64 are a ValueError STATS_COUNTS_OVERFLOW. The pairs
// are found through an open-addressing table of positions, so a block of
// rows costs no allocation per pair.
class MatchupTotals {
public:
    using Entry = std::pair<ArchetypePair, WinLoss>;

    MatchupTotals() = default;
    // Pairs of two indices in [0, dense_below) are found through a table of
    // dense_below² positions instead of hashing: for the small, dense
    // archetype indices of a publication.
    explicit MatchupTotals(std::size_t dense_below);
    // Room for this many pairs without rehashing.
    void reserve(std::size_t pairs);

    // Adds the counts to the pair's total; a new pair goes to the end. On a
    // failure the totals stay as they were.
    void add(ArchetypePair pair, WinLoss counts);

    [[nodiscard]] const std::vector<Entry>& entries() const noexcept { return entries_; }
    [[nodiscard]] const WinLoss* find(ArchetypePair pair) const noexcept;
    [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
    [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }

    // Equal pairs, totals and order.
    friend bool operator==(const MatchupTotals& a, const MatchupTotals& b) noexcept { return a.entries_ == b.entries_; }

private:
    // The slot that holds the pair, or the empty slot where it would go.
    [[nodiscard]] std::size_t slot_of(ArchetypePair pair) const noexcept;
    [[nodiscard]] bool dense(ArchetypePair pair) const noexcept {
        return static_cast<std::uint64_t>(pair.pilot) < dense_below_ &&
               static_cast<std::uint64_t>(pair.opponent) < dense_below_;
    }
    // The entry position + 1 of the pair, 0 when it has none.
    [[nodiscard]] std::size_t position_of(ArchetypePair pair) const noexcept;
    // Adds to the total of the entry at position + 1.
    void add_to(std::size_t entry, WinLoss counts);
    void rehash(std::size_t slot_count);

    std::vector<Entry> entries_;
    // Position + 1 of the entry of (pilot, opponent) at pilot * dense_below_ +
    // opponent, 0 for none.
    std::size_t dense_below_ = 0;
    std::vector<std::uint32_t> dense_;
    // The position + 1 of an entry (0 marks an empty slot) and the high bits
    // of its pair's hash, compared before the entry itself. The slot count is
    // a power of two kept at least twice the number of entries.
    struct Slot {
        std::uint32_t entry = 0;
        std::uint32_t tag = 0;
    };
    std::vector<Slot> slots_;
};

// Adds one observation to totals kept from both perspectives: its counts to
// its pair and, when pilot and opponent differ, (losses, wins) to the
// reverse pair, placed right after it when new. Adding every row of a block
// this way gives the archetype_perspectives of the block's per-pair totals.
void add_both_perspectives(MatchupTotals& totals, ArchetypePair pair, WinLoss counts);

// Fresh totals from both perspectives: each observation adds its own counts
// to its pair and, when pilot and opponent differ, its (losses, wins) to the
// reverse pair, so an existing reverse observation and the generated one
// share a total. A mirror pair counts once. The result keeps the
// observations' order, each new reverse pair placed right after the pair
// that made it.
[[nodiscard]] MatchupTotals archetype_perspectives(const MatchupTotals& observations);

}  // namespace lorvane::publications
