/*
 * Runs ApplicationBootstrap on fake ports and checks the order of calls, the phase it stops in and
 * what happens to the single-instance lease. The ports append to one log in a Recorder, which also
 * keeps the objects they create, so a test can compare them by identity with what later ports
 * received and what the runtime holds. Control goes from application and profile root through
 * lease, login, account and onboarding to the window and its loop; a refusal, a cancelled dialog
 * or an exception ends it early. The tests use a real lock file in a temporary directory.
 */
#include "features/shell/application_bootstrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "account/server/api.h"
#include "account/session/account_state_store.h"
#include "base/error.h"
#include "cards/metadata/metadata_catalog_repository.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::shell {
namespace {

namespace fs = std::filesystem;

struct FakeApplication : StartupApplication {};
struct FakeWindow : StartupWindow {
    std::shared_ptr<cards::MetadataCatalogRepository> catalog;
};

// The Api is created once per login and handed out as a shared pointer, so a test can check that
// onboarding received this very object and not an equal one.
struct FakeLogin : StartupLogin {
    Value user() const override { return Value::map({{"id", Value(std::string("77"))}, {"battle_tag", Value(std::string("Ann#1"))}}); }
    std::shared_ptr<account::Api> api() const override { return api_; }
    std::shared_ptr<account::Api> api_ = account::Api::create("https://account.example");
};

// The catalog belongs to the dialog object. Finding the same pointer at the window factory proves
// that the bootstrap passed it on instead of building another.
struct FakeOnboarding : StartupOnboarding {
    std::shared_ptr<cards::MetadataCatalogRepository> metadata_catalog() const override { return catalog; }
    std::shared_ptr<cards::MetadataCatalogRepository> catalog =
        std::make_shared<cards::MetadataCatalogRepository>(std::nullopt);
};

// Ports that record every call in one log.
struct Recorder {
    // Creating the guard does not lock anything yet; the tests build a recorder and lock the same
    // file through another guard before the bootstrap asks for it.
    explicit Recorder(fs::path lock) : guard(std::make_shared<runtime::SingleInstanceGuard>(std::move(lock))) {}

    std::vector<std::string> log;
    bool accept_login = true;
    bool accept_onboarding = true;
    bool window_throws = false;
    std::shared_ptr<runtime::SingleInstanceGuard> guard;
    std::shared_ptr<FakeLogin> login;
    std::shared_ptr<FakeOnboarding> welcome;
    std::shared_ptr<account::AccountStateStore> account;
    std::shared_ptr<account::Api> onboarding_api;
    Value onboarding_user;
    std::string onboarding_origin;
    std::shared_ptr<account::AccountStateStore> onboarding_store;
    std::shared_ptr<cards::MetadataCatalogRepository> window_catalog;
    std::shared_ptr<runtime::InstanceLease> released;
    bool session_active_at_accept = false;
    bool release_after_loop = false;

    // The lambdas capture this and write to the members, so the recorder must outlive the
    // bootstrap and must not be moved while the ports are in use.
    StartupPorts ports(bool with_release = true) {
        StartupPorts p;
        p.application_factory = [this] {
            log.push_back("application");
            return std::make_shared<FakeApplication>();
        };
        p.profile_root = [this] {
            log.push_back("profile_root");
            return fs::path("/profile");
        };
        p.login_factory = [this](const fs::path& root) {
            log.push_back("login " + root.string());
            login = std::make_shared<FakeLogin>();
            return login;
        };
        p.accept_dialog = [this](StartupDialog& dialog) {
            log.push_back("accept");
            // Dialogs are told apart by address: the one made by login_factory is the login, any
            // other counts as onboarding. This relies on login being stored before the dialog is
            // shown.
            if (&dialog == login.get()) return accept_login;
            // The state is noted before the answer is given, so the test sees whether the session
            // was already active while the onboarding dialog was open. The null check covers a run
            // in which no account was created.
            session_active_at_accept = account && account->snapshot()->active;
            return accept_onboarding;
        };
        p.account_factory = [this](const fs::path& root) {
            log.push_back("account " + root.string());
            account = std::make_shared<account::AccountStateStore>(root.string());
            return account;
        };
        p.public_server = [this](const fs::path&) {
            log.push_back("public_server");
            return std::string("https://public.example");
        };
        p.onboarding_factory = [this](const std::shared_ptr<account::Api>& api, const Value& user, const fs::path& root,
                                      const std::string& origin,
                                      const std::shared_ptr<account::AccountStateStore>& store) {
            log.push_back("onboarding " + root.string());
            onboarding_api = api;
            onboarding_user = user;
            onboarding_origin = origin;
            onboarding_store = store;
            welcome = std::make_shared<FakeOnboarding>();
            return welcome;
        };
        p.window_factory = [this](const std::shared_ptr<account::Api>&, const Value&, const fs::path&,
                                  const std::shared_ptr<account::AccountStateStore>&,
                                  const std::shared_ptr<cards::MetadataCatalogRepository>& catalog)
            -> std::shared_ptr<StartupWindow> {
            log.push_back("window");
            // The log entry comes first, so a throwing window still shows up in the log as
            // attempted.
            if (window_throws) throw ValueError("x");
            window_catalog = catalog;
            return std::make_shared<FakeWindow>();
        };
        p.show_window = [this](StartupWindow&) { log.push_back("show"); };
        p.queue_guide = [this](StartupWindow&) { log.push_back("queue_guide"); };
        p.run_loop = [this](StartupApplication&) { log.push_back("run_loop"); };
        p.acquire_instance = [this](const fs::path&) -> std::optional<InstanceAdmission> {
            log.push_back("acquire");
            auto answer = guard->acquire();
            // The refusal has to be ruled out first, because std::get below throws when the
            // variant does not hold a lease.
            if (auto* refused = std::get_if<runtime::AlreadyRunning>(&answer)) return InstanceAdmission(*refused);
            // A lease is moved, not copied, into shared ownership, so that the runtime and the
            // release port can refer to the same one.
            return InstanceAdmission(
                std::make_shared<runtime::InstanceLease>(std::move(std::get<runtime::InstanceLease>(answer))));
        };
        p.already_running = [this](const runtime::AlreadyRunning&) { log.push_back("already_running"); };
        // Left unset, the port stays an empty function, which the bootstrap accepts for this port
        // and handles by itself.
        if (with_release) {
            p.release_instance = [this](std::shared_ptr<runtime::InstanceLease> lease) {
                // The last entry must be read before "release" is appended, or the check would see
                // its own entry. The empty test keeps back() from being called on an empty vector.
                release_after_loop = !log.empty() && log.back() == "run_loop";
                log.push_back("release");
                // Keeping the lease here means that the release port has taken it over without
                // ending it, so it is still active after the run.
                released = std::move(lease);
            };
        }
        return p;
    }

    [[nodiscard]] long count(const std::string& entry) const { return std::count(log.begin(), log.end(), entry); }
};

class Bootstrap : public ::testing::Test {
protected:
    // The directory must be declared before the lock path, since members are initialised in
    // declaration order and the path is built from it.
    test::TempDir dir;
    fs::path lock = dir.path() / "client.lock";
};

TEST_F(Bootstrap, EverythingAcceptedRunsTheRoadInOrder) {
    Recorder r(lock);
    ApplicationBootstrap boot(r.ports());
    EXPECT_EQ(boot.phase_name(), "new");
    EXPECT_EQ(boot.runtime(), nullptr);
    const auto runtime = boot.run();
    EXPECT_EQ(boot.phase_name(), "finished");
    const std::vector<std::string> expected = {"application", "profile_root", "acquire",        "login /profile",
                                               "accept",      "account /profile", "public_server", "onboarding /profile",
                                               "accept",      "window",       "show",           "queue_guide",
                                               "run_loop",    "release"};
    // One comparison of the whole log fixes the order and also rules out extra calls. The lease
    // comes before the login, so a second instance shows no dialog, and "accept" appears twice,
    // for login and onboarding.
    EXPECT_EQ(r.log, expected);
    EXPECT_TRUE(r.release_after_loop);
    ASSERT_TRUE(r.account);
    EXPECT_TRUE(r.account->snapshot()->active);
    // The account must hold the login's user, and onboarding must receive the user from the
    // account's snapshot.
    EXPECT_EQ(r.account->snapshot()->user, r.login->user());
    EXPECT_EQ(r.onboarding_api, r.login->api());
    EXPECT_EQ(r.onboarding_user, r.account->snapshot()->user);
    EXPECT_EQ(r.onboarding_origin, "https://public.example");
    EXPECT_EQ(r.onboarding_store, r.account);
    EXPECT_EQ(r.window_catalog, r.welcome->catalog);
    // The runtime returned by run() and the one kept by the bootstrap are the same object, null
    // before the run.
    ASSERT_EQ(runtime, boot.runtime());
    EXPECT_EQ(runtime->root, fs::path("/profile"));
    EXPECT_EQ(runtime->login, r.login);
    EXPECT_EQ(runtime->account, r.account);
    EXPECT_EQ(runtime->welcome, r.welcome);
    EXPECT_NE(runtime->window, nullptr);
    ASSERT_TRUE(runtime->instance.has_value());
    // The port took the lease over: it still holds the profile.
    ASSERT_TRUE(r.released);
    EXPECT_TRUE(r.released->active());
    EXPECT_EQ(std::get<std::shared_ptr<runtime::InstanceLease>>(*runtime->instance), r.released);
}

TEST_F(Bootstrap, EndingsBeforeTheWindow) {
    struct Case {
        const char* name;
        bool other_holds;
        bool accept_login;
        bool accept_onboarding;
        const char* phase;
    };
    // In the "held" case both dialogs would be accepted, so nothing but the foreign lock can stop
    // the run. In the other two the lock is free and exactly one dialog is refused.
    for (const Case c : {Case{"held", true, true, true, "already_running"},
                         Case{"login", false, false, true, "login_cancelled"},
                         Case{"onboarding", false, true, false, "onboarding_cancelled"}}) {
        SCOPED_TRACE(c.name);
        // The guard stands for a second instance and goes out of scope with the pass, so a lock it
        // took does not reach the next case.
        runtime::SingleInstanceGuard other(lock);
        if (c.other_holds) {
            ASSERT_TRUE(other.try_lock());
        }
        Recorder r(lock);
        r.accept_login = c.accept_login;
        r.accept_onboarding = c.accept_onboarding;
        ApplicationBootstrap boot(r.ports());
        const auto runtime = boot.run();
        EXPECT_EQ(boot.phase_name(), c.phase);
        EXPECT_EQ(r.count("window"), 0);
        if (c.other_holds) {
            EXPECT_EQ(r.count("already_running"), 1);
            // Refusal comes before the login factory is called, and as no lease was obtained there
            // is none to release.
            EXPECT_EQ(r.login, nullptr);
            EXPECT_EQ(r.count("release"), 0);
            ASSERT_TRUE(runtime->instance.has_value());
            // The refusal is kept in the runtime in place of a lease and names the lock file that
            // was in use.
            EXPECT_EQ(std::get<runtime::AlreadyRunning>(*runtime->instance), runtime::AlreadyRunning{lock});
            continue;
        }
        // A cancelled dialog ends the run early, yet the lease must still be handed to the release
        // port once.
        EXPECT_EQ(r.count("release"), 1);
        if (!c.accept_login) {
            // The account is created only after an accepted login, so a cancelled one leaves
            // neither store nor session.
            EXPECT_EQ(r.account, nullptr);
            EXPECT_EQ(runtime->login, r.login);
            EXPECT_EQ(runtime->account, nullptr);
        } else {
            // The session is activated before onboarding is shown, so cancelling there happens
            // with a signed-in user.
            EXPECT_TRUE(r.session_active_at_accept);
            EXPECT_TRUE(r.account->snapshot()->active);  // the session is not ended
            EXPECT_EQ(runtime->welcome, r.welcome);
            EXPECT_EQ(runtime->window, nullptr);
        }
        r.released.reset();
    }
}

TEST_F(Bootstrap, FailuresKeepTheirPhaseAndReleaseTheLease) {
    {
        Recorder r(lock);
        auto ports = r.ports();
        // The port is set but answers with an empty optional, which is an error; leaving the port
        // out altogether is allowed and skips the step.
        ports.acquire_instance = [](const fs::path&) { return std::optional<InstanceAdmission>(); };
        ApplicationBootstrap boot(std::move(ports));
        test::expect_error<TypeError>([&] { (void)boot.run(); }, EXPECTED_INSTANCE_ADMISSION);
        EXPECT_EQ(boot.phase_name(), "instance");
        // A bootstrap serves one run. Even after a failure a second call is refused, and the phase
        // keeps naming the step that failed.
        test::expect_error<StateError>([&] { (void)boot.run(); }, STARTUP_ALREADY_BEGUN);
        EXPECT_EQ(boot.phase_name(), "instance");
    }
    {
        Recorder r(lock);
        r.window_throws = true;
        ApplicationBootstrap boot(r.ports());
        test::expect_error<ValueError>([&] { (void)boot.run(); }, "x");
        EXPECT_EQ(boot.phase_name(), "window");
        // The exception reaches the caller unchanged, but the lease is released on the way out;
        // otherwise the profile would stay locked after a failed start.
        EXPECT_EQ(r.count("release"), 1);
        EXPECT_EQ(r.count("show"), 0);
    }
    {
        Recorder r(lock);
        ApplicationBootstrap boot(r.ports());
        (void)boot.run();
        r.released.reset();
        test::expect_error<StateError>([&] { (void)boot.run(); }, STARTUP_ALREADY_BEGUN);
        EXPECT_EQ(boot.phase_name(), "finished");
        // The refused second run must not touch any port, so the application was created just
        // once.
        EXPECT_EQ(r.count("application"), 1);
    }
}

// Nobody takes the lease over here, so the bootstrap ends it itself. The runtime still refers to
// the lease, but it is inactive, and another guard can lock the same file.
TEST_F(Bootstrap, WithoutAReleasePortTheLeaseGoesAtOnce) {
    Recorder r(lock);
    ApplicationBootstrap boot(r.ports(false));
    const auto runtime = boot.run();
    EXPECT_EQ(boot.phase_name(), "finished");
    const auto lease = std::get<std::shared_ptr<runtime::InstanceLease>>(*runtime->instance);
    EXPECT_FALSE(lease->active());
    runtime::SingleInstanceGuard other(lock);
    EXPECT_TRUE(other.try_lock());
}

TEST(StartupPhase, Names) {
    std::vector<std::string> names;
    // The loop assumes that the phases are numbered from 0 without gaps and that finished is the
    // last. A phase added in between makes the list longer and fails the comparison; one added
    // after finished would go unnoticed.
    for (int i = 0; i <= static_cast<int>(StartupPhase::finished); ++i) {
        names.emplace_back(startup_phase_name(static_cast<StartupPhase>(i)));
    }
    const std::vector<std::string> expected = {"new",   "application", "instance", "already_running",
                                               "login", "login_cancelled", "onboarding", "onboarding_cancelled",
                                               "window", "running", "finished"};
    EXPECT_EQ(names, expected);
}

TEST_F(Bootstrap, EveryRequiredPortIsChecked) {
    Recorder r(lock);
    // The pairs couple a port's name with a function that clears it. The name is also the end of
    // the expected message, so the error has to say which port is missing.
    const std::vector<std::pair<const char*, std::function<void(StartupPorts&)>>> cases = {
        {"application_factory", [](StartupPorts& p) { p.application_factory = nullptr; }},
        {"profile_root", [](StartupPorts& p) { p.profile_root = nullptr; }},
        {"login_factory", [](StartupPorts& p) { p.login_factory = nullptr; }},
        {"accept_dialog", [](StartupPorts& p) { p.accept_dialog = nullptr; }},
        {"account_factory", [](StartupPorts& p) { p.account_factory = nullptr; }},
        {"public_server", [](StartupPorts& p) { p.public_server = nullptr; }},
        {"onboarding_factory", [](StartupPorts& p) { p.onboarding_factory = nullptr; }},
        {"window_factory", [](StartupPorts& p) { p.window_factory = nullptr; }},
        {"show_window", [](StartupPorts& p) { p.show_window = nullptr; }},
        {"queue_guide", [](StartupPorts& p) { p.queue_guide = nullptr; }},
        {"run_loop", [](StartupPorts& p) { p.run_loop = nullptr; }},
    };
    for (const auto& [name, drop] : cases) {
        // A fresh full set is taken for each case, so exactly one port is missing. The error comes
        // from the constructor, before run() could call anything.
        auto ports = r.ports();
        drop(ports);
        test::expect_error<TypeError>([&] { ApplicationBootstrap boot(std::move(ports)); },
                                      std::string(EXPECTED_STARTUP_PORT) + name);
    }
    // The three instance ports may be absent. The run then finishes without a lease, and
    // runtime->instance stays empty, which differs from a refusal, where it holds an
    // AlreadyRunning.
    auto optional_missing = r.ports(false);
    optional_missing.acquire_instance = nullptr;
    optional_missing.already_running = nullptr;
    ApplicationBootstrap boot(std::move(optional_missing));
    const auto runtime = boot.run();
    EXPECT_EQ(boot.phase_name(), "finished");
    EXPECT_FALSE(runtime->instance.has_value());
}

}  // namespace
}  // namespace lorvane::shell
