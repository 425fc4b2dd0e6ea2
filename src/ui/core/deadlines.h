#pragma once

// Qt timers that deliver wall-clock deadlines: the publication timer, which
// fires once after every slot of a fixed grid of epoch time, and the arming of
// a single-shot timer for one deadline.

#include <functional>
#include <optional>

class QObject;
class QTimer;

namespace lorvane::ui {

// Makes the timer, owned by the parent; the default makes a plain QTimer.
using TimerFactory = std::function<QTimer*(QObject* parent)>;
// Wall-clock seconds since the epoch; the default reads the system clock.
using WallClock = std::function<double()>;

// A single-shot precise timer, owned by the parent and armed for the first
// slot of the grid delay + k * period after the current wall time (100 ms past
// it, at least 1 s away). On every timeout the callback runs and the timer is
// armed for the next slot, also when the callback throws; whatever it throws
// is reported, never passed to Qt. Stopping the timer ends the cycle. A period
// that is not finite and above 0, or a delay that is not finite, is a
// ValueError before any timer is made. The main window makes the public
// snapshot refresh with the defaults and the personal publication refresh
// with period 10800.
QTimer* fixed_publication_timer(QObject* parent, std::function<void()> callback, double period = 1800,
                                double delay = 300, TimerFactory factory = {}, WallClock wall_clock = {});

// Stops the timer; with a deadline, starts it again for the milliseconds from
// now (default the system wall time) to the deadline, rounded up, at least 1.
void arm_deadline(QTimer* timer, std::optional<double> deadline, std::optional<double> now = std::nullopt);

}  // namespace lorvane::ui
