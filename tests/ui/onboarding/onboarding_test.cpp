// The welcome dialog end to end: a public runtime of the 240397 card list and
// the account server's history routes on loopback HTTPS, a real account store
// in a temporary profile, the real HDT file and saved logs under a test
// locator, the real worker thread and the dialog offscreen.

#include "ui/onboarding/onboarding.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "account/api_test_kit.h"
#include "account/published/publication_kit.h"
#include "account/session/account_state_store.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "runtime/calculation/operation_state.h"
#include "runtime/profile/profile_paths.h"
#include "store/database/sqlite.h"
#include "store/fake_account_server.h"
#include "store/imports/saved_log_kit.h"
#include "store/persistent_data.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/published_runtime.h"
#include "ui/core/command_group.h"
#include "ui/onboarding/source_button.h"
#include "ui/support/show_counter.h"

namespace lorvane::ui {
namespace {

namespace fs = std::filesystem;
using namespace account::test_kit;

constexpr int ONBOARDING_WAIT_MS = 60000;
constexpr double ONBOARDING_NOW = 1776946500.25;

struct OnboardingWorld : ApiWorld {
    lorvane::test::PublishedRuntime runtime =
        lorvane::test::PublishedRuntime::from_card_list(lorvane::test::shared_fixture(CARDS_240397), 13, "u-35",
                                                        "35.2");
    lorvane::test::FakeAccountServer account_server{pki.issue({"127.0.0.1"}, pki.ca_a())};
    lorvane::test::TempDir places;
    Value user = Value::map({{"id", Value(5)}, {"battle_tag", Value("Wanderer#1")}});
    std::shared_ptr<account::Api> api = account::Api::create(account_server.origin(), "T", options());
    std::shared_ptr<account::AccountStateStore> state =
        std::make_shared<account::AccountStateStore>(profile.path().string());
    std::shared_ptr<store::PersistentDataManager> store;
    store::HistorySourceLocator locator{places.path() / "roaming", places.path() / "home"};
    Value timeline;

    // With `eligible`, the timeline's bootstrap carries the universe's card
    // count, so the HDT file's Ranked Standard games count; without it every
    // game is found but none is eligible.
    explicit OnboardingWorld(bool eligible = false) {
        runtime.set_stats(41, stats_of(13));
        runtime.add_classifier(12, changed(classifier_of(13, 12), {{"mask_bits", universe_13().cards["mask_bits"]}}));
        std::vector<Value::Entry> bootstrap{{"patch_number", "35.2"}, {"effective_at", "2014-01-01T00:00:00Z"}};
        if (eligible) {
            bootstrap.emplace_back("patch_type", "bootstrap");
            bootstrap.emplace_back("card_count", runtime.card_count());
            bootstrap.emplace_back("changed_positions", Value::list({}));
        }
        timeline = Value::map({{"bootstrap", Value::map(std::move(bootstrap))},
                               {"patches", Value::list({})},
                               {"universe_id", 13},
                               {"collection_hash", runtime.collection_hash()},
                               {"mask_bits", universe_13().cards["mask_bits"]}});
        runtime.set_timeline(timeline);
        runtime.serve(public_server);
        account_server.history_status(allowance(true, false));
        account_server.history_start_fields(Value::map({{"universe_uid", "u-35"}, {"timeline", timeline}}));
        (void)state->start_session(user);
        fs::create_directories(account_folder());
        store = std::make_shared<store::PersistentDataManager>(account_folder() / "matches.sqlite3");
    }

    static Value allowance(bool can_start, bool can_resume, const std::string& uid = "u-35") {
        return Value::map({{"universe_uid", uid}, {"can_start", can_start}, {"can_resume", can_resume}});
    }

    [[nodiscard]] fs::path account_folder() const {
        return runtime::resolve_profile_paths(profile.path()).account(api->base(), user["id"]).root();
    }

    void place_hdt() const {
        fs::create_directories(locator.hdt_default());
        fs::copy_file(lorvane::test::shared_fixture("hdt/2019-2023/DeckStats.xml"),
                      locator.hdt_default() / "DeckStats.xml");
    }
    void place_game() const {
        const fs::path install = store::saved_log_kit::build_install(places.path());
        (void)store->cache("capture", Value::map({{"path", install.string()}}));
    }

    std::unique_ptr<Onboarding> make(std::string origin = {}) {
        OnboardingOptions options;
        options.transport = transport;
        options.store = store;
        options.locator = locator;
        options.clock = [] { return ONBOARDING_NOW; };
        return std::make_unique<Onboarding>(api, user, profile.path(),
                                            origin.empty() ? public_server.url("") : origin, state, options);
    }

    [[nodiscard]] Value completed() const { return store->cache("onboarding_completed:u-35"); }
    [[nodiscard]] std::int64_t status_requests() {
        std::int64_t count = 0;
        for (const auto& request : account_server.server().requests()) count += request.target == "/imports/hdt/status";
        return count;
    }
};

bool onboarding_accepted(const Onboarding& dialog) {
    return QTest::qWaitFor([&] { return dialog.result() == QDialog::Accepted; }, ONBOARDING_WAIT_MS);
}

// The choices are up: the skip button shows and nothing runs.
bool onboarding_choices(const Onboarding& dialog) {
    return QTest::qWaitFor([&] { return !dialog.skip->isHidden() && !dialog.flow().busy(); }, ONBOARDING_WAIT_MS);
}

bool onboarding_idle(const Onboarding& dialog) {
    return QTest::qWaitFor([&] { return !dialog.flow().busy(); }, ONBOARDING_WAIT_MS);
}

// A universe whose onboarding is done: the fresh registry is stored and the
// dialog accepts by itself, without the allowance, choices or a new key.
TEST(Onboarding, ACompletedUniverseAcceptsWithoutChoices) {
    OnboardingWorld world;
    world.place_hdt();
    const Value done = Value::map({{"at", 1776900000.5}});
    (void)world.store->cache("onboarding_completed:u-35", done);
    const auto dialog = world.make();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Orsendi \u00b7 Your journey begins"));
    EXPECT_EQ(dialog->status->text(), QStringLiteral("Finding your recent matches\u2026"));
    ASSERT_TRUE(onboarding_accepted(*dialog));
    EXPECT_EQ(world.store->cache("card_universe_registry")["universe_uid"], Value("u-35"));
    EXPECT_EQ(world.completed(), done);
    EXPECT_EQ(world.status_requests(), 0);
    EXPECT_TRUE(dialog->hdt->isHidden());
    EXPECT_TRUE(dialog->closed());
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->writes().idle(); }, ONBOARDING_WAIT_MS));
    EXPECT_TRUE(dialog->writes().closed());
    // The group closed with the dialog: a late command runs nothing.
    EXPECT_TRUE(dialog->commands().closed());
    EXPECT_TRUE(std::holds_alternative<runtime::CommandFailed>(dialog->commands().invoke("finish")));
    EXPECT_EQ(world.completed(), done);
}

// Run as start-up runs it (exec, without a given store): a universe already
// set up accepts without the dialog ever showing, over the account file the
// preparation opened; a failed preparation shows it with its retry.
TEST(Onboarding, StartupsDialogShowsOnlyWhenThePlayerIsNeeded) {
    for (const bool reachable : {true, false}) {
        SCOPED_TRACE(reachable ? "completed universe" : "unreachable server");
        OnboardingWorld world;
        (void)world.store->cache("onboarding_completed:u-35", Value::map({{"at", 1776900000.5}}));
        OnboardingOptions options;
        options.transport = world.transport;
        options.locator = world.locator;
        options.clock = [] { return ONBOARDING_NOW; };
        // The outcome, not the speed of the preparation, decides.
        options.show_hold_grace_ms = ONBOARDING_WAIT_MS;
        Onboarding dialog(world.api, world.user, world.profile.path(),
                          reachable ? world.public_server.url("") : "https://127.0.0.1:1", world.state, options);
        EXPECT_EQ(dialog.store(), nullptr);
        const lorvane::test::ShowCounter counter(dialog);
        bool retry_seen = false;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, &dialog, [&] {
            if (!dialog.isVisible() || dialog.enter->isHidden() || dialog.flow().busy()) return;
            retry_seen = dialog.enter->text() == QStringLiteral("RETRY CONNECTION");
            dialog.reject();
        });
        watch.start();
        QTimer::singleShot(ONBOARDING_WAIT_MS, &dialog, [] { QCoreApplication::exit(1); });
        const int result = dialog.exec();
        watch.stop();
        EXPECT_FALSE(dialog.isVisible());
        if (reachable) {
            EXPECT_EQ(result, QDialog::Accepted);
            EXPECT_EQ(counter.shows(), 0);
            ASSERT_NE(dialog.store(), nullptr);
            EXPECT_EQ(dialog.store()->path(), world.account_folder() / "matches.sqlite3");
            EXPECT_EQ(dialog.store()->cache("card_universe_registry")["universe_uid"], Value("u-35"));
        } else {
            EXPECT_EQ(result, QDialog::Rejected);
            EXPECT_EQ(counter.shows(), 1);
            EXPECT_TRUE(retry_seen);
        }
    }
}

// An account file read elsewhere (start-up's read ahead): asked once, off the
// GUI thread, instead of the dialog's own open, and taken only on the account
// state's registry; otherwise (none answered, another registry's) the dialog
// opens the file itself.
TEST(Onboarding, AnAccountFileReadElsewhereIsTakenOnItsRegistryOnly) {
    enum class Answer { on_registry, none, other_registry };
    for (const Answer answer : {Answer::on_registry, Answer::none, Answer::other_registry}) {
        SCOPED_TRACE(static_cast<int>(answer));
        OnboardingWorld world;
        (void)world.store->cache("onboarding_completed:u-35", Value::map({{"at", 1776900000.5}}));
        const fs::path file = world.account_folder() / "matches.sqlite3";
        std::shared_ptr<store::PersistentDataManager> given;
        if (answer == Answer::on_registry) {
            given = std::make_shared<store::PersistentDataManager>(file, nullptr, world.state->versions());
        } else if (answer == Answer::other_registry) {
            given = world.store;
        }
        std::mutex mutex;
        int asked = 0;
        bool on_gui_thread = false;
        OnboardingOptions options;
        options.transport = world.transport;
        options.locator = world.locator;
        options.clock = [] { return ONBOARDING_NOW; };
        options.open_store = [&] {
            const std::lock_guard lock(mutex);
            ++asked;
            on_gui_thread = on_gui_thread || QThread::currentThread() == qApp->thread();
            return given;
        };
        const auto dialog = std::make_unique<Onboarding>(world.api, world.user, world.profile.path(),
                                                         world.public_server.url(""), world.state, options);
        ASSERT_TRUE(onboarding_accepted(*dialog));
        ASSERT_NE(dialog->store(), nullptr);
        if (answer == Answer::on_registry) {
            EXPECT_EQ(dialog->store(), given);
        } else {
            EXPECT_NE(dialog->store(), world.store);
            EXPECT_EQ(dialog->store()->versions(), world.state->versions());
        }
        EXPECT_EQ(dialog->store()->path(), file);
        EXPECT_EQ(dialog->store()->cache("card_universe_registry")["universe_uid"], Value("u-35"));
        const std::lock_guard lock(mutex);
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(on_gui_thread);
    }
}

// Nothing to offer (no source, or an upload already used): the universe is
// marked done with the dialog's clock and the dialog accepts.
TEST(Onboarding, NothingToOfferCompletesAtOnce) {
    struct Case {
        const char* name;
        bool sources;
        Value allowance;
    };
    const std::vector<Case> cases{
        {"no source", false, OnboardingWorld::allowance(true, false)},
        {"upload used", true, OnboardingWorld::allowance(false, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnboardingWorld world;
        if (c.sources) {
            world.place_hdt();
            world.place_game();
        }
        world.account_server.history_status(c.allowance);
        const auto dialog = world.make();
        ASSERT_TRUE(onboarding_accepted(*dialog));
        EXPECT_EQ(world.completed(), Value::map({{"at", ONBOARDING_NOW}}));
        EXPECT_EQ(world.state->snapshot()->user["history_import"], c.allowance);
        EXPECT_TRUE(dialog->skip->isHidden());
    }
}

// An unreachable public server: the transport's text and a retry button
// that prepares again; rejecting then ends with the dialog rejected.
TEST(Onboarding, AnUnreachableServerOffersARetry) {
    OnboardingWorld world;
    const auto dialog = world.make("https://127.0.0.1:1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->enter->isHidden(); }, ONBOARDING_WAIT_MS));
    const auto failed = dialog->operation_status();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->phase, runtime::OperationPhase::failed);
    EXPECT_FALSE(failed->error.empty());
    EXPECT_EQ(dialog->status->text().toStdString(), failed->error);
    EXPECT_EQ(dialog->enter->text(), QStringLiteral("RETRY CONNECTION"));
    EXPECT_EQ(dialog->enter_command(), "prepare");
    EXPECT_TRUE(dialog->enter->isEnabled());
    EXPECT_TRUE(dialog->bar->isHidden());

    // The retry runs preparation again, which fails the same way.
    dialog->enter->click();
    EXPECT_TRUE(dialog->flow().busy());
    EXPECT_EQ(dialog->status->text(),
              QStringLiteral("Step 1 of 2 \u00b7 Connecting and searching for your history\u2026"));
    ASSERT_TRUE(onboarding_idle(*dialog));
    EXPECT_NE(dialog->operation_status()->token, failed->token);
    EXPECT_EQ(dialog->enter->text(), QStringLiteral("RETRY CONNECTION"));

    dialog->reject();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(dialog->closed());
    EXPECT_EQ(world.completed(), Value::list({}));
}

// An allowance about another universe is a connection failure with its own
// text; once the server has caught up the retry goes on to completion.
TEST(Onboarding, AnAllowanceOfAnotherUniverseWaitsForARetry) {
    OnboardingWorld world;
    world.account_server.history_status(OnboardingWorld::allowance(true, false, "u-36"));
    const auto dialog = world.make();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->enter->isHidden(); }, ONBOARDING_WAIT_MS));
    EXPECT_EQ(dialog->status->text(), QStringLiteral("Your universe is being updated. Please retry in a moment."));
    EXPECT_EQ(dialog->enter->text(), QStringLiteral("RETRY CONNECTION"));
    world.account_server.history_status(OnboardingWorld::allowance(true, false));
    dialog->enter->click();
    ASSERT_TRUE(onboarding_accepted(*dialog));
    EXPECT_EQ(world.status_requests(), 2);
    EXPECT_EQ(world.completed(), Value::map({{"at", ONBOARDING_NOW}}));
}

// Both sources offered; an import without eligible games sends nothing and
// comes back to the choices with the player's selection; continuing without
// the upload then reads the saved logs locally and completes.
TEST(Onboarding, AnImportWithoutEligibleGamesReturnsToTheChoices) {
    OnboardingWorld world;
    world.place_hdt();
    world.place_game();
    const auto dialog = world.make();
    ASSERT_TRUE(onboarding_choices(*dialog));
    EXPECT_FALSE(dialog->hdt->isHidden());
    EXPECT_FALSE(dialog->hearthstone->isHidden());
    EXPECT_TRUE(dialog->hdt->multiple());
    EXPECT_EQ(dialog->hdt->height(), 96);
    EXPECT_TRUE(dialog->hdt->isChecked());
    EXPECT_EQ(dialog->flow().selected(), std::optional<std::string>("hdt"));
    EXPECT_EQ(dialog->import_button->text(), QStringLiteral("Import HDT && open advisor"));
    EXPECT_EQ(dialog->status->text(), QStringLiteral("Choose one source to import."));
    EXPECT_EQ(world.state->snapshot()->user["history_import"], OnboardingWorld::allowance(true, false));

    dialog->hearthstone->click();
    EXPECT_TRUE(dialog->hearthstone->isChecked());
    EXPECT_FALSE(dialog->hdt->isChecked());
    EXPECT_EQ(dialog->import_button->text(), QStringLiteral("Import Hearthstone && open advisor"));

    dialog->import_button->click();
    EXPECT_TRUE(dialog->flow().busy());
    EXPECT_FALSE(dialog->skip->isEnabled());
    const runtime::OperationToken import_token = dialog->flow().token().value();
    ASSERT_TRUE(onboarding_idle(*dialog));
    EXPECT_EQ(dialog->status->text(),
              QStringLiteral("No eligible Ranked Standard matches in this source. Try the other source or continue "
                             "with local history."));
    EXPECT_FALSE(dialog->status->isHidden());
    EXPECT_TRUE(world.account_server.history_requests().empty());
    EXPECT_EQ(world.store->cache("onboarding_source:u-35"), Value("hearthstone"));
    EXPECT_EQ(dialog->flow().selected(), std::optional<std::string>("hearthstone"));
    EXPECT_TRUE(dialog->hearthstone->isChecked());
    EXPECT_TRUE(dialog->skip->isEnabled());
    EXPECT_NE(dialog->result(), QDialog::Accepted);

    dialog->skip->click();
    ASSERT_TRUE(onboarding_accepted(*dialog));
    EXPECT_EQ(world.completed(), Value::map({{"at", ONBOARDING_NOW}}));
    EXPECT_TRUE(world.account_server.history_requests().empty());
    // The local read ran as an operation of its own.
    EXPECT_NE(dialog->operation_status()->token, import_token);
    EXPECT_EQ(dialog->operation_status()->phase, runtime::OperationPhase::completed);
}

// An upload that the server refuses because the universe changed prepares
// the universe again, once, by itself.
TEST(Onboarding, AnUploadRefusedForAnotherUniverseRestartsPreparation) {
    OnboardingWorld world(true);
    world.account_server.history_script(
        "/imports/hdt/start",
        {lorvane::test::FakeAccountServer::status(
            409, R"({"error":{"code":"IMPORT_UNIVERSE_CHANGED","message":"The card universe changed"}})")});
    world.place_hdt();
    const auto dialog = world.make();
    ASSERT_TRUE(onboarding_choices(*dialog));
    ASSERT_EQ(world.status_requests(), 1);
    dialog->import_button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.status_requests() == 2 && !dialog->flow().busy(); },
                                ONBOARDING_WAIT_MS));
    EXPECT_EQ(world.account_server.history_paths(), std::vector<std::string>{"/imports/hdt/start"});
    EXPECT_TRUE(dialog->flow().has_registry());
    EXPECT_TRUE(dialog->enter->isHidden());
}

// Holds the history upload's start request at the server until released.
struct OnboardingHeldStart {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool released = false;

    void hold(lorvane::test::FakeAccountServer& server) {
        server.on_history([this](const std::string& path, const Value&) {
            if (path != "/imports/hdt/start") return;
            std::unique_lock lock(mutex);
            started = true;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(60), [this] { return released; });
        });
    }
    bool wait_started() {
        return QTest::qWaitFor(
            [this] {
                std::lock_guard lock(mutex);
                return started;
            },
            ONBOARDING_WAIT_MS);
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
};

// While the upload runs, the dialog closes or the account session changes:
// the upload goes on to its end at the server, the write lifecycle stays
// busy until then, and its result changes nothing in the dialog.
TEST(Onboarding, AnUploadEndingAfterACloseOrAnotherSessionDeliversNothing) {
    for (const bool close : {true, false}) {
        SCOPED_TRACE(close ? "closed" : "another session");
        OnboardingWorld world(true);
        OnboardingHeldStart held;
        held.hold(world.account_server);
        world.place_hdt();
        auto dialog = world.make();
        ASSERT_TRUE(onboarding_choices(*dialog));
        dialog->import_button->click();
        ASSERT_TRUE(held.wait_started());
        if (close) {
            dialog->reject();
            EXPECT_TRUE(dialog->closed());
        } else {
            (void)world.state->end_session();
            (void)world.state->start_session(world.user);
        }
        EXPECT_FALSE(dialog->writes().idle());
        const QString shown = dialog->status->text();
        held.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->writes().idle(); }, ONBOARDING_WAIT_MS));
        // A closed dialog takes nothing at all; another session's result only
        // ends the busy state.
        if (!close) {
            ASSERT_TRUE(onboarding_idle(*dialog));
        }
        QTest::qWait(50);
        EXPECT_EQ(world.account_server.history_paths().back(), "/imports/hdt/finish");
        EXPECT_EQ(dialog->operation_status()->phase, runtime::OperationPhase::completed);
        EXPECT_EQ(world.completed(), Value::list({}));
        EXPECT_NE(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(dialog->status->text(), shown);
        world.account_server.on_history({});
    }
}

TEST(Onboarding, ACatalogOfAnotherVersionAuthorityIsRefused) {
    OnboardingWorld world;
    OnboardingOptions options;
    options.transport = world.transport;
    options.store = world.store;
    options.locator = world.locator;
    options.metadata_catalog = std::make_shared<cards::MetadataCatalogRepository>(
        world.profile.path(), nullptr, std::nullopt, std::nullopt, std::shared_ptr<runtime::DatasetVersionRegistry>());
    lorvane::test::expect_error<ValueError>(
        [&] {
            Onboarding dialog(world.api, world.user, world.profile.path(), world.public_server.url(""), world.state,
                              options);
        },
        "Metadata and account require one version authority");
}

}  // namespace
}  // namespace lorvane::ui
