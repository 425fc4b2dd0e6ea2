#pragma once

// LatestRequestScheduler: the Qt-free core of a page section's latest-only
// calculation channel. Per section it keeps at most one job handed to the
// shared budget and at most one newer request waiting behind it; every newer
// request replaces the waiting one and raises the section's revision, so only
// the newest request runs next and only a result of the current revision is
// ever handed on. Results go through the result gate (or straight into the
// buffer without one); the owner learns of every finished job through the
// notify callback, called with the job's revision from whichever thread ended
// it, and completes it with `complete` on its own thread.
//
// Lock order: the channel lock (reentrant), then the budget's lock, the write
// lifecycle's lock or the registry lock, then the result buffer's lock, then
// the operation state store's lock; the recorder's lock is innermost. A
// worker takes the channel lock only after the gate and the buffer have
// released theirs, and never holds it while publishing.
//
// Every scheduled job holds the core, so a running job may outlive the owner.
// The core never calls anything of its owner but the notify callback.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/calculation_scheduler.h"
#include "runtime/calculation/performance_recorder.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/versions/versions.h"
#include "runtime/write_lifecycle.h"

namespace lorvane::runtime {

inline constexpr std::string_view DEFAULT_RESULT_SECTION = "result";

// The stale samples of a channel, in its budget's recorder.
inline constexpr std::string_view CALCULATION_PUBLISH_SAMPLE = "calculation.publish";
inline constexpr std::string_view CALCULATION_COMPLETION_SAMPLE = "calculation.completion";
inline constexpr std::string_view CALCULATION_CONSUME_SAMPLE = "calculation.consume";
inline constexpr std::string_view CHANNEL_CLOSED_REASON = "closed";

// Called with the revision of a finished job (run, withdrawn or refused),
// from the thread that ended it.
using FinishedNotice = std::function<void(std::int64_t revision)>;
using ChannelOperation = std::function<Value()>;

class LatestRequestScheduler : public std::enable_shared_from_this<LatestRequestScheduler> {
    struct Passkey {};

public:
    struct Options {
        // Null: a new buffer.
        std::shared_ptr<ResultBuffer> buffer;
        std::string section = std::string(DEFAULT_RESULT_SECTION);
        // Null: results go straight into the buffer.
        std::shared_ptr<const CalculationResultGate> gate;
        // Null: the buffer's own scheduler (calculation_scheduler).
        std::shared_ptr<CalculationScheduler> budget;
        // Empty: section_priority of the section.
        std::optional<int> priority;
    };

    // Invalidates the buffer's section at revision 0.
    [[nodiscard]] static std::shared_ptr<LatestRequestScheduler> create(FinishedNotice notify, Options options);
    LatestRequestScheduler(Passkey, FinishedNotice notify, Options options);
    LatestRequestScheduler(const LatestRequestScheduler&) = delete;
    LatestRequestScheduler& operator=(const LatestRequestScheduler&) = delete;

    [[nodiscard]] const std::shared_ptr<ResultBuffer>& buffer() const noexcept { return buffer_; }
    [[nodiscard]] const std::string& section() const noexcept { return section_; }
    [[nodiscard]] const std::shared_ptr<const CalculationResultGate>& gate() const noexcept { return gate_; }
    [[nodiscard]] const std::shared_ptr<CalculationScheduler>& budget() const noexcept { return budget_; }
    // The budget's recorder, which holds this channel's stale samples.
    [[nodiscard]] const std::shared_ptr<PerformanceRecorder>& timings() const noexcept { return timings_; }
    [[nodiscard]] int priority() const noexcept { return priority_; }
    // One ticket per admitted job.
    [[nodiscard]] WriteLifecycle& writes() noexcept { return writes_; }

    // Readable from any thread without the lock.
    [[nodiscard]] std::int64_t revision() const noexcept { return revision_.load(std::memory_order_acquire); }
    // From the admission of a job until its revision is completed.
    [[nodiscard]] bool running() const noexcept { return running_.load(std::memory_order_acquire); }

    // Raises the revision and drops the pending request; an admitted job that
    // still waits in the budget is withdrawn, a running one goes on and its
    // result is refused by revision.
    void invalidate();
    // The newest request. With input versions it is tracked under a context
    // of those versions and the deadline; without them a deadline is dropped.
    // A priority (given, else the channel's) outside 0..3 is a ValueError
    // "Invalid calculation priority", raised before anything changes. A
    // closed channel ignores the request.
    void submit(ChannelOperation operation, std::optional<DataVersionVector> input_versions = std::nullopt,
                std::optional<double> deadline = std::nullopt, std::optional<int> priority = std::nullopt);
    // The context of the newest submitted request; none after an
    // invalidation or for an untracked request.
    [[nodiscard]] std::optional<CalculationContext> latest_context() const;
    // Hands the pending request to the budget when nothing is admitted, the
    // channel is open and the write lifecycle gives a ticket.
    void start_pending();
    // The reason the last completion found its result outdated, cleared.
    [[nodiscard]] std::optional<std::string> take_outdated();
    // The gate's judgement of the section's last good result; accepted
    // without a gate.
    [[nodiscard]] CalculationGateDecision retained_status() const;
    // Completes the finished job of that revision on the owner's thread: the
    // snapshot to deliver, or null (superseded, closed, refused by the gate;
    // see take_outdated).
    [[nodiscard]] ResultSnapshotPtr complete(std::int64_t revision);
    // Final: no new ticket, pending work dropped, the revision raised.
    void close();

private:
    struct Pending {
        std::int64_t revision = 0;
        ChannelOperation operation;
        std::optional<CalculationContext> context;
        int priority = 0;
    };
    struct Rejection {
        std::int64_t revision = 0;
        std::string reason;
    };
    struct Job;

    void invalidate_locked();
    void work(Job& job) noexcept;
    void cancelled(Job& job) noexcept;
    void failed(Job& job, std::exception_ptr error) noexcept;
    // Publishes through the gate, or into the buffer; answers whether taken.
    bool publish(const ResultSnapshotPtr& snapshot);
    void send_notice(std::int64_t revision) noexcept;
    [[nodiscard]] std::string next_key();

    const FinishedNotice notify_;
    const std::shared_ptr<ResultBuffer> buffer_;
    const std::string section_;
    const std::shared_ptr<const CalculationResultGate> gate_;
    const std::shared_ptr<CalculationScheduler> budget_;
    const std::shared_ptr<PerformanceRecorder> timings_;
    const int priority_;
    WriteLifecycle writes_;

    mutable std::recursive_mutex lock_;
    // Written only under lock_; read anywhere.
    std::atomic<std::int64_t> revision_{0};
    std::atomic<bool> running_{false};
    std::optional<std::int64_t> running_revision_;    // guarded by lock_
    std::optional<Pending> pending_;                  // guarded by lock_
    std::optional<CalculationContext> latest_context_;  // guarded by lock_
    bool closed_ = false;                             // guarded by lock_
    std::optional<Rejection> rejected_;               // guarded by lock_
    std::optional<std::string> outdated_;             // guarded by lock_
    std::optional<std::string> scheduled_key_;        // guarded by lock_
};

}  // namespace lorvane::runtime
