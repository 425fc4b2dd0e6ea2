// The recorded-results tables, banner and timeline as real offscreen widgets
// over rows the engine computes from real HDT records and from a real-size
// Global field, with the real motion lifecycle controller.
#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <date/tz.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "cards/classes/class_colors.h"
#include "cards/classifier/classification_evidence.h"
#include "engine/catalog/recorded_results.h"
#include "engine/support/real_meta.h"
#include "features/history/recorded_geometry.h"
#include "store/imports/hdt/hdt_history.h"
#include "ui/support/application_state.h"
#include "support/fixtures.h"
#include "ui/core/value_metatype.h"
#include "ui/history/recorded/recorded_timeline.h"
#include "ui/history/recorded/stats_scene.h"
#include "ui/theme/theme.h"

namespace lorvane::ui {
namespace {

using history::RecordedRow;

// Computed on the first call and then shared by the tests through a const reference. A test that
// wants to add or reorder rows has to work on a copy, as the tooltip test does.
const engine::ResultRows& recorded_ui_hdt_rows() {
    static const engine::ResultRows rows = [] {
        // The zone is passed explicitly as UTC, so decoding the played times does not hang on the
        // zone of the machine that runs the test.
        const store::HdtSourceReport report = store::read_hdt_history(
            ::lorvane::test::shared_fixture("hdt/2018/DeckStats.xml").string(), std::nullopt, date::locate_zone("UTC"));
        // The decoded games carry their labels but no classification yet, so
        // every one counts as a recorded result.
        return engine::aggregate(
            report.records, "", "", "", 0, std::chrono::sys_days{},
            [](const Value&) -> std::optional<std::string> { return std::string(cards::EVIDENCE_RECORDED); },
            [](const Value&) { return true; });
    }();
    return rows;
}

// The static keeps its own copy of the snapshot, so the returned reference stays valid after the
// call that loaded it.
const Value& recorded_ui_snapshot() {
    static const Value snapshot = ::lorvane::test::real_meta_inputs()["global_snapshot"];
    return snapshot;
}

// Passing DrawChildren alone leaves out Qt's default DrawWindowBackground flag. The window
// background is therefore not filled in first, and pixels no widget paints stay transparent.
QImage recorded_ui_render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Compares red, green and blue separately with an inclusive limit and ignores alpha. With the
// default of 10, a red of 53 matches anything from 43 to 63.
bool recorded_ui_near(QColor a, QColor b, int tolerance = 10) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Paints one cell of a table through its own delegate into a picture.
QImage recorded_ui_cell(StatsTable& table, int row, int column, QSize size, bool selected = false) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // Black makes untouched pixels recognisable, which is how the unpainted inset of a ledger cell
    // is tested.
    image.fill(Qt::black);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    // The cell is placed at the origin, so the pixel positions in the tests count from the cell's
    // own corner, wherever it sits in the table. They hold for the size passed in, so callers give
    // the real cell size, 88 by 48 or 112 by 64.
    option.rect = QRect(QPoint(0, 0), size);
    option.state = QStyle::State_Enabled;
    if (selected) option.state |= QStyle::State_Selected;
    table.itemDelegate()->paint(&painter, option, table.model()->index(row, column));
    // The painter has to let go of the image before it is returned.
    painter.end();
    return image;
}

// A position without an item yields a default Value, as does an item that holds no Value under
// STAT_ROLE, so the search loops can ask about any cell without checking for null first.
Value recorded_ui_payload(const QTableWidgetItem* item) {
    return item != nullptr ? qvariant_cast<Value>(item->data(STAT_ROLE)) : Value();
}

TEST(RecordedTables, EmptyRowsAndEmptyAxesShowTheEmptyLabel) {
    StatsTable dense(true);
    dense.set_rows({});
    EXPECT_FALSE(dense.empty_label()->isHidden());
    EXPECT_EQ(dense.empty_label()->text(),
              QStringLiteral("No recorded battles\nChoose another player or adjust your filters."));
    // With this attribute mouse events pass the label by and reach what lies under it.
    EXPECT_TRUE(dense.empty_label()->testAttribute(Qt::WA_TransparentForMouseEvents));
    dense.resize(600, 400);
    // The label is the viewport inset by 20 px at the left and right and 10 px at the top and
    // bottom. adjusted() adds to the right and bottom edges, hence the negative numbers.
    EXPECT_EQ(dense.empty_label()->geometry(), dense.viewport()->geometry().adjusted(20, 10, -20, -10));

    dense.set_rows(recorded_ui_hdt_rows());
    EXPECT_TRUE(dense.empty_label()->isHidden());

    StatsTable detail;
    detail.set_rows({});
    EXPECT_FALSE(detail.empty_label()->isHidden());

    LedgerMatrix ledger;
    const engine::ResultRows rows = recorded_ui_hdt_rows();
    ASSERT_FALSE(rows.empty());
    // One deck against no opponents gives a grid of one row and no columns. The rows passed in are
    // not empty, so this shows that the label depends on there being cells, not just on the input.
    ledger.axes = {std::vector<std::string>{rows.front().deck}, std::vector<std::string>{}};
    ledger.set_rows(rows);
    EXPECT_EQ(ledger.rowCount(), 1);
    EXPECT_EQ(ledger.columnCount(), 0);
    EXPECT_FALSE(ledger.empty_label()->isHidden());
    // Clearing the axes lets the grid take its names from the rows again. The axes are set before
    // set_rows in both cases, because the fill is what reads them.
    ledger.axes = {};
    ledger.set_rows(rows);
    EXPECT_TRUE(ledger.empty_label()->isHidden());
}

TEST(RecordedTables, RefillKeepsTheSelectedPair) {
    const engine::ResultRows rows = recorded_ui_hdt_rows();
    ASSERT_GE(rows.size(), 2u);
    StatsTable table(true);
    table.set_rows(rows);
    // Attached after the first fill, so signals from that fill are not counted.
    QSignalSpy spy(&table, &StatsTable::cellSelected);
    // The pair of the second row of the fill.
    QTableWidgetItem* chosen = nullptr;
    // Walks row by row to the first cell that carries a recorded row. The r + c > 0 test skips the
    // top left cell, so a refill that merely selected the first cell would not pass.
    for (int r = 0; r < table.rowCount() && chosen == nullptr; ++r)
        for (int c = 0; c < table.columnCount() && chosen == nullptr; ++c)
            if (recorded_ui_payload(table.item(r, c)).contains("row") && r + c > 0) chosen = table.item(r, c);
    ASSERT_NE(chosen, nullptr);
    // The payload is kept by value because the refill may replace the items. From here on the
    // selection is compared by its pair and not by the item pointer.
    const Value chosen_payload = recorded_ui_payload(chosen);
    table.setCurrentItem(chosen);
    ASSERT_FALSE(spy.isEmpty());
    EXPECT_EQ(qvariant_cast<Value>(spy.last().at(0)), chosen_payload);

    spy.clear();
    engine::ResultRows reversed(rows.rbegin(), rows.rend());
    table.set_rows(reversed);
    ASSERT_NE(table.currentItem(), nullptr);
    EXPECT_EQ(recorded_ui_payload(table.currentItem()), chosen_payload);
    // Listeners see the refill as two steps: a null payload while the old selection is dropped,
    // then the same pair again. Code that reacts to cellSelected has to cope with the null in
    // between.
    ASSERT_GE(spy.size(), 2);
    EXPECT_TRUE(qvariant_cast<Value>(spy.first().at(0)).is_null());
    EXPECT_EQ(qvariant_cast<Value>(spy.last().at(0)), chosen_payload);
    EXPECT_TRUE(table.updatesEnabled());

    spy.clear();
    engine::ResultRows without;
    // Without any row of the chosen deck no item carries the pair. (While
    // both names stay on the axes, the pair's empty cell carries it.)
    for (const RecordedRow& row : rows)
        if (row.deck != chosen_payload["deck"].as_string()) without.push_back(row);
    ASSERT_FALSE(without.empty());
    table.set_rows(without);
    // The pair is gone, so nothing may be selected in its place, and the last signal has to be the
    // null one so that listeners let go of the old pair.
    EXPECT_EQ(table.currentItem(), nullptr);
    ASSERT_FALSE(spy.isEmpty());
    EXPECT_TRUE(qvariant_cast<Value>(spy.last().at(0)).is_null());
}

TEST(RecordedTables, PairsWithoutDataShowADash) {
    // The two numbers are wins and losses. On the grid the rows land at (0, 0) with 7–6, at (1, 1)
    // with 3–0 and at (0, 1) with no games, while (1, 0) has no row at all.
    const engine::ResultRows rows{{"Aggro Mage", "Control Priest", 7, 6}, {"Big Druid", "Tempo Rogue", 3, 0},
                                  {"Aggro Mage", "Tempo Rogue", 0, 0}};
    StatsTable dense(true);
    dense.set_rows(rows);
    const history::RecordedMatrixModel& model = *dense.matrix_model();
    ASSERT_EQ(model.decks, (std::vector<std::string>{"Aggro Mage", "Big Druid"}));
    ASSERT_EQ(model.opponents, (std::vector<std::string>{"Control Priest", "Tempo Rogue"}));
    // Big Druid never met Control Priest; the 0-game row reads as no data too.
    EXPECT_EQ(dense.item(1, 0)->text(), QStringLiteral("\u2014"));
    EXPECT_FALSE(recorded_ui_payload(dense.item(1, 0)).contains("row"));
    EXPECT_EQ(dense.item(0, 1)->text(), QStringLiteral("\u2014"));
    // 7 wins in 13 games is 0.5385, shown as 53.8%.
    EXPECT_EQ(dense.item(0, 0)->text(), QStringLiteral("53.8%   7\u20136"));

    LedgerMatrix ledger;
    ledger.set_rows(rows);
    EXPECT_EQ(ledger.item(1, 0)->text(), QStringLiteral("\u2014 \u00b7 No data"));
    EXPECT_EQ(ledger.item(1, 0)->toolTip(), QStringLiteral("Big Druid \u2192 Control Priest\nNo recorded games"));
    EXPECT_EQ(ledger.cell_model(ledger.model()->index(1, 0))->caption, "No data");
    // 112 by 64 is the ledger's own column width and row height.
    const QImage cell = recorded_ui_cell(ledger, 1, 0, QSize(112, 64));
    // (6, 6) lies beyond the 3-pixel inset and still close to the corner, so it samples the plain
    // fill.
    EXPECT_EQ(cell.pixelColor(6, 6), QColor(0x15, 0x27, 0x35));
    EXPECT_EQ(cell.pixelColor(1, 1), QColor(Qt::black));  // the 3-pixel inset stays unpainted
    // Selected: the gold frame one pixel inside the filled rectangle.
    const QImage selected = recorded_ui_cell(ledger, 1, 0, QSize(112, 64), true);
    // The fill starts at x 3, which puts the left side of the frame at x 4. Row 30 is about half
    // way down, well clear of the corners.
    EXPECT_TRUE(recorded_ui_near(selected.pixelColor(4, 30), QColor(0xe3, 0xc5, 0x8c), 30));

    ledger.resize(700, 400);
    ledger.show();
    // The window has to be exposed first, as visualRect below needs a laid-out table.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ledger));
    const QRect rect = ledger.visualRect(ledger.model()->index(1, 0));
    // An item view handles help events on its viewport, so both the position and the receiver are
    // the viewport's and not the table's.
    QHelpEvent help(QEvent::ToolTip, rect.center(), ledger.viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(ledger.viewport(), &help);
    EXPECT_TRUE(ledger.stats_tooltip()->isVisible());
    EXPECT_EQ(ledger.stats_tooltip()->meta_label()->text(), QStringLiteral("No recorded games"));
    // The item has tool tip text of its own, which Qt would show by default. The table must handle
    // the event itself, or two tips would appear.
    EXPECT_FALSE(QToolTip::isVisible());
}

TEST(RecordedTables, UnknownClassesGetAQuestionBadgeInTheNeutralAccent) {
    EXPECT_TRUE(class_icon("Mystery Brew").isNull());
    EXPECT_FALSE(class_icon("Aggro Mage").isNull());
    const QColor neutral(QString::fromStdString(cards::NEUTRAL_CLASS_THEME["accent"].as_string()));
    // True as soon as one pixel in the area is close to the colour. QRect's bottom() and right()
    // name the last pixel inside the rectangle, hence the <= in both loops.
    auto badge_has = [](const QImage& image, const QRect& area, const QColor& colour) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (recorded_ui_near(image.pixelColor(x, y), colour, 6)) return true;
        return false;
    };
    QImage unknown(40, 40, QImage::Format_ARGB32_Premultiplied);
    unknown.fill(Qt::black);
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&unknown);
        draw_class(painter, QRectF(8, 8, 24, 24), "Mystery Brew");
    }
    // The badge covers 8 to 32 in both directions, so this 12-pixel square is its middle, where
    // the mark is drawn.
    EXPECT_TRUE(badge_has(unknown, QRect(14, 14, 12, 12), neutral));

    StatsTable table(true);
    table.set_rows({{"Mystery Brew", "Aggro Mage", 4, 2}});
    table.resize(500, 300);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    const QImage shown = recorded_ui_render(table);
    const QRect header = table.horizontalHeader()->geometry();
    // The first column is 88 px wide and its badge 22 px, so the badge starts 44 - 11 = 33 px into
    // the header and 5 px below its top. This holds for the first column of an unscrolled table.
    const QRect badge(header.left() + 88 / 2 - 11, header.top() + 5, 22, 22);
    // The column names a class: its icon, no "?"; the row names none.
    const QRect row_header = table.verticalHeader()->geometry();
    // The row is 48 px high and the badge 24 px, which leaves 12 px above it.
    const QRect row_badge(row_header.left() + 7, row_header.top() + (48 - 24) / 2, 24, 24);
    // Taking 6 px off each side keeps to the middle of the badge, 12 px here and 10 px for the
    // column, so a neutral tone on a rim cannot decide the result.
    EXPECT_TRUE(badge_has(shown, row_badge.adjusted(6, 6, -6, -6), neutral));
    EXPECT_FALSE(badge_has(shown, badge.adjusted(6, 6, -6, -6), neutral));
}

TEST(RecordedTables, MotionOffHoversAtOnceAndDrawsFullTracks) {
    const engine::ResultRows rows = recorded_ui_hdt_rows();
    StatsTable table(true);
    // Switched off before the table is shown and filled, so neither the reveal nor the hover
    // animation gets a chance to start.
    table.set_motion(false);
    table.resize(900, 600);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    table.set_rows(rows);
    EXPECT_EQ(table.reveal_animation()->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(table.reveal(), 1.0);

    // The first cell with games.
    QModelIndex target;
    for (int c = 0; c < table.columnCount() && !target.isValid(); ++c)
        if (recorded_ui_payload(table.item(0, c)).contains("row")) target = table.model()->index(0, c);
    ASSERT_TRUE(target.isValid());
    const QRect rect = table.visualRect(target);
    QTest::mouseMove(table.viewport(), rect.center());
    EXPECT_EQ(table.hovered_index(), target);
    EXPECT_EQ(table.hover_strength(target), 1.0);
    // The cell below the target has to stay at 0: the hover belongs to a single cell.
    EXPECT_EQ(table.hover_strength(table.model()->index(target.row() + 1, target.column())), 0.0);
    EXPECT_EQ(table.hover_animation()->state(), QAbstractAnimation::Stopped);

    const std::optional<RecordedRow> row = history::recorded_payload_row(recorded_ui_payload(table.item(0, target.column())));
    ASSERT_TRUE(row);
    const QImage cell = recorded_ui_cell(table, target.row(), target.column(), QSize(88, 48));
    const QColor ink(QString::fromStdString(history::recorded_ink(row->winrate())));
    // The track runs from 10 to 76 (the box inset by 2, then 8 at each side), 2 px high at y 40.
    const double end = 10 + 66 * row->winrate();
    // At a rate of 0.1 the ink is just 6.6 px long, and at 0.9 the same is left of the track. The
    // two guards skip such short pieces, where a sample 2 px from the end proves little.
    if (row->winrate() > 0.1) {
        EXPECT_TRUE(recorded_ui_near(cell.pixelColor(static_cast<int>(end) - 2, 40), ink, 40));
    }
    if (row->winrate() < 0.9) {
        EXPECT_TRUE(recorded_ui_near(cell.pixelColor(static_cast<int>(end) + 2, 40), QColor(0x25, 0x2a, 0x35), 12));
    }

    table.set_motion(true);
    table.hide();
    EXPECT_FALSE(table.hovered_index().isValid());
}

TEST(RecordedTables, MotionRunsOnlyWhileTheTableIsActive) {
    const engine::ResultRows rows = recorded_ui_hdt_rows();
    StatsTable table(true);
    table.resize(900, 600);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    ::lorvane::test::set_application_state(Qt::ApplicationActive);
    // Motion is on by default in this table. Being visible in an active application as well, it
    // starts the reveal with the fill.
    table.set_rows(rows);
    EXPECT_EQ(table.reveal_animation()->state(), QAbstractAnimation::Running);
    // Read straight after the fill, before the 300 ms of the reveal can have run out.
    EXPECT_LT(table.reveal(), 1.0);
    EXPECT_EQ(table.reveal_animation()->duration(), 300);
    const QModelIndex target = table.model()->index(0, 0);
    // Through another cell, so the pointer surely moves onto the target.
    QTest::mouseMove(table.viewport(), table.visualRect(table.model()->index(1, 1)).center());
    QTest::mouseMove(table.viewport(), table.visualRect(target).center());
    EXPECT_EQ(table.hovered_index(), target);
    EXPECT_EQ(table.hover_animation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(table.hover_animation()->duration(), 160);
    // The 160 ms fade has just begun, so the cell is already the hovered one while its strength is
    // still below 1.
    EXPECT_LT(table.hover_strength(target), 1.0);

    // An inactive application stops both: the reveal settles at 1 and the hover is gone.
    ::lorvane::test::set_application_state(Qt::ApplicationInactive);
    EXPECT_EQ(table.reveal_animation()->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(table.hover_animation()->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(table.reveal(), 1.0);
    EXPECT_FALSE(table.hovered_index().isValid());
    ::lorvane::test::set_application_state(Qt::ApplicationActive);

    // Turning motion off stops a running reveal at once.
    table.set_rows(rows);
    EXPECT_EQ(table.reveal_animation()->state(), QAbstractAnimation::Running);
    table.set_motion(false);
    EXPECT_EQ(table.reveal_animation()->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(table.reveal(), 1.0);

    // The banner's bar grows only with motion on and settles at full length when hidden.
    QWidget host;
    host.resize(1000, 900);
    // The host is the Qt parent and deletes the banner, so there is no delete here and a reference
    // is enough.
    auto& hero = *new StatsHero(&host);
    hero.setGeometry(0, 0, 1000, 142);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    hero.set_rows(rows);
    EXPECT_EQ(hero.bar_animation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(hero.bar_animation()->duration(), 380);
    EXPECT_LT(hero.progress(), 1.0);
    hero.hide();
    EXPECT_EQ(hero.bar_animation()->state(), QAbstractAnimation::Stopped);
    // Hiding jumps to the final value instead of freezing half way, so a banner shown again later
    // has its full bar.
    EXPECT_EQ(hero.progress(), 1.0);
}

TEST(RecordedTables, TheLedgerShowsTheRealSizeFieldByGames) {
    const engine::ResultRows rows = engine::global_matchups(recorded_ui_snapshot(), "bronze_platinum", "expansion");
    ASSERT_GT(rows.size(), 1000u);
    LedgerMatrix ledger;
    // Unlike the dense table, the ledger starts with motion off without being told.
    EXPECT_FALSE(ledger.motion_enabled());
    EXPECT_EQ(ledger.accessibleName(), QStringLiteral("Matchup map"));
    ledger.set_rows(rows);
    EXPECT_TRUE(ledger.updatesEnabled());

    // The expected axes are worked out separately from the rows. A name counts once it has a row
    // with at least one game, so names found just in 0-game rows must not get a row or column.
    std::set<std::string> decks;
    std::set<std::string> opponents;
    for (const RecordedRow& row : rows) {
        if (row.games() <= 0) continue;
        decks.insert(row.deck);
        opponents.insert(row.opponent);
    }
    ASSERT_EQ(ledger.rowCount(), static_cast<int>(decks.size()));
    ASSERT_EQ(ledger.columnCount(), static_cast<int>(opponents.size()));
    // -1 means there is no earlier row yet. After that the totals kept under Qt::UserRole may fall
    // or stay equal from one row to the next, but not rise.
    qlonglong previous = -1;
    for (int r = 0; r < ledger.rowCount(); ++r) {
        const qlonglong total = ledger.verticalHeaderItem(r)->data(Qt::UserRole).toLongLong();
        if (previous >= 0) {
            EXPECT_LE(total, previous);
        }
        previous = total;
        EXPECT_TRUE(decks.count(ledger.verticalHeaderItem(r)->text().toStdString()));
    }
    EXPECT_EQ(ledger.horizontalHeader()->height(), 72);
    EXPECT_EQ(ledger.verticalHeader()->width(), 175);
    EXPECT_EQ(ledger.columnWidth(0), 112);
    EXPECT_EQ(ledger.rowHeight(0), 64);
    ledger.resize(900, 500);
    EXPECT_EQ(ledger.horizontalHeader()->height(), 72);

    // The fill colour of every cell follows its band.
    int checked = 0;
    // Steps of 7 rows and 5 columns spread the sample over the field, and the limit of 40 keeps
    // the number of painted cells small.
    for (int r = 0; r < ledger.rowCount() && checked < 40; r += 7) {
        for (int c = 0; c < ledger.columnCount() && checked < 40; c += 5) {
            const history::RecordedCellModel* cell = ledger.cell_model(ledger.model()->index(r, c));
            ASSERT_NE(cell, nullptr);
            const QImage picture = recorded_ui_cell(ledger, r, c, QSize(112, 64));
            EXPECT_EQ(picture.pixelColor(6, 6), QColor(QString::fromStdString(cell->colors.first)));
            ++checked;
        }
    }
    // A 29-game cell is muted, a 30-game cell strong.
    const RecordedRow muted{"Aggro Mage", "Control Priest", 20, 9};
    const RecordedRow strong{"Aggro Mage", "Tempo Rogue", 21, 9};
    engine::ResultRows bands = rows;
    bands.push_back(muted);
    bands.push_back(strong);
    LedgerMatrix banded;
    banded.set_rows(bands);
    checked = 0;
    for (int r = 0; r < banded.rowCount(); ++r) {
        for (int c = 0; c < banded.columnCount(); ++c) {
            const history::RecordedCellModel* cell = banded.cell_model(banded.model()->index(r, c));
            // A ledger row holds a single deck, so the first cell with another name rules out the
            // rest of the row.
            if (cell->deck != "Aggro Mage") break;
            if (cell->opponent == "Control Priest") {
                EXPECT_EQ(recorded_ui_cell(banded, r, c, QSize(112, 64)).pixelColor(6, 6), QColor(0x29, 0x3d, 0x35));
                ++checked;
            }
            if (cell->opponent == "Tempo Rogue") {
                EXPECT_EQ(recorded_ui_cell(banded, r, c, QSize(112, 64)).pixelColor(6, 6), QColor(0x28, 0x53, 0x46));
                ++checked;
            }
        }
    }
    // Both cells must have been met. Without this count the loop would pass even if neither pair
    // were on the grid.
    EXPECT_EQ(checked, 2);
}

TEST(RecordedTables, TooltipShowsTheFourMatchupLines) {
    engine::ResultRows rows = recorded_ui_hdt_rows();
    // The names contain markup on purpose. They have to reach the labels literally, which is why
    // the title's text format is checked to be plain text below.
    rows.push_back({"<b>Bold</b> Mage", "Tempo & <i>Rogue</i>", 5, 3, 1, 0});
    StatsTable table(true);
    table.set_motion(false);
    table.resize(1200, 700);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    table.set_rows(rows);
    QModelIndex target;
    for (int r = 0; r < table.rowCount() && !target.isValid(); ++r)
        for (int c = 0; c < table.columnCount() && !target.isValid(); ++c)
            if (recorded_ui_payload(table.item(r, c))["deck"].as_string() == "<b>Bold</b> Mage" &&
                recorded_ui_payload(table.item(r, c))["opponent"].as_string() == "Tempo & <i>Rogue</i>")
                target = table.model()->index(r, c);
    ASSERT_TRUE(target.isValid());
    // The target may lie outside the visible part of the table. Scrolling comes before visualRect,
    // or the pointer and help positions could miss the viewport.
    table.scrollTo(target);
    const QRect rect = table.visualRect(target);
    QTest::mouseMove(table.viewport(), rect.center());
    QHelpEvent help(QEvent::ToolTip, rect.center(), table.viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(table.viewport(), &help);
    StatsTooltip* tooltip = table.stats_tooltip();
    ASSERT_TRUE(tooltip->isVisible());
    // The expected texts come from the model function for the same row, so this test checks that
    // the four texts reach their labels, not how they are worded.
    const history::RecordedTooltipModel expected = history::recorded_tooltip_model(rows.back());
    EXPECT_EQ(tooltip->title_label()->text().toStdString(), expected.title);
    EXPECT_EQ(tooltip->meta_label()->text().toStdString(), expected.meta);
    EXPECT_EQ(tooltip->rules_label()->text().toStdString(), expected.rules);
    EXPECT_EQ(tooltip->owned_label()->text().toStdString(), expected.owned);
    EXPECT_EQ(tooltip->title_label()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(QToolTip::isVisible());
    // A press hides it.
    QTest::mousePress(table.viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_FALSE(tooltip->isVisible());
    // Pairs with the press above, so that no button is left down.
    QTest::mouseRelease(table.viewport(), Qt::LeftButton, {}, rect.center());
}

TEST(RecordedTables, DetailListGeometry) {
    StatsTable detail;
    EXPECT_EQ(detail.accessibleName(), QStringLiteral("Recorded matchup results"));
    EXPECT_EQ(detail.objectName(), QStringLiteral("gameStatsTable"));
    const auto presentation = history::recorded_presentation(recorded_ui_hdt_rows());
    // The detail list takes a finished presentation and shows one row per entry in the given
    // order: the first cell holds the deck of details[0].
    detail.set_detail_model(presentation);
    ASSERT_EQ(detail.rowCount(), static_cast<int>(presentation->details.size()));
    EXPECT_EQ(detail.columnCount(), 7);
    EXPECT_EQ(detail.horizontalHeaderItem(6)->text(), QStringLiteral("Identification"));
    EXPECT_TRUE(detail.verticalHeader()->isHidden());
    EXPECT_EQ(detail.horizontalHeader()->height(), 44);
    EXPECT_EQ(detail.columnWidth(2), 70);
    EXPECT_EQ(detail.columnWidth(5), 110);
    EXPECT_EQ(detail.columnWidth(6), 140);
    EXPECT_EQ(detail.item(0, 0)->text().toStdString(), presentation->details[0].row.deck);
}

TEST(RecordedBanner, TotalsBarAndMissingArt) {
    // An empty asset folder means there is no picture to find. It is declared before the host, so
    // it is removed after the banner that was given its path.
    const ::lorvane::test::TempDir empty;
    // The banner's height follows its window's: hosts of 900 px give 142.
    QWidget bare_host;
    bare_host.resize(1000, 900);
    auto& bare = *new StatsHero(&bare_host, empty.path());
    EXPECT_TRUE(bare.art().isNull());
    EXPECT_EQ(bare.accessibleName(), QStringLiteral("Recorded player statistics"));
    bare.setGeometry(0, 0, 1000, 142);
    bare.set_motion(false);
    bare_host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bare_host));
    // The pixel positions below rest on this height: the layout rectangle is the 1000 by 142
    // banner less one pixel on each side.
    ASSERT_EQ(bare.height(), 142);
    bare.set_rows({});
    // With no games there is no rate to give, so the value is a dash and not a zero.
    EXPECT_EQ(bare.model().values[1].value, "\u2014");
    const history::HeroLayout layout = history::hero_layout({1, 1, 998, 140}, false);
    const QImage no_games = recorded_ui_render(bare);
    // Two pixels down from the bar's top edge, to sample inside the bar.
    const int bar_y = static_cast<int>(layout.bar.y) + 2;
    EXPECT_TRUE(recorded_ui_near(no_games.pixelColor(static_cast<int>(layout.bar.x) + 20, bar_y),
                                 QColor(0x29, 0x33, 0x45), 4));
    // Without art the panel is the glass alone where nothing else is drawn.
    QImage glass(bare.size(), QImage::Format_ARGB32_Premultiplied);
    glass.fill(Qt::transparent);
    {
        QPainter painter(&glass);
        painter.setRenderHint(QPainter::Antialiasing);
        paint_glass(painter, QRectF(1, 1, 998, 140), true, 18);
    }
    // This spot tells whether art is drawn. Without art it equals the bare glass, painted here
    // with the same rectangle; with art, further down, it has to differ.
    EXPECT_EQ(no_games.pixelColor(960, 40), glass.pixelColor(960, 40));

    QWidget host;
    host.resize(1000, 900);
    auto& hero = *new StatsHero(&host, ::lorvane::test::source_assets_dir());
    EXPECT_FALSE(hero.art().isNull());
    hero.setGeometry(0, 0, 1000, 142);
    hero.set_motion(false);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    ASSERT_EQ(hero.height(), 142);
    const engine::ResultRows rows = recorded_ui_hdt_rows();
    hero.set_rows(rows);
    EXPECT_EQ(hero.progress(), 1.0);
    EXPECT_EQ(hero.bar_animation()->state(), QAbstractAnimation::Stopped);
    ASSERT_GT(hero.model().games, 0);
    const QImage filled = recorded_ui_render(hero);
    // The division is covered by the check that games is above 0. The bar is filled by the share
    // of wins, so half the games won would end the colour half way along.
    const double share = static_cast<double>(hero.model().wins) / static_cast<double>(hero.model().games);
    const int end = static_cast<int>(layout.bar.x + layout.bar.width * share);
    // Three pixels to either side of the end stay clear of its blended edge. The share has to lie
    // away from 0 and 1 for both samples to fall on the bar.
    EXPECT_TRUE(recorded_ui_near(filled.pixelColor(end - 3, bar_y), QColor(0x77, 0xcb, 0xae), 4));
    EXPECT_TRUE(recorded_ui_near(filled.pixelColor(end + 3, bar_y), QColor(0x29, 0x33, 0x45), 4));
    EXPECT_NE(filled.pixelColor(960, 40), glass.pixelColor(960, 40));
    EXPECT_EQ(hero.accessibleDescription().toStdString(), hero.model().description);

    // Under a window lower than 800 px the banner is 96 px high, in compact form.
    host.resize(1000, 700);
    // A height of 142 is asked for, but the host's 700 px decides, and the banner comes out 96 px
    // high.
    hero.resize(990, 142);
    EXPECT_EQ(hero.height(), 96);
}

TEST(RecordedTimeline, NoPointsShowOnlyTheGrid) {
    LedgerTimeline timeline;
    EXPECT_EQ(timeline.minimumHeight(), 120);
    timeline.resize(400, 130);
    timeline.set_points({});
    EXPECT_EQ(timeline.accessibleName(), QStringLiteral("Actual daily matchup results"));
    const QImage image = recorded_ui_render(timeline);
    // Computed for the same 400 by 130 size as the widget, so its coordinates can be used directly
    // as pixel positions in the picture.
    const geometry::RectF plot = history::timeline_plot(400, 130);
    EXPECT_TRUE(recorded_ui_near(image.pixelColor(static_cast<int>(plot.x) + 5, static_cast<int>(plot.bottom())),
                                 QColor(0x35, 0x47, 0x53), 30));
    // Searches the whole picture for two colours that need points; the first is the dot colour
    // tested below. ASSERT stops at the first hit, so a failure names one pixel instead of
    // thousands.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            ASSERT_FALSE(recorded_ui_near(image.pixelColor(x, y), QColor(0xe3, 0xc5, 0x8c), 8)) << x << "," << y;
            ASSERT_FALSE(recorded_ui_near(image.pixelColor(x, y), QColor(0xb6, 0x9b, 0x63), 8)) << x << "," << y;
        }

    timeline.set_points({{"2024-06-01", 3, 1}, {"2024-06-02", 1, 1}}, "daily");
    EXPECT_EQ(timeline.toolTip().toStdString(), timeline.model().tooltip);
    const QImage dots = recorded_ui_render(timeline);
    // The marks are worked out again from the widget's own model and the same plot, which gives
    // the centre of the first day's dot without hard-coded positions.
    const history::TimelineMarks marks = history::timeline_points(timeline.model(), plot);
    ASSERT_EQ(marks.dots.size(), 2u);
    const geometry::PointF centre = marks.dots[0].centre;
    EXPECT_TRUE(recorded_ui_near(dots.pixelColor(static_cast<int>(centre.x), static_cast<int>(centre.y)),
                                 QColor(0xe3, 0xc5, 0x8c), 20));
}

}  // namespace
}  // namespace lorvane::ui
