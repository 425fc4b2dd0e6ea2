#pragma once

// Sets the application state the way the platform does: the offscreen
// platform never leaves the active state by itself.

#include <QGuiApplication>
#include <qpa/qwindowsysteminterface.h>

namespace lorvane::test {

inline void set_application_state(Qt::ApplicationState state) {
    QWindowSystemInterface::handleApplicationStateChanged(state, true);
    QWindowSystemInterface::flushWindowSystemEvents();
}

}  // namespace lorvane::test
