// The history journal as the window drives it: days, headers, card pages,
// exclusions from the card menu and the stamp column, the hidden controls,
// the record table's fill, rank badges and the keyboard path.
#include "ui/history/journal/history_view.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/iso_time.h"
#include "features/history/field_text.h"
#include "features/history/history_view_model.h"
#include "ui/history/atlas/history_atlas.h"
#include "ui/history/history_factories.h"
#include "ui/history/scene/history_scene.h"
#include "ui/widgets/class_icons.h"

namespace lorvane::ui {
namespace {

// Drives a HistoryView the way its window does. A refresh gives it the records, takes back the
// filtered rows of the selected day, builds a page model from them and renders it into the cards
// and the record table. The view reports exclusions and other wishes by signals only, and a test
// that wants one applied passes it in with the next refresh. Card tests hold pointers across
// refreshes to tell kept cards from new ones, and table tests compare the filled cells with those
// of a plainly filled table.
constexpr int JOURNAL_TEST_WAIT_MS = 10000;

// Makes one match of March 2026. Wins and losses follow the result text, so WON gives 1 and 0,
// LOST gives 0 and 1, and any other text, such as TIED, gives 0 and 0. Day, hour and minute go
// into the time unchecked and must be real calendar and clock values.
Value journal_record(const std::string& id, int hour, int minute, const char* result = "WON",
                     const char* rank = "Gold", Value level = Value(std::int64_t{7}), int day = 7) {
    // The time text has 25 characters and the date 10, so both fit their buffers with the closing
    // null.
    char utc[40];
    std::snprintf(utc, sizeof utc, "2026-03-%02dT%02d:%02d:00+00:00", day, hour, minute);
    char date[16];
    std::snprintf(date, sizeof date, "2026-03-%02d", day);
    return Value::map({{"id", id},
                       {"played_at_utc", utc},
                       {"played_at", date},
                       {"result", result},
                       {"wins", std::string(result) == "WON" ? 1 : 0},
                       {"losses", std::string(result) == "LOST" ? 1 : 0},
                       {"rank", rank},
                       {"rank_level", std::move(level)},
                       {"deck", "Tempo Mage"},
                       {"opponent", "Control Warrior"},
                       {"own_class", "MAGE"},
                       {"opponent_class", "WARRIOR"},
                       {"format", "Standard"}});
}

// What the window does on a refresh: records in, then the selected day's
// filtered page.
void journal_refresh(HistoryView& view, const std::vector<Value>& records, const store::ExcludedIds& excluded = {}) {
    // The records go in first because the selected day can change with them, and filtered_records
    // answers for that day.
    view.set_records(records, excluded);
    const std::vector<Value> rows = view.filtered_records();
    // One pair per row, in the same order, since the page model matches classes to rows by
    // position.
    std::vector<history::ClassPair> classes;
    for (const Value& row : rows) {
        classes.emplace_back(history::field_text(row["own_class"]), history::field_text(row["opponent_class"]));
    }
    view.render_page(history::HistoryViewModelBuilder::page(rows, excluded, classes, 0, 1));
}

// Collects the texts of the labels in layout order. Spacers and other widgets are passed over, as
// the cast gives null for them.
std::vector<QString> journal_label_texts(QLayout* layout) {
    std::vector<QString> out;
    for (int i = 0; i < layout->count(); ++i) {
        if (auto* label = qobject_cast<QLabel*>(layout->itemAt(i)->widget())) out.push_back(label->text());
    }
    return out;
}

// Lists the ids of the shown cards in display order. An id without a card yet is left out. The
// check uses isHidden, which tells whether a card was hidden itself, so it also works for a view
// that was never shown on screen.
std::vector<std::string> journal_visible_cards(const ExpeditionJournal& journal) {
    std::vector<std::string> out;
    for (const std::string& id : journal.entry_ids()) {
        const auto found = journal.entry_widgets().find(id);
        if (found != journal.entry_widgets().end() && !found->second->isHidden()) out.push_back(id);
    }
    return out;
}

std::vector<Value> journal_day_of(int count, int day = 7) {
    std::vector<Value> records;
    // Six matches fall into each hour, with minutes in steps of 7 modulo 60. Match 8 is at 11:56
    // and match 9 at 11:03, so times differ but do not follow the index. The hour stays below 24
    // for fewer than 84 matches.
    for (int i = 0; i < count; ++i) records.push_back(journal_record("m" + std::to_string(i), 10 + i / 6, i * 7 % 60, "WON", "Gold", Value(std::int64_t{7}), day));
    return records;
}

TEST(HistoryJournal, NoRecordsShowTheEmptyTextsAndHideThePager) {
    HistoryView view;
    journal_refresh(view, {});
    HistoryLayout& parts = view.atlas();
    // With no history at all the wording is "yet"; the test below expects another text when
    // records exist outside the chosen period.
    EXPECT_EQ(journal_label_texts(parts.days_layout), std::vector<QString>{QStringLiteral("No sessions yet")});
    EXPECT_EQ(journal_label_texts(parts.entries_layout),
              std::vector<QString>{QStringLiteral("No matches recorded yet.")});
    EXPECT_EQ(parts.match_count->text(), QStringLiteral("0 matches"));
    EXPECT_EQ(parts.page_label->text(), QStringLiteral("Page 1 / 1"));
    EXPECT_TRUE(parts.previous_button->isHidden());
    EXPECT_TRUE(parts.next_button->isHidden());
    EXPECT_FALSE(view.selected_day().has_value());
}

TEST(HistoryJournal, RecordsOutsideThePeriodAndFiltersThatRemoveEveryMatch) {
    HistoryView view;
    HistoryLayout& parts = view.atlas();
    const std::vector<Value> records = journal_day_of(3);
    QSignalSpy filters(&view, &ExpeditionJournal::filters_changed);
    // The period is chosen before any records arrive, and the change is still announced once.
    parts.time_filter->setCurrentIndex(parts.time_filter->findData(QStringLiteral("day")));
    EXPECT_EQ(filters.count(), 1);
    journal_refresh(view, records);
    // The three matches are of 7 March 2026 and lie outside the last day. The index, the title,
    // the context and the card list each say so in their own words.
    EXPECT_EQ(journal_label_texts(parts.days_layout),
              std::vector<QString>{QStringLiteral("No sessions in this period")});
    EXPECT_EQ(parts.title->text(), QStringLiteral("No sessions in this period"));
    EXPECT_EQ(parts.context->text(), QStringLiteral("No matches in the selected period."));
    EXPECT_EQ(journal_label_texts(parts.entries_layout),
              std::vector<QString>{QStringLiteral("No matches for these filters.")});

    // Back to all time: the day comes back, selected; then a filter that
    // removes all of its matches keeps it selected.
    parts.time_filter->setCurrentIndex(parts.time_filter->findData(QStringLiteral("all")));
    journal_refresh(view, records);
    ASSERT_EQ(view.selected_day(), std::optional<std::string>("2026-03-07"));
    EXPECT_EQ(view.entry_ids().size(), 3u);
    // All three records are wins, so the filter for losses leaves no row of the day.
    parts.result_filter->setCurrentIndex(parts.result_filter->findText(QStringLiteral("Losses")));
    // Three changes so far: the period to the last day, the period back to all time, and the
    // result filter.
    EXPECT_EQ(filters.count(), 3);
    journal_refresh(view, records);
    EXPECT_EQ(view.selected_day(), std::optional<std::string>("2026-03-07"));
    // The result filter thins out the cards but not the day list, so the day keeps its checked
    // button.
    EXPECT_TRUE(view.day_buttons().at("2026-03-07")->isChecked());
    EXPECT_EQ(journal_label_texts(parts.entries_layout),
              std::vector<QString>{QStringLiteral("No matches for these filters.")});
}

TEST(HistoryJournal, ElevenMatchesPageByFive) {
    HistoryView view;
    HistoryLayout& parts = view.atlas();
    journal_refresh(view, journal_day_of(11));
    ASSERT_EQ(view.entry_ids().size(), 11u);
    // Five cards to a page: eleven matches give pages of 5, 5 and 1.
    EXPECT_EQ(journal_visible_cards(view).size(), 5u);
    // Cards are made as their page is first shown.
    EXPECT_EQ(view.entry_widgets().size(), 5u);
    EXPECT_EQ(parts.match_count->text(), QStringLiteral("Showing 1\u20135 of 11 matches"));
    EXPECT_TRUE(parts.previous_button->isHidden());
    EXPECT_FALSE(parts.next_button->isHidden());
    parts.next_button->click();
    // The page index counts from 0 while the label counts from 1, so index 1 reads as page 2 of 3.
    EXPECT_EQ(view.page_index(), 1);
    EXPECT_EQ(parts.match_count->text(), QStringLiteral("Showing 6\u201310 of 11 matches"));
    EXPECT_EQ(parts.page_label->text(), QStringLiteral("Page 2 / 3"));
    const std::vector<std::string> page = journal_visible_cards(view);
    // The second page is the slice from 5 up to, but not including, 10 of the ordered ids.
    EXPECT_EQ(page, std::vector<std::string>(view.entry_ids().begin() + 5, view.entry_ids().begin() + 10));
    // Cards of the first page are kept when the page is turned, so the number of made cards grows
    // to ten.
    EXPECT_EQ(view.entry_widgets().size(), 10u);
    // In the card list they stand in display order.
    for (int i = 0; i < 10; ++i) {
        auto* card = qobject_cast<Encounter*>(parts.entries_layout->itemAt(i)->widget());
        ASSERT_NE(card, nullptr) << i;
        EXPECT_EQ(card->identity(), view.entry_ids()[static_cast<std::size_t>(i)]) << i;
    }
    // An index beyond the end goes to the last page, index 2, where one match is left and the next
    // button is hidden.
    view.open_page(9);
    EXPECT_EQ(view.page_index(), 2);
    EXPECT_EQ(journal_visible_cards(view).size(), 1u);
    EXPECT_TRUE(parts.next_button->isHidden());
}

// A refresh keeps each card of the page it shows whose match reads as before,
// makes a new one for a match that changed, and keeps no card of another page.
TEST(HistoryJournal, RefreshKeepsTheShownPagesUnchangedCards) {
    HistoryView view;
    HistoryLayout& parts = view.atlas();
    std::vector<Value> records = journal_day_of(11);
    journal_refresh(view, records);
    ASSERT_EQ(view.entry_widgets().size(), 5u);
    // QPointer turns null when its card is deleted. A plain pointer could match a new card made at
    // the same address and pass for a kept one.
    std::map<std::string, QPointer<Encounter>> first;
    for (const auto& [id, card] : view.entry_widgets()) first.emplace(id, card);

    // The second shown match is changed, so the new card has to go between neighbours that stay.
    const std::string changed = view.entry_ids()[1];
    for (Value& record : records) {
        if (history::field_text(record["id"]) != changed) continue;
        // A Value is edited by thawing it to a mutable copy and freezing that again. Result, wins
        // and losses change together so that the record stays consistent.
        MutableValue lost = thaw(record);
        lost["result"] = Value("LOST");
        lost["wins"] = Value(std::int64_t{0});
        lost["losses"] = Value(std::int64_t{1});
        record = freeze(std::move(lost));
    }
    journal_refresh(view, records);
    ASSERT_EQ(view.entry_widgets().size(), 5u);
    for (const auto& [id, card] : view.entry_widgets()) {
        if (id == changed) {
            // The old pointer may be null by now. The check still holds, since the new card is not
            // null.
            EXPECT_NE(card, first.at(id).data());
        } else {
            EXPECT_EQ(card, first.at(id).data()) << id;
        }
    }
    EXPECT_EQ(journal_visible_cards(view), std::vector<std::string>(view.entry_ids().begin(), view.entry_ids().begin() + 5));
    // The layout is read by position as well, because a new card added at the end would have the
    // right id but the wrong place.
    for (int i = 0; i < 5; ++i) {
        auto* card = qobject_cast<Encounter*>(parts.entries_layout->itemAt(i)->widget());
        ASSERT_NE(card, nullptr) << i;
        EXPECT_EQ(card->identity(), view.entry_ids()[static_cast<std::size_t>(i)]) << i;
    }

    // On the second page, a refresh of the same history keeps that page's
    // cards and lets the first page's go.
    parts.next_button->click();
    ASSERT_EQ(view.entry_widgets().size(), 10u);
    std::map<std::string, QPointer<Encounter>> second;
    // Only the second page's cards are noted here, as ids 5 to 9 are the ones the next refresh
    // must keep.
    for (std::size_t i = 5; i < 10; ++i) second.emplace(view.entry_ids()[i], view.entry_widgets().at(view.entry_ids()[i]));
    // The same records again must not send the reader back to the first page.
    journal_refresh(view, records);
    EXPECT_EQ(view.page_index(), 1);
    ASSERT_EQ(view.entry_widgets().size(), 5u);
    for (const auto& [id, card] : second) EXPECT_EQ(view.entry_widgets().at(id), card.data()) << id;
    EXPECT_EQ(journal_visible_cards(view), std::vector<std::string>(view.entry_ids().begin() + 5, view.entry_ids().begin() + 10));
    EXPECT_EQ(parts.match_count->text(), QStringLiteral("Showing 6\u201310 of 11 matches"));
    // The first page's cards are out of the list and hidden, and come back
    // when that page is shown again.
    for (int i = 0; i < parts.entries_layout->count(); ++i) {
        EXPECT_NE(parts.entries_layout->itemAt(i)->widget(), first.at(view.entry_ids()[0]).data()) << i;
    }
    // Asserted because the next line dereferences the pointer. The card has left the list but has
    // not been deleted.
    ASSERT_FALSE(first.at(view.entry_ids()[0]).isNull());
    EXPECT_TRUE(first.at(view.entry_ids()[0])->isHidden());
    parts.previous_button->click();
    EXPECT_EQ(view.entry_widgets().at(view.entry_ids()[0]), first.at(view.entry_ids()[0]).data());
    EXPECT_FALSE(first.at(view.entry_ids()[0])->isHidden());
}

// The Result filter over a day of wins and losses, as the window applies it.
void journal_filter(HistoryView& view, const QString& result, const std::vector<Value>& records,
                    const store::ExcludedIds& excluded = {}) {
    HistoryLayout& parts = view.atlas();
    // findText gives -1 for a text that is not in the box, which would clear the choice, so the
    // names passed in must match the entries exactly.
    parts.result_filter->setCurrentIndex(parts.result_filter->findText(result));
    journal_refresh(view, records, excluded);
}

// Even numbers are wins and odd ones losses, so an even count splits in half: 12 matches give 6 of
// each.
std::vector<Value> journal_mixed_day(int count) {
    std::vector<Value> records;
    for (int i = 0; i < count; ++i) {
        records.push_back(journal_record("m" + std::to_string(i), 10 + i / 6, i * 7 % 60, i % 2 == 0 ? "WON" : "LOST"));
    }
    return records;
}

// A filter and its way back, or a page shown again, show the very cards
// shown before for the matches that read as before; a match that changed in
// between (here excluded) gets a new card whose menu says so.
TEST(HistoryJournal, AFilterAndBackShowTheCardsShownBefore) {
    HistoryView view;
    HistoryLayout& parts = view.atlas();
    const std::vector<Value> records = journal_mixed_day(12);
    journal_refresh(view, records);
    ASSERT_EQ(journal_visible_cards(view).size(), 5u);
    // Remembers the five cards of the first page, to be compared after each change of filter.
    std::map<std::string, QPointer<Encounter>> all;
    for (const auto& [id, card] : view.entry_widgets()) all.emplace(id, card);

    journal_filter(view, QStringLiteral("Wins"), records);
    ASSERT_EQ(view.entry_ids().size(), 6u);
    // The wins shown before keep their cards.
    for (const std::string& id : journal_visible_cards(view)) {
        if (all.contains(id)) {
            EXPECT_EQ(view.entry_widgets().at(id), all.at(id).data()) << id;
        }
    }
    // Six wins make a page of five and a page of one.
    parts.next_button->click();
    ASSERT_EQ(journal_visible_cards(view).size(), 1u);

    // Back to every result with a loss of the first page excluded meanwhile.
    std::string changed;
    for (const auto& [id, card] : all) {
        // Any loss of the first page will do; the last one in the map's order is taken. A loss is
        // chosen because the wins filter has just taken it out of view.
        if (history::field_text(view.records_by_id().at(id)["result"]) == "LOST") changed = id;
    }
    ASSERT_FALSE(changed.empty());
    // Filter and exclusion change in the same refresh, so the card put aside for this match no
    // longer fits and must not be used again.
    journal_filter(view, QStringLiteral("All results"), records, {changed});
    const std::vector<std::string> shown = journal_visible_cards(view);
    ASSERT_EQ(shown, std::vector<std::string>(view.entry_ids().begin(), view.entry_ids().begin() + 5));
    for (const std::string& id : shown) {
        Encounter* card = view.entry_widgets().at(id);
        if (id == changed) {
            EXPECT_NE(card, all.at(id).data());
            // The check mark in the menu comes from the excluded ids passed to the refresh, not
            // from a click.
            EXPECT_TRUE(card->menu()->actions().front()->isChecked());
        } else {
            EXPECT_EQ(card, all.at(id).data()) << id;
            EXPECT_FALSE(card->menu()->actions().front()->isChecked()) << id;
        }
    }
    for (int i = 0; i < 5; ++i) {
        auto* card = qobject_cast<Encounter*>(parts.entries_layout->itemAt(i)->widget());
        ASSERT_NE(card, nullptr) << i;
        EXPECT_EQ(card->identity(), view.entry_ids()[static_cast<std::size_t>(i)]) << i;
    }
    // The outdated card goes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return all.at(changed).isNull(); }, JOURNAL_TEST_WAIT_MS));

    // A card opened while shown comes back open.
    Encounter* open = view.entry_widgets().at(shown[2]);
    open->summary()->toggle()->click();
    ASSERT_TRUE(open->expanded());
    // The exclusions are passed again each time. Leaving them out would count as a change of that
    // match and give it another card.
    journal_filter(view, QStringLiteral("Losses"), records, {changed});
    journal_filter(view, QStringLiteral("All results"), records, {changed});
    EXPECT_EQ(view.entry_widgets().at(shown[2]), open);
    EXPECT_TRUE(open->expanded());
    // The view keeps its own set of open ids beside the state of the card, and both must agree.
    EXPECT_TRUE(view.expanded_ids().contains(shown[2]));
}

// The cards put aside are bounded: paging through a long day and filtering
// leaves at most the list's cards and forty more.
TEST(HistoryJournal, ThePutAsideCardsAreBounded) {
    HistoryView view;
    HistoryLayout& parts = view.atlas();
    const std::vector<Value> records = journal_mixed_day(60);
    journal_refresh(view, records);
    // Sixty matches make twelve pages, so eleven clicks reach the last one and every match gets a
    // card.
    for (int page = 1; page < 12; ++page) parts.next_button->click();
    ASSERT_EQ(view.entry_widgets().size(), 60u);
    // Each filter keeps thirty matches, so two in a row put many more cards aside than may be
    // held.
    journal_filter(view, QStringLiteral("Wins"), records);
    journal_filter(view, QStringLiteral("Losses"), records);
    QWidget* host = parts.entries_scroll->widget();
    // Counts the hidden cards still living under the scroll content. The five on the page are not
    // hidden and do not count.
    const auto alive = [&] {
        std::size_t cards = 0;
        for (const Encounter* card : host->findChildren<Encounter*>()) cards += card->isHidden() ? 1 : 0;
        return cards;
    };
    // Surplus cards may go only when the event loop runs, so the bound is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive() <= 40u; }, JOURNAL_TEST_WAIT_MS));
    EXPECT_EQ(journal_visible_cards(view).size(), 5u);
}

TEST(HistoryJournal, ExcludingFromTheCardMenuKeepsThePageAndTheOpenDeckList) {
    HistoryView view;
    const std::vector<Value> records = journal_day_of(11);
    journal_refresh(view, records);
    view.open_page(1);
    // Page 1 holds the ids 5 to 9, so index 6 is its second card.
    const std::string id = view.entry_ids()[6];
    Encounter* card = view.entry_widgets().at(id);
    card->summary()->toggle()->click();
    ASSERT_TRUE(card->expanded());
    // The open state is also noted by id in the view, which lets a new card for the same match
    // start open.
    EXPECT_TRUE(view.expanded_ids().contains(id));

    QSignalSpy excluded(&view, &ExpeditionJournal::exclusion_changed);
    // Asserted because the next line takes the front of the list, which must not be empty.
    ASSERT_EQ(card->menu()->actions().size(), 1);
    QAction* action = card->menu()->actions().front();
    EXPECT_TRUE(action->isCheckable());
    EXPECT_FALSE(action->isChecked());
    EXPECT_EQ(action->text(), QStringLiteral("Exclude from my statistics"));
    // The action only announces the id and the new state. Nothing is excluded until the caller
    // passes the id in with a refresh.
    action->trigger();
    ASSERT_EQ(excluded.count(), 1);
    EXPECT_EQ(excluded.at(0).at(0).toString(), QString::fromStdString(id));
    EXPECT_TRUE(excluded.at(0).at(1).toBool());

    // The window writes the exclusion and refreshes.
    journal_refresh(view, records, {id});
    EXPECT_EQ(view.page_index(), 1);
    Encounter* again = view.entry_widgets().at(id);
    // An excluded match reads differently, so its card is replaced, on the same page and with its
    // deck list open as before.
    EXPECT_NE(again, card);
    EXPECT_TRUE(again->expanded());
    EXPECT_TRUE(again->menu()->actions().front()->isChecked());
    EXPECT_FALSE(again->isHidden());
    // Setting the check mark while the new card is made must not count as the reader's choice, or
    // each refresh would announce the exclusion again.
    EXPECT_EQ(excluded.count(), 1);
    // A closed card stays closed, and expanded ids survive a day with other cards.
    again->summary()->toggle()->click();
    EXPECT_FALSE(view.expanded_ids().contains(id));
}

TEST(HistoryJournal, TheCardMenuOpensAtThePointer) {
    HistoryView view;
    view.resize(1200, 700);
    view.show();
    // The view must be on screen first, so that the card's global position is a real one.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, JOURNAL_TEST_WAIT_MS));
    journal_refresh(view, journal_day_of(1));
    Encounter* card = view.entry_widgets().begin()->second;
    const QPoint global = card->mapToGlobal(QPoint(20, 20));
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), global);
    QApplication::sendEvent(card, &event);
    // The menu is visible right after sendEvent returns, so it opens without blocking. A menu run
    // with exec would not return until it was closed.
    ASSERT_TRUE(card->menu()->isVisible());
    EXPECT_EQ(card->menu()->pos(), global);
    // An open popup keeps grabbing the input, so it is closed before the test ends.
    card->menu()->hide();
}

TEST(HistoryJournal, SelectingTheSelectedDayEmitsNothing) {
    HistoryView view;
    std::vector<Value> records = journal_day_of(2, 7);
    for (Value& record : journal_day_of(2, 5)) {
        MutableValue copy = thaw(record);
        // Both days are made with the ids m0 and m1, so the older ones get a prefix. Ids must
        // differ, as the view looks up records and cards by them.
        copy["id"] = "older-" + history::field_text(record["id"]);
        records.push_back(freeze(std::move(copy)));
    }
    EXPECT_TRUE(view.set_records(records, {}));
    // The same records a second time answer false, where the first call answered true.
    EXPECT_FALSE(view.set_records(records, {}));
    QSignalSpy days(&view, &ExpeditionJournal::day_changed);
    // The newer of the two days is selected without a click.
    HistoryDayButton* selected = view.day_buttons().at("2026-03-07");
    // A click on a checked button could switch it off. Here the button stays checked and no signal
    // is sent.
    selected->click();
    EXPECT_EQ(days.count(), 0);
    EXPECT_TRUE(selected->isChecked());
    view.open_day("2026-03-07");
    // An unknown day is ignored in the same way as the one already selected.
    view.open_day("2026-01-01");
    EXPECT_EQ(days.count(), 0);

    view.day_buttons().at("2026-03-05")->click();
    ASSERT_EQ(days.count(), 1);
    EXPECT_EQ(days.at(0).at(0).toString(), QStringLiteral("2026-03-05"));
    EXPECT_FALSE(selected->isChecked());
    EXPECT_TRUE(view.day_buttons().at("2026-03-05")->isChecked());
    // The groups run from the newest day down, so index 1 is 5 March, the day just chosen.
    EXPECT_EQ(view.atlas().title->text().toStdString(),
              history::HistoryViewModelBuilder::session_header(view.groups()[1].second, {}, "2026-03-05", true).title);
    // The day list: the month caption and both days, titled for the reader.
    EXPECT_EQ(selected->accessibleName().toStdString(),
              history::HistoryViewModelBuilder::session_days(view.groups(), {}, "2026-03-05")[0].title);
    EXPECT_EQ(selected->height(), 48);
}

TEST(HistoryJournal, RankBadgesComposeFramesAndPortraits) {
    // Kept as images of their own, so they can still be compared after the cache has dropped its
    // entries. Level 7 has a portrait in the frame, level 0 only the frame.
    const QImage composed = rank_badge("Gold", Value(std::int64_t{7})).toImage();
    const QImage bare = rank_badge("Gold", Value(std::int64_t{0})).toImage();
    ASSERT_FALSE(composed.isNull());
    ASSERT_FALSE(bare.isNull());
    EXPECT_EQ(composed.size(), QSize(64, 64));
    EXPECT_NE(composed, bare);
    // A level outside the range, a text that is no number and an empty value all fall back to the
    // bare frame and do not fail.
    EXPECT_EQ(rank_badge("Gold", Value(std::int64_t{11})).toImage(), bare);
    EXPECT_EQ(rank_badge("Gold", Value("not a level")).toImage(), bare);
    EXPECT_EQ(rank_badge("Gold", Value()).toImage(), bare);
    // A number given as text counts like the number itself.
    EXPECT_EQ(rank_badge("Gold", Value("7")).toImage(), composed);
    EXPECT_NE(rank_badge("Gold", Value(std::int64_t{6})).toImage(), composed);
    // An unknown rank gives no picture at all, and the name is matched by case, so "gold" is
    // unknown too.
    EXPECT_TRUE(rank_badge("Unknown", Value(std::int64_t{7})).isNull());
    EXPECT_TRUE(rank_badge("gold", Value(std::int64_t{7})).isNull());
    EXPECT_FALSE(rank_badge("Legend", Value()).isNull());
    // The cache keeps at most 56 entries.
    for (int level = 0; level < 80; ++level) (void)rank_badge("Silver", Value(std::int64_t{level}));
    EXPECT_EQ(rank_badge_cache_size(), 56u);

    // The cards carry them.
    HistoryView view;
    journal_refresh(view, {journal_record("gold", 9, 0, "WON", "Gold", Value(std::int64_t{7})),
                           journal_record("gold-zero", 9, 5, "WON", "Gold", Value(std::int64_t{0})),
                           journal_record("unknown", 9, 10, "WON", "Unknown", Value())});
    // The card fits the badge into 28 by 32 and keeps its proportions, so 64 by 64 becomes 28 by
    // 28. The expected picture goes through the same scaling, as the pixels are compared exactly.
    const auto shown = [](const QImage& badge) {
        return QPixmap::fromImage(badge).scaled(28, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation).toImage();
    };
    EXPECT_EQ(view.entry_widgets().at("gold")->summary()->badge()->pixmap().toImage(), shown(composed));
    EXPECT_EQ(view.entry_widgets().at("gold-zero")->summary()->badge()->pixmap().toImage(), shown(bare));
    EXPECT_TRUE(view.entry_widgets().at("unknown")->summary()->badge()->pixmap().isNull());
}

TEST(HistoryJournal, RecordTableFillsColoursIconsAndFadesDeletedRows) {
    // Five columns for the match and a sixth for the stamp.
    QTableWidget table(0, 6);
    Value deleted_record = journal_record("gone", 9, 0, "LOST");
    {
        MutableValue copy = thaw(deleted_record);
        copy["deleted"] = true;
        deleted_record = freeze(std::move(copy));
    }
    // The first row is excluded but not deleted and the second deleted but not excluded, so the
    // two looks can be told apart.
    const std::vector<Value> rows{journal_record("kept", 10, 0), deleted_record};
    const std::vector<history::ClassPair> classes{{"MAGE", "WARRIOR"}, {"MAGE", "NOT A CLASS"}};
    const history::HistoryPageModel model =
        history::HistoryViewModelBuilder::page(rows, {"kept"}, classes, 0, 1);
    render_history_table(table, model);
    ASSERT_EQ(table.rowCount(), 2);
    EXPECT_EQ(table.item(0, 0)->foreground().color(), QColor(0x8e, 0x9b, 0xb0));
    EXPECT_FALSE(table.item(0, 1)->icon().isNull());
    EXPECT_FALSE(table.item(0, 2)->icon().isNull());
    // A class name without an icon leaves the cell without one and raises no error.
    EXPECT_TRUE(table.item(1, 2)->icon().isNull());
    EXPECT_EQ(table.item(0, 1)->foreground().color().alpha(), 235);
    EXPECT_EQ(table.item(0, 3)->foreground().color(), QColor(QString::fromStdString(model.rows[0].result_color)));
    // The result's own colour also lies behind its text, at alpha 25 out of 255.
    EXPECT_EQ(table.item(0, 3)->background().color().alpha(), 25);
    EXPECT_TRUE(table.item(0, 3)->font().bold());
    EXPECT_EQ(table.item(0, 3)->textAlignment(), int(Qt::AlignVCenter | Qt::AlignHCenter));
    EXPECT_EQ(table.item(0, 1)->textAlignment(), int(Qt::AlignVCenter | Qt::AlignLeft));
    EXPECT_EQ(table.item(0, 2)->toolTip().toStdString(), model.rows[0].opponent_tooltip);
    QTableWidgetItem* stamp = table.item(0, 5);
    EXPECT_EQ(stamp->text(), QStringLiteral("CANCELLED"));
    // The stamp cell holds the match id in its user role, which is how a toggled cell can be
    // traced to its match.
    EXPECT_EQ(stamp->data(Qt::UserRole).toString(), QStringLiteral("kept"));
    EXPECT_EQ(stamp->checkState(), Qt::Checked);
    // The flags are compared as a whole: the stamp can be checked and selected, but its text
    // cannot be edited.
    EXPECT_EQ(stamp->flags(), Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    EXPECT_EQ(table.item(1, 5)->checkState(), Qt::Unchecked);
    for (int column = 0; column < 6; ++column) {
        // A deleted row is faded in all six columns, the stamp included, and a row that is only
        // excluded is not.
        EXPECT_EQ(table.item(1, column)->foreground().color().alpha(), 115) << column;
        EXPECT_NE(table.item(0, column)->foreground().color().alpha(), 115) << column;
    }
    QColor loss(QString::fromStdString(model.rows[1].result_color));
    // Fading replaces the alpha and leaves the colour itself, so a deleted loss still has the
    // colour of a loss.
    loss.setAlpha(115);
    EXPECT_EQ(table.item(1, 3)->foreground().color(), loss);
}

// The record table filled with plain items and their setters, cell by cell:
// what render_history_table's cells must answer.
void journal_plain_table_fill(QTableWidget& table, const history::HistoryPageModel& model) {
    table.setRowCount(static_cast<int>(model.rows.size()));
    QFont demi = table.font();
    demi.setWeight(QFont::DemiBold);
    QFont bold = table.font();
    bold.setWeight(QFont::Bold);
    const QColor plain = table.palette().color(QPalette::Text);
    // A name that is no colour gives an invalid QColor, which the code below takes to mean that
    // the cell gets no colour of its own.
    const auto colour = [](const std::string& name, int alpha) {
        QColor out(QString::fromStdString(name));
        if (out.isValid()) out.setAlpha(alpha);
        return out;
    };
    for (std::size_t r = 0; r < model.rows.size(); ++r) {
        const history::HistoryTableRowModel& row = model.rows[r];
        // One colour for each of the first five columns, in column order: time, own deck,
        // opponent, result and rank.
        std::array<QColor, 5> foreground{QColor(0x8e, 0x9b, 0xb0), colour(row.class_colors.first, 235),
                                         colour(row.class_colors.second, 235), colour(row.result_color, 255),
                                         colour(row.rank_color, 255)};
        if (row.deleted) {
            for (QColor& each : foreground) {
                // A cell without its own colour takes the table's text colour first, since there
                // must be a colour to fade.
                if (!each.isValid()) each = plain;
                each.setAlpha(115);
            }
        }
        for (int column = 0; column < 5; ++column) {
            auto* item = new QTableWidgetItem(QString::fromStdString(row.cells[static_cast<std::size_t>(column)]));
            // The brush is set only when there is a colour, so that the role stays empty
            // otherwise. The comparison tells an empty role from a set one.
            if (foreground[static_cast<std::size_t>(column)].isValid()) {
                item->setForeground(QBrush(foreground[static_cast<std::size_t>(column)]));
            }
            if (column == 3 && colour(row.result_color, 25).isValid()) {
                item->setBackground(QBrush(colour(row.result_color, 25)));
            }
            if (column == 3) item->setFont(bold);
            if (column == 1 || column == 2 || column == 4) item->setFont(demi);
            // Stored as an int, because the comparison looks at the type of the stored value as
            // well as at the value.
            item->setData(Qt::TextAlignmentRole,
                          static_cast<int>(Qt::AlignVCenter |
                                           ((column == 3 || column == 4) ? Qt::AlignHCenter : Qt::AlignLeft)));
            if (column == 0) item->setToolTip(plain_tooltip(QString::fromStdString(row.time_tooltip)));
            if (column == 2) item->setToolTip(plain_tooltip(QString::fromStdString(row.opponent_tooltip)));
            if (column == 1 || column == 2) {
                const QPixmap icon = class_icon_pixmap(column == 1 ? row.classes.first : row.classes.second);
                // A class without a picture gets no icon, not an empty one, so the decoration role
                // stays unset.
                if (!icon.isNull()) item->setIcon(QIcon(icon));
            }
            // The table takes the item over and deletes the one that was in the cell, so filling a
            // table again leaks nothing.
            table.setItem(static_cast<int>(r), column, item);
        }
        auto* stamp = new QTableWidgetItem(QString::fromStdString(row.stamp_text));
        stamp->setData(Qt::UserRole, QString::fromStdString(row.identity));
        stamp->setToolTip(plain_tooltip(QString::fromStdString(row.stamp_tooltip)));
        // The stamp has a colour only in a deleted row. In other rows the role is left empty.
        if (row.deleted) {
            QColor faded = plain;
            faded.setAlpha(115);
            stamp->setForeground(QBrush(faded));
        }
        stamp->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // The state is set for an unchecked stamp too, since a cell shows a box only when it has a
        // check state.
        stamp->setCheckState(row.excluded ? Qt::Checked : Qt::Unchecked);
        table.setItem(static_cast<int>(r), 5, stamp);
    }
}

// Every role of every cell of two tables, icons compared by their pictures.
void journal_expect_same_cells(const QTableWidget& filled, const QTableWidget& plain) {
    // An ASSERT leaves only this function, and only a void function may use it. The calling test
    // goes on after such a failure.
    ASSERT_EQ(filled.rowCount(), plain.rowCount());
    // The list covers the roles of the look, those the fill never sets, and one past the user
    // role, so that a value too many is noticed as well as one too few.
    const std::vector<int> roles{Qt::DisplayRole,     Qt::DecorationRole,     Qt::EditRole,
                                 Qt::ToolTipRole,     Qt::StatusTipRole,      Qt::WhatsThisRole,
                                 Qt::FontRole,        Qt::TextAlignmentRole,  Qt::BackgroundRole,
                                 Qt::ForegroundRole,  Qt::CheckStateRole,     Qt::AccessibleTextRole,
                                 Qt::AccessibleDescriptionRole, Qt::SizeHintRole, Qt::InitialSortOrderRole,
                                 Qt::UserRole,        Qt::UserRole + 1};
    for (int row = 0; row < plain.rowCount(); ++row) {
        for (int column = 0; column < 6; ++column) {
            const QModelIndex at = filled.model()->index(row, column);
            const QModelIndex expected_at = plain.model()->index(row, column);
            EXPECT_EQ(filled.model()->flags(at), plain.model()->flags(expected_at)) << row << "," << column;
            for (const int role : roles) {
                const QVariant got = at.data(role);
                const QVariant expected = expected_at.data(role);
                // The types are compared before the values, because an unset role gives an invalid
                // variant and the icon branch below depends on the type.
                ASSERT_EQ(got.metaType(), expected.metaType()) << row << "," << column << " role " << role;
                if (expected.metaType() == QMetaType::fromType<QIcon>()) {
                    const QIcon got_icon = got.value<QIcon>();
                    const QIcon expected_icon = expected.value<QIcon>();
                    // QIcon has no comparison of its own, so two icons count as equal when their
                    // pictures at 30 by 30 are, the icon size of the view's record table.
                    EXPECT_EQ(got_icon.isNull(), expected_icon.isNull()) << row << "," << column;
                    EXPECT_EQ(got_icon.pixmap(30, 30).toImage(), expected_icon.pixmap(30, 30).toImage())
                        << row << "," << column;
                } else {
                    EXPECT_EQ(got, expected) << row << "," << column << " role " << role;
                }
            }
        }
    }
}

TEST(HistoryJournal, RecordTableCellsAnswerWhatPlainItemsWould) {
    Value deleted_record = journal_record("gone", 9, 0, "LOST", "Diamond", Value(std::int64_t{2}));
    {
        MutableValue copy = thaw(deleted_record);
        copy["deleted"] = true;
        // Markup in the opponent's name must come out the same in the text and in the tooltip of
        // both tables.
        copy["opponent"] = "<b>Control</b> Warrior";
        deleted_record = freeze(std::move(copy));
    }
    // The four rows mix the cases: an excluded match, a deleted one, a tie with an unknown rank
    // and no level, and an excluded loss with an empty class name.
    const std::vector<Value> first_rows{journal_record("kept", 10, 0), deleted_record,
                                        journal_record("tied", 11, 0, "TIED", "Unknown", Value()),
                                        journal_record("third", 12, 0, "LOST", "Legend", Value(std::int64_t{120}))};
    const std::vector<history::ClassPair> first_classes{
        {"MAGE", "WARRIOR"}, {"MAGE", "NOT A CLASS"}, {"PRIEST", "MAGE"}, {"", "DEMONHUNTER"}};
    const history::HistoryPageModel first =
        history::HistoryViewModelBuilder::page(first_rows, {"kept", "third"}, first_classes, 0, 1);
    QTableWidget filled(0, 6);
    QTableWidget plain(0, 6);
    render_history_table(filled, first);
    journal_plain_table_fill(plain, first);
    journal_expect_same_cells(filled, plain);

    // A second fill over the first replaces every cell and its look.
    const std::vector<Value> second_rows{deleted_record, journal_record("next", 13, 0, "WON", "Silver")};
    const std::vector<history::ClassPair> second_classes{{"WARLOCK", "ROGUE"}, {"DRUID", "HUNTER"}};
    const history::HistoryPageModel second =
        history::HistoryViewModelBuilder::page(second_rows, {"gone"}, second_classes, 0, 1);
    // The table shrinks from four rows to two, and the deleted match moves from row 1 to row 0, so
    // a look left over from the first fill would show.
    render_history_table(filled, second);
    journal_plain_table_fill(plain, second);
    journal_expect_same_cells(filled, plain);

    // Many odd class names in between leave the icons as they were.
    std::vector<Value> odd_rows;
    std::vector<history::ClassPair> odd_classes;
    // Seventy different names, and one more on every other row, all without an icon. MAGE comes in
    // between, so a known icon is asked for among them.
    for (int at = 0; at < 70; ++at) {
        odd_rows.push_back(journal_record("odd" + std::to_string(at), 8, at % 60));
        odd_classes.emplace_back("ODD" + std::to_string(at), at % 2 == 0 ? "MAGE" : "ODD");
    }
    const history::HistoryPageModel odd = history::HistoryViewModelBuilder::page(odd_rows, {}, odd_classes, 0, 1);
    render_history_table(filled, odd);
    journal_plain_table_fill(plain, odd);
    journal_expect_same_cells(filled, plain);
    // Going back to both earlier pages shows that known classes still give their icons after so
    // many unknown names.
    render_history_table(filled, first);
    journal_plain_table_fill(plain, first);
    journal_expect_same_cells(filled, plain);
    render_history_table(filled, second);
    journal_plain_table_fill(plain, second);
    journal_expect_same_cells(filled, plain);

    // Data set on a cell later wins over its look.
    for (QTableWidget* table : {&filled, &plain}) {
        // The last fill had two rows, so rows 0 and 1 exist. Row 1 is not excluded there, which
        // makes checking it a real change.
        table->item(1, 5)->setCheckState(Qt::Checked);
        table->item(1, 2)->setToolTip(QStringLiteral("changed"));
        table->item(1, 3)->setForeground(QBrush(Qt::red));
        table->item(0, 5)->setData(Qt::UserRole, QStringLiteral("other"));
    }
    journal_expect_same_cells(filled, plain);
}

TEST(HistoryJournal, StampTogglesEmitOncePerToggleAndFillingEmitsNothing) {
    HistoryView view;
    QSignalSpy excluded(&view, &ExpeditionJournal::exclusion_changed);
    QSignalSpy selection(&view, &HistoryView::row_selection_changed);
    const std::vector<Value> records = journal_day_of(3);
    // The first fill checks the stamp of m1 and the second clears it. Both change check states in
    // the table, and neither may be taken for a toggle by the reader.
    journal_refresh(view, records, {"m1"});
    journal_refresh(view, records, {});
    EXPECT_EQ(excluded.count(), 0);
    EXPECT_EQ(selection.count(), 0);
    QTableWidget* table = view.records_table();
    ASSERT_EQ(table->rowCount(), 3);
    const QString id = table->item(1, 5)->data(Qt::UserRole).toString();
    // Checking and clearing one stamp gives two signals with the same id, first with true and then
    // with false.
    table->item(1, 5)->setCheckState(Qt::Checked);
    table->item(1, 5)->setCheckState(Qt::Unchecked);
    ASSERT_EQ(excluded.count(), 2);
    EXPECT_EQ(excluded.at(0).at(0).toString(), id);
    EXPECT_TRUE(excluded.at(0).at(1).toBool());
    EXPECT_FALSE(excluded.at(1).at(1).toBool());
    // Other columns are no stamps.
    table->item(1, 2)->setText(QStringLiteral("edited"));
    EXPECT_EQ(excluded.count(), 2);
    table->selectRow(2);
    // At least one, as the number of signals a selected row gives is not part of what is checked.
    EXPECT_GE(selection.count(), 1);
}

TEST(HistoryJournal, MismatchedIdentitiesLeaveTheTableUntouched) {
    HistoryView view;
    const std::vector<Value> records = journal_day_of(2);
    journal_refresh(view, records);
    QTableWidget* table = view.records_table();
    // The item is held to show later that the cell was not filled again, which comparing its text
    // could not tell.
    QTableWidgetItem* first = table->item(0, 1);
    history::HistoryPageModel model = history::HistoryViewModelBuilder::page(
        records, {}, std::vector<history::ClassPair>(2, history::ClassPair{"MAGE", "WARRIOR"}), 0, 1);
    // Leaves two table rows but one encounter, so their ids no longer agree.
    model.encounters.pop_back();
    try {
        view.render_page(model);
        // Reached only when nothing was thrown. A different kind of exception leaves the test and
        // fails it.
        ADD_FAILURE() << "render_page accepted different identities";
    } catch (const ValueError& error) {
        EXPECT_STREQ(error.what(), "History rows and encounters have different identities");
    }
    EXPECT_EQ(table->rowCount(), 2);
    // The ids are checked before the first cell is written, so a refused page leaves the old table
    // whole.
    EXPECT_EQ(table->item(0, 1), first);

    // One model against two records: set_entries makes its own check, with a message of its own.
    std::vector<history::HistoryEncounterModel> wrong(model.encounters);
    try {
        view.set_entries(records, table, wrong);
        ADD_FAILURE() << "set_entries accepted different identities";
    } catch (const ValueError& error) {
        EXPECT_STREQ(error.what(), "History encounter models differ from the visible records");
    }
    // Without models the cards come from the table's cells.
    view.set_entries(records, table);
    ASSERT_EQ(view.entry_ids().size(), 2u);
    EXPECT_EQ(view.entry_widgets().at(view.entry_ids()[0])->model()->decks.first.title, "Tempo Mage");
}

TEST(HistoryJournal, HiddenControlsEmitTheirIntents) {
    HistoryView view;
    view.resize(1400, 800);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, JOURNAL_TEST_WAIT_MS));
    // Each of the named controls can be looked up by the name it also has as its object name.
    for (const std::string_view name : compatibility_fields) {
        QWidget* control = view.compatibility_control(name);
        ASSERT_NE(control, nullptr) << name;
        EXPECT_EQ(control->objectName().toStdString(), name);
        EXPECT_TRUE(view.isAncestorOf(control)) << name;
        // The button to clear the history does not sit directly in the view, so the two checks
        // below do not apply to it.
        if (name == "clear_history_button") continue;
        EXPECT_EQ(control->parentWidget(), &view) << name;
        EXPECT_FALSE(control->isVisible()) << name;
    }
    EXPECT_EQ(view.clear_history_button()->text(), QStringLiteral("Delete Lorvane local history"));
    EXPECT_EQ(view.help_marker()->parentWidget(), view.atlas().actions);
    // The help marker comes before the clear button among the actions.
    EXPECT_LT(view.atlas().actions_layout->indexOf(view.help_marker()),
              view.atlas().actions_layout->indexOf(view.clear_history_button()));
    EXPECT_EQ(view.history_upload_button()->toolTip(),
              QStringLiteral("Explicit opt-in: upload eligible HDT/Hearthstone matches already stored locally by Lorvane."));

    QSignalSpy exported(&view, &HistoryView::export_requested);
    QSignalSpy cleared(&view, &HistoryView::clear_requested);
    QSignalSpy hdt(&view, &HistoryView::import_hdt_requested);
    QSignalSpy hearthstone(&view, &HistoryView::read_hearthstone_requested);
    QSignalSpy upload(&view, &HistoryView::upload_requested);
    QSignalSpy status(&view, &HistoryView::upload_status_requested);
    QSignalSpy state(&view, &HistoryView::state_change_requested);
    QSignalSpy page(&view, &HistoryView::legacy_page_requested);
    QSignalSpy filters(&view, &ExpeditionJournal::filters_changed);
    // click works on a hidden button but does nothing on a disabled one, so each of these controls
    // has to be enabled from the start.
    view.atlas().export_button->click();
    view.clear_history_button()->click();
    view.hdt_import_button()->click();
    view.hearthstone_import_button()->click();
    view.history_upload_button()->click();
    view.history_status_button()->click();
    view.delete_button()->click();
    view.restore_button()->click();
    view.records_previous()->click();
    view.records_next()->click();
    view.record_filter()->setCurrentIndex(2);
    // Each intent goes out exactly once, and its button sets off none of the others in the list.
    for (QSignalSpy* spy : {&exported, &cleared, &hdt, &hearthstone, &upload, &status}) EXPECT_EQ(spy->count(), 1);
    // Delete and restore share one signal and differ in its value: true for delete, false for
    // restore. In the same way, the page buttons send -1 and 1.
    ASSERT_EQ(state.count(), 2);
    EXPECT_TRUE(state.at(0).at(0).toBool());
    EXPECT_FALSE(state.at(1).at(0).toBool());
    ASSERT_EQ(page.count(), 2);
    EXPECT_EQ(page.at(0).at(0).toInt(), -1);
    EXPECT_EQ(page.at(1).at(0).toInt(), 1);
    // The hidden record filter reports through the same signal as the visible filters.
    EXPECT_EQ(filters.count(), 1);
    EXPECT_EQ(view.record_filter()->itemText(0), QStringLiteral("Active"));

    // The first value enables delete and the second restore.
    view.render_actions({true, false});
    EXPECT_TRUE(view.delete_button()->isEnabled());
    EXPECT_FALSE(view.restore_button()->isEnabled());

    QTableWidget* table = view.records_table();
    QStringList headers;
    for (int column = 0; column < table->columnCount(); ++column) headers << table->horizontalHeaderItem(column)->text();
    EXPECT_EQ(headers, QStringList({"Time", "My deck", "Opponent", "Result", "Rank", "Stamp"}));
    // The stamp column has its own delegate, so the stamp is not drawn like the other cells.
    EXPECT_NE(qobject_cast<HistoryStampDelegate*>(table->itemDelegateForColumn(5)), nullptr);
    // QFont gives the family that was asked for, so this holds on a system without that font too.
    EXPECT_EQ(table->font().family(), QStringLiteral("Segoe Print"));
    EXPECT_EQ(table->font().pixelSize(), 14);
    EXPECT_EQ(table->verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
    EXPECT_EQ(table->verticalScrollBar()->singleStep(), 24);
    EXPECT_EQ(table->iconSize(), QSize(30, 30));
    EXPECT_EQ(table->verticalHeader()->defaultSectionSize(), 48);
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(5), QHeaderView::ResizeToContents);
    EXPECT_TRUE(table->hasMouseTracking());
    EXPECT_FALSE(table->wordWrap());
}

TEST(HistoryJournal, KeyboardReachesEveryControlAndSpaceExpandsACard) {
    HistoryView view;
    view.resize(1400, 800);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, JOURNAL_TEST_WAIT_MS));
    // Key presses need a focus widget, and the application has one only while one of its windows
    // is active.
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view, JOURNAL_TEST_WAIT_MS));
    std::vector<Value> records = journal_day_of(2, 7);
    // A match on 5 March adds a second day button for Tab to reach.
    records.push_back(journal_record("older", 9, 0, "LOST", "Gold", Value(std::int64_t{7}), 5));
    journal_refresh(view, records);
    HistoryLayout& parts = view.atlas();

    parts.time_filter->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(parts.time_filter->hasFocus());
    std::set<QWidget*> reached;
    // The focus chain is a ring, so the fixed number of steps only has to be long enough for one
    // full round.
    for (int step = 0; step < 120; ++step) {
        QWidget* focused = QApplication::focusWidget();
        // Asserted inside the loop, since a key cannot be sent to a null widget.
        ASSERT_NE(focused, nullptr);
        reached.insert(focused);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_TRUE(reached.contains(parts.time_filter));
    // The period buttons are one exclusive group: Tab enters it, the arrow
    // keys move through it.
    QWidget* period = nullptr;
    for (const auto& [key, button] : parts.period_buttons) {
        // Tab need not stop at each button of the group, so whichever was reached becomes the
        // start for the arrow keys.
        if (reached.contains(button)) period = button;
    }
    ASSERT_NE(period, nullptr);
    period->setFocus(Qt::TabFocusReason);
    std::set<QWidget*> periods{period};
    // Eight steps go round the four period buttons twice.
    for (int step = 0; step < 8; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        periods.insert(QApplication::focusWidget());
    }
    for (const auto& [key, button] : parts.period_buttons) EXPECT_TRUE(periods.contains(button)) << key;
    EXPECT_TRUE(reached.contains(parts.result_filter));
    EXPECT_TRUE(reached.contains(parts.rank_filter));
    EXPECT_TRUE(reached.contains(parts.export_button));
    for (const auto& [key, button] : view.day_buttons()) EXPECT_TRUE(reached.contains(button)) << key;
    // Each card takes the focus itself, not only the chevron inside it.
    for (const auto& [id, card] : view.entry_widgets()) EXPECT_TRUE(reached.contains(card)) << id;
    // Controls that are only kept for others to use must not catch the focus of a reader who
    // cannot see them.
    for (QWidget* hidden : {static_cast<QWidget*>(view.records_table()), static_cast<QWidget*>(view.delete_button())}) {
        EXPECT_FALSE(reached.contains(hidden));
    }

    Encounter* card = view.entry_widgets().at(view.entry_ids()[0]);
    EXPECT_EQ(card->accessibleName().toStdString(), card->model()->accessible_name);
    EXPECT_FALSE(card->accessibleName().isEmpty());
    HistoryChevron* chevron = card->summary()->toggle();
    EXPECT_EQ(chevron->accessibleName(), QStringLiteral("Show original deck cards"));
    chevron->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(chevron->hasFocus());
    // Space presses the focused chevron, so the card opens by the same way as with a click.
    QTest::keyClick(chevron, Qt::Key_Space);
    EXPECT_TRUE(card->expanded());
    EXPECT_EQ(chevron->accessibleName(), QStringLiteral("Hide original deck cards"));
    EXPECT_EQ(parts.time_filter->accessibleName(), QStringLiteral("Match history period"));
}

TEST(HistoryJournal, DayCaptionsFitTheIndex) {
    HistoryView view;
    std::vector<Value> records;
    // Wednesdays and Saturdays make the longest day titles.
    for (int day : {4, 7, 11, 14, 18}) {
        records.push_back(journal_record("d" + std::to_string(day), 12, 0, "WON", "Gold", Value(std::int64_t{7}), day));
    }
    view.set_records(records, {});
    for (const auto& [key, button] : view.day_buttons()) {
        for (QLabel* caption : button->findChildren<QLabel*>()) {
            // The index is 171 pixels wide, and the margins and gaps taken off leave 127 for the
            // text. A longer caption would be cut.
            EXPECT_LE(caption->fontMetrics().horizontalAdvance(caption->text()), 171 - 13 - 11 - 5 - 9 - 6) << key;
        }
    }
}

// The day list as shown: captions, gaps and each day's button with its
// captions and selection, in order.
std::vector<std::string> journal_day_list(QLayout* layout) {
    // Each item becomes one line of text, so two lists can be compared whole and a failure shows
    // where they differ.
    std::vector<std::string> out;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (auto* button = qobject_cast<HistoryDayButton*>(item->widget())) {
            std::string line = "day " + button->accessibleName().toStdString() + (button->isChecked() ? " on" : " off");
            // The captions are added to the accessible name because a kept button could have the
            // right name and still show old texts.
            for (QLabel* caption : button->findChildren<QLabel*>()) line += " | " + caption->text().toStdString();
            out.push_back(line);
        } else if (auto* label = qobject_cast<QLabel*>(item->widget())) {
            out.push_back("caption " + label->text().toStdString());
        } else if (item->spacerItem() != nullptr) {
            out.push_back("gap " + std::to_string(item->spacerItem()->sizeHint().height()));
        }
    }
    return out;
}

// Another period over the same games keeps the buttons of the days that
// read as before; the list is the one a journal opened on that period shows,
// and Tab reads its buttons in its order.
TEST(HistoryJournal, APeriodChangeKeepsTheButtonsOfUnchangedDays) {
    // Whole seconds, as the time texts carry no fractions. The matches are counted back from the
    // present, because the periods are too.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    std::vector<Value> records;
    // One match every eleven hours over forty days makes 88 matches. That puts two or three on
    // each full day, and each shorter period drops some of the days.
    for (int at = 1; at < 24 * 40; at += 11) {
        MutableValue record = thaw(journal_record("r" + std::to_string(at), 12, 0));
        const std::string utc = iso_utc_text(now - std::chrono::hours(at));
        record["played_at_utc"] = utc;
        // The first ten characters of the time are its date, which keeps both fields on the same
        // UTC day.
        record["played_at"] = utc.substr(0, 10);
        records.push_back(freeze(std::move(record)));
    }
    HistoryView view;
    view.show();
    HistoryLayout& parts = view.atlas();
    const auto choose = [](HistoryView& journal, const char* key) {
        QComboBox* period = journal.atlas().time_filter;
        period->setCurrentIndex(period->findData(QString::fromUtf8(key)));
    };
    journal_refresh(view, records);
    bool any_kept = false;
    // The order makes the list shrink, grow and shrink again, so buttons are removed as well as
    // added between others that stay. The last step goes from all time straight to seven days.
    for (const char* key : {"7days", "3days", "day", "season", "all", "7days"}) {
        // A copy, because the view's own map changes with the refresh.
        const std::map<std::string, HistoryDayButton*> before = view.day_buttons();
        choose(view, key);
        journal_refresh(view, records);
        // A journal that never showed another period gives the expected list, so anything left
        // from the period before shows up as a difference.
        HistoryView fresh;
        choose(fresh, key);
        journal_refresh(fresh, records);
        EXPECT_EQ(journal_day_list(parts.days_layout), journal_day_list(fresh.atlas().days_layout)) << key;
        for (const auto& [day, button] : view.day_buttons()) {
            const auto held = before.find(day);
            // Noted over all the steps, since a single change of period may leave no day that
            // reads as before.
            any_kept = any_kept || (held != before.end() && held->second == button);
        }
        std::vector<QWidget*> shown;
        for (int i = 0; i < parts.days_layout->count(); ++i) {
            if (auto* button = qobject_cast<HistoryDayButton*>(parts.days_layout->itemAt(i)->widget())) {
                shown.push_back(button);
            }
        }
        std::vector<QWidget*> read;
        // The chain is followed from the view until it comes round to it again, and the step limit
        // ends the loop if it never does. Only the day buttons are noted, in the order in which
        // they are met.
        QWidget* next = view.nextInFocusChain();
        for (std::size_t step = 0; next != &view && step < 10000; ++step, next = next->nextInFocusChain()) {
            if (std::find(shown.begin(), shown.end(), next) != shown.end()) read.push_back(next);
        }
        // A button put between kept ones joins the chain at its end unless it is moved, so the
        // order of the list alone does not prove the order of Tab.
        EXPECT_EQ(read, shown) << key;
    }
    // Without this the test would also pass for a view that makes all its buttons anew each time.
    EXPECT_TRUE(any_kept);
}

}  // namespace
}  // namespace lorvane::ui
