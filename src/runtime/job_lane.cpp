/*
 * Runs one background operation at a time and returns its result through the owner's loop. start()
 * fills the `due` slot under a new serial and hands a body to the thread starter. That body runs
 * the operation, records its outcome and posts a delivery, which calls the completion on the
 * loop's thread if its serial still holds the slot. The plain owner-thread fields have no lock, so
 * the worker keeps to the atomics, the locked error text and the const members.
 */
#include "runtime/job_lane.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <utility>

#include "runtime/error_text.h"
#include "runtime/named_thread.h"

namespace lorvane::runtime {

struct JobLane::State {
    State(std::shared_ptr<EventLoop> loop_, std::shared_ptr<OperationStateStore> operations_, std::string key_,
          bool durable_, ScopeCapture scope_owner_, ThreadStarter thread_starter_)
        : loop(std::move(loop_)),
          operations(std::move(operations_)),
          key(std::move(key_)),
          durable(durable_),
          scope_owner(std::move(scope_owner_)),
          thread_starter(thread_starter_ ? std::move(thread_starter_) : ThreadStarter(start_named_thread)) {}

    void set_last_error(std::string text) {
        const std::lock_guard lock(error_lock);
        last_error = std::move(text);
    }

    // The completion of the job in flight, with the scope check captured at
    // its start.
    struct Due {
        std::uint64_t serial = 0;
        Completion completion;
        // Empty for a lane without a scope owner; the delivery then skips the scope test.
        std::optional<ScopeCheck> check;
    };

    const std::shared_ptr<EventLoop> loop;
    const std::shared_ptr<OperationStateStore> operations;
    const std::string key;
    const bool durable;
    const ScopeCapture scope_owner;
    const ThreadStarter thread_starter;

    // Owner's thread only.
    OperationStatus accepted_status;
    bool closed = false;
    std::uint64_t serial = 0;
    // Filled from acceptance until delivery, close() or a failed thread start, so the lane can be
    // busy after the operation itself has ended.
    std::optional<Due> due;

    // Jobs whose thread has not handed its result back yet.
    std::atomic<int> running{0};
    // Any thread.
    std::atomic<bool> write_finished{true};
    mutable std::mutex error_lock;
    std::string last_error;  // guarded by error_lock
};

namespace {

// Counts a job as running for as long as its thread body lives.
class RunningMark {
public:
    // Adds nothing to the count: start() has already raised it before the thread exists, and only
    // the lowering happens here.
    explicit RunningMark(std::atomic<int>& running) noexcept : running_(running) {}
    ~RunningMark() { running_.fetch_sub(1, std::memory_order_acq_rel); }
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;

private:
    std::atomic<int>& running_;
};

}  // namespace

JobLane::JobLane(std::shared_ptr<EventLoop> loop, std::shared_ptr<OperationStateStore> operations,
                 std::string operation_key, bool durable, ScopeCapture scope_owner, ThreadStarter thread_starter)
    : state_(std::make_shared<State>(std::move(loop), std::move(operations), std::move(operation_key), durable,
                                     std::move(scope_owner), std::move(thread_starter))) {}

JobLane::~JobLane() { close(); }

bool JobLane::run(Operation operation, Completion completion) {
    return start(std::move(operation), std::move(completion)) == JobStart::accepted;
}

OperationStatus JobLane::accepted_status() const { return state_->accepted_status; }

JobStart JobLane::start(Operation operation, Completion completion) {
    State& state = *state_;
    if (state.closed || state.due) return JobStart::refused;
    std::optional<ScopeCheck> check;
    if (state.scope_owner) {
        // Asked before anything changes, so a refusal leaves the serial, the status and the last
        // error untouched.
        check = state.scope_owner();
        if (!check) return JobStart::refused;
    }
    // Ties a delivery to its own job: one posted under serial 1 that finds serial 2 in the slot
    // returns without touching it.
    const std::uint64_t serial = ++state.serial;
    OperationToken token;
    if (state.operations) token = state.operations->start(state.key);
    state.accepted_status = state.operations ? state.operations->snapshot(state.key) : nullptr;
    state.due = State::Due{serial, std::move(completion), std::move(check)};
    state.set_last_error({});
    // Must come before the thread starts; a quick job could otherwise store true first and have it
    // overwritten with false for good.
    state.write_finished.store(false, std::memory_order_release);
    state.running.fetch_add(1, std::memory_order_acq_rel);
    try {
        state.thread_starter(std::string(JOB_THREAD_NAME), [shared = state_, serial, token,
                                                            work = std::move(operation)]() mutable {
            // Declared first, so it is destroyed after the body's other locals and the count falls
            // only once post has returned. The loop may run the delivery sooner: a completion that
            // starts the next job can bring the count to 2, which a plain flag could not hold.
            const RunningMark mark(shared->running);
            Value value;
            std::string error;
            try {
                value = work();
            } catch (...) {
                value = Value();
                error = error_text(std::current_exception());
            }
            // The operation's captures go on this thread, before the hand-back.
            work = nullptr;
            // The error text and the status are written before the release store below, so a
            // thread that reads write_finished() as true also sees this operation's outcome.
            shared->set_last_error(error);
            if (shared->operations) (void)shared->operations->finish(token, error);
            shared->write_finished.store(true, std::memory_order_release);
            auto delivery = [shared, serial, value = std::move(value), error = std::move(error)]() mutable {
                State& lane = *shared;
                // Tested here and not on the worker because `closed` and `due` belong to the
                // owner's thread.
                if (lane.closed || !lane.due || lane.due->serial != serial) return;
                // The slot is emptied before the completion runs, so the completion may call
                // start() again without being refused as busy. The local copy also keeps the
                // completion alive if it closes the lane.
                State::Due due = std::move(*lane.due);
                lane.due.reset();
                // With a scope that is no longer current the result is dropped, yet the slot is
                // already free for the next job.
                if (due.check && *due.check && !(*due.check)()) return;
                if (due.completion) due.completion(std::move(value), std::move(error));
            };
            shared->loop->post(std::move(delivery));
        });
    } catch (...) {
        std::string error = error_text(std::current_exception());
        state.running.fetch_sub(1, std::memory_order_acq_rel);
        // The completion is released without being called; the caller learns of the failure from
        // the returned JobStart::failed.
        state.due.reset();
        state.set_last_error(error);
        if (state.operations) (void)state.operations->finish(token, std::move(error));
        // Taken again because the snapshot made before the thread start does not show the finished
        // status.
        state.accepted_status = state.operations ? state.operations->snapshot(state.key) : nullptr;
        state.write_finished.store(true, std::memory_order_release);
        return JobStart::failed;
    }
    return JobStart::accepted;
}

bool JobLane::busy() const { return state_->due.has_value(); }

void JobLane::close() {
    // Nothing sets this back, so each later start() is refused. A running job still records its
    // status and error, and its delivery then returns at the `closed` test.
    state_->closed = true;
    // The completion's captures are released here, on the owner's thread.
    state_->due.reset();
}

bool JobLane::closed() const { return state_->closed; }

bool JobLane::running() const noexcept { return state_->running.load(std::memory_order_acquire) > 0; }

// Answers a copy made under the lock, since the job's thread may replace the text at any moment.
std::string JobLane::last_error() const {
    const std::lock_guard lock(state_->error_lock);
    return state_->last_error;
}

bool JobLane::write_finished() const noexcept { return state_->write_finished.load(std::memory_order_acquire); }

bool JobLane::durable() const noexcept { return state_->durable; }

const std::string& JobLane::operation_key() const noexcept { return state_->key; }

const std::shared_ptr<EventLoop>& JobLane::loop() const noexcept { return state_->loop; }

}  // namespace lorvane::runtime
