/*
 * Checks how stored match records become the texts, colours and flags that the history screens
 * show. A record first becomes a table row, whose cells and tooltips then feed the encounter card;
 * a page does this for a whole list. Days are grouped by the store's functions and then turned
 * into session lists, headers, tiles, a searchable index and a day's detail. Excluded matches run
 * through all of this: they stay visible and counted as matches, but leave the wins, losses and
 * win rate. The models are plain data, so the tests compare them directly.
 */
#include "features/history/history_view_model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "store/history/history_query.h"
#include "support/expect_error.h"
#include "support/time_zone.h"

namespace lorvane::history {
namespace {

using Builder = HistoryViewModelBuilder;

// Every case reads local times in a fixed zone, one hour east of UTC in winter.
class HistoryViewModel : public ::testing::Test {
protected:
    ::lorvane::test::ScopedTimeZone zone_{"Europe/Paris"};

    // Builds a complete record that differs between tests in id, time and result. The result must
    // be "WON" or "LOST" for a count to be set; other words leave both at 0.
    static Value match(std::string id, std::string played_at_utc, std::string result = "LOST") {
        // Entries in braces are evaluated from left to right. The wins and losses entries compare
        // result and so have to stand before the one that moves it away.
        return Value::map({{"id", std::move(id)},
                           {"played_at_utc", std::move(played_at_utc)},
                           {"deck", "Control Priest"},
                           {"opponent", "Uncharted Mage #4"},
                           {"wins", result == "WON" ? 1 : 0},
                           {"losses", result == "LOST" ? 1 : 0},
                           {"result", std::move(result)},
                           {"rank", "Gold"},
                           {"rank_level", 7},
                           {"region", "eu"},
                           {"format", "Standard"}});
    }

private:
};

TEST_F(HistoryViewModel, TableRowShowsTheLocalTimeAndCaptions) {
    const Value record = Value::map({{"id", "m1"},
                                     {"played_at_utc", "2026-03-02T20:04:00Z"},
                                     {"deck", "Control Priest"},
                                     {"opponent", "Uncharted Mage #4"},
                                     {"result", "LOST"},
                                     {"rank", "Gold"},
                                     {"rank_level", 7},
                                     {"opponent_name", "Ana"},
                                     {"opponent_cards", Value::list({"a", "b"})}});
    // The arguments are the record, the ids excluded locally and the class pair, own class first.
    // The pair supplies the two colours checked below.
    const HistoryTableRowModel row = Builder::table_row(record, {}, {"PRIEST", "MAGE"});
    EXPECT_EQ(row.identity, "m1");
    // The cells are time, own deck, opponent, result and rank. 20:04 UTC is 21:04 in Paris in
    // March, the stored "LOST" is shown as "LOSS", and rank and level are joined.
    EXPECT_EQ(row.cells, (HistoryCells{"21:04", "Control Priest", "Uncharted Mage #4", "LOSS", "Gold 7"}));
    EXPECT_EQ(row.time_tooltip, "2026-03-02T20:04:00Z");
    // The three lines are present even when the record has no value for one of them, as with the
    // last one here.
    EXPECT_EQ(row.opponent_tooltip, "Opponent: Ana\nRevealed cards: a, b\nOutside observation dictionary: ");
    EXPECT_EQ(row.class_colors, (std::pair<std::string, std::string>{"#E4EAF2", "#A9BDF2"}));
    EXPECT_EQ(row.result_color, "#e1887e");
    EXPECT_EQ(row.rank_color, "#c8d2e1");
    EXPECT_FALSE(row.excluded);
    EXPECT_EQ(row.stamp_text, "CANCELLED");
    EXPECT_EQ(row.stamp_tooltip,
              "Click to stamp CANCELLED: exclude only from local calculations. The match stays visible and uploads "
              "normally. Click again to include it.");

    // Holds one tooltip for each cell, in the same order; the card takes the opponent's from the
    // third place.
    const HistoryCells tooltips{row.time_tooltip, "", row.opponent_tooltip, "", ""};
    // The card is built on the row's finished cells, so table_row has to run first.
    const HistoryEncounterModel card = Builder::encounter(record, row.cells, tooltips, {});
    // The card's wording differs from the table's: the "#4" is cut from the opponent's title and
    // the result is written "Loss".
    EXPECT_EQ(card.accessible_name, "21:04: Control Priest versus Uncharted Mage, Gold 7, Loss");
    EXPECT_EQ(card.decks.first.class_name, "Priest");
    EXPECT_EQ(card.decks.second.title, "Uncharted Mage");
    EXPECT_EQ(card.decks.second.class_name, "Mage");
    EXPECT_EQ(card.decks.second.tooltip, row.opponent_tooltip);
    // The card has its own palette: the same loss is #e1887e in the table row.
    EXPECT_EQ(card.result_color, "#ef9b91");
    EXPECT_EQ(card.action, "Exclude from my statistics");
    EXPECT_EQ(card.action_tooltip, "Local statistics only. The match stays in history and uploads normally.");
    EXPECT_EQ(card.rank_art, (std::pair<std::string, Value>{"Gold", Value(7)}));
}

// The cell shows a time only if played_at_utc is a string that can be read as a time. The plain
// played_at is no substitute for it, as it may hold just a date; otherwise a dash is shown.
TEST_F(HistoryViewModel, TimeCellNeedsAReadableUtcTime) {
    const auto when = [](Value record) { return Builder::table_row(record, {}, {}).cells[0]; };
    EXPECT_EQ(when(Value::map({{"played_at", "2026-03-02"}})), "\u2014");
    EXPECT_EQ(when(Value::map({{"played_at_utc", "later"}, {"played_at", "2026-03-02"}})), "\u2014");
    EXPECT_EQ(when(Value::map({{"played_at_utc", 12}})), "\u2014");
    // An offset of +00:00 is accepted like Z. In July the zone is two hours ahead, so 20:04
    // becomes 22:04; a fixed one-hour shift would fail here.
    EXPECT_EQ(when(Value::map({{"played_at_utc", "2026-07-02T20:04:00+00:00"}})), "22:04");
    EXPECT_EQ(Builder::table_row(Value::map({}), {}, {}).time_tooltip, "Time unavailable");
    // The tooltip is less strict than the cell and does fall back to played_at.
    EXPECT_EQ(Builder::table_row(Value::map({{"played_at", "2026-03-02"}}), {}, {}).time_tooltip, "2026-03-02");
}

// Exclusion is decided by looking up the record's id in the set, not by a field of the record. The
// row remains, its time tooltip gives way to the explanation, and both class colours turn to the
// same grey.
TEST_F(HistoryViewModel, ExcludedRecordsKeepTheirRowWithTheExclusionTooltip) {
    const store::ExcludedIds excluded{"m1"};
    const HistoryTableRowModel row = Builder::table_row(match("m1", "2026-03-02T20:04:00Z"), excluded, {});
    EXPECT_TRUE(row.excluded);
    EXPECT_EQ(row.time_tooltip, "Excluded locally \u00b7 retained in history and uploaded normally");
    EXPECT_EQ(row.class_colors, (std::pair<std::string, std::string>{"#A9A49B", "#A9A49B"}));
}

TEST_F(HistoryViewModel, DrawsAreNeutral) {
    // Two ways to a draw: the stored word "TIED" outweighs a win count of 2, and without a stored
    // result equal counts decide.
    for (const Value& record : {Value::map({{"result", "TIED"}, {"wins", 2}}),
                                Value::map({{"wins", 1}, {"losses", 1}})}) {
        const HistoryTableRowModel row = Builder::table_row(record, {}, {});
        EXPECT_EQ(row.cells[3], "DRAW");
        EXPECT_EQ(row.result_color, "#d8c185");
        const HistoryEncounterModel card = Builder::encounter(record, row.cells, {}, {});
        EXPECT_EQ(card.result, "Draw");
        EXPECT_EQ(card.result_color, "#a5b5c5");
    }
}

TEST_F(HistoryViewModel, LegendRowsAndOddFieldsNeverThrow) {
    const HistoryTableRowModel legend =
        Builder::table_row(Value::map({{"rank", "Legend"}, {"legend_rank", 1234}}), {}, {});
    // For Legend the place takes over from the level and is printed with a thousands separator.
    EXPECT_EQ(legend.cells[4], "Legend #1,234");
    EXPECT_EQ(legend.rank_color, "#f0d58f");

    // Each field has a type that does not fit it, or an unusable value. Records come from outside
    // sources, and one bad field must not stop the whole list from being shown.
    const Value odd = Value::map({{"id", 7},
                                  {"played_at_utc", Value::list({1})},
                                  {"rank", Value::map({})},
                                  {"rank_level", "x"},
                                  {"legend_rank", true},
                                  {"wins", "3"},
                                  {"opponent_cards", 5},
                                  {"own_class", 3},
                                  {"region", 2}});
    const HistoryTableRowModel row = Builder::table_row(odd, {}, {});
    EXPECT_EQ(row.identity, "7");
    // With no result stored, the wins decide, and the text "3" is read as a number above zero. The
    // empty map gives no rank name, and a legend_rank of true does not make it Legend.
    EXPECT_EQ(row.cells, (HistoryCells{"\u2014", "Unknown", "Unknown", "WIN", "Unknown"}));
    EXPECT_EQ(row.opponent_tooltip, "Opponent: \nRevealed cards: \nOutside observation dictionary: ");
    const HistoryEncounterModel card = Builder::encounter(odd, row.cells, {}, {});
    // Missing names are worded differently on the card: the table's "Unknown" becomes "New
    // Archetype" for the own deck and "Uncharted opponent" for the other side.
    EXPECT_EQ(card.decks.first.title, "New Archetype");
    EXPECT_EQ(card.decks.first.class_name, "Class unidentified");
    EXPECT_EQ(card.decks.second.title, "Uncharted opponent");
    EXPECT_EQ(card.region, "2");
}

// The class pair is empty, so the class must come from elsewhere: for the own side from the words
// of the deck name, for the opponent from opponent_class. An opponent called "unknown" gets a
// title made from that class.
TEST_F(HistoryViewModel, EncounterFindsTheClassInTheDeckName) {
    const Value record =
        Value::map({{"deck", "Big Death Knight"}, {"opponent", "unknown"}, {"opponent_class", "demon hunter"}});
    const HistoryTableRowModel row = Builder::table_row(record, {}, {});
    const HistoryEncounterModel card = Builder::encounter(record, row.cells, {}, {});
    EXPECT_EQ(card.decks.first.title, "Big Death Knight");
    EXPECT_EQ(card.decks.first.class_name, "Death Knight");
    EXPECT_EQ(card.decks.second.title, "Uncharted Demon Hunter");
    EXPECT_EQ(card.decks.second.class_name, "Demon Hunter");
}

// Records and class pairs are matched by index. A shorter list would give rows the wrong class or
// none, so a difference in length is an error before any row is built.
TEST_F(HistoryViewModel, PageNeedsOneClassPairPerRecord) {
    const std::vector<Value> records{match("a", "2026-03-02T20:04:00Z"), match("b", "2026-03-02T21:04:00Z"),
                                     match("c", "2026-03-02T22:04:00Z")};
    const std::vector<ClassPair> two{{"PRIEST", "MAGE"}, {"PRIEST", "MAGE"}};
    test::expect_error<ValueError>([&] { (void)Builder::page(records, {}, two, 0, 1); },
                                   "History class context differs from the page");
    // A record whose classes are not known still needs its place in the list, held by a pair of
    // empty strings.
    const std::vector<ClassPair> three{{"PRIEST", "MAGE"}, {"PRIEST", "MAGE"}, {"", ""}};
    const HistoryPageModel page = Builder::page(records, {}, three, 0, 2);
    ASSERT_EQ(page.rows.size(), 3U);
    ASSERT_EQ(page.encounters.size(), 3U);
    EXPECT_EQ(page.encounters[1].identity, "b");
    EXPECT_EQ(page.encounters[1].when, "22:04");
    // The page passes each row's tooltip on to the card with the same index.
    EXPECT_EQ(page.encounters[2].decks.second.tooltip, page.rows[2].opponent_tooltip);
    // The index counts from 0 and the label from 1: index 0 of two pages is "Leaf 1 / 2", with a
    // next page to go to.
    EXPECT_EQ(page.pagination.label, "Leaf 1 / 2");
    EXPECT_TRUE(page.pagination.next_enabled);
}

// A null pointer stands for no selected record and enables nothing. A live record enables the
// first action and a deleted one the second.
TEST_F(HistoryViewModel, Actions) {
    const Value live = Value::map({{"id", "a"}});
    const Value deleted = Value::map({{"id", "a"}, {"deleted", true}});
    EXPECT_EQ(Builder::actions(nullptr), (HistoryActionsModel{false, false}));
    EXPECT_EQ(Builder::actions(&live), (HistoryActionsModel{true, false}));
    EXPECT_EQ(Builder::actions(&deleted), (HistoryActionsModel{false, true}));
}

TEST_F(HistoryViewModel, Paginations) {
    // The arguments are total, wanted page and page size. Eleven matches by five make three pages,
    // so page 7 is pulled back to the last index, 2.
    const HistoryPaginationModel cards = Builder::session_pagination(11, 7, 5);
    EXPECT_EQ(cards.pages, 3);
    EXPECT_EQ(cards.index, 2);
    EXPECT_EQ(cards.start, 10);
    EXPECT_EQ(cards.stop, 15);
    EXPECT_EQ(cards.label, "Page 3 / 3");
    EXPECT_EQ(cards.count, "Showing 11\u201311 of 11 matches");
    EXPECT_TRUE(cards.previous_enabled);
    EXPECT_FALSE(cards.next_enabled);

    // No matches still make one page, so the label never reads "1 / 0".
    const HistoryPaginationModel none = Builder::session_pagination(0, 0, 5);
    EXPECT_EQ(none.pages, 1);
    EXPECT_EQ(none.label, "Page 1 / 1");
    EXPECT_EQ(none.count, "0 matches");
    EXPECT_EQ(Builder::session_pagination(11, 0, 5).count, "Showing 1\u20135 of 11 matches");

    // The table variant is given the index and the number of pages, not a total, and therefore has
    // no count to print.
    const HistoryPaginationModel table = Builder::table_pagination(0, 1);
    EXPECT_EQ(table.label, "Leaf 1 / 1");
    EXPECT_EQ(table.count, "");
    EXPECT_FALSE(table.previous_enabled);
    EXPECT_FALSE(table.next_enabled);
}

TEST_F(HistoryViewModel, SessionDaysAndHeader) {
    const std::vector<Value> records{match("a", "2026-03-02T20:04:00Z", "WON"),
                                     match("b", "2026-03-01T09:00:00Z", "WON"),
                                     Value::map({{"id", "undated"}, {"result", "WON"}, {"wins", 1}})};
    // Grouping comes first and sets the order of the days; the record without a time ends up in a
    // last group with the key "undated".
    const std::vector<store::HistoryDay> groups = store::grouped_days(records);
    const std::vector<SessionDayModel> days = Builder::session_days(groups, {"b"}, "2026-03-02");
    ASSERT_EQ(days.size(), 3U);
    EXPECT_EQ(days[0], (SessionDayModel{"2026-03-02", "MARCH 2026", "Monday, 02 Mar", "1 match \u00b7 1W / 0L", true}));
    // The match of 1 March is excluded: the day still counts 1 match, but its win is left out.
    EXPECT_EQ(days[1].subtitle, "1 match \u00b7 0W / 0L");
    EXPECT_FALSE(days[1].selected);
    EXPECT_EQ(days[2], (SessionDayModel{"undated", "UNDATED", "Undated matches", "1 match \u00b7 1W / 0L", false}));

    // Four dated matches with a format and one without. Excluding the fourth leaves wins 1 and 2
    // against losses 3 and 5, hence 2, 2 and 50%, while the summary still counts five.
    std::vector<Value> day{
        match("1", "2026-03-02T10:00:00Z", "WON"), match("2", "2026-03-02T11:00:00Z", "WON"),
        match("3", "2026-03-02T12:00:00Z"), match("4", "2026-03-02T13:00:00Z", "WON"),
        Value::map({{"id", "5"}, {"played_at_utc", "2026-03-02T14:00:00Z"}, {"result", "LOST"}, {"losses", 1}})};
    const SessionHeaderModel header = Builder::session_header(day, {"4"}, "2026-03-02", true);
    EXPECT_EQ(header.title, "Monday, 02 March");
    // The fifth match has no format and adds nothing to the list of formats.
    EXPECT_EQ(header.context, "Standard \u00b7 March 2026");
    EXPECT_EQ(header.summary, "5 matches \u00b7 Standard");
    EXPECT_EQ(header.tally,
              "<b style=\"color:#8bd5b7\">2</b> wins &nbsp;&nbsp; <b style=\"color:#ef9b91\">2</b> losses &nbsp;&nbsp; "
              "<b style=\"color:#eee4cf\">50%</b> win rate");

    day.push_back(Value::map({{"id", "6"}, {"format", "Wild"}, {"result", "WON"}, {"wins", 1}}));
    // Different formats are joined with a slash, and the "undated" key replaces the month with a
    // word instead of being read as a date.
    EXPECT_EQ(Builder::session_header(day, {}, "undated", true).context, "Standard / Wild \u00b7 Undated");
    EXPECT_EQ(Builder::session_header(day, {}, "undated", true).title, "Undated matches");

    // Without matches the win rate is a dash, as there is nothing to divide by. The last argument
    // chooses between two wordings: true speaks of the selected period, false of a history that
    // has not begun.
    const SessionHeaderModel empty = Builder::session_header({}, {}, "", true);
    EXPECT_EQ(empty.title, "No sessions in this period");
    EXPECT_EQ(empty.context, "No matches in the selected period.");
    EXPECT_EQ(empty.summary, "");
    EXPECT_EQ(empty.tally,
              "<b style=\"color:#8bd5b7\">0</b> wins &nbsp;&nbsp; <b style=\"color:#ef9b91\">0</b> losses &nbsp;&nbsp; "
              "<b style=\"color:#eee4cf\">\u2014</b> win rate");
    EXPECT_EQ(Builder::session_header({}, {}, "", false).title, "No sessions yet");
    EXPECT_EQ(Builder::session_header({}, {}, "", false).context, "Your recorded matches will appear here.");
    // The two texts for empty lists follow the same flag as the header.
    EXPECT_EQ(Builder::session_empty(true), "No sessions in this period");
    EXPECT_EQ(Builder::entries_empty(true), "No matches for these filters.");
    EXPECT_EQ(Builder::entries_empty(false), "No matches recorded yet.");
}

// The ratio 5 / 8 is exact in binary, so this is a true tie. Rounding halves up would give 63 and
// differ from the expected text.
TEST_F(HistoryViewModel, WholePercentRoundsHalfToEven) {
    // 5 of 8 is 62.5%: rounded to the even 62.
    std::vector<Value> day;
    for (int i = 0; i < 8; ++i)
        day.push_back(Value::map({{"id", std::to_string(i)}, {"wins", i < 5 ? 1 : 0}, {"losses", i < 5 ? 0 : 1}}));
    EXPECT_EQ(Builder::daily_tile("2026-03-02", store::daily_summary(day, {})).results,
              "5W / 3L \u00b7 62% local winrate");
}

TEST_F(HistoryViewModel, DailyTiles) {
    // The summary's values are matches, excluded, wins, losses and win rate. The rate is a
    // fraction, so 1.0 is shown as 100%.
    const DailyTileModel tile =
        Builder::daily_tile("2026-03-02", store::DailySummary{3, 1, 2, 0, 1.0});
    EXPECT_EQ(tile, (DailyTileModel{"02 March 2026", "Monday \u00b7 3 matches", "2W / 0L \u00b7 100% local winrate",
                                    "1 excluded locally"}));
    // The "undated" key has no weekday, and "Journal" takes its place. An absent win rate is shown
    // as a dash, not as 0%.
    const DailyTileModel undated = Builder::daily_tile("undated", store::DailySummary{1, 1, 0, 0, std::nullopt});
    EXPECT_EQ(undated.title, "Undated");
    EXPECT_EQ(undated.matches, "Journal \u00b7 1 matches");
    EXPECT_EQ(undated.results, "0W / 0L \u00b7 \u2014 local winrate");
}

// Makes one day per date with a single won match, newest first, which is the order the index and
// the detail view are given. Counts above 31 would produce dates that do not exist.
std::vector<store::HistoryDay> march_days(int count) {
    std::vector<store::HistoryDay> groups;
    for (int day = count; day >= 1; --day) {
        char key[24];
        // Two digits for the day keep every key in the form YYYY-MM-DD; the key is both parsed as
        // a date and searched as text.
        std::snprintf(key, sizeof key, "2026-03-%02d", day);
        groups.push_back({key, {Value::map({{"id", key}, {"result", "WON"}, {"wins", 1}})}});
    }
    return groups;
}

TEST_F(HistoryViewModel, DailyIndexPagesAndSearches) {
    // A page holds nine days, so ten days make two pages, the second with one entry. Nine days fit
    // on one page and hide the navigation.
    const DailyIndexModel ten = Builder::daily_index(march_days(10), {}, "", 0);
    EXPECT_TRUE(ten.navigation_visible);
    EXPECT_TRUE(ten.next_enabled);
    EXPECT_EQ(ten.entries.size(), 9U);
    EXPECT_EQ(ten.label, "10 daily journals \u00b7 page 1");
    // Page 5 does not exist and is pulled back to the last index, 1.
    const DailyIndexModel second = Builder::daily_index(march_days(10), {}, "", 5);
    EXPECT_EQ(second.index, 1);
    EXPECT_EQ(second.entries.size(), 1U);
    EXPECT_TRUE(second.previous_enabled);
    EXPECT_FALSE(second.next_enabled);

    const DailyIndexModel nine = Builder::daily_index(march_days(9), {}, "", 0);
    EXPECT_FALSE(nine.navigation_visible);
    EXPECT_FALSE(nine.next_enabled);
    EXPECT_EQ(nine.entries.front().key, "2026-03-09");
    EXPECT_EQ(nine.entries.front().tooltip, "Monday, 09 March 2026\n\n1 matches  \u00b7  1W / 0L  \u00b7  100%");
    EXPECT_EQ(nine.entries.front().accessible_name, "Open journal for Monday, 09 March 2026");

    std::vector<store::HistoryDay> mixed = march_days(3);
    // 27 February 2026 is a Friday, while 1 to 3 March run from Sunday to Tuesday. That makes the
    // weekday search below find just this day.
    mixed.push_back({"2026-02-27", {Value::map({{"id", "feb"}})}});
    // The search text is trimmed and compared without regard to case. It is matched against month
    // and weekday names as well as the key itself, as the next two searches show.
    const DailyIndexModel march = Builder::daily_index(mixed, {}, "  MARCH ", 0);
    EXPECT_EQ(march.entries.size(), 3U);
    EXPECT_EQ(Builder::daily_index(mixed, {}, "friday", 0).entries.size(), 1U);
    EXPECT_EQ(Builder::daily_index(mixed, {}, "2026-02", 0).entries.size(), 1U);

    // With no hit the wanted page 3 falls back to 0 and the label is empty. The message speaks of
    // the search; with no days at all a different one invites the user to wait for a first match.
    const DailyIndexModel miss = Builder::daily_index(mixed, {}, "april", 3);
    EXPECT_TRUE(miss.entries.empty());
    EXPECT_EQ(miss.index, 0);
    EXPECT_EQ(miss.label, "");
    EXPECT_EQ(miss.empty, "No days match this search.");
    EXPECT_EQ(Builder::daily_index({}, {}, "", 0).empty,
              "No matches yet. Pip will open the first journal when a match is recorded.");

    const std::vector<store::HistoryDay> excluded_day{
        {"2026-03-02", {Value::map({{"id", "x"}, {"result", "WON"}, {"wins", 1}})}}};
    const DailyIndexModel excluded = Builder::daily_index(excluded_day, {"x"}, "", 0);
    // The day's only match is excluded, so no match is left to form a rate from and the value is
    // absent rather than 0. The tooltip gains a line only when something was excluded.
    EXPECT_EQ(excluded.entries.front().values.winrate, std::nullopt);
    EXPECT_EQ(excluded.entries.front().tooltip,
              "Monday, 02 March 2026\n\n1 matches  \u00b7  0W / 0L  \u00b7  \u2014\n1 excluded locally");
}

TEST_F(HistoryViewModel, DailyDetail) {
    std::vector<store::HistoryDay> groups = march_days(3);
    // The groups run from newest to oldest, so index 1 is 2 March, the middle day.
    groups[1].second = {Value::map({{"id", "w1"}, {"result", "WON"}, {"wins", 1}}),
                        Value::map({{"id", "w2"}, {"result", "WON"}, {"wins", 1}}),
                        Value::map({{"id", "l1"}, {"result", "LOST"}, {"losses", 1}})};
    // No chosen day gives no detail at all, unlike a chosen day that is not in the list, which is
    // checked at the end.
    EXPECT_EQ(Builder::daily_detail(groups, std::nullopt, {}), std::nullopt);
    const auto middle = Builder::daily_detail(groups, std::string("2026-03-02"), {});
    ASSERT_TRUE(middle);
    EXPECT_EQ(*middle,
              (DailyDetailModel{"Monday, 02 March 2026",
                                "3 matches recorded \u00b7 2W / 1L \u00b7 66.7% local winrate \u00b7 0 excluded", true,
                                true}));
    // Previous means the older day and next the newer one, against the order of the list. The
    // first group therefore has a previous day but no next one, and the last group the reverse.
    const auto newest = Builder::daily_detail(groups, std::string("2026-03-03"), {});
    EXPECT_TRUE(newest->previous_enabled);
    EXPECT_FALSE(newest->next_enabled);
    const auto oldest = Builder::daily_detail(groups, std::string("2026-03-01"), {});
    EXPECT_FALSE(oldest->previous_enabled);
    EXPECT_TRUE(oldest->next_enabled);
    // A day outside the list still gets a model, with zero counts, a dash for the rate and both
    // directions disabled, since it has no place among the groups to move from.
    const auto missing = Builder::daily_detail(groups, std::string("2025-01-01"), {});
    EXPECT_EQ(missing->summary, "0 matches recorded \u00b7 0W / 0L \u00b7 \u2014 local winrate \u00b7 0 excluded");
    EXPECT_FALSE(missing->previous_enabled);
    EXPECT_FALSE(missing->next_enabled);
}

}  // namespace
}  // namespace lorvane::history
