// The Qt test program: one application object for every test, made before
// GoogleTest runs. A QApplication serves the widget tests and the core ones.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
