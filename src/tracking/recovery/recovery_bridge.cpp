/*
 * Queues recovery jobs and runs them one after another on worker threads. A request becomes a
 * keyed job in the pending list; the pump moves the oldest into the active slot and starts its
 * thread; the worker publishes the outcome through the gate and posts a completion to the loop,
 * which reports it, arranges a retry or remembers the key, and pumps again. The queue, the key
 * lists and the active slot belong to the loop's thread and need no lock. The revision ties a
 * completion to the run that published it.
 */
#include "tracking/recovery/recovery_bridge.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "base/error.h"
#include "capture/session/replay.h"
#include "runtime/error_text.h"
#include "runtime/named_thread.h"
#include "store/persistent_data.h"
#include "tracking/recovery/incomplete_capture_recovery.h"
#include "tracking/recovery/missed_session_recovery.h"

namespace lorvane::tracking {

// Shared between the bridge and its workers, so the coordinators' run state carries over from job
// to job and outlives the bridge while a worker still uses it.
struct RecoveryBridge::Coordinators {
    Coordinators(const std::shared_ptr<cards::MetadataCatalogRepository>& metadata, const RecoveryOptions& options)
        : incomplete(metadata, options.batch_size, options.clock),
          missed(metadata, options.batch_size, options.clock, options.zone) {}

    IncompleteCaptureRecoveryCoordinator incomplete;
    MissedSessionRecoveryCoordinator missed;
};

namespace {

// Drops from the front, where the oldest entries are: 17 items with a limit of 16 lose the first
// one.
template <class T>
void keep_last(std::vector<T>& items, std::size_t most) {
    if (items.size() > most) items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(items.size() - most));
}

// Called inside the worker's try block, so a file that cannot be frozen becomes the job's error
// and counts as a failed attempt.
capture::ReplaySource freeze_session(const SessionPayload& payload) {
    capture::ReplaySource source;
    source.folder = payload.log_dir;
    source.decks.push_back(capture::ReplayFile::freeze(payload.decks_path));
    source.powers.push_back(capture::ReplayFile::freeze(payload.power_path, payload.boundary, RECOVERY_POWER_TAIL_BYTES));
    source.patch = payload.patch;
    return source;
}

}  // namespace

RecoveryBridge::RecoveryBridge(std::shared_ptr<store::PersistentDataManager> store, std::filesystem::path root,
                               std::shared_ptr<runtime::ResultBuffer> buffer, std::shared_ptr<runtime::EventLoop> loop,
                               std::shared_ptr<cards::MetadataCatalogRepository> metadata,
                               std::shared_ptr<const runtime::CalculationRequestBuilder> builder,
                               std::shared_ptr<const runtime::CalculationResultGate> gate, RecoveryOptions options)
    : store_(std::move(store)),
      root_(std::move(root)),
      buffer_(std::move(buffer)),
      loop_(std::move(loop)),
      builder_(std::move(builder)),
      gate_(std::move(gate)),
      coordinators_(std::make_shared<Coordinators>(metadata, options)) {
    if (!store_ || !buffer_ || !loop_ || !builder_ || !gate_) {
        throw ValueError("Recovery bridge needs a store, a result buffer, a loop, a request builder and a gate");
    }
    // Job contexts come from the builder and their results pass through the gate, so both must go
    // by the same versions.
    if (gate_->versions() != builder_->versions()) throw ValueError(std::string(RECOVERY_ONE_VERSION_AUTHORITY));
}

RecoveryBridge::~RecoveryBridge() = default;

// Completed keys block until they are invalidated or pushed out by newer ones. Failed keys block
// until their deadline: one set to 130 is dropped once the clock reads 130. Expired entries are
// removed on the way.
bool RecoveryBridge::blocked(const RecoveryKey& key) {
    if (std::find(completed_.begin(), completed_.end(), key) != completed_.end()) return true;
    const double now = loop_->monotonic();
    std::erase_if(failed_, [now](const auto& entry) { return entry.second <= now; });
    return std::any_of(failed_.begin(), failed_.end(), [&key](const auto& entry) { return entry.first == key; });
}

bool RecoveryBridge::request(std::string_view kind, const Value& registry, std::optional<SessionPayload> payload) {
    // 1.
    if (closed_ || !registry_has_universe(registry)) return false;
    if (kind != RECOVERY_INCOMPLETE && kind != RECOVERY_SESSION) return false;
    // An incomplete job uses no payload; clearing it gives requests for the same registry scope
    // equal keys.
    if (kind == RECOVERY_INCOMPLETE) payload.reset();
    // 2.
    RecoveryKey key{std::string(kind), registry_scope(registry), payload};
    if (blocked(key)) return false;
    // 3.
    if (active_ && active_->kind == RECOVERY_SESSION && active_->key == key) return true;
    // A running incomplete job does not satisfy a new request, unlike a running session job: it
    // may have listed its rows already, so another one is queued behind it.
    const auto waiting = [&key](const auto& entry) { return entry.first == key; };
    if (std::any_of(pending_.begin(), pending_.end(), waiting)) return true;
    // 4.
    if (kind == RECOVERY_INCOMPLETE) {
        // The request with the newer scope takes the place of the waiting one. This comes before
        // the limit check, so the freed slot counts.
        std::erase_if(pending_, [](const auto& entry) { return entry.second->kind == RECOVERY_INCOMPLETE; });
    }
    // 5.
    if (pending_.size() >= MAX_PENDING_RECOVERIES) return false;
    // 6.
    auto job = std::make_shared<RecoveryJob>();
    job->kind = std::string(kind);
    job->registry = registry;
    job->payload = std::move(payload);
    job->key = key;
    // Taken when the job is requested, not when it starts, and copied unchanged into retries.
    job->context = builder_->operation(std::string(RECOVERY_SECTION)).context();
    pending_.emplace_back(std::move(key), std::move(job));
    pump();
    return true;
}

void RecoveryBridge::pump() {
    if (closed_ || active_ || pending_.empty()) return;
    // While a retry waits, no other job starts either; the timer's call pumps the queue again.
    if (retry_timer_ && retry_timer_->active()) return;
    std::weak_ptr<RecoveryBridge> self = weak_from_this();
    // Checked before the job leaves the queue, so the throw loses nothing.
    if (self.expired()) throw std::logic_error("RecoveryBridge must be owned by a shared_ptr");
    auto accepted = writes_.accept();
    if (!accepted) return;
    // Shared because both the worker and the handler for a failed thread start may have to finish
    // it.
    auto ticket = std::make_shared<runtime::WriteTicket>(std::move(*accepted));
    std::shared_ptr<const RecoveryJob> job = pending_.front().second;
    pending_.erase(pending_.begin());
    active_ = job;
    // The section is cleared under the new revision before the thread starts, so an older outcome
    // cannot pass for this job's.
    const std::int64_t revision = ++revision_;
    buffer_->invalidate(RECOVERY_SECTION, revision);

    auto worker = [store = store_, root = root_, buffer = buffer_, gate = gate_, loop = loop_,
                   coordinators = coordinators_, clock = builder_->clock(), job, ticket, revision, self]() {
        const RecoveryCancelled cancelled = [job] { return job->cancelled->load(); };
        Value value;
        std::string error;
        try {
            RecoveryReport report;
            if (job->kind == RECOVERY_INCOMPLETE) {
                report = coordinators->incomplete.recover(*store, job->registry, root, cancelled);
            } else {
                const capture::ReplaySource source = freeze_session(*job->payload);
                report = coordinators->missed.recover(*store, job->registry, source, cancelled, root);
            }
            value = Value::of(std::make_shared<const RecoveryReport>(report));
        } catch (...) {
            error = runtime::error_text(std::current_exception());
            value = Value();
        }
        // Publishing has its own try block, so that a failure here still reaches the ticket and
        // the posted completion; otherwise the active slot would stay taken.
        try {
            const auto snapshot =
                runtime::completion_snapshot(revision, value, error, std::string(RECOVERY_SECTION), job->context, clock);
            (void)gate->publish(*buffer, RECOVERY_SECTION, snapshot);
        } catch (...) {
            // Not delivered: the completion finds nothing to consume.
            if (error.empty()) error = runtime::error_text(std::current_exception());
        }
        // Finished before posting, so waiting for writes to drain does not depend on the loop
        // still running posted calls. The post follows the publish, so the completion can find its
        // result.
        ticket->finish(error);
        loop->post([self, revision] {
            const auto bridge = self.lock();
            if (bridge && !bridge->closed_) bridge->complete(revision);
            else if (bridge) bridge->active_.reset();
        });
    };
    try {
        runtime::start_named_thread(std::string(RECOVERY_THREAD_NAME), std::move(worker));
    } catch (...) {
        // The job has already left the queue and holds a ticket. Finishing the ticket lets the
        // drain end, and clearing the slot lets a later request start a job.
        ticket->finish(runtime::error_text(std::current_exception()));
        active_.reset();
        throw;
    }
}

void RecoveryBridge::complete(std::int64_t revision) {
    // The slot is emptied first, so the pump calls below can start the next job; the local pointer
    // keeps this one alive through the handler.
    const std::shared_ptr<const RecoveryJob> job = std::move(active_);
    active_.reset();
    if (closed_ || !job) return;
    const runtime::ResultSnapshotPtr snapshot = gate_->consume(*buffer_, RECOVERY_SECTION).snapshot;
    // With no result, one of another run or a cancelled job, nothing is reported, retried or
    // remembered; the queue just moves on.
    if (!snapshot || snapshot->revision() != revision || job->cancelled->load()) {
        pump();
        return;
    }
    const std::string error = snapshot->error();
    std::optional<RecoveryReport> report;
    if (const auto held = snapshot->value().object_as<RecoveryReport>()) report = *held;
    if (!error.empty()) {
        if (job->attempt < MAX_RECOVERY_ATTEMPTS) {
            auto retry = std::make_shared<RecoveryJob>(*job);
            retry->attempt = job->attempt + 1;
            const auto same = [&job](const auto& entry) { return entry.first == job->key; };
            // A retry waits like any other job: with the queue full it is
            // dropped, and the next request for the key starts it afresh.
            const bool queued = std::any_of(pending_.begin(), pending_.end(), same);
            if (queued || pending_.size() < MAX_PENDING_RECOVERIES) {
                // When the same key was requested again meanwhile, that waiting job serves as the
                // retry and begins at its own first attempt.
                if (!queued) pending_.emplace_back(job->key, std::move(retry));
                if (!retry_timer_) {
                    std::weak_ptr<RecoveryBridge> self = weak_from_this();
                    retry_timer_ = loop_->make_timer([self] {
                        const auto bridge = self.lock();
                        if (bridge && !bridge->closed_) bridge->pump();
                    });
                }
                // The wait grows with the attempt: 500 ms after the first failure and 1000 ms
                // after the second. A third failure blocks the key for 30 seconds instead.
                retry_timer_->start(std::chrono::milliseconds(RECOVERY_RETRY_STEP_MS * job->attempt), false);
            }
        } else {
            // Removes an older deadline first, so the key is held once.
            std::erase_if(failed_, [&job](const auto& entry) { return entry.first == job->key; });
            failed_.emplace_back(job->key, loop_->monotonic() + RECOVERY_BLOCK_SECONDS);
            keep_last(failed_, MAX_REMEMBERED_RECOVERY_KEYS);
        }
    } else if (job->kind == RECOVERY_SESSION && report && !report->stale) {
        // Stale runs are not remembered, as they may have covered part of the session. Incomplete
        // jobs are not either, since new error rows can appear under the same key.
        if (std::find(completed_.begin(), completed_.end(), job->key) == completed_.end()) {
            completed_.push_back(job->key);
            keep_last(completed_, MAX_REMEMBERED_RECOVERY_KEYS);
        }
    }
    // Called for failures that will be retried as well. The copy keeps the function alive if the
    // handler sets a new one while it runs.
    const ReadyHandler ready = on_ready_;
    if (ready) ready(job->kind, report, error);
    pump();
}

// The active slot stays taken until the cancelled worker's completion arrives, so jobs requested
// after this wait for it.
void RecoveryBridge::invalidate() {
    if (active_) active_->cancelled->store(true);
    pending_.clear();
    completed_.clear();
    failed_.clear();
    if (retry_timer_) retry_timer_->stop();
}

// The running job's cancel flag is left alone, so its worker goes on to its end. The raised
// revision clears the section, and the posted completion then just empties the active slot.
void RecoveryBridge::close() {
    closed_ = true;
    writes_.close();
    pending_.clear();
    if (retry_timer_) retry_timer_->stop();
    buffer_->invalidate(RECOVERY_SECTION, ++revision_);
}

}  // namespace lorvane::tracking
