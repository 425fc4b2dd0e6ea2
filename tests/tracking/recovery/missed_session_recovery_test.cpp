// The missed-session coordinator over a saved folder of a real log: the real
// Power.log of a ranked Standard game, the real Hearthstone.log and real
// Decks.log lines, replayed into a real account database.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/iso_time.h"
#include "base/value.h"
#include "capture/logs/session_locator.h"
#include "capture/session/replay.h"
#include "cards/real_card_data.h"
#include "contract/timestamps.h"
#include "store/persistent_data.h"
#include "store/records/record_identity.h"
#include "support/fixtures.h"
#include "tracking/recovery/recovery_fixtures.h"
#include "tracking/recording/post_match_processor.h"
#include "tracking/recovery/missed_session_recovery.h"

namespace lorvane::tracking {
namespace {

namespace fs = std::filesystem;
using cards::test_support::real_registry;

using recovery_fixture::make_folder;
using recovery_fixture::source_of;
// Replays one saved game through the missed-session coordinator and checks when it is stored,
// skipped, healed or refused. Every test works on its own temporary log folder, and the runs use a
// clock fixed by the test and the UTC zone, so the local day is known. A first run into a store of
// its own yields the reference record, from which the table of cases derives its rival rows. Each
// case then seeds a separate database, runs the recovery and compares the report with what the
// store holds. The last two tests cover runs that must leave the store empty.
constexpr const char* PLAYED = "2023-05-15T15:03:14+00:00";
constexpr double PLAYED_AT = 1684162994;

// The instant counts microseconds, so dividing by 1e6 gives epoch seconds that keep a fraction.
double seconds(const char* iso) {
    return static_cast<double>(parse_iso_time(iso).instant().time_since_epoch().count()) / 1e6;
}

using Seed = std::function<void(store::PersistentDataManager&, const Value& recovered, const fs::path& folder)>;

// Thaws the frozen record, sets the named fields and freezes the result, so the record passed in
// stays as it was and one reference can serve many cases.
Value with(const Value& record, std::initializer_list<std::pair<const char*, Value>> fields) {
    MutableValue edited = thaw(record);
    for (const auto& [name, value] : fields) edited[name] = MutableValue(value);
    return freeze(std::move(edited));
}

// An imported tracker record of another game, `offset` seconds from the game.
Seed imported(double offset, bool same_class = true) {
    // Built from the recovered record so that class and result agree with the game. The id and
    // game key are replaced, which leaves time, class and result as the only ways to recognise it.
    return [offset, same_class](store::PersistentDataManager& store, const Value& recovered, const fs::path&) {
        const double at = PLAYED_AT + offset;
        // An offset of -2.5 gives 1684162991.5 s, which the microsecond count holds exactly, so
        // the half second that decides the case is not lost.
        const auto instant = UtcTime(IsoMicroseconds(static_cast<std::int64_t>(at * 1e6)));
        const Value row = with(recovered, {{"id", Value("6f1c2a3e-0000-4000-8000-000000000001")},
                                           {"game_key", Value("hdt|1")},
                                           {"source", Value("hdt")},
                                           {"import_provider", Value("hdt")},
                                           {"classification_status", Value("")},
                                           {"played_at_utc", Value(iso_utc_text(instant))}});
        // The other class is picked against the recovered one: MAGE becomes ROGUE and anything
        // else becomes MAGE, so the two always differ.
        const Value edited =
            same_class ? row : with(row, {{"own_class", Value(recovered["own_class"] == Value("MAGE") ? "ROGUE" : "MAGE")}});
        // A failed assertion leaves only this lambda; the case that called it goes on.
        ASSERT_EQ(store.save_imported_many(std::vector<Value>{edited}), 1);
    };
}

// One row of the table. The log holds a single game, so recovered is 0 or 1 and the expected skip
// count is 1 minus it.
struct Case {
    const char* name;
    const char* now;
    const char* recovery_after;  // empty: none
    Seed seed;
    std::int64_t recovered;
};

// Shares one saved log folder between all stores of a test; each store has a directory of its own
// below the same temporary root.
class MissedSession : public testing::Test {
protected:
    void SetUp() override { folder = make_folder(dir.path() / "logs"); }

    // Caches the card registry at once, because recovery compares the registry it is given with
    // the stored one. The healing test builds its store by hand to do without this step.
    std::shared_ptr<store::PersistentDataManager> open(const std::string& name) {
        auto store = std::make_shared<store::PersistentDataManager>(dir.path() / name / "matches.sqlite3");
        store->cache(CARD_UNIVERSE_REGISTRY, real_registry());
        return store;
    }

    // The instant is captured by value, so the clock stays valid after this function returns and
    // gives the same time on every call.
    static MissedSessionRecoveryCoordinator coordinator(const char* now) {
        const double at = seconds(now);
        return MissedSessionRecoveryCoordinator({}, DEFAULT_RECOVERY_BATCH, contract::TimeBucketClock([at] { return at; }),
                                                contract::time_zone_named("UTC"));
    }

    // Builds a new coordinator and freezes the files again on each call, so a rerun knows of the
    // earlier run only through the store. The empty argument means no cancellation check.
    RecoveryReport recover(store::PersistentDataManager& store, const char* now) {
        MissedSessionRecoveryCoordinator runner = coordinator(now);
        return runner.recover(store, real_registry(), source_of(folder), {}, dir.path());
    }

    // The record the game becomes when nothing stands in its way.
    Value recovered_record() {
        // A database of its own keeps the reference game out of the stores that the cases examine.
        auto store = open("reference");
        EXPECT_EQ(recover(*store, "2023-05-15T23:59:59+00:00").recovered, 1);
        const std::vector<Value> records = store->records(true);
        EXPECT_EQ(records.size(), 1u);
        // Uses at() so that an empty store throws here instead of reading past the end, since the
        // size check above does not stop the function.
        return records.at(0);
    }

    test::TempDir dir;
    fs::path folder;
};

TEST_F(MissedSession, GamesBeforeTheCutoffOrAlreadyStoredAreSkipped) {
    const Value reference = recovered_record();
    EXPECT_EQ(reference["played_at_utc"], Value(PLAYED));
    EXPECT_EQ(reference["source"], Value("mask-v2"));
    EXPECT_EQ(reference["classification_status"], Value(LOCAL_RECOVERED));
    EXPECT_EQ(reference["rank"], Value("Unknown"));

    // The cutoff is inclusive: a deletion at 15:03:14 skips the game, one at 15:03:13 does not. An
    // import at or after the game skips it through the cutoff even with another class. An import
    // before the game can only skip it as a duplicate, which takes the same class and at most 2 s:
    // -2 skips, -2.5 does not.
    const std::vector<Case> cases{
        {"same local day", "2023-05-15T23:59:59+00:00", "", {}, 1},
        {"next local day", "2023-05-16T00:00:01+00:00", "", {}, 0},
        {"deleted at the game", "2023-05-15T23:59:59+00:00", PLAYED, {}, 0},
        {"deleted before the game", "2023-05-15T23:59:59+00:00", "2023-05-15T15:03:13+00:00", {}, 1},
        {"imported at the game", "2023-05-15T23:59:59+00:00", "", imported(0, false), 0},
        {"imported after the game", "2023-05-15T23:59:59+00:00", "", imported(3600, false), 0},
        {"imported 2 s before", "2023-05-15T23:59:59+00:00", "", imported(-2), 0},
        {"imported 2.5 s before", "2023-05-15T23:59:59+00:00", "", imported(-2.5), 1},
        {"imported 2 s before, other class", "2023-05-15T23:59:59+00:00", "", imported(-2, false), 1},
        {"stored by id",
         "2023-05-15T23:59:59+00:00",
         "",
         [](store::PersistentDataManager& store, const Value& recovered, const fs::path&) {
             // Keeps the id and blanks only the status, so the game is found by its id.
             ASSERT_EQ(store.save_imported_many(std::vector<Value>{with(recovered, {{"classification_status", Value("")}})}), 1);
         },
         0},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = open("case-" + std::to_string(index++));
        // Tests the first character; with an empty text the key stays unset, which is not the same
        // as caching an empty value.
        if (*c.recovery_after) store->cache(CAPTURE_RECOVERY_AFTER, Value(c.recovery_after));
        if (c.seed) c.seed(*store, reference, folder);
        // Counted after seeding, so that an imported row is not mistaken for a recovered one.
        const std::size_t before = store->records(true).size();
        const RecoveryReport report = recover(*store, c.now);
        EXPECT_EQ(report.examined, 1);
        EXPECT_EQ(report.recovered, c.recovered);
        EXPECT_EQ(report.skipped, 1 - c.recovered);
        EXPECT_EQ(report.conflicts, 0);
        EXPECT_FALSE(report.stale);
        EXPECT_EQ(store->records(true).size(), before + static_cast<std::size_t>(c.recovered));
        EXPECT_TRUE(store->pending_masks().empty());
        // A rerun recovers nothing.
        const RecoveryReport again = recover(*store, c.now);
        EXPECT_EQ(again.recovered, 0);
        EXPECT_EQ(again.skipped, 1);
    }
}

// Healing replaces the error row in place: the id and the protected fields stay, while source and
// status come from the recovery.
TEST_F(MissedSession, ACaptureErrorRowOfTheGameIsHealed) {
    auto store = std::make_shared<store::PersistentDataManager>(dir.path() / "heal" / "matches.sqlite3");
    {
        // The live capture saw the game while no universe was stored.
        PostMatchProcessor processor(store, dir.path());
        capture::ReplayRun run = capture::HearthstoneHistoryReplayReader().games(source_of(folder));
        // The live match details, such as the rank Gold, exist only here. The log replay alone
        // yields the rank Unknown, so a surviving Gold shows that the stored value was kept.
        while (const auto game = run.next()) {
            EXPECT_EQ(processor.process(*game, {"Gold", std::nullopt, 3, "EU"}).record["source"], Value("capture-error"));
        }
    }
    const std::vector<Value> errors = store->records(true);
    ASSERT_EQ(errors.size(), 1u);
    const Value error = with(errors[0], {{"state_revision", Value(static_cast<std::int64_t>(4))},
                                         {"fealt_participation", Value("fealt-v1:opt-in")}});
    ASSERT_EQ(store->update_existing_many(std::vector<Value>{error}), 1);
    // Read back after the update, so the later comparison is with what the store really holds.
    const Value stored_error = store->records(true).at(0);
    // Only now can the game be classified; the registry has to be in the store before the recovery
    // runs.
    store->cache(CARD_UNIVERSE_REGISTRY, real_registry());

    const RecoveryReport report = recover(*store, "2023-05-15T23:59:59+00:00");
    EXPECT_EQ(report.examined, 1);
    EXPECT_EQ(report.recovered, 1);
    const std::vector<Value> records = store->records(true);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["id"], stored_error["id"]);
    EXPECT_EQ(records[0]["source"], Value("mask-v2"));
    EXPECT_EQ(records[0]["classification_status"], Value(LOCAL_RECOVERED));
    for (const std::string_view name : PROTECTED_FIELDS) {
        EXPECT_EQ(records[0][name], stored_error[name]) << name;
    }
    EXPECT_EQ(records[0]["rank"], Value("Gold"));
    EXPECT_TRUE(store->pending_masks().empty());
    EXPECT_EQ(recover(*store, "2023-05-15T23:59:59+00:00").recovered, 0);
}

TEST_F(MissedSession, AChangedScopeOrCancellationIsStale) {
    auto store = open("stale");
    MissedSessionRecoveryCoordinator runner = coordinator("2023-05-15T23:59:59+00:00");
    const RecoveryReport cancelled = runner.recover(*store, real_registry(), source_of(folder), [] { return true; }, dir.path());
    // Compares the whole report, so every count must also have stayed at zero.
    EXPECT_EQ(cancelled, RecoveryReport{.stale = true});
    // The stored registry no longer has the scope of the one passed in, which makes the same call
    // stale without any cancellation.
    store->cache(CARD_UNIVERSE_REGISTRY, Value::map({}));
    EXPECT_EQ(runner.recover(*store, real_registry(), source_of(folder), {}, dir.path()), RecoveryReport{.stale = true});
    EXPECT_TRUE(store->records(true).empty());
}

TEST_F(MissedSession, AFileThatShrankBelowItsBoundaryFailsTheRun) {
    auto store = open("shrunk");
    // Must be frozen before the file is cut. Frozen afterwards, the boundary would be 100 bytes
    // and the run would have nothing to object to.
    const capture::ReplaySource source = source_of(folder);
    fs::resize_file(folder / "Power.log", 100);
    MissedSessionRecoveryCoordinator runner = coordinator("2023-05-15T23:59:59+00:00");
    try {
        (void)runner.recover(*store, real_registry(), source, {}, dir.path());
        // Reached only when nothing was thrown. An exception of another type is not caught below
        // and fails the test as well.
        ADD_FAILURE() << "no failure";
    } catch (const capture::ReplaySourceChanged&) {
    }
    EXPECT_TRUE(store->records(true).empty());
}

}  // namespace
}  // namespace lorvane::tracking
