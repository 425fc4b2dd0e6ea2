/*
 * Runs a refresh coordinator against local fake servers and checks what it requests, stores and
 * reports. Each test marks players as chosen, sets up the catalog and the data it points to, calls
 * refresh, then compares request counts with the state snapshot and the persistent cache. Account
 * routes answer catalogs, tickets and histories, while the object store serves the packed bytes,
 * so the two request logs separate lookups from downloads. Routes and choices must be in place
 * before the refresh that reads them, and later steps in a test build on the state left by earlier
 * ones.
 */
#include "features/fealt/state/fealt_refresh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "account/api_test_kit.h"
#include "base/error.h"
#include "base/iso_time.h"
#include "base/json.h"
#include "base/sha256.h"
#include "base/text.h"
#include "features/fealt/state/fealt_snapshot_decoder.h"
#include "store/persistent_data.h"
#include "support/expect_error.h"
#include "support/gzip.h"

namespace lorvane::fealt {
namespace {

namespace fs = std::filesystem;
using account::test_kit::ApiWorld;
using account::test_kit::json_text;
using account::test_kit::T0;
using test::Answer;

// The catalog, the tickets and the package bodies all carry this number, so they agree by default.
// It also shows up in expected request targets and cached file names as 13.
constexpr std::int64_t REFRESH_VERSION = 13;
// An integer copy of T0, because the stamp becomes the last part of a record id, where the tests
// expect the plain digits 1700000000.
constexpr auto REFRESH_STAMP = static_cast<std::int64_t>(T0);

// Builds one deck with one matchup and one bucket, so a downloaded player yields exactly one
// record. The same win count goes into the deck, the matchup and the bucket, which keeps the three
// levels consistent; losses are 1 throughout.
Value refresh_player(int wins) {
    return Value::map({{"decks", Value::list({Value::map({
                                     {"mask", "AAE="},
                                     {"class", "MAGE"},
                                     {"archetype", Value::map({{"name", "Tempo Mage"}})},
                                     {"last_seen", REFRESH_STAMP},
                                     {"wins", wins},
                                     {"losses", 1},
                                     {"matchups", Value::list({Value::map({{"name", "Control Warrior"},
                                                                           {"class", "WARRIOR"},
                                                                           {"source", "real"},
                                                                           {"id", 5},
                                                                           {"wins", wins},
                                                                           {"losses", 1},
                                                                           {"buckets", Value::list({Value::list(
                                                                                           {REFRESH_STAMP, wins, 1})})}})})},
                                 })})}});
}

// Wires real state, cache and registry objects to the fake servers. Members initialise in
// declaration order, so the data manager can use the registry above it, and the coordinator,
// declared last, is destroyed first.
class FealtRefresh : public ::testing::Test, protected ApiWorld {
protected:
    std::shared_ptr<account::Api> pub = public_api();
    std::shared_ptr<account::Api> acc = account_api();
    fs::path packages = profile.path() / "fealt_network_packages";
    // Shared by the data manager and the state store. Its "fealt" stamp lets a test tell whether a
    // refresh published anything.
    std::shared_ptr<runtime::DatasetVersionRegistry> registry = std::make_shared<runtime::DatasetVersionRegistry>();
    std::shared_ptr<store::PersistentDataManager> data =
        std::make_shared<store::PersistentDataManager>(profile.path() / "matches.sqlite3", nullptr, registry);
    std::shared_ptr<FealtStateStore> state;
    std::unique_ptr<FealtCircleRefreshCoordinator> coordinator;

    FealtRefresh() {
        acc->set_public_runtime_source(pub);
        serve_manifest(account::test_kit::runtime_manifest());
        // Downloaded packages end up as .gz files in this directory, where the first test looks
        // for them by name.
        acc->set_network_cache_root(packages);
        // The callbacks capture their own copy of the shared pointer, so the data manager lives at
        // least as long as the state store that calls them.
        const auto many = [d = data](std::span<const std::string> keys) { return d->cache_values(keys); };
        // The store starts from what the cache holds for this server and account pair, and writes
        // changes back through cache_many. That is why tests can check persistence by reading the
        // same data manager directly.
        state = std::make_shared<FealtStateStore>(
            std::pair<std::string, std::string>{account.url(""), "42"},
            FealtStateStore::read_cache([d = data](std::string_view key) { return d->cache(key); }, many),
            [d = data](const Value& map) { (void)d->cache_many(map); }, registry);
        coordinator = make_coordinator();
    }

    // Callers pass only the decoders they want to replace; state and clock are overwritten here
    // whatever the config held. The clock stands still at T0 + 100, so age checks give the same
    // result on each run.
    std::unique_ptr<FealtCircleRefreshCoordinator> make_coordinator(FealtRefreshConfig config = {}) {
        config.state = state;
        config.clock = [] { return T0 + 100; };
        return std::make_unique<FealtCircleRefreshCoordinator>(acc, data, std::move(config));
    }

    void serve_catalog(const Value& catalog) {
        // Serving a catalog again replaces the previous answer, which is how a test moves the
        // publication forward between two refreshes.
        account.route("GET", "/fealt/network/catalog", Answer{.body = json_text(catalog)});
    }
    // A ticket for the object served at the path.
    Value object_ticket(const std::string& path, const std::string& bytes, std::vector<Value::Entry> extra) {
        store.route("GET", path, Answer{.body = bytes});
        // Size and hash are computed from the bytes actually served, compressed form included, so
        // a ticket always matches its object. The raw_bytes figure is a fixed 1048576, not a
        // measured size.
        std::vector<Value::Entry> entries = {{"url", Value(object_url(path))},
                                             {"bytes", static_cast<std::int64_t>(bytes.size())},
                                             {"sha256", Value(sha256_hex(bytes))},
                                             {"raw_bytes", 1 << 20},
                                             {"universe_id", 12},
                                             {"version", REFRESH_VERSION},
                                             {"generated_at", T0}};
        for (auto& e : extra) entries.push_back(std::move(e));
        return Value::map(std::move(entries));
    }
    // Sets up both halves of a package download: the ticket on the account server and the gzip
    // object on the store at "/p7" for id 7. It returns the compressed bytes so that a test can
    // work out the hash in the cached file name.
    std::string serve_package(std::int64_t id, const Value& players) {
        // The body repeats the version, universe and package id given in the ticket, so the two
        // descriptions of the package agree.
        const std::string bytes = test::gzip(json_text(Value::map({{"type", "fealt-network-package"},
                                                                    {"version", REFRESH_VERSION},
                                                                    {"universe_id", 12},
                                                                    {"package_id", id},
                                                                    {"players", players}})));
        const std::string path = "/p" + std::to_string(id);
        account.route("GET", "/fealt/network/packages/" + std::to_string(id),
                      Answer{.body = json_text(object_ticket(path, bytes, {{"package_id", id}}))});
        return bytes;
    }
    // Marks players as chosen, which a refresh needs before it downloads anything for them. A
    // failed ASSERT_TRUE returns from this helper only, not from the calling test.
    void fealt(std::initializer_list<const char*> ids) {
        for (const char* id : ids) ASSERT_TRUE(state->set_choice(Value(id), true));
    }
    // Compares whole logged targets, query included. Package requests therefore need "?version=13"
    // in the expected text, while shard requests are matched without a query.
    [[nodiscard]] std::size_t count_of(const std::string& target) const {
        const auto all = targets(account);
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), target));
    }
    // Compares ids as text because an entry may hold its id as a number or a string. The entry is
    // returned by value, and an unknown id gives a null Value.
    [[nodiscard]] Value entry(const std::string& id) const {
        for (const Value& e : state->snapshot()->friends().items()) {
            if (text_form(e["id"]) == id) return e;
        }
        return Value();
    }
};

// The id arrives as text but is sent as a number. Package 7 is the default, so leaders built
// without a third argument share one package.
Value refresh_leader(const char* id, const char* tag, std::int64_t package = 7) {
    return Value::map({{"target_id", Value(std::stoll(id))}, {"battle_tag", tag}, {"package_id", package}});
}

Value refresh_catalog(const char* protocol, Value::Items leaders, std::vector<Value::Entry> extra = {}) {
    std::vector<Value::Entry> entries = {{"protocol", protocol},
                                         {"version", REFRESH_VERSION},
                                         {"direct_r2", true},
                                         {"leaderboard", Value::list(std::move(leaders))}};
    // Extras come after the defaults, and the tests rely on the later entry winning: passing
    // "direct_r2" as false or another "version" overrides the value set above.
    for (auto& e : extra) entries.push_back(std::move(e));
    return Value::map(std::move(entries));
}

// Takes one store through five refreshes: first download, cached, unchanged, one player dropped by
// choice, and one player gone from the leaderboard.
TEST_F(FealtRefresh, PackagesAreFetchedOnceAndKeptWhileCurrent) {
    fealt({"101", "102"});
    // Player 103 is on the leaderboard but was not chosen, so it must get an entry without causing
    // a download.
    serve_catalog(refresh_catalog("fealt-network-v3", {refresh_leader("101", "A#1"), refresh_leader("102", "B#2"),
                                                        refresh_leader("103", "C#3")}));
    const std::string bytes = serve_package(7, Value::map({{"101", refresh_player(3)}, {"102", refresh_player(4)}}));

    const FealtRefreshOutcome first = coordinator->refresh(Value::map({}));
    EXPECT_TRUE(first.admitted);
    EXPECT_TRUE(first.changed);
    // Players 101 and 102 both point to package 7, so one ticket request and one object download
    // must serve them both.
    EXPECT_EQ(count_of("GET /fealt/network/packages/7?version=13"), 1U);
    EXPECT_EQ(store.request_count(), 1U);
    // The name is made of universe 12, version 13, package 7 and the hash of the compressed bytes,
    // so other content would land in a different file.
    EXPECT_TRUE(fs::exists(packages / ("12-13-7-" + sha256_hex(bytes) + ".gz")));
    EXPECT_EQ(entry("101")["snapshot_status"], Value("ready"));
    EXPECT_EQ(entry("102")["latest_revision"], Value(REFRESH_VERSION));
    EXPECT_EQ(entry("103")["snapshot_status"], Value("not_downloaded"));
    EXPECT_EQ(entry("103")["status"], Value("unfealted"));
    // A copy: the next refresh publishes a new snapshot and releases this one.
    const Value records = state->snapshot()->records();
    ASSERT_EQ(records.size(), 2U);
    // The id joins player 101, universe 12, the deck mask, the opponent's class, the source, the
    // matchup id 5 and the bucket stamp. Two buckets of the same matchup would thus differ in the
    // last part.
    EXPECT_EQ(records.at(0)["id"], Value("network:101:12:AAE=:WARRIOR:real:5:1700000000"));
    EXPECT_EQ(records.at(0)["author"], Value("A#1"));
    // The version is recorded per player rather than per package, so two entries come out of a
    // single download.
    EXPECT_EQ(first.checkpoint["network_versions"], parse_json(R"({"101": 13, "102": 13})"));
    EXPECT_EQ(state->snapshot()->choices(), parse_json(R"({"101": true, "102": true})"));
    // The cached leaderboard covers all three leaders, including the one that was not chosen.
    EXPECT_EQ(data->cache("fealt_leaderboard").size(), 3U);

    // The same catalog again: nothing is downloaded, the decks are kept.
    const FealtRefreshOutcome second = coordinator->refresh(Value::map({}));
    EXPECT_EQ(count_of("GET /fealt/network/packages/7?version=13"), 1U);
    EXPECT_EQ(entry("101")["snapshot_status"], Value("cached"));
    EXPECT_EQ(entry("102")["published_decks"].size(), 1U);
    EXPECT_EQ(state->snapshot()->records(), records);

    // Once everything is current a refresh changes nothing and publishes nothing.
    const std::int64_t stamp = registry->stamp("fealt");
    const FealtRefreshOutcome third = coordinator->refresh(Value::map({}));
    EXPECT_TRUE(third.admitted);
    EXPECT_FALSE(third.changed);
    EXPECT_EQ(registry->stamp("fealt"), stamp);
    // Request ids count up from 1 even when a refresh changes nothing.
    EXPECT_EQ(third.request_id, 3);

    // A player no longer fealted sends no request and keeps its rows and
    // version while it stays on the leaderboard.
    ASSERT_TRUE(state->set_fealted(Value("101"), false));
    const std::size_t sent = account.request_count();
    (void)coordinator->refresh(Value::map({}));
    EXPECT_EQ(account.request_count(), sent + 1);  // the catalog only
    EXPECT_EQ(entry("101")["status"], Value("unfealted"));
    EXPECT_EQ(state->snapshot()->records().size(), 2U);
    EXPECT_EQ(state->snapshot()->network_versions()["101"], Value(REFRESH_VERSION));

    // A player leaving the leaderboard takes its rows and version along.
    serve_catalog(refresh_catalog("fealt-network-v3", {refresh_leader("102", "B#2")}));
    (void)coordinator->refresh(Value::map({}));
    // Only the record of player 102 is left; its version entry stays for the same reason.
    EXPECT_EQ(state->snapshot()->records().size(), 1U);
    EXPECT_EQ(state->snapshot()->network_versions(), parse_json(R"({"102": 13})"));
}

TEST_F(FealtRefresh, ShardsAreFetchedOncePerIndex) {
    // These assertions guard the premise of the test: with four shards, 101 and 105 fall into
    // shard 3 and 102 into another. If the hashing changed, the counts below would no longer prove
    // sharing.
    ASSERT_EQ(shard_index("101", 4), 3);
    ASSERT_EQ(shard_index("105", 4), 3);
    const std::int64_t other = shard_index("102", 4);
    ASSERT_NE(other, 3);
    fealt({"101", "102", "105"});
    serve_catalog(refresh_catalog("fealt-network-v2",
                                  {refresh_leader("101", "A#1"), refresh_leader("102", "B#2"), refresh_leader("105", "E#5")},
                                  {{"shard_count", 4}}));
    // Both shards carry all three players, so the test depends on how often each shard is
    // requested and not on which body holds whom.
    for (const std::int64_t index : {std::int64_t{3}, other}) {
        const std::string bytes = test::gzip(json_text(
            Value::map({{"universe_id", 12},
                        {"shard_index", index},
                        {"players", Value::map({{"101", refresh_player(1)}, {"102", refresh_player(2)},
                                                {"105", refresh_player(5)}})}})));
        account.route("GET", "/fealt/network/shards/" + std::to_string(index),
                      Answer{.body = json_text(object_ticket("/s" + std::to_string(index), bytes, {}))});
    }
    const FealtRefreshOutcome outcome = coordinator->refresh(Value::map({}));
    EXPECT_TRUE(outcome.admitted);
    EXPECT_EQ(count_of("GET /fealt/network/shards/3"), 1U);
    EXPECT_EQ(count_of("GET /fealt/network/shards/" + std::to_string(other)), 1U);
    // The count is per player, not per file: two shard downloads give three revisions.
    EXPECT_EQ(outcome.value["downloaded_revisions"], Value(3));
}

TEST_F(FealtRefresh, PerPlayerSnapshotsAndFailuresThatWriteNothing) {
    fealt({"101", "102"});
    // With "direct_r2" off, the refresh asks for each chosen player by battle tag. The tags have
    // no "#", so they can stand in the route path as they are.
    serve_catalog(refresh_catalog("fealt-network-v3", {refresh_leader("101", "Alpha"), refresh_leader("102", "Beta")},
                                  {{"direct_r2", false}}));
    // A 404 with this code is an expected state: the refresh is still admitted, the player is
    // marked as awaiting publication, and the other player is processed as usual.
    account.route("GET", "/fealt/network/Alpha",
                  Answer{.status = 404, .body = R"({"error": "Not yet", "code": "FEALT_NOT_PUBLISHED"})"});
    const auto envelope = [](std::int64_t version) {
        return json_text(Value::map({{"following", true},
                                     {"target", Value::map({{"id", "102"}, {"battle_tag", "Beta"}})},
                                     {"snapshot", Value::map({{"version", version},
                                                              {"universe_id", 12},
                                                              {"generated_at", T0},
                                                              {"player", refresh_player(2)}})}}));
    };
    account.route("GET", "/fealt/network/Beta", Answer{.body = envelope(REFRESH_VERSION)});
    ASSERT_TRUE(coordinator->refresh(Value::map({})).admitted);
    EXPECT_EQ(entry("101")["snapshot_status"], Value("awaiting_publication"));
    EXPECT_EQ(entry("102")["snapshot_status"], Value("ready"));

    // A snapshot of another version ends the refresh; nothing is written.
    serve_catalog(refresh_catalog("fealt-network-v3", {refresh_leader("102", "Beta")},
                                  {{"direct_r2", false}, {"version", REFRESH_VERSION + 1}}));
    // Holding this handle keeps the old snapshot alive. The later checks compare handles, so even
    // republishing equal content would be noticed.
    const auto before = state->snapshot();
    const Value checkpoint = coordinator->checkpoint();
    const Value leaderboard = data->cache("fealt_leaderboard");
    // Written out instead of using expect_error because the status and the code are checked along
    // with the message. ADD_FAILURE covers the case where nothing is thrown.
    try {
        (void)coordinator->refresh(Value::map({}));
        ADD_FAILURE() << "no error";
    } catch (const account::ApiError& error) {
        EXPECT_STREQ(error.what(), "Fealt publication changed; refresh the catalog");
        EXPECT_EQ(error.status(), 409);
        EXPECT_EQ(error.code(), "FEALT_PUBLICATION_CHANGED");
    }
    EXPECT_EQ(state->snapshot(), before);
    EXPECT_EQ(coordinator->checkpoint(), checkpoint);
    EXPECT_EQ(data->cache("fealt_leaderboard"), leaderboard);

    // A package without the player.
    serve_catalog(refresh_catalog("fealt-network-v3", {refresh_leader("101", "Alpha", 9)}));
    (void)serve_package(9, Value::map({{"777", refresh_player(1)}}));
    // Player 101 is chosen and has no version yet, so package 9 is fetched, but it contains only
    // player 777. The default "direct_r2" is back on, which returns the refresh to the package
    // route.
    test::expect_error<account::ApiError>([&] { (void)coordinator->refresh(Value::map({})); },
                                          "Player missing from member-only publication");
    serve_catalog(Value::map({{"protocol", "fealt-network-v1"}}));
    test::expect_error<account::ApiError>(
        [&] { (void)coordinator->refresh(Value::map({})); },
        "The server must publish a supported Fealt Network catalog before downloading");
    // The same handle as before the first failure, so none of the three failed refreshes published
    // a snapshot.
    EXPECT_EQ(state->snapshot(), before);
}

TEST_F(FealtRefresh, InvalidatedAndClosedRefreshesCommitNothing) {
    fealt({"101"});
    serve_catalog(refresh_catalog("fealt-network-v3", {refresh_leader("101", "A#1")}));
    (void)serve_package(7, Value::map({{"101", refresh_player(3)}}));
    // Holds back the object download, so the refresh is still running when it is invalidated.
    store.stall("GET", "/p7");
    const auto before = state->snapshot();
    // The async policy is required: a deferred call would not start until get(), and the loop
    // below would wait for a request that never comes.
    auto running = std::async(std::launch::async, [&] { return coordinator->refresh(Value::map({})); });
    // Polls for at most 2000 times 5 ms, about ten seconds, until the download has reached the
    // store. Invalidating earlier would test a refresh that had not got that far.
    for (int i = 0; i < 2000 && store.request_count() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(store.request_count(), 1U);
    // Invalidation has to come before the store stops. The other way round, the refresh could meet
    // the broken download while it was still valid and end in an error.
    coordinator->invalidate();
    store.stop();
    // get() would rethrow an exception from the refresh, so reaching the next line also shows that
    // an invalidated refresh returns an outcome instead of throwing.
    const FealtRefreshOutcome outcome = running.get();
    EXPECT_FALSE(outcome.admitted);
    EXPECT_EQ(state->snapshot(), before);
    EXPECT_EQ(data->cache("fealt_leaderboard"), Value::list({}));

    coordinator->close();
    const std::size_t sent = account.request_count();
    // After close the refresh is turned away before any request, so not even the catalog is
    // fetched.
    const FealtRefreshOutcome closed = coordinator->refresh(Value::map({}));
    EXPECT_FALSE(closed.admitted);
    EXPECT_EQ(account.request_count(), sent);
}

// Nobody is chosen in the first half, so the number of catalog requests equals the number of
// executions.
TEST_F(FealtRefresh, IdenticalRefreshesShareOneExecution) {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> catalogs{0};
    account.handle("GET", "/fealt/network/catalog", [&](const test::LoggedRequest&) {
        // Only the first catalog request blocks. The counter also protects the promise, since a
        // second set_value would throw.
        if (catalogs.fetch_add(1) == 0) {
            entered.set_value();
            released.wait();
        }
        return Answer{.body = json_text(refresh_catalog("fealt-network-v3", {refresh_leader("101", "A#1")}))};
    });
    auto first = std::async(std::launch::async, [&] { return coordinator->refresh(Value::map({})); });
    // Waits until the first refresh is inside the catalog request, so that the second finds an
    // execution to join.
    entered.get_future().wait();
    auto second = std::async(std::launch::async, [&] { return coordinator->refresh(Value::map({})); });
    // Different options make this a different request, so it must run on its own and not share the
    // result of the first.
    auto third = std::async(std::launch::async,
                            [&] { return coordinator->refresh(Value::map({}), {.download_snapshots = false}); });
    // Nothing signals that the second call has joined, so the pause gives it time before the first
    // is released.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    release.set_value();
    const FealtRefreshOutcome a = first.get();
    const FealtRefreshOutcome b = second.get();
    const FealtRefreshOutcome c = third.get();
    EXPECT_EQ(a.request_id, b.request_id);
    EXPECT_TRUE(a.value.same(b.value));
    EXPECT_NE(c.request_id, a.request_id);
    // Three calls, two executions: the first two share one catalog request and the third makes its
    // own.
    EXPECT_EQ(catalogs.load(), 2);

    // A decoder that asks for the same refresh from inside.
    FealtCircleRefreshCoordinator* inner = nullptr;
    // The decoder runs inside the outer refresh and asks for the same key again. Waiting for that
    // result would mean waiting for itself, so an error is expected instead of a hang.
    auto recursive = make_coordinator({.orsendi_decoder = [&](const Value&, std::string_view) {
        return inner->refresh(Value::map({})).value;
    }});
    // The decoder captures the pointer by reference, so it can be filled in after construction,
    // but it must be set before the refresh starts.
    inner = recursive.get();
    // The decoder runs only if there is a package to decode, which takes a chosen player.
    fealt({"101"});
    const Value catalog = refresh_catalog("fealt-network-v3", {refresh_leader("101", "A#1")});
    (void)serve_package(7, Value::map({{"101", refresh_player(3)}}));
    account.handle("GET", "/fealt/network/catalog",
                   [&](const test::LoggedRequest&) { return Answer{.body = json_text(catalog)}; });
    test::expect_error<StateError>([&] { (void)recursive->refresh(Value::map({})); },
                                   "Recursive artifact request for the same key");
}

// Legacy follows: a personal snapshot of one deck row, rows skipped on purpose
// except with a registry that names the deck.
class FealtLegacyRefresh : public FealtRefresh {
protected:
    Value follow(std::int64_t season, std::int64_t latest) {
        return Value::map({{"target_id", 1001},
                           {"battle_tag", "Ash"},
                           {"battle_tag_normalized", "ash"},
                           {"current_season_id", season},
                           {"latest_revision", latest}});
    }
    void serve_follows(Value::Items follows) {
        // The served count is 0 on purpose of contrast: the tests expect a summary count of 1, so
        // the count comes from the follows themselves while the limit of 25 is taken over.
        serve_catalog(Value::map({{"follows", Value::list(std::move(follows))}, {"count", 0}, {"limit", 25}}));
    }
    static std::string iso(double seconds) {
        // Fractions of a second are cut off before scaling to microseconds, so bucket ends fall on
        // whole seconds.
        const auto at = UtcTime(IsoMicroseconds(static_cast<std::int64_t>(seconds) * 1000000));
        return iso_utc_text(at);
    }
    std::vector<std::int64_t> decoded;
    // Replaces the snapshot decoder with one that notes the order of revisions and returns one row
    // for each. Ids such as "fealt:1001:r2" keep the rows of different revisions apart.
    FealtRefreshConfig recording() {
        return {.snapshot_decoder = [this](const Value&, const Value&, const Value&, std::int64_t revision) {
            decoded.push_back(revision);
            return Value::list({Value::map({{"id", "fealt:1001:r" + std::to_string(revision)},
                                            {"author_id", 1001},
                                            {"fealt_revision", revision},
                                            {"fealt_season_id", 3}})});
        }};
    }
    const Value named_registry = Value::map({{"classifier_display", Value::map({{"mask_bits", 16}})}});
};

TEST_F(FealtLegacyRefresh, RevisionsPagingAndSeasons) {
    coordinator = make_coordinator(recording());
    serve_follows({follow(3, 3)});
    account.route("GET", "/api/personal/Ash/history",
                  Answer{.body = json_text(Value::map({{"publications", Value::list({
                                                            Value::map({{"revision", 3}, {"bucket_end", iso(T0)}}),
                                                            Value::map({{"revision", 2}, {"bucket_end", iso(T0 - 86400)}}),
                                                            Value::map({{"revision", 1}, {"bucket_end", iso(T0 - 40 * 86400)}}),
                                                        })}}))});
    // Only revisions 3 and 2 have a route; revision 1 has none, as it must not be requested.
    account.route("GET", "/api/personal/Ash/revisions/3", Answer{.body = R"({"type": "personal_snapshot"})"});
    account.route("GET", "/api/personal/Ash/revisions/2", Answer{.body = R"({"type": "personal_snapshot"})"});
    const FealtRefreshOutcome outcome = coordinator->refresh(named_registry);
    EXPECT_EQ(decoded, (std::vector<std::int64_t>{2, 3}));  // ascending; the 40-day-old one is not fetched
    EXPECT_EQ(state->snapshot()->revisions(), parse_json(R"({"ash": {"season_id": 3, "revision": 3}})"));
    EXPECT_EQ(state->snapshot()->records().size(), 2U);
    // The decoder does not set this key, so the refresh itself must have tagged the row with the
    // normalised battle tag.
    EXPECT_EQ(state->snapshot()->records().at(0)["fealt_target_key"], Value("ash"));
    EXPECT_EQ(state->snapshot()->summary(), parse_json(R"({"count": 1, "limit": 25})"));
    EXPECT_EQ(state->snapshot()->friends().at(0)["id"], Value(1001));
    EXPECT_EQ(outcome.value["downloaded_revisions"], Value(2));

    // A new season drops the old rows; latest revision 0 records the entry without a request.
    const std::size_t sent = account.request_count();
    serve_follows({follow(4, 0)});
    (void)coordinator->refresh(named_registry);
    EXPECT_EQ(account.request_count(), sent + 1);  // the catalog only
    EXPECT_EQ(state->snapshot()->records(), Value::list({}));
    EXPECT_EQ(state->snapshot()->revisions(), parse_json(R"({"ash": {"season_id": 4, "revision": 0}})"));

    // A page that repeats its cursor.
    serve_follows({follow(4, 9)});
    // The same answer comes back for each page, so the cursor stays at 9 and never moves to older
    // revisions. The refresh must stop with an error instead of looping.
    account.route("GET", "/api/personal/Ash/history",
                  Answer{.body = json_text(Value::map({{"publications", Value::list({Value::map({{"revision", 9}})})},
                                                       {"next_before_revision", 9}}))});
    test::expect_error<ValueError>([&] { (void)coordinator->refresh(named_registry); },
                                   "Fealt history pagination did not advance");
}

TEST_F(FealtLegacyRefresh, WithoutADisplayModelTheRevisionEntryStays) {
    coordinator = make_coordinator(recording());
    // Starts from stored revision 1 while the catalog offers 2, so a history request would be due
    // if the registry had a display model.
    ASSERT_TRUE(state->commit({.fields = {{"revisions", parse_json(R"({"ash": {"season_id": 3, "revision": 1}})")}}}));
    serve_follows({follow(3, 2)});
    const std::size_t sent = account.request_count();
    const FealtRefreshOutcome outcome = coordinator->refresh(Value::map({}));
    EXPECT_TRUE(outcome.admitted);
    EXPECT_EQ(account.request_count(), sent + 1);  // no history request
    // The entry stays at 1 and does not jump to 2, so the skipped revision is not recorded as
    // fetched.
    EXPECT_EQ(state->snapshot()->revisions(), parse_json(R"({"ash": {"season_id": 3, "revision": 1}})"));
    EXPECT_EQ(state->snapshot()->friends().size(), 1U);
    EXPECT_TRUE(decoded.empty());
}

}  // namespace
}  // namespace lorvane::fealt
