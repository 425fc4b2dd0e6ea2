#include "ui/core/latest_calculation.h"

#include <QPointer>

#include <utility>

#include "base/error.h"
#include "runtime/calculation/calculation_scheduler.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {

namespace {

void register_channel_types() {
    static const bool registered = [] {
        qRegisterMetaType<lorvane::Value>("lorvane::Value");
        qRegisterMetaType<std::shared_ptr<const runtime::OperationStatusSnapshot>>(
            "std::shared_ptr<const lorvane::runtime::OperationStatusSnapshot>");
        return true;
    }();
    (void)registered;
}

}  // namespace

LatestCalculation::LatestCalculation(QObject* parent, std::shared_ptr<runtime::ResultBuffer> buffer,
                                     std::string section, std::shared_ptr<const runtime::CalculationResultGate> gate,
                                     std::shared_ptr<runtime::CalculationScheduler> budget, std::optional<int> priority)
    : QObject(parent), receiver_(std::make_shared<Receiver>()) {
    register_channel_types();
    receiver_->target = this;
    // The notice may come from any thread, also after this object is gone:
    // the destructor empties the receiver under its lock, so the signal is
    // emitted only while the object is alive. One emission per notice, both
    // under the lock, so the completions take the notices in their order.
    auto notify = [receiver = receiver_](std::int64_t revision) {
        std::lock_guard lock(receiver->lock);
        if (receiver->target == nullptr) return;
        receiver->notices.push_back(revision);
        Q_EMIT receiver->target->jobFinished(QPrivateSignal{});
    };
    const std::string where = "latest calculation " + section;
    core_ = runtime::LatestRequestScheduler::create(std::move(notify), {
                                                                           .buffer = std::move(buffer),
                                                                           .section = std::move(section),
                                                                           .gate = std::move(gate),
                                                                           .budget = std::move(budget),
                                                                           .priority = priority,
                                                                       });
    connect(this, &LatestCalculation::jobFinished, this,
            guarded(where, [this] { take_notice(); }), Qt::QueuedConnection);
}

LatestCalculation::~LatestCalculation() {
    std::lock_guard lock(receiver_->lock);
    receiver_->target = nullptr;
}

runtime::OperationStatus LatestCalculation::operation_status() const {
    return core_->buffer()->operation_state(core_->section());
}

void LatestCalculation::emit_status() { Q_EMIT statusChanged(operation_status()); }

void LatestCalculation::invalidate() {
    core_->invalidate();
    emit_status();
}

void LatestCalculation::submit(runtime::ChannelOperation operation,
                               std::optional<runtime::DataVersionVector> input_versions, std::optional<double> deadline,
                               std::optional<int> priority) {
    const int chosen = priority ? *priority : core_->priority();
    if (chosen < runtime::MIN_CALCULATION_PRIORITY || chosen > runtime::MAX_CALCULATION_PRIORITY) {
        throw ValueError(std::string(runtime::INVALID_CALCULATION_PRIORITY));
    }
    core_->submit(std::move(operation), std::move(input_versions), deadline, chosen);
    emit_status();
}

void LatestCalculation::close() {
    core_->close();
    emit_status();
}

void LatestCalculation::take_notice() {
    std::int64_t revision = 0;
    {
        std::lock_guard lock(receiver_->lock);
        if (receiver_->notices.empty()) return;
        revision = receiver_->notices.front();
        receiver_->notices.pop_front();
    }
    complete_revision(revision);
}

void LatestCalculation::complete_revision(std::int64_t revision) {
    // A page's slot may delete this channel; the core stays with us until the
    // end of the completion, and nothing more is emitted then.
    const QPointer<LatestCalculation> alive(this);
    const std::shared_ptr<runtime::LatestRequestScheduler> core = core_;
    const std::string where = "latest calculation " + core->section();

    // Each emission is guarded on its own, so a page slot that throws cannot
    // keep the waiting request from being admitted.
    if (const runtime::ResultSnapshotPtr snapshot = core->complete(revision)) {
        auto deliver = [&] { Q_EMIT ready(snapshot->value(), QString::fromStdString(snapshot->error())); };
        run_guarded(where, deliver);
        if (!alive) return;
    }
    if (const std::optional<std::string> reason = core->take_outdated()) {
        auto signal = [&] { Q_EMIT outdated(QString::fromStdString(*reason)); };
        run_guarded(where, signal);
        if (!alive) return;
    }
    core->start_pending();
    emit_status();
}

}  // namespace lorvane::ui
