#pragma once

// CalculationChannel: how the Advisor's controllers use a latest-only
// calculation channel, without knowing whether Qt runs it. A submission
// supersedes every earlier one; the handlers hear, on the owner's thread,
// the newest revision's value (or its error) and the gate's reason when that
// value was refused as outdated. Handlers are set once, before the first
// submission.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/value.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/latest_request_scheduler.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/versions/versions.h"

namespace lorvane::advisor {

class CalculationChannel {
public:
    using ReadyHandler = std::function<void(Value value, std::string error)>;
    using OutdatedHandler = std::function<void(std::string reason)>;

    virtual ~CalculationChannel() = default;
    CalculationChannel() = default;
    CalculationChannel(const CalculationChannel&) = delete;
    CalculationChannel& operator=(const CalculationChannel&) = delete;

    virtual void submit(runtime::ChannelOperation operation,
                        std::optional<runtime::DataVersionVector> input_versions = std::nullopt,
                        std::optional<double> deadline = std::nullopt) = 0;
    virtual void invalidate() = 0;
    virtual void close() = 0;
    [[nodiscard]] virtual bool running() const = 0;
    [[nodiscard]] virtual std::int64_t revision() const = 0;
    [[nodiscard]] virtual std::optional<runtime::CalculationContext> latest_context() const = 0;
    [[nodiscard]] virtual runtime::CalculationGateDecision retained_status() const = 0;

    void on_ready(ReadyHandler handler) { ready_ = std::move(handler); }
    void on_outdated(OutdatedHandler handler) { outdated_ = std::move(handler); }

protected:
    void deliver_ready(Value value, std::string error) const {
        if (ready_) ready_(std::move(value), std::move(error));
    }
    void deliver_outdated(std::string reason) const {
        if (outdated_) outdated_(std::move(reason));
    }

private:
    ReadyHandler ready_;
    OutdatedHandler outdated_;
};

}  // namespace lorvane::advisor
