/*
 * Checks OperationStateStore, a table holding the latest operation of each key, and
 * OperationGuard, which cancels an operation its owner left active. A start hands out a token made
 * of the key and a generation, and later calls are judged by that token, so a caller whose
 * operation was replaced gets false and changes nothing. The tests read single entries through
 * snapshot and check order and eviction through snapshots, which runs from the least to the most
 * recently written key. Besides fixed scenarios, a random run compares the store with a small
 * model of the same rules.
 */
#include "runtime/calculation/operation_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/error.h"
#include "support/expect_error.h"

namespace lorvane::runtime {
namespace {

using ::lorvane::test::expect_error;

// Comparing the returned vector checks two things at once: which keys survived, and the order in
// which they were last written.
std::vector<std::string> keys_of(const OperationStateStore& store) {
    std::vector<std::string> keys;
    for (const auto& status : store.snapshots()) keys.push_back(status->key());
    return keys;
}

TEST(OperationState, StartReplacesTheKeysOperation) {
    OperationStateStore store;
    const OperationToken old_token = store.start("advisor", 1, "first");
    // The fourth argument asks for a queued start. Without it an operation is running at once, as
    // the last check of the guard test shows.
    const OperationToken token = store.start("advisor", 2, "second", true);
    EXPECT_GT(token.generation, old_token.generation);
    EXPECT_NE(token, old_token);

    // Every call with the superseded token is refused and changes nothing.
    EXPECT_FALSE(store.running(old_token));
    // The late report carries both a progress and a message, so the checks below would notice
    // either one leaking into the new operation.
    EXPECT_FALSE(store.report(old_token, 50.0, "late"));
    EXPECT_FALSE(store.finish(old_token));
    EXPECT_FALSE(store.cancel(old_token));
    EXPECT_FALSE(store.discard(old_token));
    const OperationStatus status = store.snapshot("advisor");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->token, token);
    EXPECT_EQ(phase_name(status->phase), "queued");
    EXPECT_EQ(status->source_revision, 2);
    EXPECT_EQ(status->message, "second");
    EXPECT_FALSE(status->progress);
    // A queued operation already counts as active, and so running() and cancel() accept its token.
    EXPECT_TRUE(status->active());

    EXPECT_TRUE(store.running(token));
    EXPECT_EQ(store.snapshot("advisor")->phase, OperationPhase::running);
    EXPECT_TRUE(store.cancel(token));
    EXPECT_EQ(phase_name(store.snapshot("advisor")->phase), "cancelled");
    EXPECT_FALSE(store.running(token));  // no longer active
    // An unknown key gives a null status, not an error, so the pointer has to be tested before it
    // is read.
    EXPECT_EQ(store.snapshot("missing"), nullptr);
}

// The last good revision moves only with a success: finishing revision 7 sets it to 7, the failure
// of revision 8 leaves it there, and later starts inherit it until the next success.
TEST(OperationState, CompletionsFailuresAndTheLastGoodRevision) {
    OperationStateStore store;
    OperationToken token = store.start("sync", 7);
    // The second argument is the error, and an empty one means success. The third is a message
    // that replaces the stored one when given.
    ASSERT_TRUE(store.finish(token, "", "done"));
    OperationStatus status = store.snapshot("sync");
    EXPECT_EQ(phase_name(status->phase), "completed");
    EXPECT_EQ(status->message, "done");
    EXPECT_EQ(status->last_good_revision, 7);

    token = store.start("sync", 8, "working");
    ASSERT_TRUE(store.finish(token, "boom"));
    status = store.snapshot("sync");
    EXPECT_EQ(phase_name(status->phase), "failed");
    EXPECT_EQ(status->error, "boom");
    EXPECT_EQ(status->message, "working");  // no message given: kept
    EXPECT_EQ(status->last_good_revision, 7);

    // A new start after the failure carries the completion before it.
    token = store.start("sync");
    EXPECT_EQ(store.snapshot("sync")->last_good_revision, 7);
    // The last argument marks a failure that has no error text of its own. The store then fills in
    // a general text, so the failure is still visible in the error field.
    ASSERT_TRUE(store.finish(token, "", std::nullopt, true));
    status = store.snapshot("sync");
    EXPECT_EQ(status->phase, OperationPhase::failed);
    EXPECT_EQ(status->error, OPERATION_FAILED);
    // The text is written out besides the constant, so a change to the constant's wording fails
    // here too.
    EXPECT_EQ(status->error, "Operation failed");
    EXPECT_EQ(status->last_good_revision, 7);
    EXPECT_FALSE(store.finish(token));  // already ended

    // Without a source revision the generation stands for it.
    token = store.start("sync");
    ASSERT_TRUE(store.finish(token));
    status = store.snapshot("sync");
    EXPECT_EQ(status->revision(), token.generation);
    // This newer success replaces the inherited 7, and the error text of the failed operation
    // before it is not carried over.
    EXPECT_EQ(status->last_good_revision, token.generation);
    EXPECT_TRUE(status->error.empty());
}

TEST(OperationState, ReportProgress) {
    // One report made on top of a stored progress of 10: the value sent, the answer expected from
    // report(), and the progress expected afterwards.
    struct Case {
        std::optional<double> progress;
        bool answer;
        std::optional<double> stored;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Finite values are clamped to the range 0 to 100, so 150 becomes 100 and -5 becomes 0. NaN
    // and infinity are refused and leave the 10. A report without a progress is accepted and
    // changes only the message.
    const std::vector<Case> cases{
        {150.0, true, 100.0}, {-5.0, true, 0.0},    {42.5, true, 42.5},
        {nan, false, 10.0},   {inf, false, 10.0},   {std::nullopt, true, 10.0},
    };
    for (const Case& c : cases) {
        OperationStateStore store;
        const OperationToken token = store.start("rank", {}, "start");
        ASSERT_TRUE(store.report(token, 10.0));
        EXPECT_EQ(store.report(token, c.progress, "step"), c.answer);
        const OperationStatus status = store.snapshot("rank");
        EXPECT_EQ(status->progress, c.stored);
        // A refused report is refused as a whole: its message is dropped along with its progress,
        // and "start" stays.
        EXPECT_EQ(status->message, c.answer ? "step" : "start");
    }

    OperationStateStore store;
    const OperationToken token = store.start("rank");
    ASSERT_TRUE(store.finish(token));
    EXPECT_FALSE(store.report(token, 20.0));
    // Completion does not fill in a progress of 100, and the refused report adds none, so the
    // field stays empty.
    EXPECT_FALSE(store.snapshot("rank")->progress);
}

// The limit yields to active operations: only ended ones can be evicted, so a store full of active
// keys grows past it.
TEST(OperationState, LimitEvictsTheOldestFinishedKey) {
    expect_error<ValueError>([] { OperationStateStore store(0); }, OPERATION_STATE_LIMIT_POSITIVE);
    expect_error<ValueError>([] { OperationStateStore store(-1); }, "Operation state limit must be positive");

    OperationStateStore store;
    ASSERT_EQ(store.max_states(), 256);
    // k0 is the only ended key. The 255 active starts after it fill the store to exactly 256, so
    // starting k256 forces one eviction and k0 is the only candidate.
    ASSERT_TRUE(store.finish(store.start("k0")));
    for (int i = 1; i < 256; ++i) (void)store.start("k" + std::to_string(i));
    (void)store.snapshot("k0");  // reading is no write
    (void)store.start("k256");
    EXPECT_EQ(store.snapshots().size(), 256U);
    EXPECT_EQ(store.snapshot("k0"), nullptr);
    EXPECT_NE(store.snapshot("k1"), nullptr);

    OperationStateStore busy;
    // All 257 operations are active, so none may be evicted and the store holds one more than its
    // limit.
    for (int i = 0; i < 257; ++i) (void)busy.start("k" + std::to_string(i));
    EXPECT_EQ(busy.snapshots().size(), 257U);
    // The first key that finishes is then the one evicted.
    ASSERT_TRUE(busy.finish(OperationToken{"k100", 101}));
    // The token was written by hand: generations count from 1 across all keys of a store, so k100,
    // the 101st start, has generation 101. Finishing it triggers the eviction at once, without
    // waiting for another start, and being the newest write does not protect it.
    EXPECT_EQ(busy.snapshots().size(), 256U);
    EXPECT_EQ(busy.snapshot("k100"), nullptr);
}

TEST(OperationState, EveryWriteMovesItsKeyToTheNewestEnd) {
    OperationStateStore store(3);
    const OperationToken a = store.start("a", 1);
    ASSERT_TRUE(store.finish(a));
    const OperationToken b = store.start("b", 1);
    ASSERT_TRUE(store.finish(store.start("c", 1)));
    EXPECT_EQ(keys_of(store), (std::vector<std::string>{"a", "b", "c"}));

    // The token of a is still the current one for its key, which is all discard needs. finish and
    // cancel would refuse it, because the operation has ended.
    ASSERT_TRUE(store.discard(a));  // a write, also of an ended status
    EXPECT_EQ(keys_of(store), (std::vector<std::string>{"b", "c", "a"}));
    // b is active, so c is the least recently written key that can go.
    (void)store.start("d");
    EXPECT_EQ(keys_of(store), (std::vector<std::string>{"b", "a", "d"}));
    // A progress report counts as a write as well, so b moves from the front to the end.
    ASSERT_TRUE(store.report(b, 5.0));
    EXPECT_EQ(keys_of(store), (std::vector<std::string>{"a", "d", "b"}));

    store.clear("a");
    EXPECT_EQ(keys_of(store), (std::vector<std::string>{"d", "b"}));
    store.clear();
    EXPECT_TRUE(store.snapshots().empty());
    // If generations restarted, a token kept from before the clear could match a new operation on
    // the same key.
    EXPECT_GT(store.start("a").generation, b.generation);  // the counter never goes back
}

// Random calls on many keys against a plain model of the write order and the
// eviction rule; the model also knows which calls must be refused.
TEST(OperationState, MatchesAModelUnderRandomCalls) {
    // One entry the store should hold. The active flag decides both whether the entry may be
    // evicted and which calls its token still allows.
    struct Known {
        std::string key;
        OperationToken token;
        bool active;
    };
    std::vector<Known> model;  // least recently written first
    // The iterator is valid only until the model changes, so the loop below reads what it needs
    // from it before calling written.
    const auto find = [&](const std::string& key) {
        return std::find_if(model.begin(), model.end(), [&](const Known& k) { return k.key == key; });
    };
    // Mirrors a write: the key's old entry goes, the new one joins the end, and the oldest ended
    // entries are erased until 8 remain. With only active entries left the loop stops above 8. The
    // entry just written can be the victim itself, when it is the only ended one.
    const auto written = [&](Known known) {
        if (auto it = find(known.key); it != model.end()) model.erase(it);
        model.push_back(std::move(known));
        while (model.size() > 8) {
            auto victim = std::find_if(model.begin(), model.end(), [](const Known& k) { return !k.active; });
            if (victim == model.end()) break;
            model.erase(victim);
        }
    };

    OperationStateStore store(8);
    // The fixed seed repeats the same calls on each run, so the step printed by a failed check can
    // be reached again.
    std::mt19937 random(20240611);
    // The last token of each key stays here even after its entry was evicted or cleared, so the
    // calls below also try tokens that must be refused.
    std::map<std::string, OperationToken> issued;
    for (int step = 0; step < 20000; ++step) {
        // Forty keys against a limit of 8 keep evictions and absent keys frequent.
        const std::string key = "key" + std::to_string(random() % 40);
        const auto known = find(key);
        const bool current = known != model.end() && issued.count(key) && known->token == issued[key];
        const bool active = current && known->active;
        // A key that was not started yet gets a made-up token of generation 0. The model has no
        // entry for it, so the calls with it are expected to be refused.
        const OperationToken token = issued.count(key) ? issued[key] : OperationToken{key, 0};
        switch (random() % 7) {
            case 0:
            case 1: {
                issued[key] = store.start(key, {}, {}, random() % 2 == 0);
                written({key, issued[key], true});
                break;
            }
            case 2:
                ASSERT_EQ(store.finish(token, random() % 2 ? "" : "bad"), active) << step;
                if (active) written({key, token, false});
                break;
            case 3:
                ASSERT_EQ(store.cancel(token), active) << step;
                if (active) written({key, token, false});
                break;
            case 4:
                // Discard depends on the token being current, not on the operation being active,
                // so it also succeeds on an ended entry and moves it to the end.
                ASSERT_EQ(store.discard(token), current) << step;
                if (current) written({key, token, false});
                break;
            case 5:
                // Calling this on an operation that is already running still answers true and
                // counts as a write.
                ASSERT_EQ(store.running(token), active) << step;
                if (active) written({key, token, true});
                break;
            default:
                // Clearing goes by key and needs no token, so it removes active entries too.
                store.clear(key);
                if (known != model.end()) model.erase(known);
                break;
        }
        std::vector<std::string> expected;
        for (const Known& k : model) expected.push_back(k.key);
        ASSERT_EQ(keys_of(store), expected) << step;
        for (int i = 0; i < 40; i += 7) {
            const std::string probe = "key" + std::to_string(i);
            ASSERT_EQ(store.snapshot(probe) != nullptr, find(probe) != model.end()) << step;
        }
    }
}

// Discarding revision 5 takes back the good revision that very operation had set. Discarding the
// failed revision 7 leaves the 6, which another operation set.
TEST(OperationState, DiscardWithdrawsOnlyItsOwnGoodRevision) {
    OperationStateStore store;
    OperationToken token = store.start("section", 5);
    ASSERT_TRUE(store.finish(token));
    ASSERT_TRUE(store.discard(token));
    OperationStatus status = store.snapshot("section");
    EXPECT_EQ(phase_name(status->phase), "cancelled");
    EXPECT_FALSE(status->last_good_revision);

    ASSERT_TRUE(store.finish(store.start("section", 6)));
    token = store.start("section", 7);
    ASSERT_TRUE(store.finish(token, "bad"));
    ASSERT_TRUE(store.discard(token));
    status = store.snapshot("section");
    EXPECT_EQ(status->phase, OperationPhase::cancelled);
    EXPECT_EQ(status->last_good_revision, 6);  // an earlier completion's

    // Key and generation must both match: one generation back is the completed operation of
    // revision 6, and "other" has no entry at all.
    EXPECT_FALSE(store.discard(OperationToken{"section", token.generation - 1}));
    EXPECT_FALSE(store.discard(OperationToken{"other", token.generation}));
}

TEST(OperationState, GuardCancelsWhatItsStarterLeftActive) {
    auto store = std::make_shared<OperationStateStore>();
    {
        OperationGuard guard(store, store->start("lane"));
    }
    EXPECT_EQ(phase_name(store->snapshot("lane")->phase), "cancelled");

    // The guard is destroyed during unwinding, before the handler runs, so the operation is
    // already cancelled when the check below reads it.
    try {
        OperationGuard guard(store, store->start("lane"));
        throw std::runtime_error("starter failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(store->snapshot("lane")->phase, OperationPhase::cancelled);

    {
        // Once the guard has finished the operation, its destructor has nothing left to cancel and
        // the completed phase stays.
        OperationGuard guard(store, store->start("lane", 3));
        EXPECT_TRUE(guard.finish());
    }
    EXPECT_EQ(store->snapshot("lane")->phase, OperationPhase::completed);

    OperationToken kept;
    {
        OperationGuard guard(store, store->start("lane"));
        // Both guards are destroyed at the closing brace. The moved-from one must no longer
        // cancel, and release() hands out the token and ends the other's duty, so the operation
        // keeps running.
        OperationGuard moved = std::move(guard);
        kept = moved.release();
    }
    EXPECT_EQ(store->snapshot("lane")->phase, OperationPhase::running);
    EXPECT_EQ(store->snapshot("lane")->token, kept);

    // A guard of a superseded token leaves the newer operation alone.
    {
        // The token is current when the guard takes it and is superseded inside the scope, so the
        // cancel on destruction is refused by the token check.
        OperationGuard guard(store, kept);
        (void)store->start("lane");
    }
    EXPECT_EQ(store->snapshot("lane")->phase, OperationPhase::running);
}

}  // namespace
}  // namespace lorvane::runtime
