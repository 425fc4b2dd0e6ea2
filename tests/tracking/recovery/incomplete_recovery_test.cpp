// The incomplete-capture coordinator on a real account database: capture-error
// rows made by the post-match processor without a card universe, recovered
// once the real universe of build 240397 is stored.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/value.h"
#include "capture/encoding/capture_failure.h"
#include "capture/encoding/encoding_test_support.h"
#include "cards/real_card_data.h"
#include "store/local_store.h"
#include "store/persistent_data.h"
#include "store/records/record_identity.h"
#include "support/fixtures.h"
#include "tracking/recording/post_match_processor.h"
#include "tracking/recovery/incomplete_capture_recovery.h"
#include "tracking/recovery/recovery_fixtures.h"

namespace lorvane::tracking {
namespace {

using capture::DetectedMatchSnapshot;
using capture::test_support::good_game;
using cards::test_support::real_registry;
using recovery_fixture::other_scope;

DetectedMatchSnapshot game_at(const std::string& key, const std::string& played) {
    DetectedMatchSnapshot game = good_game();
    game.key = key;
    game.played_at_utc = played;
    return game;
}

DetectedMatchSnapshot wild_game() {
    DetectedMatchSnapshot game = game_at("Hearthstone_2025_03_01_19_00_00|02:30:00", "2025-03-02T02:30:00+00:00");
    game.format_type = "FT_WILD";
    return game;
}

class IncompleteRecovery : public testing::Test {
protected:
    [[nodiscard]] std::filesystem::path file() const { return dir.path() / "account" / "matches.sqlite3"; }

    // The capture-error row of the game, made as the live capture makes it
    // while no card universe is stored.
    Value capture_error(const DetectedMatchSnapshot& game) {
        PostMatchProcessor processor(store, dir.path());
        const CaptureOutcome outcome = processor.process(game, {"Gold", std::nullopt, 3, "EU"});
        EXPECT_EQ(outcome.record["source"], Value("capture-error"));
        return stored(outcome.record["id"].as_string());
    }

    Value stored(const std::string& id) {
        const Value* found = store->snapshot()->find(id);
        return found ? *found : Value();
    }

    // The row as edited by the player: deleted, with a Fealt stamp and a
    // later state revision.
    Value edit_row(const Value& row) {
        MutableValue edited = thaw(row);
        edited["deleted"] = MutableValue(Value(true));
        edited["fealt_participation"] = MutableValue(Value("fealt-v1:opt-in"));
        edited["state_revision"] = MutableValue(Value(static_cast<std::int64_t>(4)));
        const Value raw = freeze(std::move(edited));
        EXPECT_EQ(store->update_existing_many(std::vector<Value>{raw}), 1);
        return stored(row["id"].as_string());
    }

    test::TempDir dir;
    std::shared_ptr<store::PersistentDataManager> store = std::make_shared<store::PersistentDataManager>(file());
};

TEST_F(IncompleteRecovery, RecoversEncodableRowsAndKeepsTheRest) {
    const Value error = edit_row(capture_error(good_game()));
    const Value wild = capture_error(wild_game());
    ASSERT_EQ(error["deleted"], Value(true));
    store->cache(CARD_UNIVERSE_REGISTRY, real_registry());

    IncompleteCaptureRecoveryCoordinator coordinator;
    const RecoveryReport report = coordinator.recover(*store, real_registry(), dir.path());
    EXPECT_EQ(report.examined, 2);
    EXPECT_EQ(report.recovered, 1);
    EXPECT_EQ(report.skipped, 1);
    EXPECT_EQ(report.conflicts, 0);
    EXPECT_FALSE(report.stale);

    const Value recovered = stored(error["id"].as_string());
    EXPECT_EQ(recovered["source"], Value("mask-v2"));
    EXPECT_EQ(recovered["classification_status"], Value(LOCAL_RECOVERED));
    EXPECT_EQ(recovered["capture_error"], Value(""));
    for (const std::string_view name : PROTECTED_FIELDS) {
        EXPECT_EQ(recovered[name], error[name]) << name;
    }
    EXPECT_EQ(recovered["rank"], Value("Gold"));
    EXPECT_EQ(recovered["rank_level"], Value(static_cast<std::int64_t>(3)));
    EXPECT_EQ(recovered["region"], Value("EU"));
    EXPECT_EQ(stored(wild["id"].as_string()), wild);
    // Recovered rows stay local.
    EXPECT_TRUE(store->pending_masks().empty());

    // A rerun finds only the row that still cannot be encoded.
    const RecoveryReport again = coordinator.recover(*store, real_registry(), dir.path());
    EXPECT_EQ(again.examined, 1);
    EXPECT_EQ(again.recovered, 0);
    EXPECT_EQ(again.skipped, 1);
}

TEST_F(IncompleteRecovery, WithoutAValidatedUniverseTheReportIsEmpty) {
    (void)capture_error(good_game());
    IncompleteCaptureRecoveryCoordinator coordinator;
    EXPECT_EQ(coordinator.recover(*store, Value::map({}), dir.path()), RecoveryReport{});
    // A registry not stored is a changed scope: the run is stale.
    const RecoveryReport report = coordinator.recover(*store, real_registry(), dir.path());
    EXPECT_TRUE(report.stale);
    EXPECT_EQ(report.recovered, 0);
}

// The test holds the write scope on its own thread while the coordinator
// reads and encodes its batch on another; `change` runs while the batch waits.
RecoveryReport run_while_held(store::PersistentDataManager& store, const std::filesystem::path& root,
                              const std::function<void()>& change) {
    IncompleteCaptureRecoveryCoordinator coordinator;
    std::promise<void> checked;
    bool first = true;
    auto scope = store.write_scope();
    auto run = std::async(std::launch::async, [&] {
        return coordinator.recover(store, real_registry(), root, [&] {
            if (first) {
                first = false;
                checked.set_value();
            }
            return false;
        });
    });
    checked.get_future().wait();
    change();
    // The worker is at the write scope or about to reach it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    scope.unlock();
    return run.get();
}

TEST_F(IncompleteRecovery, ARowEditedWhileItsBatchWaitsIsAConflict) {
    const Value error = capture_error(good_game());
    store->cache(CARD_UNIVERSE_REGISTRY, real_registry());
    const RecoveryReport report = run_while_held(*store, dir.path(), [&] { (void)store->set_deleted(error, true); });
    EXPECT_EQ(report.examined, 1);
    EXPECT_EQ(report.conflicts, 1);
    EXPECT_EQ(report.recovered, 0);
    const Value now = stored(error["id"].as_string());
    EXPECT_EQ(now["source"], Value("capture-error"));
    EXPECT_EQ(now["deleted"], Value(true));
}

TEST_F(IncompleteRecovery, AnotherScopeWhileTheBatchWaitsIsStale) {
    const Value error = capture_error(good_game());
    store->cache(CARD_UNIVERSE_REGISTRY, real_registry());
    const RecoveryReport report = run_while_held(
        *store, dir.path(), [&] { (void)store->cache(CARD_UNIVERSE_REGISTRY, other_scope(real_registry())); });
    EXPECT_TRUE(report.stale);
    EXPECT_EQ(report.recovered, 0);
    EXPECT_EQ(stored(error["id"].as_string()), error);
}

TEST_F(IncompleteRecovery, ARowTheRecordValidationRefusesIsSkippedAlone) {
    // Rows captured while the computer's clock ran a year ahead: one game
    // lies in the real future, the other is fine.
    const DetectedMatchSnapshot future = game_at("Hearthstone_2027_01_01_10_00_00|10:00:00", "2027-06-01T10:00:00+00:00");
    const DetectedMatchSnapshot good = good_game();
    std::string future_id;
    {
        store::LocalStoreOptions options;
        options.clock = contract::TimeBucketClock([] { return 1830297600.0; });  // 2028-01-01
        auto ahead = std::make_shared<store::PersistentDataManager>(
            dir.path() / "ahead" / "matches.sqlite3",
            std::make_shared<store::LocalStore>(dir.path() / "ahead" / "matches.sqlite3", options));
        PostMatchProcessor processor(ahead, dir.path(), {}, [] { return std::string("2027-12-31"); });
        future_id = processor.process(future, {}).record["id"].as_string();
        (void)processor.process(good, {});
        ahead->cache(CARD_UNIVERSE_REGISTRY, real_registry());
    }
    auto later = std::make_shared<store::PersistentDataManager>(dir.path() / "ahead" / "matches.sqlite3");
    ASSERT_EQ(later->records(true).size(), 2u);
    IncompleteCaptureRecoveryCoordinator coordinator;
    for (int run = 0; run < 2; ++run) {
        const RecoveryReport report = coordinator.recover(*later, real_registry(), dir.path());
        EXPECT_EQ(report.examined, run == 0 ? 2 : 1);
        EXPECT_EQ(report.recovered, run == 0 ? 1 : 0);
        EXPECT_EQ(report.skipped, 1);
    }
    EXPECT_EQ((*later->snapshot()->find(future_id))["source"], Value("capture-error"));
    const std::string good_id = store::MatchIdentityResolver::hearthstone(good.key).record_id;
    EXPECT_EQ((*later->snapshot()->find(good_id))["source"], Value("mask-v2"));
}

TEST_F(IncompleteRecovery, ADisplayStepThatNeverRanIsFinishedByTheNextRun) {
    const Value error = capture_error(good_game());
    store->cache(CARD_UNIVERSE_REGISTRY, real_registry());
    const std::string id = error["id"].as_string();
    const RecoveryReport first = IncompleteCaptureRecoveryCoordinator().recover(*store, real_registry(), dir.path());
    ASSERT_EQ(first.recovered, 1);
    ASSERT_EQ(first.reclassified, 1);
    const Value displayed = stored(id);
    ASSERT_TRUE(displayed["local_classification"].contains("cache_stamp"));

    // The row as a process killed between the commit and its display step
    // leaves it; the next process's coordinator finishes the display.
    MutableValue undisplayed = thaw(displayed);
    undisplayed["local_classification"] = MutableValue(Value::map({}));
    ASSERT_EQ(store->update_existing_many(std::vector<Value>{freeze(std::move(undisplayed))}), 1);
    IncompleteCaptureRecoveryCoordinator next;
    const RecoveryReport resumed = next.recover(*store, real_registry(), dir.path());
    EXPECT_EQ(resumed.examined, 0);
    EXPECT_EQ(resumed.recovered, 0);
    EXPECT_EQ(resumed.reclassified, 1);
    EXPECT_EQ(stored(id), displayed);
    // Once displayed it is left alone.
    EXPECT_EQ(next.recover(*store, real_registry(), dir.path()), RecoveryReport{});
    // Under another universe the row is not this run's to display.
    MutableValue again = thaw(displayed);
    again["local_classification"] = MutableValue(Value::map({}));
    ASSERT_EQ(store->update_existing_many(std::vector<Value>{freeze(std::move(again))}), 1);
    const Value other = other_scope(real_registry());
    MutableValue other_mapping = thaw(other);
    other_mapping["mapping_sha256"] = MutableValue(Value("0000"));
    const Value moved = freeze(std::move(other_mapping));
    store->cache(CARD_UNIVERSE_REGISTRY, moved);
    EXPECT_EQ(IncompleteCaptureRecoveryCoordinator().recover(*store, moved, dir.path()).reclassified, 0);
}

}  // namespace
}  // namespace lorvane::tracking
