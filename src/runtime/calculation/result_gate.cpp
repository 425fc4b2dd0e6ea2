/*
 * Each decision runs through the same steps: first whether the input versions are current in the
 * registry, then whether the deadline still lies ahead. Publishing and consuming do the second
 * step and the buffer call inside the registry's apply_if_current, so the answer still holds while
 * the snapshot changes hands. Snapshots without input versions skip both steps. Refusals come back
 * as a decision with a reason word.
 */
#include "runtime/calculation/result_gate.h"

#include <cmath>
#include <utility>

#include "runtime/profile/clock.h"

namespace lorvane::runtime {

namespace {

// The deadline part of a check.
CalculationGateDecision check_time(std::optional<double> now, std::optional<double> deadline) {
    if (!deadline) return CalculationGateDecision::accept();
    // NaN has to be caught here, because now >= NaN is false and the next line would let the
    // result pass.
    if (!std::isfinite(*deadline)) return CalculationGateDecision::refuse(GATE_INVALID_TIME_CONTEXT);
    // The deadline itself is already too late: with a deadline of 100.0, a now of 99.9 passes and
    // 100.0 is refused.
    if (!now || !std::isfinite(*now) || *now >= *deadline) return CalculationGateDecision::refuse(GATE_TIME_EXPIRED);
    return CalculationGateDecision::accept();
}

}  // namespace

// An empty std::function throws when called, so it is replaced here and now() can call clock_
// without a test.
CalculationResultGate::CalculationResultGate(std::shared_ptr<DatasetVersionRegistry> versions, Clock clock)
    : versions_(std::move(versions)),
      clock_(clock ? std::move(clock) : Clock([] { return SYSTEM_CLOCK.wall_time(); })) {}

CalculationGateDecision CalculationResultGate::check(const DataVersionVector* versions, std::optional<double> now,
                                                     std::optional<double> deadline) const {
    if (versions == nullptr) return CalculationGateDecision::refuse(GATE_MISSING_INPUT_VERSIONS);
    if (!versions_->is_current(*versions)) return CalculationGateDecision::refuse(GATE_INPUTS_CHANGED);
    return check_time(now, deadline);
}

CalculationGateDecision CalculationResultGate::check_result(const ResultSnapshotPtr& snapshot) const {
    if (!snapshot) return CalculationGateDecision::refuse(GATE_MISSING_RESULT);
    if (!snapshot->input_versions()) return CalculationGateDecision::accept();
    const auto& deadline = snapshot->valid_until();
    return check(&*snapshot->input_versions(), deadline ? std::optional<double>(now()) : std::nullopt, deadline);
}

CalculationGateDecision CalculationResultGate::publish(ResultBuffer& buffer, std::string_view section,
                                                       const ResultSnapshotPtr& snapshot) const {
    if (!snapshot) return CalculationGateDecision::refuse(GATE_MISSING_RESULT);
    const auto handed_over = [&] {
        // The buffer answers false when the snapshot's revision is not the one the section
        // expects.
        return buffer.publish(section, snapshot) ? CalculationGateDecision::accept()
                                                 : CalculationGateDecision::refuse(GATE_CHANNEL_CHANGED);
    };
    if (!snapshot->input_versions()) return handed_over();

    // Inside the lane the registry has just found the inputs current under
    // its lock, which it keeps until the hand-over is done; only the deadline
    // is left to check.
    auto [ran, decision] = versions_->apply_if_current(*snapshot->input_versions(), [&] {
        CalculationGateDecision timely = timely_at_clock(snapshot->valid_until());
        return timely.accepted ? handed_over() : timely;
    });
    // When ran is false the action was not called and decision holds nothing, so this test must
    // come before the dereference.
    if (!ran) return CalculationGateDecision::refuse(GATE_INPUTS_CHANGED);
    return std::move(*decision);
}

CalculationGateDecision CalculationResultGate::timely_at_clock(std::optional<double> deadline) const {
    // Without a deadline the time does not matter, so the clock is not read.
    return deadline ? check_time(now(), deadline) : CalculationGateDecision::accept();
}

GateConsumption CalculationResultGate::consume(ResultBuffer& buffer, std::string_view section) const {
    const ResultSnapshotPtr latest = buffer.peek(section);
    if (!latest) return {nullptr, CalculationGateDecision::accept()};
    // Passing latest as the expected snapshot gives null if it was consumed before or replaced
    // since the peek; the decision is accepted all the same.
    if (!latest->input_versions()) return {buffer.consume(section, latest), CalculationGateDecision::accept()};

    auto [ran, handed] = versions_->apply_if_current(*latest->input_versions(), [&] {
        CalculationGateDecision timely = timely_at_clock(latest->valid_until());
        if (!timely.accepted) return GateConsumption{nullptr, std::move(timely)};
        return GateConsumption{buffer.consume(section, latest), CalculationGateDecision::accept()};
    });
    GateConsumption out = ran ? std::move(*handed)
                              : GateConsumption{nullptr, CalculationGateDecision::refuse(GATE_INPUTS_CHANGED)};
    // This runs after apply_if_current has returned, so a newer snapshot may have arrived; discard
    // compares by identity and leaves that one alone. A snapshot that was consumed earlier but is
    // still the latest is dropped too once it is refused.
    if (!out.decision.accepted) (void)buffer.discard(section, latest);
    return out;
}

}  // namespace lorvane::runtime
