#pragma once

// LatestCalculation: the latest-only calculation channel a page owns. It
// forwards to its LatestRequestScheduler and turns the core's finished
// notices into a queued completion, so completion always runs later on the
// thread that owns the channel (the GUI thread), also when the notice came
// from that thread. For one request the page sees statusChanged (queued) at
// once, then either ready, outdated or neither (superseded), always followed
// by statusChanged.
//
// A running job may outlive the channel: the job holds the core, and the core
// reaches this object only through a shared receiver that the destructor
// empties, so a late notice is dropped. The destructor does not close the
// core; other users of the buffer see no change.

#include <QMetaType>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/value.h"
#include "ui/core/value_metatype.h"
#include "runtime/calculation/latest_request_scheduler.h"
#include "runtime/calculation/operation_state.h"
#include "ui/core/operation_status_metatype.h"

namespace lorvane::ui {

class LatestCalculation : public QObject {
    Q_OBJECT

public:
    // Null buffer: a new one; null gate: results go straight into the buffer;
    // null budget: the buffer's scheduler; no priority: the section's.
    explicit LatestCalculation(QObject* parent = nullptr, std::shared_ptr<runtime::ResultBuffer> buffer = nullptr,
                               std::string section = std::string(runtime::DEFAULT_RESULT_SECTION),
                               std::shared_ptr<const runtime::CalculationResultGate> gate = nullptr,
                               std::shared_ptr<runtime::CalculationScheduler> budget = nullptr,
                               std::optional<int> priority = std::nullopt);
    ~LatestCalculation() override;
    LatestCalculation(const LatestCalculation&) = delete;
    LatestCalculation& operator=(const LatestCalculation&) = delete;

    // Each acts on the core, then emits statusChanged.
    void invalidate();
    // The priority is checked first: outside 0..3 is a ValueError "Invalid
    // calculation priority" and nothing changes.
    void submit(runtime::ChannelOperation operation,
                std::optional<runtime::DataVersionVector> input_versions = std::nullopt,
                std::optional<double> deadline = std::nullopt, std::optional<int> priority = std::nullopt);
    void close();

    [[nodiscard]] const std::shared_ptr<runtime::ResultBuffer>& buffer() const noexcept { return core_->buffer(); }
    [[nodiscard]] runtime::WriteLifecycle& writes() const noexcept { return core_->writes(); }
    // The shared core, for whoever must watch its writes past this object.
    [[nodiscard]] std::shared_ptr<runtime::LatestRequestScheduler> core() const noexcept { return core_; }
    [[nodiscard]] std::int64_t revision() const noexcept { return core_->revision(); }
    [[nodiscard]] bool running() const noexcept { return core_->running(); }
    [[nodiscard]] std::optional<runtime::CalculationContext> latest_context() const {
        return core_->latest_context();
    }
    [[nodiscard]] runtime::CalculationGateDecision retained_status() const { return core_->retained_status(); }
    // The buffer's status of the section, or null.
    [[nodiscard]] runtime::OperationStatus operation_status() const;

Q_SIGNALS:
    // The current revision's accepted result; a failed calculation comes with
    // a null value and its error text.
    void ready(lorvane::Value value, QString error);
    // The gate refused the current revision's result, with its reason word.
    void outdated(QString reason);
    // The section's operation status after a change (may be null).
    void statusChanged(std::shared_ptr<const lorvane::runtime::OperationStatusSnapshot> status);
    // A finished job's notice waits in the receiver; connected queued to the
    // completion, which takes the oldest waiting notice.
    void jobFinished(QPrivateSignal);

private:
    // The revisions cross threads here, under a lock of our own, and Qt's
    // queued call carries no data: what Qt allocates on the worker is then
    // read only by Qt.
    struct Receiver {
        std::mutex lock;
        LatestCalculation* target = nullptr;  // guarded by lock
        std::deque<std::int64_t> notices;     // guarded by lock, oldest first
    };

    void take_notice();
    void complete_revision(std::int64_t revision);
    void emit_status();

    const std::shared_ptr<Receiver> receiver_;
    std::shared_ptr<runtime::LatestRequestScheduler> core_;
};

}  // namespace lorvane::ui
