#include "runtime/job_lane.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <utility>

#include "runtime/error_text.h"
#include "runtime/named_thread.h"

namespace lorvane::runtime {

struct JobLane::State {
    State(std::shared_ptr<EventLoop> loop_, std::shared_ptr<OperationStateStore> operations_, std::string key_,
          bool durable_, ScopeCapture scope_owner_)
        : loop(std::move(loop_)),
          operations(std::move(operations_)),
          key(std::move(key_)),
          durable(durable_),
          scope_owner(std::move(scope_owner_)) {}

    // The completion of the job in flight, with the scope check captured at
    // its start.
    struct Due {
        std::uint64_t serial = 0;
        Completion completion;
        std::optional<ScopeCheck> check;
    };

    const std::shared_ptr<EventLoop> loop;
    const std::shared_ptr<OperationStateStore> operations;
    const std::string key;
    const bool durable;
    const ScopeCapture scope_owner;

    // Owner's thread only.
    bool closed = false;
    std::uint64_t serial = 0;
    std::optional<Due> due;

    // Jobs whose thread has not handed its result back yet.
    std::atomic<int> running{0};
};

namespace {

// Counts a job as running for as long as its thread body lives.
class RunningMark {
public:
    explicit RunningMark(std::atomic<int>& running) noexcept : running_(running) {}
    ~RunningMark() { running_.fetch_sub(1, std::memory_order_acq_rel); }
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;

private:
    std::atomic<int>& running_;
};

}  // namespace

JobLane::JobLane(std::shared_ptr<EventLoop> loop, std::shared_ptr<OperationStateStore> operations,
                 std::string operation_key, bool durable, ScopeCapture scope_owner)
    : state_(std::make_shared<State>(std::move(loop), std::move(operations), std::move(operation_key), durable,
                                     std::move(scope_owner))) {}

JobLane::~JobLane() { close(); }

bool JobLane::run(Operation operation, Completion completion) {
    State& state = *state_;
    if (state.closed || state.due) return false;
    std::optional<ScopeCheck> check;
    if (state.scope_owner) {
        check = state.scope_owner();
        if (!check) return false;
    }
    const std::uint64_t serial = ++state.serial;
    OperationToken token;
    if (state.operations) token = state.operations->start(state.key);
    state.due = State::Due{serial, std::move(completion), std::move(check)};
    state.running.fetch_add(1, std::memory_order_acq_rel);
    try {
        start_named_thread(std::string(JOB_THREAD_NAME), [shared = state_, serial, token,
                                                          work = std::move(operation)]() mutable {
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
            if (shared->operations) (void)shared->operations->finish(token, error);
            auto delivery = [shared, serial, value = std::move(value), error = std::move(error)]() mutable {
                State& lane = *shared;
                if (lane.closed || !lane.due || lane.due->serial != serial) return;
                State::Due due = std::move(*lane.due);
                lane.due.reset();
                if (due.check && *due.check && !(*due.check)()) return;
                if (due.completion) due.completion(std::move(value), std::move(error));
            };
            shared->loop->post(std::move(delivery));
        });
    } catch (...) {
        state.running.fetch_sub(1, std::memory_order_acq_rel);
        state.due.reset();
        if (state.operations) (void)state.operations->finish(token, error_text(std::current_exception()));
        return false;
    }
    return true;
}

bool JobLane::busy() const { return state_->due.has_value(); }

void JobLane::close() {
    state_->closed = true;
    // The completion's captures are released here, on the owner's thread.
    state_->due.reset();
}

bool JobLane::closed() const { return state_->closed; }

bool JobLane::running() const noexcept { return state_->running.load(std::memory_order_acquire) > 0; }

bool JobLane::durable() const noexcept { return state_->durable; }

const std::string& JobLane::operation_key() const noexcept { return state_->key; }

const std::shared_ptr<EventLoop>& JobLane::loop() const noexcept { return state_->loop; }

}  // namespace lorvane::runtime
