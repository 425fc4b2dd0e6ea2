#include "ui/shell/desktop_startup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <span>
#include <variant>
#include <vector>

#include "account/session/account_state_store.h"
#include "account/session/connection_settings.h"
#include "base/error.h"
#include "runtime/named_thread.h"
#include "runtime/profile/profile_paths.h"
#include "store/local_store.h"
#include "store/persistent_data.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "support/store_records.h"
#include "ui/login/login.h"
#include "ui/login/login_kit.h"
#include "ui/theme/style.h"

namespace lorvane::ui {
namespace {

namespace fs = std::filesystem;

TEST(DesktopStartup, TheProfileLockIsHeldUntilTheRetainedLeaseGoes) {
    const test::TempDir dir;
    const fs::path root = dir.path() / "deep" / "Lorvane";
    const auto first = acquire_profile_instance(root);  // the root is made with its parents
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<runtime::InstanceLease>>(first));
    const auto lease = std::get<std::shared_ptr<runtime::InstanceLease>>(first);
    EXPECT_TRUE(fs::exists(root / "client.lock"));
    EXPECT_TRUE(lease->active());  // the guard object is gone, the lease keeps the lock

    EXPECT_EQ(std::get<runtime::AlreadyRunning>(acquire_profile_instance(root)),
              runtime::AlreadyRunning{root / "client.lock"});
    retain_profile_instance_until_exit(lease);
    EXPECT_TRUE(lease->active());
    release_retained_profile_instance();
    EXPECT_FALSE(lease->active());
    const auto again = acquire_profile_instance(root);
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<runtime::InstanceLease>>(again));
}

TEST(DesktopStartup, EveryPortIsSupplied) {
    const shell::StartupPorts ports = desktop_startup_ports();
    EXPECT_TRUE(ports.acquire_instance && ports.already_running && ports.release_instance);
    EXPECT_NO_THROW(shell::ApplicationBootstrap{ports});
}

// The sign-in dialog of the start-up road finds the saved server's token read
// already: the credential store is asked once, off the GUI thread, for the
// saved server's origin, and, with no token there, once whether it could keep
// one; a store that could not keeps the dialog's note.
TEST(DesktopStartup, TheSavedTokenIsReadBesideTheSignInDialog) {
    const test::TempDir dir;
    std::mutex mutex;
    std::vector<std::string> origins;
    std::vector<bool> on_gui_thread;
    std::atomic<int> availability_asked = 0;
    DesktopStartupOptions options;
    options.login.load_token = [&](std::string_view origin) -> std::optional<std::string> {
        const std::lock_guard lock(mutex);
        origins.emplace_back(origin);
        on_gui_thread.push_back(QThread::currentThread() == qApp->thread());
        return std::nullopt;
    };
    options.login.token_store_available = [&] {
        ++availability_asked;
        return false;
    };
    const shell::StartupPorts ports = desktop_startup_ports(std::move(options));
    const auto login = ports.login_factory(dir.path());
    Login* dialog = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<Login*>(widget)) dialog = found;
    }
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dialog->message_label()->text() == QString::fromUtf8(LOGIN_NOT_REMEMBERED.data(), static_cast<int>(LOGIN_NOT_REMEMBERED.size())); }, 30000))
        << dialog->message_label()->text().toStdString();
    const std::lock_guard lock(mutex);
    EXPECT_EQ(origins, std::vector<std::string>{
                           account::normalize_server_origin(account::ConnectionSettingsRepository(dir.path()).load().server)});
    EXPECT_EQ(on_gui_thread, std::vector<bool>{false});
    EXPECT_EQ(availability_asked.load(), 1);
}

// The application's icon is set as the sign-in dialog is made (the saved
// session's and the account file's reads have started by then), and before
// the box that tells of a second client on the profile.
TEST(DesktopStartup, TheApplicationIconIsSetBeforeTheFirstDialogOrBox) {
    const QIcon before = QApplication::windowIcon();
    QApplication::setWindowIcon(QIcon());
    const test::TempDir dir;
    DesktopStartupOptions options;
    options.login.load_token = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    options.login.token_store_available = [] { return false; };
    const shell::StartupPorts ports = desktop_startup_ports(std::move(options));
    const auto login = ports.login_factory(dir.path());
    Login* dialog = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<Login*>(widget)) dialog = found;
    }
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_EQ(QApplication::windowIcon().availableSizes(), QIcon(QString::fromStdString(
                                                               package_asset("lorvane_mark.png").string()))
                                                               .availableSizes());

    // A second client's box: the box is shown and closed by the test.
    QApplication::setWindowIcon(QIcon());
    QTimer::singleShot(0, [] {
        ASSERT_FALSE(QApplication::windowIcon().isNull());
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) box->accept();
        }
    });
    ASSERT_TRUE(ports.already_running);
    ports.already_running(runtime::AlreadyRunning{dir.path() / "client.lock"});
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    QApplication::setWindowIcon(before);
}

// The last used account file is read while the saved session is checked: the
// account session of that account takes over the read (its account state's
// registry owns the file's matches), another account's session gets a fresh
// account state and the read is dropped, leaving the file as it was.
TEST(DesktopStartup, TheAccountFileReadAheadGoesToItsOwnAccountOnly) {
    for (const int signed_in : {42, 7}) {
        SCOPED_TRACE(signed_in);
        test_kit::LoginWorld world;
        ASSERT_TRUE(world.vault.save(world.origin(), "jws-1"));
        world.server.route("GET", "/api/me",
                           test_kit::json_answer(R"({"user":{"id":)" + std::to_string(signed_in) +
                                                 R"(,"battle_tag":"Ann#1234"}})"));
        const fs::path root = world.profile.path();
        const fs::path database = runtime::resolve_profile_paths(root).account(world.origin(), Value(42)).database();
        fs::create_directories(database.parent_path());
        {
            store::LocalStore writer(database);
            const std::vector<Value> rows{test::write_loop_record(0), test::write_loop_record(1)};
            (void)writer.save_imported_many(std::span<const Value>(rows));
        }
        const auto bytes = [&] {
            std::ifstream in(database, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        const std::string before = bytes();

        DesktopStartupOptions options;
        options.login = world.options();
        const shell::StartupPorts ports = desktop_startup_ports(std::move(options));
        const auto login = ports.login_factory(root);
        ASSERT_TRUE(ports.accept_dialog(*login));
        const auto state = ports.account_factory(root);
        ASSERT_NE(state, nullptr);
        EXPECT_FALSE(state->snapshot()->active);
        // Whatever the read does has ended once its thread has.
        runtime::join_named_threads();
        const fs::path other = world.dir.path() / "other.sqlite3";
        if (signed_in == 42) {
            test::expect_error<ValueError>(
                [&] { const store::PersistentDataManager second(other, nullptr, state->versions()); },
                "Dataset already has an owner: matches");
        } else {
            EXPECT_NO_THROW({ const store::PersistentDataManager fresh(other, nullptr, state->versions()); });
            EXPECT_EQ(bytes(), before);
        }
    }
}

}  // namespace
}  // namespace lorvane::ui
