#pragma once

// SchedulerChannel: a CalculationChannel over a LatestRequestScheduler whose
// finished notices come back through an event loop: each notice posts the
// completion of its revision to the loop, where the snapshot (if any) is
// handed to the ready handler and a refusal to the outdated handler, and the
// next waiting request is admitted. The loop's thread is the owner's thread.

#include <memory>

#include "features/advisor/controller/calculation_channel.h"
#include "runtime/event_loop.h"

namespace lorvane::advisor {

class SchedulerChannel final : public CalculationChannel {
public:
    SchedulerChannel(std::shared_ptr<runtime::EventLoop> loop, runtime::LatestRequestScheduler::Options options);
    ~SchedulerChannel() override;

    void submit(runtime::ChannelOperation operation, std::optional<runtime::DataVersionVector> input_versions,
                std::optional<double> deadline) override;
    void invalidate() override;
    void close() override;
    [[nodiscard]] bool running() const override;
    [[nodiscard]] std::int64_t revision() const override;
    [[nodiscard]] std::optional<runtime::CalculationContext> latest_context() const override;
    [[nodiscard]] runtime::CalculationGateDecision retained_status() const override;

    [[nodiscard]] const std::shared_ptr<runtime::LatestRequestScheduler>& core() const noexcept { return core_; }

private:
    struct Alive;
    void complete(std::int64_t revision);

    std::shared_ptr<runtime::EventLoop> loop_;
    std::shared_ptr<Alive> alive_;
    std::shared_ptr<runtime::LatestRequestScheduler> core_;
};

}  // namespace lorvane::advisor
