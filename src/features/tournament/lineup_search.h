#pragma once

// The lineup search of the Tournament Lab: the target it ranks against (the
// current opponent lineup or the weighted field), the applied query that
// stamps a run, the frozen job that runs it on a worker thread, and the texts
// of its progress, rows and completion. Qt-free.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "features/tournament/lab_state.h"
#include "runtime/page_queries.h"

namespace lorvane::tournament {

// The applied-query key and result section of the search.
inline constexpr std::string_view SEARCH_SECTION = "tournament.search";
inline constexpr std::string_view TARGET_OPPONENT = "opponent";
inline constexpr std::string_view TARGET_FIELD = "field";
inline constexpr std::int64_t SEARCH_ROW_LIMIT = 20;

inline constexpr std::string_view SEARCH_STARTED = "Generating every valid lineup in the checked pool\u2026";
inline constexpr std::string_view SEARCH_CANCELLED = "Search cancelled. Your lineup is kept.";
inline constexpr std::string_view UPDATING_EVIDENCE = "Updating Advisor evidence\u2026";
inline constexpr std::string_view EVIDENCE_TOOLTIP =
    "Evidence = weighted share of non-mirror pairs with support. Missing data uses neutral priors.";

// "opponent": the current opponent lineup, complete or not, weight 1;
// "field": the field rows in order.
[[nodiscard]] std::vector<LabFieldRow> search_field(std::string_view target, const LabState& state);

// The query of the four selectors: pool (keys), field ((keys, weight) pairs),
// locked (keys) and format, every sequence as a tuple.
[[nodiscard]] std::shared_ptr<const runtime::PageQuery> search_query(const std::vector<std::string>& pool,
                                                                     const std::vector<LabFieldRow>& field,
                                                                     const std::vector<std::string>& locked,
                                                                     std::string_view format_key);

// The decks of the keys that name current decks, in order.
[[nodiscard]] Lineup lineup_decks(const std::vector<std::string>& keys, const LabState& state);

// Everything one run reads, captured on the GUI thread.
struct SearchJob {
    MatchupMatrix matrix;
    std::vector<Deck> pool;
    std::vector<FieldRow> field;
    std::vector<Deck> locked;
    std::string format_key;
    std::shared_ptr<std::atomic<bool>> cancel;
};

[[nodiscard]] SearchJob capture_search(const LabState& state, const std::vector<std::string>& pool,
                                       const std::vector<LabFieldRow>& field,
                                       const std::vector<std::string>& locked,
                                       std::shared_ptr<std::atomic<bool>> cancel);

// Runs the job with an engine of its own; progress is forwarded only while
// the job's flag is unset. The result is Generation::to_value().
[[nodiscard]] Value run_search(const SearchJob& job, const ProgressCallback& progress = {});

// "Comparing lineups… 1,234 / 5,000".
[[nodiscard]] std::string progress_text(std::int64_t done, std::int64_t total);

struct SearchResultRow {
    std::vector<std::string> keys;
    // Names joined by "  /  ".
    std::string lineup;
    // "52.3%".
    std::string score;
    std::string floor;
    // "12%".
    std::string coverage;
};

// The table rows of a search result value (a lineup key without a deck
// shows as its key).
[[nodiscard]] std::vector<SearchResultRow> result_rows(const Value& generation, const LabState& state);

// "Compared all 1,234 valid lineups against 3 opponent lineup(s). Top 20 shown."
[[nodiscard]] std::string completion_text(std::int64_t evaluated, std::int64_t field_size, std::int64_t shown);

}  // namespace lorvane::tournament
