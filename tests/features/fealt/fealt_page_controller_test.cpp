// The Fealt page's window operations over a test port: the real account
// store on a temporary file, the real Fealt state and refresh, the real Api on
// loopback servers, and a lane that runs each job's work on a thread and its
// completion when the test delivers it.
#include "features/fealt/page/fealt_page_controller.h"

#include <gtest/gtest.h>

#include <chrono>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "account/api_test_kit.h"
#include "base/json.h"
#include "base/text.h"
#include "cards/decks/deck_codes.h"
#include "cards/real_card_data.h"
#include "contract/rank_season.h"
#include "features/fealt/directory/fealt_entries.h"
#include "features/fealt/page/fealt_deck_visual.h"
#include "features/fealt/state/fealt_refresh.h"
#include "features/fealt/state/fealt_snapshot_decoder.h"
#include "publications/deck_anchors.h"
#include "store/database/sqlite.h"
#include "store/local_store.h"
#include "store/persistent_data.h"
#include "support/gzip.h"
#include "engine/support/real_meta.h"
#include "features/fealt/fealt_sample.h"

namespace lorvane::fealt {
namespace {

namespace fs = std::filesystem;
using account::test_kit::ApiWorld;
using account::test_kit::json_text;
using account::test_kit::T0;
using test::Answer;

// Id of the signed-in player. It is in the port's user value and in the state store's key, and it
// differs from the seeded leaderboard ids 101 and 102, so a tick on the own entry can be told
// apart from a tick on a published one.
constexpr const char* FPCT_USER = "42";
// The account's payload names this id as its target and the publication names it as player_id, so
// both servers describe one player. It is not numeric, unlike the ids of the other entries.
constexpr const char* FPCT_ORSENDI = "p-1";

// The account lane: one job at a time; the work runs on its own thread and
// the completion runs when the test delivers (as the window's event loop
// would). A job offered while one is due is dropped.
class FpctLane {
public:
    // Takes the job without running anything. False means the lane was busy; the waiting job keeps
    // its work and completion, and the offered ones are destroyed with the parameters.
    bool start(FealtWindowPort::Work work, FealtWindowPort::Completion completion) {
        if (busy_) return false;
        busy_ = true;
        work_ = std::move(work);
        completion_ = std::move(completion);
        return true;
    }
    [[nodiscard]] bool busy() const noexcept { return busy_; }
    // Makes the lane busy with no work in it, so start refuses further jobs. A deliver after this
    // finds no work, frees the lane and returns "no job".
    void hold() { busy_ = true; }
    // Runs the work on a thread and then the completion here; the error
    // text when the work failed (the completion then does not run).
    std::string deliver() {
        // An empty work function means that nothing was offered or that the lane was just held.
        // Freeing it here lets the next start succeed.
        if (!work_) {
            busy_ = false;
            return "no job";
        }
        Value value;
        std::string error;
        // The catch has to sit inside the thread function, because an exception that leaves a
        // std::thread's function ends the process. The failure text is carried out through the
        // captured string instead.
        std::thread worker([&] {
            try {
                value = work_();
            } catch (const std::exception& failure) {
                error = failure.what();
            }
        });
        // The worker writes value and error by reference, so both may be read only after this
        // join.
        worker.join();
        // The completion is moved out and the lane emptied before the completion runs, so the
        // completion may offer the next job to this same lane. If busy_ were cleared afterwards,
        // that offer would be refused, and the follow-up directory rebuild would be lost.
        auto completion = std::move(completion_);
        work_ = {};
        busy_ = false;
        // Runs on the calling thread. After a failure the moved-out completion is simply dropped
        // at the end of this function.
        if (error.empty()) completion(value);
        return error;
    }

private:
    // Kept apart from work_ because a held lane is busy without having a job.
    bool busy_ = false;
    FealtWindowPort::Work work_;
    FealtWindowPort::Completion completion_;
};

class FpctPort : public FealtWindowPort {
public:
    Value user_value = Value::map({{"id", Value(FPCT_USER)}, {"battle_tag", Value("Self#42")}});
    // Seconds, moved by plain assignment. The refresh coordinator's clock reads this same field,
    // so the controller and the coordinator see one time.
    double clock = T0;
    bool is_closed = false;
    std::shared_ptr<store::PersistentDataManager> data;
    std::shared_ptr<FealtStateStore> state;
    std::shared_ptr<FealtCircleRefreshCoordinator> refresh;
    std::shared_ptr<account::Api> account_api;
    // The player's own records. A test replaces the whole list to change the input of the next
    // directory rebuild.
    Value personal = Value::list({});
    FpctLane lane;

    // Counts models handed over, including one equal to the last, so a test can tell a rebuild
    // with the same content from no rebuild.
    int models = 0;
    int calculations = 0;
    int local_refreshes = 0;
    int replay_renders = 0;
    int filters = 0;
    std::vector<std::string> queued;
    // The actions are kept without being run, so a queued refresh shows up as a key in queued and
    // does not touch the account server.
    std::vector<std::function<void()>> queued_actions;
    std::vector<std::string> statuses;
    std::string replays_status;
    std::string search;
    // Set by clear_search, because an empty search text alone would not tell whether it was
    // cleared or had been empty from the start.
    bool search_cleared = false;
    // Its players and profiles are unset until the first set_directory_model, so readers have to
    // test them before dereferencing.
    FealtDirectoryModel last_model;
    std::vector<Value> shown_profiles;
    std::vector<Value> opened_players;
    int closes = 0;
    int selects = 0;
    // The player of the table's current row; nullopt stands for no current row.
    std::optional<Value> table_player;
    FealtArchetypeOpening archetype_answer;

    [[nodiscard]] Value user() const override { return user_value; }
    [[nodiscard]] std::string active_region() const override { return "EU"; }
    [[nodiscard]] bool closed() const override { return is_closed; }
    [[nodiscard]] double now() const override { return clock; }
    [[nodiscard]] std::shared_ptr<store::PersistentDataManager> store() const override { return data; }
    [[nodiscard]] std::shared_ptr<FealtStateStore> fealt_state() const override { return state; }
    [[nodiscard]] std::shared_ptr<FealtCircleRefreshCoordinator> fealt_refresh() const override { return refresh; }
    [[nodiscard]] std::shared_ptr<account::Api> api() const override { return account_api; }
    [[nodiscard]] Value personal_records() const override { return personal; }
    [[nodiscard]] Value deck_registry() const override { return cards::test_support::real_registry(); }
    [[nodiscard]] Value deck_metadata() const override { return Value::map({}); }
    [[nodiscard]] Value deck_heroes() const override { return Value::map({}); }
    [[nodiscard]] bool has_directory() const override { return true; }
    void set_directory_model(const FealtDirectoryModel& model) override {
        ++models;
        last_model = model;
    }
    void filter_directory() override { ++filters; }
    void open_player(const Value& player) override { opened_players.push_back(player); }
    void show_profile(const Value& profile) override { shown_profiles.push_back(profile); }
    void close_profile() override { ++closes; }
    void select_fealt_page() override { ++selects; }
    void set_status(const std::string& text) override { statuses.push_back(text); }
    // Passes on the lane's answer, so the controller learns from false that its job was dropped.
    bool run_account_job(Work work, Completion completion) override {
        return lane.start(std::move(work), std::move(completion));
    }
    // The directory's own lane, when the window gives one.
    bool with_directory_lane = false;
    FpctLane directory_lane;
    bool run_directory_job(Work work, Completion completion) override {
        // The flag is tested first, so without a directory lane the work is not handed over and
        // directory_lane stays idle.
        return with_directory_lane && directory_lane.start(std::move(work), std::move(completion));
    }
    void queue_refresh(const std::string& key, std::function<void()> action) override {
        queued.push_back(key);
        queued_actions.push_back(std::move(action));
    }
    void calculate() override { ++calculations; }
    // Besides counting, this calls the hook, which the fixture points at the controller's table
    // rebuild. That is how an applied Orsendi payload gets into last_model, where model_entry
    // reads it.
    void refresh_local() override {
        ++local_refreshes;
        refresh_follow_table_hook();
    }
    [[nodiscard]] std::string search_text() const override { return search; }
    void clear_search() override {
        search.clear();
        search_cleared = true;
    }
    [[nodiscard]] std::optional<Value> current_table_player() const override { return table_player; }
    void set_stream_replays_status(const std::string& text) override { replays_status = text; }
    void render_stream_replays() override { ++replay_renders; }
    FealtArchetypeOpening open_archetype(const std::string&, const std::string&) override { return archetype_answer; }

    // Starts as a lambda that does nothing, because calling an empty std::function throws; the
    // port is therefore usable before the fixture has made the controller.
    std::function<void()> refresh_follow_table_hook = [] {};
};

// A leaderboard entry of the id and BattleTag, not fealted.
Value fpct_network_entry(const char* id, const char* tag) {
    // The false makes the entry start as not fealted, so a test that expects "accepted" has to
    // bring that about itself.
    return network_friend(Value::map({{"target_id", Value(id)}, {"battle_tag", Value(tag)}}), false, Value::map({}));
}

// Builds the port completely and then the controller on it. ApiWorld is a base, so its servers and
// profile folder exist before the members that use them. The controller is declared after the port
// and is therefore destroyed first, while the port is still there.
class FealtPageControllerTest : public ::testing::Test, protected ApiWorld {
protected:
    // Also handed to the account Api as its public runtime source, so both read from the same
    // public server.
    std::shared_ptr<account::Api> pub = public_api();
    FpctPort port;
    std::unique_ptr<FealtPageController> controller;

    FealtPageControllerTest() {
        port.account_api = account_api();
        port.account_api->set_public_runtime_source(pub);
        serve_manifest(account::test_kit::runtime_manifest());
        port.account_api->set_network_cache_root(profile.path() / "fealt_network_packages");
        auto versions = std::make_shared<runtime::DatasetVersionRegistry>();
        port.data = std::make_shared<store::PersistentDataManager>(profile.path() / "matches.sqlite3", nullptr, versions);
        // Two published players, 101 and 102, neither fealted. The own player is not in the list.
        make_state({"friends", Value::list({fpct_network_entry("101", "Ash#1"), fpct_network_entry("102", "Mira#1")})});
        // The port's data, state, refresh and Api are set by now, so the controller does not meet
        // a null one while it is being built.
        controller = std::make_unique<FealtPageController>(port);
        // Captures the fixture and not the controller, so the hook keeps working in tests that
        // replace the controller with a new one.
        port.refresh_follow_table_hook = [this] { controller->refresh_follow_table(); };
    }

    // Replaces the state store and the refresh coordinator together, because the coordinator's
    // config holds the state: replacing just one would leave a refresh writing into a store the
    // port no longer shows. With persist false the seed is committed to the snapshot without
    // asking for it to be written to the file.
    void make_state(Value::Entry seed = {"friends", Value::list({})}, bool persist = true) {
        // The callbacks below copy this shared pointer, so the state store keeps its data manager
        // alive even after port.data has been reset or replaced.
        const auto data = port.data;
        const auto many = [data](std::span<const std::string> keys) { return data->cache_values(keys); };
        // The store is identified by the account server's address together with the user id. It
        // reads through the cache and writes its fields as one map through cache_many.
        port.state = std::make_shared<FealtStateStore>(
            std::pair<std::string, std::string>{account.url(""), FPCT_USER},
            FealtStateStore::read_cache([data](std::string_view key) { return data->cache(key); }, many),
            [data](const Value& map) { (void)data->cache_many(map); }, data->versions());
        (void)port.state->commit({.persist = persist, .fields = {std::move(seed)}});
        FealtRefreshConfig config;
        config.state = port.state;
        // Reads the port's clock at the moment of the call, so a test that moves the clock moves
        // the coordinator's time too.
        config.clock = [this] { return port.clock; };
        port.refresh = std::make_shared<FealtCircleRefreshCoordinator>(port.account_api, port.data, std::move(config));
    }

    // The public Orsendi publication of universe 12 for the payloads that
    // say "following".
    void publish_orsendi(const Value& player) {
        // Built once as text, because the pointer below has to state the sizes of what is served:
        // the length of this text and the length of its gzip form.
        const std::string snapshot =
            json_text(Value::map({{"version", 3}, {"universe_id", 12}, {"player", player}}));
        // Universe 12 and version 3 appear in the snapshot, in this pointer and in the key. The
        // artifact route is "/artifacts/" followed by the key, so a change to one of these numbers
        // has to be made in all of them.
        const Value active = Value::map({
            {"type", "orsendi-publication"},
            {"universe_id", 12},
            {"version", 3},
            {"key", "universes/12/orsendi/versions/3.json.gz"},
            {"compressed_bytes", static_cast<std::int64_t>(test::gzip(snapshot).size())},
            {"uncompressed_bytes", static_cast<std::int64_t>(snapshot.size())},
            {"player_id", FPCT_ORSENDI},
        });
        public_server.route("GET", "/orsendi/active", Answer{.body = json_text(Value::map({{"active", active}}))});
        public_server.route("GET", "/artifacts/universes/12/orsendi/versions/3.json.gz",
                            Answer{.body = test::gzip(snapshot)});
    }
    // Sets what the account server answers to one method on the Orsendi path. Calling it again for
    // the same method changes the answer, which lets one test pass from not following to
    // following.
    void answer_orsendi(const char* method, bool following) {
        account.route(method, "/fealt/orsendi",
                      Answer{.body = json_text(Value::map({{"following", following},
                                                           {"target", Value::map({{"id", FPCT_ORSENDI}})}}))});
    }

    // Looks in the stored state, whereas model_entry looks in the model last handed to the window.
    // The two can differ, for instance in rank fields or while a job is pending. A null Value
    // means the id is not there.
    [[nodiscard]] Value entry(const std::string& id) const {
        for (const Value& e : port.state->snapshot()->friends().items()) {
            if (text_form(e["id"]) == id) return e;
        }
        return Value();
    }
    [[nodiscard]] Value model_entry(const std::string& id) const {
        // Before the first rebuild there is no player list, and the lookup reports the id as
        // missing instead of dereferencing it.
        if (!port.last_model.players) return Value();
        for (const Value& e : *port.last_model.players) {
            if (text_form(e["id"]) == id) return e;
        }
        return Value();
    }
    [[nodiscard]] std::vector<std::string> account_targets() const { return targets(account); }
    // Counts the records that came with Orsendi's publication, so a test can see that unfollowing
    // removed them as well as changing the entry's status.
    [[nodiscard]] std::size_t orsendi_rows() const {
        std::size_t count = 0;
        for (const Value& row : port.state->snapshot()->records().items()) {
            if (row["fealt_provider"] == Value("orsendi")) ++count;
        }
        return count;
    }
};

// A tick on a published entry is a local choice: it is saved, the statistics are recalculated and
// a circle refresh is queued. No account job is delivered here.
TEST_F(FealtPageControllerTest, LeaderboardChoicesPersistRecalculateAndQueueTheRefresh) {
    controller->set_network_fealt(Value("101"), true);
    // The saved map holds just the id that was touched; 102 has no choice of its own and does not
    // appear.
    EXPECT_EQ(port.data->cache("fealt_network_choices"), Value::map({{"101", true}}));
    EXPECT_EQ(entry("101")["status"], Value("accepted"));
    EXPECT_EQ(port.calculations, 1);
    EXPECT_EQ(port.queued, (std::vector<std::string>{"fealt-circle"}));
    EXPECT_EQ(model_entry("101")["status"], Value("accepted"));

    controller->set_network_fealt(Value("101"), false);
    EXPECT_EQ(port.data->cache("fealt_network_choices"), Value::map({{"101", false}}));
    EXPECT_EQ(port.calculations, 2);
    // Unticking recalculates a second time but queues no second refresh, so the one key from the
    // tick is still the whole list.
    EXPECT_EQ(port.queued.size(), 1u);

    // Unknown ids and the own entry commit nothing but rebuild the table.
    const int models = port.models;
    controller->set_network_fealt(Value("999"), true);
    controller->set_network_fealt(Value(FPCT_USER), true);
    // One rebuild for each of the two refused ticks, which puts the cell back to what the state
    // says. The calculation count stays at 2 because nothing was committed.
    EXPECT_EQ(port.models, models + 2);
    EXPECT_EQ(port.calculations, 2);
    EXPECT_EQ(port.data->cache("fealt_network_choices"), Value::map({{"101", false}}));
}

TEST_F(FealtPageControllerTest, TheSearchFealtsTheEntryOfItsBattleTag) {
    // Differs from the stored tag "Mira#1" by case and by the blanks around it, so the match has
    // to trim the text and ignore case.
    port.search = "  mira#1 ";
    controller->request_friend();
    EXPECT_EQ(entry("102")["status"], Value("accepted"));
    EXPECT_TRUE(port.search_cleared);
    // Success is silent: the changed entry and the emptied search box are the answer.
    EXPECT_TRUE(port.statuses.empty());

    port.search = "nobody#1";
    port.search_cleared = false;
    controller->request_friend();
    EXPECT_EQ(port.statuses, (std::vector<std::string>{"Choose a player from the published Fealt leaderboard."}));
    // After a failed search the typed text stays in the box.
    EXPECT_FALSE(port.search_cleared);

    // The hidden remove button unfealts the current row's player.
    port.table_player = model_entry("102");
    controller->friend_action("remove");
    EXPECT_EQ(entry("102")["status"], Value("unfealted"));
}

TEST_F(FealtPageControllerTest, OrsendiFollowAndUnfollowGoThroughTheAccountServer) {
    // Has to be served before a payload says "following", because the job then fetches the
    // publication as well.
    publish_orsendi(Value::map({{"id", FPCT_ORSENDI}}));
    answer_orsendi("GET", false);
    // Asserted, because a refused job would leave nothing to deliver and the later checks would
    // fail for a misleading reason.
    ASSERT_TRUE(controller->refresh_orsendi_fealt());
    EXPECT_EQ(port.lane.deliver(), "");
    EXPECT_TRUE(controller->orsendi_loaded());
    EXPECT_EQ(entry(FPCT_ORSENDI)["status"], Value("unfealted"));
    // The two seeded entries plus Orsendi, who is listed even while not followed: 2 + 1 = 3.
    EXPECT_EQ(port.state->snapshot()->summary()["count"], Value(3));

    // Ticking the Orsendi entry follows the account instead of writing a choice.
    answer_orsendi("POST", true);
    controller->set_network_fealt(Value(FPCT_ORSENDI), true);
    // The tick has become a job in the account lane. Until it is delivered, the table goes on
    // showing the old status, as the next check expects.
    ASSERT_TRUE(port.lane.busy());
    EXPECT_EQ(model_entry(FPCT_ORSENDI)["status"], Value("unfealted"));
    EXPECT_EQ(port.lane.deliver(), "");
    // The route is registered without the query, while the recorded target includes it, so this
    // also pins the request for the short summary.
    EXPECT_EQ(account_targets().back(), "POST /fealt/orsendi?summary=1");
    EXPECT_EQ(port.statuses.back(), "Orsendi fealts you. You now fealt Orsendi. \U0001F91D");
    EXPECT_EQ(entry(FPCT_ORSENDI)["status"], Value("accepted"));
    EXPECT_EQ(model_entry(FPCT_ORSENDI)["status"], Value("accepted"));
    // This follow came through the account, and the choice map nevertheless ends up holding
    // Orsendi's id.
    EXPECT_EQ(port.state->snapshot()->choices(), Value::map({{FPCT_ORSENDI, true}}));

    answer_orsendi("DELETE", false);
    controller->set_network_fealt(Value(FPCT_ORSENDI), false);
    EXPECT_EQ(port.lane.deliver(), "");
    EXPECT_EQ(account_targets().back(), "DELETE /fealt/orsendi?summary=1");
    EXPECT_EQ(entry(FPCT_ORSENDI)["status"], Value("unfealted"));
    EXPECT_EQ(orsendi_rows(), 0u);
    // Unfollowing leaves the choice map as the follow left it, although the entry's status is now
    // "unfealted". The status of this entry is therefore not to be read from the map.
    EXPECT_EQ(port.state->snapshot()->choices(), Value::map({{FPCT_ORSENDI, true}}));

    // With the lane busy the tick is dropped and the cell shows the state.
    port.lane.hold();
    const int models = port.models;
    controller->set_network_fealt(Value(FPCT_ORSENDI), true);
    EXPECT_EQ(port.models, models + 1);
    EXPECT_EQ(model_entry(FPCT_ORSENDI)["status"], Value("unfealted"));
}

TEST_F(FealtPageControllerTest, ScopesAndOutcomesDecideWhatIsApplied) {
    answer_orsendi("GET", false);
    // An admitted refresh that changed nothing still applies the Orsendi
    // payload the first time, and only then.
    account.route("GET", "/fealt/network/catalog",
                  Answer{.body = json_text(Value::map({{"protocol", "fealt-network-v3"},
                                                       {"version", 13},
                                                       {"direct_r2", true},
                                                       {"leaderboard", Value::list({})}}))});
    // True says that the lane took the job, not that the refresh succeeded or changed something;
    // the outcome shows after deliver.
    ASSERT_TRUE(controller->refresh_fealt_circle());
    EXPECT_EQ(port.lane.deliver(), "");
    EXPECT_TRUE(controller->orsendi_loaded());
    EXPECT_EQ(port.local_refreshes, 1);
    ASSERT_TRUE(controller->refresh_fealt_circle());
    EXPECT_EQ(port.lane.deliver(), "");
    // The same answers arrive a second time, so there is nothing new to apply and the count stays
    // at 1.
    EXPECT_EQ(port.local_refreshes, 1);

    // A failing job reaches the lane's error; its completion does not run.
    account.route("GET", "/fealt/orsendi", Answer{.status = 500});
    ASSERT_TRUE(controller->refresh_orsendi_fealt());
    // The Api throws on status 500 inside the work. The lane returns that text and skips the
    // completion, so the payload applied earlier stays in place.
    EXPECT_EQ(port.lane.deliver(), "Server error 500");
    EXPECT_EQ(port.local_refreshes, 1);

    // A job delivered after the state moved to another universe writes nothing.
    answer_orsendi("GET", true);
    // Lets the fetch itself succeed, which the empty error from deliver confirms. What stops the
    // write is then the change of universe and not a failed download.
    publish_orsendi(Value::map({{"id", FPCT_ORSENDI}}));
    const Value cached = port.data->cache("orsendi_fealt");
    // The job is accepted here, but its work and completion run in deliver, after both binds
    // below, as if the player's data had moved on while the request was under way.
    ASSERT_TRUE(controller->refresh_orsendi_fealt());
    (void)port.state->bind({.universe_id = 12, .universe_uid = "u-12"});
    (void)port.state->bind({.universe_id = 13, .universe_uid = "u-13"});
    EXPECT_EQ(port.lane.deliver(), "");
    EXPECT_EQ(port.data->cache("orsendi_fealt"), cached);
    EXPECT_EQ(port.local_refreshes, 1);

    // A refresh that is not admitted (the coordinator is closed) changes nothing.
    port.refresh->close();
    // Still true, because the lane accepts the job before the closed coordinator gets to refuse
    // it.
    ASSERT_TRUE(controller->refresh_fealt_circle());
    EXPECT_EQ(port.lane.deliver(), "");
    EXPECT_EQ(port.local_refreshes, 1);
}

// Decoding has to be finished before the first cache write. Otherwise a payload that fails halfway
// would leave the payload, the records and the friends list out of step with one another.
TEST_F(FealtPageControllerTest, AnOrsendiPayloadThatDoesNotDecodeLeavesTheCacheWhole) {
    answer_orsendi("GET", false);
    ASSERT_TRUE(controller->refresh_orsendi_fealt());
    // A valid payload is applied first, so the comparison below is made against a cache that
    // already holds an Orsendi answer.
    ASSERT_EQ(port.lane.deliver(), "");
    // The three values belong together and are read in one call before and after the attempt.
    const std::vector<std::string> keys{"orsendi_fealt", "fealt_circle_records", "friends"};
    const auto before = port.data->cache_values(keys);

    // The shape is right and the faults sit deep inside: "many" as the deck's wins, "x" as the
    // matchup's wins and "x" within a bucket. A check of the outer fields alone would let this
    // payload through.
    const Value bad = Value::map({
        {"following", true},
        {"target", Value::map({{"id", FPCT_ORSENDI}})},
        {"snapshot", Value::map({{"universe_id", 12},
                                 {"player", Value::map({{"decks", Value::list({Value::map({
                                                             {"mask", "AAE="},
                                                             {"class", "MAGE"},
                                                             {"archetype", Value::map({{"name", "Tempo Mage"}})},
                                                             {"wins", "many"},
                                                             {"losses", 1},
                                                             {"matchups", Value::list({Value::map({
                                                                              {"name", "Control Warrior"},
                                                                              {"class", "WARRIOR"},
                                                                              {"wins", "x"},
                                                                              {"losses", 1},
                                                                              {"buckets", Value::list({Value::list(
                                                                                              {T0, "x", 1})})}})})},
                                                         })})}})}})},
    });
    // Called directly and not through the lane, so the exception reaches the test with its type
    // instead of as a text.
    EXPECT_THROW((void)controller->cache_orsendi_fealt(bad), ValueError);
    EXPECT_EQ(port.data->cache_values(keys), before);
}

// The directory rebuilt on its lane is the one rebuilt at once, applied once
// when the lane hands it back; one asked for meanwhile runs after it, and a
// direct rebuild meanwhile leaves the lane's answer unapplied.
TEST_F(FealtPageControllerTest, TheLaterRebuildAppliesOnceTheModelTheDirectRebuildMakes) {
    const test::FealtSample& sample = test::fealt_sample();
    // Makes the sample's own player the signed-in one, so that the sample's own rows and the own
    // entry belong to the same id.
    port.user_value = Value::map({{"id", Value(test::FEALT_SAMPLE_USER)}, {"battle_tag", Value("Self#1001")}});
    // The sample's rows are dated relative to this time; with the fixture's clock their ages would
    // not fit.
    port.clock = static_cast<double>(test::REAL_META_NOW);
    port.personal = sample.own_rows;
    // thaw gives a mutable copy, so the shared sample stays as it is while the patch timeline is
    // added to the registry written to the cache.
    MutableValue registry = thaw(sample.registry);
    registry["patch_timeline"] = thaw(sample.timeline);
    (void)port.data->cache(store::CARD_UNIVERSE_REGISTRY, freeze(std::move(registry)));
    // The own entry is left out of the stored friends. The check below that the model nevertheless
    // contains it shows that the controller adds it.
    Value::Items others;
    for (const Value& e : sample.entries.items()) {
        if (text_form(e["id"]) != test::FEALT_SAMPLE_USER) others.push_back(e);
    }
    // Friends and records go in with one commit, so no snapshot holds the new friends with the old
    // records.
    ASSERT_TRUE(port.state->commit({.fields = {{"friends", Value::list(std::move(others))}, {"records", sample.rows}}}));
    // A new controller starts with its own count of deck computations, so the figure of 1 below
    // belongs to this sample alone.
    controller = std::make_unique<FealtPageController>(port);

    controller->refresh_follow_table();
    // Kept as the reference, since later rebuilds replace last_model.
    const FealtDirectoryModel direct = port.last_model;
    ASSERT_TRUE(direct.players && direct.profiles);
    // Guards against an equality that holds merely because both models are nearly empty.
    ASSERT_GT(direct.players->size(), 10U);
    EXPECT_FALSE(model_entry(test::FEALT_SAMPLE_USER).is_null());
    EXPECT_EQ(controller->self_deck_computations(), 1);
    // Compares contents, not pointers. The ASSERT inside ends just this lambda, not the test that
    // calls it.
    const auto same_as_direct = [&] {
        ASSERT_TRUE(port.last_model.players && port.last_model.profiles);
        EXPECT_EQ(*port.last_model.players, *direct.players);
        EXPECT_EQ(*port.last_model.profiles, *direct.profiles);
    };

    port.with_directory_lane = true;
    int models = port.models;
    // Emptied so that the comparison after the delivery cannot pass on the model left by the
    // direct rebuild.
    port.last_model = FealtDirectoryModel{};
    controller->refresh_follow_table_later();
    EXPECT_TRUE(port.directory_lane.busy());
    // Asking has not changed the window yet; the model is handed over by the completion, during
    // deliver.
    EXPECT_EQ(port.models, models);
    EXPECT_EQ(port.directory_lane.deliver(), "");
    EXPECT_EQ(port.models, models + 1);
    same_as_direct();
    // The work on the own decks is reused between the direct and the later rebuild, so the count
    // stays at 1.
    EXPECT_EQ(controller->self_deck_computations(), 1);

    // Two more asked for while one runs: the one after it, over the inputs of
    // then, is the one applied.
    models = port.models;
    // The first request takes the lane, and the second and third merge into one follow-up. With m
    // models before, the first deliver leaves m, because its answer is already outdated, and the
    // second gives m + 1.
    controller->refresh_follow_table_later();
    controller->refresh_follow_table_later();
    controller->refresh_follow_table_later();
    EXPECT_EQ(port.directory_lane.deliver(), "");
    EXPECT_EQ(port.models, models);
    // The follow-up was offered from within the first completion, which works because the lane is
    // emptied before it calls the completion.
    EXPECT_TRUE(port.directory_lane.busy());
    EXPECT_EQ(port.directory_lane.deliver(), "");
    EXPECT_EQ(port.models, models + 1);
    EXPECT_FALSE(port.directory_lane.busy());
    same_as_direct();

    // A direct rebuild meanwhile is the newer one.
    controller->refresh_follow_table_later();
    controller->refresh_follow_table();
    // Read after the direct rebuild, so the check below counts nothing but what the outdated lane
    // job might add.
    models = port.models;
    EXPECT_EQ(port.directory_lane.deliver(), "");
    EXPECT_EQ(port.models, models);
    same_as_direct();

    // Fewer own records reach the own profile through the lane.
    const std::string own_id = test::FEALT_SAMPLE_USER;
    const Value before = direct.profiles->at(own_id);
    ASSERT_GT(sample.own_rows.size(), 2U);
    // The first half of the own rows. The size is above 2, so at least one row is left (3 / 2 = 1)
    // and at least one is dropped.
    port.personal = Value::list(Value::Items(sample.own_rows.items().begin(),
                                             sample.own_rows.items().begin() + static_cast<std::ptrdiff_t>(sample.own_rows.size() / 2)));
    controller->refresh_follow_table_later();
    EXPECT_EQ(port.directory_lane.deliver(), "");
    ASSERT_TRUE(port.last_model.profiles && port.last_model.profiles->contains(own_id));
    // Shows that the lane's work used the new records; the comparison with a direct rebuild below
    // then shows that it used them correctly.
    EXPECT_NE(port.last_model.profiles->at(own_id), before);
    const FealtDirectoryModel later = port.last_model;
    controller->refresh_follow_table();
    EXPECT_EQ(*port.last_model.players, *later.players);
    EXPECT_EQ(*port.last_model.profiles, *later.profiles);
    // Changing the own records does not bring about another computation of the own decks.
    EXPECT_EQ(controller->self_deck_computations(), 1);

    // Without a lane the rebuild is done at once.
    port.with_directory_lane = false;
    models = port.models;
    controller->refresh_follow_table_later();
    // With the port refusing the job, the model arrives within the call itself and nothing is left
    // to deliver.
    EXPECT_EQ(port.models, models + 1);
}

TEST_F(FealtPageControllerTest, ANewSeasonRebuildsTheTableOnce) {
    // 27 days after a month's start is its 28th day, which exists in the shortest month, so the
    // clock is still in the same season.
    port.clock = static_cast<double>(contract::season_start(T0)) + 86400 * 27;
    const double month = static_cast<double>(contract::season_start(port.clock));
    (void)port.data->cache("last_standard_rank", Value::map({{"rank", "Diamond"},
                                                             {"rank_level", 5},
                                                             {"legend_rank", Value()},
                                                             {"region", "EU"},
                                                             {"captured_at", port.clock - 3600}}));
    // Made after the rank was cached, so the controller starts out with that observation in the
    // store.
    controller = std::make_unique<FealtPageController>(port);
    controller->refresh_follow_table();
    EXPECT_EQ(model_entry(FPCT_USER)["rank_league"], Value("DIAMOND"));
    EXPECT_NE(model_entry(FPCT_USER)["rank_display_source"], Value("season-reset"));
    const int models = port.models;

    // Still the same season, so the tick costs no rebuild.
    controller->season_tick();
    EXPECT_EQ(port.models, models);
    // Past the month's end.
    port.clock = month + 40 * 86400;
    controller->season_tick();
    EXPECT_EQ(port.models, models + 1);
    EXPECT_EQ(model_entry(FPCT_USER)["rank_display_source"], Value("season-reset"));
    EXPECT_NE(model_entry(FPCT_USER)["rank_league"], Value("DIAMOND"));
    // The clock has not moved since the rebuild, so the tick has nothing more to do. Without
    // remembering the season, each tick would rebuild the table.
    controller->season_tick();
    EXPECT_EQ(port.models, models + 1);
}

// Leaderboard entries keep their catalog rank fields in the state; the
// directory shows each entry's current-season rank: the best observation of
// this month (known regions first), else the monthly reset; the own entry its
// local observation.
TEST_F(FealtPageControllerTest, TheDirectoryShowsEachEntrysCurrentSeasonRank) {
    // Far enough into the month that observations from minutes or hours ago belong to this season,
    // while last_month, three days before its start, does not.
    port.clock = static_cast<double>(contract::season_start(T0)) + 86400 * 20;
    const double month = static_cast<double>(contract::season_start(port.clock));
    const double last_month = month - 86400 * 3;
    const auto observation = [](const char* league, Value level, Value legend, double at) {
        return Value::map({{"rank_league", league}, {"rank_level", level}, {"legend_rank", legend}, {"rank_at", at}});
    };
    // US Legend 40 is from last month and drops out. Legend 9 is current and the highest, but its
    // region is unknown, so known regions go first. Of the two left, EU Diamond 3 beats AP Gold 2
    // although the AP one is an hour newer.
    const Value ranked = Value::map({
        {"target_id", "101"},
        {"battle_tag", "Ash#1"},
        {"rank_league", "LEGEND"},
        {"rank_level", Value()},
        {"legend_rank", 40},
        {"rank_at", last_month},
        {"rank_region", "US"},
        {"region_ranks", Value::map({
                             {"US", observation("LEGEND", Value(), Value(40), last_month)},
                             {"EU", observation("DIAMOND", Value(3), Value(), port.clock - 7200)},
                             {"AP", observation("GOLD", Value(2), Value(), port.clock - 3600)},
                             {"UNKNOWN", observation("LEGEND", Value(), Value(9), port.clock - 60)},
                         })},
        {"archetypes", Value::list({Value::map({{"name", "Zoo"}, {"games", 30}})})},
    });
    // Its one observation is from last month, so despite being marked "observed" it has to be
    // shown as reset.
    const Value stale = Value::map({{"target_id", "102"},
                                    {"battle_tag", "Mira#1"},
                                    {"rank_league", "DIAMOND"},
                                    {"rank_level", 1},
                                    {"rank_at", last_month},
                                    {"rank_region", "EU"},
                                    {"rank_display_source", "observed"}});
    // An unfollowed Orsendi has no observed rank at all, which covers the reset of an entry with
    // no region.
    const Value orsendi =
        *orsendi_friend(Value::map({{"following", false}, {"target", Value::map({{"id", FPCT_ORSENDI}})}}), Value());
    ASSERT_TRUE(port.state->commit({.fields = {{"friends", Value::list({network_friend(ranked, false, Value::map({})),
                                                                        network_friend(stale, false, Value::map({})),
                                                                        orsendi})}}}));
    (void)port.data->cache("last_standard_rank", Value::map({{"rank", "Diamond"},
                                                             {"rank_level", 5},
                                                             {"legend_rank", Value()},
                                                             {"region", "EU"},
                                                             {"captured_at", port.clock - 600}}));
    controller = std::make_unique<FealtPageController>(port);
    controller->refresh_follow_table();

    // Puts the six displayed rank fields in a fixed order, so one comparison checks that they come
    // from the same observation and not from a mixture.
    const auto rank = [&](const char* id) {
        const Value e = model_entry(id);
        return Value::list({e["rank_league"], e["rank_level"], e["legend_rank"], e["rank_at"], e["rank_region"],
                            e["rank_display_source"]});
    };
    // A reset rank is dated to the start of the season and not to the present time.
    const Value season = Value(static_cast<std::int64_t>(month));
    EXPECT_EQ(rank("101"), Value::list({"DIAMOND", 3, Value(), port.clock - 7200, "EU", "observed"}));
    // The reset replaces league, level and date but keeps the region of the old observation.
    EXPECT_EQ(rank("102"), Value::list({"BRONZE", 10, Value(), season, "EU", "season-reset"}));
    EXPECT_EQ(rank(FPCT_ORSENDI), Value::list({"BRONZE", 10, Value(), season, "UNKNOWN", "season-reset"}));
    // This id is not among the committed friends. The directory adds the entry and dates it with
    // the captured_at of the cached rank, 600 seconds ago.
    EXPECT_EQ(rank(FPCT_USER), Value::list({"DIAMOND", 5, Value(), port.clock - 600, "EU", "local-observation"}));
    // The catalog's other fields pass through; the stored entries keep the
    // catalog's rank.
    EXPECT_EQ(model_entry("101")["archetypes"], ranked["archetypes"]);
    EXPECT_EQ(model_entry("101")["region_ranks"], ranked["region_ranks"]);
    // The season's view is worked out for the model alone. Writing it back would lose the
    // catalog's observation, from which later rebuilds start.
    EXPECT_EQ(entry("101")["rank_league"], Value("LEGEND"));
    EXPECT_EQ(entry("101")["legend_rank"], Value(40));
    EXPECT_EQ(entry("102")["rank_display_source"], Value("observed"));
}

TEST_F(FealtPageControllerTest, StreamReplaysSourceTexts) {
    struct Case {
        Value payload;
        std::string status;
        std::size_t rows;
    };
    const Value match = Value::map({{"event_id", "e-1"}});
    const std::vector<Case> cases = {
        {Value(), "Fealt Orsendi on the Fealt page to download his public match publication.", 0},
        {Value::map({{"following", true},
                     {"snapshot", Value::map({{"player", Value::map({{"match_history_version", 2}})}})}}),
         "Sync to download Orsendi\u2019s public match publication for Stream Replays.", 0},
        {Value::map({{"following", true},
                     {"snapshot", Value::map({{"universe_id", 12},
                                              {"player", Value::map({{"match_history_version", 1},
                                                                     {"matches", Value::list({})}})}})}}),
         "Source: Orsendi public publication \u00b7 individual matches from the last 30 days.", 0},
    };
    // The order of the cases matters: the cache keeps the payload of the previous case, so the one
    // without a payload has to come first.
    for (const Case& c : cases) {
        // A null payload is not written, which leaves the cache without an Orsendi entry.
        if (!c.payload.is_null()) (void)port.data->cache("orsendi_fealt", c.payload);
        const Value rows = controller->orsendi_replay_records();
        EXPECT_EQ(port.replays_status, c.status);
        EXPECT_EQ(rows.size(), c.rows);
        // The controller has to give the same rows as the free function on the same payload, with
        // a missing payload treated as an empty map.
        EXPECT_EQ(rows, orsendi_replay_records(c.payload.is_null() ? Value::map({}) : c.payload, Value::map({})));
    }
}

TEST_F(FealtPageControllerTest, ArchetypesProfilesAndBooks) {
    // Only a book picker without the name is worth a word: a page that
    // navigates opens the archetype once it lists it.
    port.archetype_answer = {.opened = true, .navigated = false, .matched = false};
    controller->open_fealt_archetype("MAGE", "Big Spell Mage");
    EXPECT_EQ(port.statuses.back(),
              "Big Spell Mage has no current published catalog entry. Showing available MAGE archetypes.");
    // The other answers that must stay silent: the name was found, the page navigates by itself,
    // or nothing was opened.
    for (const FealtArchetypeOpening answer : {FealtArchetypeOpening{.opened = true, .navigated = false, .matched = true},
                                               FealtArchetypeOpening{.opened = true, .navigated = true, .matched = false},
                                               FealtArchetypeOpening{}}) {
        port.archetype_answer = answer;
        controller->open_fealt_archetype("MAGE", "Big Spell Mage");
    }
    EXPECT_EQ(port.statuses.size(), 1u);

    // Builds the table first, so that 102 has a profile by the time it is asked for.
    controller->refresh_follow_table();
    controller->open_player_profile(Value("102"));
    ASSERT_EQ(port.shown_profiles.size(), 1u);
    EXPECT_EQ(text_form(port.shown_profiles[0]["player"]["id"]), "102");
    controller->open_player_profile(Value("999"));
    // An unknown id shows no profile and leaves the earlier one as the last shown.
    EXPECT_EQ(port.shown_profiles.size(), 1u);

    // From a deck's anchor the player is opened on the Fealt page itself: the profile is closed,
    // the page selected and the row's player passed to open_player. The counters prove that these
    // happen, not their order.
    controller->open_deck_anchor_profile(Value("101"));
    EXPECT_EQ(port.closes, 1);
    EXPECT_EQ(port.selects, 1);
    ASSERT_EQ(port.opened_players.size(), 1u);
    EXPECT_EQ(text_form(port.opened_players[0]["id"]), "101");
}

TEST_F(FealtPageControllerTest, AChoiceTheStoreCannotSaveIsReported) {
    controller->refresh_follow_table();
    const int models = port.models;
    // The account file held by another writer: the store, waiting at most
    // a millisecond, cannot write.
    port.data.reset();
    const fs::path file = profile.path() / "matches.sqlite3";
    auto versions = std::make_shared<runtime::DatasetVersionRegistry>();
    store::LocalStoreOptions options;
    // Without a short limit the write would wait for the lock below instead of failing promptly.
    options.busy_timeout = std::chrono::milliseconds(1);
    port.data = std::make_shared<store::PersistentDataManager>(
        file, std::make_shared<store::LocalStore>(file, options), versions);
    // The seed stays out of the file. The controller made by the fixture is kept, so the new store
    // and state reach it through the port.
    make_state({"friends", Value::list({fpct_network_entry("101", "Ash#1")})}, false);
    const Value before = port.state->snapshot()->friends();
    store::Connection holder(file);
    // Takes SQLite's write lock at once, without changing a row: reads still work, while another
    // connection's write fails as busy.
    holder.exec("BEGIN IMMEDIATE");

    controller->set_network_fealt(Value("101"), true);
    // Releases the lock before the checks, which read the snapshot in memory.
    holder.exec("ROLLBACK");
    ASSERT_EQ(port.statuses.size(), 1u);
    // rfind with position 0 is a test for the beginning of the text; the next check makes sure
    // that a reason follows the prefix.
    EXPECT_EQ(port.statuses[0].rfind("Could not save Fealt choice: ", 0), 0u) << port.statuses[0];
    EXPECT_GT(port.statuses[0].size(), std::string("Could not save Fealt choice: ").size());
    // The choice must not stay in memory when it could not be saved, or the table would show
    // something that is gone after a restart.
    EXPECT_EQ(port.state->snapshot()->friends(), before);
    // One rebuild although nothing was committed, which takes the tick back out of the cell.
    EXPECT_EQ(port.models, models + 1);
    EXPECT_EQ(model_entry("101")["status"], Value("unfealted"));
    EXPECT_EQ(port.calculations, 0);
}

// Takes each real deck from its mask to a deck code and back, and compares the cards with those of
// the original code.
TEST(FealtDeckVisual, RealDecksComeBackFromTheirCodes) {
    const Value& registry = cards::test_support::real_registry();
    // Cards are looked up by id, so the flat card list is turned into a map with the id as key.
    std::vector<Value::Entry> metadata;
    for (const Value& card : cards::test_support::real_cards().items()) {
        metadata.emplace_back(card["id"].as_string(), card);
    }
    const Value meta = Value::map(std::move(metadata));
    std::vector<Value::Entry> heroes;
    std::map<std::string, std::int64_t> hero_of;
    for (const auto& deck : cards::test_support::real_decks()) {
        const cards::DeckCodeContents contents = cards::read_deck_code(deck.code);
        // emplace inserts just the first deck's hero for a class and reports false for later ones,
        // so the hero map gets one entry per class and no duplicate keys.
        if (hero_of.emplace(deck.class_name, contents.hero_dbf).second) {
            heroes.emplace_back(deck.class_name, Value(contents.hero_dbf));
        }
    }
    const Value hero_map = Value::map(std::move(heroes));
    // With no decks the loop below would pass without checking anything, and front() further down
    // would be undefined.
    ASSERT_FALSE(cards::test_support::real_decks().empty());
    for (const auto& deck : cards::test_support::real_decks()) {
        const Value visual = fealt_player_deck_visual(
            Value::map({{"own_mask", deck.mask}, {"class_name", deck.class_name}}), registry, meta, hero_map);
        ASSERT_TRUE(visual.is_map()) << deck.name;
        EXPECT_EQ(visual["class_name"], Value(deck.class_name));
        EXPECT_TRUE(visual["anchor"].is_null());
        ASSERT_TRUE(visual["deck_code"].is_string()) << deck.name;
        const cards::DeckCodeContents decoded = cards::read_deck_code(visual["deck_code"].as_string());
        const cards::DeckCodeContents original = cards::read_deck_code(deck.code);
        // Copies are summed by card, so neither the order of the entries nor a card split over two
        // entries makes equal decks look different.
        std::map<std::int64_t, std::int64_t> got;
        std::map<std::int64_t, std::int64_t> want;
        for (const auto& e : decoded.entries) got[e.dbf_id] += e.copies;
        for (const auto& e : original.entries) want[e.dbf_id] += e.copies;
        EXPECT_EQ(got, want) << deck.name;
        // Compared with the class's hero from the map and not with this deck's own code, because
        // decks of one class may carry different heroes and the mask does not record which.
        EXPECT_EQ(decoded.hero_dbf, hero_of.at(deck.class_name));
    }

    const auto& first = cards::test_support::real_decks().front();
    // No hero for the class: cards without a code.
    const Value no_hero = fealt_player_deck_visual(
        Value::map({{"own_mask", first.mask}, {"class_name", first.class_name}}), registry, meta, Value::map({}));
    ASSERT_TRUE(no_hero.is_map());
    EXPECT_TRUE(no_hero["deck_code"].is_null());
    // The cards come from the mask and the metadata, so they are there even when the code cannot
    // be written for want of a hero.
    EXPECT_GT(no_hero["cards"].size(), 0u);
    // A mask wider than the universe, and a deck without a mask.
    EXPECT_TRUE(fealt_player_deck_visual(Value::map({{"own_mask", first.mask + "ff"}, {"class_name", "MAGE"}}),
                                         registry, meta, hero_map)
                    .is_null());
    EXPECT_TRUE(fealt_player_deck_visual(Value::map({{"class_name", "MAGE"}}), registry, meta, hero_map).is_null());

    // An anchored list carries its anchor.
    const std::string key = publications::anchor_key(first.class_name, first.mask, "hex");
    // Changes a copy; the registry itself is shared with the other tests that use the real card
    // data.
    MutableValue anchored = thaw(registry);
    anchored["deck_anchors"] = Value::map({{key, Value::map({{"player_id", "101"}})}});
    const Value with_anchor = fealt_player_deck_visual(
        Value::map({{"own_mask", first.mask}, {"class_name", first.class_name}}), freeze(std::move(anchored)), meta,
        hero_map);
    EXPECT_EQ(with_anchor["anchor"], Value::map({{"player_id", "101"}}));
}

}  // namespace
}  // namespace lorvane::fealt
