/*
 * Checks the gate that decides whether a calculated result may enter a ResultBuffer and later
 * leave it. A result is tied to the dataset versions it was computed from, to the revision of its
 * section and optionally to a deadline, and the tests make one of these stale at a time. Most
 * steps follow the same path: invalidate a section, build a result, publish it through the gate,
 * then consume it or peek at the buffer. Because a result takes its versions when it is built, its
 * place before or after a commit decides whether it is current.
 */
#include "runtime/calculation/result_gate.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "base/error.h"
#include "runtime/registry_owner.h"

namespace lorvane::runtime {
namespace {

using test::expect_error;
using test::TestOwner;

// Deadlines are written relative to this fixed time, so no test depends on the real clock. A
// double of this size still resolves steps far below the 0.001 used in the cases.
constexpr double RESULT_GATE_NOW = 1'700'000'000.0;

// One registry with a single committed dataset, a gate on it and a clock that tests set through
// now. The gate's clock captures this, so a copied or moved fixture would still read the time of
// the old object.
struct Fixture {
    Fixture() {
        (void)registry->bind_scope({.region_scope = "EU"});
        (void)matches.publish();
    }

    // Reads the versions at the time of the call: a vector taken before a commit stays behind it.
    [[nodiscard]] DataVersionVector inputs() const { return registry->vector(std::vector<DatasetRef>{"matches"}); }

    // Binds the result to the versions current now. To get an outdated result, build it first and
    // commit afterwards.
    ResultSnapshotPtr tracked(std::int64_t revision, std::optional<double> valid_until = {}) const {
        return ResultSnapshot::make({.revision = revision, .value = Value(revision), .input_versions = inputs(),
                                     .valid_until = valid_until});
    }

    // Declared first because matches and gate are constructed from it, and members are initialised
    // in declaration order.
    std::shared_ptr<DatasetVersionRegistry> registry = std::make_shared<DatasetVersionRegistry>("/profiles/p");
    TestOwner matches{registry, "matches"};
    double now = RESULT_GATE_NOW;
    CalculationResultGate gate{registry, [this] { return now; }};
    ResultBuffer buffer;
};

TEST(ResultGate, Check) {
    Fixture f;
    const DataVersionVector current = f.inputs();
    // It has the same profile path as the fixture's registry, so the refusal of its vector shows
    // that the registry itself counts, not the path.
    DatasetVersionRegistry other("/profiles/p");
    const DataVersionVector foreign = other.vector();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        // Null stands for a result that carries no input versions.
        const DataVersionVector* versions;
        std::optional<double> now;
        std::optional<double> deadline;
        std::string_view reason;  // empty: accepted
    };
    // The deadline is exclusive: equal to now is already expired, a millisecond ahead is accepted.
    // A deadline that is not finite is an invalid context, while a missing or unusable now counts
    // as expired once there is a deadline to hold it against.
    const std::vector<Case> cases{
        {"deadline equal to now", &current, RESULT_GATE_NOW, RESULT_GATE_NOW, "time-expired"},
        {"deadline a millisecond ahead", &current, RESULT_GATE_NOW, RESULT_GATE_NOW + 0.001, ""},
        {"no deadline", &current, std::nullopt, std::nullopt, ""},
        {"infinite deadline", &current, RESULT_GATE_NOW, inf, "invalid-time-context"},
        {"deadline not a number", &current, RESULT_GATE_NOW, nan, "invalid-time-context"},
        {"deadline without now", &current, std::nullopt, RESULT_GATE_NOW, "time-expired"},
        {"now not a number", &current, nan, RESULT_GATE_NOW, "time-expired"},
        {"no vector", nullptr, RESULT_GATE_NOW, RESULT_GATE_NOW + 1, "missing-input-versions"},
        {"vector of another registry", &foreign, RESULT_GATE_NOW, RESULT_GATE_NOW + 1, "inputs-changed"},
    };
    for (const Case& c : cases) {
        const CalculationGateDecision decision = f.gate.check(c.versions, c.now, c.deadline);
        EXPECT_EQ(decision.accepted, c.reason.empty()) << c.name;
        EXPECT_EQ(decision.reason, c.reason) << c.name;
    }

    (void)f.matches.publish();
    // Both the versions and the deadline are bad here, and the answer names the inputs: versions
    // are judged before time.
    EXPECT_EQ(f.gate.check(&current, RESULT_GATE_NOW, nan), CalculationGateDecision::refuse(GATE_INPUTS_CHANGED));

    EXPECT_EQ(f.gate.check_result(nullptr), CalculationGateDecision::refuse("missing-result"));
    // Without input versions the result is untracked, so a deadline ten seconds past does not
    // matter.
    EXPECT_TRUE(f.gate.check_result(ResultSnapshot::make({.valid_until = RESULT_GATE_NOW - 10})).accepted);
    EXPECT_TRUE(f.gate.check_result(f.tracked(0, RESULT_GATE_NOW + 1)).accepted);
    EXPECT_EQ(f.gate.check_result(f.tracked(0, RESULT_GATE_NOW)).reason, GATE_TIME_EXPIRED);
}

TEST(ResultGate, PublishRefusalsLeaveTheBufferAsItWas) {
    Fixture f;
    f.buffer.invalidate("advisor", 1);
    const auto shown = f.tracked(1);
    ASSERT_TRUE(f.gate.publish(f.buffer, "advisor", shown).accepted);
    ASSERT_TRUE(f.buffer.queue("advisor", 1));
    ASSERT_TRUE(f.buffer.started("advisor", 1));
    // Computed for revision 1 and held back until the section has moved on to 2.
    const auto late = f.tracked(1);

    // The section is invalidated while that result runs; inputs unchanged.
    f.buffer.invalidate("advisor", 2);
    ASSERT_TRUE(f.buffer.queue("advisor", 2));
    // Kept for comparison, since a refused publication must not touch the operation that is
    // queued.
    const OperationStatus queued = f.buffer.operation_state("advisor");
    // The inputs of this result are still current, so its revision alone, 1 against 2, causes the
    // refusal.
    EXPECT_EQ(f.gate.publish(f.buffer, "advisor", late).reason, "channel-changed");
    EXPECT_EQ(f.gate.publish(f.buffer, "advisor", f.tracked(2, RESULT_GATE_NOW)).reason, "time-expired");
    EXPECT_EQ(f.gate.publish(f.buffer, "advisor", nullptr).reason, "missing-result");
    // Built before the commit below, so its revision fits and its versions are one commit behind.
    const auto outdated = f.tracked(2);
    (void)f.matches.publish();
    EXPECT_EQ(f.gate.publish(f.buffer, "advisor", outdated).reason, "inputs-changed");
    // After four refusals there is still no latest result, the one from revision 1 remains as last
    // good, no section is dirty and the operation is as it was.
    EXPECT_EQ(f.buffer.peek("advisor"), nullptr);
    EXPECT_EQ(f.buffer.peek("advisor", true), shown);
    EXPECT_TRUE(f.buffer.dirty_sections().empty());
    EXPECT_EQ(f.buffer.operation_state("advisor"), queued);

    // An untracked result is not held to its deadline.
    const auto untracked = ResultSnapshot::make({.revision = 2, .valid_until = RESULT_GATE_NOW - 60});
    // It still carries revision 2, the one the section is at.
    EXPECT_TRUE(f.gate.publish(f.buffer, "advisor", untracked).accepted);
    const GateConsumption taken = f.gate.consume(f.buffer, "advisor");
    EXPECT_EQ(taken.snapshot, untracked);
    EXPECT_TRUE(taken.decision.accepted);
}

TEST(ResultGate, BufferErrorsPassThroughTheRegistryLane) {
    Fixture f;
    f.buffer.invalidate("advisor", 0);
    const auto foreign = ResultSnapshot::make({.input_versions = f.inputs(), .section_id = "stats"});
    // A snapshot labelled for another section is an error of the caller, so it throws instead of
    // coming back as a refusal.
    expect_error<ValueError>([&] { (void)f.gate.publish(f.buffer, "advisor", foreign); },
                             SNAPSHOT_OF_ANOTHER_SECTION);
    // The registry lock was released: another thread can commit.
    std::thread committer([&] { (void)f.matches.publish(); });
    // If the exception had left the lock held, the commit would block and this join would not
    // return. A commit on this thread would prove nothing if the lock were recursive.
    committer.join();
    // The fixture's commit gave stamp 1, the thread's gives 2.
    EXPECT_EQ(f.registry->stamp("matches"), 2);
}

TEST(ResultGate, ConsumeHandsOverOnlyCurrentResults) {
    Fixture f;
    // A section the buffer has not seen yields nothing and is no refusal.
    EXPECT_EQ(f.gate.consume(f.buffer, "advisor").decision, CalculationGateDecision::accept());

    f.buffer.invalidate("advisor", 0);
    const auto first = f.tracked(0, RESULT_GATE_NOW + 5);
    ASSERT_TRUE(f.gate.publish(f.buffer, "advisor", first).accepted);
    GateConsumption taken = f.gate.consume(f.buffer, "advisor");
    EXPECT_EQ(taken.snapshot, first);
    EXPECT_TRUE(taken.decision.accepted);
    // The first consumption took the result. Finding nothing new is accepted, so callers must test
    // the snapshot and not just the decision.
    taken = f.gate.consume(f.buffer, "advisor");
    EXPECT_EQ(taken.snapshot, nullptr);
    EXPECT_TRUE(taken.decision.accepted);

    // The inputs change after publication: the result goes, as latest and as
    // last good, until the next accepted publication.
    const auto second = f.tracked(0);
    ASSERT_TRUE(f.gate.publish(f.buffer, "advisor", second).accepted);
    (void)f.matches.publish();
    taken = f.gate.consume(f.buffer, "advisor");
    EXPECT_EQ(taken.snapshot, nullptr);
    EXPECT_EQ(taken.decision.reason, "inputs-changed");
    EXPECT_EQ(f.buffer.peek("advisor"), nullptr);
    EXPECT_EQ(f.buffer.peek("advisor", true), nullptr);
    EXPECT_EQ(f.gate.check_result(f.buffer.peek("advisor", true)).reason, "missing-result");
    const OperationStatus status = f.buffer.operation_state("advisor");
    // Dropping the result also ends its operation as cancelled and clears the last good revision.
    EXPECT_EQ(status->phase, OperationPhase::cancelled);
    EXPECT_FALSE(status->last_good_revision);

    // A deadline that passes before the GUI takes the result.
    const auto third = f.tracked(0, RESULT_GATE_NOW + 5);
    // The section is still at revision 0, so a new result can be published without another
    // invalidation.
    ASSERT_TRUE(f.gate.publish(f.buffer, "advisor", third).accepted);
    EXPECT_EQ(f.buffer.peek("advisor", true), third);
    // Moves the clock exactly onto the deadline, which already counts as expired.
    f.now = RESULT_GATE_NOW + 5;
    taken = f.gate.consume(f.buffer, "advisor");
    EXPECT_EQ(taken.decision.reason, "time-expired");
    EXPECT_EQ(f.buffer.peek("advisor"), nullptr);
}

}  // namespace
}  // namespace lorvane::runtime
