/*
 * Defines plain value types for the history views and the stateless builder that fills them.
 * Records or day groups go in together with the set of excluded ids, and each result holds
 * finished texts and flags, so a view needs no formatting rules of its own. Rows and cards share
 * the positional HistoryCells array, while the journal types are tied together by the day key. The
 * types compare by value, which lets a caller detect whether a rebuilt model differs from the one
 * already shown.
 */
#pragma once

// The prepared, immutable values the Match History widgets paint: table rows
// and journal cards, paginations, the delete and restore actions, the
// journal's day index and session header, and the daily journal's tiles,
// index and detail. Pure: no widgets, storage or I/O.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"
#include "store/history/history_query.h"
#include "store/history/history_snapshot.h"

namespace lorvane::history {

// The message of the ValueError thrown by page(), kept as a constant so that callers can compare
// against it.
inline constexpr std::string_view CLASS_CONTEXT_DIFFERS = "History class context differs from the page";
inline constexpr std::string_view EXCLUDE_ACTION = "Exclude from my statistics";
inline constexpr std::string_view EXCLUDE_ACTION_TOOLTIP =
    "Local statistics only. The match stays in history and uploads normally.";
inline constexpr std::string_view CANCELLED_STAMP = "CANCELLED";
inline constexpr std::string_view CANCELLED_STAMP_TOOLTIP =
    "Click to stamp CANCELLED: exclude only from local calculations. The match stays visible and uploads normally. "
    "Click again to include it.";
inline constexpr std::string_view EXCLUDED_TIME_TOOLTIP =
    "Excluded locally \u00b7 retained in history and uploaded normally";
// Stands for a missing time and also for a missing win rate in the percentage texts.
inline constexpr std::string_view NO_TIME = "\u2014";
// The number of days on one page of the daily index; changing it also moves the point at which
// navigation becomes visible.
inline constexpr std::size_t DAILY_INDEX_PAGE_SIZE = 9;

// (own class key, opponent class key); empty text when no class is known.
using ClassPair = std::pair<std::string, std::string>;
// Time, own deck, opponent, result, rank.
using HistoryCells = std::array<std::string, 5>;

struct HistoryDeckModel {
    std::string title;
    std::string class_name;
    std::string tooltip;
    friend bool operator==(const HistoryDeckModel&, const HistoryDeckModel&) = default;
};

// One journal card. The action texts keep their defaults because the builder does not change them
// for an excluded match; the excluded flag alone carries that state.
struct HistoryEncounterModel {
    std::string identity;
    std::string when;
    std::string time_tooltip;
    std::pair<HistoryDeckModel, HistoryDeckModel> decks;  // own deck, opponent
    std::string rank;
    std::string result;
    std::string result_color;
    std::string accessible_name;
    bool excluded = false;
    std::string action{EXCLUDE_ACTION};
    std::string action_tooltip{EXCLUDE_ACTION_TOOLTIP};
    // The level stays a Value, so the defaulted comparison of this type relies on Value being
    // comparable.
    std::pair<std::string, Value> rank_art{"Unknown", Value()};  // league, rank level as stored
    std::string region;
    friend bool operator==(const HistoryEncounterModel&, const HistoryEncounterModel&) = default;
};

// One table row. The classes are the pair the caller supplied, and class_colors holds their accent
// colours in the same order, own class first.
struct HistoryTableRowModel {
    std::string identity;
    HistoryCells cells;
    ClassPair classes;
    std::pair<std::string, std::string> class_colors;
    std::string result_color;
    std::string rank_color;
    std::string time_tooltip;
    std::string opponent_tooltip;
    bool excluded = false;
    bool deleted = false;
    // Present on every row, excluded or not; the view has to use the excluded flag to tell a
    // stamped row from an unstamped one.
    std::string stamp_text{CANCELLED_STAMP};
    std::string stamp_tooltip{CANCELLED_STAMP_TOOLTIP};
    friend bool operator==(const HistoryTableRowModel&, const HistoryTableRowModel&) = default;
};

// Shared by both paginations. The table version leaves start, stop and count at their defaults, so
// only a session pagination can be used to slice records.
struct HistoryPaginationModel {
    std::int64_t index = 0;
    std::int64_t pages = 1;
    std::int64_t start = 0;
    // The exclusive end of a full page, which can lie beyond the last record: 25 matches in pages
    // of 10 give a stop of 30 on the last page. Limit it to the total before slicing.
    std::int64_t stop = 0;
    bool previous_enabled = false;
    bool next_enabled = false;
    std::string label;
    std::string count;
    friend bool operator==(const HistoryPaginationModel&, const HistoryPaginationModel&) = default;
};

// Both flags start as false, which is the state for no selected record.
struct HistoryActionsModel {
    bool delete_enabled = false;
    bool restore_enabled = false;
    friend bool operator==(const HistoryActionsModel&, const HistoryActionsModel&) = default;
};

struct HistoryPageModel {
    std::vector<HistoryTableRowModel> rows;
    std::vector<HistoryEncounterModel> encounters;  // the same records in the same order
    HistoryPaginationModel pagination;
    friend bool operator==(const HistoryPageModel&, const HistoryPageModel&) = default;
};

struct SessionDayModel {
    // Identifies the day when it is selected and is kept exactly as in the store's group, while
    // the title is only for display.
    std::string key;  // "YYYY-MM-DD" or "undated"
    std::string month;
    std::string title;
    std::string subtitle;
    bool selected = false;
    friend bool operator==(const SessionDayModel&, const SessionDayModel&) = default;
};

struct SessionHeaderModel {
    std::string title;
    std::string context;
    // Must be shown by a widget that interprets HTML; the other texts of this type are plain.
    std::string tally;  // rich text
    std::string summary;
    friend bool operator==(const SessionHeaderModel&, const SessionHeaderModel&) = default;
};

struct DailyTileModel {
    std::string title;
    std::string matches;
    std::string results;
    // Empty when no match of the day is excluded.
    std::string excluded;
    friend bool operator==(const DailyTileModel&, const DailyTileModel&) = default;
};

struct DailyIndexEntry {
    std::string key;
    // The raw counts are kept beside the finished tooltip, so an entry can be painted from numbers
    // without parsing text.
    store::DailySummary values;
    std::string tooltip;
    std::string accessible_name;
    friend bool operator==(const DailyIndexEntry&, const DailyIndexEntry&) = default;
};

struct DailyIndexModel {
    std::vector<DailyIndexEntry> entries;
    // The page actually used after clamping, which can differ from the one requested; the caller
    // should continue from this value.
    std::int64_t index = 0;
    bool previous_enabled = false;
    bool next_enabled = false;
    bool navigation_visible = false;
    // Empty when no day matches the search.
    std::string label;
    std::string empty;
    friend bool operator==(const DailyIndexModel&, const DailyIndexModel&) = default;
};

// The flags tell only whether a neighbouring day exists. The neighbour's key is not included, so
// the caller has to find it in the same groups.
struct DailyDetailModel {
    std::string title;
    std::string summary;
    bool previous_enabled = false;
    bool next_enabled = false;
    friend bool operator==(const DailyDetailModel&, const DailyDetailModel&) = default;
};

// The builders of the history models. None keeps state; times are shown in
// the local zone.
class HistoryViewModelBuilder {
public:
    // Every member is static, so an instance would serve no purpose and creating one is a compile
    // error.
    HistoryViewModelBuilder() = delete;

    // ValueError CLASS_CONTEXT_DIFFERS when records and class pairs differ in number.
    [[nodiscard]] static HistoryPageModel page(std::span<const Value> records, const store::ExcludedIds& excluded,
                                               std::span<const ClassPair> classes, std::int64_t index,
                                               std::int64_t pages);
    [[nodiscard]] static HistoryTableRowModel table_row(const Value& record, const store::ExcludedIds& excluded,
                                                        const ClassPair& classes);
    // The cells and tooltips must come from the row of the same record, since the texts are taken
    // from them while class, rank art and region are read from the record.
    [[nodiscard]] static HistoryEncounterModel encounter(const Value& record, const HistoryCells& cells,
                                                         const HistoryCells& tooltips,
                                                         const store::ExcludedIds& excluded);
    // Accepts null for no selection; the record is only read.
    [[nodiscard]] static HistoryActionsModel actions(const Value* record);
    [[nodiscard]] static HistoryPaginationModel table_pagination(std::int64_t index, std::int64_t pages);
    // Takes any index, total or size and brings them into range, unlike table_pagination(), which
    // uses its arguments as given.
    [[nodiscard]] static HistoryPaginationModel session_pagination(std::int64_t total, std::int64_t index,
                                                                   std::int64_t size);
    [[nodiscard]] static std::vector<SessionDayModel> session_days(std::span<const store::HistoryDay> groups,
                                                                   const store::ExcludedIds& excluded,
                                                                   std::string_view selected_key);
    [[nodiscard]] static std::string session_empty(bool has_records);
    [[nodiscard]] static std::string entries_empty(bool has_records);
    // The rows should be those of the selected key; the header does not check that they belong to
    // that day.
    [[nodiscard]] static SessionHeaderModel session_header(std::span<const Value> rows,
                                                           const store::ExcludedIds& excluded,
                                                           std::string_view selected_key, bool has_records);
    // Takes a finished summary rather than records, so exclusions must already be counted in it.
    [[nodiscard]] static DailyTileModel daily_tile(std::string_view key, const store::DailySummary& totals);
    // The groups must be the full list, not one already filtered, because an empty list selects
    // the wording for a journal without matches.
    [[nodiscard]] static DailyIndexModel daily_index(std::span<const store::HistoryDay> groups,
                                                     const store::ExcludedIds& excluded, std::string_view search,
                                                     std::int64_t index);
    // Nothing without a selected key.
    [[nodiscard]] static std::optional<DailyDetailModel> daily_detail(std::span<const store::HistoryDay> groups,
                                                                      const std::optional<std::string>& selected_key,
                                                                      const store::ExcludedIds& excluded);
};

}  // namespace lorvane::history
