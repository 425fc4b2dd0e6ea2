// The Global voting inspector's bookkeeping over the real version registry,
// leases, request builder, result gate, result buffer and latest-request
// scheduler, with the preview calculated from the real-size Global snapshot
// on the scheduler's worker and completed on a hand-run loop.
#include "features/advisor/controller/voting_inspector.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/uuid.h"
#include "base/value.h"
#include "engine/estimation/rank_targets.h"
#include "engine/support/real_meta.h"
#include "features/advisor/controller/scheduler_channel.h"
#include "runtime/calculation/derived_cache.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/page_queries.h"
#include "runtime/versions/snapshot_leases.h"
#include "support/manual_event_loop.h"

namespace lorvane::advisor {
namespace {

// The start of the world's clock. Deadlines are written relative to it: plus 3600 is still valid,
// minus 1 has expired.
constexpr double VOTING_NOW = 1'776'946'500;
// Each name is used twice, for the registry key and for the reader, so the two sets match.
constexpr const char* VOTING_DATASETS[] = {"account",  "matches", "exclusions", "fealt",   "universe",
                                           "advisor",  "observer", "settings",  "metadata"};

// Built once and handed out by reference, so repeated calls give the very same payload object. The
// tests rely on that: a payload's identity depends on the object, not just on its content.
const Value& voting_global_snapshot() {
    static const Value snapshot = test::real_meta_inputs()["global_snapshot"];
    return snapshot;
}

struct VotingWorld {
    // The scope is bound and the datasets registered before anything is published. Without a
    // builder the core gets no gate either, since the two go together. Several callbacks capture
    // this, so the world must stay where it was built.
    explicit VotingWorld(bool with_builder = true) {
        (void)registry->bind_scope({.session_epoch = 1,
                                    .account_id = std::optional<std::string>("account-1"),
                                    .session_owner_id = "session-owner",
                                    .universe_epoch = 1,
                                    .universe_uid = "universe-1",
                                    .universe_owner_id = "universe-owner",
                                    .region_scope = "EU"});
        std::map<runtime::DatasetRef, runtime::SourceReader> readers;
        for (const char* name : VOTING_DATASETS) {
            // The readers return an empty Value: these tests are about versions and deadlines, and
            // the voting payload is passed in directly.
            keys.emplace(name, registry->register_dataset(std::string(name), uuid4()));
            readers.emplace(std::string(name), [] { return Value(); });
        }
        // Publishes each dataset once, after the whole set is registered. Tests take their
        // contexts from the resulting vector, and a later commit of one name leaves such a context
        // behind.
        for (const char* name : VOTING_DATASETS) commit(name);
        if (with_builder) {
            builder = std::make_shared<runtime::CalculationRequestBuilder>(
                std::make_shared<runtime::SnapshotLeaseProvider>(registry, std::move(readers)),
                [this] { return now; });
        }
        channel = std::make_unique<SchedulerChannel>(
            loop, runtime::LatestRequestScheduler::Options{.buffer = buffer,
                                                           .section = std::string(GLOBAL_VOTING_SECTION),
                                                           .gate = gate,
                                                           .priority = GLOBAL_VOTING_PRIORITY});
        core = std::make_unique<VotingInspectorCore>(*channel, builder, builder ? gate : nullptr, &queries, cache,
                                                     [this] { ++refreshes; });
    }
    // Closes the core before the channel it submits to, then waits while the members still exist,
    // because the loop, the clock and the gate are used through this until the channel is idle.
    ~VotingWorld() {
        core->close();
        channel->close();
        // A running preview finishes on its worker; its notice is dropped.
        (void)loop->run_until([this] { return !channel->running(); });
    }

    // Moves one dataset to a new version without any work in the callback. The name must be one of
    // VOTING_DATASETS: at() throws for others.
    void commit(const std::string& name) {
        (void)registry->publish({keys.at(name)}, [](const std::vector<runtime::DatasetStamp>&) {});
    }
    // Current versions with a deadline 3600 after the clock's start, so it stays valid until a
    // later commit.
    [[nodiscard]] runtime::CalculationContext context_now() const {
        return runtime::CalculationContext(registry->vector(), VOTING_NOW + 3600);
    }
    // Runs completions until the channel is idle.
    bool settle() { return loop->run_until([this] { return !channel->running(); }); }
    // The target in the query store, which can differ from that of the pools while a preview is
    // running. Empty when no query has been applied.
    [[nodiscard]] std::string applied_target() const {
        const runtime::QuerySnapshotPtr applied = queries.snapshot(std::string(GLOBAL_VOTING_SECTION));
        if (!applied) return {};
        return applied->query_as<runtime::PageQuery>()->selector("target")->as_string();
    }

    // Declared first because the builder's and the gate's clocks read it through this.
    double now = VOTING_NOW;
    std::shared_ptr<runtime::DatasetVersionRegistry> registry =
        std::make_shared<runtime::DatasetVersionRegistry>("/profiles/voting");
    std::map<std::string, runtime::DatasetKey> keys;
    std::shared_ptr<runtime::CalculationRequestBuilder> builder;
    // Watches the same registry as the builder's lease provider. The core refuses a pair that does
    // not share one.
    std::shared_ptr<const runtime::CalculationResultGate> gate =
        std::make_shared<runtime::CalculationResultGate>(registry, [this] { return now; });
    std::shared_ptr<runtime::ResultBuffer> buffer = std::make_shared<runtime::ResultBuffer>();
    std::shared_ptr<runtime::DerivedResultCache> cache = std::make_shared<runtime::DerivedResultCache>();
    std::shared_ptr<test::ManualEventLoop> loop = std::make_shared<test::ManualEventLoop>();
    runtime::QueryStateStore queries;
    // Declared before core, which holds a reference to it; members are destroyed in reverse, so
    // the core goes first.
    std::unique_ptr<SchedulerChannel> channel;
    std::unique_ptr<VotingInspectorCore> core;
    int refreshes = 0;
};

TEST(VotingInspectorCore, OnePayloadTargetAndContextCalculateOnce) {
    VotingWorld world;
    const Value& snapshot = voting_global_snapshot();
    ASSERT_FALSE(snapshot["voting"].is_null());
    const runtime::CalculationContext context = world.context_now();

    world.core->set_snapshot(snapshot, std::string("Legend"), context);
    // Revision of the first request. The same payload, target and context again must leave it
    // unchanged, even while the preview is still running.
    const std::int64_t submitted = world.channel->revision();
    EXPECT_TRUE(world.channel->running());
    world.core->set_snapshot(snapshot, std::string("Legend"), context);
    EXPECT_EQ(world.channel->revision(), submitted);
    ASSERT_TRUE(world.settle());

    // The rank label Legend is widened to a target group, and the applied query and the pools
    // carry the same group.
    EXPECT_EQ(world.core->detected_target(), "Diamond + Legend");
    EXPECT_EQ(world.applied_target(), "Diamond + Legend");
    const auto pools = world.core->pools();
    ASSERT_NE(pools, nullptr);
    EXPECT_EQ(pools->target, "Diamond + Legend");
    EXPECT_GT(pools->pools.size(), 100U);
    const auto names = world.core->names();
    // Both decks of each pair need a name, or the inspector would have a pool it cannot label.
    for (const auto& [pair, pool] : pools->pools) {
        EXPECT_TRUE(names.contains(pair.pilot) && names.contains(pair.opponent));
        EXPECT_EQ(pool->size(), 300);
    }
    EXPECT_FALSE(world.core->opponents().empty());
    EXPECT_TRUE(world.core->current());
    // The context was current on submission and on arrival, so no new evidence was asked for.
    EXPECT_EQ(world.refreshes, 0);
    EXPECT_EQ(world.core->auto_item_text(), AUTO_TARGET_TEXT);

    // An equal copy of the payload is another payload: a new identity.
    const Value before = world.core->identity();
    // Rebuilds the snapshot with the other entries as they are and only voting thawed and frozen
    // again. The result is equal in content but is a different object, which the two assertions
    // below confirm before it is used.
    std::vector<Value::Entry> entries;
    for (const auto& [key, value] : snapshot.as_map()) {
        entries.emplace_back(key, key == "voting" ? freeze(thaw(value)) : value);
    }
    const Value copied = Value::map(std::move(entries));
    ASSERT_EQ(copied["voting"], snapshot["voting"]);
    ASSERT_FALSE(copied["voting"].same(snapshot["voting"]));
    world.core->set_snapshot(copied, std::string("Legend"), context);
    EXPECT_GT(world.channel->revision(), submitted);
    EXPECT_NE(world.core->identity(), before);
    // The first part of the identity survives the copy; the difference lies in the parts after it.
    EXPECT_EQ(world.core->identity().at(0), before.at(0));
    ASSERT_TRUE(world.settle());
    EXPECT_NE(world.core->pools(), nullptr);
}

TEST(VotingInspectorCore, UnknownRankUsesTopHundredAndTheSelectorWins) {
    VotingWorld world;
    world.core->set_snapshot(voting_global_snapshot(), std::string("All"), world.context_now());
    EXPECT_EQ(world.core->auto_item_text(), AUTO_UNKNOWN_TARGET_TEXT);
    // All names no rank group, so the target falls back to Top 100 and the item text says that the
    // rank is unknown.
    EXPECT_EQ(world.core->detected_target(), "Top 100");
    EXPECT_EQ(world.applied_target(), "Top 100");
    // A chosen target replaces the detected one at once: the query changes before the loop has
    // run. The Top 100 request is overtaken, so the pools that arrive are for Top 1000.
    world.core->calculate(std::string("Top 1000"));
    EXPECT_EQ(world.applied_target(), "Top 1000");
    ASSERT_TRUE(world.settle());
    ASSERT_NE(world.core->pools(), nullptr);
    EXPECT_EQ(world.core->pools()->target, "Top 1000");

    world.core->set_snapshot(voting_global_snapshot(), std::string("Gold"), world.context_now());
    EXPECT_EQ(world.core->auto_item_text(), AUTO_TARGET_TEXT);
    // An unknown label is the engine's error, passed on.
    try {
        // The error leaves set_snapshot itself, on the caller's thread, and not through the
        // worker.
        world.core->set_snapshot(voting_global_snapshot(), std::string("Top 9"), world.context_now());
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), engine::UNKNOWN_TARGET_RANK_GROUP);
    }
}

TEST(VotingInspectorCore, StaleProvenanceAsksOnceForEvidence) {
    {
        // A result of other input versions, twice: one request, no pools;
        // the next snapshot calculates again.
        VotingWorld world;
        const runtime::CalculationContext context = world.context_now();
        world.core->set_snapshot(voting_global_snapshot(), std::string("Legend"), context);
        ASSERT_TRUE(world.settle());
        ASSERT_NE(world.core->pools(), nullptr);
        // Moves the registry past the versions the pools were calculated from.
        world.commit("matches");
        const runtime::DataVersionVector other = world.registry->vector();
        // The result carries the new versions and a valid deadline, so it differs from the core's
        // context in the versions alone.
        const Value result = Value::map({{"_input_versions", Value::of(std::make_shared<const runtime::DataVersionVector>(other))},
                                         {"_valid_until", VOTING_NOW + 3600},
                                         {"matchup_matrix", Value::map({{"a", 1}})}});
        world.core->set_result(result);
        // The second delivery finds a refresh already pending and must not ask again. The pools
        // that were there are withdrawn, and the votes are an empty map, not null.
        world.core->set_result(result);
        EXPECT_EQ(world.refreshes, 1);
        EXPECT_TRUE(world.core->refresh_pending());
        EXPECT_EQ(world.core->pools(), nullptr);
        EXPECT_EQ(world.core->final_votes(), Value::map({}));

        const std::int64_t before = world.channel->revision();
        const runtime::CalculationContext fresh(other, VOTING_NOW + 3600);
        // Same payload and target, but a new context: that alone starts a calculation and ends the
        // pending refresh.
        world.core->set_snapshot(voting_global_snapshot(), std::string("Legend"), fresh);
        EXPECT_GT(world.channel->revision(), before);
        EXPECT_FALSE(world.core->refresh_pending());
        ASSERT_TRUE(world.settle());
        EXPECT_NE(world.core->pools(), nullptr);
        // The matching result hands over its final votes.
        world.core->set_result(Value::map({{"_input_versions", Value::of(std::make_shared<const runtime::DataVersionVector>(other))},
                                           {"_valid_until", VOTING_NOW + 3600},
                                           {"matchup_matrix", Value::map({{"a", 1}})}}));
        EXPECT_EQ(world.core->final_votes(), Value::map({{"a", 1}}));
        EXPECT_NE(world.core->pools(), nullptr);
        // Still the one request from the mismatch; neither the new snapshot nor the matching
        // result added to it.
        EXPECT_EQ(world.refreshes, 1);
    }
    {
        // A dataset committed after the context was taken: no submission.
        VotingWorld world;
        const runtime::CalculationContext context = world.context_now();
        // The context keeps the old version of settings, so it is stale before it is handed over.
        world.commit("settings");
        const std::int64_t before = world.channel->revision();
        world.core->set_snapshot(voting_global_snapshot(), std::string("Legend"), context);
        EXPECT_FALSE(world.channel->running());
        EXPECT_EQ(world.refreshes, 1);
        // The revision may move even though nothing is submitted, hence GE and not EQ. That no
        // preview started is shown by running().
        EXPECT_GE(world.channel->revision(), before);
        EXPECT_EQ(world.core->pools(), nullptr);
        // No context at all, or one without versions, asks too (still once).
        world.core->set_snapshot(voting_global_snapshot(), std::string("Legend"), std::nullopt);
        world.core->set_snapshot(voting_global_snapshot(), std::string("Legend"), runtime::CalculationContext());
        EXPECT_EQ(world.refreshes, 1);

        // A snapshot without voting while a refresh is pending.
        world.core->set_snapshot(Value::map({{"publication_id", "p"}}), std::string("Legend"), context);
        // With no voting payload there is nothing to refresh for: the pending state is dropped and
        // the identity becomes null.
        EXPECT_FALSE(world.core->refresh_pending());
        EXPECT_FALSE(world.channel->running());
        EXPECT_EQ(world.core->pools(), nullptr);
        EXPECT_TRUE(world.core->identity().is_null());
    }
    {
        // An expired deadline is stale too.
        VotingWorld world;
        // The versions match here and just the deadline has passed, by 1 on the world's clock.
        world.core->set_snapshot(voting_global_snapshot(), std::string("Legend"),
                                 runtime::CalculationContext(world.registry->vector(), VOTING_NOW - 1));
        EXPECT_FALSE(world.channel->running());
        EXPECT_EQ(world.refreshes, 1);
    }
}

TEST(VotingInspectorCore, APreviewOutdatedOnArrivalAsksForEvidence) {
    VotingWorld world;
    world.core->set_snapshot(voting_global_snapshot(), std::string("Legend"), world.context_now());
    // Completions are delivered when settle() runs the loop, so the commit below comes before the
    // result however fast the worker is.
    ASSERT_TRUE(world.channel->running());
    // The inputs move on while the preview runs: the gate refuses it.
    world.commit("exclusions");
    ASSERT_TRUE(world.settle());
    EXPECT_EQ(world.core->pools(), nullptr);
    EXPECT_EQ(world.refreshes, 1);
    EXPECT_TRUE(world.core->refresh_pending());
    EXPECT_FALSE(world.core->current());
    // Checked again after current(): asking whether the preview is current must not request
    // evidence a second time.
    EXPECT_EQ(world.refreshes, 1);
}

TEST(VotingInspectorCore, CalculationInputsNeedTheSharedAuthority) {
    VotingWorld world;
    auto other = std::make_shared<runtime::DatasetVersionRegistry>("/profiles/other");
    auto other_gate = std::make_shared<runtime::CalculationResultGate>(other);
    // Two wrong gates beside a valid builder: none at all, and one that watches another registry
    // and so would judge results by foreign versions.
    for (const std::shared_ptr<const runtime::CalculationResultGate>& gate :
         {std::shared_ptr<const runtime::CalculationResultGate>(), std::shared_ptr<const runtime::CalculationResultGate>(other_gate)}) {
        try {
            // The constructor itself must throw, before the second core can submit anything to the
            // channel it shares with the world's own.
            VotingInspectorCore core(*world.channel, world.builder, gate);
            ADD_FAILURE() << "no error";
        } catch (const ValueError& error) {
            EXPECT_EQ(std::string(error.what()), GLOBAL_PREVIEW_AUTHORITY);
        }
    }
}

TEST(VotingInspectorCore, WithoutInputsItCalculatesUntracked) {
    // Neither builder nor gate: a preview then has no context, and its result is accepted without
    // a version check.
    VotingWorld world(false);
    world.core->set_snapshot(voting_global_snapshot());
    EXPECT_TRUE(world.channel->running());
    EXPECT_FALSE(world.channel->latest_context().has_value());
    ASSERT_TRUE(world.settle());
    ASSERT_NE(world.core->pools(), nullptr);
    // No rank was passed, which leads to the same Top 100 as an unknown one.
    EXPECT_EQ(world.core->pools()->target, "Top 100");
    EXPECT_TRUE(world.core->current());
    // A result without versions or deadline is taken as it is, since there is no context to
    // compare it with. No result at all clears the votes to an empty map.
    world.core->set_result(Value::map({{"matchup_matrix", Value::map({{"x", 2}})}}));
    EXPECT_EQ(world.core->final_votes(), Value::map({{"x", 2}}));
    world.core->set_result(std::nullopt);
    EXPECT_EQ(world.core->final_votes(), Value::map({}));

    // A malformed payload fails on the worker and leaves no pools; the next
    // target change calculates again.
    world.core->set_snapshot(Value::map({{"publication_id", "broken"}, {"voting", Value::map({{"names", Value::map({{"not-a-number", "Broken"}})}})}}));
    // The failure does not reach the caller. The channel becomes idle as usual, so settle() still
    // succeeds, and the earlier pools are gone.
    ASSERT_TRUE(world.settle());
    EXPECT_EQ(world.core->pools(), nullptr);
    world.core->set_snapshot(voting_global_snapshot());
    ASSERT_TRUE(world.settle());
    EXPECT_NE(world.core->pools(), nullptr);
    // A failed calculation is not stale evidence and asks for no refresh.
    EXPECT_EQ(world.refreshes, 0);
}

TEST(VotingInspectorCore, ClosedIsFinal) {
    VotingWorld world;
    world.core->set_snapshot(voting_global_snapshot(), std::string("Legend"), world.context_now());
    ASSERT_TRUE(world.channel->running());
    // Closed while the preview runs. The worker may finish, but its result no longer becomes
    // pools.
    world.core->close();
    ASSERT_TRUE(world.settle());
    EXPECT_EQ(world.core->pools(), nullptr);
    const std::int64_t revision = world.channel->revision();
    world.core->calculate(std::string("Top 300"));
    // On an open core this call would change the item text to the unknown-rank one and, lacking a
    // context, ask for evidence. Here the text and the count stay as they were.
    world.core->set_snapshot(voting_global_snapshot(), std::string("All"), std::nullopt);
    world.core->set_result(Value::map({}));
    EXPECT_EQ(world.channel->revision(), revision);
    EXPECT_EQ(world.refreshes, 0);
    EXPECT_FALSE(world.core->current());
    EXPECT_EQ(world.core->auto_item_text(), AUTO_TARGET_TEXT);
}

}  // namespace
}  // namespace lorvane::advisor
