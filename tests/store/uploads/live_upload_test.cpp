// The live upload through the real account client against an HTTPS account
// server on loopback, with the real store on a SQLite file: one queued match
// per script of server answers, then the batch, restart and locking rules.
#include "store/uploads/live_upload.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "account/server/api.h"
#include "base/error.h"
#include "base/json.h"
#include "cards/universe/universe_validation.h"
#include "store/database/sqlite.h"
#include "store/fake_account_server.h"
#include "store/persistent_data.h"
#include "store/uploads/queued_match_migration.h"
#include "support/expect_error.h"
#include "support/published_runtime.h"
#include "support/store_records.h"
#include "support/fixtures.h"
#include "support/test_transport.h"

namespace lorvane::store {
namespace {

using test::FakeAccountServer;

// Each test queues captures in a real SQLite store, scripts the account server's answers and calls
// run on the coordinator, then compares the returned outcome with the requests the server recorded
// and the rows left in the outbox. The client and the coordinator read one shared clock, and the
// coordinator's sleep only moves that clock forward, so back-off costs no real time; a silent
// answer still costs the real account time-out. Scripts, request hooks and replaced steps have to
// be in place before run is called, because run does all its posting before it returns.
constexpr double T0 = 1781000000;

// Numbers the ids from 0 in order, so a shorter list is an exact prefix of a longer one:
// card_ids(30) is card_ids(32) without CARD_30 and CARD_31. The test of an appended universe
// depends on that.
std::vector<std::string> card_ids(int live_upload_count, const char* prefix = "CARD_") {
    std::vector<std::string> ids;
    for (int i = 0; i < live_upload_count; ++i) ids.push_back(prefix + std::to_string(i));
    return ids;
}

// Builds a validated registry whose width is two mask bits per card, so 32 ids give 64 bits and 30
// give 60. The same hash fills collection_hash and mapping_sha256, and the universe number doubles
// as the version.
Value registry_of(const std::vector<std::string>& ids, std::int64_t universe) {
    std::vector<Value> rows;
    // Each row is a one-element list because the universe declares the single column card_id.
    for (const std::string& id : ids) rows.push_back(Value::list({Value(id)}));
    const std::string hash = cards::collection_hash(ids);
    return Value::map({{"validated", true},
                       {"universe_id", universe},
                       {"card_universe_version", universe},
                       {"mask_bits", static_cast<std::int64_t>(ids.size() * 2)},
                       {"collection_hash", hash},
                       {"mapping_sha256", hash},
                       {"patch_id", "patch-" + std::to_string(universe)},
                       {"direct_classifier_version", 4},
                       {"archetype_names", Value::map({{"3", "Aggro Paladin"}, {"7", "Control Mage"}})},
                       {"universe", Value::map({{"columns", Value::list({"card_id"})}, {"cards", Value::list(rows)}})}});
}

// Reads through a connection of its own, so it sees what was committed to the file and not what
// the manager holds in memory. It returns the first column of the first row, or 0 when the query
// yields no row.
std::int64_t live_upload_count(const std::filesystem::path& path, std::string_view sql) {
    Connection connection(path, {.create = false});
    Statement statement = connection.prepare(sql);
    return statement.step() ? statement.column_int64(0) : 0;
}

// Members are destroyed in reverse order of declaration. The coordinator, store and client
// therefore go first, while the clock, the servers and the directories they use still exist;
// moving a member up or down can break that.
class LiveUpload : public ::testing::Test {
protected:
    // The coordinator gets the same client and store objects the fixture keeps. The tests change
    // the store behind the coordinator's back and compare clients by identity, so neither may be a
    // second instance.
    void SetUp() override {
        runtime.serve(public_server);
        api = make_api();
        store = std::make_shared<PersistentDataManager>(db_path());
        coordinator = make_coordinator(api, store);
    }

    // Every call returns a new client with equal settings. The clock lambda captures the fixture,
    // so a client must not outlive it, and zero jitter makes the expected waits exact numbers such
    // as 1 and 3.
    std::shared_ptr<account::Api> make_api() {
        account::ApiOptions options{.transport = transport,
                                    .wall_clock = [this] { return now.load(); },
                                    .jitter = [] { return 0.0; }};
        // The time-out bounds connecting (TLS handshake included) and every
        // stretch without a byte: on a loaded machine a handshake alone can
        // take a good part of a second, and a missed bound is a retry the
        // scripts do not expect. Only the silent answer is meant to pass it,
        // and that one never ends on its own.
        options.account_timeout = std::chrono::seconds(5);
        auto client = account::Api::create(account.origin(), "T", options);
        // The public runtime comes from a second client on another server, so its requests are
        // counted by public_server and never mix with the match requests.
        client->set_public_runtime_source(account::Api::create(public_server.url(""), "", options));
        return client;
    }

    std::shared_ptr<LiveUploadCoordinator> make_coordinator(std::shared_ptr<account::Api> client,
                                                            std::shared_ptr<PersistentDataManager> on) {
        auto made = create_live_upload_coordinator(std::move(client), std::move(on), profile.path());
        made->steps().clock = [this] { return now.load(); };
        // Records the wait and then advances the clock by it, so code that compares the time with
        // a retry deadline after sleeping finds the interval over.
        made->steps().sleep = [this](double seconds) {
            sleeps.push_back(seconds);
            now = now.load() + seconds;
        };
        // The counter goes up before the possible throw, so failed fetches count as well. The
        // lambda reads fetch_failure and fetched at call time, which lets a test change them after
        // SetUp.
        made->steps().fetch_registry = [this] {
            ++registry_fetches;
            if (fetch_failure) throw account::ApiError("Registry unavailable");
            return fetched;
        };
        return made;
    }

    [[nodiscard]] std::filesystem::path db_path() const { return dir.path() / "account" / "matches.sqlite3"; }

    // Captures i enqueued (normalised by the store) at universe 7; the ids.
    std::vector<std::string> enqueue(int from, int to, const Value& at = Value()) {
        std::vector<std::string> ids;
        for (int i = from; i < to; ++i) {
            MutableValue raw = thaw(test::write_loop_capture(i));
            const Value universe = at.is_null() ? registry : at;
            // Stamps the capture with the mapping and width of the chosen universe, the fixture's
            // registry by default. Passing an older registry is how a test makes a match stale.
            raw["mapping_sha256"] = universe["mapping_sha256"];
            raw["mask_bits"] = universe["mask_bits"];
            EXPECT_TRUE(store->enqueue_mask(freeze(std::move(raw))));
            // raw was moved from on the line before, so the id is read from a freshly built
            // capture with the same index.
            ids.push_back(test::write_loop_capture(i)["id"].as_string());
        }
        return ids;
    }

    // Counts each body the server received, including posts it answered with an error, silence or
    // a dropped connection.
    [[nodiscard]] std::size_t match_requests() const { return account.bodies().size(); }
    // A lost match keeps its outbox row with acknowledged = 0 although it is no longer pending, so
    // this count tells accepted matches from those merely finished with.
    [[nodiscard]] std::int64_t acknowledged() const {
        return live_upload_count(db_path(), "SELECT COUNT(*) FROM mask_outbox WHERE acknowledged = 1");
    }
    // Gives a null Value when the store has no such record, which lets a test check that a record
    // is gone.
    [[nodiscard]] Value stored(const std::string& id) const {
        const std::vector<std::string> ids{id};
        const auto records = store->records_by_ids(ids);
        return records.empty() ? Value() : records.front();
    }

    test::TempDir dir;
    test::TempDir profile;
    test::TempDir pki_dir;
    test::TestPki pki{pki_dir.path()};
    FakeAccountServer account{pki.issue({"127.0.0.1"}, pki.ca_a())};
    test::LoopbackServer public_server;
    std::shared_ptr<const net::HttpsTransport> transport = test::test_transport(pki);
    // Publishes the same 32 ids under universe 7 as the registry below; the two have to be changed
    // together.
    test::PublishedRuntime runtime{7, "u-7", "1", card_ids(32)};
    // Atomic because one test calls run from two threads, and both read this clock.
    std::atomic<double> now{T0};
    std::vector<double> sleeps;
    int registry_fetches = 0;
    bool fetch_failure = false;
    const Value registry = registry_of(card_ids(32), 7);
    // Initialised from registry, which therefore has to be declared first. Tests overwrite it to
    // simulate a newer universe on the server.
    Value fetched = registry;
    std::shared_ptr<account::Api> api;
    std::shared_ptr<PersistentDataManager> store;
    std::shared_ptr<LiveUploadCoordinator> coordinator;
};

// The ids 3 and 7 are keys of archetype_names in registry_of, so a receipt with these fields can
// be given names.
const Value RESOLVED = parse_json(R"({"is_resolved":true,"player_archetype_id":3,"opponent_archetype_id":7})");

TEST_F(LiveUpload, OneMatchPerScript) {
    const std::string state_changed = R"({"error":{"code":"STATE_CHANGED","message":"Card state changed"}})";
    struct Row {
        const char* name;
        std::vector<FakeAccountServer::Step> script;
        std::int64_t uploaded;
        std::vector<double> sleeps;
        std::size_t requests;
        // An empty string means that an error is expected but only its mention of JSON is checked,
        // not its full text.
        const char* error;  // nullptr when uploaded
        std::int64_t duplicates = 0;
    };
    // Three attempts are the limit. Time-outs, 408, 503, dropped connections and a receipt for
    // another id wait 1 second after the first failure and 3 after the second, while Retry-After:
    // 5 replaces the first wait with 5. A plain 409, a 422 or a body that is not JSON ends the
    // match after one request. STATE_CHANGED is also tried three times, but without any wait. Each
    // script is as long as its request count, so no answer is left over for the next row.
    const std::vector<Row> rows = {
        {"resolved", {FakeAccountServer::echo(RESOLVED)}, 1, {}, 1, nullptr},
        {"time-out then receipt",
         {FakeAccountServer::silence(std::chrono::minutes(10)), FakeAccountServer::echo()}, 1, {1}, 2, nullptr},
        {"503 three times",
         {FakeAccountServer::status(503), FakeAccountServer::status(503), FakeAccountServer::status(503)}, 0, {1, 3},
         3, "Server error 503"},
        {"429 after 5", {FakeAccountServer::status(429, "", {{"Retry-After", "5"}}), FakeAccountServer::echo()}, 1,
         {5}, 2, nullptr},
        {"409", {FakeAccountServer::status(409)}, 0, {}, 1, "Server error 409"},
        {"422", {FakeAccountServer::status(422)}, 0, {}, 1, "Server error 422"},
        {"408 then receipt", {FakeAccountServer::status(408), FakeAccountServer::echo()}, 1, {1}, 2, nullptr},
        {"not json", {FakeAccountServer::raw("not json")}, 0, {}, 1, ""},
        {"state changed three times",
         {FakeAccountServer::status(409, state_changed), FakeAccountServer::status(409, state_changed),
          FakeAccountServer::status(409, state_changed)},
         0, {}, 3, "Card state changed [STATE_CHANGED]"},
        {"receipt of another id",
         {FakeAccountServer::raw(R"({"ok":true,"client_match_id":"other"})"),
          FakeAccountServer::raw(R"({"ok":true,"client_match_id":"other"})"),
          FakeAccountServer::raw(R"({"ok":true,"client_match_id":"other"})")},
         0, {1, 3}, 3, "Invalid match receipt"},
        {"dropped then receipt", {FakeAccountServer::dropped(), FakeAccountServer::echo()}, 1, {1}, 2, nullptr, 1},
    };
    int index = 0;
    // All rows share one store and one server, so request and acknowledgement counts are compared
    // as differences. Sleeps and registry fetches are reset instead, and the growing index gives
    // every row a match of its own.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t requests_before = match_requests();
        const std::size_t manifests_before = public_server.request_count();
        const std::int64_t acknowledged_before = acknowledged();
        registry_fetches = 0;
        sleeps.clear();
        account.script(row.script);
        const std::string id = enqueue(index, index + 1).front();
        ++index;
        const Value before = stored(id);

        const UploadOutcome outcome = coordinator->run(registry);
        EXPECT_EQ(outcome.uploaded_matches, row.uploaded);
        EXPECT_EQ(outcome.lost_matches, 1 - row.uploaded);
        EXPECT_EQ(outcome.duplicates, row.duplicates);
        EXPECT_EQ(sleeps, row.sleeps);
        EXPECT_EQ(match_requests() - requests_before, row.requests);
        // Holds for lost matches too: once its attempts are used up, a match leaves the pending
        // queue and a later run does not pick it up.
        EXPECT_TRUE(store->pending_masks(10).empty());
        EXPECT_EQ(acknowledged() - acknowledged_before, row.uploaded);
        if (row.error != nullptr) {
            ASSERT_EQ(outcome.upload_errors.size(), 1U);
            EXPECT_EQ(outcome.upload_errors[0].match_id, id);
            if (*row.error != '\0') {
                EXPECT_EQ(outcome.upload_errors[0].error, row.error);
            } else {
                EXPECT_NE(outcome.upload_errors[0].error.find("JSON"), std::string::npos)
                    << outcome.upload_errors[0].error;
            }
            // A failed upload must leave the local record exactly as it was before the run.
            EXPECT_EQ(stored(id), before);
        } else {
            EXPECT_TRUE(outcome.upload_errors.empty());
        }
        if (std::string(row.name) == "resolved") {
            EXPECT_EQ(outcome.resolved, 1);
            EXPECT_EQ(stored(id)["classification_status"], Value("resolved"));
            EXPECT_EQ(stored(id)["server_classified"], Value(true));
        }
        if (std::string(row.name) == "state changed three times") {
            // Three attempts leave two gaps between them. Both counts are two, which means state
            // is refreshed before another attempt and not after the last one.
            EXPECT_EQ(public_server.request_count() - manifests_before, 2U);
            EXPECT_EQ(registry_fetches, 2);
        }
        if (std::string(row.name) == "dropped then receipt") {
            // The server kept the first post although the connection was dropped before an answer,
            // which is why the retry is reported as a duplicate. The last two bodies have to be
            // identical, so a retry resends the same content instead of building a new one.
            EXPECT_EQ(account.held().count(id), 1U);
            const auto bodies = account.bodies();
            EXPECT_EQ(bodies[bodies.size() - 1], bodies[bodies.size() - 2]);
        }
    }
}

TEST_F(LiveUpload, ALongRetryAfterLosesTheMatchAndTheNextOneWithoutARequest) {
    // A wait of 30 seconds is not slept through, unlike the 5 seconds in the table above. The
    // first match is lost after its only request, and as nothing advances the clock, the interval
    // is still open when the second match comes up, so that one is lost without being posted.
    account.script({FakeAccountServer::status(429, "", {{"Retry-After", "30"}})});
    const auto ids = enqueue(0, 2);
    const UploadOutcome outcome = coordinator->run(registry);
    EXPECT_EQ(outcome.lost_matches, 2);
    ASSERT_EQ(outcome.upload_errors.size(), 2U);
    EXPECT_EQ(outcome.upload_errors[1].match_id, ids[1]);
    EXPECT_EQ(outcome.upload_errors[1].error, "Match upload is waiting for the server retry interval");
    EXPECT_EQ(match_requests(), 1U);
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(LiveUpload, ARunSendsTheHundredOldestAndTheNextRunTheRest) {
    const auto ids = enqueue(0, 101);
    EXPECT_EQ(coordinator->run(registry).uploaded_matches, 100);
    EXPECT_EQ(match_requests(), 100U);
    // Exactly one match is left, and it is the last one queued, so the batch was taken from the
    // oldest end.
    const auto left = store->pending_masks(1);
    ASSERT_EQ(left.size(), 1U);
    EXPECT_EQ(left[0]["id"], Value(ids.back()));
    EXPECT_EQ(coordinator->run(registry).uploaded_matches, 1);
    EXPECT_EQ(match_requests(), 101U);
}

TEST_F(LiveUpload, AnEmptyQueueSendsAndFetchesNothing) {
    // The null registry would have to be fetched if it were needed. No fetch is counted, so the
    // empty queue is noticed first, yet synced_at is still filled in.
    const UploadOutcome outcome = coordinator->run(Value());
    EXPECT_EQ(outcome.legacy()["uploaded_matches"], Value(0));
    EXPECT_EQ(outcome.lost_matches + outcome.duplicates + outcome.resolved + outcome.server_pending, 0);
    EXPECT_TRUE(outcome.upload_errors.empty());
    EXPECT_EQ(match_requests(), 0U);
    EXPECT_EQ(registry_fetches, 0);
    EXPECT_FALSE(outcome.synced_at.empty());
}

TEST_F(LiveUpload, AFailedRegistryFetchKeepsEveryMatchQueued) {
    enqueue(0, 3);
    fetch_failure = true;
    // With no registry passed in, the run has to fetch one, and it fails before any post. The
    // failure is reported once for the whole run and not per match, and unlike a lost match all
    // three stay pending for the next run.
    const UploadOutcome outcome = coordinator->run(Value());
    ASSERT_EQ(outcome.upload_errors.size(), 1U);
    EXPECT_EQ(outcome.upload_errors[0].error, "Registry unavailable");
    EXPECT_EQ(store->pending_masks(10).size(), 3U);
    EXPECT_EQ(match_requests(), 0U);
}

TEST_F(LiveUpload, AStaleMatchIsWidenedToTheFetchedAppendedUniverse) {
    // The match is queued at 30 cards and 60 bits; the fetched universe keeps those cards in place
    // and appends two, giving 64 bits. Existing bit positions stay valid, so the mask only needs
    // widening.
    const Value old_universe = registry_of(card_ids(30), 7);
    fetched = registry_of(card_ids(32), 8);
    const std::string id = enqueue(0, 1, old_universe).front();
    const UploadOutcome outcome = coordinator->run(Value());
    EXPECT_EQ(outcome.uploaded_matches, 1);
    const Value body = parse_json(account.bodies().back());
    EXPECT_EQ(body["mask_bits"], Value(64));
    EXPECT_EQ(body["universe_id"], Value(8));
    EXPECT_EQ(stored(id)["mask_bits"], Value(64));
    // 64 bits are eight bytes, or 16 hex digits. The stored record is widened along with the
    // posted body, so the two agree.
    EXPECT_EQ(stored(id)["own_mask"].as_string().size(), 16U);
    EXPECT_EQ(store->cache("card_universe_registry"), fetched);
}

TEST_F(LiveUpload, AResetUniverseKeepsTheMatchLocal) {
    const std::string id = enqueue(0, 1).front();
    auto reordered = card_ids(32);
    // The universe has the same 32 cards and the same 64 bits, but the first two changed places.
    // Mask bits are read by card position, so the old mask would now name the wrong cards, and
    // matching width alone must not let it through.
    std::swap(reordered[0], reordered[1]);
    const UploadOutcome outcome = coordinator->run(registry_of(reordered, 8));
    ASSERT_EQ(outcome.upload_errors.size(), 1U);
    EXPECT_EQ(outcome.upload_errors[0].error,
              "Queued match belongs to an incompatible card universe; the match was kept local instead of being "
              "submitted stale. Queued match belongs to an incompatible card universe (new-year reset); keep it "
              "local instead of rewriting it");
    EXPECT_EQ(match_requests(), 0U);
    EXPECT_EQ(acknowledged(), 0);
}

TEST_F(LiveUpload, NothingIsPostedAgainAfterARestart) {
    enqueue(0, 3);
    // Two matches are accepted and the third uses up its three attempts, which makes five
    // requests. That total must not grow after the restart.
    account.script({FakeAccountServer::echo(), FakeAccountServer::echo(), FakeAccountServer::status(503),
                    FakeAccountServer::status(503), FakeAccountServer::status(503)});
    const UploadOutcome first = coordinator->run(registry);
    EXPECT_EQ(first.uploaded_matches, 2);
    EXPECT_EQ(first.lost_matches, 1);
    EXPECT_EQ(acknowledged(), 2);

    // The coordinator shares ownership of the store, so it has to be released first; otherwise the
    // old manager would stay alive and the file would not really be reopened.
    coordinator.reset();
    store.reset();
    store = std::make_shared<PersistentDataManager>(db_path());
    coordinator = make_coordinator(api, store);
    EXPECT_TRUE(store->pending_masks(10).empty());
    EXPECT_EQ(coordinator->run(registry).uploaded_matches, 0);
    EXPECT_EQ(match_requests(), 5U);
    // The lost match is still in the outbox, unacknowledged but not pending. That it was given up
    // on is thus kept in the database and not in the coordinator's memory.
    EXPECT_EQ(live_upload_count(db_path(), "SELECT COUNT(*) FROM mask_outbox WHERE acknowledged = 0"), 1);
}

TEST_F(LiveUpload, ChangesMadeWhileThePostIsInFlightAreKept) {
    const auto ids = enqueue(0, 2);
    account.receipt_fields(RESOLVED);
    // The hook runs while a post is being handled, so its changes land after the run has read the
    // match and before it applies the receipt. The receipts are resolved ones, so there are fields
    // that a careless write-back could restore.
    account.on_request([&](const Value& body) {
        const std::string id = body["client_match_id"].as_string();
        if (id == ids[0]) (void)store->set_deleted(stored(id), true);
        if (id == ids[1]) (void)store->clear_local_history();
    });
    const UploadOutcome outcome = coordinator->run(registry);
    EXPECT_EQ(outcome.uploaded_matches, 2);
    const std::vector<std::string> first{ids[0]};
    // Clearing the history during the second post may remove the first record as well, so both a
    // missing record and one marked deleted are accepted.
    EXPECT_TRUE(store->records_by_ids(first).empty() || store->records_by_ids(first)[0]["deleted"] == Value(true));
    EXPECT_TRUE(stored(ids[1]).is_null());
}

TEST_F(LiveUpload, RunsNeverOverlap) {
    enqueue(0, 1);
    // The sleep step is a point where a run is certain to be in progress, and the 503 in the
    // script makes sure it is reached. A nested call on the same thread must be refused, since
    // waiting for itself would never end.
    coordinator->steps().sleep = [this](double) {
        test::expect_error<StateError>([&] { (void)coordinator->run(registry); },
                                       "Live upload is already executing on this coordinator");
    };
    account.script({FakeAccountServer::status(503), FakeAccountServer::echo()});
    EXPECT_EQ(coordinator->run(registry).uploaded_matches, 1);

    // A second thread's run starts only after the first returned.
    enqueue(1, 2);
    std::promise<void> sleeping;
    std::promise<void> release;
    std::atomic<bool> second_done{false};
    // A promise can be set, and its future taken, only once, so this step may run a single time.
    // The script has one failure, and the second run finds the queue already emptied by the first.
    coordinator->steps().sleep = [&](double) {
        sleeping.set_value();
        release.get_future().wait();
    };
    account.script({FakeAccountServer::status(503), FakeAccountServer::echo()});
    std::thread first([&] { (void)coordinator->run(registry); });
    // Without this wait the second thread could start its run first, and the order checked below
    // would not be fixed.
    sleeping.get_future().wait();
    std::thread second([&] {
        (void)coordinator->run(registry);
        second_done = true;
    });
    // While the first run sleeps, the second waits for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A slow machine cannot make this check fail wrongly: a second thread that has not started yet
    // also leaves the flag false.
    EXPECT_FALSE(second_done.load());
    // Has to come before the joins, because the first run stays blocked in its sleep step until
    // then.
    release.set_value();
    first.join();
    second.join();
    EXPECT_TRUE(second_done.load());
}

TEST_F(LiveUpload, SynchronizeChecksTheCoordinatorsClient) {
    // This client has the same settings as the coordinator's but is another object, so the refusal
    // shows that identity is compared and not configuration.
    const auto other = make_api();
    test::expect_error<ValueError>([&] { (void)synchronize(other, store, registry, profile.path(), coordinator); },
                                   "Live upload coordinator belongs to another client");
    const Value legacy = synchronize(api, store, registry, profile.path(), coordinator);
    std::vector<std::string> keys;
    for (const auto& [key, value] : legacy.as_map()) keys.push_back(key);
    // Comparing vectors fixes the order of the keys as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"uploaded_matches", "lost_matches", "duplicates", "resolved",
                                              "server_pending", "upload_errors", "synced_at", "active_registry"}));
}

}  // namespace
}  // namespace lorvane::store
