// The sign-in dialog and the credential store it keeps the session in: the
// note of a store that cannot keep it, and on Linux the real Secret Service
// of a private session bus (gnome-keyring-daemon) behind the platform's own
// credential calls.
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/credentials.h"
#include "support/secret_service_session.h"
#include "ui/login/login.h"
#include "ui/login/login_kit.h"

namespace lorvane::ui {
namespace {

using test_kit::COMPLETE_ANSWER;
using test_kit::json_answer;
using test_kit::LoginWorld;
using test_kit::shows;
using test_kit::START_ANSWER;
using test_kit::WAIT_MS;

constexpr std::string_view KEYRING_FINISH_IN_BROWSER = "Finish signing in to Battle.net in your browser\xE2\x80\xA6";

void route_browser_sign_in(LoginWorld& world) {
    world.server.route("POST", "/auth/desktop/start", json_answer(START_ANSWER));
    world.server.route("POST", "/auth/desktop/status", json_answer(COMPLETE_ANSWER));
}

// The platform's own credential calls in place of the kit's vault.
LoginOptions platform_options(LoginWorld& world) {
    LoginOptions options = world.options();
    options.load_token = platform::load_session_token;
    options.save_token = platform::save_session_token;
    options.delete_token = platform::delete_session_token;
    options.token_store_available = platform::session_token_store_available;
    return options;
}

TEST(LoginKeyring, AStoreThatCannotKeepTheSessionIsNamedOnceBeforeTheSignIn) {
    LoginWorld world;
    world.store_available = false;
    route_browser_sign_in(world);
    const auto login = world.make();
    test_kit::open(*login, world);
    EXPECT_TRUE(shows(*login, LOGIN_NOT_REMEMBERED));
    EXPECT_EQ(world.availability_asked, 1);

    // The sign-in goes ahead; its own messages replace the note.
    QSignalSpy accepted(login.get(), &QDialog::accepted);
    login->submit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return accepted.count() == 1; }, WAIT_MS));
    EXPECT_TRUE(shows(*login, "Signed in as Ann"));
    EXPECT_EQ(world.availability_asked, 1);
}

TEST(LoginKeyring, ASavedSessionOrAStoreThatKeepsItShowsNoNote) {
    {
        LoginWorld world;
        const auto login = world.make();
        test_kit::open(*login, world);
        EXPECT_TRUE(shows(*login, "Sign in with Battle.net to open your workspace."));
        EXPECT_EQ(world.availability_asked, 1);
    }
    {
        // A saved session is tried; the store is not asked.
        LoginWorld world;
        world.store_available = false;
        ASSERT_TRUE(world.vault.save(world.origin(), "jws-1"));
        world.server.route("GET", "/api/me", json_answer(R"({"user":{"id":42,"display_name":"Ann"}})"));
        const auto login = world.make();
        QSignalSpy accepted(login.get(), &QDialog::accepted);
        login->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return accepted.count() == 1; }, WAIT_MS));
        EXPECT_EQ(world.availability_asked, 0);
    }
}

#if defined(LORVANE_HAVE_LIBSECRET)

// A Secret Service without a keyring: the note shows, and the save that
// keeps nothing does not hold up the sign-in.
TEST(LoginKeyring, WithoutAKeyringTheSignInCompletesUnremembered) {
    const lorvane::test::SecretServiceSession session(lorvane::test::SecretServiceSession::Keyring::none);
    if (!session.failure().empty()) GTEST_SKIP() << session.failure();
    LoginWorld world;
    route_browser_sign_in(world);
    const auto login = std::make_unique<Login>(world.profile.path(), platform_options(world));
    login->show();
    ASSERT_TRUE(shows(*login, LOGIN_NOT_REMEMBERED));
    QSignalSpy accepted(login.get(), &QDialog::accepted);
    login->submit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return accepted.count() == 1; }, WAIT_MS));
    EXPECT_EQ(login->api()->token(), "jws-1");
    EXPECT_EQ(platform::load_session_token(world.origin()), std::nullopt);
}

// With GNOME Keyring the completed sign-in is kept, and the next dialog
// signs in from it without a press and without the note.
TEST(LoginKeyring, TheSecretServiceRemembersTheSignIn) {
    const lorvane::test::SecretServiceSession session;
    if (!session.failure().empty()) GTEST_SKIP() << session.failure();
    LoginWorld world;
    route_browser_sign_in(world);
    world.server.route("GET", "/api/me", json_answer(R"({"user":{"id":42,"display_name":"Ann"}})"));
    {
        const auto login = std::make_unique<Login>(world.profile.path(), platform_options(world));
        login->show();
        ASSERT_TRUE(shows(*login, "Sign in with Battle.net to open your workspace."));
        QSignalSpy accepted(login.get(), &QDialog::accepted);
        login->submit();
        ASSERT_TRUE(QTest::qWaitFor([&] { return accepted.count() == 1; }, WAIT_MS));
    }
    EXPECT_EQ(platform::load_session_token(world.origin()), "jws-1");

    const auto again = std::make_unique<Login>(world.profile.path(), platform_options(world));
    QSignalSpy accepted(again.get(), &QDialog::accepted);
    again->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return accepted.count() == 1; }, WAIT_MS));
    EXPECT_EQ(again->api()->token(), "jws-1");
    EXPECT_EQ(world.count("GET /api/me"), 1U);
    EXPECT_EQ(world.count("POST /auth/desktop/start"), 1U);
}

#endif

}  // namespace
}  // namespace lorvane::ui
