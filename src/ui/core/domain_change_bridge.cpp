/*
 * Moves a commit notice from the publishing thread to a signal on the bridge's own thread. The
 * registry's wake posts drainRequested, the queued drain takes the merged receipt from the
 * subscription, and a plan with reasons leaves through changed. The receiver's mutex is the
 * meeting point of the two threads; closed_ is a plain bool without a lock, so it belongs to the
 * GUI thread.
 */
#include "ui/core/domain_change_bridge.h"

#include <optional>
#include <string>
#include <utility>

#include "base/error.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {

namespace {

void register_plan_type() {
    static const bool registered = [] {
        qRegisterMetaType<lorvane::runtime::InvalidationPlan>("lorvane::runtime::InvalidationPlan");
        return true;
    }();
    (void)registered;
}

}  // namespace

DomainChangeBridge::DomainChangeBridge(std::shared_ptr<runtime::DatasetVersionRegistry> registry,
                                       runtime::DomainChangeRouter router, QObject* parent)
    : QObject(parent),
      receiver_(std::make_shared<Receiver>()),
      registry_(std::move(registry)),
      router_(std::move(router)) {
    if (registry_ == nullptr) throw TypeError(std::string(EXPECTED_VERSION_REGISTRY));
    register_plan_type();
    receiver_->target = this;
    // Connected before watch(), so a wake that comes as soon as the subscription exists already
    // has a drain to queue.
    connect(this, &DomainChangeBridge::drainRequested, this, &DomainChangeBridge::drain, Qt::QueuedConnection);
    // Runs on the publishing thread: it only posts the queued drain, and only
    // while the bridge is alive and open (the emission happens under the
    // lock that close() and the destructor take to empty the receiver).
    auto wake = [receiver = receiver_] {
        const std::lock_guard lock(receiver->lock);
        if (receiver->target == nullptr) return;
        Q_EMIT receiver->target->drainRequested(QPrivateSignal{});
    };
    try {
        subscription_ = registry_->watch(std::move(wake), router_.sources(), router_.scope_fields());
    } catch (...) {
        // A constructor that throws never runs the destructor, so the receiver is emptied here in
        // case a copy of the wake outlives this object.
        detach();
        throw;
    }
}

DomainChangeBridge::~DomainChangeBridge() { close(); }

void DomainChangeBridge::detach() noexcept {
    const std::lock_guard lock(receiver_->lock);
    receiver_->target = nullptr;
}

void DomainChangeBridge::close() noexcept {
    closed_ = true;
    detach();
    if (subscription_) subscription_->close();
}

void DomainChangeBridge::drain() noexcept {
    // drain() is noexcept, so an exception that got past run_guarded would end the process.
    auto body = [this] { drain_once(); };
    run_guarded(DOMAIN_CHANGE_DRAIN, body);
}

void DomainChangeBridge::drain_once() {
    if (closed_) return;
    const std::optional<runtime::VersionCommitReceipt> receipt = subscription_->take();
    if (!receipt) return;
    runtime::InvalidationPlan plan = router_.route(*receipt, receipt->scope().region_scope());
    if (plan.reasons.empty()) return;
    Q_EMIT changed(std::move(plan));
}

}  // namespace lorvane::ui
