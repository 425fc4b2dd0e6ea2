#pragma once

// What the Global Stats page shows for one source, rank and period: the
// directed recorded rows, the archetype catalog, the exact lists, the
// affinity badges, the period labels and the summary line; the request that
// opens a published list on the Global decks page; and the per-window
// comparison of one pair. Recorded results only, never estimates.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "engine/catalog/deck_affinities.h"
#include "engine/catalog/recorded_results.h"
#include "features/catalog/ledger/player_sources.h"
#include "features/history/recorded_view_model.h"

namespace lorvane::catalog {

// The feature key of the page's applied query.
inline constexpr std::string_view LEDGER_QUERY_KEY = "global-ledger";
// The summary's version without a data_version.
inline constexpr std::string_view LEDGER_NO_VERSION = "\u2014";
inline constexpr std::string_view LEDGER_PLAYER_FALLBACK_NAME = "Player";

// The applied values of the page query.
struct LedgerSelection {
    std::string source{GLOBAL_SOURCE_KEY};
    std::string rank = "diamond_legend_1001_plus";
    std::string window = "3d";
};

// The published affinity allocation depends only on the whole snapshot and
// the day: the last one is kept for the very same snapshot object and date.
class AffinityCache {
public:
    [[nodiscard]] const engine::AffinityAllocation& get(const Value& snapshot, std::chrono::sys_days today);
    // How many allocations were computed.
    [[nodiscard]] std::int64_t computations() const noexcept { return computations_; }

private:
    Value snapshot_;
    std::optional<std::chrono::sys_days> day_;
    engine::AffinityAllocation allocation_;
    std::int64_t computations_ = 0;
};

struct LedgerView {
    engine::ResultRows rows;
    std::vector<std::string> catalog;
    engine::ExactListResults exact_lists;
    history::RecordedSourceModel source_model;
    // The labels of the three periods, in GLOBAL_WINDOWS order.
    std::array<std::string, 3> period_labels;
    bool global = true;
    engine::AffinityAllocation published_affinities;
    // The player's own lists' badges; none for Global.
    std::optional<engine::AffinityAllocation> personal_affinities;
    bool published_enabled = true;
    std::string summary;
};

// The source key "global" is Global; any other key is the given player, none
// meaning an unknown source (no rows). Rank and window keys outside their
// lists give no rows.
[[nodiscard]] LedgerView ledger_view(const Value& snapshot, const LedgerSelection& selection,
                                     const PlayerSource* player, std::chrono::sys_days today,
                                     AffinityCache& affinities);

// The archetype names of the snapshot's voting names, in stored order.
[[nodiscard]] std::vector<std::string> ledger_catalog(const Value& snapshot);

// The request that opens the archetype, or its published list of that label
// ("" for the archetype as a whole), on the Global decks page: {"archetype",
// "deck_identity" (null without a label), "rank", "window"}. Nothing for a
// label no published list carries, or a population that is not a whole number.
[[nodiscard]] std::optional<Value> catalog_request(const Value& snapshot, std::string_view archetype,
                                                   std::string_view label, std::string_view rank,
                                                   std::string_view window);

// The label of a window in the comparison ("24h", "3 days", "Expansion").
inline constexpr std::array<std::string_view, 3> COMPARISON_LABELS{"24h", "3 days", "Expansion"};

// (label, wins, losses) of the pair in each Global window for the rank; 0
// and 0 where the pair has no row.
[[nodiscard]] std::vector<history::RecordedTimelinePoint> window_comparison(const Value& snapshot,
                                                                            std::string_view rank,
                                                                            std::string_view deck,
                                                                            std::string_view opponent);

// The Global rows of the rank in each window (GLOBAL_WINDOWS order), read
// once for the comparisons of many pairs; none for a rank outside the list.
using WindowRows = std::array<engine::ResultRows, 3>;
[[nodiscard]] std::optional<WindowRows> comparison_rows(const Value& snapshot, std::string_view rank);
// window_comparison of the pair over rows that comparison_rows gave (no
// points without them).
[[nodiscard]] std::vector<history::RecordedTimelinePoint> window_comparison(const std::optional<WindowRows>& rows,
                                                                            std::string_view deck,
                                                                            std::string_view opponent);

}  // namespace lorvane::catalog
