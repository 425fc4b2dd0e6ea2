/*
 * Checks ResultSnapshot, which validates its fields when made, and ResultBuffer, which keeps for
 * each section the latest result, the last good one and a mark for results not yet consumed.
 * invalidate sets the revision a section expects, and publish takes only snapshots of that
 * revision. Queuing, starting, rejecting and publishing also move an operation of the section
 * through its phases in an OperationStateStore, which can be shared with other owners.
 */
#include "runtime/calculation/result_buffer.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>

#include "base/error.h"
#include "support/expect_error.h"

namespace lorvane::runtime {
namespace {

using ::lorvane::test::expect_error;

// Each call makes a new object, even for equal arguments. The tests rely on this, because the
// buffer tells snapshots apart by identity.
ResultSnapshotPtr snap(std::int64_t revision, Value value = Value("v"), std::string error = {},
                       std::string section = {}) {
    return ResultSnapshot::make(
        {.revision = revision, .value = std::move(value), .error = std::move(error), .section_id = std::move(section)});
}

// Returns "none" when the section has no operation, so a missing status can be compared like a
// phase.
std::string_view phase_of(const ResultBuffer& buffer, std::string_view section) {
    const OperationStatus status = buffer.operation_state(section);
    return status ? phase_name(status->phase) : "none";
}

TEST(ResultSnapshot, ConstructionChecks) {
    expect_error<ValueError>([] { (void)snap(-1); }, EXPECTED_NONNEGATIVE_SECTION_REVISION);
    expect_error<ValueError>([] { (void)snap(-1); }, "Expected a nonnegative section revision");
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        expect_error<ValueError>([&] { (void)ResultSnapshot::make({.revision = 0, .generated_at = bad}); },
                                 "Expected a finite completion timestamp");
    }
    // The deadline is the gate's business, not the snapshot's.
    const auto deadline = ResultSnapshot::make({.valid_until = std::numeric_limits<double>::infinity()});
    EXPECT_EQ(deadline->scope(), nullptr);

    // The value's tree is shared, not copied.
    const Value tree = Value::map({{"rows", Value::list({1, 2, 3})}});
    EXPECT_TRUE(snap(0, tree)->value().same(tree));
}

TEST(ResultBuffer, PublishesOnlyAtTheExpectedRevision) {
    ResultBuffer buffer;
    EXPECT_FALSE(buffer.publish("advisor", snap(0)));  // no expected revision yet
    // Sets the expected revision to 4, without which no snapshot of this section can be published.
    buffer.invalidate("advisor", 4);
    const auto current = snap(4);
    ASSERT_TRUE(buffer.publish("advisor", current));
    EXPECT_EQ(phase_of(buffer, "advisor"), "completed");

    // An older, a newer and a null snapshot are refused alike, and a refusal leaves the shown
    // snapshot, the dirty mark and the good revision as they were.
    EXPECT_FALSE(buffer.publish("advisor", snap(3)));
    EXPECT_FALSE(buffer.publish("advisor", snap(5)));
    EXPECT_FALSE(buffer.publish("advisor", nullptr));
    EXPECT_EQ(buffer.peek("advisor"), current);
    // With true, peek gives the last good snapshot instead of the latest; here they are the same
    // object.
    EXPECT_EQ(buffer.peek("advisor", true), current);
    EXPECT_EQ(buffer.dirty_sections(), (std::set<std::string>{"advisor"}));
    EXPECT_EQ(buffer.operation_state("advisor")->last_good_revision, 4);
}

TEST(ResultBuffer, AnErrorSnapshotKeepsTheLastGoodOne) {
    ResultBuffer buffer;
    buffer.invalidate("stats", 1);
    const auto good = snap(1);
    ASSERT_TRUE(buffer.publish("stats", good));
    // A snapshot with an error is accepted like any other of the expected revision. It becomes the
    // latest and its text ends the operation as failed, but the last good snapshot and revision
    // stay.
    const auto failed = snap(1, Value(), "Network down");
    ASSERT_TRUE(buffer.publish("stats", failed));
    EXPECT_EQ(buffer.peek("stats"), failed);
    EXPECT_EQ(buffer.peek("stats", true), good);
    const OperationStatus status = buffer.operation_state("stats");
    EXPECT_EQ(phase_name(status->phase), "failed");
    EXPECT_EQ(status->error, "Network down");
    EXPECT_EQ(status->last_good_revision, 1);
}

TEST(ResultBuffer, ConsumeAndAcknowledgeGoByIdentity) {
    ResultBuffer buffer;
    buffer.invalidate("deck", 0);
    const auto first = snap(0, Value("same"));
    ASSERT_TRUE(buffer.publish("deck", first));
    EXPECT_EQ(buffer.consume("deck"), first);
    // A snapshot is handed out once; the second call finds nothing pending.
    EXPECT_EQ(buffer.consume("deck"), nullptr);
    EXPECT_EQ(buffer.peek("deck"), first);  // consumed, still the latest

    const auto second = snap(0, Value("same"));  // equal content, another snapshot
    ASSERT_TRUE(buffer.publish("deck", second));
    // Naming a snapshot makes the call conditional: first is no longer the latest, so nothing is
    // returned and second stays pending.
    EXPECT_EQ(buffer.consume("deck", first), nullptr);
    EXPECT_EQ(buffer.dirty_sections(), (std::set<std::string>{"deck"}));
    EXPECT_FALSE(buffer.acknowledge("deck", first));
    EXPECT_EQ(buffer.dirty_sections().size(), 1U);
    // Acknowledging clears the dirty mark without handing the snapshot out, for a caller that
    // already holds it.
    EXPECT_TRUE(buffer.acknowledge("deck", second));
    EXPECT_TRUE(buffer.dirty_sections().empty());
    EXPECT_EQ(buffer.consume("deck", second), nullptr);  // acknowledged counts as consumed
    EXPECT_EQ(buffer.consume("unknown"), nullptr);
}

TEST(ResultBuffer, DiscardClearAndClearSection) {
    ResultBuffer buffer;
    buffer.invalidate("a", 2);
    const auto shown = snap(2);
    ASSERT_TRUE(buffer.publish("a", shown));
    // Equal content is not enough: discard wants the very object that was published.
    EXPECT_FALSE(buffer.discard("a", snap(2)));
    // The same snapshot was both the latest and the last good one, so both are emptied, and the
    // operation gives up its good revision as well.
    ASSERT_TRUE(buffer.discard("a", shown));
    EXPECT_EQ(buffer.peek("a"), nullptr);
    EXPECT_EQ(buffer.peek("a", true), nullptr);
    EXPECT_TRUE(buffer.dirty_sections().empty());
    EXPECT_EQ(phase_of(buffer, "a"), "cancelled");
    EXPECT_FALSE(buffer.operation_state("a")->last_good_revision);
    EXPECT_FALSE(buffer.discard("a", shown));

    buffer.invalidate("b", 9);
    // Section a still expects revision 2, because the discard did not touch the expected revision.
    ASSERT_TRUE(buffer.publish("a", snap(2)));
    ASSERT_TRUE(buffer.publish("b", snap(9)));
    buffer.clear_section("a");
    EXPECT_EQ(buffer.peek("a", true), nullptr);
    // Clearing a section also removes its operation, whereas a discard leaves one in the cancelled
    // phase.
    EXPECT_EQ(phase_of(buffer, "a"), "none");
    EXPECT_EQ(buffer.dirty_sections(), (std::set<std::string>{"b"}));
    EXPECT_TRUE(buffer.publish("a", snap(2)));  // the expected revision stays

    buffer.clear();
    EXPECT_TRUE(buffer.dirty_sections().empty());
    EXPECT_EQ(buffer.peek("b", true), nullptr);
    EXPECT_EQ(phase_of(buffer, "a"), "none");
    EXPECT_EQ(phase_of(buffer, "b"), "none");
    // A full clear drops results and operations but not the expected revisions, so 9 is still
    // accepted and 8 still refused.
    EXPECT_TRUE(buffer.publish("b", snap(9)));
    EXPECT_FALSE(buffer.publish("b", snap(8)));
}

TEST(ResultBuffer, SnapshotsOfAnotherSectionAreRefused) {
    ResultBuffer buffer;
    buffer.invalidate("observer", 0);
    expect_error<ValueError>([&] { (void)buffer.publish("observer", snap(0, {}, {}, "advisor")); },
                             "Snapshot belongs to another section");
    // This section has no expected revision, which alone would only answer false. The exception
    // shows that the section is checked before the revision.
    expect_error<ValueError>([&] { (void)buffer.publish("elsewhere", snap(0, {}, {}, "advisor")); },
                             SNAPSHOT_OF_ANOTHER_SECTION);
    EXPECT_EQ(buffer.peek("observer"), nullptr);
    EXPECT_TRUE(buffer.publish("observer", snap(0, {}, {}, "observer")));
    // A snapshot made without a section_id can be published to any section whose revision fits.
    EXPECT_TRUE(buffer.publish("observer", snap(0)));
}

TEST(ResultBuffer, OperationsFollowTheSection) {
    // The test keeps its own handle on the store so that it can act as another owner of the key
    // further down.
    auto store = std::make_shared<OperationStateStore>(8);
    ResultBuffer buffer(store);
    ASSERT_EQ(buffer.operations(), store);

    buffer.invalidate("c", 1);
    EXPECT_FALSE(buffer.started("c", 1));  // nothing queued
    // Queuing needs the expected revision, here 1, just as publishing does.
    EXPECT_FALSE(buffer.queue("c", 0));
    ASSERT_TRUE(buffer.queue("c", 1));
    EXPECT_EQ(phase_of(buffer, "c"), "queued");
    EXPECT_EQ(buffer.operation_state("c")->source_revision, 1);
    EXPECT_FALSE(buffer.started("c", 2));
    ASSERT_TRUE(buffer.started("c", 1));
    EXPECT_EQ(phase_of(buffer, "c"), "running");
    const OperationToken running = buffer.operation_state("c")->token;
    ASSERT_TRUE(buffer.publish("c", snap(1)));
    EXPECT_EQ(buffer.operation_state("c")->token, running);  // the publication ends that operation
    EXPECT_EQ(phase_of(buffer, "c"), "completed");

    ASSERT_TRUE(buffer.queue("c", 1));
    // A rejection for another revision leaves the queued operation alone; the matching one cancels
    // it, after which it can no longer be started.
    EXPECT_FALSE(buffer.reject("c", 0));
    ASSERT_TRUE(buffer.reject("c", 1));
    EXPECT_EQ(phase_of(buffer, "c"), "cancelled");
    EXPECT_FALSE(buffer.started("c", 1));

    // Another owner took the key over: the next publication starts afresh.
    const OperationToken foreign = store->start("c");
    ASSERT_TRUE(buffer.publish("c", snap(1)));
    const OperationStatus status = buffer.operation_state("c");
    // Ending the foreign operation would have kept its generation, so a greater one proves that
    // the buffer began its own.
    EXPECT_GT(status->token.generation, foreign.generation);
    EXPECT_EQ(phase_name(status->phase), "completed");
}

TEST(ResultBuffer, InvalidateCancelsOnlyActiveOperations) {
    // The phase the operation is brought to before the section is invalidated, and the phase it
    // should have afterwards.
    struct Case {
        const char* reached;
        std::string_view phase_after;
    };
    for (const Case& c : {Case{"queued", "cancelled"}, Case{"running", "cancelled"}, Case{"completed", "completed"}}) {
        ResultBuffer buffer;
        buffer.invalidate("s", 0);
        ASSERT_TRUE(buffer.queue("s", 0));
        // The phases build on each other: running and completed both pass through started(), and
        // only completed goes on to publish.
        if (std::string_view(c.reached) != "queued") {
            ASSERT_TRUE(buffer.started("s", 0));
        }
        const auto result = snap(0);
        if (std::string_view(c.reached) == "completed") {
            ASSERT_TRUE(buffer.publish("s", result));
        }
        // Expecting revision 1 makes the work on revision 0 outdated, so a queued or running
        // operation is cancelled, while a completed one keeps its phase.
        buffer.invalidate("s", 1);
        EXPECT_EQ(phase_of(buffer, "s"), c.phase_after) << c.reached;
        // The latest result and its dirty mark are gone in all three cases, since nothing of
        // revision 1 has been published.
        EXPECT_EQ(buffer.peek("s"), nullptr);
        EXPECT_TRUE(buffer.dirty_sections().empty());
        // The last good result stays on show while the next one runs.
        EXPECT_EQ(buffer.peek("s", true), std::string_view(c.reached) == "completed" ? result : nullptr);
    }
}

}  // namespace
}  // namespace lorvane::runtime
