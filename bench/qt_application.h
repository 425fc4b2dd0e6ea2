#pragma once

// One offscreen widget application for the whole benchmark program; the
// painting benchmarks and the window benchmarks share it.

#include <QApplication>
#include <QByteArray>

namespace lorvane::bench {

inline void ensure_widget_application() {
    static QApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "lorvane_bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)application;
}

}  // namespace lorvane::bench
