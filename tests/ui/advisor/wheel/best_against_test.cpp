// Best-against badges, their popovers and the application's hover router,
// with real windows, a real drop-down and the scaled design canvas.
#include "ui/advisor/wheel/best_against.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

#include "base/json.h"
#include "ui/canvas/aspect_canvas.h"
#include "ui/support/application_state.h"

namespace lorvane::ui {
namespace {

// Drives a strip of badges, the popover each badge opens, and the one application-wide router that
// decides which badge the cursor is over. Three fixed records feed the strips, and BadgeStage puts
// a strip beside a combo box in a real window. Hover tests move the cursor and wait for the
// router, since it acts from a queued poll and a timer rather than inside the mouse event. The
// router belongs to the application object and outlives each test, so its counters are compared
// with readings taken earlier in the same test, and the application state is put back to active
// after a change.
Value badge_test_records() {
    return parse_json(R"([
        {"opponent": "Control Priest", "class_name": "PRIEST", "winrate": 0.625, "games": 16, "wins": 10, "losses": 6},
        {"opponent": "Big Druid", "class_name": "DRUID", "winrate": 0.58, "games": 12, "wins": 7, "losses": 5,
         "source": "GLOBAL_RECORDED"},
        {"opponent": "Mystery Deck", "class_name": "", "winrate": 0.55, "games": 20, "wins": 11, "losses": 9}])");
}

// A window holding a strip and a drop-down, shown and active.
struct BadgeStage {
    // Declared first because the strip and the combo box take its address as their parent, and
    // members are initialised in declaration order.
    QWidget window;
    BestAgainstStrip* strip = new BestAgainstStrip(badge_test_records(), &window);
    QComboBox* picker = new QComboBox(&window);

    BadgeStage() {
        // Parks the cursor outside the window, which spans x 200 to 620 and y 260 to 520, so no
        // badge starts out hovered.
        QCursor::setPos(QPoint(790, 590));
        test::set_application_state(Qt::ApplicationActive);
        window.resize(420, 260);
        window.move(200, 260);
        strip->move(40, 120);
        picker->addItems({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
        picker->move(260, 20);
        window.show();
        // EXPECT rather than ASSERT: a fatal GoogleTest assertion returns from the function, which
        // a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        QCoreApplication::processEvents();
    }
    // The destructor body runs before the members go, so the cursor leaves while the window still
    // exists.
    ~BadgeStage() { QCursor::setPos(QPoint(790, 590)); }
    // The index follows the order of badge_test_records: 0 is the priest, 1 the druid, 2 the deck
    // without a class.
    [[nodiscard]] BestAgainstBadge* badge(std::size_t i) const { return strip->badges().at(i); }
};

// Keeps the event loop running for up to three seconds, so queued polls and timers can do their
// work, and returns as soon as the condition holds.
bool badge_test_wait(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 3000); }

TEST(BestAgainst, BadgesAndPopoversShowTheRecord) {
    const Value records = badge_test_records();
    BestAgainstStrip strip(records);
    ASSERT_EQ(strip.badges().size(), 3U);
    // The strip is never shown here, so it must have taken its hinted size during construction.
    EXPECT_EQ(strip.size(), strip.sizeHint());
    BestAgainstBadge* priest = strip.badges()[0];
    EXPECT_EQ(priest->size(), QSize(34, 34));
    EXPECT_EQ(priest->iconSize(), QSize(26, 26));
    EXPECT_EQ(priest->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(priest->accessibleName().toStdString(), "Best against Control Priest");
    EXPECT_FALSE(priest->class_pixmap().isNull());
    EXPECT_TRUE(priest->text().isEmpty());

    struct Case {
        std::size_t badge;
        const char* rate;
        const char* record;
        const char* caption;
    };
    // The caption follows the record's source: only the druid row carries GLOBAL_RECORDED and
    // reads as recorded, the others as estimated. Rates keep one decimal, so 0.625 becomes 62.5%
    // and 0.58 becomes 58.0%.
    for (const Case& c : {Case{0, "62.5%", "16 games · 10W / 6L", "Estimated win rate · same calculation as wheel"},
                          Case{1, "58.0%", "12 games · 7W / 5L", "Recorded Global win rate · selected rank and period"},
                          Case{2, "55.0%", "20 games · 11W / 9L", "Estimated win rate · same calculation as wheel"}}) {
        const BestAgainstPopup* popup = strip.badges()[c.badge]->popup();
        EXPECT_EQ(popup->rate_label()->text().toStdString(), c.rate);
        EXPECT_EQ(popup->record_label()->text().toStdString(), c.record);
        EXPECT_EQ(popup->caption_label()->text().toStdString(), c.caption);
        EXPECT_EQ(popup->width(), 350);
        // Mouse transparency and refused focus keep an open popover from taking the pointer or the
        // keyboard away from the badge that opened it.
        EXPECT_TRUE(popup->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_TRUE(popup->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    }
    EXPECT_EQ(strip.badges()[1]->popup()->title_label()->text().toStdString(), "Big Druid");
    EXPECT_EQ(std::string(BEST_AGAINST_EYEBROW), "BEST AGAINST");

    // A class without an icon shows "?" and an empty popover icon.
    BestAgainstBadge* mystery = strip.badges()[2];
    EXPECT_TRUE(mystery->class_pixmap().isNull());
    EXPECT_EQ(mystery->text().toStdString(), "?");
    mystery->popup()->present(mystery);
    EXPECT_TRUE(mystery->popup()->icon_label()->pixmap().isNull());
    priest->popup()->present(priest);
    EXPECT_FALSE(priest->popup()->icon_label()->pixmap().isNull());
    // Measured in device-independent units, so the check holds on a scaled screen, where 48 units
    // at ratio 2 are 96 pixels.
    EXPECT_EQ(priest->popup()->icon_label()->pixmap().deviceIndependentSize(), QSizeF(48, 48));
    priest->popup()->hide();
    mystery->popup()->hide();
}

TEST(BestAgainst, PopoversHangBelowAtTheScreenTop) {
    BadgeStage stage;
    BestAgainstBadge* badge = stage.badge(0);
    const QRect available = badge->screen()->availableGeometry();
    // With the window at the top of the usable screen and the strip at its upper edge, there is no
    // room for a popover above the badge.
    stage.window.move(available.left() + 200, available.top());
    stage.strip->move(40, 0);
    QCoreApplication::processEvents();
    BestAgainstPopup* popup = badge->popup();
    badge->show_details();
    EXPECT_TRUE(popup->below());
    // The last pixel row of a 34 pixel badge is row 33, so the popover starts 36 pixels below the
    // badge's top.
    EXPECT_EQ(popup->y(), badge->mapToGlobal(QPoint(0, badge->height() - 1)).y() + 3);
    // The arrow position is in the popover's own coordinates: the badge's middle column, 17 of 34,
    // less the popover's left edge.
    EXPECT_EQ(popup->arrow_x(), badge->mapToGlobal(QPoint(17, 0)).x() - popup->x());

    // Now some 420 pixels lie above the badge, 300 for the window and 120 for the strip, so the
    // popover fits there.
    stage.window.move(available.left() + 200, available.top() + 300);
    stage.strip->move(40, 120);
    QCoreApplication::processEvents();
    popup->reposition(badge);
    EXPECT_FALSE(popup->below());
    // Above the badge the gap is again 3 pixels, counted from the popover's bottom edge, so its
    // height is subtracted too.
    EXPECT_EQ(popup->y(), badge->mapToGlobal(QPoint(0, 0)).y() - popup->height() - 3);
    badge->hide_details();
}

TEST(BestAgainst, FocusOpensAndAnAncestorsWheelOrHideCloses) {
    BadgeStage stage;
    BestAgainstBadge* badge = stage.badge(1);
    badge->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(badge_test_wait([&] { return badge->popup()->isVisible(); }));
    // A wheel turn over any ancestor closes it, and the turn goes on.
    QWheelEvent turn(QPointF(10, 10), stage.window.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // The event goes straight to the window at (10, 10), well away from the badge, so the popover
    // must close because an ancestor received it.
    QCoreApplication::sendEvent(&stage.window, &turn);
    EXPECT_FALSE(badge->popup()->isVisible());

    badge->show_details();
    ASSERT_TRUE(badge->popup()->isVisible());
    stage.strip->hide();
    EXPECT_FALSE(badge->popup()->isVisible());
    stage.strip->show();
    // Focus is cleared first, so focus left from the earlier step cannot stand in for the click.
    badge->clearFocus();
    QTest::mouseClick(badge, Qt::LeftButton);
    EXPECT_TRUE(badge->popup()->isVisible());
    badge->hide_details();
}

TEST(BestAgainst, TheRouterKeepsThePopoverOfTheBadgeUnderTheCursor) {
    BadgeStage stage;
    BadgeHoverRouter* router = badge_hover_router();
    ASSERT_NE(router, nullptr);
    EXPECT_EQ(router->objectName().toStdString(), "_best_against_hover_router");
    EXPECT_EQ(router->parent(), QCoreApplication::instance());
    EXPECT_EQ(router, badge_hover_router());
    BestAgainstBadge* badge = stage.badge(1);

    QTest::mouseMove(badge, QPoint(17, 17));
    ASSERT_TRUE(badge_test_wait([&] { return router->active() == badge; }));
    EXPECT_TRUE(badge->pointer_hover());
    EXPECT_TRUE(badge->popup()->isVisible());
    EXPECT_TRUE(router->timer_running());

    // Over a neighbour: the neighbour's popover alone.
    BestAgainstBadge* other = stage.badge(0);
    QTest::mouseMove(other, QPoint(17, 17));
    ASSERT_TRUE(badge_test_wait([&] { return router->active() == other; }));
    // The old badge must be fully released once the router has switched, or two popovers would be
    // open together.
    EXPECT_FALSE(badge->pointer_hover());
    EXPECT_FALSE(badge->popup()->isVisible());
    EXPECT_TRUE(other->popup()->isVisible());

    QTest::mouseMove(&stage.window, QPoint(5, 5));
    ASSERT_TRUE(badge_test_wait([&] { return router->active() == nullptr; }));
    EXPECT_FALSE(other->popup()->isVisible());
    EXPECT_FALSE(other->pointer_hover());
    // The timer runs only while a badge is active, so it must stop once the cursor is over none.
    EXPECT_FALSE(router->timer_running());
}

TEST(BestAgainst, NoPopoverStaysOpenOverADropDownOrAnInactiveApplication) {
    BadgeStage stage;
    BadgeHoverRouter* router = badge_hover_router();
    BestAgainstBadge* badge = stage.badge(0);

    QTest::mouseMove(badge, QPoint(17, 17));
    ASSERT_TRUE(badge_test_wait([&] { return router->active() == badge; }));
    stage.picker->showPopup();
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    // The cursor still rests on the badge, so only the open drop-down can make the router let go.
    EXPECT_TRUE(badge_test_wait([&] { return !badge->popup()->isVisible() && router->active() == nullptr; }));
    stage.picker->hidePopup();
    QCoreApplication::processEvents();

    // Three pixels to the right of the last position, because a move to the same point would bring
    // no event.
    QTest::mouseMove(badge, QPoint(20, 17));
    ASSERT_TRUE(badge_test_wait([&] { return router->active() == badge && badge->popup()->isVisible(); }));
    test::set_application_state(Qt::ApplicationInactive);
    EXPECT_TRUE(badge_test_wait([&] { return !badge->popup()->isVisible() && router->active() == nullptr; }));
    EXPECT_FALSE(router->timer_running());
    // The state is shared by the whole process, so later tests would otherwise start inactive.
    test::set_application_state(Qt::ApplicationActive);
}

TEST(BestAgainst, ADestroyedBadgeLeavesTheRouterQuietly) {
    BadgeStage stage;
    BadgeHoverRouter* router = badge_hover_router();
    BestAgainstBadge* badge = stage.badge(2);
    // Read as a baseline, since the router is shared and the test only needs the count to fall by
    // one.
    const std::size_t registered = router->badge_count();
    QTest::mouseMove(badge, QPoint(17, 17));
    ASSERT_TRUE(badge_test_wait([&] { return router->active() == badge; }));
    // Deleted while active. No event runs before the next check, so the router must have dropped
    // its pointer by the time delete returns.
    delete badge;
    EXPECT_EQ(router->active(), nullptr);
    EXPECT_EQ(router->badge_count(), registered - 1);
    // A poll after the deletion must not reach for the badge that is gone.
    router->poll();
    EXPECT_EQ(router->active(), nullptr);
    EXPECT_FALSE(router->timer_running());
}

TEST(BestAgainst, ABurstOfEventsQueuesOnePoll) {
    BadgeStage stage;
    BadgeHoverRouter* router = badge_hover_router();
    // Lets any poll left over from showing the window run, so the count starts with none queued.
    QCoreApplication::processEvents();
    ASSERT_FALSE(router->poll_queued());
    const std::size_t before = router->scheduled_polls();
    // sendEvent delivers at once without returning to the event loop, so the queued poll cannot
    // run between the fifty moves and one poll must serve them all.
    for (int i = 0; i < 50; ++i) {
        QMouseEvent move(QEvent::MouseMove, QPointF(10 + i, 10), stage.window.mapToGlobal(QPointF(10 + i, 10)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&stage.window, &move);
    }
    EXPECT_EQ(router->scheduled_polls(), before + 1);
    EXPECT_TRUE(router->poll_queued());
    QCoreApplication::processEvents();
    EXPECT_FALSE(router->poll_queued());
}

TEST(BestAgainst, ABadgeOnTheScaledCanvasOpensFromTheCursorAlone) {
    test::set_application_state(Qt::ApplicationActive);
    auto* design = new QWidget;
    design->resize(1600, 900);
    auto* strip = new BestAgainstStrip(badge_test_records(), design);
    strip->move(400, 300);
    AspectCanvas canvas(design);
    // Half the design's 1600 x 900 in the same proportion, so the badge is shown scaled down and
    // its position has to be mapped through the canvas.
    canvas.resize(800, 450);
    canvas.move(100, 100);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    QApplication::setActiveWindow(&canvas);
    QCoreApplication::processEvents();
    BadgeHoverRouter* router = badge_hover_router();
    BestAgainstBadge* badge = strip->badges().at(0);

    const QPoint global = badge->mapToGlobal(QPoint(17, 17));
    // Guards the setup: if the mapped point missed the viewport, the wait below would fail for the
    // wrong reason.
    ASSERT_TRUE(canvas.viewport()->rect().contains(canvas.viewport()->mapFromGlobal(global)));
    // Only the cursor is placed and no mouse event is sent to the badge, so the router has to find
    // it by position.
    QCursor::setPos(global);
    ASSERT_TRUE(badge_test_wait([&] { return router->active() == badge; }));
    EXPECT_TRUE(badge->popup()->isVisible());

    // Outside the view's viewport the badge is no target.
    QCursor::setPos(canvas.mapToGlobal(QPoint(-40, -40)));
    // Polling by hand lets the next lines check the result without waiting for the timer.
    router->poll();
    EXPECT_EQ(router->active(), nullptr);
    EXPECT_FALSE(badge->popup()->isVisible());
    QCursor::setPos(QPoint(1, 1));
}

}  // namespace
}  // namespace lorvane::ui
