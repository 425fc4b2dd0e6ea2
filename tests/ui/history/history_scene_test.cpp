// The CANCELLED stamp in a real table column, the keeper's banner over the
// real and a missing banner picture, and the archive surface.
#include "ui/history/scene/history_scene.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "support/fixtures.h"
#include "ui/theme/style.h"

namespace lorvane::ui {
namespace {

// Gives the click and key tests a shown table with three rows, plain text in column 0 and
// checkable stamps in column 1. The table is declared before the delegate because the delegate's
// initialiser takes its address.
struct StampSceneTable {
    QTableWidget table{3, 2};
    // The table is the delegate's parent and deletes it. setItemDelegateForColumn takes no
    // ownership, so without the parent the delegate would leak.
    HistoryStampDelegate* delegate = new HistoryStampDelegate(&table);

    StampSceneTable() {
        table.setItemDelegateForColumn(1, delegate);
        for (int row = 0; row < 3; ++row) {
            table.setItem(row, 0, new QTableWidgetItem(QStringLiteral("match %1").arg(row)));
            auto* stamp = new QTableWidgetItem();
            // The flags replace the item's defaults, which include editing, so that a click or a
            // key cannot open an editor over the stamp.
            stamp->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            stamp->setCheckState(Qt::Unchecked);
            table.setItem(row, 1, stamp);
        }
        // Selecting by rows makes the later check stricter: an ordinary press on the stamp would
        // select the whole row.
        table.setSelectionBehavior(QAbstractItemView::SelectRows);
        table.resize(400, 300);
        // Both resizes ask the delegate for its size hint, which is where the 118 x 48 cell of the
        // press test comes from.
        table.resizeRowsToContents();
        table.resizeColumnsToContents();
        table.show();
        // EXPECT is used because a fatal ASSERT returns from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&table));
    }
    // The rectangle is in viewport coordinates, so mouse events built from it must go to
    // table.viewport() and not to the table.
    QRect cell(int row) const { return table.visualRect(table.model()->index(row, 1)); }
    Qt::CheckState state(int row) const { return table.item(row, 1)->checkState(); }
};

TEST(HistoryStamp, SizeAndStampRectangle) {
    HistoryStampDelegate delegate;
    EXPECT_EQ(delegate.sizeHint(QStyleOptionViewItem(), QModelIndex()), QSize(118, 48));
    // The 98 x 26 stamp is centred in the cell: (118 - 98) / 2 = 10 from the left and (48 - 26) /
    // 2 = 11 from the top.
    EXPECT_EQ(HistoryStampDelegate::stamp_rect(QRect(0, 0, 118, 48)), QRect(10, 11, 98, 26));
}

TEST(HistoryStamp, PressDoesNotSelectAndOnlyTheStampToggles) {
    StampSceneTable t;
    const QRect cell = t.cell(1);
    ASSERT_EQ(cell.size(), QSize(118, 48));
    // The spy starts after the table is filled, so the counts below hold nothing from the setup.
    QSignalSpy changed(&t.table, &QTableWidget::itemChanged);

    // Press and release are sent apart to show that the press changes neither selection nor state
    // and that the toggle comes with the release.
    QTest::mousePress(t.table.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_TRUE(t.table.selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(t.state(1), Qt::Unchecked);
    QTest::mouseRelease(t.table.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(t.state(1), Qt::Checked);
    EXPECT_EQ(changed.count(), 1);

    // Inside the cell, outside the 98 x 26 stamp: nothing.
    const QPoint corner = cell.topLeft() + QPoint(3, 3);
    // The point (3, 3) lies left of the stamp's x = 10 and above its y = 11.
    QTest::mousePress(t.table.viewport(), Qt::LeftButton, {}, corner);
    QTest::mouseRelease(t.table.viewport(), Qt::LeftButton, {}, corner);
    EXPECT_EQ(t.state(1), Qt::Checked);
    EXPECT_EQ(changed.count(), 1);
    // Waiting longer than the double-click interval keeps the next click from being taken as the
    // second half of a double click.
    QTest::qWait(QApplication::doubleClickInterval() + 50);

    QTest::mouseClick(t.table.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(t.state(1), Qt::Unchecked);
    EXPECT_EQ(changed.count(), 2);
}

TEST(HistoryStamp, SpaceOnTheFocusedCellToggles) {
    StampSceneTable t;
    t.table.setFocus();
    // NoUpdate moves the current cell without selecting it, so the key has to work from focus
    // alone. Keys go to the table itself, unlike the mouse events.
    t.table.setCurrentCell(2, 1, QItemSelectionModel::NoUpdate);
    QTest::keyClick(&t.table, Qt::Key_Space);
    EXPECT_EQ(t.state(2), Qt::Checked);
    QTest::keyClick(&t.table, Qt::Key_Space);
    EXPECT_EQ(t.state(2), Qt::Unchecked);
}

// The alpha of the stamp's fully inked pixels on a clear picture: the most
// common one above half the strongest (edges are lighter, the few crossings
// of two strokes darker).
int stamp_scene_alpha(bool active, bool hovered) {
    // This table is never shown. It supplies a model index whose check state the delegate can
    // read.
    QTableWidget table(1, 1);
    auto* item = new QTableWidgetItem();
    item->setCheckState(active ? Qt::Checked : Qt::Unchecked);
    table.setItem(0, 0, item);
    HistoryStampDelegate delegate;
    QImage image(118, 48, QImage::Format_ARGB32_Premultiplied);
    // Starting from a clear picture means that each pixel's alpha comes from the delegate's
    // painting alone.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 118, 48);
    option.state = QStyle::State_Enabled | (hovered ? QStyle::State_MouseOver : QStyle::State_None);
    delegate.paint(&painter, option, table.model()->index(0, 0));
    // Painting is finished before the pixels are read.
    painter.end();
    std::map<int, int> counts;
    int strongest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            if (alpha > 0) ++counts[alpha];
            strongest = std::max(strongest, alpha);
        }
    }
    int common = 0;
    int most = 0;
    for (const auto& [alpha, count] : counts) {
        // With a strongest alpha of 200, values from 101 up compete and 100 is out, which drops
        // the light edges. On equal counts the lower alpha stays, since the map runs upwards and
        // the comparison is strict. A blank picture returns 0.
        if (alpha * 2 > strongest && count > most) {
            most = count;
            common = alpha;
        }
    }
    return common;
}

TEST(HistoryStamp, InkOpacityFollowsTheState) {
    EXPECT_EQ(stamp_scene_alpha(false, true), 175);
    EXPECT_EQ(stamp_scene_alpha(false, false), 85);
    EXPECT_EQ(history_stamp_ink(true, false).alpha(), 225);
    // QColor::rgb() leaves the alpha out, so the 225 checked above does not disturb this
    // comparison.
    EXPECT_EQ(history_stamp_ink(true, false).rgb(), QColor(0xd5, 0x82, 0x75).rgb());
}

// grab() paints the widget without showing it, so the banner tests need no window on screen.
QImage hero_scene_grab(HistoryHero& hero, int width) {
    hero.resize(width, 268);
    return hero.grab().toImage();
}

TEST(HistoryHeroBanner, MissingArtworkLeavesAPlainPanelWithOutline) {
    const ::lorvane::test::TempDir empty;
    HistoryHero hero(nullptr, empty.path());
    EXPECT_TRUE(hero.artwork().isNull());
    EXPECT_EQ(hero.height(), 268);
    EXPECT_EQ(hero.accessibleName(), QStringLiteral("Brannoc Ironledger, keeper of your match history"));
    const QImage image = hero_scene_grab(hero, 800);
    // The first point must match the panel colour exactly. The second, at the top edge, needs a
    // red above 60, where the panel's own red is 0x0c, or 12.
    EXPECT_EQ(QColor(image.pixel(700, 200)), QColor(0x0c, 0x19, 0x28));
    EXPECT_GT(QColor(image.pixel(400, 1)).red(), 60);  // the gold outline
    const QList<QLabel*> captions = hero.findChildren<QLabel*>();
    ASSERT_EQ(captions.size(), 3);
    EXPECT_EQ(captions[0]->text(), QStringLiteral("MATCH HISTORY"));
    EXPECT_EQ(captions[1]->text(), QStringLiteral("Brannoc Ironledger"));
    EXPECT_EQ(captions[2]->text(), QStringLiteral("Nothing slips past the ledger."));
}

TEST(HistoryHeroBanner, AWideBannerScalesTheBandUpRightAligned) {
    // A 200 x 100 picture: its band is 200 x 54, red on the left half and
    // green on the right.
    const ::lorvane::test::TempDir root;
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QPainter painter(&picture);
    // Two plain halves make the scaling visible, since the place where the colours meet shows both
    // the scale and the alignment.
    painter.fillRect(QRect(100, 0, 100, 100), Qt::green);
    painter.end();
    ASSERT_TRUE(picture.save(QString::fromStdString((root.path() / "history_brannoc_banner_v2.png").string())));
    HistoryHero hero(nullptr, root.path());
    ASSERT_FALSE(hero.artwork().isNull());
    // 1200 wide: scale max(6, 268 / 54) = 6 covers the width exactly.
    const QImage image = hero_scene_grab(hero, 1200);
    // At scale 6 the band is 1200 x 324, taller than the 268 of the hero, and the colours meet at
    // x = 600. The points 560 and 640 lie on either side of that border.
    EXPECT_EQ(QColor(image.pixel(1190, 134)), QColor(Qt::green));
    EXPECT_GT(QColor(image.pixel(560, 134)).red(), 200);
    EXPECT_EQ(QColor(image.pixel(640, 134)), QColor(Qt::green));
}

TEST(HistoryHeroBanner, TheBannerDecodedAheadEqualsTheFileReadAsAPixmap) {
    // The package banner, decoded off the GUI thread as the hero is made or
    // on it when it is asked for first, is the pixmap the file gives, and
    // heroes painted one after the other paint the same banner.
    const QString path = QString::fromStdString(package_asset("history_brannoc_banner_v2.png").string());
    QPixmap direct;
    ASSERT_TRUE(direct.load(path));
    // This hero is painted before any event is processed, which covers a banner asked for at once.
    // The next one gets a turn of the event loop first.
    HistoryHero at_once;
    const QImage painted_at_once = hero_scene_grab(at_once, 1280);
    HistoryHero ahead;
    QCoreApplication::processEvents();
    ASSERT_FALSE(ahead.artwork().isNull());
    EXPECT_EQ(ahead.artwork().toImage(), direct.toImage());
    EXPECT_EQ(ahead.artwork().toImage().format(), direct.toImage().format());
    EXPECT_EQ(ahead.artwork().devicePixelRatio(), direct.devicePixelRatio());
    EXPECT_EQ(hero_scene_grab(ahead, 1280), painted_at_once);
}

TEST(HistorySurfaceFrame, CarriesItsNameAndTheCheckImage) {
    HistorySurface surface;
    EXPECT_EQ(surface.objectName(), QStringLiteral("historyArchive"));
    // The path is compared with forward slashes, the form used in style sheet addresses on each
    // platform.
    const QString check = QString::fromStdString(package_asset("history_check.svg").generic_string());
    EXPECT_TRUE(surface.styleSheet().contains(check));
    EXPECT_TRUE(std::filesystem::exists(package_asset("history_check.svg")));
    surface.resize(200, 120);
    const QImage image = surface.grab().toImage();
    EXPECT_EQ(QColor(image.pixel(100, 60)), QColor(0x0b, 0x18, 0x27));
}

}  // namespace
}  // namespace lorvane::ui
