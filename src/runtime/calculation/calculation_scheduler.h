#pragma once

// CalculationScheduler: the bounded admission of pure calculations. At most
// `max_workers` run at once, of which at most `background_limit` have a
// submitted priority below 2; at most `max_pending` wait. The waiting job with
// the highest aged priority, min(3, priority + dispatches since it was
// submitted / 8), starts next, ties to the oldest. A running job is never
// interrupted; only waiting jobs can be withdrawn.
//
// Every admitted job runs on a new thread from the thread factory and keeps
// the scheduler alive until its key is released, so a job may outlive every
// other holder of the scheduler.
//
// Locking: one reentrant lock guards the maps and counters; the recorder's
// samples are written under it (the recorder's lock is innermost). Callbacks
// and thread starts run outside it, so a callback may submit again. Callers
// may hold their own lock around submit and cancel (the calculation channel
// does): channel lock, then this lock.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "runtime/calculation/performance_recorder.h"

namespace lorvane::runtime {

class ResultBuffer;

inline constexpr std::string_view INVALID_CALCULATION_PRIORITY = "Invalid calculation priority";
inline constexpr std::string_view CALCULATION_SCHEDULER_CLOSED = "Calculation scheduler is closed";
inline constexpr std::string_view CALCULATION_KEY_SCHEDULED = "Calculation key is already scheduled";
inline constexpr std::string_view CALCULATION_QUEUE_BUDGET_EXCEEDED = "Calculation queue budget exceeded";
inline constexpr std::string_view EXPECTED_POSITIVE_WORKER_BUDGET = "Expected positive worker budget";
inline constexpr std::string_view INVALID_BACKGROUND_BUDGET = "Invalid background budget";
inline constexpr std::string_view INVALID_PENDING_BUDGET = "Invalid pending budget";

inline constexpr std::string_view DEFAULT_CALCULATION_NAME = "calculation";
// The prefix of every calculation thread's name.
inline constexpr std::string_view CALCULATION_THREAD_PREFIX = "Lorvane ";

// Priorities 0 and 1 are background work, 2 and 3 interactive.
inline constexpr int MIN_CALCULATION_PRIORITY = 0;
inline constexpr int MAX_CALCULATION_PRIORITY = 3;
inline constexpr int INTERACTIVE_PRIORITY = 2;
// A waiting job gains one priority level per this many dispatches.
inline constexpr std::int64_t AGING_DISPATCHES = 8;

// A one-way flag, set when the job is withdrawn or dropped at close.
class CalculationCancellation {
public:
    [[nodiscard]] bool cancelled() const noexcept { return flag_.load(std::memory_order_acquire); }
    void cancel() noexcept { flag_.store(true, std::memory_order_release); }

private:
    std::atomic<bool> flag_{false};
};

using CalculationOperation = std::function<void()>;
using CalculationCancelled = std::function<void()>;
using CalculationFailed = std::function<void(std::exception_ptr)>;

// One submitted job, never changed after submission.
struct ScheduledCalculation {
    std::string key;
    CalculationOperation operation;
    CalculationCancelled cancelled;
    CalculationFailed failed;
    int priority = 0;
    std::int64_t sequence = 0;            // submission number, from 1
    std::int64_t queued_at_dispatch = 0;  // the dispatch count at submission
    std::shared_ptr<CalculationCancellation> token;
    std::string name;
    double enqueued_at = 0;  // monotonic seconds at submission

    [[nodiscard]] bool background() const noexcept { return priority < INTERACTIVE_PRIORITY; }
    // min(3, priority + (dispatches - queued_at_dispatch) / 8).
    [[nodiscard]] int aged_priority(std::int64_t dispatches) const noexcept;
};

class CalculationQueueFull : public StateError {
public:
    CalculationQueueFull() : StateError(std::string(CALCULATION_QUEUE_BUDGET_EXCEEDED)) {}
};

// Starts a thread with that name running the body; a throw means the thread
// could not be started.
using ThreadFactory = std::function<void(std::string name, std::function<void()> body)>;

struct CalculationSchedulerOptions {
    int max_workers = 2;
    int background_limit = 1;
    int max_pending = 64;
    // Empty: start_named_thread.
    ThreadFactory thread_factory;
    // Null: a new recorder with the default limit.
    std::shared_ptr<PerformanceRecorder> timings;
    // Monotonic seconds; empty: the steady clock.
    std::function<double()> monotonic;
};

struct CalculationSchedulerState {
    std::int64_t running = 0;
    std::int64_t queued = 0;
    std::int64_t background = 0;  // running jobs with priority below 2
    bool closed = false;

    friend bool operator==(const CalculationSchedulerState&, const CalculationSchedulerState&) = default;
};

class CalculationScheduler : public std::enable_shared_from_this<CalculationScheduler> {
    struct Passkey {};

public:
    // The budgets are checked in the order workers, background, pending.
    [[nodiscard]] static std::shared_ptr<CalculationScheduler> create(CalculationSchedulerOptions options = {});
    CalculationScheduler(Passkey, CalculationSchedulerOptions options);
    CalculationScheduler(const CalculationScheduler&) = delete;
    CalculationScheduler& operator=(const CalculationScheduler&) = delete;

    [[nodiscard]] int max_workers() const noexcept { return max_workers_; }
    [[nodiscard]] int background_limit() const noexcept { return background_limit_; }
    [[nodiscard]] int max_pending() const noexcept { return max_pending_; }
    // The recorder of this scheduler, shared by the channels that use it.
    [[nodiscard]] const std::shared_ptr<PerformanceRecorder>& timings() const noexcept { return timings_; }

    // Queues the job and starts whatever may start. Refusals raise here and
    // leave no trace: a priority outside 0..3 (checked first, also when
    // closed), a closed scheduler, a key already waiting or running, a full
    // queue (CalculationQueueFull).
    std::shared_ptr<CalculationCancellation> submit(std::string key, CalculationOperation operation, int priority = 0,
                                                    CalculationCancelled cancelled = {},
                                                    CalculationFailed failed = {},
                                                    std::string name = std::string(DEFAULT_CALCULATION_NAME));

    // Withdraws a waiting job: its token is set and its cancelled callback
    // runs here. False when the key is not waiting (absent or running).
    bool cancel(const std::string& key);

    [[nodiscard]] CalculationSchedulerState state() const;

    // Stops admission and drops every waiting job, calling their cancelled
    // callbacks in submission order. Running jobs go on to their end.
    void close();

private:
    using Job = std::shared_ptr<const ScheduledCalculation>;

    [[nodiscard]] Job choose_locked();
    void dispatch();
    void run(const Job& job) noexcept;
    void release(const std::string& key) noexcept;
    void remove_running_locked(const std::string& key);
    [[nodiscard]] double monotonic() const { return monotonic_(); }
    static void notify_failed(const ScheduledCalculation& job, std::exception_ptr error) noexcept;
    static void notify_cancelled(const ScheduledCalculation& job) noexcept;

    const int max_workers_;
    const int background_limit_;
    const int max_pending_;
    const ThreadFactory thread_factory_;
    const std::shared_ptr<PerformanceRecorder> timings_;
    const std::function<double()> monotonic_;

    mutable std::recursive_mutex lock_;
    std::vector<Job> waiting_;                     // guarded by lock_, in submission order
    std::unordered_map<std::string, Job> running_;  // guarded by lock_
    std::int64_t running_background_ = 0;          // guarded by lock_
    std::int64_t sequence_ = 0;                    // guarded by lock_
    std::int64_t dispatches_ = 0;                  // guarded by lock_
    bool closed_ = false;                          // guarded by lock_
};

// The one scheduler of the buffer, made with the defaults on first use. The
// buffer holds it, so it ends with its buffer (running jobs keep their own
// reference until they finish).
[[nodiscard]] std::shared_ptr<CalculationScheduler> calculation_scheduler(ResultBuffer& buffer);

// The default priority of a result section: 2 for "advisor",
// "advisor-variations", "deck-preferences" and "global-voting"; 1 for
// "collection", "player-matchups", "catalog-votes" and "observer"; 0 for any
// other.
[[nodiscard]] int section_priority(std::string_view section) noexcept;

}  // namespace lorvane::runtime
