// The Match History tab in the real main window: a temporary profile whose
// account server and public server run on loopback (the public one serving
// the build 240397 runtime with a 2014 bootstrap), the real account lane, the
// real tracker import of the HDT fixture and the real capture recovery
// controller. Only the modal dialogs are scripted, behind their port.

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/api_test_kit.h"
#include "account/published/publication_kit.h"
#include "account/published/public_registry.h"
#include "account/session/connection_settings.h"
#include "base/json.h"
#include "cards/decks/deck_tools.h"
#include "engine/settings/client_settings.h"
#include "features/fealt/page/fealt_deck_visual.h"
#include "features/history/field_text.h"
#include "features/history/history_tab.h"
#include "features/history/rank_timeline.h"
#include "features/shell/job_runner.h"
#include "features/shell/shell_view_model.h"
#include "runtime/page_queries.h"
#include "runtime/profile/profile_paths.h"
#include "store/database/persistent_store.h"
#include "store/database/snapshot_repository.h"
#include "store/imports/import_audit.h"
#include "store/imports/migration_admission.h"
#include "store/imports/tracker_import.h"
#include "store/history/history_query.h"
#include "store/held_cache_writer.h"
#include "store/persistent_data.h"
#include "store/uploads/history_upload_availability.h"
#include "support/fixtures.h"
#include "support/published_runtime.h"
#include "support/store_records.h"
#include "tracking/recovery/capture_recovery_controller.h"
#include "tracking/recovery/recovery_rules.h"
#include "ui/core/command_bridge.h"
#include "ui/core/jobs.h"
#include "ui/history/import_debug/import_audit_view.h"
#include "ui/history/journal/history_view.h"
#include "ui/history/match_history_page.h"
#include "ui/history/match_history_tab.h"
#include "ui/history/rank_timeline/rank_timeline_view.h"
#include "ui/history/replays/stream_replays_page.h"
#include "ui/history/scene/history_scene.h"
#include "ui/shell/window.h"
#include "ui/shell/window_commands.h"
#include "ui/shell/window_world.h"
#include "ui/widgets/catalog_select.h"

namespace lorvane::ui {
namespace {

namespace fs = std::filesystem;
// This is an upper limit of two minutes for slow machines. qWaitFor returns as soon as its
// condition holds, so a passing test does not wait it out.
constexpr int TAB_TEST_WAIT_MS = 120000;

// What the scripted dialogs were asked, and how they answer.
struct TabDialogScript {
    // The default answer is No, so a test that expects something to be deleted or sent has to set
    // it to true first.
    bool answer = false;
    // An empty path stands for a cancelled save dialog.
    std::optional<fs::path> save_path;
    // Questions keep their title alone, while informations keep title and text because the tests
    // read values out of the report.
    std::vector<std::string> questions;
    std::vector<std::pair<std::string, std::string>> informations;
    std::vector<std::string> saves;
};

// The tab owns its dialogs through a unique_ptr, so what was asked is kept in a script shared with
// the test. The test can then read it and change the answers while the window is open.
class TabScriptedDialogs final : public HistoryDialogs {
public:
    explicit TabScriptedDialogs(std::shared_ptr<TabDialogScript> script) : script_(std::move(script)) {}
    bool question(const std::string& title, const std::string& /*text*/) override {
        script_->questions.push_back(title);
        return script_->answer;
    }
    void information(const std::string& title, const std::string& text) override {
        script_->informations.emplace_back(title, text);
    }
    std::optional<fs::path> save_file(const std::string& caption, const std::string& name,
                                      const std::string& filter) override {
        // Caption, proposed name and filter are joined with bars, so that one comparison checks
        // the three together.
        script_->saves.push_back(caption + "|" + name + "|" + filter);
        return script_->save_path;
    }

private:
    std::shared_ptr<TabDialogScript> script_;
};

// Holds what a window needs from outside: the servers, the profile, a folder for HDT files and the
// dialog script. Several windows can be made from one world one after the other, and they then
// share the same account file, which is how a restart is tested. The windows hold pointers back
// into the world, so it must outlive them.
struct HistoryTabWorld : account::test_kit::ApiWorld {
    test::PublishedRuntime runtime =
        test::PublishedRuntime::from_card_list(test::shared_fixture(account::test_kit::CARDS_240397), 13, "u-35", "35.2");
    // The HDT history is looked for below this folder, so nothing installed on the machine can get
    // into a test.
    test::TempDir roaming;
    test::TempDir scratch;
    // The id 5 is part of the account file's path and returns as the text "5" in the keys of the
    // upload quota.
    Value user = Value::map({{"id", Value(5)}, {"battle_tag", Value("Wanderer#1")}});
    // The window reads this member through a callback, so the time stands still unless a test
    // changes it.
    double wall = 1776946500.0;
    std::shared_ptr<account::Api> window_api;
    std::shared_ptr<TabDialogScript> script = std::make_shared<TabDialogScript>();

    HistoryTabWorld() {
        // The bootstrap carries the universe's card count, so the HDT file's
        // Ranked Standard games count.
        runtime.set_timeline(Value::map({{"bootstrap", Value::map({{"patch_number", "35.2"},
                                                                   {"effective_at", "2014-01-01T00:00:00Z"},
                                                                   {"patch_type", "bootstrap"},
                                                                   {"card_count", runtime.card_count()},
                                                                   {"changed_positions", Value::list({})}})},
                                          {"patches", Value::list({})},
                                          {"universe_id", 13},
                                          {"collection_hash", runtime.collection_hash()},
                                          {"mask_bits", account::test_kit::universe_13().cards["mask_bits"]}}));
        runtime.serve(public_server);
        // The status route answers with an empty object by default. The upload test replaces it
        // with a report to play a running import.
        account.file("/imports/hdt/status", "{}", "application/json");
        (void)account::ConnectionSettingsRepository(profile.path())
            .save(account::ConnectionSettings{account.url(""), public_server.url("")});
        // The client is created once and kept, because database() takes the server part of the
        // account path from its base address.
        window_api = account_api();
    }

    // The path follows from the profile, the server's base address and the user id, resolved by
    // the same function as in the program. It can be asked for before any window exists.
    [[nodiscard]] fs::path database() const {
        return runtime::resolve_profile_paths(profile.path()).account(window_api->base(), user["id"]).database();
    }
    // Writes a value into the account file as an earlier run would have left it. It is called
    // before make(), so that the window finds the value when it loads. The folder may not exist
    // yet and is created first, and the store is closed again on return.
    void seed(const std::string& key, const Value& value) const {
        fs::create_directories(database().parent_path());
        store::PersistentDataManager store(database());
        store.cache(key, value);
    }
    [[nodiscard]] fs::path hdt_folder() const { return roaming.path() / "HearthstoneDeckTracker"; }
    // Has to run before make(), which looks for the sources once. A file placed later stays
    // unnoticed until detection runs again.
    void place_hdt() const {
        fs::create_directories(hdt_folder());
        fs::copy_file(test::shared_fixture("hdt/2019-2023/DeckStats.xml"), hdt_folder() / "DeckStats.xml",
                      fs::copy_options::overwrite_existing);
    }

    // Builds the real window, then swaps in the scripted dialogs and the temporary folders before
    // any command is sent. The order matters: detection must run after the locator has been
    // redirected, and no real dialog may open, since it would block the test.
    [[nodiscard]] std::unique_ptr<Window> make() {
        WindowOptions options;
        // The local variable hides the inherited method of the same name, hence the explicit this.
        options.api = this->options();
        // The callback captures the world itself, which is why each test declares the world before
        // its window.
        options.wall_clock = [this] { return wall; };
        // Reading the rank fails as it does when the game is closed, so the tests do not depend on
        // a running game.
        options.rank_reader = []() -> Value { throw StateError("Hearthstone is not running"); };
        auto window = std::make_unique<Window>(window_api, user, profile.path(), nullptr, nullptr, std::move(options));
        MatchHistoryTab* tab = window->history_tab();
        tab->set_dialogs(std::make_unique<TabScriptedDialogs>(script));
        tab->locator.roaming = roaming.path();
        tab->locator.home = roaming.path();
        // Runs detection against the redirected folders, so the import button and the stored path
        // reflect what the test placed there.
        tab->refresh_history_sources();
        // The first load is finished before the window is handed out, so its results cannot arrive
        // in the middle of a test. EXPECT is used because ASSERT cannot return from a function
        // with a result.
        EXPECT_TRUE(wait_first_observer_load(*window));
        return window;
    }
};

std::string status_of(const Window& window) { return window.status()->text().toStdString(); }

// An idle lane can also mean that no job was started, so the waits below usually combine it with
// the outcome they expect.
bool lane_idle(const Window& window) { return !window.jobs().busy() && !window.jobs().running(); }

// Runs a command by name through the bridge instead of calling the tab's methods. The answer is
// dropped, so tests judge a command by the status line, the dialogs, the store and the widgets.
void send(Window& window, const std::string& name, std::vector<Value> values = {}) {
    (void)window.commands().bridge()->invoke(name, std::move(values));
}

// The value after "<caption>: " in the report's body.
std::string report_value(const std::string& body, const std::string& caption) {
    const std::string head = caption + ": ";
    const std::size_t at = body.find(head);
    // A missing caption gives an empty text, which then fails the comparison in the caller instead
    // of throwing.
    if (at == std::string::npos) return {};
    const std::size_t end = body.find('\n', at);
    // For "Eligible: 12" followed by a line break, the head is 10 characters long and the break is
    // at 12, leaving 12 - 0 - 10 = 2 characters, "12". On the last line, without a break, the rest
    // of the body is taken.
    return body.substr(at + head.size(), end == std::string::npos ? std::string::npos : end - at - head.size());
}

// Returns a copy with one member replaced and leaves the given record as it is. The old entry is
// skipped and the new one added at the end, so the key may also be new, but its place in the order
// changes.
Value with_member(const Value& record, const std::string& key, const Value& value) {
    std::vector<Value::Entry> entries;
    for (const auto& [name, member] : record.as_map()) {
        if (name != key) entries.emplace_back(name, member);
    }
    entries.emplace_back(key, value);
    return Value::map(std::move(entries));
}

// A period chosen on the page is read back at once; once the window closed
// it is in the account file, and the next start opens on it.
TEST(MatchHistoryTab, ChosenPeriodsAreThereAtTheNextStart) {
    HistoryTabWorld world;
    {
        auto window = world.make();
        MatchHistoryTab* tab = window->history_tab();
        ASSERT_NE(tab, nullptr);
        QComboBox* journal_period = tab->history_journal->atlas().time_filter;
        // The entry is found by its stored value, so the test does not depend on the label or the
        // order in the picker. Changing the index runs the page's handler before the next line.
        journal_period->setCurrentIndex(journal_period->findData(QStringLiteral("3days")));
        tab->rank_period->setCurrentIndex(tab->rank_period->findData(QStringLiteral("all")));
        EXPECT_EQ(window->client_settings().history_periods(), engine::HistoryPeriodSettings("3days", "all"));
        // The window's own store must answer with the new value straight away, whether or not it
        // has reached the file yet.
        EXPECT_EQ(window->store()->cache(engine::HISTORY_PERIODS_KEY),
                  Value::map({{"journal", "3days"}, {"rank", "all"}}));
        EXPECT_TRUE(window->close());
        // Once the window has closed no settings write may be pending, otherwise the file read
        // below could still hold the old periods.
        EXPECT_TRUE(window->settings_writes()->idle());
    }
    {
        // A separate opening of the file shows what is on disk, not what the closed window held in
        // memory.
        store::PersistentDataManager file(world.database());
        EXPECT_EQ(file.cache(engine::HISTORY_PERIODS_KEY), Value::map({{"journal", "3days"}, {"rank", "all"}}));
    }
    // The same world gives the same profile, server address and user, and therefore the same
    // account file.
    auto next = world.make();
    MatchHistoryTab* tab = next->history_tab();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->history_journal->atlas().time_filter->currentData().toString(), QStringLiteral("3days"));
    EXPECT_EQ(tab->rank_period->currentData().toString(), QStringLiteral("all"));
}

TEST(MatchHistoryTab, ComposesTheSectionsAndTheSavedPeriods) {
    HistoryTabWorld world;
    // "7days" is a value the journal knows and "never" is one the rank picker does not. One start
    // thus covers both a restored period and a fallback.
    world.seed(std::string(engine::HISTORY_PERIODS_KEY), Value::map({{"journal", "7days"}, {"rank", "never"}}));
    auto window = world.make();
    MatchHistoryTab* tab = window->history_tab();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(window->tabs()->widget(1), tab->page);
    EXPECT_EQ(window->tabs()->tabText(1), QStringLiteral("Match History"));
    EXPECT_EQ(tab->page->objectName(), QStringLiteral("page"));
    EXPECT_EQ(window->history_page(), tab->page);
    QTabWidget* sections = tab->matches_subtabs;
    EXPECT_EQ(sections->objectName(), QStringLiteral("innerTabs"));
    EXPECT_EQ(sections->tabText(0), QStringLiteral("My history"));
    EXPECT_EQ(sections->tabText(1), QStringLiteral("Import Debug"));
    // The debug section is hidden but keeps its place, so the Rank Timeline stays at index 2 and
    // the replays at 3. Removing the tab instead would shift both.
    EXPECT_FALSE(sections->isTabVisible(1));
    EXPECT_EQ(sections->tabText(2), QStringLiteral("Rank Timeline"));
    EXPECT_EQ(tab->rank_timeline_index, 2);
    EXPECT_EQ(window->rank_timeline_index(), 2);
    EXPECT_EQ(sections->currentIndex(), 2);
    EXPECT_EQ(sections->tabText(3), QStringLiteral("Stream Replays"));
    // isHidden() reports an explicit hide. The window is not on screen here, so isVisible() would
    // be false for any widget and prove nothing.
    EXPECT_TRUE(sections->tabBar()->isHidden());
    EXPECT_EQ(tab->records_page_size, 12);
    // The capture panel is kept, hidden and in no layout.
    QWidget* setup = tab->page->findChild<QWidget*>(QStringLiteral("hiddenCaptureSetup"));
    ASSERT_NE(setup, nullptr);
    EXPECT_TRUE(setup->isHidden());
    EXPECT_EQ(tab->capture_path->placeholderText().toStdString(), CAPTURE_PATH_PLACEHOLDER);
    EXPECT_EQ(tab->capture_name->placeholderText().toStdString(), CAPTURE_NAME_PLACEHOLDER);
    // The pickers.
    EXPECT_EQ(tab->rank_league->currentText(), QStringLiteral("Legend"));
    EXPECT_EQ(tab->rank_league->itemText(0), QStringLiteral("Bronze\u2013Diamond"));
    EXPECT_EQ(tab->rank_period->width(), 168);
    EXPECT_EQ(tab->rank_period->accessibleName(), QStringLiteral("Rank history period"));
    EXPECT_EQ(tab->rank_region->count(), 5);
    // A saved "7days" opens the journal on the last 7 days; an unknown rank
    // period reads as this season.
    EXPECT_EQ(tab->history_journal->atlas().time_filter->currentText(), QStringLiteral("Last 7 days"));
    EXPECT_EQ(tab->rank_period->currentText(), QStringLiteral("This season"));
    EXPECT_EQ(tab->rank_timeline->window(), "season");
    // Loading them saved nothing.
    EXPECT_EQ(window->store()->cache(engine::HISTORY_PERIODS_KEY)["rank"], Value("never"));

    // Changing the journal period saves both.
    QComboBox* journal_period = tab->history_journal->atlas().time_filter;
    // Choosing one period writes the pair as the two pickers show it.
    journal_period->setCurrentIndex(journal_period->findData(QStringLiteral("day")));
    const engine::HistoryPeriodSettings saved = window->client_settings().history_periods();
    EXPECT_EQ(saved.journal(), "day");
    // The unknown "never" is replaced in the settings here, since the picker had fallen back to
    // this season.
    EXPECT_EQ(saved.rank(), "season");
    // The rank period goes to the chart as well.
    tab->rank_period->setCurrentIndex(tab->rank_period->findData(QStringLiteral("all")));
    EXPECT_EQ(window->client_settings().history_periods().rank(), "all");
    EXPECT_EQ(tab->rank_timeline->window(), "all");
    // The banner shows on the Rank Timeline only.
    window->tabs()->setCurrentIndex(1);
    // The banner follows the current section: shown with the timeline at index 2 and hidden after
    // the switch to index 0.
    EXPECT_FALSE(tab->history_hero->isHidden());
    sections->setCurrentIndex(0);
    EXPECT_TRUE(tab->history_hero->isHidden());
}

TEST(MatchHistoryTab, InvalidSavedPeriodsReadAsTheDefaults) {
    HistoryTabWorld world;
    // One value is a word the picker does not know and the other has the wrong type. Both must
    // lead to the default instead of an error.
    world.seed(std::string(engine::HISTORY_PERIODS_KEY), Value::map({{"journal", "week"}, {"rank", 3}}));
    auto window = world.make();
    MatchHistoryTab* tab = window->history_tab();
    EXPECT_EQ(tab->history_journal->atlas().time_filter->currentText(), QStringLiteral("All time"));
    EXPECT_EQ(tab->rank_period->currentText(), QStringLiteral("This season"));
}

TEST(MatchHistoryTab, ImportsTheDetectedHdtHistoryThroughThePage) {
    HistoryTabWorld world;
    world.place_hdt();
    auto window = world.make();
    MatchHistoryTab* tab = window->history_tab();
    // make() has already run the detection on the file placed before it, so the path is known
    // without any click.
    ASSERT_TRUE(tab->hdt_history_path.has_value());
    EXPECT_TRUE(tab->hdt_import_button->isEnabled());
    const std::string tooltip = tab->hdt_import_button->toolTip().toStdString();
    EXPECT_EQ(tooltip.rfind("Detected automatically: ", 0), 0U) << tooltip;
    EXPECT_TRUE(tooltip.ends_with("HearthstoneDeckTracker")) << tooltip;
    // Nothing has been imported yet, so there is nothing to send. The button is checked again
    // after the import.
    EXPECT_FALSE(tab->history_upload_button->isEnabled());
    EXPECT_EQ(tab->hearthstone_import_button->toolTip().toStdString(), history::hearthstone_tooltip());

    // With the lane busy the request is dropped; the text set before the
    // hand-over stays.
    {
        // The promise keeps a job on the lane until the test releases it, which makes the busy
        // state certain instead of a matter of timing. The future is shared because the job's
        // function has to be copyable.
        std::promise<void> release;
        std::shared_future<void> held = release.get_future().share();
        ASSERT_EQ(window->jobs().start([held]() -> Value {
                      held.wait();
                      return Value();
                  },
                                       [](Value, std::string) {}),
                  runtime::JobStart::accepted);
        send(*window, "app.import_hdt_history");
        // The text is set before the job is handed over, so it appears even though the lane
        // refuses this import.
        EXPECT_EQ(status_of(*window), "Importing Hdt history locally from " + *tab->hdt_history_path + "\u2026");
        release.set_value();
        ASSERT_TRUE(QTest::qWaitFor([&] { return lane_idle(*window); }, TAB_TEST_WAIT_MS));
        // The refused request was dropped and not queued: once the lane is free again there are
        // still no records.
        EXPECT_TRUE(window->store()->records().empty());
    }

    send(*window, "app.import_hdt_history");
    // Waits for the report and for the lane, because the next command would be dropped while the
    // lane is still busy.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !world.script->informations.empty() && lane_idle(*window); }, TAB_TEST_WAIT_MS));
    EXPECT_EQ(status_of(*window), "Local history import: local-only");
    ASSERT_EQ(world.script->informations.size(), 1U);
    // These names refer into the script's list. They are not used after the second import, whose
    // report may move the list's contents.
    const auto& [title, body] = world.script->informations[0];
    EXPECT_EQ(title, "Hdt match history") << body;
    // The fixture gives 38 games to judge, and the audit counts below must add up to the same
    // number.
    EXPECT_EQ(report_value(body, "Evaluated post-bootstrap"), "38") << body;
    const std::vector<Value> stored = window->store()->records();
    // The report's figure is compared with the store, so a game counted as eligible but not saved
    // would show.
    EXPECT_EQ(report_value(body, "Eligible"), std::to_string(stored.size())) << body;
    EXPECT_FALSE(stored.empty()) << body;
    EXPECT_NE(body.find("Nothing was sent to the server."), std::string::npos);
    EXPECT_TRUE(world.script->questions.empty());

    // The import debug journal counts what the import audited.
    const std::vector<Value> valid = window->store()->history_audit(true);
    const std::vector<Value> invalid = window->store()->history_audit(false);
    EXPECT_EQ(tab->import_debug_tabs->tabText(0).toStdString(), "Valid (" + std::to_string(valid.size()) + ")");
    EXPECT_EQ(tab->import_debug_tabs->tabText(1).toStdString(), "Invalid (" + std::to_string(invalid.size()) + ")");
    // Each evaluated game leaves one audit row, either valid or invalid, so none may be lost or
    // counted twice.
    EXPECT_EQ(valid.size() + invalid.size(), 38U);

    // The journal holds the imported games; the chart the stored games with
    // a Bronze to Diamond rank.
    EXPECT_EQ(tab->history_journal->records_by_id().size(), stored.size());
    // The chart is opened to the whole period because the fixture's games date from 2019 to 2023
    // and would fall outside this season.
    tab->rank_period->setCurrentIndex(tab->rank_period->findData(QStringLiteral("all")));
    tab->rank_league->setCurrentIndex(0);
    // The fixture's games were played in Europe.
    tab->rank_region->setCurrentIndex(tab->rank_region->findData(QStringLiteral("EU")));
    const std::optional<std::string> region = tab->rank_timeline->region();
    EXPECT_EQ(region, std::optional<std::string>("EU"));
    // The expected chart is built from the same stored records with the filters just chosen in the
    // pickers, so the comparison covers the page's wiring.
    const history::RankTimeline expected = history::build_rank_timeline(
        store::visible_history_records(stored), "Bronze\u2013Diamond", region, "all");
    // Without this check two empty timelines would compare equal and the test would prove nothing.
    EXPECT_FALSE(expected.points.empty());
    EXPECT_EQ(tab->rank_timeline->timeline(), expected);
    // The upload button now has imported games to send.
    EXPECT_TRUE(tab->history_upload_button->isEnabled());
    EXPECT_EQ(tab->history_upload_button->text().toStdString(), history::UPLOAD_SEND);

    // Importing again adds nothing.
    send(*window, "app.import_hdt_history");
    // Waiting for a second report makes sure that the repeated import has really run before the
    // records are counted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.script->informations.size() == 2 && lane_idle(*window); }, TAB_TEST_WAIT_MS));
    EXPECT_EQ(window->store()->records().size(), stored.size());

    // The upload asks first; No sends nothing.
    const auto upload_starts = [&world] {
        std::size_t count = 0;
        // The comparison adds 1 for each request to the start route and 0 for the others.
        for (const auto& request : world.account.requests()) count += request.target == "/imports/hdt/start";
        return count;
    };
    world.script->answer = false;
    // A known text is put in the status line so that a command which must stay silent can be told
    // from one that writes the same text again.
    window->status()->setText(QStringLiteral("before"));
    send(*window, "app.upload_imported_history");
    ASSERT_EQ(world.script->questions.size(), 1U);
    EXPECT_EQ(world.script->questions[0], "Send imported history to server");
    EXPECT_EQ(status_of(*window), "before");
    EXPECT_TRUE(lane_idle(*window));
    // The server's own request list confirms that a No reached the network with nothing.
    EXPECT_EQ(upload_starts(), 0U);
    // Yes: the upload fails here (the account server has no upload routes);
    // the source controls still follow the stored state afterwards.
    const std::string universe = history::history_universe_uid(
        window->store()->cache(store::CARD_UNIVERSE_REGISTRY), window->user());
    // The stored quota now allows neither a start nor a resume. The button should read as used
    // once the controls are brought up to date, which here has to happen after a failed upload.
    window->store()->cache(store::HistoryUploadQuotaStore::key("5", universe),
                           Value::map({{"can_start", false}, {"can_resume", false}}));
    world.script->answer = true;
    // The count is taken before the upload, so the last check can tell that the failure opened no
    // report.
    const std::size_t informed = world.script->informations.size();
    send(*window, "app.upload_imported_history");
    // The lane alone would not be enough, as the test is about the button text being renewed after
    // the job has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lane_idle(*window) && tab->history_upload_button->text().toStdString() ==
                                                       std::string(history::UPLOAD_USED); }, TAB_TEST_WAIT_MS));
    EXPECT_FALSE(tab->history_upload_button->isEnabled());
    EXPECT_NE(status_of(*window), std::string(history::UPLOAD_PREPARING));
    EXPECT_EQ(world.script->informations.size(), informed);
}

TEST(MatchHistoryTab, ACachedUniverseWithoutAnOnboardingMarkImports) {
    // After a sync the store holds the universe's registry; its onboarding
    // key has no row, which the store answers as an empty list.
    HistoryTabWorld world;
    world.place_hdt();
    auto window = world.make();
    // Fetched over the loopback public server, so the cached registry has the real shape and not a
    // hand-made one.
    const Value registry = account::fetch_public_registry(*window->public_api(), world.profile.path());
    ASSERT_EQ(registry["universe_uid"], Value("u-35"));
    window->store()->cache(store::CARD_UNIVERSE_REGISTRY, registry);
    // A missing key answers with an empty list and not with null. Code that took any non-null
    // answer as a mark would block the import here.
    ASSERT_EQ(window->store()->cache("onboarding_completed:u-35"), Value::list({}));
    ASSERT_TRUE(window->store()->records().empty());

    send(*window, "app.import_hdt_history");
    // The import job is on the lane (a blocked import starts none).
    ASSERT_FALSE(lane_idle(*window)) << status_of(*window);
    // The report is awaited as well, because an idle lane says nothing about whether the import
    // succeeded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !world.script->informations.empty() && lane_idle(*window); }, TAB_TEST_WAIT_MS));
    const auto& [title, body] = world.script->informations[0];
    EXPECT_EQ(title, "Hdt match history") << body;
    EXPECT_EQ(report_value(body, "Evaluated post-bootstrap"), "38") << body;
    const std::vector<Value> stored = window->store()->records();
    EXPECT_FALSE(stored.empty()) << body;
    EXPECT_EQ(report_value(body, "Eligible"), std::to_string(stored.size())) << body;
    // The records must also name their source, which tells them from captured games.
    for (const Value& record : stored) EXPECT_EQ(record["import_provider"], Value("hdt"));
}

TEST(MatchHistoryTab, ADamagedHdtFileImportsTheGamesBeforeTheDamage) {
    HistoryTabWorld world;
    // This file has another name and lies in a Data folder below the HDT folder, so the test also
    // covers the second place where a history can be found.
    fs::create_directories(world.hdt_folder() / "Data");
    fs::copy_file(test::shared_fixture("hdt/2017-2018-corrupted/DefaultDeckStats.xml"),
                  world.hdt_folder() / "Data" / "DefaultDeckStats.xml");
    auto window = world.make();
    MatchHistoryTab* tab = window->history_tab();
    ASSERT_TRUE(tab->hdt_history_path.has_value());
    send(*window, "app.import_hdt_history");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !world.script->informations.empty() && lane_idle(*window); }, TAB_TEST_WAIT_MS));
    const auto& [title, body] = world.script->informations[0];
    EXPECT_EQ(title, "Hdt match history");
    // Games read before the damage are kept, and the report must agree with the number that
    // reached the store.
    EXPECT_EQ(report_value(body, "Eligible"), std::to_string(window->store()->records().size())) << body;
    // The reader's error line is in the import debug journal.
    bool reported = false;
    // The read error is kept as an invalid audit row. Its reason is turned into text first, so a
    // row without a text reason does not stop the search.
    for (const Value& row : window->store()->history_audit(false)) {
        reported = reported || history::field_text(row["reason"]).find("not well-formed (invalid token): line 2329") !=
                                   std::string::npos;
    }
    EXPECT_TRUE(reported);
    EXPECT_EQ(tab->import_debug_tabs->tabText(1).toStdString(),
              "Invalid (" + std::to_string(window->store()->history_audit(false).size()) + ")");
}

TEST(MatchHistoryTab, ImportStopsAfterOnboardingAndWhenTheSourceIsGone) {
    HistoryTabWorld world;
    world.place_hdt();
    auto window = world.make();
    MatchHistoryTab* tab = window->history_tab();
    ASSERT_TRUE(tab->hdt_history_path.has_value());

    // The universe's onboarding is completed: nothing at all.
    window->store()->cache(store::CARD_UNIVERSE_REGISTRY, Value::map({{"universe_uid", "u-35"}}));
    // The mark is stored under the universe's uid, so it counts for the universe in the registry
    // cached one line earlier.
    window->store()->cache("onboarding_completed:u-35", Value("2026-04-01T00:00:00Z"));
    window->status()->setText(QStringLiteral("before"));
    send(*window, "app.import_hdt_history");
    // No status text, job, question or report: the command has to return before it changes
    // anything the user can see.
    EXPECT_EQ(status_of(*window), "before");
    EXPECT_TRUE(lane_idle(*window));
    EXPECT_TRUE(world.script->questions.empty());
    EXPECT_TRUE(world.script->informations.empty());
    // Emptying the registry leaves no universe to match the mark, which itself stays in the store.
    // Otherwise the second half would stop at onboarding again and never reach the missing source.
    window->store()->cache(store::CARD_UNIVERSE_REGISTRY, Value::map({}));

    // The source went away: detection runs again and finds nothing.
    fs::remove_all(world.hdt_folder());
    send(*window, "app.import_hdt_history");
    EXPECT_EQ(status_of(*window), "Hdt local history was not found automatically.");
    // The remembered path is cleared too, so a later click cannot use a folder that is gone.
    EXPECT_FALSE(tab->hdt_history_path.has_value());
    EXPECT_FALSE(tab->hdt_import_button->isEnabled());
    EXPECT_EQ(tab->hdt_import_button->toolTip().toStdString(),
              "HDT history not found automatically in %APPDATA%\\HearthstoneDeckTracker");
    EXPECT_TRUE(lane_idle(*window));
}

TEST(MatchHistoryTab, DeletesTheLocalHistoryOnlyWhenConfirmed) {
    HistoryTabWorld world;
    auto window = world.make();
    MatchHistoryTab* tab = window->history_tab();

    // An empty history deletes nothing.
    world.script->answer = true;
    // The question is asked even for an empty history, and a Yes is reported with a count of 0.
    send(*window, "app.delete_local_history");
    EXPECT_EQ(status_of(*window), "Deleted 0 Lorvane local history record(s). HDT and Firestone were untouched.");
    ASSERT_EQ(world.script->questions.size(), 1U);
    EXPECT_EQ(world.script->questions[0], "Delete Lorvane local history");

    ASSERT_EQ(window->store()->save_imported_many(
                  std::vector<Value>{test::write_loop_record(1), test::write_loop_record(2)}),
              2);
    // The audit row is written through a second opening of the same file, so the window does not
    // learn of it until refresh_local() below.
    store::ImportAuditRepository(std::make_shared<store::PersistentStore>(world.database()))
        .put_many(std::vector<Value>{test::write_loop_audit_row(1)});
    window->refresh_local();
    EXPECT_EQ(window->store()->history_audit().size(), 1U);
    // The two titles are joined so that the check does not depend on which list the row falls
    // into.
    EXPECT_NE(tab->import_debug_tabs->tabText(0) + tab->import_debug_tabs->tabText(1), QStringLiteral("Valid (0)Invalid (0)"));
    EXPECT_EQ(tab->visible_records.size(), 2U);

    world.script->answer = false;
    window->status()->setText(QStringLiteral("before"));
    send(*window, "app.delete_local_history");
    EXPECT_EQ(world.script->questions.size(), 2U);
    // After a No the status text, the question count and the records show that the command stopped
    // right after asking.
    EXPECT_EQ(status_of(*window), "before");
    EXPECT_EQ(window->store()->records().size(), 2U);

    world.script->answer = true;
    send(*window, "app.delete_local_history");
    EXPECT_EQ(status_of(*window), "Deleted 2 Lorvane local history record(s). HDT and Firestone were untouched.");
    EXPECT_TRUE(window->store()->records(true).empty());
    // Deleting also stores a time for the capture recovery, under the recovery's own key. The
    // checks below look at its form, not at its exact value.
    const Value cutoff = window->store()->cache(tracking::CAPTURE_RECOVERY_AFTER);
    ASSERT_TRUE(cutoff.is_string());
    const std::string text = cutoff.as_string();
    // The search starts at position 10, behind a date such as 2026-04-23 whose hyphens sit at 4
    // and 7. A hyphen found from there on belongs to a time zone offset.
    EXPECT_TRUE(text.ends_with("Z") || text.find('+', 10) != std::string::npos ||
                text.find('-', 10) != std::string::npos)
        << text;
    EXPECT_EQ(tab->import_debug_tabs->tabText(0), QStringLiteral("Valid (0)"));
    EXPECT_EQ(tab->import_debug_tabs->tabText(1), QStringLiteral("Invalid (0)"));
    EXPECT_TRUE(tab->visible_records.empty());
}

TEST(MatchHistoryTab, UploadStatusAndExport) {
    HistoryTabWorld world;
    auto window = world.make();

    // Nothing imported: no question.
    send(*window, "app.upload_imported_history");
    // The command stops before asking, since there is nothing to send.
    EXPECT_EQ(status_of(*window), "No eligible imported history is stored locally to upload.");
    EXPECT_TRUE(world.script->questions.empty());
    EXPECT_TRUE(lane_idle(*window));

    // A status without an import: the once-per-universe text, no dialog.
    send(*window, "app.history_import_status");
    // The expected text is part of the wait, because the status line changes again when the answer
    // is handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lane_idle(*window) && status_of(*window) == std::string(history::UPLOAD_NOT_STARTED); }, TAB_TEST_WAIT_MS));
    EXPECT_TRUE(world.script->informations.empty());

    // With an import: a server report, its missing counters pending.
    world.account.file("/imports/hdt/status",
                       account::test_kit::json_text(Value::map({{"universe_uid", "u-35"}, {"import_id", "imp-9"}, {"can_start", false},
                                             {"can_resume", true}, {"uploaded", 4}})),
                       "application/json");
    // The same command now gets an answer with an import id, which turns the plain status text
    // into a report dialog.
    send(*window, "app.history_import_status");
    ASSERT_TRUE(QTest::qWaitFor([&] { return lane_idle(*window) && !world.script->informations.empty(); }, TAB_TEST_WAIT_MS));
    const auto& [title, body] = world.script->informations.back();
    EXPECT_EQ(title, "Local match history");
    // The served report has an uploaded count and none of these three. A missing counter must read
    // as pending and not as 0.
    EXPECT_EQ(report_value(body, "Server accepted"), "pending") << body;
    EXPECT_EQ(report_value(body, "Duplicates"), "pending");
    EXPECT_EQ(report_value(body, "Server rejected"), "pending");
    EXPECT_EQ(report_value(body, "Uploaded"), "4");
    EXPECT_EQ(status_of(*window), "History upload: in_progress");
    // The answer is the account's server state now, and the quota's.
    EXPECT_EQ(window->user()["history_import"]["import_id"], Value("imp-9"));
    // The quota is looked up by user and universe, so the answer must have been filed under the
    // universe named in it.
    EXPECT_EQ(window->history_upload_quota().snapshot("5", "u-35").can_resume(), Value(true));
    // can_resume is true in the answer, so the button offers to go on and not to start.
    EXPECT_EQ(window->history_tab()->history_upload_button->text().toStdString(), history::UPLOAD_RESUME);

    // Export: the file starts with the byte-order mark.
    ASSERT_EQ(window->store()->save_imported_many(std::vector<Value>{test::write_loop_record(1)}), 1);
    world.script->save_path = world.scratch.path() / "records.csv";
    send(*window, "app.export_csv");
    EXPECT_EQ(status_of(*window), "Personal records exported");
    ASSERT_EQ(world.script->saves.size(), 1U);
    // The export runs inside the command, without the job lane, so its results can be checked
    // without waiting.
    EXPECT_EQ(world.script->saves[0], "Export my records|lorvane-records.csv|CSV (*.csv)");
    {
        // The file is opened in binary mode so that the first bytes arrive unchanged.
        std::ifstream in(*world.script->save_path, std::ios::binary);
        std::string head(3, '\0');
        in.read(head.data(), 3);
        // These three bytes are the UTF-8 byte-order mark, by which spreadsheet programs recognise
        // the encoding.
        EXPECT_EQ(head, "\xEF\xBB\xBF");
    }
    // A path below a regular file cannot be written, even by root.
    std::ofstream(world.scratch.path() / "file.txt") << "x";
    // The parent of this path is a regular file, so opening it fails whatever rights the test runs
    // with.
    world.script->save_path = world.scratch.path() / "file.txt" / "out.csv";
    send(*window, "app.export_csv");
    const std::string failure = status_of(*window);
    EXPECT_FALSE(failure.empty());
    EXPECT_NE(failure, "Personal records exported");
    // The export has to report its own error. The general text for a failed action would mean that
    // the error had escaped the command.
    EXPECT_EQ(failure.find("Unable to complete action"), std::string::npos) << failure;
    EXPECT_FALSE(fs::exists(*world.script->save_path));
    // Cancelling the dialog does nothing.
    world.script->save_path.reset();
    // With the path reset, the scripted dialog answers like one that was cancelled.
    window->status()->setText(QStringLiteral("before"));
    send(*window, "app.export_csv");
    EXPECT_EQ(status_of(*window), "before");
}

TEST(MatchHistoryTab, RecordListExclusionFriendlyMatchesAndPickers) {
    HistoryTabWorld world;
    auto window = world.make();
    MatchHistoryTab* tab = window->history_tab();
    const Value first = test::write_loop_record(1);
    const Value second = test::write_loop_record(2);
    const Value third = test::write_loop_record(3);
    // Records are changed by copying, so the inner call builds new capture data with another game
    // type and the outer one puts it into a copy of the third record.
    const Value friendly =
        with_member(third, "capture_data", with_member(third["capture_data"], "game_type", Value("GT_VS_FRIEND")));
    // Three records are stored but two are expected in the list, the journal and the chart,
    // because friendly matches are left out of them.
    ASSERT_EQ(window->store()->save_imported_many(std::vector<Value>{first, second, friendly}), 3);
    window->refresh_local();
    const std::string friendly_id = friendly["id"].as_string();
    EXPECT_EQ(tab->visible_records.size(), 2U);
    EXPECT_EQ(tab->history_journal->records_by_id().count(friendly_id), 0U);
    for (const Value& record : tab->rank_timeline->records()) EXPECT_NE(record["id"], Value(friendly_id));
    EXPECT_EQ(tab->records_table->rowCount(), 2);
    // Under the window's style sheet the journal keeps its own geometry and
    // fonts: 48-pixel day buttons and the larger serif heading.
    ASSERT_FALSE(tab->history_journal->day_buttons().empty());
    for (const auto& [key, button] : tab->history_journal->day_buttons()) {
        // The window is not shown in this test, so style sheet values have to be applied by hand
        // before size and font are read.
        button->ensurePolished();
        EXPECT_EQ(button->minimumHeight(), 48) << key;
    }
    for (QLabel* label : tab->history_journal->findChildren<QLabel*>()) {
        if (label->text() != QStringLiteral("Your sessions")) continue;
        label->ensurePolished();
        EXPECT_GE(label->font().pixelSize(), 16);
    }

    // Excluding and including again.
    const std::string id = first["id"].as_string();
    // The flag in the second argument says whether to exclude. The same command with false takes
    // it back below.
    send(*window, "app._set_record_exclusion", {Value(id), Value(true)});
    EXPECT_EQ(status_of(*window),
              "Match excluded from local calculations. It remains visible and server upload is unchanged.");
    EXPECT_TRUE(window->store()->snapshot()->is_excluded(id));
    // Excluding takes a match out of the calculations and not out of the list.
    EXPECT_EQ(tab->visible_records.size(), 2U);
    send(*window, "app._set_record_exclusion", {Value(id), Value(false)});
    EXPECT_EQ(status_of(*window), "Match included in local calculations again.");

    // Deleting and restoring the table's current record.
    tab->records_table->setCurrentCell(0, 0);
    // The action buttons follow the table's current row, and the command is sent here so that they
    // are judged after the row was set.
    send(*window, "app.update_record_actions");
    EXPECT_TRUE(tab->delete_button->isEnabled());
    EXPECT_FALSE(tab->restore_button->isEnabled());
    // The id is copied before the deletion, since the list it is read from is rebuilt by the next
    // command.
    const std::string current = tab->visible_records[0]["id"].as_string();
    send(*window, "app.change_record_state", {Value(true)});
    EXPECT_EQ(status_of(*window), "Entry deleted. You can restore it from Deleted.");
    EXPECT_EQ(tab->visible_records.size(), 1U);
    // Index 1 of the filter lists the deleted records, so the one just removed must be the single
    // entry there.
    tab->record_filter->setCurrentIndex(1);
    send(*window, "app.refresh_record_list");
    ASSERT_EQ(tab->visible_records.size(), 1U);
    EXPECT_EQ(tab->visible_records[0]["id"], Value(current));
    // The table was filled anew, so the current row has to be set again before the restore.
    tab->records_table->setCurrentCell(0, 0);
    send(*window, "app.update_record_actions");
    EXPECT_TRUE(tab->restore_button->isEnabled());
    send(*window, "app.change_record_state", {Value(false)});
    EXPECT_EQ(status_of(*window), "Entry restored. Sync to update shared data.");
    tab->record_filter->setCurrentIndex(0);
    send(*window, "app.refresh_record_list");
    EXPECT_EQ(tab->visible_records.size(), 2U);
    // The list's query is the applied one.
    const runtime::QuerySnapshotPtr applied = window->query_state().snapshot("history");
    ASSERT_NE(applied, nullptr);
    const auto query = applied->query_as<runtime::PageQuery>();
    // query_as gives null when the snapshot holds a query of another type, so this is checked
    // before it is used.
    ASSERT_NE(query, nullptr);
    // The value matches the tab's records_page_size of 12, which shows that the applied query came
    // from this page.
    EXPECT_EQ(*query->selector("page_size"), Value(12));

    // A record another writer removed meanwhile: no message, and it is gone.
    const std::string removed_id = second["id"].as_string();
    // The record has to be in the journal first, otherwise its absence later would prove nothing.
    ASSERT_EQ(tab->history_journal->records_by_id().count(removed_id), 1U);
    {
        // A second opening clears the history behind the window's back. It is closed before the
        // command is sent, and the window is not told.
        store::PersistentDataManager other(world.database());
        (void)other.clear_local_history();
    }
    window->status()->setText(QStringLiteral("before"));
    // The click concerns a record the window still shows but the file no longer has.
    send(*window, "app._set_record_exclusion", {Value(removed_id), Value(true)});
    EXPECT_EQ(status_of(*window), "before");
    // The snapshot, the journal, the list, the chart and the table must agree afterwards, so the
    // command has to bring the page up to date although it prints nothing.
    EXPECT_EQ(window->store()->snapshot()->find(removed_id), nullptr);
    EXPECT_EQ(tab->history_journal->records_by_id().count(removed_id), 0U);
    for (const Value& record : tab->visible_records) EXPECT_NE(record["id"], Value(removed_id));
    for (const Value& record : tab->rank_timeline->records()) EXPECT_NE(record["id"], Value(removed_id));
    EXPECT_EQ(tab->records_table->rowCount(), static_cast<int>(tab->visible_records.size()));
    EXPECT_FALSE(window->store()->snapshot()->is_excluded(removed_id));

    // A region change refreshes the list and hands the region to the chart;
    // a league change only the chart.
    const std::int64_t revision = window->query_state().snapshot("history")->revision();
    // Picks an index that differs from the current one, since setting the same index again would
    // emit no change.
    const int other_region = tab->rank_region->currentIndex() == 0 ? 1 : 0;
    tab->rank_region->setCurrentIndex(other_region);
    EXPECT_EQ(tab->rank_timeline->region(), tab->rank_region->currentData().toString().toStdString());
    tab->rank_league->setCurrentIndex(0);
    EXPECT_EQ(tab->rank_timeline->league(), "Bronze\u2013Diamond");
    // The revision was read before both changes and is still the same, so neither of them led to a
    // new applied query.
    EXPECT_EQ(window->query_state().snapshot("history")->revision(), revision);
}

TEST(MatchHistoryTab, ASecondMigrationWhileOneRunsShowsItsErrorInTheStatusLine) {
    HistoryTabWorld world;
    world.place_hdt();
    auto window = world.make();
    MatchHistoryTab* tab = window->history_tab();
    ASSERT_TRUE(tab->hdt_history_path.has_value());
    // On the account lane, inside a running migration, the real migrator is
    // asked for another one of the detected HDT history.
    auto work = [store = window->store(), api = window->api(), root = window->root(),
                 public_api = window->public_api(), source = *tab->hdt_history_path]() -> Value {
        // The scope is held until the job's function ends, also when migrate() throws. That frees
        // the admission for the import further down.
        const store::MigrationAdmission::Scope running = store->migration_admission().enter();
        store::TrackerMigrator second(*api, *store, root, public_api.get());
        // The second migration fails with an exception inside the job. The lane has to catch it
        // and pass its message on to the window.
        return second.migrate(source, "hdt", [](std::string_view) {});
    };
    // The flag would be set by the success handler, which must not run for a failed job.
    bool delivered = false;
    window->status()->setText(QStringLiteral("before"));
    ASSERT_TRUE(window->job_runner().run(std::move(work), [&delivered](Value) { delivered = true; }));
    // The status passes from "before" through the general working text to the error. Both earlier
    // texts are excluded so that the wait ends on the last one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lane_idle(*window) && status_of(*window) != "before" &&
                                 status_of(*window) != std::string(shell::SHELL_WORKING); }, TAB_TEST_WAIT_MS));
    EXPECT_EQ(status_of(*window), std::string(store::MIGRATION_ALREADY_RUNNING));
    EXPECT_EQ(status_of(*window), "A local history migration is already running");
    EXPECT_FALSE(delivered);
    EXPECT_TRUE(world.script->informations.empty());
    // The refused migration must leave no trace in the store, so records found later come from the
    // page's own import.
    EXPECT_TRUE(window->store()->records().empty());
    // The admission is free again: the page's own import runs.
    send(*window, "app.import_hdt_history");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !world.script->informations.empty() && lane_idle(*window); }, TAB_TEST_WAIT_MS));
    EXPECT_EQ(status_of(*window), "Local history import: local-only");
    EXPECT_FALSE(window->store()->records().empty());
}

TEST(MatchHistoryTab, JournalPreviewResolverBuildsTheOwnDeckVisual) {
    HistoryTabWorld world;
    world.place_hdt();
    auto window = world.make();
    MatchHistoryTab* tab = window->history_tab();
    // The resolver is taken before the import and before the registry is set, and used afterwards.
    // It therefore has to read the window's current data when it is called.
    const DeckResolver resolve = tab->history_journal->deck_resolver();
    ASSERT_TRUE(resolve);
    // The imported games carry masks of the served universe.
    send(*window, "app.import_hdt_history");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !world.script->informations.empty() && lane_idle(*window); }, TAB_TEST_WAIT_MS));
    // The served universe's registry, as the synchronisation hands it to the
    // window's resolver.
    cards::DeckResolver& decks = window->deck_resolver();
    // Without a registry the masks cannot be turned into cards, so this must come before the
    // expected visual is built.
    decks.set_registry(account::test_kit::universe_13().cards);
    const std::vector<Value> stored = window->store()->records();
    ASSERT_FALSE(stored.empty());
    const Value record = stored.front();
    // The expected value uses the record's own mask and class with the same deck data as the
    // window, so the resolver is checked for passing on the right fields.
    const Value expected = fealt::fealt_player_deck_visual(
        Value::map({{"own_mask", record["own_mask"]}, {"class_name", record["own_class"]}}), decks.registry(),
        decks.metadata(), decks.heroes_by_class());
    ASSERT_TRUE(expected.is_map());
    ASSERT_TRUE(expected["cards"].is_sequence());
    // An empty card list on both sides would make the comparison below meaningless.
    EXPECT_FALSE(expected["cards"].items().empty());
    const std::optional<Value> visual = resolve(record);
    ASSERT_TRUE(visual.has_value());
    EXPECT_EQ(*visual, expected);
    // Without an own mask there is no preview.
    EXPECT_FALSE(resolve(with_member(record, "own_mask", Value(""))).has_value());
    // Null and an empty text are both treated as having no mask.
    EXPECT_FALSE(resolve(with_member(record, "own_mask", Value())).has_value());
    // A mask that does not fit the universe gives none either.
    EXPECT_FALSE(resolve(with_member(record, "own_mask", Value("zz-not-hex"))).has_value());
}

TEST(MatchHistoryTab, ListRefreshRendersTheStreamReplaysOnlyWhileInView) {
    HistoryTabWorld world;
    auto window = world.make();
    MatchHistoryTab* tab = window->history_tab();
    StreamReplaysPage* replays = window->stream_replays();
    ASSERT_NE(replays, nullptr);
    ASSERT_GE(window->stream_replays_index(), 0);
    // A text no render would produce: if it is still there after a refresh, the page was not
    // rendered.
    const QString sentinel = QStringLiteral("not rendered");

    // Out of view: the Rank Timeline is the current section.
    window->tabs()->setCurrentIndex(1);
    tab->matches_subtabs->setCurrentIndex(tab->rank_timeline_index);
    // The text is set after the tab switches, because switching may itself render the page.
    // Anything that replaces it then comes from the refresh.
    replays->summary_label()->setText(sentinel);
    send(*window, "app.refresh_record_list");
    EXPECT_EQ(replays->summary_label()->text(), sentinel);

    // The section is current but the Match History tab is not.
    tab->matches_subtabs->setCurrentIndex(window->stream_replays_index());
    // Two conditions have to hold for the page to be in view. Here the inner section is right and
    // the outer tab is wrong, the reverse of the case above.
    window->tabs()->setCurrentIndex(0);
    replays->summary_label()->setText(sentinel);
    send(*window, "app.refresh_record_list");
    EXPECT_EQ(replays->summary_label()->text(), sentinel);

    // In view: the refresh renders the page again.
    window->tabs()->setCurrentIndex(1);
    // The inner section was chosen while another tab was in front and must have stayed current.
    ASSERT_EQ(tab->matches_subtabs->currentIndex(), window->stream_replays_index());
    replays->summary_label()->setText(sentinel);
    replays->page_label()->setText(sentinel);
    send(*window, "app.refresh_record_list");
    // The texts are copied before the page's own render below, which would overwrite them.
    const QString summary = replays->summary_label()->text();
    const QString page = replays->page_label()->text();
    EXPECT_NE(summary, sentinel);
    EXPECT_NE(page, sentinel);
    // What a render of the page itself shows.
    replays->render();
    EXPECT_EQ(replays->summary_label()->text(), summary);
    EXPECT_EQ(replays->page_label()->text(), page);
}


TEST(MatchHistoryTab, OnScreenWindowFillsTheRecordListWhenThePageIsShown) {
    HistoryTabWorld world;
    auto window = world.make();
    MatchHistoryTab* tab = window->history_tab();
    // The window is really shown here. The tests that leave it hidden get their list filled at
    // once, while this one is about holding the work back when another page covers it.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->tabs()->setCurrentIndex(1);
    // Leaves the list filled and empty, with nothing waiting, before the games are stored.
    send(*window, "app.refresh_record_list");
    EXPECT_TRUE(tab->visible_records.empty());
    window->tabs()->setCurrentIndex(0);
    ASSERT_FALSE(tab->page->isVisible());

    // Games stored while another page is in front leave the list as it was.
    const Value first = test::write_loop_record(1);
    const Value second = test::write_loop_record(2);
    ASSERT_EQ(window->store()->save_imported_many(std::vector<Value>{first, second}), 2);
    window->refresh_local();
    // The flag records that a refresh is owed. It is cleared when the page is shown or refreshed
    // in front.
    EXPECT_TRUE(tab->record_list_waiting);
    EXPECT_TRUE(tab->visible_records.empty());

    // Shown, the page lists them exactly as a refresh in front lists them.
    window->tabs()->setCurrentIndex(1);
    ASSERT_TRUE(tab->page->isVisible());
    EXPECT_FALSE(tab->record_list_waiting);
    // Copies are kept, since the refresh below rebuilds the list and the two results are compared.
    const std::vector<Value> shown = tab->visible_records;
    const auto journal = tab->history_journal->records_by_id();
    ASSERT_EQ(shown.size(), 2U);
    EXPECT_EQ(journal.count(first["id"].as_string()), 1U);
    EXPECT_EQ(journal.count(second["id"].as_string()), 1U);
    EXPECT_EQ(tab->records_table->rowCount(), 2);
    // A plain refresh in front serves as the reference: the delayed one must have given the same
    // records in the same order.
    send(*window, "app.refresh_record_list");
    EXPECT_FALSE(tab->record_list_waiting);
    EXPECT_EQ(tab->visible_records, shown);
    EXPECT_EQ(tab->history_journal->records_by_id().size(), journal.size());

    // In front, a refresh is done at once.
    const Value third = test::write_loop_record(3);
    ASSERT_EQ(window->store()->save_imported_many(std::vector<Value>{third}), 1);
    window->refresh_local();
    // The page is in front now, so the third game appears without any debt being recorded.
    EXPECT_FALSE(tab->record_list_waiting);
    EXPECT_EQ(tab->visible_records.size(), 3U);
}

TEST(MatchHistoryTab, PageInBackReadsItsAuditRowsOffTheWindowThread) {
    HistoryTabWorld world;
    auto window = world.make();
    MatchHistoryTab* tab = window->history_tab();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->tabs()->setCurrentIndex(1);
    // Brings the audit titles to their starting state, which is then remembered as the text that
    // must not change in the back.
    send(*window, "app.refresh_record_list");
    window->tabs()->setCurrentIndex(0);
    ASSERT_FALSE(tab->page->isVisible());
    const auto audit_text = [&] { return tab->import_debug_tabs->tabText(0) + tab->import_debug_tabs->tabText(1); };
    const QString empty = audit_text();
    // Reads the store anew at each call, so it must not be used while the file is locked below.
    const auto expected = [&] {
        return QString::fromStdString("Valid (" + std::to_string(window->store()->history_audit(true).size()) +
                                      ")Invalid (" + std::to_string(window->store()->history_audit(false).size()) +
                                      ")");
    };

    // Rows written through another opening of the file, then the history
    // read again: read ahead while another page is in front, and a second
    // read drops the first one's rows.
    const store::ImportAuditRepository second_opening(std::make_shared<store::PersistentStore>(world.database()));
    for (std::int64_t index = 1; index <= 2; ++index) {
        // The first pass leaves one row in the file and the second leaves two. If the rows read in
        // the first pass were kept, the page would later show one.
        second_opening.put_many(std::vector<Value>{test::write_loop_audit_row(index)});
        window->refresh_local();
        EXPECT_TRUE(tab->record_list_waiting);
        // The reading happens away from the window's thread, so the test waits until its rows are
        // ready before it goes on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return tab->audit_rows_ahead(); }, TAB_TEST_WAIT_MS));
    }
    // Worked out before the lock is taken, because it reads the file itself.
    const QString both = expected();
    ASSERT_EQ(window->store()->history_audit().size(), 2U);
    // Having the rows ready does not touch the widgets. The titles change when the page is shown.
    EXPECT_EQ(audit_text(), empty);

    // Shown while another connection holds the file: the page shows the rows
    // read ahead, reading no file itself.
    {
        // Opens the existing file and does not create one, so a wrong path would fail here instead
        // of locking an empty database.
        store::Connection locker(world.database(), {.create = false});
        // The transaction keeps the file busy for other connections, so a page that read it on
        // being shown would have to wait or fail.
        locker.exec("BEGIN EXCLUSIVE");
        window->tabs()->setCurrentIndex(1);
        ASSERT_TRUE(tab->page->isVisible());
        EXPECT_FALSE(tab->record_list_waiting);
        // The rows read ahead are used up by showing the page, so old ones cannot be shown again
        // later.
        EXPECT_FALSE(tab->audit_rows_ahead());
        EXPECT_EQ(audit_text(), both);
        // Nothing was written under the lock. It is given up before the checks below, which read
        // the file again.
        locker.exec("ROLLBACK");
    }

    // In front, a refresh shows what the file holds, as before.
    send(*window, "app.refresh_record_list");
    EXPECT_EQ(audit_text(), both);
    second_opening.put_many(std::vector<Value>{test::write_loop_audit_row(3)});
    // With the page in front the third row has to appear at once, without a wait for rows read
    // ahead.
    window->refresh_local();
    EXPECT_EQ(window->store()->history_audit().size(), 3U);
    EXPECT_EQ(audit_text(), expected());
}

}  // namespace
}  // namespace lorvane::ui
