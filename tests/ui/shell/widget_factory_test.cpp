/*
 * Checks the helpers that build labels and tables and the one that wraps a table refill. The first
 * two tests read back the properties of freshly made widgets, which the test owns through
 * unique_ptr. The last one changes a table's state, runs table_refresh with a body that inspects
 * and edits the table, and compares the state afterwards, also when the body throws.
 */
#include "ui/shell/widget_factory.h"

#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QStringList>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace lorvane::ui {
namespace {

TEST(WidgetFactory, LabelShowsMarkupLiterally) {
    std::unique_ptr<QLabel> plain(label(QStringLiteral("<b>5 < 6</b>")));
    EXPECT_EQ(plain->objectName(), QString());
    EXPECT_EQ(plain->textFormat(), Qt::PlainText);
    EXPECT_TRUE(plain->wordWrap());
    EXPECT_EQ(plain->text(), QStringLiteral("<b>5 < 6</b>"));
    // The optional second argument becomes the object name; without it the name stays empty, as
    // checked above.
    std::unique_ptr<QLabel> muted(label(QStringLiteral("x"), QStringLiteral("muted")));
    EXPECT_EQ(muted->objectName(), QStringLiteral("muted"));
}

TEST(WidgetFactory, TableIsReadOnlyWithStretchedColumns) {
    std::unique_ptr<QTableWidget> made(table({QStringLiteral("Deck"), QStringLiteral("Opponent"), QStringLiteral("Result")}));
    EXPECT_EQ(made->rowCount(), 0);
    ASSERT_EQ(made->columnCount(), 3);
    EXPECT_EQ(made->horizontalHeaderItem(1)->text(), QStringLiteral("Opponent"));
    EXPECT_EQ(made->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(made->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(made->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_TRUE(made->alternatingRowColors());
    EXPECT_TRUE(made->verticalHeader()->isHidden());
    EXPECT_EQ(made->verticalHeader()->defaultSectionSize(), 36);
    EXPECT_FALSE(made->showGrid());
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(made->horizontalHeader()->sectionResizeMode(column), QHeaderView::Stretch);
    }
}

// Each case sets a different starting state, so restoring fixed defaults instead of the caller's
// own values would fail in at least one of them.
TEST(WidgetFactory, TableRefreshRestoresEverythingAlsoAfterAFailure) {
    struct Case {
        const char* name;
        bool blocked;
        bool sorting;
        bool throws;
    };
    for (const Case c : {Case{"plain", false, true, false}, Case{"blocked", true, false, false},
                         Case{"throws", false, true, true}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QTableWidget> made(table({QStringLiteral("A"), QStringLiteral("B")}));
        // Column 1 leaves the Stretch default, so the two columns must be restored one by one:
        // setting both to Stretch afterwards would fail the last check.
        made->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Interactive);
        made->setSortingEnabled(c.sorting);
        made->blockSignals(c.blocked);
        // setItem and setText would normally emit itemChanged, so a count of 0 shows that the
        // body's edits ran with signals blocked.
        QSignalSpy changed(made.get(), &QTableWidget::itemChanged);
        bool inside_checked = false;
        const auto body = [&] {
            EXPECT_TRUE(made->signalsBlocked());
            EXPECT_FALSE(made->updatesEnabled());
            // With sorting on, a row could move as soon as its sort cell is set, and later cells
            // would land in the wrong row.
            EXPECT_FALSE(made->isSortingEnabled());
            EXPECT_EQ(made->horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
            EXPECT_EQ(made->horizontalHeader()->sectionResizeMode(1), QHeaderView::Fixed);
            made->setRowCount(2);
            made->setItem(0, 0, new QTableWidgetItem(QStringLiteral("x")));
            made->item(0, 0)->setText(QStringLiteral("y"));
            // Expectations in a body that never ran would pass unnoticed, so the flag proves that
            // it did run to this point.
            inside_checked = true;
            // Thrown after the edits, so the restoring has to happen while the exception leaves
            // table_refresh.
            if (c.throws) throw std::runtime_error("refill failed");
        };
        if (c.throws) {
            EXPECT_THROW(table_refresh(*made, body), std::runtime_error);
        } else {
            table_refresh(*made, body);
        }
        EXPECT_TRUE(inside_checked);
        EXPECT_EQ(changed.count(), 0);
        // A caller that had already blocked signals must still find them blocked, so the expected
        // value comes from the case rather than being plain false.
        EXPECT_EQ(made->signalsBlocked(), c.blocked);
        EXPECT_EQ(made->isSortingEnabled(), c.sorting);
        EXPECT_TRUE(made->updatesEnabled());
        EXPECT_EQ(made->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
        EXPECT_EQ(made->horizontalHeader()->sectionResizeMode(1), QHeaderView::Interactive);
    }
}

}  // namespace
}  // namespace lorvane::ui
