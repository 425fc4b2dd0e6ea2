// The welcome dialog's background work through the real account store, the
// real readers over real history files, a public runtime of universe 13 and
// the account server's history routes on loopback HTTPS.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "account/api_test_kit.h"
#include "account/published/publication_kit.h"
#include "account/server/api.h"
#include "account/server/api_error.h"
#include "base/error.h"
#include "base/json.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "features/onboarding/onboarding_flow.h"
#include "runtime/profile/profile_paths.h"
#include "store/fake_account_server.h"
#include "store/imports/saved_log_kit.h"
#include "store/persistent_data.h"
#include "store/uploads/history_upload_availability.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/published_runtime.h"

namespace lorvane::onboarding {
namespace {

namespace fs = std::filesystem;
using namespace account::test_kit;

// Runs the dialog's three background bodies, prepare_universe, import_source_body and
// local_history_body, against a temporary profile. SetUp publishes a runtime on the public server,
// sets the account server's default allowance and fills services, through which the bodies reach
// both clients, the store and the history locator. A test first places history files or changes
// what a server answers, then prepares. The paths, reports and registry of that outcome are the
// input of the import bodies. Checks then compare the outcome with what the store kept and with
// the requests the servers recorded.
class OnboardingBodies : public ::testing::Test, protected ApiWorld {
protected:
    test::PublishedRuntime runtime =
        test::PublishedRuntime::from_card_list(test::shared_fixture(CARDS_240397), 13, "u-35", "35.2");
    test::FakeAccountServer account_server{pki.issue({"127.0.0.1"}, pki.ca_a())};
    test::TempDir places;
    // The account folder is derived from this id, and the quota store is later asked for the same
    // id as the text "5".
    Value user = Value::map({{"id", Value(5)}});
    OnboardingServices services;
    // Collects the texts reported through prepare(). It is not cleared between calls, so a second
    // prepare() in one test adds to it.
    std::vector<std::string> progress;

    void SetUp() override {
        // This version comes back as direct_stats_version 41 in the prepared registry.
        runtime.set_stats(41, stats_of(13));
        runtime.add_classifier(12, changed(classifier_of(13, 12), {{"mask_bits", universe_13().cards["mask_bits"]}}));
        // The bootstrap entry here has no card_count. Tests that need eligible games replace this
        // timeline through serve_eligible_timeline.
        runtime.set_timeline(Value::map(
            {{"bootstrap", Value::map({{"patch_number", "35.2"}, {"effective_at", "2014-01-01T00:00:00Z"}})},
             {"patches", Value::list({})},
             {"universe_id", 13},
             {"collection_hash", runtime.collection_hash()},
             {"mask_bits", universe_13().cards["mask_bits"]}}));
        // Stats, classifier and timeline are all set before this call; serve_eligible_timeline
        // likewise serves again after it changes the timeline.
        runtime.serve(public_server);
        account_server.history_status(status_of("u-35", true, false));

        services.api = account::Api::create(account_server.origin(), "T", options());
        services.public_client = public_api();
        services.public_client->enable_public_cache(profile.path());
        services.root = profile.path();
        // The folder depends on the API's base address and the user's id, so services.api has to
        // exist by now.
        services.account_folder = runtime::resolve_profile_paths(profile.path()).account(services.api->base(), user["id"]).root();
        // SQLite does not create missing parent folders, so the folder is made before the store is
        // opened on a file in it.
        fs::create_directories(services.account_folder);
        services.store = std::make_shared<store::PersistentDataManager>(services.account_folder / "matches.sqlite3");
        services.quota_store = std::make_shared<store::HistoryUploadQuotaStore>(services.store);
        services.catalog = std::make_shared<cards::MetadataCatalogRepository>(
            profile.path(), nullptr, std::nullopt, std::nullopt, std::shared_ptr<runtime::DatasetVersionRegistry>());
        // Both roots lie in the temporary folder, so histories installed on the machine running
        // the test cannot be picked up, and nothing is detected until a test places files.
        services.locator = store::HistorySourceLocator{places.path() / "roaming", places.path() / "home"};
        // A fixed time keeps results that depend on the clock equal from run to run.
        services.clock = [] { return 1776946500.0; };
    }

    static Value status_of(const std::string& uid, bool can_start, bool can_resume) {
        return Value::map({{"universe_uid", uid}, {"can_start", can_start}, {"can_resume", can_resume}});
    }

    // DeckStats.xml in the roaming HDT folder.
    void place_hdt() {
        const fs::path folder = services.locator.hdt_default();
        fs::create_directories(folder);
        // copy_file throws when the target exists, so a test can call this helper only once.
        fs::copy_file(test::shared_fixture("hdt/2019-2023/DeckStats.xml"), folder / "DeckStats.xml");
    }
    // Saved sessions with Power logs (and the real session without one)
    // under a configured game folder.
    fs::path place_game() {
        const fs::path install = store::saved_log_kit::build_install(places.path());
        (void)services.store->cache(CAPTURE_SETTINGS_KEY, Value::map({{"path", install.string()}}));
        // The setting holds the install folder, but the preparation reports the Logs folder below
        // it, so that one is returned for comparison.
        return install / "Logs";
    }

    // A timeline whose bootstrap entry carries the universe's card count, so
    // the HDT file's Ranked Standard games of 2019 to 2023 are eligible.
    Value serve_eligible_timeline() {
        // Compared with the timeline of SetUp, the bootstrap entry gains patch_type, card_count
        // and an empty changed_positions. The value is returned because the upload tests also put
        // it into the account server's start answer.
        const Value timeline = Value::map(
            {{"bootstrap", Value::map({{"patch_number", "35.2"},
                                       {"effective_at", "2014-01-01T00:00:00Z"},
                                       {"patch_type", "bootstrap"},
                                       {"card_count", runtime.card_count()},
                                       {"changed_positions", Value::list({})}})},
             {"patches", Value::list({})},
             {"universe_id", 13},
             {"collection_hash", runtime.collection_hash()},
             {"mask_bits", universe_13().cards["mask_bits"]}});
        runtime.set_timeline(timeline);
        // Called again so that the public server offers the changed timeline. Tests do this before
        // prepare(), whose registry feeds the import.
        runtime.serve(public_server);
        return timeline;
    }

    OnboardingPreparation prepare() {
        return prepare_universe(services, user, [this](const std::string& text) { progress.push_back(text); });
    }
    [[nodiscard]] std::int64_t records(const OnboardingPreparation& outcome, std::string_view provider) const {
        return report_record_count(outcome.reports, provider);
    }
    // Counts the allowance requests that reached the account server; each comparison adds 1 for a
    // match and 0 otherwise.
    [[nodiscard]] std::int64_t status_requests() {
        std::int64_t count = 0;
        for (const auto& request : account_server.server().requests()) count += request.target == HISTORY_STATUS_PATH;
        return count;
    }
};

TEST_F(OnboardingBodies, PreparationStoresTheRegistryAndReadsBothSources) {
    place_hdt();
    const fs::path logs = place_game();
    const OnboardingPreparation outcome = prepare();

    EXPECT_FALSE(outcome.returning);
    EXPECT_EQ(outcome.registry["universe_uid"], Value("u-35"));
    EXPECT_EQ(outcome.registry["direct_stats_version"], Value(41));
    // The registry handed to the dialog and the one kept in the store must be the same value,
    // since the next preparation compares the universe with the stored one.
    EXPECT_EQ(services.store->cache(CARD_UNIVERSE_REGISTRY_KEY), outcome.registry);
    EXPECT_EQ(outcome.allowance["can_start"], Value(true));
    // The allowance is kept per user and universe, here under "5" and "u-35".
    EXPECT_EQ(services.quota_store->snapshot("5", "u-35").payload, outcome.allowance);
    EXPECT_GT(records(outcome, PROVIDER_HDT), 0);
    EXPECT_GT(records(outcome, PROVIDER_HEARTHSTONE), 0);
    EXPECT_EQ(outcome.paths[std::string(PROVIDER_HDT)], Value(services.locator.hdt_default().string()));
    EXPECT_EQ(outcome.paths[std::string(PROVIDER_HEARTHSTONE)], Value(logs.string()));
    // The whole list is compared, so this fixes the order, HDT before Hearthstone, and rules out
    // further texts.
    EXPECT_EQ(progress, (std::vector<std::string>{std::string(DISCOVERING_HDT), std::string(DISCOVERING_HEARTHSTONE)}));
    EXPECT_EQ(OnboardingViewModelBuilder::preparation(outcome), OUTCOME_CHOICES);
}

// The account file may open while the card collection is requested: the
// preparation takes the store only once the server has answered, and a file
// that cannot open is the failure reported before an unreachable server.
TEST_F(OnboardingBodies, ThePreparationTakesTheStoreOnceTheCollectionRequestIsAnswered) {
    // A second owner keeps the opened store alive while services.store is empty, so that the
    // callback can put it back.
    const std::shared_ptr<store::PersistentDataManager> opened = services.store;
    services.store.reset();
    std::size_t requests_then = 0;
    const OnboardingPreparation outcome = prepare_universe(services, user, {}, [&] {
        // Read inside the callback, the count tells how many requests had arrived when the
        // preparation asked for the store. A count taken after the return could not show the
        // order.
        requests_then = public_server.request_count();
        services.store = opened;
    });
    EXPECT_GT(requests_then, 0U);
    EXPECT_EQ(opened->cache(CARD_UNIVERSE_REGISTRY_KEY), outcome.registry);
    EXPECT_EQ(outcome.registry["universe_uid"], Value("u-35"));
}

TEST_F(OnboardingBodies, AnAccountFileThatCannotOpenFailsBeforeAnUnreachableServer) {
    // With the server stopped the collection request cannot succeed either, so two errors compete.
    // The exact text checked below shows that the callback's error is the one that gets out.
    public_server.stop();
    services.store.reset();
    std::string failure;
    try {
        (void)prepare_universe(services, user, {}, [] { throw StateError("the account file is locked"); });
    } catch (const std::exception& e) {
        failure = e.what();
    }
    EXPECT_EQ(failure, "the account file is locked");
}

TEST_F(OnboardingBodies, NothingDetectedIsEmptyAndAFailedReaderCountsNone) {
    OnboardingPreparation outcome = prepare();
    EXPECT_EQ(outcome.paths[std::string(PROVIDER_HDT)], Value());
    EXPECT_EQ(outcome.paths[std::string(PROVIDER_HEARTHSTONE)], Value());
    // A discovery text is reported only for a source that was found, so none appears here.
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(OnboardingViewModelBuilder::preparation(outcome), OUTCOME_EMPTY);

    // A history file that is no history: the source is found, its read fails.
    const fs::path folder = services.locator.hdt_default();
    fs::create_directories(folder);
    // The stream is a temporary: it is closed at the end of this statement, and the text is on
    // disk before the next preparation reads it.
    std::ofstream(folder / "DeckStats.xml") << "not xml at all";
    outcome = prepare();
    // The failed read does not fail the preparation. It counts as zero records, and the outcome
    // stays empty although a file exists.
    EXPECT_EQ(records(outcome, PROVIDER_HDT), 0);
    EXPECT_EQ(OnboardingViewModelBuilder::preparation(outcome), OUTCOME_EMPTY);
}

// The history file is placed although the universe is already completed, so the returning outcome
// does not come from a lack of sources.
TEST_F(OnboardingBodies, ACompletedUniverseReturnsWithoutAskingForTheAllowance) {
    place_hdt();
    const Value completed = Value::map({{"at", 1776900000.5}});
    (void)services.store->cache(std::string(ONBOARDING_COMPLETED_PREFIX) + "u-35", completed);
    const OnboardingPreparation outcome = prepare();
    EXPECT_TRUE(outcome.returning);
    // The returning path still stores the fresh registry, and the completion mark checked next
    // stays as it was.
    EXPECT_EQ(services.store->cache(CARD_UNIVERSE_REGISTRY_KEY)["universe_uid"], Value("u-35"));
    EXPECT_EQ(services.store->cache(std::string(ONBOARDING_COMPLETED_PREFIX) + "u-35"), completed);
    EXPECT_EQ(status_requests(), 0);
    EXPECT_EQ(OnboardingViewModelBuilder::preparation(outcome), OUTCOME_RETURNING);
}

// A stored registry of another universe, or one without identity, resets the
// store behind a backup and empties the public cache; a damaged one is none.
TEST_F(OnboardingBodies, AnotherStoredUniverseResetsTheStore) {
    struct Case {
        const char* name;
        Value stored;
        bool reset;
    };
    // A map with content resets unless its universe_uid is the text "u-35": a missing, null or
    // numeric uid counts as another universe. An empty map or a list counts as no stored registry,
    // so nothing is reset.
    const std::vector<Case> cases{
        {"another uid", Value::map({{"universe_uid", "u-34"}}), true},
        {"no uid", Value::map({{"universe_id", 12}}), true},
        {"same uid", Value::map({{"universe_uid", "u-35"}}), false},
        {"a null uid", Value::map({{"universe_uid", Value()}}), true},
        {"a uid that is no text", Value::map({{"universe_uid", 35}}), true},
        {"an empty registry", Value::map({}), false},
        {"no map", Value::list({Value("u-34")}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one account folder. Without this removal the backup of "no uid" would
        // still be there in "same uid", which expects none.
        for (const auto& entry : fs::directory_iterator(services.account_folder)) {
            if (entry.path().filename().string().starts_with("matches-before-universe-change-")) fs::remove_all(entry);
        }
        (void)services.store->cache(CARD_UNIVERSE_REGISTRY_KEY, c.stored);
        (void)services.store->cache("onboarding_completed:u-34", Value::map({{"at", 1.0}}));
        (void)services.store->cache("onboarding_source:u-34", Value("hdt"));
        // An entry of the public cache left from the stored universe.
        const fs::path cached = runtime::resolve_profile_paths(profile.path()).public_cache(
                                    services.public_client->base()) / "stale-universe.json";
        // The preparation may not have created this cache folder yet, and opening a file in a
        // missing folder would fail without a sound.
        fs::create_directories(cached.parent_path());
        std::ofstream(cached) << "{}";
        const OnboardingPreparation outcome = prepare();
        EXPECT_EQ(fs::exists(cached), !c.reset);
        // Reset or not, the stored value is replaced by the registry just prepared.
        EXPECT_EQ(services.store->cache(CARD_UNIVERSE_REGISTRY_KEY), outcome.registry);
        bool backup = false;
        for (const auto& entry : fs::directory_iterator(services.account_folder)) {
            backup = backup || entry.path().filename().string().starts_with("matches-before-universe-change-");
        }
        EXPECT_EQ(backup, c.reset);
        // A key without an entry reads as an empty list, so equality means that the old universe's
        // mark is gone. In cases without a reset the mark has to survive.
        EXPECT_EQ(services.store->cache("onboarding_completed:u-34") == Value::list({}), c.reset);
        EXPECT_EQ(services.store->cache("onboarding_source:u-34") == Value::list({}), c.reset);
    }
}

// The runtime is u-35 but the allowance names u-36, so the two servers disagree about the current
// universe. The single status request shows that the preparation fails at once instead of asking
// again.
TEST_F(OnboardingBodies, AnAllowanceAboutAnotherUniverseFails) {
    account_server.history_status(status_of("u-36", true, false));
    test::expect_error<ValueError>([&] { (void)prepare(); }, UNIVERSE_BEING_UPDATED);
    EXPECT_EQ(status_requests(), 1);
}

// The saved games of older universes are found but none is eligible in this
// one: the import ends before any upload request.
TEST_F(OnboardingBodies, ASourceWithoutEligibleMatchesIsNotUploaded) {
    place_game();
    const OnboardingPreparation outcome = prepare();
    // Records must exist first; otherwise the error below could come from an empty source instead
    // of from eligibility.
    ASSERT_GT(records(outcome, PROVIDER_HEARTHSTONE), 0);
    std::vector<std::string> seen;
    test::expect_error<ValueError>(
        [&] {
            (void)import_source_body(services, user, PROVIDER_HEARTHSTONE,
                                     outcome.paths[std::string(PROVIDER_HEARTHSTONE)].as_string(),
                                     outcome.reports[std::string(PROVIDER_HEARTHSTONE)], outcome.registry,
                                     [&](const std::string& text) { seen.push_back(text); });
        },
        NO_ELIGIBLE_MATCHES);
    EXPECT_TRUE(account_server.history_requests().empty());
    // The connecting text belongs to the upload, so its absence confirms that the import stopped
    // earlier.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), std::string(CONNECTING_MATCHES)), 0);
}

TEST_F(OnboardingBodies, LocalHistoryImportsTheSavedLogsWithoutUpload) {
    place_game();
    const OnboardingPreparation outcome = prepare();
    ASSERT_GT(records(outcome, PROVIDER_HEARTHSTONE), 0);
    const Value report = local_history_body(services, outcome.paths[std::string(PROVIDER_HEARTHSTONE)].as_string(),
                                            outcome.reports[std::string(PROVIDER_HEARTHSTONE)], outcome.registry, {});
    EXPECT_EQ(report["provider"], Value("hearthstone"));
    EXPECT_GT(report["found"].as_int(), 0);
    // The games are counted as found, yet the report says local-only with 0 uploaded, and the
    // account server saw no history request.
    EXPECT_EQ(report["status"], Value("local-only"));
    EXPECT_EQ(report["uploaded"], Value(0));
    EXPECT_TRUE(account_server.history_requests().empty());
}

}  // namespace
}  // namespace lorvane::onboarding

namespace lorvane::onboarding {
namespace {

constexpr const char* ONBOARDING_UPLOAD_ID = "7d444840-9dc0-11d1-b245-5ffdce74fad2";

// The real HDT file's eligible games go up as the universe's one history
// upload: start, the batches, finish; the allowance is used up afterwards.
TEST_F(OnboardingBodies, AnEligibleSourceIsUploadedAsTheHistoryUpload) {
    const Value timeline = serve_eligible_timeline();
    account_server.history_next_import_id(ONBOARDING_UPLOAD_ID);
    // The start answer names the same universe and timeline as the public runtime, so both sides
    // judge the games by the same data.
    account_server.history_start_fields(Value::map({{"universe_uid", "u-35"}, {"timeline", timeline}}));
    place_hdt();
    const OnboardingPreparation outcome = prepare();
    ASSERT_GT(records(outcome, PROVIDER_HDT), 0);
    std::vector<std::string> seen;
    const Value uploaded = import_source_body(services, user, PROVIDER_HDT,
                                              outcome.paths[std::string(PROVIDER_HDT)].as_string(),
                                              outcome.reports[std::string(PROVIDER_HDT)], outcome.registry,
                                              [&](const std::string& text) { seen.push_back(text); });
    EXPECT_EQ(uploaded["import_id"], Value(ONBOARDING_UPLOAD_ID));
    EXPECT_GT(uploaded["uploaded"].as_int(), 0);
    EXPECT_EQ(uploaded["uploaded"], uploaded["eligible"]);
    const std::vector<std::string> paths = account_server.history_paths();
    // Three is the least a complete upload needs: start, one batch and finish.
    ASSERT_GE(paths.size(), 3U);
    EXPECT_EQ(paths.front(), "/imports/hdt/start");
    EXPECT_EQ(paths.back(), "/imports/hdt/finish");
    // Each batch body is parsed and its entries are added up. For example, batches of 50 and 20
    // games would give 70, which has to equal the uploaded number.
    std::int64_t sent = 0;
    for (const auto& [index, bodies] : account_server.history_parts()) {
        for (const std::string& body : bodies) sent += static_cast<std::int64_t>(parse_json(body).size());
    }
    EXPECT_EQ(sent, uploaded["uploaded"].as_int());
    // Read from the local quota store, so the finished upload was also recorded on this side.
    EXPECT_TRUE(services.quota_store->snapshot("5", "u-35").used());
    const auto connecting = std::find(seen.begin(), seen.end(), std::string(CONNECTING_MATCHES));
    ASSERT_NE(connecting, seen.end());
    EXPECT_EQ(seen.back(), std::string(RECOGNIZING_DECKS));
}

// A server that refuses the upload because the universe changed: the error
// keeps the server's code, which the dialog turns into a restart.
TEST_F(OnboardingBodies, AnUploadRefusedForAnotherUniverseCarriesTheCode) {
    const Value timeline = serve_eligible_timeline();
    account_server.history_start_fields(Value::map({{"universe_uid", "u-35"}, {"timeline", timeline}}));
    // Only the start route is scripted; the 409 answer arrives before any batch could be sent.
    account_server.history_script(
        "/imports/hdt/start",
        {test::FakeAccountServer::status(
            409, R"({"error":{"code":"IMPORT_UNIVERSE_CHANGED","message":"The card universe changed"}})")});
    place_hdt();
    const OnboardingPreparation outcome = prepare();
    try {
        (void)import_source_body(services, user, PROVIDER_HDT, outcome.paths[std::string(PROVIDER_HDT)].as_string(),
                                 outcome.reports[std::string(PROVIDER_HDT)], outcome.registry, {});
        ADD_FAILURE() << "the upload was not refused";
    } catch (const account::ApiError& error) {
        // Stops the test here when the code is absent, because the next lines dereference the
        // optional.
        ASSERT_TRUE(error.code().has_value());
        EXPECT_EQ(*error.code(), UNIVERSE_CHANGED_CODE);
        const std::string text = onboarding_failure_text(error.what(), "ApiError", *error.code());
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for the prefix.
        EXPECT_EQ(text.rfind(std::string(UNIVERSE_CHANGED_PREFIX), 0), 0U) << text;
        // The dialog counts as connected here, and an ordinary failure would lead back to the
        // sources. The prefix is what selects the restart.
        EXPECT_EQ(OnboardingViewModelBuilder::error(text, true).action, ACTION_RESTART_UNIVERSE);
    }
}

}  // namespace
}  // namespace lorvane::onboarding
