// The motion lifecycle with real widgets, animations and timers: hidden
// pages, minimized windows, the application's state and the owner's rules.
#include "ui/canvas/motion_lifecycle.h"

#include <QMainWindow>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "base/error.h"
#include "support/expect_error.h"
#include "ui/canvas/aspect_canvas.h"
#include "ui/support/application_state.h"

namespace lorvane::ui {
namespace {

// The value runs evenly from 0 to 100, so it tells how far the animation has come: 200 ms into a
// 400 ms run it is 50. A loop count of -1 repeats without end. The parent owns the animation.
QVariantAnimation* motion_test_animation(QObject* parent, int duration, int loops) {
    auto* animation = new QVariantAnimation(parent);
    animation->setStartValue(0);
    animation->setEndValue(100);
    animation->setDuration(duration);
    animation->setLoopCount(loops);
    return animation;
}

// A surface on the first page of a stack in a main window, with a looping
// glow, a 400 ms transition and a 100 ms timer.
struct MotionStage {
    // The members build on one another in this order: the page before the surface, the surface
    // before its animations and timer. The stack takes over both pages and the window takes over
    // the stack, so destroying the window deletes them all.
    QMainWindow window;
    QStackedWidget* stack = new QStackedWidget;
    QWidget* page = new QWidget;
    QWidget* other = new QWidget;
    QWidget* surface = new QWidget(page);
    int inactive_runs = 0;
    // Null until the constructor has shown the window, so that the controller first meets its
    // surface when it is visible.
    MotionLifecycleController* motion = nullptr;
    QVariantAnimation* loop = motion_test_animation(surface, 1000, -1);
    QVariantAnimation* finite = motion_test_animation(surface, 400, 1);
    QTimer* timer = new QTimer(surface);

    explicit MotionStage(bool require_app_active = true) {
        auto* layout = new QVBoxLayout(page);
        layout->addWidget(surface);
        stack->addWidget(page);
        stack->addWidget(other);
        window.setCentralWidget(stack);
        window.resize(400, 300);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        motion = new MotionLifecycleController(surface, {}, require_app_active, [this] { ++inactive_runs; });
        // The timer gets an interval but no start here: running it is left to the controller,
        // whereas the owner starts the loop below.
        timer->setInterval(100);
        motion->watch_animation(loop);
        motion->watch_animation(finite);
        motion->watch_timer(timer);
        loop->start();
    }
    // Hides the surface through its page, without a hide call on the surface itself.
    void hide_page() {
        stack->setCurrentIndex(1);
        QCoreApplication::processEvents();
    }
    void show_page() {
        stack->setCurrentIndex(0);
        QCoreApplication::processEvents();
    }
    [[nodiscard]] bool running() const {
        return loop->state() == QAbstractAnimation::Running && timer->isActive();
    }
    // Not the opposite of running: with the loop stopped and the timer still active both are
    // false, so a half-finished change fails either check.
    [[nodiscard]] bool stopped() const {
        return loop->state() == QAbstractAnimation::Stopped && !timer->isActive();
    }
};

TEST(MotionLifecycle, StopsOnAHiddenPageAndSettlesTheInterruptedTransition) {
    MotionStage stage;
    ASSERT_TRUE(stage.motion->is_active());
    EXPECT_TRUE(stage.running());
    stage.finite->start();
    // Halfway, at value 50, so the 100 expected below can only come from settling the transition
    // at its end.
    stage.finite->setCurrentTime(200);
    ASSERT_EQ(stage.finite->state(), QAbstractAnimation::Running);

    stage.hide_page();
    EXPECT_FALSE(stage.motion->is_active());
    EXPECT_TRUE(stage.stopped());
    EXPECT_EQ(stage.finite->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(stage.finite->currentValue().toInt(), 100);

    stage.show_page();
    EXPECT_TRUE(stage.running());
    // The loop resumes with the page but the transition does not: it was settled, not paused.
    EXPECT_EQ(stage.finite->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(stage.finite->currentValue().toInt(), 100);

    // A transition started while hidden is at its end at once.
    stage.hide_page();
    // Rewound first, so that the end value below comes from this start and not from the earlier
    // settling.
    stage.finite->setCurrentTime(0);
    stage.finite->start();
    EXPECT_EQ(stage.finite->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(stage.finite->currentTime(), 400);
    EXPECT_EQ(stage.finite->currentValue().toInt(), 100);

    // The owner's stop of the loop is kept when the page returns.
    stage.show_page();
    // Stopped by the owner while visible, so the controller must not take it for a loop that it
    // stopped itself. The timer, which the owner left alone, does come back.
    stage.loop->stop();
    stage.hide_page();
    stage.show_page();
    EXPECT_EQ(stage.loop->state(), QAbstractAnimation::Stopped);
    EXPECT_TRUE(stage.timer->isActive());
}

TEST(MotionLifecycle, RunsOnceForEachTurnToInactive) {
    MotionStage stage;
    stage.hide_page();
    // The surface is already inactive through its page, so this second reason must not run the
    // callback again.
    stage.surface->hide();
    QCoreApplication::processEvents();
    EXPECT_EQ(stage.inactive_runs, 1);
    // An explicitly hidden widget does not return with its page, so both causes have to be undone
    // before the motion resumes.
    stage.surface->show();
    stage.show_page();
    EXPECT_TRUE(stage.running());
    stage.hide_page();
    EXPECT_EQ(stage.inactive_runs, 2);
    // The controller must keep no timer object of its own as a child, neither to poll the state
    // nor to delay its reaction.
    EXPECT_TRUE(stage.motion->findChildren<QTimer*>().isEmpty());
}

TEST(MotionLifecycle, StopsInAMinimizedWindowAndResumesAfterwards) {
    MotionStage stage;
    stage.window.showMinimized();
    // The window system may minimize the window some time after the request, so the test waits for
    // the state before it checks the motion.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.window.isMinimized(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(stage.stopped());
    stage.window.showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stage.window.isMinimized(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(stage.running());
}

TEST(MotionLifecycle, FollowsTheApplicationStateUnlessTheSurfaceOptsOut) {
    MotionStage stage;
    // Same stage, but its controller does not require an active application, so the state change
    // below must leave it running.
    MotionStage overlay(false);
    ASSERT_TRUE(stage.running());
    ASSERT_TRUE(overlay.running());
    test::set_application_state(Qt::ApplicationInactive);
    EXPECT_TRUE(stage.stopped());
    EXPECT_TRUE(overlay.running());
    test::set_application_state(Qt::ApplicationActive);
    EXPECT_TRUE(stage.running());
}

TEST(MotionLifecycle, StartsWantedTimersAndRefusesForeignOnes) {
    MotionStage stage;
    QTimer foreign;
    test::expect_error<MissingKeyError>([&] { stage.motion->restart_timer(&foreign); }, TIMER_NOT_OWNED);
    test::expect_error<MissingKeyError>([&] { stage.motion->restart_timer(&foreign); },
                                        "Timer is not owned by this motion controller");

    bool wanted = false;
    auto* voice = new QTimer(stage.surface);
    voice->setInterval(5000);
    stage.motion->watch_timer(voice, [&wanted] { return wanted; });
    EXPECT_FALSE(voice->isActive());
    // A restart has to ask the predicate as well: while it answers false, even an explicit request
    // starts nothing.
    stage.motion->restart_timer(voice);
    EXPECT_FALSE(voice->isActive());
    wanted = true;
    // The predicate is a plain callback that announces no change, so sync is what makes the
    // controller ask it again.
    stage.motion->sync(Qt::ApplicationActive, 3);
    EXPECT_TRUE(voice->isActive());
    stage.motion->restart_timer(voice);
    EXPECT_TRUE(voice->isActive());

    // Registered while visible and active: started at once.
    auto* glint = new QTimer(stage.surface);
    stage.motion->watch_timer(glint);
    EXPECT_TRUE(glint->isActive());
    // Deleted while still registered: the next change of state must pass over the dead timer and
    // still stop the other one.
    delete glint;
    stage.hide_page();
    EXPECT_FALSE(voice->isActive());
}

TEST(MotionLifecycle, WatchesTheWindowsThatCarryACanvasSurface) {
    QMainWindow window;
    auto* design = new QWidget;
    auto* canvas = new AspectCanvas(design, &window);
    window.setCentralWidget(canvas);
    auto* surface = new QWidget(design);
    surface->show();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    MotionLifecycleController motion(surface);
    const std::vector<QPointer<QWidget>>& watched = motion.watched_windows();
    // The list runs from the inside out. The canvas shows design in its scene, so the surface's
    // parents end at design; the canvas and the main window have to be found through the view.
    ASSERT_EQ(watched.size(), 3U);
    EXPECT_EQ(watched[0].data(), design);
    EXPECT_EQ(watched[1].data(), canvas);
    EXPECT_EQ(watched[2].data(), &window);
    EXPECT_TRUE(motion.is_active());

    // The controller lives as long as its surface.
    auto* own = new MotionLifecycleController(surface);
    EXPECT_EQ(own->parent(), surface);
}

}  // namespace
}  // namespace lorvane::ui
