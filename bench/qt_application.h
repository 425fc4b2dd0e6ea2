#pragma once

// One offscreen widget application for the whole benchmark program; the
// painting benchmarks and the window benchmarks share it.

#include <QByteArray>

#include "ui/core/stall_monitor.h"

namespace lorvane::bench {

inline void ensure_widget_application() {
    static QApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "lorvane_bench";
        static char* argv[] = {name, nullptr};
        // It times its deliveries for a stall monitor, as the desktop's does.
        return new lorvane::ui::StallTimedApplication(argc, argv);
    }();
    (void)application;
}

}  // namespace lorvane::bench
