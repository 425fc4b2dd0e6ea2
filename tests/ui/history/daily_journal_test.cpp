// The daily journals over the games of a real HDT history, grouped in UTC.
#include "ui/history/daily_journal/daily_journal.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <date/tz.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "store/history/history_query.h"
#include "store/imports/hdt/hdt_history.h"
#include "support/fixtures.h"

namespace lorvane::ui {
namespace {

// Runs a DailyJournal on match records read from a fixture and checks its day pages, its search,
// opening and stepping through days, and the change of records under an open day. Each test gives
// set_records the same zone that grouped_days uses, so an index into the groups names the day the
// journal shows. The groups run from the newest day at index 0 to the oldest at the end, and the
// expected days of the navigation checks rest on that order. A last test reads the texts and one
// pixel of the hero banner.
const date::time_zone* journal_test_zone() { return date::locate_zone("UTC"); }

// The fixture's records of its twelve newest days.
std::vector<Value> journal_test_records(std::size_t days = 12) {
    const store::HdtSourceReport report = store::read_hdt_history(
        ::lorvane::test::shared_fixture("hdt/2018/DeckStats.xml").string(), std::nullopt, journal_test_zone());
    // A changed fixture shows up here first, before the day and page counts of the tests go wrong
    // for a less obvious reason.
    EXPECT_EQ(report.records.size(), 94U);
    const std::vector<store::HistoryDay> groups = store::grouped_days(report.records, journal_test_zone());
    // More than twelve days are needed so that the default limit really cuts something off.
    EXPECT_GT(groups.size(), 12U);
    std::set<std::string> kept;
    // The smaller of the two counts keeps the index inside groups when fewer days exist than were
    // asked for.
    for (std::size_t i = 0; i < std::min(days, groups.size()); ++i) kept.insert(groups[i].first);
    std::vector<Value> out;
    for (const store::HistoryDay& day : groups) {
        // Walking the groups again, instead of the raw records, keeps the output ordered by day,
        // newest first.
        if (!kept.contains(day.first)) continue;
        out.insert(out.end(), day.second.begin(), day.second.end());
    }
    return out;
}

TEST(DailyJournalCalendar, TwelveDaysGiveTwoPages) {
    QTableWidget* table = new QTableWidget();
    DailyJournal journal(table);
    journal.set_records(journal_test_records(), {}, journal_test_zone());
    const std::vector<JournalDay*> first = journal.volumes();
    // A page holds nine days, so twelve days split into nine and three.
    ASSERT_EQ(first.size(), 9U);
    EXPECT_EQ(first[0]->objectName(), QStringLiteral("journalDay"));
    EXPECT_EQ(first[0]->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(first[0]->accessibleName().startsWith(QStringLiteral("Open journal for ")));
    EXPECT_EQ(first[0]->height(), 116);
    EXPECT_EQ(journal.search()->placeholderText(), QStringLiteral("Find a day \u00b7 YYYY-MM-DD"));
    EXPECT_FALSE(journal.newer_button()->isEnabled());
    EXPECT_TRUE(journal.older_button()->isEnabled());
    EXPECT_FALSE(journal.older_button()->isHidden());
    EXPECT_TRUE(journal.empty_label()->isHidden());

    // The older button leads from page 0 to page 1, which is the last one. There it is disabled
    // while the newer button becomes usable.
    journal.older_button()->click();
    EXPECT_EQ(journal.page(), 1);
    EXPECT_EQ(journal.volumes().size(), 3U);
    EXPECT_FALSE(journal.older_button()->isEnabled());
    EXPECT_TRUE(journal.newer_button()->isEnabled());

    // Typing goes back to the first page; a search without a match is empty.
    journal.search()->setText(QStringLiteral("zzzz"));
    EXPECT_EQ(journal.page(), 0);
    EXPECT_TRUE(journal.volumes().empty());
    EXPECT_EQ(journal.empty_label()->text(), QStringLiteral("No days match this search."));
    EXPECT_FALSE(journal.empty_label()->isHidden());
    journal.search()->clear();
    EXPECT_EQ(journal.page(), 0);
    EXPECT_EQ(journal.volumes().size(), 9U);
}

TEST(DailyJournalCalendar, OpeningDaysAndMovingBetweenThem) {
    DailyJournal journal(new QTableWidget());
    const std::vector<Value> records = journal_test_records();
    journal.set_records(records, {}, journal_test_zone());
    const std::vector<store::HistoryDay> groups = store::grouped_days(records, journal_test_zone());
    ASSERT_EQ(groups.size(), 12U);
    // The spy starts after set_records, so it counts only what opening and moving between days
    // emits.
    QSignalSpy changed(&journal, &DailyJournal::day_changed);

    // A key that names no day is ignored: the calendar stays up and no signal goes out.
    journal.open_day("not a day");
    EXPECT_FALSE(journal.showing_day());
    EXPECT_EQ(changed.count(), 0);

    // The last group is the oldest day, so nothing lies before it and only the next button is
    // enabled.
    journal.open_day(groups.back().first);
    EXPECT_TRUE(journal.showing_day());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.front().front().toString(), QString::fromStdString(groups.back().first));
    EXPECT_EQ(journal.day_title()->text(), QString::fromStdString(store::day_label(groups.back().first)));
    EXPECT_FALSE(journal.previous_day_button()->isEnabled());
    EXPECT_TRUE(journal.next_day_button()->isEnabled());

    // Next goes towards newer days, which lowers the index from 11 to 10.
    journal.next_day_button()->click();
    EXPECT_EQ(journal.selected_day(), groups[10].first);
    // Twenty steps down from index 10 would land on -10. A move out of range leaves the day alone
    // and does not stop at the newest one.
    journal.move_day(-20);
    EXPECT_EQ(journal.selected_day(), groups[10].first);

    journal.open_day(groups.front().first);
    EXPECT_TRUE(journal.previous_day_button()->isEnabled());
    EXPECT_FALSE(journal.next_day_button()->isEnabled());
    // A positive step raises the index, so it goes from the newest day to the one before it, the
    // opposite way to the next button.
    journal.move_day(1);
    EXPECT_EQ(journal.selected_day(), groups[1].first);

    // Going back also drops the selection, so selected_day is an empty optional afterwards.
    journal.back_button()->click();
    EXPECT_FALSE(journal.showing_day());
    EXPECT_FALSE(journal.selected_day().has_value());
}

TEST(DailyJournalCalendar, NewRecordsWithoutTheDaySelectTheNewest) {
    DailyJournal journal(new QTableWidget());
    const std::vector<Value> records = journal_test_records();
    journal.set_records(records, {}, journal_test_zone());
    const std::vector<store::HistoryDay> groups = store::grouped_days(records, journal_test_zone());
    journal.open_day(groups.back().first);

    // The open day is the oldest of twelve and is not among the three newest, so the selection has
    // to fall to another day.
    const std::vector<Value> newer = journal_test_records(3);
    journal.set_records(newer, {}, journal_test_zone());
    EXPECT_EQ(journal.selected_day(), groups.front().first);
    EXPECT_EQ(journal.volumes().size(), 3U);
    // Three days fit on one page, and then the older button is hidden, not just disabled as on the
    // last page of several.
    EXPECT_TRUE(journal.older_button()->isHidden());

    // Without any records the open day closes, and the empty text differs from the one for a
    // search without a match.
    journal.set_records({}, {}, journal_test_zone());
    EXPECT_FALSE(journal.showing_day());
    EXPECT_EQ(journal.empty_label()->text(),
              QStringLiteral("No matches yet. Pip will open the first journal when a match is recorded."));
}

TEST(DailyJournalCalendar, HeroAndVolumeTexts) {
    JournalHero hero;
    EXPECT_EQ(hero.height(), 184);
    QStringList texts;
    // The texts are compared as one ordered list, so an added, removed or reordered label fails
    // the check.
    for (const QLabel* label : hero.findChildren<QLabel*>()) texts << label->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("THE LODGE\u2019S DAILY JOURNALS"), QStringLiteral("Pip the Scribe"),
                                  QStringLiteral("\u201cA mistake belongs in the journal.\nIt need not steer your next "
                                                 "match.\u201d")}));
    hero.resize(900, 184);
    const QImage image = hero.grab().toImage();
    EXPECT_EQ(QColor(image.pixel(20, 170)), QColor(0x0c, 0x18, 0x28));
}

}  // namespace
}  // namespace lorvane::ui
