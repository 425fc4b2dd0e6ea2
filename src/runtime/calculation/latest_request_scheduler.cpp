/*
 * Runs one section's calculations so that only the newest request yields a result. A submit raises
 * the revision, replaces the waiting request and tries to hand it to the shared budget; the job
 * then publishes through the gate or straight into the buffer, finishes its ticket and sends a
 * notice with its revision. The owner answers that notice with complete, which frees the slot and
 * picks up the snapshot if its revision is still current. complete does not start the waiting
 * request itself, so start_pending has to be called after it. The revision, the pending request
 * and the running job's identity change under one recursive lock, while the operation itself runs
 * without it.
 */
#include "runtime/calculation/latest_request_scheduler.h"

#include <utility>

#include "base/error.h"
#include "runtime/error_report.h"
#include "runtime/error_text.h"

namespace lorvane::runtime {

namespace {

bool latest_valid_priority(int priority) noexcept {
    return priority >= MIN_CALCULATION_PRIORITY && priority <= MAX_CALCULATION_PRIORITY;
}

// Budget keys are unique in the process, so channels of one section sharing
// a budget never collide.
std::atomic<std::uint64_t> job_counter{0};

}  // namespace

// One admitted job. Exactly one of the work, the cancelled path and the
// failed path runs for it (the budget guarantees that, and a refusal at
// submission never reaches the budget), so its ticket is finished once.
struct LatestRequestScheduler::Job {
    std::int64_t revision = 0;
    ChannelOperation operation;
    std::optional<CalculationContext> context;
    WriteTicket ticket;
};

// make_shared needs a public constructor, so the private Passkey keeps construction here. Shared
// ownership is required because start_pending calls shared_from_this.
std::shared_ptr<LatestRequestScheduler> LatestRequestScheduler::create(FinishedNotice notify, Options options) {
    return std::make_shared<LatestRequestScheduler>(Passkey{}, std::move(notify), std::move(options));
}

// The members initialise in their declaration order, which matters here: the default budget is
// derived from buffer_, timings_ from budget_, and the default priority from section_.
LatestRequestScheduler::LatestRequestScheduler(Passkey, FinishedNotice notify, Options options)
    : notify_(std::move(notify)),
      buffer_(options.buffer ? std::move(options.buffer) : std::make_shared<ResultBuffer>()),
      section_(std::move(options.section)),
      gate_(std::move(options.gate)),
      budget_(options.budget ? std::move(options.budget) : calculation_scheduler(*buffer_)),
      timings_(budget_->timings()),
      priority_(options.priority ? *options.priority : section_priority(section_)) {
    // Revision 0 matches the initial revision_, so the first submit works at revision 1.
    buffer_->invalidate(section_, 0);
}

void LatestRequestScheduler::invalidate() {
    std::lock_guard lock(lock_);
    invalidate_locked();
}

// Needs lock_ held. Raising the revision is what outdates a job that is already running, since
// complete compares its revision with this one.
void LatestRequestScheduler::invalidate_locked() {
    // A relaxed load is enough because writes happen only under lock_; the release store pairs
    // with the acquire load in revision(), which readers call without the lock.
    const std::int64_t revision = revision_.load(std::memory_order_relaxed) + 1;
    revision_.store(revision, std::memory_order_release);
    buffer_->invalidate(section_, revision);
    pending_.reset();
    latest_context_.reset();
    // Withdraws the job only while it waits; its cancelled path then finishes
    // its ticket and sends the notice of its old revision from here.
    if (scheduled_key_) (void)budget_->cancel(*scheduled_key_);
}

// For example, with job 1 running, two more submits raise the revision to 2 and then 3. Request 2
// is replaced while pending, so it never gets a ticket or a notice; complete(1) answers null, and
// the next start_pending runs 3.
void LatestRequestScheduler::submit(ChannelOperation operation, std::optional<DataVersionVector> input_versions,
                                    std::optional<double> deadline, std::optional<int> priority) {
    // The context and the priority are settled before the lock is taken, so an exception here
    // leaves the revision and the earlier request untouched.
    std::optional<CalculationContext> context;
    if (input_versions) context.emplace(std::move(input_versions), deadline);
    const int chosen = priority ? *priority : priority_;
    if (!latest_valid_priority(chosen)) throw ValueError(std::string(INVALID_CALCULATION_PRIORITY));

    std::lock_guard lock(lock_);
    if (closed_) return;
    invalidate_locked();
    const std::int64_t revision = revision_.load(std::memory_order_relaxed);
    // Set after invalidate_locked, which clears it, and copied before the context is moved into
    // the pending request.
    latest_context_ = context;
    pending_ = Pending{.revision = revision, .operation = std::move(operation), .context = std::move(context),
                       .priority = chosen};
    (void)buffer_->queue(section_, revision);
    // Does nothing while an earlier job has not been completed, even one just withdrawn: running_
    // stays true until complete sees that job's notice. The request then waits for a later
    // start_pending.
    start_pending();
}

std::optional<CalculationContext> LatestRequestScheduler::latest_context() const {
    std::lock_guard lock(lock_);
    return latest_context_;
}

// fetch_add answers the old count, so the first key of the process for section "result" is
// "result#1".
std::string LatestRequestScheduler::next_key() {
    return section_ + "#" + std::to_string(job_counter.fetch_add(1, std::memory_order_relaxed) + 1);
}

// The lock is recursive, so submit can call this while holding it.
void LatestRequestScheduler::start_pending() {
    std::lock_guard lock(lock_);
    if (running_.load(std::memory_order_relaxed) || closed_ || !pending_) return;
    std::optional<WriteTicket> ticket = writes_.accept();
    if (!ticket) return;  // the request stays pending

    // A moved-from optional still counts as filled, so it is reset explicitly; otherwise the
    // emptied request could be started again.
    Pending request = std::move(*pending_);
    pending_.reset();
    // From here the job counts as running, so every way out has to send a notice; without one,
    // complete would never free the slot.
    running_.store(true, std::memory_order_release);
    running_revision_ = request.revision;
    scheduled_key_ = next_key();
    auto job = std::make_shared<Job>(Job{.revision = request.revision,
                                         .operation = std::move(request.operation),
                                         .context = std::move(request.context),
                                         .ticket = std::move(*ticket)});

    // The ticket is already taken and the slot occupied, so the job ends through its cancelled
    // path instead of simply being dropped.
    if (closed_ || request.revision != revision_.load(std::memory_order_relaxed)) {
        cancelled(*job);
        return;
    }
    // The callbacks share ownership of the scheduler and the job, which keeps both alive until the
    // budget lets go of them.
    auto self = shared_from_this();
    try {
        (void)budget_->submit(
            *scheduled_key_, [self, job] { self->work(*job); }, request.priority,
            [self, job] { self->cancelled(*job); },
            [self, job](std::exception_ptr error) { self->failed(*job, error); }, section_);
    } catch (...) {
        // Queue full, budget closed or a key already scheduled: an error
        // result of this request.
        failed(*job, std::current_exception());
    }
}

// Runs without the channel lock, so submits can go on meanwhile. The order is publish, finish the
// ticket, send the notice: the owner reacting to the notice must already find the result or its
// rejection.
void LatestRequestScheduler::work(Job& job) noexcept {
    std::string first_error;
    try {
        (void)buffer_->started(section_, job.revision);
        const ResultSnapshotPtr snapshot = calculation_snapshot(job.operation, job.revision, section_, job.context);
        first_error = snapshot->error();
        (void)publish(snapshot);
    } catch (...) {
        // Anything the operation or the publication threw that is no
        // ordinary error result ends here, with an error result in its place.
        const std::string text = error_text(std::current_exception());
        // An error of the operation itself takes precedence on the ticket over a later failure to
        // publish it.
        if (first_error.empty()) first_error = text;
        try {
            (void)publish(completion_snapshot(job.revision, Value(), text, section_, job.context));
        } catch (...) {
            report_uncaught("calculation " + section_, std::current_exception());
        }
    }
    (void)job.ticket.finish(first_error);
    send_notice(job.revision);
}

// Publishes nothing. It may run inside invalidate_locked with lock_ held, so the notice can arrive
// in the middle of a submit or close.
void LatestRequestScheduler::cancelled(Job& job) noexcept {
    (void)job.ticket.finish();
    send_notice(job.revision);
}

// The catch block finishes the ticket as well, because error_text can throw before the first
// finish is reached.
void LatestRequestScheduler::failed(Job& job, std::exception_ptr error) noexcept {
    std::string text;
    try {
        text = error_text(error);
        (void)job.ticket.finish(text);
        (void)publish(completion_snapshot(job.revision, Value(), text, section_, job.context));
    } catch (...) {
        (void)job.ticket.finish(text);
        report_uncaught("calculation " + section_, std::current_exception());
    }
    send_notice(job.revision);
}

// A false answer is no error for the caller. Each refusal is counted as a stale sample with its
// reason.
bool LatestRequestScheduler::publish(const ResultSnapshotPtr& snapshot) {
    if (!gate_) {
        const bool accepted = buffer_->publish(section_, snapshot);
        if (!accepted) (void)timings_->stale(CALCULATION_PUBLISH_SAMPLE, GATE_CHANNEL_CHANGED);
        return accepted;
    }
    const CalculationGateDecision decision = gate_->publish(*buffer_, section_, snapshot);
    if (decision.accepted) return true;
    (void)timings_->stale(CALCULATION_PUBLISH_SAMPLE, decision.reason);
    // A changed channel means the section has moved on, so there is nothing to tell the owner.
    // Other reasons are kept for complete, which turns them into the outdated reason.
    if (decision.reason != GATE_CHANNEL_CHANGED) {
        (void)buffer_->reject(section_, snapshot->revision());
        // Taken only now that the gate and the buffer are released.
        std::lock_guard lock(lock_);
        // Only a rejection of the current revision is remembered; a superseded one would say
        // nothing about the newest request.
        if (!closed_ && snapshot->revision() == revision_.load(std::memory_order_relaxed)) {
            rejected_ = Rejection{.revision = snapshot->revision(), .reason = decision.reason};
        }
    }
    return false;
}

// Its callers are noexcept, so an exception from the callback has to be caught here or it would
// end the process.
void LatestRequestScheduler::send_notice(std::int64_t revision) noexcept {
    if (!notify_) return;
    try {
        notify_(revision);
    } catch (...) {
        report_uncaught("calculation " + section_, std::current_exception());
    }
}

std::optional<std::string> LatestRequestScheduler::take_outdated() {
    std::lock_guard lock(lock_);
    return std::exchange(outdated_, std::nullopt);
}

CalculationGateDecision LatestRequestScheduler::retained_status() const {
    if (!gate_) return CalculationGateDecision::accept();
    return gate_->check_result(buffer_->peek(section_, true));
}

// Clears the outdated reason of the previous completion first, so take_outdated speaks only of the
// latest one.
ResultSnapshotPtr LatestRequestScheduler::complete(std::int64_t revision) {
    std::lock_guard lock(lock_);
    outdated_.reset();
    if (running_revision_ != revision) {
        // A late notice of a withdrawn job while a newer one runs.
        (void)timings_->stale(CALCULATION_COMPLETION_SAMPLE, STALE_SUPERSEDED);
        return nullptr;
    }
    // The slot is freed before the result is judged, so even a closed, superseded or rejected
    // completion lets the next request start.
    running_.store(false, std::memory_order_release);
    running_revision_.reset();
    scheduled_key_.reset();
    if (closed_) {
        (void)timings_->stale(CALCULATION_COMPLETION_SAMPLE, CHANNEL_CLOSED_REASON);
        return nullptr;
    }
    // Taken out even when the revision turns out superseded, so an old rejection cannot linger.
    const std::optional<Rejection> rejected = std::exchange(rejected_, std::nullopt);
    const std::int64_t current = revision_.load(std::memory_order_relaxed);
    if (revision != current) {
        (void)timings_->stale(CALCULATION_COMPLETION_SAMPLE, STALE_SUPERSEDED);
        return nullptr;
    }
    if (rejected && rejected->revision == revision) {
        outdated_ = rejected->reason;
        return nullptr;
    }
    ResultSnapshotPtr snapshot;
    if (gate_) {
        GateConsumption consumed = gate_->consume(*buffer_, section_);
        if (!consumed.decision.accepted) {
            (void)timings_->stale(CALCULATION_CONSUME_SAMPLE, consumed.decision.reason);
            outdated_ = std::move(consumed.decision.reason);
            return nullptr;
        }
        snapshot = std::move(consumed.snapshot);
    } else {
        snapshot = buffer_->consume(section_);
    }
    // The buffer may hold nothing, or a snapshot of another revision; neither is delivered.
    if (snapshot && snapshot->revision() == current) return snapshot;
    return nullptr;
}

// closed_ is set before the invalidation because withdrawing a waiting job can send a notice at
// once, and a complete or start_pending called from it must already see the channel closed.
void LatestRequestScheduler::close() {
    std::lock_guard lock(lock_);
    closed_ = true;
    writes_.close();
    invalidate_locked();
}

}  // namespace lorvane::runtime
