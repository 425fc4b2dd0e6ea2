/*
 * Turns wall-clock deadlines into intervals for single-shot timers. The publication timer works
 * out its wait from the clock again after each timeout, so lateness and the callback's run time do
 * not add up over the cycles. Its timeout closure shares ownership of the schedule and clock,
 * which therefore live as long as the connection.
 */
#include "ui/core/deadlines.h"

#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <utility>

#include "runtime/profile/clock.h"
#include "runtime/profile/publication_refresh_planner.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {

namespace {

inline constexpr const char* PUBLICATION = "publication";

// QTimer takes an int, so a wait above 2147483647 ms, about 24.8 days, is cut to that and the
// timer fires ahead of its deadline.
int timer_interval(std::int64_t wait_ms) { return static_cast<int>(std::min<std::int64_t>(wait_ms, INT_MAX)); }

// Everything one publication timer needs to arm itself again.
struct PublicationCycle {
    runtime::PublicationRefreshPlanner::Schedules schedules;
    WallClock wall_clock;

    [[nodiscard]] int next_wait() const {
        const auto plan = runtime::PublicationRefreshPlanner().plan(schedules, {}, wall_clock());
        return timer_interval(plan.at(PUBLICATION).wait_ms);
    }
};

}  // namespace

QTimer* fixed_publication_timer(QObject* parent, std::function<void()> callback, double period, double delay,
                                TimerFactory factory, WallClock wall_clock) {
    // next_wait() calls the clock without testing it, so an empty one is replaced first.
    if (!wall_clock) wall_clock = [] { return runtime::SYSTEM_CLOCK.wall_time(); };
    auto cycle = std::make_shared<const PublicationCycle>(
        PublicationCycle{{{PUBLICATION, runtime::RefreshSchedule{period, delay}}}, std::move(wall_clock)});
    // Plan first: a bad schedule or clock fails before a timer exists.
    const int first_wait = cycle->next_wait();

    QTimer* timer = factory ? factory(parent) : new QTimer(parent);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer,
                     guarded("publication timer", [timer, cycle, callback = std::move(callback)] {
                         // Armed again also when the callback throws; arming
                         // reports its own failures so none escapes the guard.
                         const auto rearm = qScopeGuard([&] {
                             // Runs when the callback has finished, so its duration is already in
                             // the clock. With period 1800 and delay 300, a callback that ends at
                             // 2105.1 s is followed by a wait of 1795 s, to 100 ms past the slot
                             // at 3900.
                             auto arm = [&] { timer->start(cycle->next_wait()); };
                             run_guarded("publication timer arming", arm);
                         });
                         if (callback) callback();
                     }));
    timer->start(first_wait);
    return timer;
}

void arm_deadline(QTimer* timer, std::optional<double> deadline, std::optional<double> now) {
    if (timer == nullptr) return;
    // Stopped before the deadline is looked at, so passing no deadline cancels the pending one.
    // The single-shot setting is left to the caller; a repeating timer would keep firing at the
    // same interval.
    timer->stop();
    if (!deadline) return;
    const double at = now ? *now : runtime::SYSTEM_CLOCK.wall_time();
    timer->start(timer_interval(runtime::deadline_wait_ms(*deadline, at)));
}

}  // namespace lorvane::ui
