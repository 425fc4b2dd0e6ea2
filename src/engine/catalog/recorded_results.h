#pragma once

// Recorded results: what was actually played, as opposed to the votes. The
// Global results sum the published counts of the five-v1 rank cohorts over a
// minimum rank and a window, per archetype pair (both perspectives) and per
// published exact list; the personal results sum one player's stored match
// records per deck and opponent and per exact list the player owns. Every
// function is pure; the only clock read is the default "today".

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"

namespace lorvane::engine {

namespace recorded {

// A choice of a rank or window list: its caption and its key.
struct Choice {
    std::string_view caption;
    std::string_view key;
};

// The minimum ranks of the Global results (not the voting engine's ranks).
inline constexpr std::array<Choice, 5> GLOBAL_RANKS{{
    {"Bronze\u2013Platinum", "bronze_platinum"},
    {"Diamond + Legend 1001+", "diamond_legend_1001_plus"},
    {"Top 1000 Legend", "top1000"},
    {"Top 300 Legend", "top300"},
    {"Top 100 Legend", "top100"},
}};

inline constexpr std::array<Choice, 3> GLOBAL_WINDOWS{{
    {"Last 24 hours", "24h"},
    {"Last 3 days", "3d"},
    {"Expansion", "expansion"},
}};

// The rank choices of the personal ledger.
inline constexpr std::array<Choice, 10> PLAYER_RANKS{{
    {"All ranks", "all"},
    {"Bronze", "Bronze"},
    {"Silver", "Silver"},
    {"Gold", "Gold"},
    {"Platinum", "Platinum"},
    {"Diamond", "Diamond"},
    {"Legend", "Legend"},
    {"Top 1000 Legend", "top1000"},
    {"Top 300 Legend", "top300"},
    {"Top 100 Legend", "top100"},
}};

// The five-v1 cohorts a rank key names.
struct RankCohorts {
    std::string_view rank;
    std::array<std::string_view, 3> cohorts;
    std::size_t count;

    [[nodiscard]] std::span<const std::string_view> names() const noexcept { return {cohorts.data(), count}; }
};

inline constexpr std::array<RankCohorts, 5> RANK_COHORTS{{
    {"bronze_platinum", {"bronze_platinum"}, 1},
    {"diamond_legend_1001_plus", {"diamond_legend_1001_plus"}, 1},
    {"top1000", {"legend_301_1000", "legend_101_300", "legend_1_100"}, 3},
    {"top300", {"legend_101_300", "legend_1_100"}, 2},
    {"top100", {"legend_1_100"}, 1},
}};

// The cohorts from lowest to highest.
inline constexpr std::array<std::string_view, 5> COHORT_ORDER{
    "bronze_platinum", "diamond_legend_1001_plus", "legend_301_1000", "legend_101_300", "legend_1_100",
};

// The error of a rank or window key outside the tables.
inline constexpr std::string_view UNKNOWN_RANK_OR_WINDOW = "Unknown Global rank or window";

// The layout the Global results read.
inline constexpr std::string_view FIVE_V1 = "five-v1";

}  // namespace recorded

// One directed result: pilots of `deck` against `opponent`.
struct ArchetypeResultRow {
    std::string deck;
    std::string opponent;
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    std::int64_t provisional_games = 0;
    std::int64_t locally_identified_games = 0;

    [[nodiscard]] std::int64_t games() const noexcept { return wins + losses; }
    // wins / games, 0 without games.
    [[nodiscard]] double winrate() const noexcept;
    // {deck, opponent, wins, losses, games, winrate, provisional_games,
    // locally_identified_games}.
    [[nodiscard]] Value to_value() const;

    friend bool operator==(const ArchetypeResultRow&, const ArchetypeResultRow&) = default;
};

using ResultRows = std::vector<ArchetypeResultRow>;

// One exact list and its rows (deck = the archetype name).
struct ExactListRows {
    std::string label;
    ResultRows rows;

    friend bool operator==(const ExactListRows&, const ExactListRows&) = default;
};

// Archetype name → its exact lists in order, names in insertion order.
class ExactListResults {
public:
    using Entry = std::pair<std::string, std::vector<ExactListRows>>;

    void add(const std::string& archetype, ExactListRows list);
    [[nodiscard]] const std::vector<Entry>& entries() const noexcept { return entries_; }
    // The lists of the archetype, nullptr when it has none.
    [[nodiscard]] const std::vector<ExactListRows>* find(std::string_view archetype) const noexcept;
    [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
    [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }

    friend bool operator==(const ExactListResults&, const ExactListResults&) = default;

private:
    std::vector<Entry> entries_;
};

// The cohorts of a minimum rank: from its first cohort to the highest
// ("bronze_platinum" all five, "top100" one). ValueError
// UNKNOWN_RANK_OR_WINDOW for a key outside RANK_COHORTS.
[[nodiscard]] std::span<const std::string_view> display_rank_cohorts(std::string_view rank_key);

// The Global archetype results of the snapshot's "voting" payload over the
// rank and every higher cohort in the window, both perspectives, sorted by
// pilot then opponent. Keys outside the tables are a ValueError
// UNKNOWN_RANK_OR_WINDOW; no payload, or one not "five-v1", gives nothing.
// Malformed rows, and rows whose counts would overflow their pair's total,
// are skipped.
[[nodiscard]] ResultRows global_matchups(const Value& snapshot, std::string_view rank_key,
                                         std::string_view window_key);

// The Global results of every published list (pilot's perspective), each
// list present, with an empty row list when it has no games.
[[nodiscard]] ExactListResults global_deck_matchups(const Value& snapshot, std::string_view rank_key,
                                                    std::string_view window_key);

// The evidence kind of a record (or none) and whether its own result counts.
using EvidenceRule = std::function<std::optional<std::string>(const Value&)>;
using OwnResultRule = std::function<bool(const Value&)>;

// The personal aggregate: the directed results of the records per deck and
// opponent. An empty patch, format or rank is no filter; days > 0 keeps
// today − (days − 1) … today, 0 keeps every day.
[[nodiscard]] ResultRows aggregate(std::span<const Value> records, std::string_view patch, std::string_view format,
                                   std::string_view rank, std::int64_t days, std::chrono::sys_days today,
                                   const EvidenceRule& evidence, const OwnResultRule& own_result);

// aggregate with the stored records' classification evidence and own-result
// rules, today being the local date unless given.
[[nodiscard]] ResultRows player_matchups(std::span<const Value> records, std::string_view patch = "",
                                         std::string_view format = "", std::string_view rank = "",
                                         std::int64_t days = 0,
                                         std::optional<std::chrono::sys_days> today = std::nullopt);

// One exact list of the player: the records of one (deck name, card universe
// version as text, identity of the hex own_mask).
struct PlayerDeckGroup {
    std::string deck;
    std::string universe;
    std::string identity;
    std::vector<Value> records;
};

// The groups in key order, only those with at least one Standard row.
[[nodiscard]] std::vector<PlayerDeckGroup> player_deck_groups(std::span<const Value> records);

// The player's lists, labelled "<deck> · #<n>" in group order.
[[nodiscard]] ExactListResults player_deck_matchups(std::span<const Value> records, std::string_view rank = "",
                                                    std::int64_t days = 0,
                                                    std::optional<std::chrono::sys_days> today = std::nullopt);

// The personal ledger: days of a window key ("24h" 1, "3d" 3, "expansion" 0;
// ValueError UNKNOWN_RANK_OR_WINDOW otherwise).
[[nodiscard]] std::int64_t ledger_days(std::string_view window_key);

// The format of every personal ledger row.
inline constexpr std::string_view LEDGER_FORMAT = "Standard";

// The records a PLAYER_RANKS key counts: a Top key ("top1000", "top300",
// "top100") keeps only "Legend" records whose legend_rank is a whole number
// from 1 to 1000, 300 or 100; any other key keeps every record.
[[nodiscard]] std::vector<Value> ledger_player_records(std::span<const Value> records,
                                                       std::string_view player_rank_key);

// The rank filter of a PLAYER_RANKS key: none for "all" and the Top keys
// (ledger_player_records has done their filtering), else the key itself.
[[nodiscard]] std::string_view ledger_rank_filter(std::string_view player_rank_key);

// The personal ledger's Standard rows for a PLAYER_RANKS key and a window
// key, over ledger_player_records.
[[nodiscard]] ResultRows ledger_player_matchups(std::span<const Value> records, std::string_view player_rank_key,
                                                std::string_view window_key,
                                                std::optional<std::chrono::sys_days> today = std::nullopt);

}  // namespace lorvane::engine
