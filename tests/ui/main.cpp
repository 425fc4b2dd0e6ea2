// The Qt test program: one application object for every test, made before
// GoogleTest runs. A QApplication serves the widget tests and the core ones.
// After the last test the named threads are joined while the application
// object still lives, as the program joins them before its statics go.
#include <QApplication>
#include <QtGui/private/qguiapplication_p.h>
#include <QtTest/qtestmouse.h>

#include <gtest/gtest.h>

#include "main/named_threads_joined.h"
#include "ui/core/stall_monitor.h"

namespace {

// Every test starts with no mouse button held. A press or double click that a
// test never released stayed held, in QTest's record and in the
// application's, for every later test of the program: QTest's moves then sent
// drag events to the held widget instead of moving the cursor, and
// cursor-driven and hover cases failed only in some orders.
class MouseButtonsReleased : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        QTestPrivate::qtestMouseButtons = Qt::NoButton;
        QGuiApplicationPrivate::mouse_buttons = Qt::NoButton;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // It times its deliveries for a stall monitor, as the desktop's does.
    lorvane::ui::StallTimedApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new lorvane::test::NamedThreadsJoined);
    ::testing::UnitTest::GetInstance()->listeners().Append(new MouseButtonsReleased);
    return RUN_ALL_TESTS();
}
