/*
 * Connects a LatestCalculation to the channel interface: its signals go to deliver_ready and
 * deliver_outdated, and calls go down to it. The calculation belongs to the Qt parent and may die
 * before or after this object. core_ is therefore held as a shared pointer, and calls go to it
 * directly once the calculation is gone.
 */
#include "ui/advisor/latest_channel.h"

#include <utility>

#include "ui/core/latest_calculation.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {

LatestChannel::LatestChannel(QObject* parent, std::shared_ptr<runtime::ResultBuffer> buffer, std::string section,
                             std::shared_ptr<const runtime::CalculationResultGate> gate, std::optional<int> priority) {
    // Built before section is moved into the calculation below; afterwards its text could no
    // longer be relied on.
    const std::string where = "advisor channel " + section;
    calculation_ = new LatestCalculation(parent, std::move(buffer), std::move(section), std::move(gate), nullptr,
                                         priority);
    core_ = calculation_->core();
    // The calculation itself is the context object, because this class is no QObject. The
    // connection thus ends with the calculation but not with this channel, although the handler
    // captures this.
    ready_connection_ = QObject::connect(calculation_, &LatestCalculation::ready, calculation_,
                     guarded(where, [this](const Value& value, const QString& error) {
                         deliver_ready(value, error.toStdString());
                     }));
    outdated_connection_ = QObject::connect(calculation_, &LatestCalculation::outdated, calculation_,
                     guarded(where, [this](const QString& reason) { deliver_outdated(reason.toStdString()); }));
}

LatestChannel::~LatestChannel() {
    // The calculation may outlive this front (its parent owns it): it must
    // no longer reach the handlers.
    QObject::disconnect(ready_connection_);
    QObject::disconnect(outdated_connection_);
}

LatestCalculation* LatestChannel::calculation() const noexcept { return calculation_.data(); }

void LatestChannel::submit(runtime::ChannelOperation operation,
                           std::optional<runtime::DataVersionVector> input_versions, std::optional<double> deadline) {
    // The QPointer turns null when the parent destroys the calculation; the request then goes
    // straight to the scheduler, without a calculation to signal its result.
    if (calculation_) {
        calculation_->submit(std::move(operation), std::move(input_versions), deadline);
    } else {
        core_->submit(std::move(operation), std::move(input_versions), deadline);
    }
}

void LatestChannel::invalidate() {
    if (calculation_) {
        calculation_->invalidate();
    } else {
        core_->invalidate();
    }
}

void LatestChannel::close() {
    if (calculation_) {
        calculation_->close();
    } else {
        core_->close();
    }
}

// The state queries read core_ in either case, so they keep answering after the calculation has
// been destroyed.
bool LatestChannel::running() const { return core_->running(); }
std::int64_t LatestChannel::revision() const { return core_->revision(); }

std::optional<runtime::CalculationContext> LatestChannel::latest_context() const { return core_->latest_context(); }

runtime::CalculationGateDecision LatestChannel::retained_status() const { return core_->retained_status(); }

}  // namespace lorvane::ui
