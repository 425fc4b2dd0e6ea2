/*
 * Drives the catalogue drop-down through real widgets and checks its popup, its face and its
 * signals. Tests open the list with showPopup, reach it through framed_popup and popup_list, send
 * it keys or mouse events, and then compare the select's index, its signal counts or grabbed
 * pixels. The later tests put a select on a design canvas at half size, where the scene helper
 * turns global points into presses on the canvas viewport and the toggle guard decides when the
 * list closes. Popups need an exposed window and processed events before geometry or pixels mean
 * anything, so those waits come first.
 */
#include "ui/widgets/catalog_select.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QKeyEvent>
#include <QListView>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "support/fixtures.h"
#include "ui/canvas/aspect_canvas.h"
#include "ui/canvas/dropdown_toggle_guard.h"
#include "ui/support/application_state.h"

namespace lorvane::ui {
namespace {

// The number in the text equals the row index, so row 25 reads "Item 25". Taking the base class
// lets the same filler serve the plain combo box in the painting comparison.
void fill_catalog_select(QComboBox& select, int items) {
    for (int i = 0; i < items; ++i) select.addItem(QStringLiteral("Item %1").arg(i));
}

// sendEvent delivers the key before it returns and straight to the list, so the next line can
// check the outcome without keyboard focus or an event loop.
void press_on_list(QListView* list, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(list, &press);
}

// The first column of a row that holds a light (text) pixel.
int catalog_select_text_left(const QImage& image, const QRect& row) {
    // Scans column by column from the left, so the first hit is the leftmost light pixel of the
    // row. The bounds are inclusive because QRect's right() and bottom() name the last pixel, and
    // -1 means that no pixel was brighter than 150. The row must lie inside the image.
    for (int x = row.left(); x <= row.right(); ++x) {
        for (int y = row.top(); y <= row.bottom(); ++y) {
            if (qGray(image.pixel(x, y)) > 150) return x;
        }
    }
    return -1;
}

TEST(CatalogSelect, TheCurrentAndHoveredRowsKeepTheTextWhereTheOthersHaveIt) {
    QMainWindow host;
    auto* select = new CatalogSelect;
    // All rows carry the same text, so the first light column can differ between them only through
    // the way a row is drawn.
    for (const char* text : {"Mage", "Mage", "Mage", "Mage", "Mage"}) select->addItem(QString::fromLatin1(text));
    select->setCurrentIndex(2);
    select->setFixedSize(200, 32);
    host.setCentralWidget(select);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    select->showPopup();
    QListView* list = select->popup_list();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(select->framed_popup()));
    // Three kinds of row are compared: 0 is neither current nor hovered, 2 is current, and 4 is
    // under the pointer.
    const QRect hovered = list->visualRect(list->model()->index(4, 0));
    QTest::mouseMove(list->viewport(), hovered.center());
    // The hover has to be handled before the grab, or row 4 would be compared in its plain state.
    QApplication::processEvents();
    const QImage image = list->viewport()->grab().toImage();
    const int plain = catalog_select_text_left(image, list->visualRect(list->model()->index(0, 0)));
    // Rows without any light pixel would all give -1 and compare as equal, so the reference must
    // have found text.
    ASSERT_GE(plain, 0);
    EXPECT_EQ(catalog_select_text_left(image, list->visualRect(list->model()->index(2, 0))), plain);
    EXPECT_EQ(catalog_select_text_left(image, hovered), plain);
    select->hidePopup();
}

TEST(CatalogSelect, AnEmptySelectOpensNothing) {
    CatalogSelect select;
    select.show();
    select.showPopup();
    // The popup is not even created for an empty select; the pointer is null rather than naming a
    // hidden window.
    EXPECT_EQ(select.framed_popup(), nullptr);
}

TEST(CatalogSelect, OpensTwelveRowsAsARealWindowWithTheCurrentRowInView) {
    QMainWindow host;
    auto* select = new CatalogSelect;
    fill_catalog_select(*select, 30);
    // Row 25 lies beyond the first twelve, so it can be in view only if opening scrolls to it.
    select->setCurrentIndex(25);
    select->setFixedSize(200, 32);
    host.setCentralWidget(select);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    select->showPopup();
    QWidget* popup = select->framed_popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->objectName(), QStringLiteral("catalogDropdown"));
    EXPECT_TRUE(popup->isWindow());
    EXPECT_TRUE(popup->isVisible());
    QListView* list = select->popup_list();
    // Rows are at least 23 high. With that minimum the popup is 12 * 23 + 14 = 290 high, whatever
    // the number of items beyond twelve.
    const int row = std::max(23, list->sizeHintForRow(0));
    EXPECT_EQ(popup->height(), 12 * row + 14);
    EXPECT_EQ(list->currentIndex().row(), 25);
    EXPECT_TRUE(list->viewport()->rect().intersects(list->visualRect(list->currentIndex())));
    const QRect area = popup->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(popup->geometry()));

    // The spies start after the initial selection of row 25, so their counts cover the key presses
    // alone.
    QSignalSpy activated(select, &QComboBox::activated);
    QSignalSpy changed(select, &QComboBox::currentIndexChanged);
    // Return on the row that is already current still counts as a choice: activated fires, but the
    // index did not change.
    press_on_list(list, Qt::Key_Return);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(activated.count(), 1);
    EXPECT_EQ(changed.count(), 0);

    select->showPopup();
    // Moving the list's current row is only a preview of a choice. Escape drops it, so the select
    // stays at 25.
    list->setCurrentIndex(list->model()->index(3, 0));
    press_on_list(list, Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(select->currentIndex(), 25);

    select->showPopup();
    list->setCurrentIndex(list->model()->index(4, 0));
    // Enter commits the moved row. The counts are cumulative: activated goes from 1 to 2 and
    // changed from 0 to 1, which also shows that the Escape round emitted neither.
    press_on_list(list, Qt::Key_Enter);
    EXPECT_EQ(select->currentIndex(), 4);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(activated.count(), 2);
}

TEST(CatalogSelect, TheFaceFollowsTheToneAndCanvasSelectPaintsAsAComboBox) {
    CatalogSelect navy;
    CatalogSelect wine;
    // The property is the one difference between the two selects, so any difference in their
    // pixels comes from it.
    wine.setProperty("spineTone", QStringLiteral("wine"));
    for (CatalogSelect* select : {&navy, &wine}) {
        fill_catalog_select(*select, 2);
        select->resize(220, 36);
    }
    const QImage navy_face = navy.grab().toImage();
    const QImage wine_face = wine.grab().toImage();
    // The glass symbol sits at (r left + 5, r centre - 13), 35 by 26.
    EXPECT_NE(navy_face.copy(6, 5, 35, 26), wine_face.copy(6, 5, 35, 26));

    const QString sheet = QStringLiteral("QComboBox{background:#223344;color:#ffffff;border:1px solid #888888;}");
    CanvasSelect canvas;
    QComboBox plain;
    // The list type is spelled out because pointers to two different classes give the compiler no
    // common element type to deduce.
    for (QComboBox* box : std::initializer_list<QComboBox*>{&canvas, &plain}) {
        fill_catalog_select(*box, 2);
        box->setStyleSheet(sheet);
        box->resize(220, 36);
    }
    // Whole images are compared, so any painting CanvasSelect added to the styled combo box would
    // fail here.
    EXPECT_EQ(canvas.grab().toImage(), plain.grab().toImage());
}

// A fitted face is at least its design width and as wide as its longest
// entry needs, also after a style sheet with wider padding arrives later.
TEST(CatalogSelect, AFittedCanvasSelectFollowsItsEntriesThroughALaterStyleSheet) {
    QWidget page;
    auto* select = new CanvasSelect(&page);
    select->addItem(QStringLiteral("Short"));
    // Fitted once, with 60 as the design width. The entry and the style sheet that follow must be
    // picked up without a second call.
    select->fit_width_to_entries(60);
    EXPECT_EQ(select->width(), std::max(60, select->sizeHint().width()));
    select->addItem(QStringLiteral("A much longer entry than the first one"));
    page.setStyleSheet(QStringLiteral("QComboBox{padding:8px 40px 8px 30px;font-size:15px;}"));
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const int hint = select->sizeHint().width();
    // The hint has to exceed 60 here, otherwise the design width would decide and the next check
    // would not show that the entries are followed.
    EXPECT_GT(hint, 60);
    EXPECT_EQ(select->width(), hint);
    // Equal limits mean the width is fixed, so a layout cannot stretch or squeeze the select.
    EXPECT_EQ(select->minimumWidth(), select->maximumWidth());

    CanvasSelect narrow;
    narrow.addItem(QStringLiteral("x"));
    // The opposite case: one letter needs far less than 400, so the design width wins.
    narrow.fit_width_to_entries(400);
    EXPECT_EQ(narrow.width(), 400);
}

TEST(CatalogSelect, AClickOnTheCurrentRowClosesAndActivatesWithoutAChange) {
    QMainWindow host;
    auto* select = new CatalogSelect;
    fill_catalog_select(*select, 5);
    select->setCurrentIndex(2);
    host.setCentralWidget(select);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    select->showPopup();
    QListView* list = select->popup_list();
    ASSERT_NE(list, nullptr);
    QSignalSpy activated(select, &QComboBox::activated);
    QSignalSpy changed(select, &QComboBox::currentIndexChanged);
    // The click goes to the viewport, whose coordinates visualRect uses, and hits row 2, which is
    // already current.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(list->model()->index(2, 0)).center());
    EXPECT_FALSE(select->framed_popup()->isVisible());
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toInt(), 2);
    EXPECT_EQ(changed.count(), 0);
}

TEST(CatalogSelect, AMissingAtlasLeavesTheFaceWithoutItsSymbol) {
    // An empty directory serves as the asset root, so the atlas cannot be found there.
    const test::TempDir empty;
    CatalogSelect bare(nullptr, empty.path());
    CatalogSelect navy;
    for (CatalogSelect* select : {&bare, &navy}) {
        fill_catalog_select(*select, 2);
        select->resize(220, 36);
    }
    const QImage bare_face = bare.grab().toImage();
    const QImage navy_face = navy.grab().toImage();
    EXPECT_NE(bare_face.copy(6, 5, 35, 26), navy_face.copy(6, 5, 35, 26));
    // Without the symbol the face's gradient runs top to bottom only: every
    // row of the symbol's place is one colour.
    for (int y = 6; y < 30; ++y)
        for (int x = 8; x < 40; ++x) ASSERT_EQ(bare_face.pixel(x, y), bare_face.pixel(8, y)) << x << "," << y;
    // The rest of the face is drawn as usual.
    EXPECT_EQ(bare_face.copy(44, 0, 176, 36), navy_face.copy(44, 0, 176, 36));
}

// A select on the design canvas shown at half size in a window that ends at
// the screen's bottom-right corner.
struct HalfCanvasSelect {
    // Declaration order matters: the canvas takes the design widget and the host, and the select
    // and far take the design widget as parent.
    QMainWindow host;
    QWidget* design = new QWidget;
    AspectCanvas* canvas = new AspectCanvas(design, &host);
    CatalogSelect* select = new CatalogSelect(design);
    QWidget* far = new QWidget(design);
    QRect area = QGuiApplication::primaryScreen()->availableGeometry();

    HalfCanvasSelect() {
        host.setCentralWidget(canvas);
        fill_catalog_select(*select, 30);
        select->setCurrentIndex(25);
        // These are design coordinates. At half size the select covers 700 to 790 across and 420
        // to 440 down in the 800 by 450 window, which leaves little room below it.
        select->setGeometry(1400, 840, 180, 40);
        far->setGeometry(100, 100, 300, 300);
        // The design widget is already shown inside the canvas's scene.
        select->show();
        far->show();
        // QRect's right() and bottom() are the last pixels inside the area, so one is added before
        // the window size is taken off.
        host.setGeometry(area.right() + 1 - 800, area.bottom() + 1 - 450, 800, 450);
        host.show();
        // Google Test's ASSERT macros return from the function and cannot be used in a
        // constructor, hence EXPECT.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        QCoreApplication::processEvents();
    }
    // The body runs before the members are destroyed, so open lists are closed while the select
    // and its host still exist.
    ~HalfCanvasSelect() {
        if (DropdownToggleGuard* guard = install_dropdown_toggle_guard()) guard->close_all();
    }

    // Null stands both for a popup that was never created and for one that is hidden, so one
    // pointer answers whether the list is open.
    [[nodiscard]] QWidget* shown() const {
        QWidget* popup = select->framed_popup();
        return popup != nullptr && popup->isVisible() ? popup : nullptr;
    }
    // A press or release delivered where the platform would: on the canvas's
    // viewport, or on a window of its own.
    bool send(QWidget* receiver, QEvent::Type type, QPoint global, Qt::MouseButton button = Qt::LeftButton) {
        const QPoint local = receiver->mapFromGlobal(global);
        // On a press the button is part of the held set; on a release it has already left it.
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
        QMouseEvent event(type, QPointF(local), QPointF(global), button, held, Qt::NoModifier);
        QApplication::sendEvent(receiver, &event);
        // The receiver's verdict is returned, not sendEvent's own result, so tests can tell
        // whether a press was taken.
        return event.isAccepted();
    }
    [[nodiscard]] QPoint face() const { return select->mapToGlobal(select->rect().center()); }
};

TEST(CatalogSelect, OnAHalfSizeCanvasTheListIsARealWindowSizedAndKeptOnScreen) {
    HalfCanvasSelect scene;
    // The positions and widths below are worked out for exactly this scale.
    ASSERT_DOUBLE_EQ(scene.canvas->scale_factor, 0.5);
    scene.select->showPopup();
    QWidget* popup = scene.shown();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isWindow());
    // Qt embeds popups of a widget inside a graphics scene as further proxies, which would scale
    // and clip the list. No proxy here means it stands outside the scene, while the design widget
    // keeps its own.
    EXPECT_EQ(popup->graphicsProxyWidget(), nullptr);
    EXPECT_EQ(scene.design->graphicsProxyWidget(), scene.canvas->proxy.data());

    QListView* list = scene.select->popup_list();
    EXPECT_EQ(list->font().pixelSize(), 11);
    EXPECT_EQ(list->iconSize(), QSize(10, 10));
    EXPECT_EQ(list->sizeHintForRow(0), 23);
    EXPECT_EQ(popup->height(), 12 * 23 + 14);
    // 90 wide on screen, so the list takes its least width.
    EXPECT_EQ(popup->width(), 140);

    // Moved left to end 6 inside the area, and opened above the select.
    const QPoint select_top_left = scene.select->mapToGlobal(QPoint(0, 0));
    // x + width is one past the popup's last column, while right() is itself the last column of
    // the area.
    EXPECT_EQ(popup->x() + popup->width(), scene.area.right() - 6);
    // Below the select about 10 pixels of the window remain, far fewer than the 290 the list
    // needs, so it opens upwards.
    EXPECT_EQ(popup->geometry().bottom(), select_top_left.y() - 4);
    EXPECT_GE(popup->geometry().top(), scene.area.top() + 6);
    EXPECT_EQ(list->currentIndex().row(), 25);
    EXPECT_TRUE(list->viewport()->rect().intersects(list->visualRect(list->currentIndex())));
}

TEST(CatalogSelect, TheDropdownGuardClosesTheCanvasSelectLikeAnyDropdown) {
    HalfCanvasSelect scene;
    DropdownToggleGuard* guard = install_dropdown_toggle_guard();
    ASSERT_NE(guard, nullptr);
    QWidget* viewport = scene.canvas->viewport();

    // A second press on the face closes the list, and its release does not
    // open it again.
    scene.select->showPopup();
    ASSERT_NE(scene.shown(), nullptr);
    EXPECT_EQ(picker_popup(scene.select), scene.select->framed_popup());
    EXPECT_TRUE(scene.send(viewport, QEvent::MouseButtonPress, scene.face()));
    EXPECT_EQ(scene.shown(), nullptr);
    // Right after the closing press the guard reports a release to swallow; once the release has
    // been sent it reports none.
    EXPECT_TRUE(guard->consume_release());
    EXPECT_TRUE(scene.send(viewport, QEvent::MouseButtonRelease, scene.face()));
    EXPECT_FALSE(guard->consume_release());
    // Gives anything queued by the release its turn, so a late reopening would be caught as well.
    QCoreApplication::processEvents();
    EXPECT_EQ(scene.shown(), nullptr);

    // A press on an item is left to the list.
    scene.select->showPopup();
    QListView* list = scene.select->popup_list();
    const QPoint item = list->viewport()->mapToGlobal(list->visualRect(list->currentIndex()).center());
    // The popup is a window of its own, so the press goes to its viewport. No release follows, so
    // the list stays open for the next step.
    scene.send(list->viewport(), QEvent::MouseButtonPress, item);
    EXPECT_NE(scene.shown(), nullptr);

    // A press elsewhere on the canvas closes it.
    scene.send(viewport, QEvent::MouseButtonPress, scene.far->mapToGlobal(scene.far->rect().center()));
    EXPECT_EQ(scene.shown(), nullptr);

    // A right press on the face closes it and still reaches the canvas.
    scene.select->showPopup();
    ASSERT_NE(scene.shown(), nullptr);
    scene.send(viewport, QEvent::MouseButtonPress, scene.face(), Qt::RightButton);
    EXPECT_EQ(scene.shown(), nullptr);
    // Unlike the left press, a right press leaves no release to swallow.
    EXPECT_FALSE(guard->consume_release());

    // Escape closes it; leaving the application closes it.
    scene.select->showPopup();
    ASSERT_NE(scene.shown(), nullptr);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The key goes to the canvas and not to the list, so closing does not depend on where the
    // focus is.
    QApplication::sendEvent(viewport, &escape);
    EXPECT_EQ(scene.shown(), nullptr);
    scene.select->showPopup();
    ASSERT_NE(scene.shown(), nullptr);
    test::set_application_state(Qt::ApplicationInactive);
    EXPECT_EQ(scene.shown(), nullptr);
    // The application state is shared by the whole process, so it is put back for the tests that
    // run later.
    test::set_application_state(Qt::ApplicationActive);
    // None of the ways of closing tried above has chosen an item.
    EXPECT_EQ(scene.select->currentIndex(), 25);
}

}  // namespace
}  // namespace lorvane::ui
