// The Qt test program: one application object for every test, made before
// GoogleTest runs. A QApplication serves the widget tests and the core ones.
// After the last test the named threads are joined while the application
// object still lives, as the program joins them before its statics go.
#include <QApplication>

#include <gtest/gtest.h>

#include "main/named_threads_joined.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new lorvane::test::NamedThreadsJoined);
    return RUN_ALL_TESTS();
}
