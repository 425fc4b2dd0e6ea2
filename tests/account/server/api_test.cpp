/*
 * Drives the Api client against loopback servers, one for the public origin and one for the
 * account origin, and judges it by its results and by the requests the servers saw. Public reads
 * start from the manifest, which gives the universe and the entries that artifact paths are built
 * from, then go through the cache, the download and the checks. The fixtures share the servers,
 * the test clock and the profile directory of ApiWorld. Their helpers publish a good entry with
 * chosen changes, so a test breaks one rule at a time. Request counts matter throughout, because
 * they show whether an answer was fetched, reused or refused before a transfer.
 */
#include "account/server/api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "account/account_test_kit.h"
#include "account/api_test_kit.h"
#include "account/session/connection_settings.h"
#include "base/sha256.h"
#include "support/expect_error.h"

namespace lorvane::account {
namespace {

using test::Answer;
using namespace test_kit;

// Pins the wording itself. Tests further down that compare with the constants would still pass if
// a text were edited.
TEST(Api, FixedTexts) {
    EXPECT_EQ(PUBLICATION_NOT_READY_PREFIX, "Publication not ready: ");
    EXPECT_EQ(INVALID_CARD_POPULARITY_MANIFEST, "Invalid card popularity manifest");
    EXPECT_EQ(CARD_POPULARITY_CHECKSUM_MISMATCH, "Card popularity checksum mismatch");
    EXPECT_EQ(CARD_POPULARITY_VERSION_MISMATCH, "Card popularity version mismatch");
    EXPECT_EQ(CARD_POPULARITY_NOT_CONFIGURED, "Card popularity validation is not configured");
    EXPECT_EQ(ORSENDI_WAITING, "Waiting for Orsendi publication in the current universe");
    EXPECT_EQ(ORSENDI_UNIVERSE_CHANGED, "ORSENDI_UNIVERSE_CHANGED");
    EXPECT_EQ(INVALID_PUBLIC_ORSENDI_MANIFEST, "Invalid public Orsendi manifest");
    EXPECT_EQ(PUBLIC_ORSENDI_IDENTITY_MISMATCH, "Public Orsendi snapshot identity mismatch");
    EXPECT_EQ(MATCH_UPLOAD_WAITING, "Match upload is waiting for the server retry interval");
}

// A bad origin is refused before there is any request, so the error has no status. A good one
// loses its outer spaces and trailing slash but keeps its port and the case of its host.
TEST(Api, CreateNormalisesTheOriginOrFailsAsApiError) {
    const ApiError refused = api_error_of([] { (void)Api::create("http://example.com"); });
    EXPECT_STREQ(refused.what(), "Use HTTPS for an online server; HTTP is only allowed on localhost");
    EXPECT_EQ(refused.status(), std::nullopt);
    EXPECT_EQ(api_error_of([] { (void)Api::create("https://example.com/x"); }).what(), ORIGIN_HAS_PATH);

    const auto api = Api::create("  https://Example.com:8443/ ", "tok");
    EXPECT_EQ(api->base(), "https://Example.com:8443");
    EXPECT_EQ(api->token(), "tok");
    EXPECT_EQ(api->transport_token_lease()->origin, "https://Example.com:8443");
    EXPECT_EQ(api->public_cache(), nullptr);
    EXPECT_EQ(api->network_cache_root(), nullptr);
}

// GoogleTest builds a new fixture for each test, so servers, clock and request counts start fresh
// every time.
class ApiTest : public ::testing::Test, protected ApiWorld {};

// The two servers publish different versions, 41 on the public one and 1 on the account one, so
// the version that comes back tells which origin was read.
TEST_F(ApiTest, ManifestReadsGoThroughThePublicRuntimeSource) {
    const auto pub = public_api();
    const auto acc = account_api();
    serve_manifest(runtime_manifest({{"stats", Value::map({{"version", 41}})}}));
    account.file("/manifest", json_text(runtime_manifest({{"stats", Value::map({{"version", 1}})}})));

    // Before a source is set the account instance reads its own origin.
    EXPECT_EQ(acc->get_public_manifest()["stats"]["version"], Value(1));
    EXPECT_EQ(account.request_count(), 1u);

    // From here the account instance takes its manifest from pub. The two reads below cost one
    // public request between them, because pub keeps the manifest after the first, and the account
    // server sees nothing new.
    acc->set_public_runtime_source(pub);
    EXPECT_EQ(acc->get_stats_active(), Value::map({{"version", 41}}));
    EXPECT_EQ(pub->get_public_manifest()["stats"]["version"], Value(41));
    EXPECT_EQ(targets(public_server), std::vector<std::string>{"GET /manifest"});
    EXPECT_EQ(account.request_count(), 1u);

    // Invalidation reaches both: the public one now and the own one once the source is gone.
    acc->invalidate_manifest();
    (void)pub->get_public_manifest();
    EXPECT_EQ(public_server.request_count(), 2u);
    // The account instance had kept its own manifest from the first read. Its count rises from 1
    // to 2 here because invalidate_manifest dropped that copy too; otherwise the read would be
    // answered without a request.
    acc->set_public_runtime_source(nullptr);
    (void)acc->get_public_manifest();
    EXPECT_EQ(account.request_count(), 2u);
}

// A key that is absent and a key whose value is not a map are treated alike: stats is missing and
// classifier is a list. The client makes up the 404 itself, since the manifest was served normally
// and no artifact was requested.
TEST_F(ApiTest, MissingPublicationsAreNotReady) {
    const auto pub = public_api();
    serve_manifest(runtime_manifest({{"classifier", Value::list({1})}}));
    for (const char* key : {"stats", "classifier"}) {
        // The key is wrapped in a string_view because comparing a plain char pointer with a
        // literal would compare addresses, not text.
        const ApiError error = api_error_of([&] {
            (void)(std::string_view(key) == "stats" ? pub->get_stats_active() : pub->get_classifier_active());
        });
        EXPECT_EQ(error.what(), std::string(PUBLICATION_NOT_READY_PREFIX) + key);
        EXPECT_EQ(error.status(), 404);
    }
    EXPECT_STREQ(api_error_of([&] { (void)pub->get_stats_active(); }).what(), "Publication not ready: stats");
    EXPECT_EQ(targets(public_server), std::vector<std::string>{"GET /manifest"});
}

// Short paths are placed under the current universe, 12 here, and get the ending of their kind:
// stats gains "public" and ".json.gz", classifier files gain ".json". A path that already starts
// with /artifacts passes unchanged.
TEST_F(ApiTest, ImmutableReadsMapShortPathsAndStayCached) {
    serve_manifest(runtime_manifest());
    struct Row {
        const char* requested;
        const char* fetched;
    };
    const Row rows[] = {
        {"/stats/versions/41", "/artifacts/universes/12/stats/public/versions/41.json.gz"},
        {"/classifier/versions/8", "/artifacts/universes/12/classifier/versions/8.json"},
        {"/catalogs/3d/versions/5", "/artifacts/universes/12/classifier/catalogs/3d/versions/5.json"},
        {"/artifacts/universes/12/cards/patches/31.2/collection.json",
         "/artifacts/universes/12/cards/patches/31.2/collection.json"},
    };
    // Each body is the artifact's own path, so the bytes that come back prove which file was read.
    for (const Row& row : rows) public_server.route("GET", row.fetched, Answer{.body = gzip(row.fetched)});

    const auto pub = public_api();
    pub->enable_public_cache(profile.path());
    const auto cache = pub->public_cache();
    // Enabling the cache again with another directory has no effect: the first cache stays in use.
    pub->enable_public_cache(dir.path());
    EXPECT_EQ(pub->public_cache(), cache);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.requested);
        EXPECT_EQ(*pub->immutable_bytes(row.requested, 1000, 1000), row.fetched);
        EXPECT_EQ(targets(public_server).back(), std::string("GET ") + row.fetched);
    }
    const std::size_t after_first_reads = public_server.request_count();
    EXPECT_EQ(*pub->immutable_bytes("/stats/versions/41", 1000, 1000), rows[0].fetched);
    EXPECT_EQ(public_server.request_count(), after_first_reads);

    // The cache key joins the universe id, its identity u-12 and the full artifact path. The file
    // name made from it is pinned because a different name would leave files already in a profile
    // unfound.
    const auto file = cache->path("12:u-12:/artifacts/universes/12/stats/public/versions/41.json.gz");
    EXPECT_EQ(file.filename(), "306b292b88dc9bada8f7f39d4eea79503d0ca62ae05a55d31129cc09ebe5f8a6.json");
    EXPECT_EQ(file.parent_path(), cache->root());
    // Immutable entries are stored with an expiry of 0. The new instance below still uses this
    // one, so 0 means no expiry rather than long expired.
    EXPECT_EQ(parse_json(test::read_file(file))["expires_at"], Value(0));

    // A new instance on the same profile needs no request at all.
    const auto again = public_api();
    // What the path mapping needs from the manifest also has to come from the profile, as not even
    // the manifest is requested.
    again->enable_public_cache(profile.path());
    EXPECT_EQ(*again->immutable_bytes("/stats/versions/41", 1000, 1000), rows[0].fetched);
    EXPECT_EQ(public_server.request_count(), after_first_reads);

    // Without a public cache every read requests.
    const auto uncached = public_api();
    (void)uncached->immutable_bytes("/stats/versions/41", 1000, 1000);
    (void)uncached->immutable_bytes("/stats/versions/41", 1000, 1000);
    EXPECT_EQ(public_server.request_count(), after_first_reads + 3);  // its manifest and two reads
}

// Holds every transfer to one path until released, and notes the threads that
// read the clock.
struct Gate {
    std::string path;
    // Guards open, arrived and clock_readers, which the reader threads and the test thread share.
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    // Counts the transfers that reached the path, so a second download shows up as 2.
    int arrived = 0;
    std::set<std::thread::id> clock_readers;

    // The returned function keeps a pointer to this Gate, so the Gate has to stay in place and
    // outlive any transport that uses it. Requests for other paths, such as the manifest, go
    // straight through.
    net::Opener opener() {
        return [this, inner = net::curl_opener()](const net::Request& request, const net::OpenOptions& options) {
            if (request.url.ends_with(path)) {
                // Waiting gives up the mutex, so other threads can still report in. The lock also
                // ends with this block, which leaves the real transfer running without it.
                std::unique_lock lock(mutex);
                ++arrived;
                changed.notify_all();
                changed.wait(lock, [&] { return open; });
            }
            return inner(request, options);
        };
    }
    void note_clock_reader() {
        std::lock_guard lock(mutex);
        clock_readers.insert(std::this_thread::get_id());
        changed.notify_all();
    }
};

class ConcurrentReads : public ApiTest {
protected:
    // The order of these members matters. The gate is initialised from the path, and pub is
    // destroyed before the gate that its transport points to.
    const std::string fetched = "/artifacts/universes/12/stats/public/versions/41.json.gz";
    Gate gate{.path = fetched};
    std::shared_ptr<Api> pub;

    // The manifest is fetched here, before any reader starts. The readers then find it kept, so
    // the artifact is the transfer left for them, and the manifest accounts for one request in the
    // counts below.
    ConcurrentReads() {
        serve_manifest(runtime_manifest());
        // The manifest client reads the clock at every read: the test clock notes who.
        clock_hook = [this] { gate.note_clock_reader(); };
        auto context = net::TlsContext::from_pem(pki.ca_a().cert_pem);
        pub = public_api(std::make_shared<const net::HttpsTransport>(gate.opener(), [context] { return context; }));
        pub->enable_public_cache(profile.path());
        (void)pub->get_public_manifest();
    }

    // Runs `read` on two threads: the second starts once the first holds the
    // transfer, and the transfer is released once the second has read the
    // manifest (and so has reached the shared read) without a transfer of its own.
    void two_readers(const std::function<void()>& read) {
        std::thread first(read);
        std::thread::id second_id;
        {
            std::unique_lock lock(gate.mutex);
            // With the first transfer held at the gate, the shared read cannot finish before the
            // second thread arrives.
            gate.changed.wait(lock, [&] { return gate.arrived == 1; });
        }
        std::thread second(read);
        // The id is taken before the join, because a joined thread no longer has one. It is needed
        // to tell the second reader from the first and from the test thread, which also read the
        // clock.
        second_id = second.get_id();
        {
            std::unique_lock lock(gate.mutex);
            gate.changed.wait(lock, [&] { return gate.clock_readers.contains(second_id); });
            // Give the second reader the moment it needs to join the first.
            (void)gate.changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return gate.arrived > 1; });
            // A failed expectation carries on, so the gate still opens and both threads are
            // joined. Leaving early would destroy running std::thread objects, which ends the
            // program.
            EXPECT_EQ(gate.arrived, 1);
            gate.open = true;
        }
        gate.changed.notify_all();
        first.join();
        second.join();
    }
};

TEST_F(ConcurrentReads, OneDownloadForBoth) {
    public_server.route("GET", fetched, Answer{.body = gzip("stats")});
    // The lambda runs on two threads, so the shared vector needs a lock.
    std::mutex mutex;
    std::vector<std::shared_ptr<const std::string>> results;
    auto read = [&] {
        auto bytes = pub->immutable_bytes("/stats/versions/41", 1000, 1000);
        std::lock_guard lock(mutex);
        results.push_back(bytes);
    };
    two_readers(read);
    ASSERT_EQ(results.size(), 2u);
    // Compares the pointers, not the text: both readers hold the same string object, which two
    // separate downloads could not give.
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(*results[0], "stats");
    EXPECT_EQ(public_server.request_count(), 2u);  // the manifest and one artifact
}

TEST_F(ConcurrentReads, OneErrorForBoth) {
    // The first request fails and the next succeeds. A second download by either reader would
    // therefore return "stats" instead of an error.
    public_server.route("GET", fetched, std::vector<Answer>{Answer{.status = 500}, Answer{.body = gzip("stats")}});
    std::mutex mutex;
    std::vector<std::exception_ptr> failures;
    std::vector<const void*> objects;
    auto read = [&] {
        try {
            (void)pub->immutable_bytes("/stats/versions/41", 1000, 1000);
        } catch (const ApiError& error) {
            std::lock_guard lock(mutex);
            // Holding the exception_ptr keeps the error object alive. Without it the memory could
            // be freed and reused, and equal addresses would no longer prove that both readers got
            // one exception.
            failures.push_back(std::current_exception());
            objects.push_back(&error);
            EXPECT_EQ(error.status(), 500);
        }
    };
    two_readers(read);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(objects[0], objects[1]);
    EXPECT_EQ(pub->public_cache()->get("12:u-12:" + fetched), nullptr);

    // Nothing was kept: the next read requests again.
    EXPECT_EQ(*pub->immutable_bytes("/stats/versions/41", 1000, 1000), "stats");
    // The manifest, the failed download and the repeat.
    EXPECT_EQ(public_server.request_count(), 3u);
}

}  // namespace
}  // namespace lorvane::account

namespace lorvane::account {
namespace {

using test::Answer;
using namespace test_kit;

// Each test publishes an entry in the manifest and reads it back against registry, the collection
// the caller holds. No public cache is enabled on pub, so a report that passes the entry checks is
// downloaded anew on each call.
class CardPopularity : public ApiTest {
protected:
    const std::string hash = "2e70d7238a20934f7a8a145e8750ee44d6e043a7a8c9b3a1a0979d640e62af8c";
    const Value registry = Value::map({{"universe_id", 12}, {"collection_hash", hash}, {"card_count", 3}});
    const std::string artifact = "/artifacts/universes/12/card-popularity/versions/3.json.gz";
    const std::string report_text = R"({"schema_version":1,"type":"card-popularity","version":3,"universe_id":12})";
    std::shared_ptr<Api> pub = public_api();

    // The entry that describes the text, with changes.
    [[nodiscard]] Value entry(const std::string& text, std::vector<Value::Entry> changes = {}) const {
        const Value good = Value::map({
            {"universe_id", 12},
            {"version", 3},
            {"key", "universes/12/card-popularity/versions/3.json.gz"},
            {"type", "card-popularity"},
            {"schema_version", 1},
            {"collection_hash", hash},
            {"card_count", 3},
            {"compressed_bytes", static_cast<std::int64_t>(gzip(text).size())},
            {"uncompressed_bytes", static_cast<std::int64_t>(text.size())},
            {"content_sha256", sha256_hex(text)},
        });
        return with(good, std::move(changes));
    }
    // Publishes the entry and serves the body as the artifact.
    void publish(const Value& popularity, const std::string& served_text) {
        serve_manifest(runtime_manifest({{"card_popularity", popularity}}));
        public_server.route("GET", artifact, Answer{.body = gzip(served_text)});
        pub->invalidate_manifest();
    }
    [[nodiscard]] std::size_t artifact_requests() const {
        std::size_t count = 0;
        // Counts by target because the manifest comes from the same server.
        for (const auto& target : targets(public_server)) count += target == "GET " + artifact ? 1 : 0;
        return count;
    }
};

// A missing, null or empty entry means there is no report yet, which is an empty result and not an
// error.
TEST_F(CardPopularity, NoEntryNoReport) {
    serve_manifest(runtime_manifest());
    EXPECT_EQ(pub->get_card_popularity(registry), std::nullopt);
    for (const Value& empty : {Value(), Value::map(std::vector<Value::Entry>{}), Value("")}) {
        publish(empty, report_text);
        EXPECT_EQ(pub->get_card_popularity(registry), std::nullopt);
    }
    EXPECT_EQ(artifact_requests(), 0u);
}

TEST_F(CardPopularity, InvalidEntriesAreRefusedBeforeAnyDownload) {
    // Each row spoils one field of a good entry. 67108865 is one byte over 64 MiB. True and 3.0
    // are refused as versions because the type has to be an integer, even where the number would
    // fit. The key has to name the entry's own version, so 4.json.gz fails for version 3, and the
    // card count and hash have to match the registry.
    const std::vector<std::vector<Value::Entry>> changes = {
        {{"compressed_bytes", 67108865}},
        {{"uncompressed_bytes", 0}},
        {{"version", true}},
        {{"version", 0}},
        {{"version", 3.0}},
        {{"universe_id", 12.0}},
        {{"key", "universes/12/card-popularity/versions/4.json.gz"}},
        {{"card_count", 4}},
        {{"collection_hash", "other"}},
        {{"type", "x"}},
        {{"schema_version", 2}},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(json_text(Value::map(change)));
        publish(entry(report_text, change), report_text);
        test::expect_error<ApiError>([&] { (void)pub->get_card_popularity(registry); }, INVALID_CARD_POPULARITY_MANIFEST);
    }
    // Unlike an empty entry, a filled one of the wrong type is an error.
    publish(Value::list({1}), report_text);
    test::expect_error<ApiError>([&] { (void)pub->get_card_popularity(registry); }, "Invalid card popularity manifest");
    EXPECT_EQ(artifact_requests(), 0u);
}

// Three different faults, met in the order of the checks: a wrong checksum, a wrong length, and a
// report that names another version.
TEST_F(CardPopularity, TheArtifactMustMatchItsEntry) {
    publish(entry(report_text, {{"content_sha256", sha256_hex("other")}}), report_text);
    test::expect_error<ApiError>([&] { (void)pub->get_card_popularity(registry); }, "Card popularity checksum mismatch");

    // One byte more than declared passes the transfer's slack but not the check.
    publish(entry(report_text), report_text + " ");
    test::expect_error<ApiError>([&] { (void)pub->get_card_popularity(registry); }, CARD_POPULARITY_CHECKSUM_MISMATCH);

    const std::string version_4 = R"({"schema_version":1,"type":"card-popularity","version":4,"universe_id":12})";
    // The size and checksum are those of this text, so both checks pass. The entry still says
    // version 3 while the report says 4, and that alone is what fails.
    publish(entry(version_4), version_4);
    test::expect_error<ApiError>([&] { (void)pub->get_card_popularity(registry); }, "Card popularity version mismatch");
}

TEST_F(CardPopularity, TheValidatorDecides) {
    publish(entry(report_text), report_text);
    std::vector<Value> seen;
    // The validator gets the parsed report and then the universe, hash and card count, and what it
    // returns is the result of the call.
    validate = [&](const Value& report, const Value& universe, const Value& collection, const Value& count) {
        seen = {report, universe, collection, count};
        return report;
    };
    EXPECT_EQ(pub->get_card_popularity(registry), parse_json(report_text));
    EXPECT_EQ(seen, (std::vector<Value>{parse_json(report_text), 12, hash, 3}));
    const auto request = public_server.requests().back();
    EXPECT_EQ(request.target, artifact);

    // An error from the validator reaches the caller with its own type and text; it is not turned
    // into an ApiError.
    validate = [](const Value&, const Value&, const Value&, const Value&) -> Value {
        throw ValueError("Popularity report belongs to another collection");
    };
    test::expect_error<ValueError>([&] { (void)pub->get_card_popularity(registry); },
                                   "Popularity report belongs to another collection");

    // Without a validator of its own the client validates with the report's
    // own rules, which this partial report fails.
    ApiOptions unconfigured = options();
    unconfigured.card_popularity_validator = nullptr;
    const auto bare = Api::create(public_server.url(""), "", unconfigured);
    test::expect_error<ValueError>([&] { (void)bare->get_card_popularity(registry); },
                                   "Popularity report belongs to another collection");
}

// The entry comes from /orsendi/active rather than from the manifest. The manifest is still
// served, because it tells the client which universe is current.
class PublicOrsendi : public ApiTest {
protected:
    const std::string artifact = "/artifacts/universes/12/orsendi/versions/3.json.gz";
    const std::string snapshot_text = R"({"version":3,"universe_id":12,"player":{"id":"p-1"},"decks":[]})";

    PublicOrsendi() { serve_manifest(runtime_manifest()); }

    // This entry has no checksum. The snapshot is tied to it by version and player id instead.
    [[nodiscard]] Value entry(std::vector<Value::Entry> changes = {}) const {
        const Value good = Value::map({
            {"type", "orsendi-publication"},
            {"universe_id", 12},
            {"version", 3},
            {"key", "universes/12/orsendi/versions/3.json.gz"},
            {"compressed_bytes", static_cast<std::int64_t>(gzip(snapshot_text).size())},
            {"uncompressed_bytes", static_cast<std::int64_t>(snapshot_text.size())},
            {"player_id", "p-1"},
        });
        return with(good, std::move(changes));
    }
    void publish(const Value& active, const std::string& snapshot) {
        public_server.route("GET", "/orsendi/active", Answer{.body = json_text(Value::map({{"active", active}}))});
        public_server.route("GET", artifact, Answer{.body = gzip(snapshot)});
    }
};

// The universe is compared before the rest of the entry is checked. An entry for universe 13 with
// a bad type is therefore reported as waiting, not as invalid, and so is a null entry. The 409 and
// its code are set by the client, since the server answered normally.
TEST_F(PublicOrsendi, AnotherUniverseWaitsEvenWhenMalformed) {
    const auto pub = public_api();
    for (const Value& active : {Value::map({{"universe_id", 13}, {"type", "x"}}), Value()}) {
        publish(active, snapshot_text);
        const ApiError error = api_error_of([&] { (void)pub->get_orsendi_public(); });
        EXPECT_STREQ(error.what(), "Waiting for Orsendi publication in the current universe");
        EXPECT_EQ(error.status(), 409);
        EXPECT_EQ(error.code(), "ORSENDI_UNIVERSE_CHANGED");
    }
}

TEST_F(PublicOrsendi, EntryAndSnapshotMustAgree) {
    const auto pub = public_api();
    for (const auto& change : std::vector<std::vector<Value::Entry>>{
             {{"type", "x"}}, {{"version", 0}}, {{"compressed_bytes", 0}}, {{"uncompressed_bytes", 67108865}},
             {{"key", "universes/12/orsendi/versions/4.json.gz"}}}) {
        SCOPED_TRACE(json_text(Value::map(change)));
        publish(entry(change), snapshot_text);
        test::expect_error<ApiError>([&] { (void)pub->get_orsendi_public(); }, INVALID_PUBLIC_ORSENDI_MANIFEST);
    }
    // Each snapshot differs from the entry in one identity field, the player or the version. Both
    // are also shorter than the entry declares, yet the identity error is the one reported.
    for (const char* snapshot : {R"({"version":3,"universe_id":12,"player":{"id":"p-2"}})",
                                 R"({"version":4,"universe_id":12,"player":{"id":"p-1"}})"}) {
        publish(entry(), snapshot);
        test::expect_error<ApiError>([&] { (void)pub->get_orsendi_public(); },
                                     "Public Orsendi snapshot identity mismatch");
    }
    EXPECT_STREQ(api_error_of([&] { (void)pub->get_orsendi_public(); }).what(), "Public Orsendi snapshot identity mismatch");
}

TEST_F(PublicOrsendi, TheSnapshotIsReadOnceTheEntryEveryTime) {
    const auto pub = public_api();
    pub->enable_public_cache(profile.path());
    publish(entry(), snapshot_text);
    EXPECT_EQ(pub->get_orsendi_public(), parse_json(snapshot_text));
    EXPECT_EQ(pub->get_orsendi_public(), parse_json(snapshot_text));
    // The first call reads the entry, then the manifest for the universe, then the snapshot. The
    // second asks for the entry again and takes the manifest and the snapshot from what was kept.
    EXPECT_EQ(targets(public_server),
              (std::vector<std::string>{"GET /orsendi/active", "GET /manifest", "GET " + artifact,
                                        "GET /orsendi/active"}));
}

class MatchUpload : public ApiTest {
protected:
    std::shared_ptr<Api> acc = account_api();
    const Value payload = Value::map({{"client_match_id", "m-1"}, {"deck", "AAE"}});
    const std::string receipt = R"({"client_match_id":"m-1","resolved":true,"patch_id":"31.2"})";

    // Setting the route again replaces the earlier answer, so a test can change the server's mind
    // between uploads.
    void answer(Answer a) { account.route("POST", "/match", std::move(a)); }
    // Counts every request to the account server, so an upload held back by the client leaves it
    // unchanged.
    [[nodiscard]] std::size_t sent() const { return account.request_count(); }
};

TEST_F(MatchUpload, TheServersRetryIntervalHoldsBackTheNextMatch) {
    answer(Answer{.status = 429, .headers = {{"Retry-After", "120"}}, .body = R"({"error":"Slow down"})"});
    const ApiError throttled = api_error_of([&] { (void)acc->submit_match(payload); });
    EXPECT_EQ(throttled.status(), 429);
    EXPECT_STREQ(throttled.what(), "Slow down");
    EXPECT_EQ(sent(), 1u);
    EXPECT_EQ(account.requests()[0].body, json_text(payload));

    // The server would accept the match from now on, so the next failure can only come from the
    // client's own waiting.
    answer(Answer{.body = receipt});
    now = T0 + 10;
    const ApiError waiting = api_error_of([&] { (void)acc->submit_match(payload); });
    EXPECT_STREQ(waiting.what(), "Match upload is waiting for the server retry interval");
    EXPECT_EQ(waiting.status(), 429);
    // The interval of 120 seconds began at T0 and 10 have passed, so 110 remain. The error reports
    // what is left, not the server's original value.
    EXPECT_DOUBLE_EQ(waiting.retry_after(), 110);
    EXPECT_EQ(sent(), 1u);

    now = T0 + 121;
    EXPECT_EQ(acc->submit_match(payload), parse_json(receipt));
    EXPECT_EQ(sent(), 2u);
}

TEST_F(MatchUpload, RetryAfterBounds) {
    // Without Retry-After there is no interval.
    answer(Answer{.status = 429});
    (void)api_error_of([&] { (void)acc->submit_match(payload); });
    (void)api_error_of([&] { (void)acc->submit_match(payload); });
    // Both uploads reached the server, so a 429 alone does not hold back the next one.
    EXPECT_EQ(sent(), 2u);

    // A longer one is kept to a day.
    answer(Answer{.status = 429, .headers = {{"Retry-After", "999999"}}});
    (void)api_error_of([&] { (void)acc->submit_match(payload); });
    answer(Answer{.body = receipt});
    // 999999 seconds are cut to 86400. One second before that limit the remaining wait is 1, and
    // at exactly T0 + 86400 the upload goes out again.
    now = T0 + 86399;
    EXPECT_DOUBLE_EQ(api_error_of([&] { (void)acc->submit_match(payload); }).retry_after(), 1);
    now = T0 + 86400;
    EXPECT_EQ(acc->submit_match(payload), parse_json(receipt));
    // Two uploads without an interval, the one that set it and the last one. The attempt at T0 +
    // 86399 was held back and does not count.
    EXPECT_EQ(sent(), 4u);
}

// With this code the server says that the client's card data is out of date, so the manifest is
// dropped for the next read to fetch anew. The invalidation passes through to the public source,
// where the count goes from 1 to 2.
TEST_F(MatchUpload, ACardStateMismatchInvalidatesTheManifest) {
    const auto pub = public_api();
    acc->set_public_runtime_source(pub);
    serve_manifest(runtime_manifest());
    (void)acc->get_public_manifest();
    (void)acc->get_public_manifest();
    EXPECT_EQ(public_server.request_count(), 1u);

    answer(Answer{.status = 409,
                  .body = R"({"error":{"code":"CARD_STATE_MISMATCH","message":"Card state changed"}})"});
    const ApiError error = api_error_of([&] { (void)acc->submit_match(payload); });
    EXPECT_STREQ(error.what(), "Card state changed [CARD_STATE_MISMATCH]");
    EXPECT_EQ(error.code(), CARD_STATE_MISMATCH);
    (void)acc->get_public_manifest();
    EXPECT_EQ(public_server.request_count(), 2u);

    // Other failures leave the manifest alone.
    answer(Answer{.status = 400, .body = R"({"error":{"code":"BAD_MATCH","message":"Bad"}})"});
    (void)api_error_of([&] { (void)acc->submit_match(payload); });
    (void)acc->get_public_manifest();
    EXPECT_EQ(public_server.request_count(), 2u);
}

TEST_F(MatchUpload, FeedbackIsPostedAsIs) {
    account.route("POST", "/api/feedback", Answer{.body = R"({"ok":true})"});
    const Value feedback = Value::map({{"message", "Zoë"}, {"rating", 5}});
    EXPECT_EQ(acc->submit_feedback(feedback), parse_json(R"({"ok":true})"));
    const auto request = account.requests().back();
    EXPECT_EQ(request.method + " " + request.target, "POST /api/feedback");
    EXPECT_EQ(request.body, R"({"message":"Zo\u00eb","rating":5})");
    EXPECT_EQ(request.header("Authorization"), "Bearer T");
}

}  // namespace
}  // namespace lorvane::account
