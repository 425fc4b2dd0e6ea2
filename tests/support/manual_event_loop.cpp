/*
 * Runs queued tasks on demand and fires delayed ones on a virtual millisecond clock. The queue,
 * the schedule and the clock sit in one mutex-guarded core, which the loop and its timers share by
 * shared_ptr. Posts go to the queue and wake waiters; delayed tasks and timer firings become
 * entries of one schedule, which advance searches for the earliest due. A stopped or restarted
 * timer leaves its old entry in place, voided by a generation number. Tasks and timer callbacks
 * run with the mutex released, so they may call back into the loop.
 */
#include "support/manual_event_loop.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace lorvane::test {

namespace {

// Owned by the Timer and held only weakly by schedule entries, so a destroyed timer's pending
// firing finds nothing to lock and is dropped.
struct TimerState {
    explicit TimerState(runtime::LoopTask callback) : on_timeout(std::move(callback)) {}
    // Never changed after construction, so a firing may call it unlocked.
    const runtime::LoopTask on_timeout;
    // Guarded by the core's mutex.
    bool active = false;
    bool repeating = false;
    std::int64_t interval = 0;
    // Raised by every start and stop; armed firings of older generations are void.
    std::uint64_t generation = 0;
};

struct Scheduled {
    // Virtual milliseconds, on the same scale as Core::now.
    std::int64_t due = 0;
    // Breaks ties between equal due times: the entry armed first fires first.
    std::uint64_t order = 0;
    runtime::LoopTask task;             // a delayed task, or
    std::weak_ptr<TimerState> timer;    // a timer's firing
    std::uint64_t generation = 0;       // of that timer's start
};

}  // namespace

struct ManualEventLoop::Core {
    mutable std::mutex mutex;
    std::condition_variable posted_cv;
    std::deque<runtime::LoopTask> queue;  // guarded by mutex
    std::vector<Scheduled> schedule;      // guarded by mutex
    std::int64_t now = 0;                 // guarded by mutex
    std::uint64_t order = 0;              // guarded by mutex

    // Caller holds mutex.
    void arm(std::int64_t due, runtime::LoopTask task, std::weak_ptr<TimerState> timer, std::uint64_t generation) {
        schedule.push_back(Scheduled{due, ++order, std::move(task), std::move(timer), generation});
    }

    // Caller holds mutex: the entry still stands for something to fire.
    [[nodiscard]] static bool live(const Scheduled& entry) {
        // A delayed task cannot be cancelled, so an entry holding one is live until it fires.
        if (entry.task) return true;
        const auto state = entry.timer.lock();
        return state && state->active && state->generation == entry.generation;
    }
};

class ManualEventLoop::Timer final : public runtime::LoopTimer {
public:
    Timer(std::shared_ptr<Core> core, runtime::LoopTask on_timeout)
        : core_(std::move(core)), state_(std::make_shared<TimerState>(std::move(on_timeout))) {}
    // Takes the core's mutex through stop(), so a Timer must not be destroyed while that mutex is
    // held.
    ~Timer() override { stop(); }

    // Starting a running timer restarts it: the raised generation voids the pending entry and a
    // new one is armed from the current virtual time. With an interval of 50, a start at 100 and
    // another at 120, the entry due at 150 is skipped and the one due at 170 fires.
    void start(std::chrono::milliseconds interval, bool repeating) override {
        const std::lock_guard hold(core_->mutex);
        const std::int64_t ms = std::max<std::int64_t>(0, interval.count());
        state_->active = true;
        state_->repeating = repeating;
        state_->interval = ms;
        ++state_->generation;
        core_->arm(core_->now + ms, {}, state_, state_->generation);
    }

    void stop() override {
        const std::lock_guard hold(core_->mutex);
        state_->active = false;
        ++state_->generation;
    }

    [[nodiscard]] bool active() const override {
        const std::lock_guard hold(core_->mutex);
        return state_->active;
    }

private:
    std::shared_ptr<Core> core_;
    std::shared_ptr<TimerState> state_;
};

ManualEventLoop::ManualEventLoop() : core_(std::make_shared<Core>()) {}

ManualEventLoop::~ManualEventLoop() {
    // Tasks may hold what holds this loop; dropping them breaks such cycles.
    std::deque<runtime::LoopTask> queue;
    std::vector<Scheduled> schedule;
    {
        // The containers are emptied under the lock but destroyed after it is released: a dropped
        // task may own a Timer, whose destructor locks this same mutex.
        const std::lock_guard hold(core_->mutex);
        queue.swap(core_->queue);
        schedule.swap(core_->schedule);
    }
}

void ManualEventLoop::post(runtime::LoopTask task) {
    {
        const std::lock_guard hold(core_->mutex);
        core_->queue.push_back(std::move(task));
    }
    core_->posted_cv.notify_all();
}

// Does not wake waiters, since nothing reaches the posted queue. Even a delay of 0 runs only in a
// later step of advance.
void ManualEventLoop::post_after(std::chrono::milliseconds delay, runtime::LoopTask task) {
    const std::lock_guard hold(core_->mutex);
    core_->arm(core_->now + std::max<std::int64_t>(0, delay.count()), std::move(task), {}, 0);
}

std::unique_ptr<runtime::LoopTimer> ManualEventLoop::make_timer(runtime::LoopTask on_timeout) {
    return std::make_unique<Timer>(core_, std::move(on_timeout));
}

double ManualEventLoop::monotonic() const {
    const std::lock_guard hold(core_->mutex);
    return static_cast<double>(core_->now) / 1000.0;
}

std::size_t ManualEventLoop::run_posted() {
    std::deque<runtime::LoopTask> batch;
    {
        const std::lock_guard hold(core_->mutex);
        // Taking the whole queue in one swap lets the batch run unlocked; a task that posts
        // appends to the fresh queue, not to the one being iterated.
        batch.swap(core_->queue);
    }
    for (const runtime::LoopTask& task : batch) runtime::run_loop_task(task);
    return batch.size();
}

bool ManualEventLoop::wait_for_post(std::chrono::milliseconds timeout) {
    std::unique_lock hold(core_->mutex);
    // The predicate is tested under the lock before waiting, so an earlier post counts and a
    // spurious wakeup does not end the wait.
    return core_->posted_cv.wait_for(hold, timeout, [this] { return !core_->queue.empty(); });
}

// The timeout is real time, fixed once for all rounds. Virtual time stands still here, so a
// condition that depends on a delayed task or timer needs advance.
bool ManualEventLoop::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        {
            std::unique_lock hold(core_->mutex);
            if (!core_->posted_cv.wait_until(hold, deadline, [this] { return !core_->queue.empty(); })) {
                // `done` is the caller's code and may call posted() or other methods that lock
                // this mutex. It is asked once more because another thread may have met the
                // condition during the wait.
                hold.unlock();
                return done();
            }
        }
        (void)run_posted();
    }
    return true;
}

std::size_t ManualEventLoop::posted() const {
    const std::lock_guard hold(core_->mutex);
    return core_->queue.size();
}

// The schedule is searched afresh each round, so what a callback arms within the span still fires
// in this call. From time 0, advance(100) with a repeating 30 ms timer fires at 30, 60 and 90,
// then sets the clock to 100 and leaves the entry for 120.
void ManualEventLoop::advance(std::chrono::milliseconds elapsed) {
    std::int64_t target = 0;
    {
        const std::lock_guard hold(core_->mutex);
        target = core_->now + std::max<std::int64_t>(0, elapsed.count());
    }
    for (;;) {
        runtime::LoopTask task;
        std::shared_ptr<TimerState> timer;
        {
            const std::lock_guard hold(core_->mutex);
            auto& schedule = core_->schedule;
            auto next = schedule.end();
            for (auto it = schedule.begin(); it != schedule.end(); ++it) {
                if (it->due > target) continue;
                if (next == schedule.end() || it->due < next->due ||
                    (it->due == next->due && it->order < next->order)) {
                    next = it;
                }
            }
            if (next == schedule.end()) {
                core_->now = target;
                return;
            }
            Scheduled entry = std::move(*next);
            schedule.erase(next);
            // The callback sees the clock at its own due time, so delays it starts count from
            // there and not from the target.
            core_->now = std::max(core_->now, entry.due);
            if (entry.task) {
                task = std::move(entry.task);
            } else {
                // This strong reference keeps the callback alive through the call, even if it
                // destroys its own Timer.
                timer = entry.timer.lock();
                if (!timer || !timer->active || timer->generation != entry.generation) continue;
                if (timer->repeating) {
                    // Rearmed before the callback runs and under the same generation, so a stop()
                    // inside the callback voids this next firing. The minimum of 1 ms keeps a zero
                    // interval from falling due at the same instant forever.
                    core_->arm(entry.due + std::max<std::int64_t>(1, timer->interval), {}, timer, entry.generation);
                } else {
                    // Cleared before the callback, which can therefore start the timer again
                    // without having that undone afterwards.
                    timer->active = false;
                }
            }
        }
        // Outside the lock: the task may post, arm or stop timers.
        runtime::run_loop_task(timer ? timer->on_timeout : task);
    }
}

std::size_t ManualEventLoop::scheduled() const {
    const std::lock_guard hold(core_->mutex);
    // Voided entries stay in the vector until they fall due, so its plain size would count too
    // many.
    return static_cast<std::size_t>(std::count_if(core_->schedule.begin(), core_->schedule.end(), Core::live));
}

}  // namespace lorvane::test
