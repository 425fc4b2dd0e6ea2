// The Cards page's shared controls, album frame, bookmarks and cameo under
// the offscreen platform, driven with QTest.
#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

#include "support/fixtures.h"
#include "ui/collection/controls/collection_album.h"
#include "ui/collection/controls/collection_controls.h"

namespace lorvane::ui {
namespace {

constexpr int CONTROLS_TEST_WAIT_MS = 10000;

// The widget's own painting over a transparent picture (no window background).
QImage controls_grab(QWidget& widget) {
    // A widget that was never shown may not have its style applied yet, so it is polished before
    // it is painted.
    widget.ensurePolished();
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Naming only DrawChildren leaves out DrawWindowBackground, which render would otherwise
    // include. Pixels the widget does not paint itself therefore keep alpha 0, and the tests below
    // rely on that.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(CollectionControls, ReserveTileActivatesOnlyOnReleaseInsideAndOnKeys) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* before = new QPushButton(QStringLiteral("Before"), &host);
    auto* tile = new ReserveMetricFrame(&host);
    tile->setMinimumSize(120, 60);
    layout->addWidget(before);
    layout->addWidget(tile);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, CONTROLS_TEST_WAIT_MS));
    // The spy counts from here on, so every count below is a running total over all the gestures:
    // 0 after the abandoned press and the right click, 1 after the left click, then 2, 3 and 4 for
    // the keys.
    QSignalSpy activated(tile, &ReserveMetricFrame::activated);
    EXPECT_EQ(tile->cursor().shape(), Qt::PointingHandCursor);

    // Press inside, move off, release off: nothing.
    QTest::mousePress(tile, Qt::LeftButton, {}, QPoint(10, 10));
    // The press alone gives the tile focus, even though the gesture is given up afterwards.
    EXPECT_TRUE(tile->hasFocus());
    QTest::mouseMove(tile, QPoint(300, 300));
    QTest::mouseRelease(tile, Qt::LeftButton, {}, QPoint(300, 300));
    EXPECT_EQ(activated.count(), 0);
    // A right click: nothing.
    QTest::mouseClick(tile, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(activated.count(), 0);
    // A left click inside: once.
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(activated.count(), 1);

    QTest::keyClick(tile, Qt::Key_Space);
    EXPECT_EQ(activated.count(), 2);
    QTest::keyClick(tile, Qt::Key_Return);
    EXPECT_EQ(activated.count(), 3);
    // Key_Enter is the keypad key and a different code from Key_Return, so both need their own
    // check.
    QTest::keyClick(tile, Qt::Key_Enter);
    EXPECT_EQ(activated.count(), 4);
    QTest::keyClick(tile, Qt::Key_A);
    // A key without a meaning for the tile leaves the total at 4.
    EXPECT_EQ(activated.count(), 4);

    // Tab from the button before it reaches the tile.
    before->setFocus(Qt::OtherFocusReason);
    // The tile already had focus from the earlier press. If the focus had not moved to the button,
    // the last check would pass without Tab doing anything.
    ASSERT_TRUE(before->hasFocus());
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_TRUE(tile->hasFocus());
}

TEST(CollectionControls, ActionSelectAndHeroKeepTheirBases) {
    CollectionAction action(QStringLiteral("Filters"));
    EXPECT_EQ(action.minimumHeight(), 42);
    EXPECT_EQ(action.cursor().shape(), Qt::PointingHandCursor);
    action.resize(160, 42);
    EXPECT_FALSE(controls_grab(action).isNull());

    CollectionSelect select;
    select.addItem(QStringLiteral("All classes"));
    select.addItem(QStringLiteral("Mage"));
    select.resize(180, 32);
    EXPECT_FALSE(controls_grab(select).isNull());

    CollectionHeroFrame hero;
    hero.resize(200, 40);
    const QImage still = controls_grab(hero);
    hero.set_motion(false);
    EXPECT_FALSE(hero.motion());
    // Turning motion off must not alter the resting picture, so the two grabs are compared pixel
    // for pixel.
    EXPECT_EQ(controls_grab(hero), still);
    EXPECT_EQ(still.pixelColor(100, 10).alpha(), 0);
    // In a frame 40 pixels high, row 39 is the last one. Paint is expected there, while row 10
    // stays fully transparent.
    EXPECT_GT(still.pixelColor(100, 39).alpha(), 0);
}

TEST(CollectionControls, BookmarkNamesItsClass) {
    ClassBookmark bookmark(QStringLiteral("Mage"), QStringLiteral("MAGE"), QStringLiteral("#A9BDF2"), QIcon());
    EXPECT_EQ(bookmark.accessibleName(), QStringLiteral("Mage cards"));
    EXPECT_EQ(bookmark.height(), 33);
    // Height and maximum height are both 33, so a layout with room to spare cannot stretch the
    // bookmark.
    EXPECT_EQ(bookmark.maximumHeight(), 33);
    EXPECT_TRUE(bookmark.isCheckable());
    EXPECT_EQ(bookmark.key(), QStringLiteral("MAGE"));
    // The icon size is set even though the icon passed in is null.
    EXPECT_EQ(bookmark.iconSize(), QSize(21, 21));
    // The colour given to the constructor ends up as the left border in the style sheet.
    EXPECT_TRUE(bookmark.styleSheet().contains(QStringLiteral("border-left:3px solid #A9BDF2")));
}

TEST(CollectionControls, CameoAndAlbumWithoutTheirArtwork) {
    const test::TempDir empty;
    // The directory is empty, so no artwork can be loaded and the cameo has to paint its plain
    // fill, sampled below at the centre of the 44 × 44 widget.
    RirazPortrait cameo(nullptr, empty.path());
    EXPECT_EQ(cameo.size(), QSize(44, 44));
    EXPECT_EQ(cameo.accessibleName(), QStringLiteral("Vizud Iraruvazad"));
    EXPECT_EQ(cameo.toolTip(), QStringLiteral("Vizud Iraruvazad \u00b7 The Lodge\u2019s collection keeper"));
    const QImage plain = controls_grab(cameo);
    EXPECT_EQ(plain.pixelColor(22, 22), QColor(0x15, 0x28, 0x3b));
    // The rim's outer half at the circle's left edge (x 1.5 to 2) over nothing.
    const QColor rim = plain.pixelColor(1, 22);
    // An opaque rim covering half of pixel 1 gives an alpha near 128, so 60 leaves room for
    // rasterising differences. The colour is read back with the alpha divided out, which is why it
    // can be compared with the full rim colour within a small rounding tolerance.
    EXPECT_GT(rim.alpha(), 60);
    EXPECT_NEAR(rim.red(), 0xcc, 12);
    EXPECT_NEAR(rim.green(), 0xb1, 12);
    EXPECT_NEAR(rim.blue(), 0x74, 12);
    // The corner lies outside the circle and must stay unpainted.
    EXPECT_EQ(plain.pixelColor(0, 0).alpha(), 0);

    RirazPortrait painted(nullptr, test::source_assets_dir());
    // With the artwork directory the centre must no longer show the plain fill.
    EXPECT_NE(controls_grab(painted).pixelColor(22, 22), QColor(0x15, 0x28, 0x3b));

    CollectionAlbum flat(nullptr, empty.path());
    flat.resize(300, 200);
    const QImage frame = controls_grab(flat);
    // The samples include the first and the last pixel of the 300 × 200 area, so the flat fill has
    // to reach the edges.
    for (const QPoint at : {QPoint(0, 0), QPoint(150, 100), QPoint(299, 199), QPoint(10, 190)})
        EXPECT_EQ(frame.pixelColor(at), QColor(0x15, 0x22, 0x35));

    CollectionAlbum glass(nullptr, test::source_assets_dir());
    glass.resize(300, 200);
    EXPECT_NE(controls_grab(glass).pixelColor(150, 100), QColor(0x15, 0x22, 0x35));
}

}  // namespace
}  // namespace lorvane::ui
