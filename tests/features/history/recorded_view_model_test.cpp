/*
 * Checks the text, colours, totals and ordering that the history page shows for win/loss rows,
 * with literal expected values, so a change of wording, rounding or threshold fails here. One
 * group of functions works on a single row or on its absence and gives cells, tooltips and the
 * focus panel. Another starts from a row list: recorded_presentation builds totals, lookup, cells
 * and details once, and the matrix, axis options and stats page read that shared result. Timeline,
 * page summary and source functions take their own inputs. A missing row and a row with zero games
 * must read alike throughout.
 */
#include "features/history/recorded_view_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace lorvane::history {
namespace {

// Both trailing counts default to zero, which the models word as confirmed results; a test passes
// them only when it checks the provisional or local wording.
RecordedRow row(std::string deck, std::string opponent, std::int64_t wins, std::int64_t losses,
                std::int64_t provisional = 0, std::int64_t local = 0) {
    return {std::move(deck), std::move(opponent), wins, losses, provisional, local};
}

TEST(RecordedViewModel, InkAndCellColours) {
    // Ink has no neutral band: exactly one half has its own colour, and the smallest step to
    // either side changes it. Cell colours use wider limits.
    EXPECT_EQ(recorded_ink(0.5), "#e9cf90");
    EXPECT_EQ(recorded_ink(0.5001), "#87dfbc");
    EXPECT_EQ(recorded_ink(0.4999), "#eb9b94");

    // The neutral band includes both ends: 52 of 100 and 48 of 100 are still inside. 13 of 25 is
    // also 52% and stays neutral, although 25 games is a small sample.
    const RecordedColors neutral{"#293b43", "#e5e4d8"};
    EXPECT_EQ(recorded_cell_colors(row("A", "B", 52, 48)), neutral);
    EXPECT_EQ(recorded_cell_colors(row("A", "B", 48, 52)), neutral);
    EXPECT_EQ(recorded_cell_colors(row("A", "B", 13, 12)), neutral);
    // 5201 of 10000 is 52.01%, just past the band, so the comparison must use the unrounded rate;
    // rounded to whole percent it would still be 52.
    EXPECT_EQ(recorded_cell_colors(row("A", "B", 5201, 4799)), (RecordedColors{"#285346", "#d7f4e5"}));
    EXPECT_EQ(recorded_cell_colors(row("A", "B", 10, 20)), (RecordedColors{"#653c43", "#ffe2e6"}));
    // 20 wins and 9 losses are 29 games, one short of the 30 needed for the full colours, so the
    // muted pair applies. The same 20 wins with 10 losses reach 30 and get the strong green.
    EXPECT_EQ(recorded_cell_colors(row("A", "B", 20, 9)), (RecordedColors{"#293d35", "#d7e8de"}));
    EXPECT_EQ(recorded_cell_colors(row("A", "B", 9, 20)), (RecordedColors{"#3b3035", "#eedbdd"}));
    EXPECT_EQ(recorded_cell_colors(row("A", "B", 20, 10)), (RecordedColors{"#285346", "#d7f4e5"}));
    // No row and a row of 0 wins and 0 losses share one pair of colours, since neither has a rate
    // to place against the band.
    EXPECT_EQ(recorded_cell_colors(std::nullopt), (RecordedColors{"#152735", "#9aafbc"}));
    EXPECT_EQ(recorded_cell_colors(row("A", "B", 0, 0)), (RecordedColors{"#152735", "#9aafbc"}));
}

TEST(RecordedViewModel, CellTexts) {
    // The row's own names, x and y, differ from the arguments on purpose: the cell takes its deck
    // and tooltip names from the arguments and only the counts from the row.
    const RecordedCellModel cell = recorded_cell_model("Control Priest", "Aggro Mage", row("x", "y", 7, 6));
    EXPECT_EQ(cell.deck, "Control Priest");
    EXPECT_EQ(cell.dense_text, "53.8%   7\u20136");
    EXPECT_EQ(cell.ledger_text, "53.8% \u00b7 13 games");
    EXPECT_EQ(cell.tooltip, "Control Priest \u2192 Aggro Mage\n7 wins / 6 losses");
    EXPECT_EQ(cell.rate, "53.8%");
    EXPECT_EQ(cell.record, "7 W \u00b7 6 L");
    EXPECT_EQ(cell.caption, "13 games \u00b7 small");
    // Sample size mutes the cell colours but not the ink: 13 games above one half still give the
    // plain green.
    EXPECT_EQ(cell.ink, "#87dfbc");
    EXPECT_EQ(cell.colors, (RecordedColors{"#293d35", "#d7e8de"}));

    // The small mark ends between 29 and 30 games, the same limit that the muted colours use.
    // Counts from one thousand up get a comma.
    EXPECT_EQ(recorded_cell_model("A", "B", row("A", "B", 15, 14)).caption, "29 games \u00b7 small");
    EXPECT_EQ(recorded_cell_model("A", "B", row("A", "B", 600, 630)).caption, "1,230 games");
    EXPECT_EQ(recorded_cell_model("A", "B", row("A", "B", 15, 15)).caption, "30 games");

    const RecordedCellModel empty = recorded_cell_model("A", "B", std::nullopt);
    EXPECT_EQ(empty.row, std::nullopt);
    EXPECT_EQ(empty.dense_text, "\u2014");
    EXPECT_EQ(empty.ledger_text, "\u2014 \u00b7 No data");
    EXPECT_EQ(empty.tooltip, "A \u2192 B\nNo recorded games");
    EXPECT_EQ(empty.rate, "\u2014");
    EXPECT_EQ(empty.record, "");
    EXPECT_EQ(empty.caption, "No data");
    EXPECT_EQ(empty.ink, "#58677c");
}

TEST(RecordedViewModel, RowsWithoutGamesReadAsNoData) {
    // Here the row exists but holds no games, so a check for presence alone is not enough: each
    // model has to test the game count before it divides.
    const RecordedRow zero = row("A", "B", 0, 0);
    const RecordedCellModel cell = recorded_cell_model("A", "B", zero);
    EXPECT_EQ(cell.rate, "\u2014");
    EXPECT_EQ(cell.ledger_text, "\u2014 \u00b7 No data");
    EXPECT_EQ(cell.ink, "#58677c");
    EXPECT_EQ(recorded_tooltip_model(zero).meta, "No recorded games");
    EXPECT_EQ(recorded_focus_model(RecordedCellPayload{"A", "B", zero}).result, "\u2014 No recorded data");
    const std::vector<RecordedTimelinePoint> points{{"2026-03-02", 0, 0}};
    EXPECT_EQ(recorded_timeline_model(points).tooltip, "2026-03-02: no data");
}

TEST(RecordedViewModel, Hero) {
    // Without rows the rate is a dash rather than 0.0%, while the win and loss counts stay real
    // zeros.
    const RecordedHeroModel none = recorded_hero_model({});
    EXPECT_EQ(none.games, 0);
    EXPECT_EQ(none.description, "0 games, 0 wins, 0 losses, 0 decks.");
    EXPECT_EQ(none.values[1], (RecordedHeroValue{"WIN RATE", "\u2014", "#94a1b5"}));
    EXPECT_EQ(none.values[2], (RecordedHeroValue{"VICTORIES / DEFEATS", "0 / 0", "#ebd197"}));

    // Wins add up to 700 + 4 + 0 = 704 and losses to 500 + 0 + 1 = 501, so the rate is 704 / 1205
    // = 58.4%. Deck A appears twice but counts once, giving 2 decks in 3 matchups.
    const std::vector<RecordedRow> rows{row("A", "X", 700, 500), row("A", "Y", 4, 0), row("B", "X", 0, 1)};
    const RecordedHeroModel hero = recorded_hero_model(rows);
    EXPECT_EQ(hero.wins, 704);
    EXPECT_EQ(hero.games, 1205);
    EXPECT_EQ(hero.decks, 2);
    EXPECT_EQ(hero.matchups, 3);
    // The description writes 1205 without a separator, unlike the tile below with 1,205.
    EXPECT_EQ(hero.description, "1205 games, 704 wins, 501 losses, 2 decks.");
    EXPECT_EQ(hero.values[0], (RecordedHeroValue{"GAMES PLAYED", "1,205", "#eee9dc"}));
    EXPECT_EQ(hero.values[1], (RecordedHeroValue{"WIN RATE", "58.4%", "#87dfbc"}));
    EXPECT_EQ(hero.values[2], (RecordedHeroValue{"VICTORIES / DEFEATS", "704 / 501", "#ebd197"}));
    EXPECT_EQ(hero.values[3], (RecordedHeroValue{"DECKS / MATCHUPS", "2 / 3", "#94a1b7"}));
}

TEST(RecordedViewModel, Tooltips) {
    // The two names are a fallback for the title when there is no row. With a row, its own names
    // win, as C and D do over A and B below.
    const RecordedTooltipModel none = recorded_tooltip_model(std::nullopt, "A", "B");
    EXPECT_EQ(none, (RecordedTooltipModel{"A\nvs B", "No recorded games",
                                          "This matchup has no results for the selected player and filters.",
                                          "A missing matchup has no win-rate estimate."}));
    const RecordedTooltipModel confirmed = recorded_tooltip_model(row("C", "D", 7, 6), "A", "B");
    EXPECT_EQ(confirmed, (RecordedTooltipModel{"C\nvs D", "53.8% win rate  \u00b7  13 recorded games",
                                               "7 victories\n6 defeats", "Confirmed / recorded results"}));
    // One nonzero count is enough to replace the confirmed wording, and the other is then written
    // out as 0.
    EXPECT_EQ(recorded_tooltip_model(row("C", "D", 7, 6, 2, 0)).owned, "2 provisional \u00b7 0 locally identified");
}

TEST(RecordedViewModel, PresentationTotalsLookupAndDetails) {
    // The pair beta and X occurs twice, with 4 games and then 1, to show where duplicates add up
    // and where the later one replaces the earlier.
    const std::vector<RecordedRow> rows{row("beta", "X", 3, 1), row("Alpha", "X", 2, 2), row("A", "Y", 10, 0, 0, 2),
                                        row("beta", "X", 1, 0)};
    const auto presentation = recorded_presentation(rows);
    EXPECT_EQ(presentation->rows, rows);
    // Totals add both duplicates: 4 + 1 = 5 for beta, and 4 + 4 + 1 = 9 for X.
    EXPECT_EQ(presentation->deck_games.at("beta"), 5);
    EXPECT_EQ(presentation->opponent_games.at("X"), 9);
    // Lookup and cells hold one entry per pair, and the last row wins: 1–0 replaces 3–1, so a cell
    // can show fewer games than the totals count.
    EXPECT_EQ(presentation->lookup.at({"beta", "X"}), rows[3]);
    EXPECT_EQ(presentation->cells.at({"beta", "X"}).dense_text, "100.0%   1\u20130");
    // Details keep every row, duplicates included, in falling order of games: 10, 4, 4, 1.
    ASSERT_EQ(presentation->details.size(), 4U);
    EXPECT_EQ(presentation->details[0].values,
              (std::array<std::string, 7>{"A", "Y", "10", "0", "10", "100.0%", "0 provisional / 2 local"}));
    EXPECT_EQ(presentation->details[1].row, rows[1]);  // 4 games: "alpha" before "beta"
    EXPECT_EQ(presentation->details[2].row, rows[0]);
    EXPECT_EQ(presentation->details[2].values[6], "Confirmed / recorded");
    EXPECT_EQ(presentation->details[3].row, rows[3]);
    EXPECT_EQ(presentation->hero.games, 19);
    EXPECT_EQ(DETAIL_HEADERS[6], "Identification");
}

TEST(RecordedViewModel, Matrix) {
    const auto presentation =
        recorded_presentation({row("A", "X", 3, 1), row("B", "X", 10, 10), row("A", "Y", 1, 0)});
    const RecordedMatrixModel all = recorded_matrix_model(*presentation);
    // Axes left unset are ordered by total games, not by input: B has 20 and A has 4 + 1 = 5; X
    // has 24 and Y has 1.
    EXPECT_EQ(all.decks, (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(all.opponents, (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(all.deck_headers[0], (RecordedHeader{"B", 20, "B \u00b7 20 games"}));
    // The first index is the deck and the second the opponent, both in header order. B never met
    // Y, so that cell is filled with the no-data text instead of being left out.
    EXPECT_EQ(all.cells[0][1].dense_text, "\u2014");
    EXPECT_EQ(all.cells[1][0].dense_text, "75.0%   3\u20131");
    EXPECT_EQ(recorded_matrix_model(*presentation, {}, true).deck_headers[0].tooltip, "B");

    // A chosen list is used as given, even for a name without rows. An empty list means no columns
    // at all, unlike an unset axis, which shows the recorded names.
    const RecordedAxes chosen{std::vector<std::string>{"A", "Nobody"}, std::vector<std::string>{}};
    const RecordedMatrixModel picked = recorded_matrix_model(*presentation, chosen);
    EXPECT_EQ(picked.decks, (std::vector<std::string>{"A", "Nobody"}));
    EXPECT_EQ(picked.deck_headers[1], (RecordedHeader{"Nobody", 0, "Nobody \u00b7 0 games"}));
    EXPECT_TRUE(picked.opponents.empty());
    // The outer list still has one entry per deck when no opponent is chosen, so indexing by deck
    // stays valid.
    ASSERT_EQ(picked.cells.size(), 2U);
    EXPECT_TRUE(picked.cells[1].empty());

    const RecordedAxes columns{std::nullopt, std::vector<std::string>{"Z"}};
    const RecordedMatrixModel empty_column = recorded_matrix_model(*presentation, columns);
    EXPECT_EQ(empty_column.cells[0][0].dense_text, "\u2014");
    EXPECT_EQ(empty_column.opponent_headers[0].total, 0);
}

TEST(RecordedViewModel, Focus) {
    // No selection gives a prompt and an empty result; a selected cell without a row, checked
    // last, names the pair and reports no data.
    const RecordedFocusModel none = recorded_focus_model(std::nullopt);
    EXPECT_EQ(none.selection, std::nullopt);
    EXPECT_EQ(none.focus, "Select a matchup cell to read its record.");
    EXPECT_EQ(none.result, "");
    const RecordedFocusModel small = recorded_focus_model(RecordedCellPayload{"A", "B", row("A", "B", 15, 14)});
    EXPECT_EQ(small.selection, (std::optional<RecordedPair>{{"A", "B"}}));
    EXPECT_EQ(small.focus, "A \u2192 B");
    // 15 of 29 is 51.7%, and the third line appears only below 30 games; the 3,000-game case has
    // two lines.
    EXPECT_EQ(small.result, "51.7% \u00b7 29 games\n15 wins / 14 losses\nSmall sample");
    EXPECT_EQ(recorded_focus_model(RecordedCellPayload{"A", "B", row("A", "B", 1500, 1500)}).result,
              "50.0% \u00b7 3,000 games\n1,500 wins / 1,500 losses");
    EXPECT_EQ(recorded_focus_model(RecordedCellPayload{"A", "B", std::nullopt}).result, "\u2014 No recorded data");
}

TEST(RecordedViewModel, AxisOptions) {
    const auto presentation = recorded_presentation({row("b", "X", 3, 1), row("C", "X", 10, 10)});
    const std::vector<std::string> catalog{"a", "C"};
    using Options = std::vector<std::pair<std::string, bool>>;
    // Names from rows and catalog are merged without repeating C, and sorted by games: C 20, b 4,
    // a 0. With nothing chosen, names with recorded games are ticked and catalog-only names are
    // not.
    EXPECT_EQ(recorded_axis_options(*presentation, catalog, {}, 0),
              (Options{{"C", true}, {"b", true}, {"a", false}}));
    const RecordedAxes chosen{std::vector<std::string>{"a", "new"}, std::nullopt};
    // A choice changes only the ticks, not the order by games. The chosen name new is in neither
    // rows nor catalog but is still listed, so the user can untick it.
    EXPECT_EQ(recorded_axis_options(*presentation, catalog, chosen, 0),
              (Options{{"C", false}, {"b", false}, {"a", true}, {"new", true}}));
    // The last argument picks the axis, 0 for decks and 1 for opponents. The opponent choice is
    // unset here, so the deck choice does not affect X.
    EXPECT_EQ(recorded_axis_options(*presentation, {}, chosen, 1), (Options{{"X", true}}));
}

TEST(RecordedViewModel, Timeline) {
    std::vector<RecordedTimelinePoint> points;
    for (int day = 1; day <= 15; ++day) {
        char label[16];
        std::snprintf(label, sizeof label, "2026-03-%02d", day);
        points.push_back({label, day, 1});
    }
    const RecordedTimelineModel daily = recorded_timeline_model(points);
    EXPECT_EQ(daily.description, "Actual daily matchup results");
    const std::string& tooltip = daily.tooltip;
    // Eleven line breaks mean twelve lines: the tooltip keeps the latest 12 of 15 days and so
    // starts at 4 March, with 4 wins in 5 games. Stamps still cover all 15.
    EXPECT_EQ(std::count(tooltip.begin(), tooltip.end(), '\n'), 11);
    EXPECT_EQ(tooltip.substr(0, tooltip.find('\n')), "2026-03-04: 80.0% \u00b7 5 games \u00b7 4 W / 1 L");
    ASSERT_EQ(daily.stamps.size(), 15U);
    EXPECT_EQ(daily.stamps.front(), 739676);  // 2026-03-01 counted from 0001-01-01 as day 1
    EXPECT_EQ(daily.first, 739676);
    EXPECT_EQ(daily.last, 739690);
    EXPECT_EQ(daily.labels.front(), "03-01");

    const std::vector<RecordedTimelinePoint> one{{"0001-01-01", 1, 0}};
    const RecordedTimelineModel single = recorded_timeline_model(one);
    // A single day makes first and last equal, so code that divides by their distance has to
    // handle zero.
    EXPECT_EQ(single.first, 1);
    EXPECT_EQ(single.first, single.last);

    // Window labels are not dates, so this mode leaves stamps empty and the range at 0, and keeps
    // labels whole instead of cutting them to month and day.
    const std::vector<RecordedTimelinePoint> windows{{"Last 24 hours", 1, 1}, {"Expansion", 0, 0}};
    const RecordedTimelineModel compared = recorded_timeline_model(windows, "windows");
    EXPECT_EQ(compared.description, "Global aggregate window comparison; overlapping windows are not a timeline");
    EXPECT_TRUE(compared.stamps.empty());
    EXPECT_EQ(compared.first, 0);
    EXPECT_EQ(compared.labels, (std::vector<std::string>{"Last 24 hours", "Expansion"}));
    EXPECT_EQ(compared.tooltip, "Last 24 hours: 50.0% \u00b7 2 games \u00b7 1 W / 1 L\nExpansion: no data");

    const RecordedTimelineModel empty = recorded_timeline_model({});
    EXPECT_EQ(empty.first, 0);
    EXPECT_EQ(empty.last, 0);
}

TEST(RecordedViewModel, PageSummaries) {
    std::vector<RecordedRow> rows;
    // The first row has 1,174 wins and the other 30 have one each, for 1,204 games in 31 matchups.
    for (int i = 0; i < 31; ++i) rows.push_back(row("D" + std::to_string(i), "X", i == 0 ? 1204 - 30 : 1, 0));
    EXPECT_EQ(recorded_page_summary(rows, true, "7", "Legend", "Last 7 days", "Ana"),
              "Global v7 \u00b7 Legend \u00b7 Last 7 days \u00b7 1,204 directed results \u00b7 31 matchups");
    // The personal texts name the player and omit the version; the Global ones do the reverse, so
    // Ana never appears in them.
    EXPECT_EQ(recorded_page_summary({}, false, "7", "All ranks", "Today", "Ana"),
              "Ana \u00b7 No shared or personal results for this rank and period.");
    EXPECT_EQ(recorded_page_summary(rows, false, "7", "All ranks", "Today", "Ana"),
              "Ana \u00b7 Today \u00b7 1,204 recorded games \u00b7 Standard \u00b7 All ranks");
    EXPECT_EQ(recorded_page_summary({}, true, "7", "Legend", "Expansion", ""),
              "No Global results for this rank and period. Refresh Global to load the current publication.");
}

TEST(RecordedViewModel, SourceModels) {
    const RecordedSourceModel global = recorded_source_model(true);
    EXPECT_EQ(global.first_window, "Last 24 hours");
    EXPECT_EQ(global.last_window, "Expansion");
    // A search that may only match at position 0 tests the prefix, leaving the rest of the tooltip
    // free to change.
    EXPECT_EQ(global.rank_tooltip.rfind("Global Stats only: selected rank and higher available ranks.", 0), 0U);
    EXPECT_EQ(global.refresh_caption, "Refresh Global");
    const RecordedSourceModel personal = recorded_source_model(false);
    EXPECT_EQ(personal.first_window, "Today");
    EXPECT_EQ(personal.published_tooltip, "Published deck statistics are available in Global mode");
    EXPECT_EQ(personal.refresh_tooltip, "Recalculate the selected player\u2019s recorded statistics");
}

TEST(RecordedViewModel, SourceSelectionAndOpponent) {
    const std::vector<RecordedRow> rows{row("Aggro Mage", "Big Priest", 3, 3), row("Control Warrior", "Zoo", 3, 3),
                                        row("Aggro Mage", "Face Hunter", 1, 0), row("Nameless", "Odd Rogue", 20, 0)};
    // Gone has no rows, so the deck with the most games replaces it: Nameless with 20 against 7
    // for Aggro Mage. Its name contains no class, so DRUID stays.
    EXPECT_EQ(recorded_source_selection(rows, "DRUID", "Gone"),
              (std::pair<std::string, std::string>{"DRUID", "Nameless"}));
    const std::vector<RecordedRow> tied{row("Aggro Mage", "X", 3, 3), row("Control Warrior", "X", 3, 3)};
    // On a tie at 6 games the first deck is taken, and this time its name supplies the class.
    EXPECT_EQ(recorded_source_selection(tied, "DRUID", "Gone"),
              (std::pair<std::string, std::string>{"MAGE", "Aggro Mage"}));
    // A deck that has rows is kept, and so is the given class, even though the name says Mage.
    EXPECT_EQ(recorded_source_selection(rows, "DRUID", "Aggro Mage"),
              (std::pair<std::string, std::string>{"DRUID", "Aggro Mage"}));
    EXPECT_EQ(recorded_source_selection({}, "DRUID", "Gone"), (std::pair<std::string, std::string>{"DRUID", "Gone"}));

    // The wanted class is kept if the deck has met it. Otherwise the opponent with the most games
    // decides: Big Priest with 6 over Face Hunter with 1.
    EXPECT_EQ(recorded_source_opponent(rows, "Aggro Mage", "HUNTER"), "HUNTER");
    EXPECT_EQ(recorded_source_opponent(rows, "Aggro Mage", "WARLOCK"), "PRIEST");
    // Zoo is the only opponent and names no class, so the result is empty. A deck without rows, as
    // in the next check, returns the wanted class unchanged.
    EXPECT_EQ(recorded_source_opponent(rows, "Control Warrior", "WARLOCK"), "");
    EXPECT_EQ(recorded_source_opponent(rows, "Gone", "WARLOCK"), "WARLOCK");
}

TEST(RecordedViewModel, StatsPageModels) {
    const RecordedStatsControlsModel controls =
        recorded_stats_controls({Value::map({{"patch", 1}})}, {"All ranks", "Gold"}, true);
    // The legend spells out the limits that the cell colours apply, 48, 52 and 30 games, so a
    // change to those limits has to be made here too.
    EXPECT_EQ(controls.mode_legends.first,
              "Rows: your deck \u2193 \u00b7 Columns: opponent \u2192 \u00b7 Green >52% \u00b7 Neutral 48\u201352% "
              "\u00b7 Rose <48% \u00b7 Muted: fewer than 30 games \u00b7 \u2014 No data");
    EXPECT_TRUE(controls.motion);

    const engine::ResultRows rows{row("A", "B", 2, 1)};
    const auto built = recorded_presentation(rows);
    const RecordedStatsPageModel same = recorded_stats_page_model(rows, "", {}, "me", "me", {}, built);
    // The ready presentation is reused because its rows equal the given ones; the comparison is
    // between pointers, not contents.
    EXPECT_EQ(same.presentation, built);
    EXPECT_EQ(same.scope, "personal_ledger_study:me");
    EXPECT_EQ(same.source_label, "PERSONAL RECORDS");
    const auto other = recorded_presentation({row("A", "B", 2, 2)});
    const RecordedStatsPageModel rebuilt = recorded_stats_page_model(rows, "", {}, "ana", "me", {}, other);
    // Here the ready presentation was made from 2–2 while the rows say 2–1, so it is stale and a
    // new one is built from the rows.
    EXPECT_NE(rebuilt.presentation, other);
    EXPECT_EQ(rebuilt.presentation->rows, rows);
    EXPECT_EQ(rebuilt.source_label, "FEALTED PLAYER RECORDS");
}

}  // namespace
}  // namespace lorvane::history
