/*
 * Checks the client that serves a decoded manifest from memory, then from the cache, and otherwise
 * from the network. A read first looks for a manifest that is fresh enough, then for a stored
 * failure less than 60 s old, and failing both sends a request, with the cached tag if there is
 * one. A good answer or a 304 renews the cached entry, and a failure starts the back-off. Time is
 * a plain variable here, set by read_at and failure_at before the call, so ages are exact.
 * invalidate drops manifest, cached entry and stored failure together.
 */
#include "account/public/public_manifest_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "account/server/api_error.h"
#include "account/public/public_manifest_decode.h"
#include "base/json.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"

namespace lorvane::account {
namespace {

using test::Answer;
using test::LoopbackServer;

constexpr double T = 1700000000;

// The defaults give a valid manifest. Different universe numbers make it a mismatch, and another
// version changes the text and with it the tag the server computes.
std::string manifest_text(int universe = 12, int patch_universe = 12, int version = 1) {
    return R"({"schema_version":1,"type":"public-runtime",)"
           R"("active_universe":{"universe_id":)" + std::to_string(universe) +
           R"(,"universe_uid":"u-12","type":"active_universe"},)"
           R"("active_patch":{"universe_id":)" + std::to_string(patch_universe) +
           R"(,"type":"active_patch","patch_number":3},"stats":{"version":)" + std::to_string(version) + "}}";
}

TEST(PublicManifestDecoder, AcceptsOnlyARuntimeManifest) {
    EXPECT_EQ(INVALID_RUNTIME_MANIFEST, "Invalid runtime manifest");
    EXPECT_EQ(MANIFEST_UNIVERSE_MISMATCH, "Runtime manifest universe mismatch");
    EXPECT_EQ(MANIFEST_304_WITHOUT_ENTRY, "304 without cached manifest");
    const std::string invalid(INVALID_RUNTIME_MANIFEST);
    const std::string mismatch(MANIFEST_UNIVERSE_MISMATCH);
    // Valid pieces: head, universe and patch, joined and closed, make an accepted manifest, so a
    // case built from them fails for the one piece it changes or leaves out.
    const std::string universe = R"("active_universe":{"universe_id":1,"universe_uid":"u"})";
    const std::string patch = R"("active_patch":{"universe_id":1})";
    const std::string head = R"({"schema_version":1,"type":"public-runtime",)";
    struct Case {
        std::string text;
        std::string failure;
    };
    // Wrong shape is reported as invalid, wrong ids as a mismatch. So a missing active_patch is
    // invalid, while an empty one, or an active_universe without a non-empty universe_uid, is a
    // mismatch. The version must be a number: "1" and true are refused, though 1.0 passes below.
    const Case cases[] = {
        {"not json", invalid},
        {"", invalid},
        {"[1]", invalid},
        {R"({"schema_version":2,"type":"public-runtime",)" + universe + "," + patch + "}", invalid},
        {R"({"schema_version":"1","type":"public-runtime",)" + universe + "," + patch + "}", invalid},
        {R"({"schema_version":true,"type":"public-runtime",)" + universe + "," + patch + "}", invalid},
        {R"({"schema_version":1,"type":"runtime",)" + universe + "," + patch + "}", invalid},
        {head + R"("active_universe":[],)" + patch + "}", invalid},
        {head + universe + "}", invalid},
        {head + R"("active_universe":{"universe_id":1},)" + patch + "}", mismatch},
        {head + R"("active_universe":{"universe_id":1,"universe_uid":""},)" + patch + "}", mismatch},
        {head + universe + R"(,"active_patch":{"universe_id":2}})", mismatch},
        {head + universe + R"(,"active_patch":{}})", mismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        test::expect_error<RuntimeManifestError>([&] { (void)PublicManifestDecoder::decode(c.text); }, c.failure);
    }
    // The same error must also be catchable as a ValueError. The client still keeps the two apart:
    // it passes on the text of a rejected manifest, but replaces that of a plain ValueError with
    // the fixed invalid text.
    test::expect_error<ValueError>([] { (void)PublicManifestDecoder::decode(manifest_text(12, 13)); },
                                   "Runtime manifest universe mismatch");
    const Value manifest = PublicManifestDecoder::decode(head + universe + "," + patch + R"(,"extra":[1]})");
    EXPECT_EQ(manifest["extra"], Value::list({1}));
    EXPECT_EQ(PublicManifestDecoder::decode(R"({"schema_version":1.0,"type":"public-runtime",)" + universe + "," +
                                            patch + "}")["type"],
              Value("public-runtime"));
}

const ApiError& api_error(const std::exception_ptr& failure) {
    // Takes a non-null pointer to an ApiError, hence the ASSERT_TRUE before its uses; other types
    // pass straight out of the rethrow.
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError& error) {
        return error;
    }
}

class ManifestClient : public ::testing::Test {
protected:
    LoopbackServer server;
    test::TempDir profile;
    // Member order matters from here on: origin needs server, cache needs profile and origin, and
    // client, built last, is handed the lock and lambdas that read the others.
    std::string origin = server.url("");
    std::shared_ptr<PublicCache> cache = std::make_shared<PublicCache>(profile.path(), origin);
    ConditionalPublicFetcher fetcher{[this] { return origin; }};
    std::atomic<double> now{T};
    std::recursive_mutex lock;

    ManifestClient() { server.file("/manifest", manifest_text()); }

    std::unique_ptr<PublicManifestClient> make_client() {
        // Clock and jitter are injected: with a fixed jitter of 10 s a manifest expires exactly
        // 300 + 10 = 310 s after its check. The cache comes through a function as well.
        return std::make_unique<PublicManifestClient>(
            [this](std::string_view path, std::string_view etag, std::optional<std::int64_t> compressed,
                   std::optional<std::int64_t> uncompressed) {
                return fetcher.fetch(path, etag, compressed, uncompressed);
            },
            [this] { return cache; }, nullptr, [this] { return now.load(); }, [] { return 10.0; }, lock);
    }
    std::unique_ptr<PublicManifestClient> client = make_client();

    Value read_at(double at, bool force = false) {
        now = at;
        return client->get(force);
    }
    [[nodiscard]] std::size_t requests() const { return server.request_count(); }
    [[nodiscard]] std::optional<std::string> last_if_none_match() const {
        return server.requests().back().header("If-None-Match");
    }
    // The ApiError the read throws; equal pointers hold the same object.
    std::exception_ptr failure_at(double at, bool force = false) {
        now = at;
        try {
            (void)client->get(force);
        } catch (const ApiError&) {
            return std::current_exception();
        }
        ADD_FAILURE() << "no error at " << at - T;
        return nullptr;
    }
};

TEST_F(ManifestClient, StaysFreshForFiveMinutesPlusJitter) {
    const Value first = read_at(T);
    EXPECT_EQ(first["stats"]["version"], Value(1));
    EXPECT_FALSE(last_if_none_match());
    // Asks for the identical stored value, not an equal one decoded again; after the revalidation
    // at 310 s only equality is required.
    EXPECT_TRUE(read_at(T + 299).same(first));
    EXPECT_EQ(requests(), 1u);

    EXPECT_EQ(read_at(T + 310), first);
    EXPECT_EQ(requests(), 2u);
    EXPECT_EQ(last_if_none_match(), LoopbackServer::etag_of(manifest_text()));

    // Forced reads reuse a manifest checked less than 60 s before.
    (void)read_at(T + 310 + 59, true);
    // The age counts from the last check at T + 310, which the 304 renewed, not from the time the
    // body arrived.
    EXPECT_EQ(requests(), 2u);
    (void)read_at(T + 310 + 60, true);
    EXPECT_EQ(requests(), 3u);
    EXPECT_TRUE(last_if_none_match());
}

TEST_F(ManifestClient, NotModifiedRenewsTheEntryInMemoryAndOnDisk) {
    (void)read_at(T);
    const CacheEntryPtr before = cache->get("/manifest");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->checked_at, T);
    EXPECT_EQ(before->expires_at, T + 310);

    const Value renewed = read_at(T + 400);  // answered 304
    EXPECT_EQ(requests(), 2u);
    EXPECT_EQ(renewed, parse_json(manifest_text()));
    // A second cache has nothing in memory, so this shows what reached the disk.
    const CacheEntryPtr after = PublicCache(profile.path(), origin).get("/manifest");
    ASSERT_TRUE(after);
    EXPECT_EQ(*after->body, manifest_text());
    EXPECT_EQ(after->etag, LoopbackServer::etag_of(manifest_text()));
    EXPECT_EQ(after->checked_at, T + 400);
    EXPECT_EQ(after->expires_at, T + 400 + 310);
    (void)read_at(T + 400 + 309);
    EXPECT_EQ(requests(), 2u);

    // A new body replaces the old one.
    server.file("/manifest", manifest_text(12, 12, 2));
    // The entry expires at T + 400 + 310, and the changed text has another tag, so the server
    // sends a full body instead of a 304.
    EXPECT_EQ(read_at(T + 400 + 310)["stats"]["version"], Value(2));
}

TEST_F(ManifestClient, AFailureIsRaisedAgainForAMinute) {
    server.route("GET", "/manifest", Answer{.status = 500, .body = R"({"error":"Down"})"});
    const std::exception_ptr first = failure_at(T);
    ASSERT_TRUE(first);
    EXPECT_STREQ(api_error(first).what(), "Down");
    EXPECT_EQ(api_error(first).status(), 500);
    EXPECT_EQ(failure_at(T + 10), first);
    EXPECT_EQ(failure_at(T + 59), first);
    EXPECT_EQ(requests(), 1u);

    client->invalidate();
    // invalidate dropped the stored failure, so this read asks the server again and restarts the
    // 60 s at T + 59. That is why the back-off ends at T + 119 below.
    EXPECT_NE(failure_at(T + 59), first);
    EXPECT_EQ(requests(), 2u);

    // The back-off ends after 60 s.
    server.file("/manifest", manifest_text());
    EXPECT_EQ(read_at(T + 59 + 60)["type"], Value("public-runtime"));
    EXPECT_EQ(requests(), 3u);
}

TEST_F(ManifestClient, AFreshManifestOutlivesAFailedForcedRead) {
    const Value stored = read_at(T);
    server.route("GET", "/manifest", Answer{.status = 500});
    // At 70 s the manifest is past the 60 s that a forced read accepts, so a request goes out. The
    // 500 answer has no error text of its own, hence the generic one.
    const std::exception_ptr failure = failure_at(T + 70, true);
    ASSERT_TRUE(failure);
    EXPECT_STREQ(api_error(failure).what(), "Server error 500");
    // Freshness is tested before the stored failure: an ordinary read may use the manifest until T
    // + 310, even inside the back-off that lasts until T + 130.
    EXPECT_TRUE(read_at(T + 80).same(stored));
    EXPECT_EQ(requests(), 2u);
    // A forced read finds the manifest too old and gets the stored failure.
    EXPECT_EQ(failure_at(T + 85, true), failure);
    EXPECT_EQ(requests(), 2u);
}

TEST_F(ManifestClient, RejectedManifestsStartTheBackOff) {
    struct Case {
        const char* name;
        Answer answer;
        std::string failure;
    };
    const Case cases[] = {
        {"universe mismatch", {.body = manifest_text(12, 13)}, "Runtime manifest universe mismatch"},
        {"not json", {.body = "<html>"}, std::string(INVALID_RUNTIME_MANIFEST)},
        {"304 without an entry", {.status = 304, .headers = {{"ETag", "\"x\""}}}, "304 without cached manifest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts at T again, so the failure of the case before, stored at T + 60, has to
        // go first.
        client->invalidate();
        server.route("GET", "/manifest", c.answer);
        const std::size_t before = requests();
        const std::exception_ptr failure = failure_at(T);
        ASSERT_TRUE(failure);
        EXPECT_EQ(api_error(failure).what(), c.failure);
        EXPECT_FALSE(api_error(failure).status());
        EXPECT_EQ(failure_at(T + 59), failure);
        EXPECT_EQ(requests(), before + 1);
        EXPECT_NE(failure_at(T + 60), failure);
        EXPECT_EQ(requests(), before + 2);
        // A refused body must not be cached, or a later client would start from it.
        EXPECT_FALSE(cache->get("/manifest"));
    }
}

TEST_F(ManifestClient, ValueAndTypeErrorsBecomeInvalidManifest) {
    for (int kind = 0; kind < 2; ++kind) {
        // A cache function that returns null is allowed: the client then works without one.
        PublicManifestClient failing(
            [kind](std::string_view, std::string_view, std::optional<std::int64_t>,
                   std::optional<std::int64_t>) -> FetchResult {
                if (kind == 0) throw ValueError("bad value");
                throw TypeError("bad type");
            },
            [] { return nullptr; }, nullptr, [] { return T; }, [] { return 0.0; }, lock);
        test::expect_error<ApiError>([&] { (void)failing.get(); }, "Invalid runtime manifest");
    }
}

TEST_F(ManifestClient, UsesTheCacheOfAnEarlierRun) {
    (void)read_at(T);
    EXPECT_EQ(requests(), 1u);

    // A new client has no decoded manifest of its own and falls back to the cached entry, still
    // fresh until T + 310.
    client = make_client();
    (void)read_at(T + 100);  // fresh on disk
    EXPECT_EQ(requests(), 1u);

    client = make_client();
    (void)read_at(T + 311);  // stale on disk: revalidated
    EXPECT_EQ(requests(), 2u);
    EXPECT_EQ(last_if_none_match(), LoopbackServer::etag_of(manifest_text()));

    // An entry checked in the future (the clock went back) is stale.
    cache->put("/manifest", manifest_text(), LoopbackServer::etag_of(manifest_text()), T + 1000, T + 2000);
    client = make_client();
    (void)read_at(T + 500);
    // The expiry at T + 2000 is not enough: a check time later than now overrules it. The tag of
    // such an entry still serves for revalidation.
    EXPECT_EQ(requests(), 3u);
    EXPECT_TRUE(last_if_none_match());

    // invalidate forgets both copies.
    client->invalidate();
    EXPECT_FALSE(cache->get("/manifest"));
    EXPECT_FALSE(std::filesystem::exists(cache->path("/manifest")));
    (void)read_at(T + 501);
    EXPECT_EQ(requests(), 4u);
    EXPECT_FALSE(last_if_none_match());
}

TEST_F(ManifestClient, ConcurrentReadersShareOneRequest) {
    // The 50 ms delay keeps the first request open while the other threads arrive; they wait for
    // it and then find a fresh manifest, the clock standing at T.
    server.route("GET", "/manifest", Answer{.body = manifest_text(), .delay = std::chrono::milliseconds(50)});
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            if (client->get()["type"] == Value("public-runtime")) ++ok;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(ok.load(), 8);
    EXPECT_EQ(requests(), 1u);
}

}  // namespace
}  // namespace lorvane::account
