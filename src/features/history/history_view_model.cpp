/*
 * Turns stored match records and day groups into finished texts, colours and button states for the
 * history views. For a table page, each row is built first and its cells and tooltips are then fed
 * to the card builder, so row and card agree on time, decks, rank and result. The journal builders
 * take their counts from store::daily_summary, which is given the excluded ids, and fall back to
 * undated wording when a day key is not a date. Nothing is kept between calls, so a changed
 * record, exclusion or selection shows only after the models are built again.
 */
#include "features/history/history_view_model.h"

#include "features/history/field_text.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>

#include <date/date.h>

#include "base/calendar_names.h"
#include "base/case_fold.h"
#include "base/error.h"
#include "base/iso_time.h"
#include "base/text.h"
#include "cards/classes/class_colors.h"
#include "cards/classes/class_presentation.h"
#include "contract/timestamps.h"
#include "features/history/rank_timeline.h"
#include "publications/archetype_labels.h"

namespace lorvane::history {

namespace {

using namespace std::chrono;

// The first three colours are for table rows and the CARD_ set is for cards. The session tally
// also borrows the card win and loss colours, so editing those changes both places.
constexpr std::string_view WIN_COLOR = "#75d0b0";
constexpr std::string_view LOSS_COLOR = "#e1887e";
constexpr std::string_view DRAW_COLOR = "#d8c185";
constexpr std::string_view CARD_WIN_COLOR = "#8bd5b7";
constexpr std::string_view CARD_LOSS_COLOR = "#ef9b91";
constexpr std::string_view CARD_DRAW_COLOR = "#a5b5c5";
constexpr std::string_view LEGEND_RANK_COLOR = "#f0d58f";
constexpr std::string_view RANK_COLOR = "#c8d2e1";
constexpr std::string_view RATE_TALLY_COLOR = "#eee4cf";
constexpr std::string_view DOT = " \u00b7 ";
// Contains HTML entities, so it belongs only in rich text such as the session tally; a plain text
// label would show the entities literally.
constexpr std::string_view TALLY_GAP = " &nbsp;&nbsp; ";

// The remainder by 100 keeps the result at exactly two characters whatever is passed in: 7 gives
// "07" and 123 gives "23".
std::string two_digits(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02u", value % 100U);
    return text;
}

// Returns no date both for the undated key and for text that fails to parse, so callers need a
// single fallback branch and a malformed key never throws out of a builder.
std::optional<year_month_day> iso_day(std::string_view key) {
    if (key == store::UNDATED_DAY) return std::nullopt;
    try {
        return year_month_day{sys_days{parse_iso_date(key).time_since_epoch()}};
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::string_view weekday_name(const year_month_day& date) {
    // c_encoding() counts from Sunday as 0 to Saturday as 6, so WEEKDAY_NAMES has to start with
    // Sunday.
    return WEEKDAY_NAMES[weekday{sys_days{date}}.c_encoding()];
}

std::string_view month_name(const year_month_day& date) {
    // Months count from 1, hence the shift to a zero-based index. The date must be valid, which
    // holds for the dates from iso_day() because they are converted from a day count.
    return MONTH_NAMES[static_cast<unsigned>(date.month()) - 1];
}

std::string year_text(const year_month_day& date) { return std::to_string(static_cast<int>(date.year())); }

// "53%", rounded half to even; "—" without a rate.
std::string whole_percent(const std::optional<double>& rate) {
    // A NaN or infinite rate is treated like a missing one, so "nan%" never reaches the screen.
    if (!rate || !std::isfinite(*rate)) return std::string(NO_TIME);
    char text[64];
    // nearbyint() follows the current floating-point rounding mode, which is half to even by
    // default. Five wins in eight is 0.625, so 62.5 becomes 62 and the text is "62%". The value is
    // already whole when printf formats it.
    std::snprintf(text, sizeof text, "%.0f%%", std::nearbyint(100.0 * *rate));
    return text;
}

// "53.3%", the exact binary value rounded by printf; "—" without a rate.
std::string one_decimal_percent(const std::optional<double>& rate) {
    if (!rate || !std::isfinite(*rate)) return std::string(NO_TIME);
    char text[64];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * *rate);
    return text;
}

// Accepts a field stored either as ready text or as a list. Text is returned unchanged, a sequence
// or set is joined item by item, and anything else, including a missing field, gives empty text.
std::string join_texts(const Value& value, std::string_view separator) {
    if (value.is_string()) return value.as_string();
    if (!value.is_sequence() && !value.is_set()) return {};
    std::string out;
    bool first = true;
    for (const Value& item : value.items()) {
        // A flag is used rather than testing whether out is empty, so an empty first item still
        // gets its separator: the items "" and "a" give ", a".
        if (!first) out += separator;
        out += field_text(item);
        first = false;
    }
    return out;
}

// Brings spelled-out class names to the key form, so "Demon Hunter" becomes "DEMONHUNTER". Only
// the space character is removed; tabs and hyphens stay.
std::string compact_class_key(std::string text) {
    std::erase_if(text, [](char c) { return c == ' '; });
    return ascii_upper(text);
}

// A key without a display name, including the empty key, gets the fixed fallback text, so a card's
// class name is not left blank for an unknown class.
std::string class_display(std::string_view key) {
    const auto name = cards::class_display_name(key);
    return name ? std::string(*name) : std::string("Class unidentified");
}

// The first letter upper case, the rest lower case.
std::string capitalized(std::string_view word) {
    std::string out = ascii_lower(word);
    // The cast to unsigned char is required because std::toupper has undefined behaviour for
    // negative char values, which non-ASCII bytes can be.
    if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

// The set removes duplicates and sorts at once. A row without a format counts as "Standard", so
// rows with "Wild", "" and "Standard" give Standard, Wild. No rows give an empty list.
std::vector<std::string> sorted_formats(std::span<const Value> rows) {
    std::set<std::string> formats;
    for (const Value& row : rows) {
        std::string format = field_text(row["format"]);
        formats.insert(format.empty() ? std::string("Standard") : std::move(format));
    }
    return {formats.begin(), formats.end()};
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// The id is compared and passed on as text. Entries of the excluded set must have this same text
// form, or is_excluded() will not find them.
std::string record_id(const Value& record) { return field_text(record["id"]); }

bool is_excluded(const Value& record, const store::ExcludedIds& excluded) {
    return excluded.contains(record_id(record));
}

}  // namespace

HistoryPageModel HistoryViewModelBuilder::page(std::span<const Value> records, const store::ExcludedIds& excluded,
                                               std::span<const ClassPair> classes, std::int64_t index,
                                               std::int64_t pages) {
    // Records and class pairs are matched purely by position, so a difference in number would
    // index past the end of classes. Equal sizes do not prove equal order; the caller has to keep
    // that.
    if (records.size() != classes.size()) throw ValueError(std::string(CLASS_CONTEXT_DIFFERS));
    HistoryPageModel model;
    model.rows.reserve(records.size());
    model.encounters.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        HistoryTableRowModel row = table_row(records[i], excluded, classes[i]);
        // The order follows HistoryCells. Only the time and the opponent have tooltips, so the
        // other three positions stay empty.
        const HistoryCells tooltips{row.time_tooltip, "", row.opponent_tooltip, "", ""};
        // The encounter reads row.cells, so it has to be built before the row is moved into the
        // model on the next step.
        model.encounters.push_back(encounter(records[i], row.cells, tooltips, excluded));
        model.rows.push_back(std::move(row));
    }
    model.pagination = table_pagination(index, pages);
    return model;
}

HistoryTableRowModel HistoryViewModelBuilder::table_row(const Value& record, const store::ExcludedIds& excluded,
                                                        const ClassPair& classes) {
    HistoryTableRowModel row;
    row.identity = record_id(record);

    // The time cell starts as a dash and is replaced only when the record has a non-empty UTC text
    // and it resolves to a zoned instant. A record with only played_at therefore shows a dash
    // here, while its tooltip still shows that stored text.
    std::string when(NO_TIME);
    if (const Value& utc = record["played_at_utc"]; utc.is_string() && !utc.as_string().empty()) {
        const auto time = contract::record_datetime(record, contract::local_time_zone());
        if (time && std::holds_alternative<contract::ZonedInstant>(*time)) {
            const LocalTime local = std::get<contract::ZonedInstant>(*time).local_time();
            // Subtracting the start of the local day leaves the time since midnight. At 14:05 that
            // is 845 minutes, so the hour is 14 and the minute is 845 % 60 = 5.
            const auto since_midnight = local - floor<days>(local);
            const auto hour = static_cast<unsigned>(duration_cast<hours>(since_midnight).count());
            const auto minute = static_cast<unsigned>(duration_cast<minutes>(since_midnight).count() % 60);
            when = two_digits(hour) + ":" + two_digits(minute);
        }
    }
    const std::string deck = field_text(record["deck"]);
    const std::string opponent = field_text(record["opponent"]);
    const std::string result = match_result(record);
    // The positions are fixed by HistoryCells, and encounter() reads them by number; reordering
    // them here means changing it too.
    row.cells = {when, deck.empty() ? "Unknown" : deck, opponent.empty() ? "Unknown" : opponent, result,
                 rank_label(record)};

    // The exclusion notice replaces the timestamp in the tooltip. Otherwise the tooltip takes the
    // first non-empty of the UTC text, the played_at text and a fixed message.
    row.excluded = is_excluded(record, excluded);
    if (row.excluded) {
        row.time_tooltip = std::string(EXCLUDED_TIME_TOOLTIP);
    } else {
        row.time_tooltip = field_text(record["played_at_utc"]);
        if (row.time_tooltip.empty()) row.time_tooltip = field_text(record["played_at"]);
        if (row.time_tooltip.empty()) row.time_tooltip = "Time unavailable";
    }
    // The headings appear even when their values are empty, so the tooltip has three lines as long
    // as the values themselves hold no line breaks.
    row.opponent_tooltip = "Opponent: " + field_text(record["opponent_name"]) + "\nRevealed cards: " +
                           join_texts(record["opponent_cards"], ", ") + "\nOutside observation dictionary: " +
                           join_texts(record["excluded_observation_cards"], ", ");
    row.classes = classes;
    row.class_colors = {cards::class_theme(classes.first)["accent"].as_string(),
                        cards::class_theme(classes.second)["accent"].as_string()};
    // A result other than WIN or LOSS takes the draw colour, so an unexpected result text still
    // gets a valid colour.
    row.result_color = std::string(result == "WIN" ? WIN_COLOR : result == "LOSS" ? LOSS_COLOR : DRAW_COLOR);
    const Value& rank = record["rank"];
    // The comparison uses the stored rank and is case-sensitive; "legend" or a value that is not a
    // string gets the ordinary rank colour.
    row.rank_color =
        std::string(rank.is_string() && rank.as_string() == "Legend" ? LEGEND_RANK_COLOR : RANK_COLOR);
    // Any non-empty value of the field marks the record as deleted, whatever its type; actions()
    // applies the same test, so the flag and the buttons agree.
    row.deleted = !is_empty_value(record["deleted"]);
    return row;
}

HistoryEncounterModel HistoryViewModelBuilder::encounter(const Value& record, const HistoryCells& cells,
                                                         const HistoryCells& tooltips,
                                                         const store::ExcludedIds& excluded) {
    // Builds one side of the card. The class comes from the record's own field, or from the deck
    // label in the cell when that field is empty, and is then compacted to key form before the
    // title and class name are looked up. The ClassPair given to table_row() plays no part here.
    const auto deck_model = [&](std::string_view field, const std::string& cell, const std::string& tooltip,
                                bool opponent) {
        std::string key = field_text(record[field]);
        if (key.empty()) key = cards::class_from_label(cell);
        key = compact_class_key(std::move(key));
        return HistoryDeckModel{publications::presentation_name(cell, key, opponent), class_display(key), tooltip};
    };
    HistoryEncounterModel model;
    model.identity = record_id(record);
    model.when = cells[0];
    model.time_tooltip = tooltips[0];
    model.decks = {deck_model("own_class", cells[1], tooltips[1], false),
                   deck_model("opponent_class", cells[2], tooltips[2], true)};
    model.rank = cells[4];
    const std::string& result = cells[3];
    // Results other than WIN and LOSS are only recased, so "DRAW" becomes "Draw".
    model.result = result == "WIN" ? "Win" : result == "LOSS" ? "Loss" : capitalized(result);
    model.result_color =
        std::string(result == "WIN" ? CARD_WIN_COLOR : result == "LOSS" ? CARD_LOSS_COLOR : CARD_DRAW_COLOR);
    // Built last from finished fields, so it needs when, decks, rank and result to be set first.
    // It reads like "14:05: A versus B, Legend, Win".
    model.accessible_name = model.when + ": " + model.decks.first.title + " versus " + model.decks.second.title +
                            ", " + model.rank + ", " + model.result;
    model.excluded = is_excluded(record, excluded);
    std::string league = field_text(record["rank"]);
    // The league falls back to "Unknown", but the level is passed on as the stored Value, so
    // whoever draws the art must handle a missing or non-numeric level.
    model.rank_art = {league.empty() ? std::string("Unknown") : std::move(league), record["rank_level"]};
    model.region = ascii_upper(field_text(record["region"]));
    return model;
}

// Without a selected record both actions are disabled. With one, exactly one is enabled: delete
// for a live record, restore for a deleted one.
HistoryActionsModel HistoryViewModelBuilder::actions(const Value* record) {
    if (record == nullptr) return {};
    const bool deleted = !is_empty_value((*record)["deleted"]);
    return {!deleted, deleted};
}

// Trusts the caller's zero-based index and page count without clamping them. With index 2 of 3
// pages, next is off because 3 < 3 is false, and the label reads "Leaf 3 / 3".
HistoryPaginationModel HistoryViewModelBuilder::table_pagination(std::int64_t index, std::int64_t pages) {
    HistoryPaginationModel model;
    model.index = index;
    model.pages = pages;
    model.previous_enabled = index > 0;
    model.next_enabled = index + 1 < pages;
    model.label = "Leaf " + std::to_string(index + 1) + " / " + std::to_string(pages);
    return model;
}

HistoryPaginationModel HistoryViewModelBuilder::session_pagination(std::int64_t total, std::int64_t index,
                                                                   std::int64_t size) {
    // Size is raised to at least 1 before the divisions below, which would otherwise divide by
    // zero. A negative total counts as no matches.
    size = std::max<std::int64_t>(1, size);
    total = std::max<std::int64_t>(0, total);
    HistoryPaginationModel model;
    // Rounds up by testing the remainder, which avoids the overflow that adding size - 1 to a huge
    // total could cause. With 25 matches and size 10 this gives 2 + 1 = 3 pages; an index of 7 is
    // clamped to 2, so start is 20, stop is 30 and the text reads "Showing 21–25 of 25 matches".
    // An empty total still has one page.
    model.pages = std::max<std::int64_t>(1, total / size + (total % size != 0 ? 1 : 0));
    model.index = std::clamp<std::int64_t>(index, 0, model.pages - 1);
    model.start = model.index * size;
    model.stop = model.start + size;
    model.previous_enabled = model.index > 0;
    model.next_enabled = model.index + 1 < model.pages;
    model.label = "Page " + std::to_string(model.index + 1) + " / " + std::to_string(model.pages);
    model.count = total == 0 ? std::string("0 matches")
                             : "Showing " + std::to_string(model.start + 1) + "\u2013" +
                                   std::to_string(std::min(model.start + size, total)) + " of " +
                                   std::to_string(total) + " matches";
    return model;
}

std::vector<SessionDayModel> HistoryViewModelBuilder::session_days(std::span<const store::HistoryDay> groups,
                                                                   const store::ExcludedIds& excluded,
                                                                   std::string_view selected_key) {
    std::vector<SessionDayModel> days;
    for (const auto& [key, records] : groups) {
        // Days without records are left out, so the result can be shorter than groups and
        // positions in the two lists must not be mixed; use the key to match them.
        if (records.empty()) continue;
        SessionDayModel day;
        day.key = key;
        if (const auto date = iso_day(key)) {
            day.month = ascii_upper(std::string(month_name(*date)) + " " + year_text(*date));
            day.title = std::string(weekday_name(*date)) + ", " + two_digits(static_cast<unsigned>(date->day())) +
                        " " + std::string(MONTH_ABBREVIATIONS[static_cast<unsigned>(date->month()) - 1]);
        } else {
            // A key that does not parse lands under the undated heading as well, but the model
            // keeps its original key, so selection still works.
            day.month = "UNDATED";
            day.title = std::string(store::UNDATED_LABEL);
        }
        const store::DailySummary totals = store::daily_summary(records, excluded);
        day.subtitle = std::to_string(totals.matches) + (totals.matches == 1 ? " match" : " matches") +
                       std::string(DOT) + std::to_string(totals.wins) + "W / " + std::to_string(totals.losses) +
                       "L";
        day.selected = key == selected_key;
        days.push_back(std::move(day));
    }
    return days;
}

std::string HistoryViewModelBuilder::session_empty(bool has_records) {
    return has_records ? "No sessions in this period" : "No sessions yet";
}

std::string HistoryViewModelBuilder::entries_empty(bool has_records) {
    return has_records ? "No matches for these filters." : "No matches recorded yet.";
}

SessionHeaderModel HistoryViewModelBuilder::session_header(std::span<const Value> rows,
                                                           const store::ExcludedIds& excluded,
                                                           std::string_view selected_key, bool has_records) {
    const store::DailySummary totals = store::daily_summary(rows, excluded);
    const auto date = iso_day(selected_key);
    SessionHeaderModel header;
    // The title depends on the key first: a valid date is named even when it has no rows, and the
    // context line then says that nothing matches. Only without both a date and rows does the
    // title become the empty-journal text.
    if (date) {
        header.title = std::string(weekday_name(*date)) + ", " + two_digits(static_cast<unsigned>(date->day())) +
                       " " + std::string(month_name(*date));
    } else if (!rows.empty()) {
        header.title = std::string(store::UNDATED_LABEL);
    } else {
        header.title = session_empty(has_records);
    }
    const std::string formats = joined(sorted_formats(rows), " / ");
    if (!rows.empty()) {
        header.context = formats + std::string(DOT) +
                         (date ? std::string(month_name(*date)) + " " + year_text(*date) : std::string("Undated"));
    } else {
        header.context = has_records ? "No matches in the selected period." : "Your recorded matches will appear here.";
    }
    // Values are placed into the markup without escaping. That works because the callers below
    // pass only numbers, a percentage or a dash; free text would need escaping first.
    const auto group = [](std::string_view color, const std::string& value, std::string_view caption) {
        return "<b style=\"color:" + std::string(color) + "\">" + value + "</b> " + std::string(caption);
    };
    header.tally = group(CARD_WIN_COLOR, std::to_string(totals.wins), "wins") + std::string(TALLY_GAP) +
                   group(CARD_LOSS_COLOR, std::to_string(totals.losses), "losses") + std::string(TALLY_GAP) +
                   group(RATE_TALLY_COLOR, whole_percent(totals.winrate), "win rate");
    // Stays empty without rows, leaving the context line to explain the empty period.
    if (!rows.empty()) header.summary = std::to_string(totals.matches) + " matches" + std::string(DOT) + formats;
    return header;
}

DailyTileModel HistoryViewModelBuilder::daily_tile(std::string_view key, const store::DailySummary& totals) {
    // These defaults serve the undated key and unparsable keys; a real date replaces both.
    std::string title = "Undated";
    std::string weekday_text = "Journal";
    if (const auto date = iso_day(key)) {
        title = two_digits(static_cast<unsigned>(date->day())) + " " + std::string(month_name(*date)) + " " +
                year_text(*date);
        weekday_text = std::string(weekday_name(*date));
    }
    DailyTileModel tile;
    tile.title = std::move(title);
    tile.matches = weekday_text + std::string(DOT) + std::to_string(totals.matches) + " matches";
    tile.results = std::to_string(totals.wins) + "W / " + std::to_string(totals.losses) + "L" + std::string(DOT) +
                   whole_percent(totals.winrate) + " local winrate";
    // The text stays empty when nothing is excluded, so the tile can tell that there is no such
    // line to show.
    if (totals.excluded != 0) tile.excluded = std::to_string(totals.excluded) + " excluded locally";
    return tile;
}

DailyIndexModel HistoryViewModelBuilder::daily_index(std::span<const store::HistoryDay> groups,
                                                     const store::ExcludedIds& excluded, std::string_view search,
                                                     std::int64_t index) {
    // Trimming and case folding make the search ignore outer blanks and case. The same folding is
    // applied to each day's text below; folding only one side would lose matches.
    const std::string query = case_fold(trim(search));
    std::vector<const store::HistoryDay*> matching;
    for (const store::HistoryDay& day : groups) {
        // The key and the readable label are searched as one string, so "2026-01" finds days by
        // key and a word from the label finds them too. An empty query keeps every day, in the
        // order of groups.
        if (query.empty() ||
            case_fold(day.first + " " + store::day_label(day.first)).find(query) != std::string::npos) {
            matching.push_back(&day);
        }
    }
    // The count is made signed so that count - 1 below is -1 rather than a huge unsigned number
    // when nothing matches.
    const auto count = static_cast<std::int64_t>(matching.size());
    const auto page_size = static_cast<std::int64_t>(DAILY_INDEX_PAGE_SIZE);
    DailyIndexModel model;
    // The last page is (count - 1) / 9, so 19 matches end on page index 2, which holds a single
    // entry. An index left over from a longer list is pulled back to that page.
    model.index = std::clamp<std::int64_t>(index, 0, std::max<std::int64_t>(0, (count - 1) / page_size));
    if (count == 0) model.index = 0;
    const std::int64_t first = model.index * page_size;
    for (std::int64_t i = first; i < std::min(count, first + page_size); ++i) {
        const store::HistoryDay& day = *matching[static_cast<std::size_t>(i)];
        const std::string title = store::day_label(day.first);
        DailyIndexEntry entry;
        entry.key = day.first;
        // Summaries are calculated only for the days on the visible page, not for every match of
        // the search.
        entry.values = store::daily_summary(day.second, excluded);
        entry.tooltip = title + "\n\n" + std::to_string(entry.values.matches) + " matches  \u00b7  " +
                        std::to_string(entry.values.wins) + "W / " + std::to_string(entry.values.losses) +
                        "L  \u00b7  " + whole_percent(entry.values.winrate);
        if (entry.values.excluded != 0) {
            entry.tooltip += "\n" + std::to_string(entry.values.excluded) + " excluded locally";
        }
        entry.accessible_name = "Open journal for " + title;
        model.entries.push_back(std::move(entry));
    }
    model.previous_enabled = model.index > 0;
    model.next_enabled = (model.index + 1) * page_size < count;
    model.navigation_visible = count > page_size;
    if (count > 0)
        model.label = std::to_string(count) + " daily journals \u00b7 page " + std::to_string(model.index + 1);
    // Set even when entries exist, so the view has to look at entries to decide whether to show
    // it. The wording separates an empty journal from a search without hits.
    model.empty = groups.empty() ? "No matches yet. Pip will open the first journal when a match is recorded."
                                 : "No days match this search.";
    return model;
}

std::optional<DailyDetailModel> HistoryViewModelBuilder::daily_detail(std::span<const store::HistoryDay> groups,
                                                                      const std::optional<std::string>& selected_key,
                                                                      const store::ExcludedIds& excluded) {
    if (!selected_key || selected_key->empty()) return std::nullopt;
    const auto found = std::find_if(groups.begin(), groups.end(),
                                    [&](const store::HistoryDay& day) { return day.first == *selected_key; });
    // A selected day that has no group still gets a detail, summarised from an empty span and with
    // both directions disabled, rather than no detail at all.
    const std::span<const Value> records =
        found == groups.end() ? std::span<const Value>() : std::span<const Value>(found->second);
    const store::DailySummary totals = store::daily_summary(records, excluded);
    DailyDetailModel detail;
    detail.title = store::day_label(*selected_key);
    detail.summary = std::to_string(totals.matches) + " matches recorded" + std::string(DOT) +
                     std::to_string(totals.wins) + "W / " + std::to_string(totals.losses) + "L" + std::string(DOT) +
                     one_decimal_percent(totals.winrate) + " local winrate" + std::string(DOT) +
                     std::to_string(totals.excluded) + " excluded";
    if (found != groups.end()) {
        // Previous means one step towards the end of groups and next one step towards its start,
        // which fits groups ordered newest first. Reversing that order would swap the meaning of
        // the two buttons.
        detail.previous_enabled = found + 1 != groups.end();
        detail.next_enabled = found != groups.begin();
    }
    return detail;
}

}  // namespace lorvane::history
