/*
 * Carries completions from the scheduler to the loop's thread and guards against the channel dying
 * on the way. The scheduler's callback never holds the channel itself, only the shared `Alive`,
 * whose pointer is looked up when the posted task runs. `complete` then delivers, checking after
 * each delivery whether the channel still exists. The other calls forward to the scheduler.
 */
#include "features/advisor/controller/scheduler_channel.h"

#include <mutex>
#include <utility>

namespace lorvane::advisor {

// The channel as its posted completions see it: emptied by the destructor,
// so a completion that runs after the channel is gone does nothing.
struct SchedulerChannel::Alive {
    std::mutex lock;
    SchedulerChannel* channel = nullptr;  // guarded by lock; read on the loop thread
};

SchedulerChannel::SchedulerChannel(std::shared_ptr<runtime::EventLoop> loop,
                                   runtime::LatestRequestScheduler::Options options)
    : loop_(std::move(loop)), alive_(std::make_shared<Alive>()) {
    alive_->channel = this;
    // The loop is held weakly, so the callback does not prolong its life; once the loop is gone, a
    // notice is dropped.
    std::weak_ptr<runtime::EventLoop> weak_loop = loop_;
    auto notify = [weak_loop, alive = alive_](std::int64_t revision) {
        const std::shared_ptr<runtime::EventLoop> target = weak_loop.lock();
        if (!target) return;
        target->post([alive, revision] {
            SchedulerChannel* channel = nullptr;
            {
                // The pointer is copied out and the lock released before `complete` runs.
                // `complete` takes the same non-recursive mutex, and so does the destructor a
                // handler may trigger; holding it here would deadlock.
                std::lock_guard lock(alive->lock);
                channel = alive->channel;
            }
            if (channel != nullptr) channel->complete(revision);
        });
    };
    core_ = runtime::LatestRequestScheduler::create(std::move(notify), std::move(options));
}

SchedulerChannel::~SchedulerChannel() {
    std::lock_guard lock(alive_->lock);
    alive_->channel = nullptr;
}

void SchedulerChannel::submit(runtime::ChannelOperation operation,
                              std::optional<runtime::DataVersionVector> input_versions,
                              std::optional<double> deadline) {
    core_->submit(std::move(operation), std::move(input_versions), deadline);
}

void SchedulerChannel::invalidate() { core_->invalidate(); }
void SchedulerChannel::close() { core_->close(); }
bool SchedulerChannel::running() const { return core_->running(); }
std::int64_t SchedulerChannel::revision() const { return core_->revision(); }

std::optional<runtime::CalculationContext> SchedulerChannel::latest_context() const {
    return core_->latest_context();
}

runtime::CalculationGateDecision SchedulerChannel::retained_status() const { return core_->retained_status(); }

void SchedulerChannel::complete(std::int64_t revision) {
    // Local copies outlive the channel if a handler destroys it. From the first delivery on,
    // members may be used only after the pointer has been checked again.
    const std::shared_ptr<runtime::LatestRequestScheduler> core = core_;
    const std::shared_ptr<Alive> alive = alive_;
    if (const runtime::ResultSnapshotPtr snapshot = core->complete(revision)) {
        deliver_ready(snapshot->value(), snapshot->error());
        // A handler may have destroyed the channel.
        std::lock_guard lock(alive->lock);
        if (alive->channel == nullptr) return;
    }
    if (std::optional<std::string> reason = core->take_outdated()) {
        deliver_outdated(std::move(*reason));
        std::lock_guard lock(alive->lock);
        if (alive->channel == nullptr) return;
    }
    // Reached even when there was neither a snapshot nor a refusal, so a completion that delivers
    // nothing still lets the waiting request start.
    core->start_pending();
}

}  // namespace lorvane::advisor
