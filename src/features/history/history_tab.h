#pragma once

// The Match History tab's decisions: the record list's query, the class of a
// record's deck, the state of the import and upload controls, the report of
// an import or upload, and the tab's fixed texts. Qt-free and stateless.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "store/history/history_query.h"

namespace lorvane::history {

inline constexpr std::int64_t RECORDS_PAGE_SIZE = 12;
// The feature key of the record list's applied query.
inline constexpr std::string_view HISTORY_QUERY_KEY = "history";

inline constexpr std::string_view MATCH_EXCLUDED =
    "Match excluded from local calculations. It remains visible and server upload is unchanged.";
inline constexpr std::string_view MATCH_INCLUDED = "Match included in local calculations again.";
inline constexpr std::string_view ENTRY_DELETED = "Entry deleted. You can restore it from Deleted.";
inline constexpr std::string_view ENTRY_RESTORED = "Entry restored. Sync to update shared data.";
// Follows the provider word.
inline constexpr std::string_view HISTORY_NOT_FOUND = " local history was not found automatically.";
inline constexpr std::string_view IMPORTING_PREFIX = "Importing ";
inline constexpr std::string_view IMPORTING_FROM = " history locally from ";
inline constexpr std::string_view IMPORTING_SUFFIX = "\u2026";

inline constexpr std::string_view DELETE_HISTORY_TITLE = "Delete Lorvane local history";
inline constexpr std::string_view DELETE_HISTORY_QUESTION =
    "Delete ALL match/history data stored locally by Lorvane?\n\n"
    "This does NOT modify HDT or Firestone files, and does not delete server-side data.";
inline constexpr std::string_view DELETED_PREFIX = "Deleted ";
inline constexpr std::string_view DELETED_SUFFIX = " Lorvane local history record(s). HDT and Firestone were untouched.";

inline constexpr std::string_view NO_IMPORTED_HISTORY = "No eligible imported history is stored locally to upload.";
inline constexpr std::string_view UPLOAD_TITLE = "Send imported history to server";
inline constexpr std::string_view UPLOAD_QUESTION =
    "Upload eligible imported matches stored locally by Lorvane to the server?\n\n"
    "Each account can send history once per universe. Interrupted uploads resume the same import.\n"
    "HDT and Firestone files remain read-only.";
inline constexpr std::string_view UPLOAD_PREPARING = "Preparing imported history for explicit server upload\u2026";
inline constexpr std::string_view UPLOAD_NOT_STARTED =
    "This account can upload history once for the current universe. No upload has been started.";

inline constexpr std::string_view EXPORT_CAPTION = "Export my records";
inline constexpr std::string_view EXPORT_FILE_NAME = "lorvane-records.csv";
inline constexpr std::string_view EXPORT_FILTER = "CSV (*.csv)";
inline constexpr std::string_view EXPORTED = "Personal records exported";

inline constexpr std::string_view UPLOAD_USED = "History import already used";
inline constexpr std::string_view UPLOAD_RESUME = "Resume history upload";
inline constexpr std::string_view UPLOAD_SEND = "Send imported history to server";
inline constexpr std::string_view UPLOAD_TOOLTIP = "One server history import per account and universe.";
inline constexpr std::string_view HDT_DETECTED_PREFIX = "Detected automatically: ";
inline constexpr std::string_view HDT_NOT_FOUND_TOOLTIP =
    "HDT history not found automatically in %APPDATA%\\HearthstoneDeckTracker";
inline constexpr std::string_view HEARTHSTONE_TOOLTIP =
    "Read completed local Hearthstone games. Only valid Ranked Standard history is added; this does not upload it.";

// The record filter's index as a status: 2 "all", 1 "deleted", else "active".
[[nodiscard]] std::string record_status(int filter_index);

// The record list's query: that status and page, RECORDS_PAGE_SIZE, no
// pagination, the overview included, every other field at its default.
[[nodiscard]] store::HistoryQuery record_list_query(std::string_view status, std::int64_t page);
// The same query as selector values (the member names of HistoryQuery).
[[nodiscard]] Value record_list_selectors(const store::HistoryQuery& query);

// The card rows of the representative deck of a name, or null when the name
// resolves to none.
using DeckCards = std::function<Value(std::string_view name)>;

// The class key of the record's own deck (own) or of its opponent: the stored
// class when it is one of the eleven class keys with an icon (upper-cased,
// blanks removed), else the class the named deck's cards infer, else the class
// the name itself names; empty text when none does.
[[nodiscard]] std::string record_class(const Value& record, bool own, const DeckCards& deck_cards);

// The active universe: the registry's universe_uid, else that of the
// account's history_import state, else empty.
[[nodiscard]] std::string history_universe_uid(const Value& registry, const Value& account_public);

struct UploadButtonState {
    bool enabled = false;
    std::string caption;
    std::string tooltip;

    friend bool operator==(const UploadButtonState&, const UploadButtonState&) = default;
};

// The upload button for the cached availability of the account and active
// universe, with the account's history_import as the server state.
[[nodiscard]] UploadButtonState upload_button_state(const Value& registry, const Value& account_public,
                                                    const Value& cached_availability, std::int64_t imported_count);

[[nodiscard]] std::string hdt_tooltip(const std::optional<std::string>& path);
[[nodiscard]] std::string hearthstone_tooltip();
// The provider key with its first letter upper-case, the rest lower-case.
[[nodiscard]] std::string provider_word(std::string_view provider);

// Reads one cached value of the account store (an empty list when absent).
using CacheLookup = std::function<Value(std::string_view key)>;
// True when the registry names a universe whose onboarding is completed.
[[nodiscard]] bool import_blocked(const Value& registry, const CacheLookup& cached);

struct HistoryReport {
    // "History upload: " or "Local history import: " and the state.
    std::string status;
    // "<Provider> match history".
    std::string title;
    std::string body;
    bool server = false;
    std::string state;
};

[[nodiscard]] HistoryReport history_report(const Value& result);

// The cached upload record overlaid with the status answer (its keys win).
[[nodiscard]] Value overlaid_upload_report(const Value& cached, const Value& answer);

}  // namespace lorvane::history
