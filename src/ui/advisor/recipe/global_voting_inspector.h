#pragma once

// GlobalVotingInspector: the companion of the Global evidence crystal. It
// has no visible surface (the recipe view keeps it hidden); it holds the
// Global target selector, runs the voting pool preview of the current
// publication and target as the calculation section "global-voting", and
// asks for fresh evidence through evidenceRefreshRequested when the
// Advisor's inputs have gone stale. GUI thread only.

#include <QFrame>

#include <memory>
#include <optional>
#include <string>

#include "base/value.h"
#include "features/advisor/controller/voting_inspector.h"
#include "ui/advisor/latest_channel.h"

class QComboBox;

namespace lorvane::runtime {
class CalculationRequestBuilder;
class CalculationResultGate;
class DerivedResultCache;
class QueryStateStore;
class ResultBuffer;
}  // namespace lorvane::runtime

namespace lorvane::ui {

class LatestCalculation;
class UiCommandBridge;
class UiCommandGroup;

class GlobalVotingInspector : public QFrame {
    Q_OBJECT

public:
    // Calculation inputs without the gate of their registry are the core's
    // GLOBAL_PREVIEW_AUTHORITY error. Null buffer: a private one; null query
    // store: a private one; null bridge: the command group's private one.
    GlobalVotingInspector(QWidget* anchor, QWidget* parent,
                          std::shared_ptr<runtime::CalculationRequestBuilder> builder = nullptr,
                          std::shared_ptr<const runtime::CalculationResultGate> gate = nullptr,
                          std::shared_ptr<runtime::ResultBuffer> buffer = nullptr,
                          runtime::QueryStateStore* query_state = nullptr, UiCommandBridge* bridge = nullptr,
                          std::shared_ptr<runtime::DerivedResultCache> derived_results = nullptr);
    ~GlobalVotingInspector() override;

    void set_snapshot(const Value& snapshot, const std::optional<std::string>& target_label = std::nullopt,
                      const std::optional<runtime::CalculationContext>& context = std::nullopt);
    void set_result(const std::optional<Value>& result);
    // Ends all work: the core, the command group, the channel, then the frame.
    void close();

    // The selector's data: none for the first item.
    [[nodiscard]] std::optional<std::string> selected_target() const;
    [[nodiscard]] QComboBox* target() const noexcept { return target_; }
    [[nodiscard]] QWidget* anchor() const noexcept { return anchor_; }
    [[nodiscard]] LatestCalculation* channel() const noexcept { return channel_->calculation(); }
    [[nodiscard]] advisor::VotingInspectorCore& core() const noexcept { return *core_; }
    [[nodiscard]] UiCommandGroup& commands() const noexcept { return *commands_; }

Q_SIGNALS:
    void evidenceRefreshRequested();

private:
    void present_auto_text();

    QWidget* anchor_ = nullptr;
    QComboBox* target_ = nullptr;
    std::unique_ptr<LatestChannel> channel_;
    std::unique_ptr<advisor::VotingInspectorCore> core_;
    std::unique_ptr<UiCommandGroup> commands_;
};

}  // namespace lorvane::ui
