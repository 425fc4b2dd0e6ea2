// Statistics with their components and the Observer artifact read through
// real Apis: the public runtime and the account server on loopback, the
// components and the Observer object on HTTPS object storage.

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "account/account_test_kit.h"
#include "account/api_test_kit.h"
#include "account/public/stats_artifact_fetcher.h"
#include "account/published/observer_artifact_decoder.h"
#include "account/published/stats_test_kit.h"
#include "account/server/api.h"
#include "base/error.h"
#include "base/json.h"
#include "publications/popularity_publication.h"
#include "publications/stats_access.h"
#include "support/expect_error.h"
#include "support/published_runtime.h"

namespace lorvane::account {
namespace {

using test::Answer;
using test::PublishedRuntime;
using namespace test_kit;

// Checks the arithmetic that turns a manifest pointer's declared sizes into read limits. The
// expected numbers give each size an allowance of at least 1 MiB (1048576 bytes), or a share of
// the size where that is larger: a tenth for compressed bytes, a fiftieth for uncompressed ones.
TEST(StatsSizeLimits, FromThePointer) {
    const auto pointer = [](Value version, Value compressed, Value uncompressed) {
        return Value::map({{"version", version}, {"compressed_bytes", compressed}, {"uncompressed_bytes", uncompressed}});
    };
    // 2000000 gains the 1 MiB floor, since a tenth is only 200000, while 60000000 gains its
    // fiftieth, 1200000, which is above the floor.
    EXPECT_EQ(stats_size_limits(pointer(41, 2000000, 60000000), 41), (StatsSizeLimits{3048576, 61200000}));
    EXPECT_EQ(stats_size_limits(pointer(41, 100, 100), 41), (StatsSizeLimits{1048676, 1048676}));
    // The version may be written as a string. Both sizes are past the floor here: 20000000 grows
    // by 2000000 and 1000000000 by 20000000.
    EXPECT_EQ(stats_size_limits(pointer("41", 20000000, 1000000000), 41), (StatsSizeLimits{22000000, 1020000000}));
    EXPECT_EQ(stats_size_limits(pointer(41, 9, 51), 41), (StatsSizeLimits{1048585, 1048627}));
    // The largest signed 64-bit value cannot take an allowance, and neither can most - 1048575,
    // because adding 1048576 already lands one past the maximum. Both must be refused rather than
    // wrap around to a negative limit.
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    // Covers a version other than the requested one, zero and negative sizes, non-numeric, null
    // and absent members, a boolean as version, sums that overflow, and a pointer that is not a
    // map. One message serves them all, so the trace prints the pointer that failed.
    const Value refused[] = {
        pointer(40, 100, 100),  pointer(41, 0, 100),          pointer(41, 100, -1),
        pointer(41, "x", 100),  pointer(41, Value(), 100),    Value::map({{"version", 41}, {"compressed_bytes", 100}}),
        pointer(true, 100, 100), pointer(41, most, 100),      pointer(41, 100, most - 1048575),
        Value::list({41}),
    };
    for (const Value& p : refused) {
        SCOPED_TRACE(write_json(p));
        test::expect_error<ApiError>([&] { (void)stats_size_limits(p, 41); }, "Invalid public stats size manifest");
    }
}

// Base classes are constructed before members, so the loopback servers exist by the time the two
// clients are created from them. The clients start before the runtime is served in the constructor
// body, and no request goes out until a test makes one.
class StatsFetch : public ::testing::Test, protected ApiWorld {
protected:
    // The fixture's publication (version 41, universe 7) split into its four components.
    const std::array<Value, 4> parts = publications::split_stats_components(cumulative_stats());
    PublishedRuntime runtime{7, "u-7", "1", {"CORE_A", "CORE_B"}};
    std::shared_ptr<Api> pub = public_api();
    std::shared_ptr<Api> acc = account_api();

    StatsFetch() {
        runtime.set_stats(41, parts[0]);
        runtime.serve(public_server);
    }

    // Stores the component on the object storage server under "/o" plus the path and lets the
    // account server answer with the ticket for it. A fetch therefore takes two requests, one to
    // each server. Calling it again for the same path replaces the earlier answer, which the
    // failure tests rely on.
    void answer_component(const char* path, const Value& component) {
        account.route("GET", path, Answer{.body = json_text(ticketed_answer(store, std::string("/o") + path, component))});
    }
    // Setting the component source is what makes the public client ask the account server at all;
    // without this call it returns the public artifact alone.
    void answer_components() {
        answer_component("/stats/legend", parts[1]);
        answer_component("/stats/decks", parts[2]);
        answer_component("/stats/decks/legend", parts[3]);
        pub->set_component_source(acc);
    }
    // Reads the manifest anew on each call, so it reflects the latest change to the runtime.
    [[nodiscard]] Value active() const { return runtime.manifest()["stats"]; }
    // Folds from left to right, starting with the first component, so the list must not be empty.
    // The order of the arguments is the order of merging.
    [[nodiscard]] static Value merged(std::initializer_list<Value> components) {
        auto it = components.begin();
        Value result = *it++;
        for (; it != components.end(); ++it) result = publications::merge_stats(result, *it);
        return result;
    }
};

// No component source is set, so the result is the first component alone and the account server
// sees no request.
TEST_F(StatsFetch, PublicArtifactAlone) {
    EXPECT_EQ(pub->get_stats_version(41, active()), parts[0]);
    EXPECT_EQ(targets(public_server),
              (std::vector<std::string>{"GET /manifest", "GET /artifacts/universes/7/stats/public/versions/41.json.gz"}));
    EXPECT_EQ(account.request_count(), 0u);

    // Without a pointer the read has no declared limits.
    const auto uncached = public_api();
    EXPECT_EQ(uncached->get_stats_version(Value("41")), parts[0]);

    // From here on the request count must stand still: a bad version or a bad size pointer is
    // refused before anything is sent.
    const std::size_t requests = public_server.request_count();
    for (const Value& version : {Value(0), Value("x"), Value()}) {
        test::expect_error<ApiError>([&] { (void)pub->get_stats_version(version, active()); },
                                     "Invalid public stats version");
    }
    for (const Value& pointer : {with(active(), {{"version", 40}}), with(active(), {{"compressed_bytes", 0}}),
                                 with(active(), {{"uncompressed_bytes", "x"}})}) {
        test::expect_error<ApiError>([&] { (void)pub->get_stats_version(41, pointer); },
                                     "Invalid public stats size manifest");
    }
    EXPECT_EQ(public_server.request_count(), requests);
}

// Only the compressed size in the pointer is lowered; the uncompressed size stays as published, so
// the compressed limit alone decides the outcome.
TEST_F(StatsFetch, TheDeclaredCompressedSizeBoundsTheRead) {
    // A pointer of 100 compressed bytes allows 100 + 1 MiB: a gzip member
    // padded after its end to exactly that many bytes is read, one byte more is refused.
    const std::string member = gzip(json_text(parts[0]));
    const Value pointer = with(active(), {{"compressed_bytes", 100}});
    const std::string key = "universes/7/stats/public/versions/41.json.gz";
    // 100 + 1048576 = 1048676 is the last size that may be read, and 1048677 is the first that may
    // not. The zero bytes after the gzip member change the transfer size but not the decoded
    // content.
    for (const std::size_t size : {std::size_t{1048676}, std::size_t{1048677}}) {
        std::string padded = member;
        padded.resize(size, '\0');
        runtime.put_artifact(key, padded);
        runtime.serve(public_server);
        // A new client for each size starts without anything remembered from the previous round;
        // only the cache directory in the profile is common to both.
        const auto fresh = public_api();
        fresh->enable_public_cache(profile.path());
        // The cache key joins universe id, universe uid and artifact path, so equal paths in
        // different universes do not collide.
        const std::string cache_key = "7:u-7:/artifacts/" + key;
        if (size == 1048676) {
            EXPECT_EQ(fresh->get_stats_version(41, pointer), parts[0]);
            // Both rounds use the same cache key. Without clearing, the artifact kept by this
            // round could answer the next one, and the oversized body would never be read.
            fresh->public_cache()->clear();
        } else {
            test::expect_error<ApiError>([&] { (void)fresh->get_stats_version(41, pointer); },
                                         "Public artifact exceeds its declared compressed size");
            // The failed read kept nothing.
            EXPECT_EQ(fresh->public_cache()->get(cache_key), nullptr);
        }
    }
    // A publication of another version at that path.
    runtime.put_artifact(key, gzip(json_text(with(parts[0], {{"version", 40}}))));
    runtime.serve(public_server);
    // No pointer is passed, so no size check can step in: the refusal comes from the version 40
    // inside the artifact differing from the 41 asked for.
    test::expect_error<ApiError>([&] { (void)public_api()->get_stats_version(41); }, "Invalid public stats artifact");
}

// The merged result must equal both the complete fixture and a fold of the four parts, and the
// request list fixes the order: legend, decks, then decks for legend.
TEST_F(StatsFetch, ComponentsMergeInClientOrder) {
    answer_components();
    const Value result = pub->get_stats_version(41, active());
    EXPECT_EQ(result, five_v1_stats());
    EXPECT_EQ(result, merged({parts[0], parts[1], parts[2], parts[3]}));
    EXPECT_EQ(targets(account), (std::vector<std::string>{"GET /stats/legend?version=41", "GET /stats/decks?version=41",
                                                          "GET /stats/decks/legend?version=41"}));
    for (const auto& request : account.requests()) EXPECT_EQ(request.header("Authorization"), "Bearer T");
    // One download for each component; the public artifact comes from the public server instead.
    EXPECT_EQ(store.request_count(), 3u);

    // Each component alone, through the account client.
    EXPECT_EQ(acc->get_legend_stats(41), parts[1]);
    EXPECT_EQ(acc->get_deck_stats(41), parts[2]);
    // The second argument selects the legend variant of the deck statistics, the component served
    // at /stats/decks/legend.
    EXPECT_EQ(acc->get_deck_stats(41, true), parts[3]);
}

// These four statuses mean that the account may not or cannot have the component. The read still
// succeeds with whatever else was merged.
TEST_F(StatsFetch, RefusedComponentsAreLeftOut) {
    answer_components();
    for (const int status : {404, 401, 403, 409}) {
        SCOPED_TRACE(status);
        account.route("GET", "/stats/decks/legend", Answer{.status = status, .body = R"({"error":"no"})"});
        EXPECT_EQ(pub->get_stats_version(41, active()), merged({parts[0], parts[1], parts[2]}));
    }
    // The legend deck route still answers 409 from the last round of the loop, so two components
    // are missing now. A refusal in the first one must not stop the request for the decks.
    account.route("GET", "/stats/legend", Answer{.status = 404});
    EXPECT_EQ(pub->get_stats_version(41, active()), merged({parts[0], parts[2]}));
}

// A failure outside the four tolerated statuses must reach the caller; returning partial
// statistics here would hide it. Each step replaces only the last component, so the ones before it
// merge normally first.
TEST_F(StatsFetch, OtherFailuresEndTheRead) {
    answer_components();
    account.route("GET", "/stats/decks/legend", Answer{.status = 500});
    const ApiError error = api_error_of([&] { (void)pub->get_stats_version(41, active()); });
    EXPECT_STREQ(error.what(), "Server error 500");
    EXPECT_EQ(error.status(), 500);

    // A component whose rows disagree with rows already merged.
    MutableValue conflicting = thaw(parts[1]);
    // Changes the third column of the first row in each non-empty "a" cell of the legend
    // component. Served as the legend deck component, it repeats rows already merged from parts[1]
    // but with different counts, which the merge refuses with a ValueError.
    for (auto& [window, cohorts] : conflicting["stats"].entries()) {
        for (auto& [cohort, cells] : cohorts.entries()) {
            if (cells["a"].items().empty()) continue;
            cells["a"].at(0).at(2) = 999;
        }
    }
    answer_component("/stats/decks/legend", freeze(conflicting));
    test::expect_error<ValueError>([&] { (void)pub->get_stats_version(41, active()); }, "Stats component counts mismatch");

    // A downloaded component of another version, or of another universe than announced.
    answer_component("/stats/decks/legend", with(parts[3], {{"version", 40}}));
    const ApiError identity = api_error_of([&] { (void)pub->get_stats_version(41, active()); });
    EXPECT_STREQ(identity.what(), "Stats component identity mismatch");
    // The mismatch is found after a successful download, so the error carries no HTTP status,
    // unlike the 500 above.
    EXPECT_EQ(identity.status(), std::nullopt);
    // Here the payload is intact and the announcement is wrong: the answer names universe 8 while
    // the downloaded component belongs to universe 7.
    account.route("GET", "/stats/decks/legend",
                  Answer{.body = json_text(ticketed_answer(store, "/o/x", parts[3], {{"universe_id", 8}}))});
    test::expect_error<ApiError>([&] { (void)pub->get_stats_version(41, active()); }, "Stats component identity mismatch");

    // A download that breaks its ticket's bound reaches the caller as the transfer's error.
    account.route("GET", "/stats/decks/legend",
                  Answer{.body = json_text(ticketed_answer(store, "/o/y", parts[3], {{"uncompressed_bytes", 10}}))});
    EXPECT_THROW((void)pub->get_stats_version(41, active()), ValueError);
}

// The account server answers /observer with either the artifact itself or a ticket for an object
// in storage; the tests choose through the body they pass to answer().
class ObserverFetch : public ::testing::Test, protected ApiWorld {
protected:
    const Value artifact = parse_json(R"({"schema_version": 1, "version": 5, "universe_id": 13, "bucket_seconds": 1800,
        "rows": [["legend", "MAGE", 12, "active", "Big Mage", 5]], "series": [[0, 0, 2]]})");
    std::shared_ptr<Api> acc = account_api();

    void answer(const Value& body) { account.route("GET", "/observer", Answer{.body = json_text(body)}); }
};

TEST_F(ObserverFetch, InlineAndTicketedArtifacts) {
    answer(artifact);
    // An inline artifact comes without a separate announcement, so it is decoded with no identity
    // to compare against.
    EXPECT_EQ(acc->get_observer(), ObserverArtifactDecoder::decode(artifact));
    EXPECT_EQ(targets(account), std::vector<std::string>{"GET /observer"});
    EXPECT_EQ(account.requests().front().header("Authorization"), "Bearer T");

    answer(test::observer_answer(store, "/obs/5", artifact));
    const Value decoded = acc->get_observer();
    EXPECT_EQ(decoded, ObserverArtifactDecoder::decode(artifact, parse_json(R"({"version": 5, "universe_id": 13})")));
    // Still one download after two reads: the inline answer never went to object storage.
    EXPECT_EQ(store.request_count(), 1u);
    // A frozen tree: an editing caller thaws it.
    EXPECT_TRUE(thaw(decoded).is_map());
}

TEST_F(ObserverFetch, IdentityBeforeDecoding) {
    // This artifact is wrong twice, in its universe and in a bucket width the decoder refuses.
    // Getting the identity error proves that the identity is compared first.
    const Value other_universe = with(artifact, {{"universe_id", 12}, {"bucket_seconds", 3600}});
    answer(test::observer_answer(store, "/obs/5", other_universe, {{"universe_id", 13}}));
    ApiError error = api_error_of([&] { (void)acc->get_observer(); });
    EXPECT_STREQ(error.what(), "Observer artifact identity mismatch");
    EXPECT_EQ(error.status(), std::nullopt);

    // The ticket announces version 6 while the stored artifact says 5.
    answer(test::observer_answer(store, "/obs/6", artifact, {{"version", 6}}));
    EXPECT_STREQ(api_error_of([&] { (void)acc->get_observer(); }).what(), "Observer artifact identity mismatch");

    // A matching identity is decoded, and the decoder's refusal becomes an ApiError.
    answer(test::observer_answer(store, "/obs/5", with(artifact, {{"bucket_seconds", 3600}})));
    error = api_error_of([&] { (void)acc->get_observer(); });
    EXPECT_STREQ(error.what(), "Unsupported Observer bucket width");
    EXPECT_EQ(error.status(), std::nullopt);
    // An inline artifact has its decoder errors turned into an ApiError in the same way as a
    // downloaded one.
    answer(with(artifact, {{"schema_version", 2}}));
    EXPECT_STREQ(api_error_of([&] { (void)acc->get_observer(); }).what(), "Unsupported Observer schema");
}

// Builds a report with the publishing code and reads it back through the client, so a change to
// the report's shape on one side alone fails here.
TEST(CardPopularityThroughTheClient, ARealReportValidates) {
    ApiWorld world;
    PublishedRuntime runtime{12, "u-12", "3", {"CORE_A", "CORE_B", "CORE_C", "CORE_D"}};
    namespace popularity = publications::popularity;
    popularity::RollingEvidence state;
    const Value event = Value::map({{"universe_id", 12}, {"played_at", T0 - 60}, {"player_deck_mask", "Bw=="},
                                    {"user_id", "9"}, {"result", "WON"}, {"rank_league", "GOLD"}});
    // Fatal on failure, because a report built without this evidence would not test the validation
    // of a real one.
    ASSERT_TRUE(popularity::record_evidence(state, event, T0, 12, 4));
    // The report takes the runtime's own collection hash and card count, since the client compares
    // both sides with the registry it is given.
    const Value report = popularity::build_report(state, 12, runtime.collection_hash(), 4, 2, T0);
    runtime.set_card_popularity(report);
    runtime.serve(world.public_server);

    ApiOptions options = world.options();
    options.card_popularity_validator = nullptr;  // the client's own validation
    const auto pub = Api::create(world.public_server.url(""), "", options);
    const Value registry =
        Value::map({{"universe_id", 12}, {"collection_hash", runtime.collection_hash()}, {"card_count", 4}});
    EXPECT_EQ(pub->get_card_popularity(registry), report);
    // The report was built for 4 cards, so a registry of 5 must refuse it.
    const Value other = with(registry, {{"card_count", 5}});
    test::expect_error<ApiError>([&] { (void)pub->get_card_popularity(other); }, "Invalid card popularity manifest");
}

}  // namespace
}  // namespace lorvane::account
