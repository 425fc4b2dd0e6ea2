// Card artifacts, classifier editions and catalogs read through real Apis
// from a real public runtime on loopback.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account/account_test_kit.h"
#include "account/api_test_kit.h"
#include "account/public/card_universe_fetcher.h"
#include "account/public/classifier_artifact_fetcher.h"
#include "account/server/api.h"
#include "base/error.h"
#include "base/json.h"
#include "cards/universe/universe_validation.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/published_runtime.h"

namespace lorvane::account {
namespace {

using test::PublishedRuntime;
using namespace test_kit;

// Fixture with one published runtime and one public client. A test edits the runtime, calls
// publish() and then reads through the client.
class Fetchers : public ::testing::Test, protected ApiWorld {
protected:
    // Universe 12 and patch 31.2 reappear in the artifact keys and request targets that the tests
    // expect.
    PublishedRuntime runtime{12, "u-12", "31.2", {"CORE_A", "CORE_B", "CORE_C"}};
    std::shared_ptr<Api> pub = public_api();

    // The cache lies in the profile directory, so another client given the same path can share it.
    Fetchers() { pub->enable_public_cache(profile.path()); }

    // Call it again after an edit of the runtime: the client may still hold the manifest of the
    // previous state.
    void publish() {
        runtime.serve(public_server);
        pub->invalidate_manifest();
    }
};

TEST_F(Fetchers, CardKeys) {
    runtime.set_timeline(parse_json(R"({"bootstrap": {"effective_at": 1}, "patches": []})"));
    publish();
    EXPECT_EQ(pub->get_runtime_artifact("universes/12/cards/patches/31.2/collection.json"), runtime.collection());
    EXPECT_EQ(pub->get_runtime_artifact("universes/12/cards/timelines/31.2.json")["bootstrap"]["effective_at"],
              Value(1));
    // Taken after the valid reads, so an equal count below proves that the bad keys were refused
    // without a request.
    const std::size_t requests = public_server.request_count();

    // The keys vary one valid path: parent segments, a universe that is not a number, a query, a
    // fragment, an unknown folder, an empty file name, a leading and a trailing slash, and a digit
    // outside ASCII.
    for (const char* key : {
             "universes/12/cards/../x.json",
             "universes/x/cards/patches/a.json",
             "universes/12/cards/patches/a.json?x",
             "universes/12/cards/patches/a#b.json",
             "universes/12/cards/other/a.json",
             "universes/12/cards/patches/.json",
             "universes/12/cards/patches/a/../b.json",
             "/universes/12/cards/patches/a.json",
             "universes/12/cards/patches/a.json/",
             "universes/\xd9\xa1/cards/patches/a.json",  // an Arabic-Indic digit
         }) {
        const ApiError error = api_error_of([&] { (void)pub->get_runtime_artifact(key); });
        EXPECT_STREQ(error.what(), "Invalid card artifact path") << key;
        // No status, because the refusal comes from the client and not from an HTTP answer.
        EXPECT_EQ(error.status(), std::nullopt);
    }
    // The typed getter must apply the same path check: this patch text would climb out of the
    // patches folder, and -1 is no universe number.
    const ApiError patch = api_error_of([&] { (void)pub->get_card_collection_patch(12, "31.2/../../x"); });
    EXPECT_STREQ(patch.what(), "Invalid card artifact path");
    EXPECT_STREQ(api_error_of([&] { (void)pub->get_card_collection_patch(-1, "31.2"); }).what(),
                 "Invalid card artifact path");
    EXPECT_EQ(public_server.request_count(), requests);

    EXPECT_EQ(pub->get_card_collection_patch(12, "31.2"), Value::map({{"ok", true}, {"collection", runtime.collection()}}));

    // Every card read refuses another format before any request.
    const std::vector<std::function<void()>> reads = {
        [&] { (void)pub->get_card_collection_latest("Wild"); },
        [&] { (void)pub->get_card_collection_timeline("Wild"); },
        [&] { (void)pub->get_card_collection_active_universe("Wild"); },
        [&] { (void)pub->get_card_collection_active_patch(12, "Wild"); },
        [&] { (void)pub->get_card_collection_patch(12, "31.2", "Wild"); },
        [&] { (void)pub->get_card_collection_latest("standard"); },
    };
    // With the manifest dropped, a read that checked the format too late would have to request it
    // again and change the count.
    pub->invalidate_manifest();
    const std::size_t before = public_server.request_count();
    for (const auto& read : reads) {
        const ApiError error = api_error_of(read);
        EXPECT_STREQ(error.what(), "Unsupported format");
        EXPECT_EQ(error.status(), std::nullopt);
    }
    EXPECT_EQ(public_server.request_count(), before);
}

TEST_F(Fetchers, BadCardArtifacts) {
    // A body that is not JSON fails with the JSON reader's error.
    runtime.put_artifact(runtime.collection_key(), "not json");
    publish();
    EXPECT_THROW((void)pub->get_card_collection_latest(), ValueError);
    // EXPECT_THROW also accepts types derived from ValueError, so the read is repeated with the
    // ApiError handler first to rule that type out.
    try {
        (void)pub->get_card_collection_latest();
    } catch (const ApiError&) {
        ADD_FAILURE() << "an ApiError";
    } catch (const ValueError&) {
    }

    // A patch without a collection key is a missing member.
    std::vector<Value::Entry> patch = runtime.active_patch().as_map().entries();
    // The other members stay as they were, so the missing key is the one defect, and the error's
    // text is that key's name.
    std::erase_if(patch, [](const Value::Entry& entry) { return entry.first == "collection_key"; });
    runtime.set_manifest_member("active_patch", Value::map(std::move(patch)));
    publish();
    test::expect_error<MissingKeyError>([&] { (void)pub->get_card_collection_latest(); }, "collection_key");
}

TEST_F(Fetchers, TheRealUniverse) {
    PublishedRuntime real = PublishedRuntime::from_card_list(
        test::shared_fixture("cards/build-240397/cards.collectible.json"), 13, "u-35", "35.2");
    // Served without publish(): the client has read nothing in this test yet, so it has no older
    // manifest to drop.
    real.serve(public_server);

    const Value latest = pub->get_card_collection_latest();
    EXPECT_EQ(latest["collection"]["cards"].size(), 7898u);
    EXPECT_EQ(latest["active_universe"], real.active_universe());
    const cards::ValidatedPatchCollection checked = cards::validate_patch_collection(latest);
    // A fixed expected hash ties the test to this exact card list; replacing the fixture means
    // updating the hash and the card count together.
    EXPECT_EQ(checked.collection_hash, "fed2312ce04e8fad0fa32448275cb60208988ac139f60a337f82e4153d27f2e6");
    EXPECT_EQ(checked.universe_uid, "u-35");
    EXPECT_EQ(checked.patch_number, "35.2");

    EXPECT_EQ(pub->get_card_collection_active_universe(), Value::map({{"ok", true}, {"manifest", real.active_universe()}}));
    EXPECT_EQ(pub->get_card_collection_active_patch(13), Value::map({{"ok", true}, {"manifest", real.active_patch()}}));
    // The server's active universe is 13, so asking for the active patch of 12 is a conflict and,
    // unlike a malformed argument, carries a status.
    const ApiError changed = api_error_of([&] { (void)pub->get_card_collection_active_patch(12); });
    EXPECT_STREQ(changed.what(), "Universe changed");
    EXPECT_EQ(changed.status(), 409);

    // Without a timeline key the timeline read stops after the manifest.
    const auto fresh = public_api();
    // The new client has neither a cache nor a manifest, so its single request must be the
    // manifest; a second one would mean that it went looking for a timeline.
    const std::size_t before = public_server.request_count();
    const ApiError missing = api_error_of([&] { (void)fresh->get_card_collection_timeline(); });
    EXPECT_STREQ(missing.what(), "Verified timeline not published");
    EXPECT_EQ(missing.status(), 404);
    ASSERT_EQ(public_server.request_count(), before + 1);
    EXPECT_EQ(targets(public_server).back(), "GET /manifest");

    // Nothing the fetchers read is kept by them: a second client of the same
    // profile finds the artifact in the public cache, one without a cache asks again.
    const std::size_t cached = public_server.request_count();
    const auto again = public_api();
    again->enable_public_cache(profile.path());
    EXPECT_EQ(again->get_card_collection_latest(), latest);
    EXPECT_EQ(public_server.request_count(), cached);  // the manifest is cached and fresh too
    const auto uncached = public_api();
    EXPECT_EQ(uncached->get_card_collection_latest(), latest);
    // Two requests: the manifest, then the collection artifact.
    EXPECT_EQ(public_server.request_count(), cached + 2);
}

TEST_F(Fetchers, ClassifierEditions) {
    // Two shapes are accepted: 8 nests the edition under "classifier", 9 is the bare object. The
    // rest are refused: 10 holds null, 11 states version 7, 12 is a list and 13 has no version.
    runtime.add_classifier(8, parse_json(R"({"classifier": {"version": 8, "schema_version": 1}, "x": 1})"));
    runtime.add_classifier(9, parse_json(R"({"version": 9, "schema_version": 1})"), false);
    runtime.add_classifier(10, parse_json(R"({"classifier": null})"), false);
    runtime.add_classifier(11, parse_json(R"({"version": 7})"), false);
    runtime.add_classifier(12, parse_json(R"([12])"), false);
    runtime.add_classifier(13, parse_json(R"({"schema_version": 1})"), false);
    publish();

    // Just the nested object comes back; the wrapper and its "x" member are dropped.
    EXPECT_EQ(pub->get_classifier_version_direct(8), parse_json(R"({"version": 8, "schema_version": 1})"));
    // A version given as decimal text reads the same edition as the number.
    EXPECT_EQ(pub->get_classifier_version_direct(Value("8")), parse_json(R"({"version": 8, "schema_version": 1})"));
    EXPECT_EQ(pub->get_classifier_version_direct(9), parse_json(R"({"version": 9, "schema_version": 1})"));
    EXPECT_EQ(targets(public_server).back(), "GET /artifacts/universes/12/classifier/versions/9.json");
    for (const int version : {10, 11, 12, 13}) {
        const ApiError error = api_error_of([&] { (void)pub->get_classifier_version_direct(version); });
        EXPECT_STREQ(error.what(), "Invalid public classifier artifact") << version;
        // The artifact was delivered but its content is wrong, so there is no HTTP status to
        // report.
        EXPECT_EQ(error.status(), std::nullopt);
    }
    const std::size_t requests = public_server.request_count();
    // Zero, a negative number, text that is no number and a default Value are refused before a
    // request is made.
    for (const Value& version : {Value(0), Value(-3), Value("x"), Value()}) {
        test::expect_error<ApiError>([&] { (void)pub->get_classifier_version_direct(version); },
                                     "Invalid classifier version");
    }
    EXPECT_EQ(public_server.request_count(), requests);
}

TEST_F(Fetchers, Catalogs) {
    publish();
    // A manifest without a catalog is reported as 404, not as an invalid name.
    const ApiError unpublished = api_error_of([&] { (void)pub->get_catalog_active(); });
    EXPECT_STREQ(unpublished.what(), "Catalog not published");
    EXPECT_EQ(unpublished.status(), 404);

    // The same two shapes as for classifiers: 5 is nested, 6 is bare. Edition 7 fails, as its
    // "catalog" is a list and the version beside it is 4.
    runtime.add_catalog("3d", 5, parse_json(R"({"catalog": {"version": 5, "archetypes": []}})"));
    runtime.add_catalog("3d", 6, parse_json(R"({"version": 6, "archetypes": [1]})"), false);
    runtime.add_catalog("3d", 7, parse_json(R"({"catalog": [7], "version": 4})"), false);
    // Needed a second time, because the read above left the client with a manifest that names no
    // catalog.
    publish();
    // "3D" finds the catalog added as "3d"; the request target below shows the name in lower case.
    EXPECT_EQ(pub->get_catalog_active("3D"), Value::map({{"version", 5}}));
    EXPECT_EQ(pub->get_catalog_version("3D", 5), parse_json(R"({"version": 5, "archetypes": []})"));
    EXPECT_EQ(targets(public_server).back(), "GET /artifacts/universes/12/classifier/catalogs/3d/versions/5.json");
    EXPECT_EQ(pub->get_catalog_version("3d", 6), parse_json(R"({"version": 6, "archetypes": [1]})"));
    test::expect_error<ApiError>([&] { (void)pub->get_catalog_version("3d", 7); }, "Invalid public catalog artifact");

    // An unknown catalog name and a bad version have different messages, and neither costs a
    // request.
    const std::size_t requests = public_server.request_count();
    test::expect_error<ApiError>([&] { (void)pub->get_catalog_active("7d"); }, "Invalid catalog");
    test::expect_error<ApiError>([&] { (void)pub->get_catalog_version("7d", 5); }, "Invalid catalog");
    test::expect_error<ApiError>([&] { (void)pub->get_catalog_version("3d", 0); }, "Invalid catalog/version");
    test::expect_error<ApiError>([&] { (void)pub->get_catalog_version("3d", Value("v")); }, "Invalid catalog/version");
    EXPECT_EQ(public_server.request_count(), requests);
}

}  // namespace
}  // namespace lorvane::account
