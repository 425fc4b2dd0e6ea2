#pragma once

// CalculationResultGate: decides whether a derived result may still be shown.
// A result passes only while the dataset versions it was computed from are
// the registry's current versions, in the same scope, and while its deadline
// lies ahead. The gate publishes into and consumes from a result buffer
// inside the registry's apply_if_current, so no dataset commit can fall
// between the check and the hand-over. It holds no lock and no mutable state;
// lock order: registry, then result buffer, then operation state store.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/versions/dataset_registry.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/versions/versions.h"

namespace lorvane::runtime {

// The reason words of refusals.
inline constexpr std::string_view GATE_MISSING_INPUT_VERSIONS = "missing-input-versions";
inline constexpr std::string_view GATE_INPUTS_CHANGED = "inputs-changed";
inline constexpr std::string_view GATE_INVALID_TIME_CONTEXT = "invalid-time-context";
inline constexpr std::string_view GATE_TIME_EXPIRED = "time-expired";
inline constexpr std::string_view GATE_MISSING_RESULT = "missing-result";
inline constexpr std::string_view GATE_CHANNEL_CHANGED = "channel-changed";

struct CalculationGateDecision {
    bool accepted = true;
    std::string reason;  // empty when accepted

    [[nodiscard]] static CalculationGateDecision accept() { return {}; }
    [[nodiscard]] static CalculationGateDecision refuse(std::string_view reason) {
        return {false, std::string(reason)};
    }

    friend bool operator==(const CalculationGateDecision&, const CalculationGateDecision&) = default;
};

// What a consumption handed over (or null) and why.
struct GateConsumption {
    ResultSnapshotPtr snapshot;
    CalculationGateDecision decision;
};

class CalculationResultGate {
public:
    using Clock = std::function<double()>;

    // The registry must not be null; without a clock the gate reads the wall
    // clock (epoch seconds).
    explicit CalculationResultGate(std::shared_ptr<DatasetVersionRegistry> versions, Clock clock = {});

    [[nodiscard]] const std::shared_ptr<DatasetVersionRegistry>& versions() const noexcept { return versions_; }

    // No vector: "missing-input-versions"; not current: "inputs-changed"; with
    // a deadline that is not finite: "invalid-time-context"; with a deadline
    // and a now that is absent, not finite or not before it: "time-expired".
    [[nodiscard]] CalculationGateDecision check(const DataVersionVector* versions,
                                                std::optional<double> now = {},
                                                std::optional<double> deadline = {}) const;
    // A retained snapshot: none is "missing-result", an untracked one passes,
    // a tracked one is checked at the clock's time against its valid_until.
    [[nodiscard]] CalculationGateDecision check_result(const ResultSnapshotPtr& snapshot) const;

    // Puts the snapshot into the buffer when it passes. An untracked snapshot
    // goes straight to the buffer, its deadline unread. A buffer that refuses
    // it answers "channel-changed"; a null snapshot is "missing-result". A
    // snapshot of another section raises the buffer's ValueError.
    CalculationGateDecision publish(ResultBuffer& buffer, std::string_view section,
                                    const ResultSnapshotPtr& snapshot) const;
    // Hands over the section's latest snapshot when it still passes (null
    // and accepted when there is nothing new). A refused snapshot is
    // discarded from the buffer; one published meanwhile is kept.
    [[nodiscard]] GateConsumption consume(ResultBuffer& buffer, std::string_view section) const;

private:
    [[nodiscard]] double now() const { return clock_(); }
    [[nodiscard]] CalculationGateDecision timely_at_clock(std::optional<double> deadline) const;

    std::shared_ptr<DatasetVersionRegistry> versions_;
    Clock clock_;
};

}  // namespace lorvane::runtime
