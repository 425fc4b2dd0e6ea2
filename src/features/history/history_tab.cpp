/*
 * Turns loosely typed history, registry and account values into the queries, captions and report
 * texts of the history tab. Fields are read through history_tab_member, which makes a missing key
 * and a value of the wrong kind look alike, so the functions need no checks of their own before
 * reading nested data. For the record list, record_status gives the status that record_list_query
 * takes, and record_list_selectors flattens the resulting query into a map. For uploads,
 * history_universe_uid names the universe for which upload_button_state selects the availability.
 * Nothing is remembered between calls.
 */
#include "features/history/history_tab.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <vector>

#include "base/text.h"
#include "cards/classes/class_colors.h"
#include "cards/collection/collection_view_models.h"
#include "cards/decks/deck_classes.h"
#include "features/history/field_text.h"
#include "features/onboarding/onboarding_flow.h"
#include "store/uploads/history_upload_availability.h"

namespace lorvane::history {

namespace {

// The comparison is exact, so the key must first pass through history_tab_class_key.
bool history_tab_icon_class(std::string_view key) {
    return std::any_of(cards::CLASS_ICON_FILES.begin(), cards::CLASS_ICON_FILES.end(),
                       [&](const auto& entry) { return entry.first == key; });
}

// Drops whitespace and raises letters to upper case, so "Demon Hunter" becomes "DEMONHUNTER". An
// empty value gives an empty key.
std::string history_tab_class_key(const Value& value) {
    std::string text = field_text(value);
    std::string key;
    key.reserve(text.size());
    for (const char c : text) {
        // The cast matters because std::isspace and std::toupper are undefined for negative char
        // values, which bytes outside ASCII can be.
        if (std::isspace(static_cast<unsigned char>(c)) != 0) continue;
        key.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return key;
}

// The result refers either into the given map or to a shared null, so the map must outlive it; do
// not keep the reference when passing a temporary. Since a non-map also yields null, calls can be
// nested to reach inner fields.
const Value& history_tab_member(const Value& map, std::string_view key) {
    static const Value null_value;
    if (!map.is_map()) return null_value;
    const Value* found = map.find(key);
    return found != nullptr ? *found : null_value;
}

// The report's lines: caption, result key, and whether the value is pending
// while it is missing.
struct HistoryReportLine {
    std::string_view caption;
    std::string_view key;
    bool pending = false;
};

// The order here is the order of the report's lines. Entries that leave out the third field show 0
// when the value is missing.
constexpr std::array<HistoryReportLine, 7> HISTORY_LOCAL_LINES{{
    {"Evaluated post-bootstrap", "evaluated"},
    {"Eligible", "eligible"},
    {"Skipped before Bootstrap 0", "before_bootstrap"},
    {"Invalidated by patches", "invalidated_by_patches"},
    {"Unavailable cards", "card_unavailable"},
    {"Other invalid", "invalid"},
    {"Deleted locally", "skipped_deleted"},
}};
// These lines appear only for an upload. "Uploaded" falls back to 0, while the three answers from
// the server read "pending" until a value is there.
constexpr std::array<HistoryReportLine, 4> HISTORY_SERVER_LINES{{
    {"Uploaded", "uploaded"},
    {"Server accepted", "accepted", true},
    {"Duplicates", "duplicates", true},
    {"Server rejected", "rejected", true},
}};

std::string history_report_value(const Value& result, const HistoryReportLine& line) {
    const Value& value = history_tab_member(result, line.key);
    // Only null counts as missing; an empty string is printed as it is.
    if (value.is_null()) return line.pending ? "pending" : "0";
    return value.is_string() ? value.as_string() : text_form(value);
}

}  // namespace

std::string record_status(int filter_index) {
    if (filter_index == 2) return "all";
    if (filter_index == 1) return "deleted";
    // Any other index, including -1, ends up here.
    return "active";
}

store::HistoryQuery record_list_query(std::string_view status, std::int64_t page) {
    store::HistoryQuery::Fields fields;
    fields.status = std::string(status);
    fields.page_index = page;
    fields.page_size = RECORDS_PAGE_SIZE;
    // Pagination is off although the page index and size are filled in, and all three are passed
    // on with the query.
    fields.paginate = false;
    fields.include_overview = true;
    return store::HistoryQuery(std::move(fields));
}

// Unset optional fields become explicit nulls, so the map has the same keys for every query. A
// field added to the query's Fields has to be added here as well to appear among the selectors.
Value record_list_selectors(const store::HistoryQuery& query) {
    const store::HistoryQuery::Fields& f = query.fields();
    return Value::map({
        {"status", Value(f.status)},
        {"region", Value(f.region)},
        {"author_id", f.author_id ? *f.author_id : Value()},
        {"deck", f.deck ? *f.deck : Value()},
        {"window", Value(f.window)},
        {"page_index", Value(f.page_index)},
        {"page_size", Value(f.page_size)},
        {"paginate", Value(f.paginate)},
        {"descending", Value(f.descending)},
        {"include_overview", Value(f.include_overview)},
        {"include_friendly", Value(f.include_friendly)},
        {"exclude_local", Value(f.exclude_local)},
    });
}

// Tries three sources in order: the class stored in the record, the class inferred from the deck's
// cards, and finally the deck's or opponent's name. A stored class without an entry in the icon
// table is ignored, not returned.
std::string record_class(const Value& record, bool own, const DeckCards& deck_cards) {
    const std::string stored = history_tab_class_key(history_tab_member(record, own ? "own_class" : "opponent_class"));
    if (history_tab_icon_class(stored)) return stored;
    const std::string name = field_text(history_tab_member(record, own ? "deck" : "opponent"));
    // The lookup is optional. An empty function, an answer that is not a sequence, or cards that
    // give no class all lead to the name.
    if (deck_cards) {
        const Value rows = deck_cards(name);
        if (rows.is_sequence()) {
            if (std::optional<std::string> inferred = cards::infer_deck_class(rows)) return *inferred;
        }
    }
    return cards::class_from_label(name);
}

// The registry has priority, and the account's history_import entry is read only when the registry
// has no uid. The result is empty when neither has one.
std::string history_universe_uid(const Value& registry, const Value& account_public) {
    std::string universe = field_text(history_tab_member(registry, "universe_uid"));
    if (universe.empty()) {
        universe = field_text(history_tab_member(history_tab_member(account_public, "history_import"), "universe_uid"));
    }
    return universe;
}

UploadButtonState upload_button_state(const Value& registry, const Value& account_public,
                                      const Value& cached_availability, std::int64_t imported_count) {
    const std::string universe = history_universe_uid(registry, account_public);
    const Value& server = history_tab_member(account_public, "history_import");
    // The selection below gets a map for the cache in any case, but a null for a missing server
    // entry.
    const Value cached = cached_availability.is_map() ? cached_availability : Value::map({});
    const Value effective = store::select_history_upload_availability(cached, server.is_map() ? server : Value(),
                                                                       universe);
    store::HistoryUploadAvailability availability;
    availability.payload = effective;
    // used and can_resume are asked only after the payload has been set to the selected
    // availability.
    const bool used = availability.used();
    UploadButtonState state;
    // A used upload keeps the button disabled whatever the count. With nothing imported it is
    // disabled too, but the caption can still offer to resume.
    state.enabled = !used && imported_count > 0;
    if (used) {
        state.caption = std::string(UPLOAD_USED);
    } else if (availability.can_resume() == Value(true)) {
        // can_resume gives a Value and not a bool, hence the comparison; a null answer leads to
        // the send caption.
        state.caption = std::string(UPLOAD_RESUME);
    } else {
        state.caption = std::string(UPLOAD_SEND);
    }
    state.tooltip = std::string(UPLOAD_TOOLTIP);
    return state;
}

std::string hdt_tooltip(const std::optional<std::string>& path) {
    if (path) return std::string(HDT_DETECTED_PREFIX) + *path;
    return std::string(HDT_NOT_FOUND_TOOLTIP);
}

std::string hearthstone_tooltip() { return std::string(HEARTHSTONE_TOOLTIP); }

// Only the first letter stays upper case: "HDT" becomes "Hdt", and an empty provider stays empty.
std::string provider_word(std::string_view provider) {
    std::string word;
    word.reserve(provider.size());
    for (std::size_t i = 0; i < provider.size(); ++i) {
        const auto c = static_cast<unsigned char>(provider[i]);
        word.push_back(static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c)));
    }
    return word;
}

// Looks only at the registry's uid, without the account fallback of history_universe_uid. Without
// a uid or a cache lookup the import is not blocked.
bool import_blocked(const Value& registry, const CacheLookup& cached) {
    const std::string universe = field_text(history_tab_member(registry, "universe_uid"));
    if (universe.empty() || !cached) return false;
    return onboarding::completion_marked(cached(std::string(onboarding::ONBOARDING_COMPLETED_PREFIX) + universe));
}

HistoryReport history_report(const Value& result) {
    HistoryReport report;
    // An import_id alone decides whether this is an upload report. It selects the default state,
    // the status prefix and the closing lines.
    report.server = !field_text(history_tab_member(result, "import_id")).empty();
    report.state = field_text(history_tab_member(result, "status"));
    if (report.state.empty()) report.state = report.server ? "in_progress" : "local-only";
    report.status = std::string(report.server ? "History upload: " : "Local history import: ") + report.state;
    std::string provider = field_text(history_tab_member(result, "provider"));
    report.title = provider_word(provider.empty() ? std::string("Local") : provider) + " match history";

    std::vector<std::string> lines;
    for (const HistoryReportLine& line : HISTORY_LOCAL_LINES) {
        lines.push_back(std::string(line.caption) + ": " + history_report_value(result, line));
    }
    if (report.server) {
        for (const HistoryReportLine& line : HISTORY_SERVER_LINES) {
            lines.push_back(std::string(line.caption) + ": " + history_report_value(result, line));
        }
    } else {
        // The empty entry becomes a blank line before the closing sentence once the lines are
        // joined.
        lines.emplace_back();
        lines.emplace_back("Nothing was sent to the server.");
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) report.body += '\n';
        report.body += lines[i];
    }
    report.body += "\n\nStatus: " + report.state;
    return report;
}

// Merges by key, with the answer winning. A cached {uploaded: 5, accepted: 3} and an answer
// {accepted: 4} give uploaded 5 and accepted 4. If neither is a map, the result is an empty map.
Value overlaid_upload_report(const Value& cached, const Value& answer) {
    std::vector<Value::Entry> entries;
    if (cached.is_map()) {
        for (const auto& [key, value] : cached.as_map()) {
            // Skipping keys that the answer also has keeps duplicates out of the entry list. The
            // test is for presence, so a null in the answer still replaces the cached value.
            if (!answer.is_map() || answer.find(key) == nullptr) entries.emplace_back(key, value);
        }
    }
    if (answer.is_map()) {
        for (const auto& [key, value] : answer.as_map()) entries.emplace_back(key, value);
    }
    return Value::map(std::move(entries));
}

}  // namespace lorvane::history
