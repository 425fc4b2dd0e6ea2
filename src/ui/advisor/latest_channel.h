#pragma once

// LatestChannel: the Advisor controllers' CalculationChannel over a Qt
// LatestCalculation, whose ready and outdated signals reach the handlers on
// the GUI thread. The calculation is exposed for the window's domain-change
// dispatch and its stop, which work on LatestCalculation directly.

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>

#include "features/advisor/controller/calculation_channel.h"

namespace lorvane::ui {

class LatestCalculation;

class LatestChannel final : public advisor::CalculationChannel {
public:
    // The calculation is a child of the parent.
    LatestChannel(QObject* parent, std::shared_ptr<runtime::ResultBuffer> buffer, std::string section,
                  std::shared_ptr<const runtime::CalculationResultGate> gate, std::optional<int> priority);
    ~LatestChannel() override;

    void submit(runtime::ChannelOperation operation, std::optional<runtime::DataVersionVector> input_versions,
                std::optional<double> deadline) override;
    void invalidate() override;
    void close() override;
    [[nodiscard]] bool running() const override;
    [[nodiscard]] std::int64_t revision() const override;
    [[nodiscard]] std::optional<runtime::CalculationContext> latest_context() const override;
    [[nodiscard]] runtime::CalculationGateDecision retained_status() const override;

    // Null once its parent has destroyed it.
    [[nodiscard]] LatestCalculation* calculation() const noexcept;

private:
    QPointer<LatestCalculation> calculation_;
    std::shared_ptr<runtime::LatestRequestScheduler> core_;
    QMetaObject::Connection ready_connection_;
    QMetaObject::Connection outdated_connection_;
};

}  // namespace lorvane::ui
