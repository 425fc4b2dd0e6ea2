#pragma once

// ManualEventLoop: the event loop of a test thread, run by hand. Posts from
// any thread queue up until the test runs them with run_posted (on the
// thread that stands for the owner's); wait_for_post waits for a worker's
// post. Delayed tasks and timers run on virtual time: advance(ms) moves the
// clock and fires what falls due, in time order (ties in the order they were
// armed). Every task runs through runtime::run_loop_task, so one that throws
// is reported and the next still runs.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "runtime/event_loop.h"

namespace lorvane::test {

// The default bound of run_until: it only ends a wait that would hang. A busy
// machine running many test programs at once can starve the real workers for
// tens of seconds, and sanitizer builds run them many times slower (a first
// capture step loads the whole card data), so the bound leaves room for both.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr std::chrono::milliseconds RUN_UNTIL_LIMIT = std::chrono::seconds(120);
#else
inline constexpr std::chrono::milliseconds RUN_UNTIL_LIMIT = std::chrono::seconds(60);
#endif

class ManualEventLoop final : public runtime::EventLoop {
public:
    ManualEventLoop();
    ~ManualEventLoop() override;

    void post(runtime::LoopTask task) override;
    void post_after(std::chrono::milliseconds delay, runtime::LoopTask task) override;
    [[nodiscard]] std::unique_ptr<runtime::LoopTimer> make_timer(runtime::LoopTask on_timeout) override;
    // The virtual time in seconds (0 at first).
    [[nodiscard]] double monotonic() const override;

    // Runs the tasks queued when it is called (not those they post); the
    // number run.
    std::size_t run_posted();
    // Waits until a task is queued; false when none came within the time.
    bool wait_for_post(std::chrono::milliseconds timeout);
    // Waits for posts and runs them until `done` answers true; false when the
    // time ran out first. `done` is checked before each wait.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = RUN_UNTIL_LIMIT);
    // Tasks queued and not yet run.
    [[nodiscard]] std::size_t posted() const;

    // Moves the virtual time forward and fires the delayed tasks and timers
    // that fall due, in time order; a repeating timer fires once per elapsed
    // interval (an interval of 0 counts as 1 ms). Posted tasks are left for
    // run_posted.
    void advance(std::chrono::milliseconds elapsed);
    // Delayed tasks and active timers still waiting.
    [[nodiscard]] std::size_t scheduled() const;

private:
    // The queue, the schedule and the clock, shared with the loop's timers so
    // that a timer may outlive the loop object.
    struct Core;
    class Timer;
    std::shared_ptr<Core> core_;
};

}  // namespace lorvane::test
