#pragma once

// EventLoop: the event loop of an owner thread (the GUI thread in the
// application), as the Qt-free controllers see it. A controller that stands in
// for a window takes one and hands every result back to its owner through
// `post`; its timers come from `make_timer`. The window gives the Qt form
// (ui::QtEventLoop), tests a loop they run by hand (test::ManualEventLoop).
//
// Rules every implementation keeps:
// - `post` may be called from any thread; the task runs later on the loop's
//   thread, never inside `post` itself.
// - `post_after` and `make_timer` are called on the loop's thread; timers are
//   started, stopped and destroyed there too, and destroying one stops it.
// - A task or timer callback that throws is reported with report_uncaught
//   (run_loop_task below) and never passed on: the next task still runs.

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

namespace lorvane::runtime {

using LoopTask = std::function<void()>;

// The place name that reports of a failed loop task carry.
inline constexpr std::string_view LOOP_TASK_WHERE = "event loop task";

// A timer of one event loop; its callback runs on the loop's thread.
class LoopTimer {
public:
    // Implementations stop the timer here: nothing fires after destruction.
    virtual ~LoopTimer() = default;
    LoopTimer() = default;
    LoopTimer(const LoopTimer&) = delete;
    LoopTimer& operator=(const LoopTimer&) = delete;

    // (Re)starts the timer: it fires `interval` from now, and again every
    // `interval` when repeating. Starting an active timer restarts it.
    virtual void start(std::chrono::milliseconds interval, bool repeating) = 0;
    virtual void stop() = 0;
    // True from start until stop, or until a single-shot timer has fired.
    [[nodiscard]] virtual bool active() const = 0;
};

class EventLoop {
public:
    virtual ~EventLoop() = default;
    EventLoop() = default;
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Any thread: runs the task later on the loop's thread.
    virtual void post(LoopTask task) = 0;
    // Loop thread: runs the task once, `delay` from now.
    virtual void post_after(std::chrono::milliseconds delay, LoopTask task) = 0;
    // Loop thread: a stopped timer that calls `on_timeout` each time it fires.
    [[nodiscard]] virtual std::unique_ptr<LoopTimer> make_timer(LoopTask on_timeout) = 0;
    // Seconds of the loop's monotonic clock (only differences mean anything).
    [[nodiscard]] virtual double monotonic() const = 0;
};

// Runs a task of a loop: an error it throws goes to report_uncaught with
// LOOP_TASK_WHERE and stops there. An empty task does nothing.
void run_loop_task(const LoopTask& task) noexcept;

}  // namespace lorvane::runtime
