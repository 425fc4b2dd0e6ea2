#include "ui/onboarding/onboarding.h"

#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "account/api_test_kit.h"
#include "account/session/account_state_store.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "runtime/profile/profile_paths.h"
#include "store/database/sqlite.h"
#include "store/persistent_data.h"
#include "support/published_runtime.h"

namespace lorvane::ui {
namespace {

namespace fs = std::filesystem;

constexpr int ONBOARDING_WAIT_MS = 30000;

struct OnboardingWorld : account::test_kit::ApiWorld {
    lorvane::test::PublishedRuntime runtime{13, "u-35", "35.2", {"CORE_A", "CORE_B", "CORE_C"}};
    std::shared_ptr<account::Api> api = account::Api::create("https://account.example", "T");
    Value user = Value::map({{"id", Value(std::int64_t{42})}});
    std::shared_ptr<account::AccountStateStore> state =
        std::make_shared<account::AccountStateStore>(profile.path().string());

    [[nodiscard]] fs::path account_folder() const {
        return runtime::resolve_profile_paths(profile.path()).account(api->base(), user["id"]).root();
    }

    // Runs a dialog of a new session (a new account store, as every start
    // makes) until it has accepted itself.
    std::unique_ptr<Onboarding> run() {
        // A later start: the public manifest of the last one is no longer fresh.
        fs::remove_all(profile.path() / "http_cache");
        state = std::make_shared<account::AccountStateStore>(profile.path().string());
        auto dialog = std::make_unique<Onboarding>(api, user, profile.path(), public_server.url(""), state,
                                                   OnboardingOptions{transport});
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->result() == QDialog::Accepted; }, ONBOARDING_WAIT_MS));
        EXPECT_TRUE(dialog->preparation().has_value());
        EXPECT_TRUE(dialog->writes().idle());
        return dialog;
    }

    [[nodiscard]] Value stored_registry() const {
        const store::PersistentDataManager store(account_folder() / "matches.sqlite3");
        return store.cache(UNIVERSE_REGISTRY_KEY);
    }
};

TEST(Onboarding, PreparesTheActiveUniverseAndAcceptsItself) {
    OnboardingWorld world;
    world.runtime.serve(world.public_server);
    const auto dialog = world.run();
    EXPECT_EQ(dialog->preparation()->error, "");
    EXPECT_FALSE(dialog->preparation()->reset);
    EXPECT_EQ(world.stored_registry()["universe_uid"], Value("u-35"));

    // Another universe published later: the account store is reset behind a backup.
    world.runtime = lorvane::test::PublishedRuntime{14, "u-36", "36.0", {"CORE_A", "CORE_D"}};
    world.runtime.serve(world.public_server);
    const auto again = world.run();
    EXPECT_EQ(again->preparation()->error, "");
    EXPECT_TRUE(again->preparation()->reset);
    EXPECT_EQ(world.stored_registry()["universe_uid"], Value("u-36"));
    bool backup = false;
    for (const auto& entry : fs::directory_iterator(world.account_folder())) {
        backup = backup || entry.path().filename().string().starts_with("matches-before-universe-change-");
    }
    EXPECT_TRUE(backup);
}

TEST(Onboarding, AFailedPreparationKeepsTheStoredRegistryAndStillAccepts) {
    OnboardingWorld world;
    world.runtime.serve(world.public_server);
    (void)world.run();
    const Value before = world.stored_registry();
    ASSERT_EQ(before["universe_uid"], Value("u-35"));

    // A universe that the manifest's checks refuse (it has no identity).
    world.runtime = lorvane::test::PublishedRuntime{15, "", "37.0", {"CORE_A"}};
    world.runtime.serve(world.public_server);
    const auto dialog = world.run();
    EXPECT_FALSE(dialog->preparation()->error.empty());
    EXPECT_EQ(world.stored_registry(), before);
}

// A stored registry that no longer parses counts as none: no reset, and the
// fresh registry replaces it.
TEST(Onboarding, ADamagedStoredRegistryIsReplaced) {
    OnboardingWorld world;
    world.runtime.serve(world.public_server);
    (void)world.run();
    store::Connection(world.account_folder() / "matches.sqlite3")
        .exec("UPDATE cache SET body = '{\"universe_uid\": ' WHERE key = 'card_universe_registry'");
    EXPECT_THROW((void)world.stored_registry(), ValueError);
    const auto dialog = world.run();
    EXPECT_EQ(dialog->preparation()->error, "");
    EXPECT_FALSE(dialog->preparation()->reset);
    EXPECT_EQ(world.stored_registry()["universe_uid"], Value("u-35"));
}

// While it prepares, the dialog shows the connecting stage over its busy bar.
TEST(Onboarding, ShowsTheConnectingStageWhilePreparing) {
    OnboardingWorld world;
    world.runtime.serve(world.public_server);
    Onboarding dialog(world.api, world.user, world.profile.path(), world.public_server.url(""), world.state,
                      OnboardingOptions{world.transport});
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Orsendi \u00b7 Your journey begins"));
    EXPECT_EQ(dialog.status->text(), QStringLiteral("Finding your recent matches\u2026"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.status->text().startsWith(QStringLiteral("Step 1 of 2")); },
                                ONBOARDING_WAIT_MS));
    EXPECT_FALSE(dialog.enter->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.result() == QDialog::Accepted; }, ONBOARDING_WAIT_MS));
}

}  // namespace
}  // namespace lorvane::ui
