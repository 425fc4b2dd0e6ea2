/*
 * Runs submitted operations on threads of their own, within one limit for all running jobs and a
 * tighter one for background jobs. A submitted job joins a waiting list; a dispatch loop then
 * moves the best admissible job to the running map and starts its thread. When the job ends, that
 * thread frees the slot and runs the loop again, so the queue drains without a controlling thread.
 * One lock guards the list, the map and the counters, while operations, thread starts and
 * callbacks run outside it. Closing drops what still waits and lets running jobs finish.
 */
#include "runtime/calculation/calculation_scheduler.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "runtime/error_report.h"
#include "runtime/named_thread.h"
#include "runtime/calculation/result_buffer.h"

namespace lorvane::runtime {

namespace {

constexpr std::string_view QUEUED = "calculation.queued";
// The waiting list's first allocation; it grows past that on demand.
constexpr int INITIAL_QUEUE_CAPACITY = 64;
constexpr std::string_view RUNNING = "calculation.running";
constexpr std::string_view CANCEL = "calculation.cancel";
constexpr std::string_view THREAD_FAILURE = "calculation.thread-failure";
constexpr std::string_view QUEUE_WAIT = "calculation.queue-wait";
constexpr std::string_view EXECUTE = "calculation.execute";
constexpr std::string_view CANCEL_CLOSED = "closed";

// The epoch of this clock is arbitrary, so only differences between two readings mean anything, as
// in the queue wait that run records.
double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void start_calculation_thread(std::string name, std::function<void()> body) {
    start_named_thread(std::move(name), std::move(body));
}

bool valid_priority(int priority) noexcept {
    return priority >= MIN_CALCULATION_PRIORITY && priority <= MAX_CALCULATION_PRIORITY;
}

}  // namespace

// Age counts dispatches, not time: the job gains one level for each full AGING_DISPATCHES jobs
// chosen since it was queued, so nothing ages while nothing starts. The division drops the
// remainder, and the cap keeps an old job level with the highest priority, never above it.
int ScheduledCalculation::aged_priority(std::int64_t dispatches) const noexcept {
    const std::int64_t aged = priority + (dispatches - queued_at_dispatch) / AGING_DISPATCHES;
    return static_cast<int>(std::min<std::int64_t>(MAX_CALCULATION_PRIORITY, aged));
}

// The scheduler has to be owned by a shared_ptr, because dispatch calls shared_from_this to keep
// it alive for each thread it starts.
std::shared_ptr<CalculationScheduler> CalculationScheduler::create(CalculationSchedulerOptions options) {
    return std::make_shared<CalculationScheduler>(Passkey{}, std::move(options));
}

// Empty options fall back to a named thread, a fresh recorder and the steady clock. The background
// limit must lie within the worker budget: with 2 workers, 1 and 2 pass while 0 and 3 throw.
CalculationScheduler::CalculationScheduler(Passkey, CalculationSchedulerOptions options)
    : max_workers_(options.max_workers),
      background_limit_(options.background_limit),
      max_pending_(options.max_pending),
      thread_factory_(options.thread_factory ? std::move(options.thread_factory)
                                             : ThreadFactory(start_calculation_thread)),
      timings_(options.timings ? std::move(options.timings) : std::make_shared<PerformanceRecorder>()),
      monotonic_(options.monotonic ? std::move(options.monotonic) : std::function<double()>(steady_seconds)) {
    if (max_workers_ < 1) throw ValueError(std::string(EXPECTED_POSITIVE_WORKER_BUDGET));
    if (background_limit_ < 1 || background_limit_ > max_workers_) {
        throw ValueError(std::string(INVALID_BACKGROUND_BUDGET));
    }
    if (max_pending_ < 1) throw ValueError(std::string(INVALID_PENDING_BUDGET));
    // Room for a usual queue only: the budget may be any count up to INT_MAX.
    waiting_.reserve(static_cast<std::size_t>(std::min(max_pending_, INITIAL_QUEUE_CAPACITY)));
}

// A key is unique among waiting and running jobs and is free again once its job has left both. A
// duplicate is reported even when the queue is full, since that check comes first. The job may
// already have run by the time the token is returned.
std::shared_ptr<CalculationCancellation> CalculationScheduler::submit(std::string key, CalculationOperation operation,
                                                                      int priority, CalculationCancelled cancelled,
                                                                      CalculationFailed failed, std::string name) {
    if (!valid_priority(priority)) throw ValueError(std::string(INVALID_CALCULATION_PRIORITY));
    auto token = std::make_shared<CalculationCancellation>();
    {
        std::lock_guard lock(lock_);
        if (closed_) throw StateError(std::string(CALCULATION_SCHEDULER_CLOSED));
        const bool waiting = std::any_of(waiting_.begin(), waiting_.end(),
                                         [&](const Job& job) { return job->key == key; });
        if (waiting || running_.contains(key)) throw ValueError(std::string(CALCULATION_KEY_SCHEDULED));
        if (waiting_.size() >= static_cast<std::size_t>(max_pending_)) throw CalculationQueueFull();
        auto job = std::make_shared<const ScheduledCalculation>(ScheduledCalculation{
            .key = std::move(key),
            .operation = std::move(operation),
            .cancelled = std::move(cancelled),
            .failed = std::move(failed),
            .priority = priority,
            .sequence = sequence_ + 1,
            .queued_at_dispatch = dispatches_,
            .token = token,
            .name = std::move(name),
            .enqueued_at = monotonic(),
        });
        // The counter moves only after the job is in the list, so a throw while building or adding
        // it uses up no sequence number.
        waiting_.push_back(std::move(job));
        ++sequence_;
        (void)timings_->size(QUEUED, static_cast<std::int64_t>(waiting_.size()));
    }
    // Called after the lock is given up, because dispatch takes it itself and may call a failed
    // callback.
    dispatch();
    return token;
}

// The caller holds the lock. The job moves from waiting to running under that one hold, so submit
// can't find its key in neither place. Null means closed, no free worker, or nothing but
// background jobs waiting while their limit is reached.
CalculationScheduler::Job CalculationScheduler::choose_locked() {
    if (closed_ || running_.size() >= static_cast<std::size_t>(max_workers_)) return nullptr;
    // The background limit looks at the submitted priority, never the aged one.
    const bool background_admitted = running_background_ < background_limit_;
    auto best = waiting_.end();
    int best_aged = -1;
    // Waiting jobs are in submission order, so a strictly higher aged
    // priority is needed to pass an older job.
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        const ScheduledCalculation& job = **it;
        // Skips instead of stopping: with a background limit of 1 already used, a foreground job
        // behind a waiting background job is still chosen.
        if (job.background() && !background_admitted) continue;
        const int aged = job.aged_priority(dispatches_);
        if (aged > best_aged) {
            best = it;
            best_aged = aged;
        }
    }
    if (best == waiting_.end()) return nullptr;
    Job chosen = *best;
    // Entered in the map before it leaves the list, so a failed insertion leaves the job waiting.
    // The copy above is needed because erase invalidates the iterator.
    running_.emplace(chosen->key, chosen);
    waiting_.erase(best);
    if (chosen->background()) ++running_background_;
    ++dispatches_;
    (void)timings_->size(QUEUED, static_cast<std::int64_t>(waiting_.size()));
    (void)timings_->size(RUNNING, static_cast<std::int64_t>(running_.size()));
    return chosen;
}

// Starts jobs until none is admissible. With 4 workers, 2 running and 3 foreground jobs waiting,
// two passes start a job each and the third finds no free worker.
void CalculationScheduler::dispatch() {
    for (;;) {
        Job job;
        {
            std::lock_guard lock(lock_);
            job = choose_locked();
        }
        if (!job) return;
        try {
            thread_factory_(std::string(CALCULATION_THREAD_PREFIX) + job->name,
                            [self = shared_from_this(), job] { self->run(job); });
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            {
                std::lock_guard lock(lock_);
                (void)timings_->record(THREAD_FAILURE, MetricKind::counter);
                // The slot is free at once; the loop tries the next job.
                remove_running_locked(job->key);
            }
            // The key is already free and the lock released, so the callback may submit the same
            // key again.
            notify_failed(*job, error);
        }
    }
}

void CalculationScheduler::run(const Job& job) noexcept {
    // Declared first and so destroyed last: the slot and the key stay taken until the failed
    // callback below has returned.
    struct Release {
        CalculationScheduler& scheduler;
        const std::string& key;
        ~Release() { scheduler.release(key); }
    } release{*this, job->key};

    std::exception_ptr error;
    try {
        {
            std::lock_guard lock(lock_);
            (void)timings_->record(QUEUE_WAIT, MetricKind::duration, std::max(0.0, monotonic() - job->enqueued_at));
        }
        // Declared before the measurement, so the duration is recorded while
        // the lock is held and the lock is released after it.
        std::unique_lock held(lock_, std::defer_lock);
        const auto execute = timings_->measure(EXECUTE);
        try {
            job->operation();
        } catch (...) {
            error = std::current_exception();
        }
        held.lock();
    } catch (...) {
        // An error of the operation wins over a later one from the bookkeeping. If recording the
        // queue wait throws, the operation doesn't run and that error goes to the failed callback.
        if (!error) error = std::current_exception();
    }
    if (error) notify_failed(*job, error);
}

// Runs from a destructor, where an escaping exception would end the process, so errors are
// reported instead.
void CalculationScheduler::release(const std::string& key) noexcept {
    try {
        {
            std::lock_guard lock(lock_);
            remove_running_locked(key);
        }
        // A finishing job starts its successor from its own thread.
        dispatch();
    } catch (...) {
        report_uncaught("calculation scheduler release", std::current_exception());
    }
}

void CalculationScheduler::remove_running_locked(const std::string& key) {
    const auto it = running_.find(key);
    if (it != running_.end()) {
        // Read before the erase, which may drop the entry's job. An unknown key leaves the
        // background count alone.
        if (it->second->background()) --running_background_;
        running_.erase(it);
    }
    (void)timings_->size(RUNNING, static_cast<std::int64_t>(running_.size()));
}

void CalculationScheduler::notify_failed(const ScheduledCalculation& job, std::exception_ptr error) noexcept {
    if (!job.failed) {
        // Nobody takes the error: it still must not vanish.
        report_uncaught(std::string(CALCULATION_THREAD_PREFIX) + job.name, error);
        return;
    }
    try {
        job.failed(error);
    } catch (...) {
        report_uncaught(std::string(CALCULATION_THREAD_PREFIX) + job.name, std::current_exception());
    }
}

void CalculationScheduler::notify_cancelled(const ScheduledCalculation& job) noexcept {
    // Unlike a missing failed callback, this one is passed over silently, as there is no error to
    // lose.
    if (!job.cancelled) return;
    try {
        job.cancelled();
    } catch (...) {
        report_uncaught(std::string(CALCULATION_THREAD_PREFIX) + job.name, std::current_exception());
    }
}

// Reaches waiting jobs only. For a running or unknown key it returns false and leaves the token
// untouched. The token is set before the cancelled callback runs.
bool CalculationScheduler::cancel(const std::string& key) {
    Job job;
    {
        std::lock_guard lock(lock_);
        const auto it =
            std::find_if(waiting_.begin(), waiting_.end(), [&](const Job& waiting) { return waiting->key == key; });
        if (it == waiting_.end()) return false;
        job = *it;
        waiting_.erase(it);
        job->token->cancel();
        (void)timings_->size(QUEUED, static_cast<std::int64_t>(waiting_.size()));
        (void)timings_->stale(CANCEL, STALE_SUPERSEDED);
    }
    notify_cancelled(*job);
    dispatch();
    return true;
}

// All values are read under one hold of the lock, so they belong to the same moment.
CalculationSchedulerState CalculationScheduler::state() const {
    std::lock_guard lock(lock_);
    return {
        .running = static_cast<std::int64_t>(running_.size()),
        .queued = static_cast<std::int64_t>(waiting_.size()),
        .background = running_background_,
        .closed = closed_,
    };
}

// Doesn't wait for running jobs; their release still calls dispatch, which finds the scheduler
// closed and starts nothing. A second call finds an empty list and notifies nobody.
void CalculationScheduler::close() {
    std::vector<Job> dropped;
    {
        std::lock_guard lock(lock_);
        closed_ = true;
        dropped.swap(waiting_);
        for (const Job& job : dropped) job->token->cancel();
        (void)timings_->size(QUEUED, 0);
        for (std::size_t i = 0; i < dropped.size(); ++i) (void)timings_->stale(CANCEL, CANCEL_CLOSED);
    }
    for (const Job& job : dropped) notify_cancelled(*job);
}

// Created on first use with default options. The mutex is shared by all buffers, so two threads
// asking first for the same buffer get one scheduler.
std::shared_ptr<CalculationScheduler> calculation_scheduler(ResultBuffer& buffer) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (!buffer.scheduler_) buffer.scheduler_ = CalculationScheduler::create();
    return buffer.scheduler_;
}

// Names are compared whole: "advisor" gives 2, "collection" 1, and anything unlisted, such as
// "tournament.search", 0.
int section_priority(std::string_view section) noexcept {
    static constexpr std::array<std::string_view, 4> interactive{"advisor", "advisor-variations", "deck-preferences",
                                                                 "global-voting"};
    static constexpr std::array<std::string_view, 4> background{"collection", "player-matchups", "catalog-votes",
                                                                "observer"};
    if (std::find(interactive.begin(), interactive.end(), section) != interactive.end()) return 2;
    if (std::find(background.begin(), background.end(), section) != background.end()) return 1;
    return 0;
}

}  // namespace lorvane::runtime
