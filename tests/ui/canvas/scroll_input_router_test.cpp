// Wheel routing over the scaled canvas with real lists and scroll areas: the
// registered areas' claim in order, the outward chain, touch-pad pixels,
// destroyed areas, the default delivery and the hidden host.
#include "ui/canvas/scroll_input_router.h"

#include <QApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "ui/canvas/aspect_canvas.h"

namespace lorvane::ui {
namespace {

// A hundred rows are far more than the height shows, which leaves room to scroll. Without a
// horizontal bar a sideways wheel has nothing to move.
QListWidget* router_test_list(QWidget* parent, const QRect& geometry) {
    auto* list = new QListWidget(parent);
    list->setGeometry(geometry);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int i = 0; i < 100; ++i) list->addItem(QStringLiteral("Row %1").arg(i));
    return list;
}

// The area takes ownership of the content but does not resize it, so the caller sets the size that
// gives the scroll range.
QScrollArea* router_test_area(QWidget* parent, const QRect& geometry, QWidget* content) {
    auto* area = new QScrollArea(parent);
    area->setGeometry(geometry);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(content);
    return area;
}

// The canvas at scale 0.8: a page scroll area with four registered lists
// (the last two stacked on one another) and, beside it, a scroll area that
// is not registered.
struct WheelCanvas {
    QMainWindow window;
    QWidget* design = new QWidget;
    AspectCanvas* canvas = new AspectCanvas(design, &window);
    QWidget* page_content = new QWidget;
    QScrollArea* page = router_test_area(design, {20, 20, 700, 600}, page_content);
    QListWidget* first = router_test_list(page_content, {20, 20, 300, 200});
    QListWidget* second = router_test_list(page_content, {360, 20, 300, 200});
    // This list and the next share one rectangle, so a point over one is over both.
    QListWidget* under = router_test_list(page_content, {20, 300, 300, 200});
    QListWidget* over = router_test_list(page_content, {20, 300, 300, 200});
    QWidget* free_content = new QWidget;
    QScrollArea* free_area = router_test_area(design, {800, 20, 400, 400}, free_content);

    WheelCanvas() {
        // 2000 high in areas of 600 and 400, so both can scroll well beyond a notch.
        page_content->resize(680, 2000);
        free_content->resize(380, 2000);
        // On top on the screen but registered after the list beneath it, which lets a test tell
        // registration order from stacking order.
        over->raise();
        // Children added to the shown canvas widget show only when asked.
        for (QWidget* widget : {static_cast<QWidget*>(page), static_cast<QWidget*>(free_area),
                                static_cast<QWidget*>(first), static_cast<QWidget*>(second),
                                static_cast<QWidget*>(under), static_cast<QWidget*>(over)}) {
            widget->show();
        }
        // The order of registration is the order of the claim, and it fixes the indexes: second is
        // entry 1.
        for (QAbstractScrollArea* area :
             {static_cast<QAbstractScrollArea*>(first), static_cast<QAbstractScrollArea*>(second),
              static_cast<QAbstractScrollArea*>(under), static_cast<QAbstractScrollArea*>(over)}) {
            canvas->wheel_scroll_areas.emplace_back(area);
        }
        window.setCentralWidget(canvas);
        window.resize(1280, 720);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        // 1280 by 720 at this scale shows 1600 by 900 units of the design. The tests give points
        // in design units and rely on the mapping below to scale them.
        EXPECT_DOUBLE_EQ(canvas->scale_factor, 0.8);
    }

    // Sends a wheel to the view's viewport over the given point of a widget.
    bool wheel(QWidget* widget, QPoint local, QPoint angle, QPoint pixel = {}) {
        // The point goes from the widget to the design, whose coordinates are the scene's, and
        // from there to the viewport. For 150, 100 in the first list with the page at the top that
        // is 170, 120 in the page's content, about 190, 140 in the design and about 152, 112 in
        // the viewport. mapTo includes the page's current scroll position.
        const QPoint scene_point = widget->mapTo(design, local);
        const QPoint viewport_point = canvas->mapFromScene(QPointF(scene_point));
        QWheelEvent event(QPointF(viewport_point), QPointF(canvas->viewport()->mapToGlobal(viewport_point)), pixel,
                          angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // Sent to the viewport, as a real wheel would be, so the router's filter and the default
        // delivery both take part.
        QApplication::sendEvent(canvas->viewport(), &event);
        return event.isAccepted();
    }
};

// The distance of one 120 step of the wheel: with a single step of 20 and three lines to a notch
// it is 60.
int notch(const QAbstractScrollArea* area) {
    return area->verticalScrollBar()->singleStep() * QApplication::wheelScrollLines();
}

TEST(ScrollInputRouter, GivesTheRegisteredListsTheirNotchFirst) {
    WheelCanvas view;
    // Away from both ends, so the list can move either way and has no reason to pass the wheel on.
    view.first->verticalScrollBar()->setValue(50);
    view.wheel(view.first, {150, 100}, {0, -120});
    EXPECT_EQ(view.first->verticalScrollBar()->value(), 50 + notch(view.first));
    EXPECT_EQ(view.page->verticalScrollBar()->value(), 0);

    // A touch pad scrolls by its pixels.
    view.first->verticalScrollBar()->setValue(50);
    // The two deltas point in opposite directions on purpose. The pixels give 50 - 7 = 43, while
    // the angle would have moved the list a notch the other way.
    view.wheel(view.first, {150, 100}, {0, -120}, {0, 7});
    EXPECT_EQ(view.first->verticalScrollBar()->value(), 43);

    // Two registered areas under one point: the earlier one takes it.
    view.under->verticalScrollBar()->setValue(10);
    view.over->verticalScrollBar()->setValue(10);
    // Aimed at the upper list, yet the lower one has to move because it was registered first.
    view.wheel(view.over, {150, 100}, {0, -120});
    EXPECT_EQ(view.under->verticalScrollBar()->value(), 10 + notch(view.under));
    EXPECT_EQ(view.over->verticalScrollBar()->value(), 10);
}

TEST(ScrollInputRouter, PassesTheWheelOutwardsFromAListAtItsEnd) {
    WheelCanvas view;
    // Leaves the page room to move up; from 0 it would have stayed put and the handover could not
    // be seen.
    view.page->verticalScrollBar()->setValue(60);
    view.first->verticalScrollBar()->setValue(0);
    // An upward wheel over a list already at its top: the list cannot use it, so the page around
    // it moves instead.
    view.wheel(view.first, {150, 150}, {0, 120});
    EXPECT_EQ(view.first->verticalScrollBar()->value(), 0);
    EXPECT_EQ(view.page->verticalScrollBar()->value(), 60 - notch(view.page));
}

TEST(ScrollInputRouter, IgnoresADestroyedAreaAndHorizontalWheels) {
    WheelCanvas view;
    // Taken before the list is destroyed, in the coordinates of the content that survives it: 360
    // + 150 and 20 + 100 give 510, 120.
    const QPoint second_point = view.second->mapTo(view.page_content, QPoint(150, 100));
    view.second->deleteLater();
    // deleteLater waits for an event loop; this delivers the deletion at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The entry stays in place as a null pointer, so the indexes of the others do not shift and
    // the router has to skip it.
    ASSERT_TRUE(view.canvas->wheel_scroll_areas[1].isNull());
    view.wheel(view.page_content, second_point, {0, -120});
    EXPECT_EQ(view.first->verticalScrollBar()->value(), 0);
    // Nothing registered moves there: the page under it takes the wheel.
    EXPECT_EQ(view.page->verticalScrollBar()->value(), notch(view.page));
    view.page->verticalScrollBar()->setValue(0);

    view.first->verticalScrollBar()->setValue(50);
    const QPoint scene_point = view.first->mapTo(view.design, QPoint(150, 100));
    QWheelEvent sideways(QPointF(0, 0), QPointF(0, 0), QPoint(), QPoint(120, 0), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
    // The point is passed on its own, so the event's positions can stay at zero. With no vertical
    // delta the router must decline even over a registered list.
    EXPECT_FALSE(view.canvas->scroll_router->route(sideways, scene_point));
    const QPoint viewport_point = view.canvas->mapFromScene(QPointF(scene_point));
    QWheelEvent over_list(QPointF(viewport_point), QPointF(view.canvas->viewport()->mapToGlobal(viewport_point)),
                          QPoint(), QPoint(120, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Called through QObject, where eventFilter is public, to see the filter's own answer apart
    // from the delivery that would follow.
    EXPECT_FALSE(static_cast<QObject*>(view.canvas->scroll_router)->eventFilter(view.canvas->viewport(), &over_list));
    // The same wheel once more by the full route: neither the list nor the page may turn a
    // sideways delta into vertical scrolling.
    view.wheel(view.first, {150, 100}, {120, 0});
    EXPECT_EQ(view.first->verticalScrollBar()->value(), 50);
    EXPECT_EQ(view.page->verticalScrollBar()->value(), 0);
}

TEST(ScrollInputRouter, LeavesAnUnregisteredAreaToTheDefaultDelivery) {
    WheelCanvas view;
    view.wheel(view.free_content, {100, 100}, {0, -120});
    EXPECT_EQ(view.free_area->verticalScrollBar()->value(), notch(view.free_area));
    EXPECT_EQ(view.page->verticalScrollBar()->value(), 0);

    // Forwarding to the innermost scroll area under the point.
    QWheelEvent event(QPointF(0, 0), QPointF(0, 0), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // A new event starts accepted, so it is cleared first; being accepted afterwards then shows
    // that fallback marked it.
    event.setAccepted(false);
    EXPECT_TRUE(view.canvas->scroll_router->fallback(event, view.free_content->mapTo(view.design, QPoint(100, 100))));
    EXPECT_TRUE(event.isAccepted());
    // One notch from the default delivery above and one from fallback.
    EXPECT_EQ(view.free_area->verticalScrollBar()->value(), 2 * notch(view.free_area));
    // Right of and below both areas, which end at 720, 620 and 1200, 420, so there is nothing to
    // forward to.
    EXPECT_FALSE(view.canvas->scroll_router->fallback(event, QPoint(1500, 850)));
}

TEST(ScrollInputRouter, RoutesNothingWhileTheHostIsHidden) {
    WheelCanvas view;
    view.first->verticalScrollBar()->setValue(50);
    // All positions are worked out while the window is visible and used for both events, so the
    // hidden host is the one difference between them.
    const QPoint scene_point = view.first->mapTo(view.design, QPoint(150, 100));
    const QPoint viewport_point = view.canvas->mapFromScene(QPointF(scene_point));
    const QPoint global = view.canvas->viewport()->mapToGlobal(viewport_point);
    QObject* filter = view.canvas->scroll_router;
    QWheelEvent shown(QPointF(viewport_point), QPointF(global), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // True stops the event at the filter, so the list moves by the router's own scrolling and by
    // exactly one notch.
    EXPECT_TRUE(filter->eventFilter(view.canvas->viewport(), &shown));
    EXPECT_EQ(view.first->verticalScrollBar()->value(), 50 + notch(view.first));

    view.window.hide();
    QWheelEvent hidden(QPointF(viewport_point), QPointF(global), QPoint(), QPoint(0, -120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
    // The list could still scroll further down, so a refusal here comes from the hidden host and
    // not from a list at its end.
    EXPECT_FALSE(filter->eventFilter(view.canvas->viewport(), &hidden));
    EXPECT_EQ(view.first->verticalScrollBar()->value(), 50 + notch(view.first));
    EXPECT_EQ(view.page->verticalScrollBar()->value(), 0);
}

}  // namespace
}  // namespace lorvane::ui
