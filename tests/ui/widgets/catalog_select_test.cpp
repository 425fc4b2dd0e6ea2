#include "ui/widgets/catalog_select.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMainWindow>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace lorvane::ui {
namespace {

void fill_catalog_select(QComboBox& select, int items) {
    for (int i = 0; i < items; ++i) select.addItem(QStringLiteral("Item %1").arg(i));
}

void press_on_list(QListView* list, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(list, &press);
}

TEST(CatalogSelect, AnEmptySelectOpensNothing) {
    CatalogSelect select;
    select.show();
    select.showPopup();
    EXPECT_EQ(select.framed_popup(), nullptr);
}

TEST(CatalogSelect, OpensTwelveRowsAsARealWindowWithTheCurrentRowInView) {
    QMainWindow host;
    auto* select = new CatalogSelect;
    fill_catalog_select(*select, 30);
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
    const int row = std::max(23, list->sizeHintForRow(0));
    EXPECT_EQ(popup->height(), 12 * row + 14);
    EXPECT_EQ(list->currentIndex().row(), 25);
    EXPECT_TRUE(list->viewport()->rect().intersects(list->visualRect(list->currentIndex())));
    const QRect area = popup->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(popup->geometry()));

    QSignalSpy activated(select, &QComboBox::activated);
    QSignalSpy changed(select, &QComboBox::currentIndexChanged);
    press_on_list(list, Qt::Key_Return);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(activated.count(), 1);
    EXPECT_EQ(changed.count(), 0);

    select->showPopup();
    list->setCurrentIndex(list->model()->index(3, 0));
    press_on_list(list, Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(select->currentIndex(), 25);

    select->showPopup();
    list->setCurrentIndex(list->model()->index(4, 0));
    press_on_list(list, Qt::Key_Enter);
    EXPECT_EQ(select->currentIndex(), 4);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(activated.count(), 2);
}

TEST(CatalogSelect, TheFaceFollowsTheToneAndCanvasSelectPaintsAsAComboBox) {
    CatalogSelect navy;
    CatalogSelect wine;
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
    for (QComboBox* box : std::initializer_list<QComboBox*>{&canvas, &plain}) {
        fill_catalog_select(*box, 2);
        box->setStyleSheet(sheet);
        box->resize(220, 36);
    }
    EXPECT_EQ(canvas.grab().toImage(), plain.grab().toImage());
}

}  // namespace
}  // namespace lorvane::ui
