// The main window's synchronisations, universe boundary and stop over a
// signed-in profile, with account and public servers on loopback serving a
// real runtime of universe 13, driven through the window's commands and its
// refresh queue.

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "account/api_test_kit.h"
#include "account/published/publication_kit.h"
#include "account/published/published_artifact_state.h"
#include "account/session/account_state_store.h"
#include "account/session/connection_settings.h"
#include "account/universe/universe_boundary.h"
#include "account/universe/universe_state.h"
#include "base/json.h"
#include "base/text.h"
#include "cards/masks/masks.h"
#include "cards/decks/deck_tools.h"
#include "features/fealt/state/fealt_refresh.h"
#include "features/fealt/state/fealt_state.h"
#include "features/shell/public_sync/sync_texts.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/profile/profile_paths.h"
#include "store/database/snapshot_repository.h"
#include "store/persistent_data.h"
#include "support/fixtures.h"
#include "support/operation_log.h"
#include "support/published_runtime.h"
#include "support/store_records.h"
#include "support/offline_card_data.h"
#include "tracking/live/capture_control.h"
#include "tracking/live/rank_book.h"
#include "tracking/rank/rank_state.h"
#include "tracking/rank/rank_window.h"
#include "ui/advisor/advisor_page.h"
#include "ui/advisor/recipe/global_voting_inspector.h"
#include "ui/core/command_bridge.h"
#include "ui/core/command_group.h"
#include "ui/core/jobs.h"
#include "ui/shell/window_world.h"
#include "ui/core/latest_calculation.h"
#include "ui/onboarding/onboarding.h"
#include "ui/catalog/published/published_meta_view.h"
#include "ui/collection/cards_page.h"
#include "ui/shell/window.h"
#include "ui/shell/window_commands.h"
#include "ui/shell/window_sync.h"

namespace lorvane::ui {
namespace {

namespace fs = std::filesystem;
using namespace account::test_kit;

// An upper bound, not a delay: the waits that use it return as soon as their condition holds. It
// is long so that a slow machine does not fail a test.
constexpr int SYNC_TEST_WAIT_MS = 60000;

// Waits, without running the loop, until the Global snapshots the window
// kept (or the registries it cached) are in its account file.
bool sync_snapshot_written(const Window& window, bool (Window::*written)() const = &Window::global_snapshot_written) {
    // The steady clock keeps the deadline independent of changes to the system time. The loop
    // sleeps instead of calling QTest::qWait, so no window event is handled meanwhile and the
    // condition has to come true on another thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(SYNC_TEST_WAIT_MS);
    // The condition is tested before the deadline, so a write that is already finished returns
    // true without sleeping.
    while (!(window.*written)()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A classifier edition the classifier step accepts for universe 13's cards.
Value sync_test_edition(std::int64_t universe, std::int64_t version) {
    return changed(classifier_of(universe, version), {{"mask_bits", universe_13().cards["mask_bits"]}});
}

// One world is one signed-in profile with its account and public servers. Seeding and planted
// files come before make(), since the window opens the same profile and account file. Tests then
// run commands, wait on the phases of the operation log and compare the window's state with what
// the servers published.
struct SyncWorld : ApiWorld {
    lorvane::test::PublishedRuntime runtime =
        lorvane::test::PublishedRuntime::from_card_list(lorvane::test::shared_fixture(CARDS_240397), 13, "u-35", "35.2");
    Value user = Value::map({{"id", Value(5)}, {"battle_tag", Value("Wanderer#1")}});
    // The windows' wall clock, read on their workers too (the capture
    // step's completion) while a test moves it on: shared and atomic.
    std::shared_ptr<std::atomic<double>> wall = std::make_shared<std::atomic<double>>(1776946500.0);
    std::shared_ptr<account::Api> window_api;

    SyncWorld() {
        // These versions come back in the assertions: statistics 41 and classifier 12 of universe
        // 13 appear as "stats v41 · classifier v12" in the window's texts.
        runtime.set_stats(41, stats_of(13));
        runtime.add_classifier(12, sync_test_edition(13, 12));
        // The timeline has to describe the same card universe as the runtime, so the collection
        // hash is taken from the runtime and the mask width from the universe's cards instead of
        // being written out.
        runtime.set_timeline(Value::map(
            {{"bootstrap", Value::map({{"patch_number", "35.2"}, {"effective_at", "2014-01-01T00:00:00Z"}})},
             {"patches", Value::list({})},
             {"universe_id", 13},
             {"collection_hash", runtime.collection_hash()},
             {"mask_bits", universe_13().cards["mask_bits"]}}));
        // Called after the statistics, classifier and timeline are set. A test that changes the
        // runtime later calls serve() again to publish the change.
        runtime.serve(public_server);
        // The welcome dialog of a new universe asks for the history-upload
        // allowance; with no history found it completes at once.
        account.file("/imports/hdt/status",
                     json_text(Value::map({{"universe_uid", "u-35"}, {"can_start", true}, {"can_resume", false}})),
                     "application/json");
        (void)account::ConnectionSettingsRepository(profile.path())
            .save(account::ConnectionSettings{account.url(""), public_server.url("")});
        // Made last, once the profile holds the connection settings that point at the two loopback
        // servers.
        window_api = account_api();
    }

    [[nodiscard]] std::unique_ptr<Window> make() {
        WindowOptions options;
        options.card_data = test::offline_card_data();
        // Needs "this->" because the local variable of the same name hides the base class's
        // method.
        options.api = this->options();
        // Captures a copy of the shared pointer, not the world, so a worker that reads the time
        // late still finds the value alive.
        options.wall_clock = [clock = wall] { return clock->load(); };
        // Stands for a game that is not running, so the tests do not depend on a real client on
        // the machine. Ranks are fed in through rank_state().observe() where a test needs one.
        options.rank_reader = []() -> Value { throw StateError("Hearthstone is not running"); };
        return std::make_unique<Window>(window_api, user, profile.path(), nullptr, nullptr, std::move(options));
    }

    // Resolved from the API's base address and the user's id, so seed() writes to the account file
    // the window will open, and the tests find the reset's backup beside it.
    [[nodiscard]] fs::path account_folder() const {
        return runtime::resolve_profile_paths(profile.path()).account(window_api->base(), user["id"]).root();
    }
    void seed(const std::string& key, const Value& value) const {
        // Before the first window the account folder may not exist yet, and the database file
        // needs its parent.
        fs::create_directories(account_folder());
        // A store of its own, closed when this function returns, so the value is in the file
        // before a window opens it.
        store::PersistentDataManager store(account_folder() / "matches.sqlite3");
        store.cache(key, value);
    }

    // (phase, detail) of every operation-log line.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> log() const {
        std::vector<std::pair<std::string, std::string>> lines;
        const fs::path path = profile.path() / "logs" / "sync.log";
        // Before the first logged line there may be no file. An empty list lets wait_phase() go on
        // polling.
        if (!fs::exists(path)) return lines;
        for (const std::string& line : lorvane::test::file_lines(path)) {
            const std::string rest(lorvane::test::after_stamp(line));
            // After the stamp a line reads " [phase] detail". For " [stats] ok" the closing
            // bracket is at 7, so substr(2, 5) gives "stats" and substr(9) gives "ok". A line
            // without that shape is skipped.
            const std::size_t close = rest.find("] ");
            if (rest.size() < 2 || rest[0] != ' ' || close == std::string::npos) continue;
            lines.emplace_back(rest.substr(2, close - 2), rest.substr(close + 2));
        }
        return lines;
    }
    // Reads the log file again on each call, so two calls can differ while a synchronisation is
    // running. Compare positions within one returned list.
    [[nodiscard]] std::vector<std::string> phases() const {
        std::vector<std::string> out;
        for (const auto& [phase, detail] : log()) out.push_back(phase);
        return out;
    }
    [[nodiscard]] std::size_t count(const std::string& phase) const {
        const auto all = phases();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), phase));
    }
    // Keeps the log's order, so index 0 belongs to the first occurrence of the phase and index 1
    // to the second.
    [[nodiscard]] std::vector<std::string> details(const std::string& phase) const {
        std::vector<std::string> out;
        for (const auto& [name, detail] : log()) {
            if (name == phase) out.push_back(detail);
        }
        return out;
    }
    // Runs the event loop while waiting, which the window needs to deliver job results. The count
    // covers the whole log, so a test that repeats a command has to ask for 2 the second time;
    // asking for 1 would return at once.
    [[nodiscard]] bool wait_phase(const std::string& phase, std::size_t times = 1) const {
        return QTest::qWaitFor([&] { return count(phase) >= times; }, SYNC_TEST_WAIT_MS);
    }
};

void sync_test_command(Window& window, const std::string& name) {
    (void)window.commands().bridge()->invoke(name);
}

void sync_test_write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the caller goes on.
    std::ofstream(path) << text;
}

TEST(WindowSync, FirstPublicSyncAppliesUniverse13AndASecondChangesNoCards) {
    SyncWorld world;
    auto window = world.make();
    sync_test_command(*window, "app.sync_card_collection");
    ASSERT_TRUE(world.wait_phase("done"));

    std::vector<std::string> phases = world.phases();
    // Drops whatever was logged before the synchronisation began. If "start" were missing, find()
    // would return the end, the list would become empty and the comparison below would fail.
    phases.erase(phases.begin(), std::find(phases.begin(), phases.end(), "start"));
    // The order is part of the contract: the four download phases come before the first UI phase,
    // the registry is applied before the snapshot and publication are reported, and "done" closes
    // the run.
    EXPECT_EQ(phases, (std::vector<std::string>{
                          "start", "cards", "stats", "classifier", "snapshot", "ui_begin", "registry_apply_begin",
                          "registry_cache", "registry_labels", "registry_card_runtime", "registry_cards_ui_begin",
                          "registry_cards_ui_done", "registry_meta_cards", "registry_apply_done", "ui_registry_done",
                          "ui_snapshot_done", "ui_publication_done", "ui_refresh_local_done", "ui_apply", "done"}));
    // rfind(text, 0) can match only at position 0, so this is a prefix test. The old side of the
    // tuple is empty because the profile had no registry yet; the expected text stops where the
    // new side's remaining values begin.
    EXPECT_EQ(world.details("registry_apply_begin")[0].rfind("cards_changed=True (0, '', '', 0, '') -> (13, 'u-35', '",
                                                              0),
              0U)
        << world.details("registry_apply_begin")[0];

    const account::PublishedArtifactStateStore& state = window->publication_state();
    EXPECT_EQ(state.registry()["universe_id"], Value(13));
    EXPECT_EQ(state.stats()["version"], Value(41));
    EXPECT_EQ(state.classifier()["version"], Value(12));
    EXPECT_FALSE(is_empty_value(window->global_snapshot()));
    EXPECT_EQ(window->store()->cache(store::CARD_UNIVERSE_REGISTRY)["universe_uid"], Value("u-35"));
    // The snapshot reaches the account file through its own writer.
    ASSERT_TRUE(sync_snapshot_written(*window));
    // Waiting for the writer first matters: before it finishes, the window's value and the account
    // file may differ.
    EXPECT_EQ(window->store()->cache("global_cascade"), window->global_snapshot());
    // So does the registry, through one of its own: another opening of the
    // file, as the next start, reads the one the window answers.
    ASSERT_TRUE(sync_snapshot_written(*window, &Window::registry_written));
    {
        store::PersistentDataManager reopened(window->store()->path());
        EXPECT_EQ(reopened.cache(store::CARD_UNIVERSE_REGISTRY), window->store()->cache(store::CARD_UNIVERSE_REGISTRY));
        EXPECT_EQ(reopened.cache(store::CARD_UNIVERSE_REGISTRY)["universe_uid"], Value("u-35"));
    }
    EXPECT_EQ(window->status()->text().toStdString(), shell::LODGE_UP_TO_DATE);
    // The Cards page took the new universe's registry.
    ASSERT_NE(window->card_collection(), nullptr);
    EXPECT_EQ(window->card_collection()->registry()["universe_uid"], Value("u-35"));
    // Universe and versions are fixed by the world. The number of label maps and the elapsed
    // milliseconds are left open, as the test does not set them.
    const std::regex tooltip(
        "^Public state synced · U13 · stats v41 · classifier v12 · [0-9]+ class label maps · [0-9]+ ms$");
    EXPECT_TRUE(std::regex_match(window->status()->toolTip().toStdString(), tooltip))
        << window->status()->toolTip().toStdString();
    auto* inspector = dynamic_cast<PublishedMetaView*>(window->published_meta());
    ASSERT_NE(inspector, nullptr);
    EXPECT_EQ(inspector->registry()["universe_id"], Value(13));
    EXPECT_EQ(inspector->stats()["version"], Value(41));
    // Going from no registry to universe 13 is not a change of universe, so nothing may be reset,
    // backed up or deleted on a first synchronisation.
    for (const std::string& phase : world.phases()) EXPECT_EQ(phase.rfind("universe_reset_", 0), std::string::npos);

    // The same registry again: the cards stay, and so does the encoder.
    const auto encoder = window->capture_encoder();
    ASSERT_NE(encoder, nullptr);
    sync_test_command(*window, "app.sync_card_collection");
    ASSERT_TRUE(world.wait_phase("done", 2));
    EXPECT_EQ(world.details("registry_apply_begin")[1].rfind("cards_changed=False (13, 'u-35', ", 0), 0U)
        << world.details("registry_apply_begin")[1];
    // Still one after two synchronisations, so the second apply left out the card runtime step
    // that the first one ran.
    EXPECT_EQ(world.count("registry_card_runtime"), 1U);
    EXPECT_EQ(window->capture_encoder(), encoder);

    // A registry that names its patch by "patch_id" is the same patch.
    Value by_id = window->store()->cache(store::CARD_UNIVERSE_REGISTRY);
    // The entries are copied without "patch_number", so the patch can be found under "patch_id"
    // alone.
    std::vector<Value::Entry> entries;
    for (const auto& [key, value] : by_id.as_map().entries()) {
        if (key != "patch_number") entries.emplace_back(key, value);
    }
    entries.emplace_back("patch_id", Value("35.2"));
    window->_apply_registry(Value::map(std::move(entries)));
    // Read without waiting, since _apply_registry() has logged its opening line by the time it
    // returns.
    EXPECT_EQ(world.details("registry_apply_begin").back().rfind("cards_changed=False", 0), 0U);
}

TEST(WindowSync, AnEqualPublicationAgainIsCommittedAsTheHeldValueAndItsReadersKeepWhatTheyBuilt) {
    SyncWorld world;
    auto window = world.make();
    sync_test_command(*window, "app.sync_card_collection");
    ASSERT_TRUE(world.wait_phase("done"));
    const account::PublishedArtifactStateStore& state = window->publication_state();
    // These three values are the reference for same(), which asks more than equality: the window
    // must go on holding this very value, not an equal one from the second download.
    const Value registry = state.registry();
    const Value stats = state.stats();
    const Value classifier = state.classifier();
    ASSERT_EQ(registry["universe_uid"], Value("u-35"));
    EXPECT_TRUE(window->deck_resolver().registry().same(registry));

    // The same publication again: the window goes on with the values it holds.
    sync_test_command(*window, "app.sync_card_collection");
    ASSERT_TRUE(world.wait_phase("done", 2));
    EXPECT_TRUE(state.registry().same(registry));
    EXPECT_TRUE(state.stats().same(stats));
    EXPECT_TRUE(state.classifier().same(classifier));
    // The resolver and the Cards page are checked as well as the store, because a reader handed an
    // equal but new value could rebuild what it derived from the old one.
    EXPECT_TRUE(window->deck_resolver().registry().same(registry));
    ASSERT_NE(window->card_collection(), nullptr);
    EXPECT_TRUE(window->card_collection()->registry().same(registry));

    // Another registry is taken, by the resolver and the Cards page too.
    std::vector<Value::Entry> entries;
    // The old "archetype_names" entry is left out before the new one is added, so the key does not
    // appear twice.
    for (const auto& [key, value] : registry.as_map().entries()) {
        if (key != "archetype_names") entries.emplace_back(key, value);
    }
    entries.emplace_back("archetype_names", Value::map({{"zoo", Value("Zoo Warlock")}}));
    const Value renamed = Value::map(std::move(entries));
    window->_apply_registry(renamed);
    EXPECT_EQ(state.registry(), renamed);
    EXPECT_FALSE(state.registry().same(registry));
    // The readers are compared with the value the store holds, not with the local one, because the
    // store is what they must share after an apply.
    EXPECT_TRUE(window->deck_resolver().registry().same(state.registry()));
    EXPECT_TRUE(window->card_collection()->registry().same(state.registry()));
}

TEST(WindowSync, AFailedStatisticsFetchStillAppliesTheCardRegistry) {
    SyncWorld world;
    // Replaces the route of the statistics file before the window exists, so the card registry can
    // still be downloaded while the publication fails.
    world.public_server.route("GET", "/artifacts/universes/13/stats/public/versions/41.json.gz",
                              lorvane::test::Answer{.status = 500, .body = "{}"});
    auto window = world.make();
    sync_test_command(*window, "app.sync_card_collection");
    // Waits for "ui_apply" because a run whose publication failed does not log "done", as checked
    // below. Waiting for "done" would run into the time limit.
    ASSERT_TRUE(world.wait_phase("ui_apply"));
    EXPECT_EQ(window->status()->text().toStdString(), "Cards synced · U13 · publication not refreshed: Server error 500");
    EXPECT_EQ(world.details("publication_error"), (std::vector<std::string>{"Server error 500"}));
    EXPECT_EQ(world.count("done"), 0U);
    const account::PublishedArtifactStateStore& state = window->publication_state();
    EXPECT_EQ(state.registry()["universe_uid"], Value("u-35"));
    // The publication is taken as a whole or not at all: with the statistics missing, the
    // classifier and the Global snapshot stay empty too, while the registry above is in place.
    EXPECT_TRUE(is_empty_value(state.stats()));
    EXPECT_TRUE(is_empty_value(state.classifier()));
    EXPECT_TRUE(is_empty_value(window->global_snapshot()));
}

TEST(WindowSync, AnotherUniverseResetsTheOldOneFirstAndReopensTheSetup) {
    SyncWorld world;
    // The old universe's registry and its completed setup are in the account file before the
    // window opens, so the window starts as an established profile of "u-34".
    world.seed(std::string(store::CARD_UNIVERSE_REGISTRY), universe_12().registry);
    world.seed("onboarding_completed:u-34", Value(true));
    const fs::path root = world.profile.path();
    // Three protocol files that belong to the old universe and have to go with it. The connection
    // settings read below are in the same profile folder and have to survive.
    sync_test_write(root / "card_state" / "state.json", "{}");
    sync_test_write(root / "archetype_catalog" / "v1" / "catalog.json", "{}");
    sync_test_write(root / "card_collection" / "cards.collectible.json", "[]");
    const std::string connection = lorvane::test::read_file(root / "connection.json");
    auto window = world.make();
    // Two records in the history give the reset something to count: they are the "records": 2 in
    // its closing line.
    ASSERT_EQ(window->store()->save_imported_many(
                  std::vector<Value>{lorvane::test::write_loop_record(1), lorvane::test::write_loop_record(2)}),
              2);

    sync_test_command(*window, "app.sync_card_collection");
    ASSERT_TRUE(world.wait_phase("done"));
    EXPECT_EQ(world.details("universe_reset_begin"), (std::vector<std::string>{"u-34 -> u-35"}));
    ASSERT_EQ(world.count("universe_reset_backup"), 1U);
    EXPECT_NE(world.details("universe_reset_backup")[0].find("matches-before-universe-change-"), std::string::npos);
    bool backup = false;
    // Searched by prefix, because the rest of the backup's name is not fixed by the test. The log
    // alone would not prove that the file exists.
    for (const auto& entry : fs::directory_iterator(world.account_folder())) {
        backup = backup || entry.path().filename().string().rfind("matches-before-universe-change-", 0) == 0;
    }
    EXPECT_TRUE(backup);
    EXPECT_EQ(world.details("universe_reset_done"),
              (std::vector<std::string>{R"({"history_audit": 0, "imports": 0, "outbox": 0, "records": 2})"}));
    const std::vector<std::string> phases = world.phases();
    const auto done = std::find(phases.begin(), phases.end(), "universe_reset_done");
    const auto apply = std::find(phases.begin(), phases.end(), "registry_apply_begin");
    // Both positions come from one copy of the log. Applying the registry before the reset would
    // let the reset wipe the new universe's data along with the old.
    EXPECT_LT(done - phases.begin(), apply - phases.begin());
    // The reset emptied the cached registry, so the cards change.
    EXPECT_EQ(world.details("registry_apply_begin")[0].rfind("cards_changed=True (0, '', '', 0, '') -> (13, 'u-35', ", 0),
              0U)
        << world.details("registry_apply_begin")[0];
    EXPECT_FALSE(fs::exists(root / "card_state"));
    EXPECT_FALSE(fs::exists(root / "archetype_catalog"));
    EXPECT_FALSE(fs::exists(root / "card_collection" / "cards.collectible.json"));
    EXPECT_EQ(lorvane::test::read_file(root / "connection.json"), connection);

    // The setup dialog of the new universe opens 0 ms later, window-modal,
    // and once accepted the cached registry is applied again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->history_setup() != nullptr; }, SYNC_TEST_WAIT_MS));
    EXPECT_EQ(window->history_setup()->windowModality(), Qt::WindowModal);
    // Opening the dialog consumes the pending entry, so a later apply does not open the same setup
    // again.
    EXPECT_FALSE(window->_pending_universe_setup().has_value());
    // The dialog closes itself and may be deleted while the test waits. The guarded pointer then
    // turns null, so the failure message below does not read a dead object.
    QPointer<Onboarding> setup = window->history_setup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->history_setup() == nullptr; }, SYNC_TEST_WAIT_MS))
        << (setup ? setup->status->text().toStdString() : std::string());
    // One apply came from the synchronisation and the second from the accepted setup.
    EXPECT_EQ(world.count("registry_apply_begin"), 2U);
    // The completion is stamped with the window's wall clock, which does not move in this test, so
    // the value can be compared exactly.
    EXPECT_EQ(window->store()->cache("onboarding_completed:u-35")["at"], Value(world.wall->load()));

    // A universe already set up opens nothing.
    const Value cached = window->store()->cache(store::CARD_UNIVERSE_REGISTRY);
    // Marks the setup as completed and then makes it pending by hand, so the completed mark is
    // what has to stop the dialog.
    window->store()->cache("onboarding_completed:u-35", Value(true));
    window->_set_pending_universe_setup(account::universe_identity(cached));
    window->_apply_registry(cached);
    // The dialog would open from the event loop and not inside the call, so the loop has to run
    // for a moment before its absence means anything.
    QTest::qWait(50);
    EXPECT_EQ(window->history_setup(), nullptr);
    EXPECT_FALSE(window->_pending_universe_setup().has_value());
}

// A record the server classified, of archetype 7 of the Mage, named `deck`.
Value sync_test_classified(std::int64_t index, const std::string& deck) {
    // A Value is changed through a thawed copy and frozen again. The archetype id 7 is what links
    // the record to the label "7" in the registry of the test below.
    MutableValue raw = thaw(lorvane::test::write_loop_record(index));
    raw["server_classified"] = Value(true);
    raw["own_class"] = Value("MAGE");
    raw["own_archetype_id"] = Value(7);
    raw["deck"] = Value(deck);
    return freeze(std::move(raw));
}

// The registry's record commands (here its archetype labels) run on a lane
// of their own; a local refresh asked for meanwhile waits for them and then
// reads the records they left.
TEST(WindowSync, TheRegistrysRecordCommandsRunOnTheirLaneAndALocalRefreshWaitsForThem) {
    SyncWorld world;
    auto window = world.make();
    sync_test_command(*window, "app.sync_card_collection");
    ASSERT_TRUE(world.wait_phase("done"));
    // The first registry's record commands have to be over before the record is saved. Otherwise
    // the flag awaited at the end could still speak of them and not of the second apply.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->registry_records_written(); }, SYNC_TEST_WAIT_MS));
    const Value record = sync_test_classified(1, "Old Mage");
    ASSERT_EQ(window->store()->save_imported_many(std::vector<Value>{record}), 1);
    const std::vector<std::string> ids{record["id"].as_string()};
    ASSERT_EQ(window->store()->records_by_ids(ids).size(), 1U);
    ASSERT_EQ(window->store()->records_by_ids(ids).front()["own_archetype_id"], Value(7));
    const auto stamps = window->rendered_history_stamps();

    // The label's key "7" equals the record's own_archetype_id, so the label command has to turn
    // the deck "Old Mage" into "Arcane Mage".
    const Value registry = changed(window->store()->cache(store::CARD_UNIVERSE_REGISTRY),
                                   {{"archetype_names", Value::map({{"7", Value("Arcane Mage")}})}});
    window->_apply_registry(registry);
    window->refresh_local();
    // Nothing refreshed yet: the refresh waits for the labels.
    EXPECT_EQ(window->rendered_history_stamps(), stamps);

    // Computed anew on each poll, since the label command changes the stored records and can move
    // the revision while the test waits.
    const auto current = [&] {
        const auto snapshot = window->store()->snapshot();
        return std::make_pair(snapshot->revision, snapshot->exclusion_revision);
    };
    // Both conditions are needed: the commands can be finished before the refresh that waited for
    // them has read the history.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->registry_records_written() && window->rendered_history_stamps() == current(); },
        SYNC_TEST_WAIT_MS));
    EXPECT_EQ(window->store()->records_by_ids(ids).front()["deck"], Value("Arcane Mage"));
    EXPECT_NE(window->rendered_history_stamps(), stamps);
}

TEST(WindowSync, StaleGlobalSnapshotIsDroppedWithTheRegistry) {
    SyncWorld world;
    auto window = world.make();
    sync_test_command(*window, "app.sync_card_collection");
    ASSERT_TRUE(world.wait_phase("done"));
    ASSERT_FALSE(is_empty_value(window->global_snapshot()));
    Value registry = window->store()->cache(store::CARD_UNIVERSE_REGISTRY);
    // The snapshot was built from the registry with the former catalog revision. Changing that one
    // entry is enough to make it stale, although universe and cards stay the same.
    registry = changed(registry, {{"archetype_catalog_revision", Value(99)}});
    window->_apply_registry(registry);
    // The window's own copy is dropped within the apply. The account file follows through the
    // writer, which is why the check after this one waits.
    EXPECT_TRUE(is_empty_value(window->global_snapshot()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->store()->cache("global_cascade") == Value::map({}); },
                                SYNC_TEST_WAIT_MS));
}

// The Global snapshot goes to the account file on a writer of its own: a
// window closed at once after the synchronisation still leaves it there, and
// the shutdown's receipt waited for it.
TEST(WindowSync, TheGlobalSnapshotIsInTheFileAfterTheWindowCloses) {
    SyncWorld world;
    auto window = world.make();
    sync_test_command(*window, "app.sync_card_collection");
    ASSERT_TRUE(world.wait_phase("done"));
    // Taken without waiting for the writer: the close has to work while the write may still be
    // under way.
    const Value snapshot = window->global_snapshot();
    ASSERT_FALSE(is_empty_value(snapshot));
    // Copied before the window goes, because the store that knows the path is destroyed with it.
    const std::filesystem::path file = window->store()->path();
    window->close();
    // Destroys the window, so the store opened next reads what reached the file and nothing still
    // held in memory.
    window.reset();
    store::PersistentDataManager reopened(file);
    EXPECT_EQ(reopened.cache("global_cascade"), snapshot);
}

TEST(WindowSync, ABusyLaneStartsNoSynchronisationAndOnlyClearsTheInspectorsLoading) {
    SyncWorld world;
    auto window = world.make();
    std::promise<void> release;
    std::shared_future<void> held = release.get_future().share();
    ASSERT_EQ(window->jobs().start(
                  [held]() -> Value {
                      held.wait();
                      return Value();
                  },
                  [](Value, std::string) {}),
              runtime::JobStart::accepted);
    // Counted once the lane is taken, so a request that either command sends would show up as a
    // difference at the end.
    const std::size_t requests = world.public_server.request_count();
    sync_test_command(*window, "app.sync_card_collection");
    sync_test_command(*window, "app.refresh_published_meta");
    auto* inspector = dynamic_cast<PublishedMetaView*>(window->published_meta());
    ASSERT_NE(inspector, nullptr);
    // Checked before the loop runs: a refused refresh has to take back the inspector's loading
    // state itself, as no job result will arrive to do it.
    EXPECT_FALSE(inspector->loading());
    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->jobs().busy(); }, SYNC_TEST_WAIT_MS));
    // Compared again after the lane is free, so it also covers a command that was kept and started
    // late. Both commands are dropped, not queued.
    EXPECT_EQ(world.public_server.request_count(), requests);
    EXPECT_EQ(world.count("start"), 0U);
}

TEST(WindowSync, InspectorRefreshLoadsThePublicationOrShowsTheMismatch) {
    SyncWorld world;
    auto window = world.make();
    auto* inspector = dynamic_cast<PublishedMetaView*>(window->published_meta());
    ASSERT_NE(inspector, nullptr);
    sync_test_command(*window, "app.refresh_published_meta");
    // The same statistics the world serves, so the counts in the expected text follow the fixture
    // and need no numbers written here.
    const Value stats = stats_of(13);
    const std::string loaded = "Catalog data loaded · stats v41 · classifier v12 · " +
                               std::to_string(stats["archetypes"].size()) + " named archetypes · " +
                               std::to_string(stats["decks"].size()) + " decks";
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->status()->text().toStdString() == loaded; }, SYNC_TEST_WAIT_MS))
        << window->status()->text().toStdString();
    EXPECT_FALSE(inspector->loading());
    EXPECT_EQ(inspector->stats()["version"], Value(41));
    EXPECT_EQ(window->publication_state().classifier()["version"], Value(12));
    EXPECT_FALSE(is_empty_value(window->global_snapshot()));
    // The snapshot reaches the account file through its own writer.
    ASSERT_TRUE(sync_snapshot_written(*window));
    EXPECT_EQ(window->store()->cache("global_cascade"), window->global_snapshot());

    // Puts universe 12's classifier under the version number 12 that universe 13's classifier had.
    // The statistics still belong to universe 13, so the two no longer fit together.
    world.runtime.add_classifier(12, classifier_of(12));
    world.runtime.serve(world.public_server);
    // The version number did not change, so a cached copy of the former classifier could hide the
    // new one. The cache can be absent, hence the test.
    if (const auto cache = window->public_api()->public_cache()) cache->clear();
    sync_test_command(*window, "app.refresh_published_meta");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->status()->text().toStdString() == shell::STATS_CLASSIFIER_MISMATCH; }, SYNC_TEST_WAIT_MS))
        << window->status()->text().toStdString();
    // The inspector shows the same reason as the status line behind its own prefix, and it leaves
    // the loading state on failure as well.
    EXPECT_EQ(inspector->status_label()->text().toStdString(),
              std::string(PUBLISHED_LOAD_FAILED) + std::string(shell::STATS_CLASSIFIER_MISMATCH));
    EXPECT_FALSE(inspector->loading());
}

// A publication committed later reaches the inspector through the domain
// change section "published-meta" once the inspector holds statistics.
TEST(WindowSync, ANewCommittedPublicationReachesTheInspectorThatHoldsStatistics) {
    SyncWorld world;
    auto window = world.make();
    auto* inspector = dynamic_cast<PublishedMetaView*>(window->published_meta());
    ASSERT_NE(inspector, nullptr);
    EXPECT_FALSE(inspector->holds_statistics());
    sync_test_command(*window, "app.sync_card_collection");
    ASSERT_TRUE(world.wait_phase("done"));
    ASSERT_TRUE(inspector->holds_statistics());
    EXPECT_TRUE(inspector->loaded());
    // The counter is the reference for the wait below: it has to grow when the inspector takes
    // another publication.
    const int shown = inspector->models_shown();
    ASSERT_GE(shown, 1);

    // Copies the committed statistics and changes their version alone, from 41 to 42, so the new
    // model differs from the shown one by a value the status text displays.
    std::vector<Value::Entry> entries = window->publication_state().stats().as_map().entries();
    for (auto& entry : entries) {
        if (entry.first == "version") entry.second = Value(42);
    }
    // Only the statistics are set in this commit; the classifier and registry are not part of the
    // change.
    account::PublicationCommit change;
    change.stats = Value::map(std::move(entries));
    window->publication_state().commit(change);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inspector->models_shown() > shown; }, SYNC_TEST_WAIT_MS));
    EXPECT_TRUE(inspector->model().status.starts_with("R2 stats v42")) << inspector->model().status;
    EXPECT_EQ(inspector->status_label()->text().toStdString(), inspector->model().status);
}

TEST(WindowSync, UploadSyncWithNothingPendingDoesNothing) {
    SyncWorld world;
    auto window = world.make();
    // The window's own first load also asks the account server. It has to be over before the
    // request count is taken, or it would look like an upload.
    ASSERT_TRUE(wait_first_observer_load(*window));
    const std::size_t before = world.account.request_count();
    // Goes through the refresh queue as a real upload check does, with the synchronisation itself
    // as the callback.
    window->_queue_scheduled_refresh("live-upload", [&] { window->sync_uploads(); });
    window->_drain_scheduled_refreshes();
    // Gives a job started by mistake time to reach the server before the count is compared.
    QTest::qWait(50);
    const std::vector<std::string> waiting = window->scheduled_refreshes();
    EXPECT_EQ(std::find(waiting.begin(), waiting.end(), "live-upload"), waiting.end());
    EXPECT_EQ(world.account.request_count(), before);
    EXPECT_EQ(world.count("upload_start"), 0U);
}

TEST(WindowSync, FullSyncLoadsAStaleGlobalSnapshotForALegendPositionOncePerMinute) {
    SyncWorld world;
    world.account.route("GET", "/fealt/orsendi",
                        lorvane::test::Answer{.status = 200, .body = json_text(Value::map({{"snapshot_status", "following"}}))});
    auto window = world.make();
    // The Advisor's accepted results save the recipe, which lets the next
    // sync load Global data at once, and its Global load takes the lane;
    // this case follows the sync's own bookkeeping, so the Advisor is shut.
    window->advisor_page()->close_calculations();
    ASSERT_TRUE(wait_first_observer_load(*window));
    // The same Legend position the rank state is given below. The snapshot carries it as its
    // context, so its age is what makes it due.
    const publications::RankContext legend("Legend", 500);
    (void)window->rank_state().observe(Value::map({{"rank", "Legend"}, {"legend_rank", 500}}));
    const auto stale = [&] {
        // 3601 seconds is one second more than an hour. The time is taken from the world's clock
        // on each call, so the snapshot is equally old after a test moves the clock.
        return Value::map(
            {{"fetched_at", world.wall->load() - 3601}, {"format", "Standard"}, {"context", legend.to_dict()}});
    };
    std::size_t syncs = 0;
    // Puts the stale snapshot back before each run, since a load may have replaced it, and then
    // waits until the server has seen one Orsendi request for each synchronisation so far and the
    // lane is free again.
    const auto full_sync = [&] {
        window->set_global_snapshot(stale());
        window->sync();
        ++syncs;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                std::size_t seen = 0;
                for (const auto& request : world.account.requests()) seen += request.target.rfind("/fealt/orsendi", 0) == 0;
                return seen >= syncs && !window->jobs().busy();
            },
            SYNC_TEST_WAIT_MS));
        // Lets the results queued behind the finished job arrive before the caller looks at the
        // status and the attempt.
        QTest::qWait(20);
    };

    full_sync();
    EXPECT_EQ(window->status()->text().toStdString().rfind(
                  "Synced · 0 uploaded · 0 resolved · 0 server-pending · Orsendi following · universe v13 (15796 bits)", 0),
              0U)
        << window->status()->text().toStdString();
    // The attempt is the wall clock's time in whole seconds, which allows an exact comparison
    // here.
    EXPECT_EQ(window->global_attempt(), static_cast<int>(world.wall->load()));

    // Again 30 s later: the attempt stays.
    const int attempted = window->global_attempt();
    // 30 seconds lie within the minute between attempts. The snapshot is stale again, so the
    // unchanged stamp shows that the limit held the load back.
    world.wall->store(world.wall->load() + 30);
    full_sync();
    EXPECT_EQ(window->global_attempt(), attempted);

    // A Legend rank without position loads nothing.
    window->reset_global_attempt();
    // Ten minutes further and with the attempt reset to 0, the one-minute limit cannot be the
    // reason that nothing loads; the missing Legend position is.
    world.wall->store(world.wall->load() + 600);
    (void)window->rank_state().observe(Value::map({{"rank", "Legend"}}));
    full_sync();
    EXPECT_EQ(window->global_attempt(), 0);
}

// A pending live capture of universe 13: the write-loop capture widened to
// that universe's masks.
Value sync_test_capture(std::int64_t index) {
    const Value& registry = universe_13().registry;
    MutableValue raw = thaw(lorvane::test::write_loop_capture(index));
    std::vector<std::int64_t> deck;
    for (std::int64_t i = 0; i < 30; ++i) deck.push_back(i);
    // The mask width and mapping hash have to come from the same registry the test puts into the
    // store, since the masks are meaningful only against that mapping.
    raw["mask_bits"] = registry["mask_bits"];
    raw["mapping_sha256"] = registry["mapping_sha256"];
    raw["card_universe_version"] = Value(13);
    // The own deck sets bits 0 to 29, thirty cards; the opponent's mask below sets two bits, 56
    // and 58. Both are written at the registry's width.
    raw["own_mask"] = Value(cards::mask_hex(deck, registry["mask_bits"]));
    raw["opponent_mask"] = Value(cards::mask_hex(std::vector<std::int64_t>{56, 58}, registry["mask_bits"]));
    return freeze(std::move(raw));
}

TEST(WindowSync, UploadSyncSendsThePendingCaptureAndReportsItsReceipt) {
    SyncWorld world;
    // The handler answers on the server's side while the test runs, so the values they share are
    // atomic.
    std::atomic<int> failing{0};
    std::atomic<std::size_t> manifests_before_post{0};
    world.account.handle("POST", "/match", [&](const lorvane::test::LoggedRequest& request) {
        // Counts the manifest requests at the moment the match arrives. This shows the order of
        // the two servers' requests, which a count at the end could not.
        std::size_t manifests = 0;
        for (const auto& seen : world.public_server.requests()) manifests += seen.target.rfind("/manifest", 0) == 0;
        manifests_before_post = manifests;
        if (failing.load() != 0) return lorvane::test::Answer{.status = 500, .body = "{}"};
        // The receipt repeats the id the client sent, so the window can match it to the pending
        // capture.
        const Value body = parse_json(request.body);
        return lorvane::test::Answer{
            .body = json_text(Value::map({{"ok", true}, {"client_match_id", body["client_match_id"]}, {"duplicate", false}})),
            .content_type = "application/json"};
    });
    auto window = world.make();
    window->store()->cache(store::CARD_UNIVERSE_REGISTRY, universe_13().registry);
    ASSERT_TRUE(window->store()->enqueue_mask(sync_test_capture(0)));

    window->_queue_scheduled_refresh("live-upload", [&] { window->sync_uploads(); });
    window->_drain_scheduled_refreshes();
    ASSERT_TRUE(world.wait_phase("upload_done"));
    EXPECT_EQ(world.details("upload_start"), (std::vector<std::string>{"U13 pending=1"}));
    // "pending=1" is the match the server has accepted but not resolved. It is not a capture left
    // in the store, whose queue is empty below.
    EXPECT_EQ(world.details("upload_done"), (std::vector<std::string>{"uploaded=1 resolved=0 pending=1 errors=0"}));
    EXPECT_EQ(window->status()->text().toStdString(), "1 match(es) uploaded · 0 resolved · 1 server-pending");
    EXPECT_TRUE(window->store()->pending_masks(10).empty());

    // With a registry that is not validated the public one is read first.
    window->store()->cache(store::CARD_UNIVERSE_REGISTRY, changed(universe_13().registry, {{"validated", false}}));
    ASSERT_TRUE(window->store()->enqueue_mask(sync_test_capture(1)));
    // Set before the upload starts, so the second match is answered with status 500.
    failing = 1;
    window->sync_uploads();
    ASSERT_TRUE(world.wait_phase("upload_done", 2));
    // The handler overwrites the count with each match, so this is the value seen when the second
    // one arrived.
    EXPECT_GT(manifests_before_post.load(), 0U);
    EXPECT_EQ(window->status()->text().toStdString(), "Match upload failed; kept in local history: Server error 500");
    // The capture is built again to get its id: the same index gives the same id. A failed upload
    // must leave the match in the local history.
    const std::vector<std::string> kept{sync_test_capture(1)["id"].as_string()};
    EXPECT_EQ(window->store()->records_by_ids(kept).size(), 1U);
}

TEST(WindowSync, PendingUploadChecksWhileTheUploadRunsKeepOneEntry) {
    SyncWorld world;
    // The match request is held at the server, which keeps the account lane busy for as long as
    // the test needs.
    world.account.stall("POST", "/match");
    auto window = world.make();
    // The checks are the test's own: the window's 2-second sync timer would
    // add one of its own whenever the upload takes longer to reach the
    // server (a loaded machine).
    window->sync_timer()->stop();
    window->store()->cache(store::CARD_UNIVERSE_REGISTRY, universe_13().registry);
    ASSERT_TRUE(window->store()->enqueue_mask(sync_test_capture(0)));
    const auto posted = [&] {
        for (const auto& request : world.account.requests()) {
            if (request.method == "POST" && request.target.rfind("/match", 0) == 0) return true;
        }
        return false;
    };
    // The first check starts the upload at once; it stays held at the server.
    window->_background_sync();
    ASSERT_TRUE(QTest::qWaitFor(posted, SYNC_TEST_WAIT_MS));
    EXPECT_TRUE(window->jobs().busy());
    // The construction's Observer refresh, queued behind the window's first
    // events, waits too (the request may reach the server before those run).
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->scheduled_refreshes().empty(); }, SYNC_TEST_WAIT_MS));
    EXPECT_EQ(window->scheduled_refreshes(), (std::vector<std::string>{"observer"}));
    // Two checks in a row while the lane is busy: the first adds "live-upload" behind "observer",
    // the second finds the key waiting and adds nothing.
    window->_background_sync();
    window->_background_sync();
    EXPECT_EQ(window->scheduled_refreshes(), (std::vector<std::string>{"observer", "live-upload"}));
    // Letting the held request go ends the upload before the window closes.
    world.account.stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->jobs().busy() && window->scheduled_refreshes().empty(); },
                                SYNC_TEST_WAIT_MS));
}

// Inside an apply the account file's registry is read once: a check of the
// universe that resets nothing keeps that read, a reset of the universe's
// file reads the file again.
TEST(WindowSync, AnApplyKeepsItsRegistryReadUnlessTheUniverseIsReset) {
    struct Case {
        const char* what;
        Value next;
        bool reset;
    };
    const std::vector<Case> cases{{"the same universe", universe_12().registry, false},
                                  {"another universe", universe_13().registry, true}};
    for (const Case& c : cases) {
        SyncWorld world;
        world.seed(std::string(store::CARD_UNIVERSE_REGISTRY), universe_12().registry);
        auto window = world.make();
        // Declared after the window, so the port and the scope below are destroyed before the
        // window they work on.
        WindowSyncPort port(*window);
        const WindowSyncPort::ApplyScope scope(port);
        // The first read inside the scope is the one the apply keeps. The later checks compare
        // with this value by identity.
        const Value read = port.cached_registry();
        ASSERT_EQ(read["universe_uid"], universe_12().registry["universe_uid"]) << c.what;
        // The file changes behind the apply's back.
        MutableValue marked = thaw(read);
        marked["marker"] = Value("written meanwhile");
        (void)window->store()->cache(store::CARD_UNIVERSE_REGISTRY, freeze(std::move(marked)));
        EXPECT_TRUE(port.cached_registry().same(read)) << c.what;

        // The return value tells whether a reset took place: false for the same universe, true for
        // another one.
        EXPECT_EQ(port.hard_reset_for_universe(read, c.next), c.reset) << c.what;
        const Value after = port.cached_registry();
        if (c.reset) {
            // The reset emptied the cached registry.
            EXPECT_FALSE(after.contains("universe_uid")) << c.what;
        } else {
            // Still the read from before the marker was written, although the file has changed
            // since.
            EXPECT_TRUE(after.same(read)) << c.what;
        }
        window->close();
    }
}

// The worker of a publication reads the account file's registry for its
// apply; the apply takes that read only while nothing changed the cache.
TEST(WindowSync, AnApplyTakesAWorkersRegistryReadOnlyWhileTheCacheMarkStands) {
    SyncWorld world;
    world.seed(std::string(store::CARD_UNIVERSE_REGISTRY), universe_12().registry);
    auto window = world.make();
    WindowSyncPort port(*window);
    MutableValue marked = thaw(window->store()->cache(store::CARD_UNIVERSE_REGISTRY));
    // The marker exists in the offered value and not in the account file, so a read that carries
    // it can have come only from the offer.
    marked["marker"] = Value("read by the worker");
    const Value offered = freeze(std::move(marked));
    {
        const WindowSyncPort::ApplyScope scope(port);
        // The mark is taken with no write in between, so the offer is accepted and the file is not
        // consulted.
        port.offer_registry_read(offered, window->store()->cache_mark());
        EXPECT_TRUE(port.cached_registry().same(offered));
    }
    {
        // A cache write between the worker's read and the apply.
        const WindowSyncPort::ApplyScope scope(port);
        // Taken before the write below, as a worker's mark would be. The write touches another
        // key, yet the offer is refused: the mark covers the cache as a whole, not the registry
        // alone.
        const std::uint64_t mark = window->store()->cache_mark();
        (void)window->store()->cache("another_key", Value::map({{"n", 1}}));
        port.offer_registry_read(offered, mark);
        const Value read = port.cached_registry();
        EXPECT_FALSE(read.contains("marker"));
        EXPECT_EQ(read["universe_uid"], universe_12().registry["universe_uid"]);
    }
    {
        // The apply's first read stands.
        const WindowSyncPort::ApplyScope scope(port);
        const Value read = port.cached_registry();
        // The mark is current this time. The offer is refused because the apply has already read
        // the registry, and one apply must not work with two different registries.
        port.offer_registry_read(offered, window->store()->cache_mark());
        EXPECT_TRUE(port.cached_registry().same(read));
    }
    // Outside an apply nothing is kept.
    port.offer_registry_read(offered, window->store()->cache_mark());
    // The scopes above have ended, so the offer is not kept and the registry comes from the
    // account file.
    EXPECT_FALSE(port.cached_registry().contains("marker"));
    window->close();
}

TEST(WindowSync, TheBoundaryEmptiesTheWindowsCalculationsAndViews) {
    SyncWorld world;
    world.seed(std::string(store::CARD_UNIVERSE_REGISTRY), universe_12().registry);
    auto window = world.make();
    // Revisions and epoch are recorded before the reset. Their growth is what makes results
    // calculated for the old universe outdated.
    const std::int64_t epoch = window->rank_controller().book().rank_epoch;
    // The Advisor's channels, wherever its page parents them.
    auto* advisor = new LatestCalculation(window->tabs(), window->ui_results(), "advisor");
    auto* variations = new LatestCalculation(window->tabs(), window->ui_results(), "advisor-variations");
    const std::int64_t advisor_revision = advisor->revision();
    const std::int64_t variations_revision = variations->revision();
    // Makes revision 1 the current one for "advisor", so that the result of revision 1 published
    // next is accepted. The assertion after it proves that the buffer holds something for the
    // reset to empty.
    window->ui_results()->invalidate("advisor", 1);
    ASSERT_TRUE(window->ui_results()->publish(
        "advisor", runtime::ResultSnapshot::make({.revision = 1, .value = Value::map({{"rankings", Value(1)}})})));
    ASSERT_NE(window->ui_results()->peek("advisor"), nullptr);
    ASSERT_TRUE(window->_hard_reset_for_universe(universe_12().registry, universe_13().registry));
    EXPECT_GT(window->rank_controller().book().rank_epoch, epoch);
    EXPECT_GT(advisor->revision(), advisor_revision);
    EXPECT_GT(variations->revision(), variations_revision);
    EXPECT_EQ(window->ui_results()->peek("advisor"), nullptr);
    // Asked in both forms, so the old universe's result is gone under the second flag too.
    EXPECT_EQ(window->ui_results()->peek("advisor", true), nullptr);
    EXPECT_TRUE(is_empty_value(window->deck_resolver().registry()));
    EXPECT_TRUE(is_empty_value(window->publication_state().registry()));
    EXPECT_TRUE(is_empty_value(window->global_snapshot()));
    EXPECT_EQ(window->patches(), Value::list({}));
    auto* inspector = dynamic_cast<PublishedMetaView*>(window->published_meta());
    ASSERT_NE(inspector, nullptr);
    // The inspector's three inputs are emptied together. A leftover classifier or statistics
    // beside an empty registry would mix two universes.
    EXPECT_EQ(inspector->registry(), Value::map({}));
    EXPECT_EQ(inspector->stats(), Value::map({}));
    EXPECT_EQ(inspector->classifier(), Value::map({}));
}

TEST(WindowSync, AProtocolFolderOutsideTheProfileFailsTheApplyAndTheQueueDrainsAgain) {
    SyncWorld world;
    world.seed(std::string(store::CARD_UNIVERSE_REGISTRY), universe_12().registry);
    const fs::path root = world.profile.path();
    sync_test_write(world.dir.path() / "elsewhere" / "keep.json", "{}");
    // The reset from universe 12 to 13 has to clear "card_state", and here that name leads out of
    // the profile. The apply must stop with an error and not delete through the link.
    fs::create_directory_symlink(world.dir.path() / "elsewhere", root / "card_state");
    auto window = world.make();
    bool drained = false;
    sync_test_command(*window, "app.sync_card_collection");
    // Queued while the synchronisation has the lane. It can run only if the failed apply still
    // lets the queue go on.
    window->_queue_scheduled_refresh("local-state", [&] { drained = true; });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return window->status()->text().toStdString() ==
                   "Unable to refresh view: Protocol artifact is outside its data directory";
        },
        SYNC_TEST_WAIT_MS))
        << window->status()->text().toStdString();
    // Both ends are checked: the file behind the link is untouched, and the link itself was not
    // removed either.
    EXPECT_TRUE(fs::exists(world.dir.path() / "elsewhere" / "keep.json"));
    EXPECT_TRUE(fs::is_symlink(root / "card_state"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return drained; }, SYNC_TEST_WAIT_MS));
}

TEST(WindowShutdown, ClosingStopsOnceAndTheReceiptDrains) {
    SyncWorld world;
    auto window = world.make();
    std::promise<void> release;
    std::shared_future<void> held = release.get_future().share();
    bool delivered = false;
    // Held across the close, so the receipt has a job it must report as pending. The callback
    // would set the flag if its result were still delivered.
    ASSERT_EQ(window->jobs().start(
                  [held]() -> Value {
                      held.wait();
                      return Value();
                  },
                  [&](Value, std::string) { delivered = true; }),
              runtime::JobStart::accepted);
    EXPECT_FALSE(window->shutdown_receipt().requested());
    auto* channel = new LatestCalculation(window->tabs(), window->ui_results(), "deck-preferences");
    // The recipe controls' Global voting inspector, wherever its page puts it.
    QPointer<GlobalVotingInspector> inspector = new GlobalVotingInspector(window->tabs(), window->tabs());

    window->show();
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(window->closed());
    // Kept as the first of two readings: requested but not completed here, and read again once the
    // job has been released.
    const shell::ShutdownReceipt first = window->shutdown_receipt();
    EXPECT_TRUE(first.requested());
    EXPECT_TRUE(first.diagnostics().empty()) << first.diagnostics().front().first << ": "
                                             << first.diagnostics().front().second;
    // The held job stays pending; a capture poll that was running when the
    // window closed may still be draining beside it.
    std::vector<std::string> pending = first.pending();
    // Whether a capture poll was running depends on timing, so its entry is removed before the
    // exact comparison.
    std::erase(pending, std::string("capture"));
    EXPECT_EQ(pending, (std::vector<std::string>{"jobs"}));
    EXPECT_FALSE(first.completed());
    EXPECT_FALSE(window->sync_timer()->isActive());
    EXPECT_FALSE(window->snapshot_timer()->isActive());
    EXPECT_FALSE(window->rank_controller().rank_timer().active());
    EXPECT_TRUE(window->capture_control().closed());
    // The account state is marked inactive, while the user's own data, checked next, remains
    // readable after the close.
    EXPECT_FALSE(window->account_state()->snapshot()->active);
    EXPECT_EQ(window->user()["battle_tag"], Value("Wanderer#1"));
    EXPECT_TRUE(window->scheduled_refreshes().empty());
    EXPECT_TRUE(channel->writes().closed());
    ASSERT_TRUE(inspector);
    EXPECT_TRUE(inspector->core().closed());
    EXPECT_TRUE(inspector->commands().closed());
    EXPECT_TRUE(inspector->channel()->writes().closed());
    // The capture lock is given back at once, or by the drain of a capture
    // step still running.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->capture_control().capture_lock().locked(); }, SYNC_TEST_WAIT_MS));

    // A second close stops nothing again.
    window->show();
    (void)window->close();
    // Equal diagnostics mean that the second close did not run the stop steps over parts that are
    // already closed.
    EXPECT_EQ(window->shutdown_receipt().diagnostics(), first.diagnostics());

    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->shutdown_receipt().drained(); }, SYNC_TEST_WAIT_MS));
    const shell::ShutdownReceipt last = window->shutdown_receipt();
    EXPECT_TRUE(last.completed());
    EXPECT_TRUE(last.writes_succeeded());
    // Runs the loop once more, so a result that was still queued would be delivered before the
    // flag is checked.
    QTest::qWait(20);
    EXPECT_FALSE(delivered);

    // Commands are refused once the window is closed.
    const std::size_t requests = world.public_server.request_count();
    // The lane is free by now, so the refusal comes from the closed window and not from a busy
    // lane.
    sync_test_command(*window, "app.sync_card_collection");
    EXPECT_EQ(world.public_server.request_count(), requests);
}

// A network catalog naming one leaderboard player nobody has fealted yet, so
// a refresh records the player without downloading anything.
std::string sync_test_fealt_catalog() {
    // The player's target_id 101 is what the refresh records as the id "101" with the status
    // "unfealted".
    return json_text(Value::map({{"protocol", "fealt-network-v3"},
                                 {"version", 13},
                                 {"direct_r2", true},
                                 {"leaderboard", Value::list({Value::map({{"target_id", 101},
                                                                          {"battle_tag", "Aster#101"},
                                                                          {"package_id", 7}})})}}));
}

TEST(WindowFealt, TheRefreshCommandCommitsTheCircleOnTheAccountLane) {
    SyncWorld world;
    // The refresh asks for the Orsendi follow first; not followed, it adds no entry.
    world.account.route("GET", "/fealt/orsendi", lorvane::test::Answer{.body = R"({"following":false})"});
    world.account.route("GET", "/fealt/network/catalog", lorvane::test::Answer{.body = sync_test_fealt_catalog()});
    auto window = world.make();
    // Recorded before the refresh, so the commit can be seen to advance the version of the "fealt"
    // data.
    const std::int64_t stamp = window->versions()->stamp("fealt");
    ASSERT_TRUE(window->friends().is_list());
    EXPECT_EQ(window->friends().size(), 0U);

    sync_test_command(*window, "app.refresh_fealt_circle");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->friends().size() == 1U; }, SYNC_TEST_WAIT_MS));
    const Value entry = window->friends().at(0);
    // Compared in text form, so the check does not depend on whether the id is kept as a number or
    // as text.
    EXPECT_EQ(text_form(entry["id"]), "101");
    EXPECT_EQ(entry["status"], Value("unfealted"));
    EXPECT_GT(window->versions()->stamp("fealt"), stamp);
    // Written to the account store in the same commit, and leased as it is.
    EXPECT_EQ(window->store()->cache("friends"), window->friends());
    // The lease has to hand out the very snapshot the state holds, so readers of the lease and
    // readers of the window see one commit.
    const auto lease = window->snapshot_leases()->capture({std::string(fealt::FEALT_DATASET)});
    EXPECT_EQ(lease.source(std::string(fealt::FEALT_DATASET)).object_as<fealt::FealtSnapshot>(),
              window->fealt_state()->snapshot());
    // The job went back to idle before the next command.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->jobs().busy(); }, SYNC_TEST_WAIT_MS));
}

TEST(WindowFealt, ARefreshStillRunningAtTheCloseCommitsNothing) {
    SyncWorld world;
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    std::atomic<int> asked{0};
    world.account.route("GET", "/fealt/orsendi", lorvane::test::Answer{.body = R"({"following":false})"});
    // The handler holds the answer back until the test gives it. Its own time limit lets the
    // server go on even if the test fails before that.
    world.account.handle("GET", "/fealt/network/catalog", [&](const lorvane::test::LoggedRequest&) {
        asked.fetch_add(1);
        (void)answered.wait_for(std::chrono::milliseconds(SYNC_TEST_WAIT_MS));
        return lorvane::test::Answer{.body = sync_test_fealt_catalog()};
    });
    auto window = world.make();
    // Compared again at the end: a late commit would put another snapshot in its place.
    const auto before = window->fealt_state()->snapshot();

    sync_test_command(*window, "app.refresh_fealt_circle");
    // The close has to come after the request has reached the server, or the refresh would not be
    // running at all.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.load() == 1; }, SYNC_TEST_WAIT_MS));
    window->show();
    EXPECT_TRUE(window->close());
    // Taken after the close and before the answer, so the late result cannot have changed it yet.
    const QString status = window->status()->text();
    // The catalog arrives only after the stop closed the refresh.
    answer.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->shutdown_receipt().drained(); }, SYNC_TEST_WAIT_MS));
    // The drained receipt says the work has ended; a result it queued for the window is delivered
    // here and must be ignored.
    QCoreApplication::processEvents();
    EXPECT_EQ(window->fealt_state()->snapshot(), before);
    EXPECT_EQ(window->store()->cache("friends"), Value::list({}));
    EXPECT_EQ(window->status()->text(), status);

    // Once closed, a refresh sends nothing and commits nothing.
    const std::size_t sent = world.account.request_count();
    // Called directly, past the command bridge, to show that the refresh itself refuses and not
    // just the closed window's commands.
    const fealt::FealtRefreshOutcome late = window->fealt_refresh().refresh(Value::map({}));
    EXPECT_FALSE(late.admitted);
    sync_test_command(*window, "app.refresh_fealt_circle");
    EXPECT_EQ(world.account.request_count(), sent);
    EXPECT_EQ(asked.load(), 1);
}

TEST(WindowFealt, AnotherCardUniverseEmptiesTheStateAndItsRegistryRebindsIt) {
    SyncWorld world;
    // A friend of the old universe, seeded into the account file and used again further down.
    const Value leader = Value::list(
        {Value::map({{"id", Value("101")}, {"fealt_provider", Value("network")}, {"status", Value("accepted")}})});
    world.seed(std::string(store::CARD_UNIVERSE_REGISTRY), universe_12().registry);
    world.seed("friends", leader);
    auto window = world.make();
    const auto& state = window->fealt_state();
    EXPECT_EQ(state->snapshot()->scope().universe_id, std::optional<std::int64_t>(12));
    EXPECT_EQ(state->snapshot()->scope().universe_uid, "u-34");
    EXPECT_EQ(window->friends(), leader);

    // The boundary empties the state and the account cache's Fealt keys.
    ASSERT_TRUE(window->_hard_reset_for_universe(universe_12().registry, universe_13().registry));
    EXPECT_EQ(window->friends(), Value::list({}));
    EXPECT_EQ(window->store()->cache("friends"), Value::list({}));

    // Applying the new universe's registry moves the state there, emptied.
    window->set_friends(leader);
    window->_apply_registry(universe_13().registry);
    // The scope moves from 12 and "u-34" to 13 and "u-35", so the state belongs to the new
    // universe before anything is committed to it.
    EXPECT_EQ(state->snapshot()->scope().universe_id, std::optional<std::int64_t>(13));
    EXPECT_EQ(state->snapshot()->scope().universe_uid, "u-35");
    EXPECT_EQ(window->friends(), Value::list({}));
}

}  // namespace
}  // namespace lorvane::ui
