// The sign-in dialog against a loopback account server: the saved session,
// the browser sign-in with its ticket polls, what a rejected dialog ignores,
// and every failure text as the player reads it.
#include "ui/login/login.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "account/session/desktop_login_coordinator.h"
#include "base/value.h"
#include "ui/core/jobs.h"
#include "ui/login/login_kit.h"
#include "ui/support/show_counter.h"

namespace lorvane::ui {
namespace {

using namespace std::chrono_literals;
using test_kit::COMPLETE_ANSWER;
using test_kit::json_answer;
using test_kit::LOGIN_URL;
using test_kit::LoginWorld;
using test_kit::shows;
using test_kit::START_ANSWER;
using test_kit::text_of;
using test_kit::WAIT_MS;

// Both are written in the "METHOD target" form that LoginWorld::requests() builds, because count()
// compares whole strings.
constexpr std::string_view START = "POST /auth/desktop/start";
constexpr std::string_view STATUS = "POST /auth/desktop/status";

// The sign-in button and the server field must be switched on and off together. A mismatch is
// recorded as a failure that does not stop the test, and the button's state is returned, so one
// bool stands for both at the call sites.
bool controls_enabled(const Login& login) {
    EXPECT_EQ(login.sign_in_button()->isEnabled(), login.server_field()->isEnabled());
    return login.sign_in_button()->isEnabled();
}

// The token is saved under world.origin(), the same server that the world's constructor wrote to
// connection.json, so the dialog finds it without anything typed. The account answer has a
// battle_tag and no display_name, and the message then greets the player by that tag.
TEST(Login, ASavedValidSessionSignsInWithoutAPress) {
    LoginWorld world;
    ASSERT_TRUE(world.vault.save(world.origin(), "jws-1"));
    world.server.route("GET", "/api/me", json_answer(R"({"user":{"id":42,"battle_tag":"Ann#1234"}})"));
    const auto login = world.make();
    // The spy is connected before show(), since showing the dialog is what sets the saved session
    // going and the signal must not be missed.
    QSignalSpy accepted(login.get(), &QDialog::accepted);
    login->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return accepted.count() == 1; }, WAIT_MS));
    EXPECT_EQ(login->result(), QDialog::Accepted);
    EXPECT_TRUE(shows(*login, "Signed in as Ann#1234"));
    ASSERT_NE(login->api(), nullptr);
    EXPECT_EQ(login->api()->token(), "jws-1");
    EXPECT_EQ(login->api()->base(), world.origin());
    ASSERT_TRUE(login->user().has_value());
    EXPECT_EQ((*login->user())["id"], Value(42));
    // The whole list is compared, so a stray sign-in start or a second account check would fail
    // here as well.
    EXPECT_EQ(world.requests(), (std::vector<std::string>{"GET /api/me"}));
    // The jobs are shut down before the snapshot is read, so the phase checked next is the final
    // one of the request.
    EXPECT_TRUE(login->shut_down());
    EXPECT_EQ(login->jobs().operations()->snapshot("login-request")->phase, runtime::OperationPhase::completed);
}

TEST(Login, WithoutASavedSessionTheDialogWaitsForThePlayer) {
    LoginWorld world;
    const auto login = world.make();
    test_kit::open(*login, world);
    // open() returns as soon as the vault has been read, so the events still pending are run
    // before the idle state is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(login->isVisible());
    EXPECT_EQ(text_of(login->message_label()->text()), "Sign in with Battle.net to open your workspace.");
    EXPECT_TRUE(controls_enabled(*login));
    EXPECT_FALSE(login->poll_timer().isActive());
    // 1500 is the interval before any server answer has given one; a retry_after_ms in a status
    // answer replaces it.
    EXPECT_EQ(login->poll_timer().interval(), 1500);
    EXPECT_FALSE(login->jobs().busy());
    EXPECT_TRUE(world.requests().empty());
    EXPECT_EQ(login->api(), nullptr);
    EXPECT_EQ(login->user(), std::nullopt);
}

// Takes the sign-in from typed address to stored token, and checks at each stage what has been
// written. The server in connection.json and the typed one are separate loopback servers, so their
// request logs show which of them the dialog really talked to.
TEST(Login, BrowserSignInByKeyboardAgainstATypedServer) {
    LoginWorld world;
    // connection.json names another server; the player types this one.
    lorvane::test::LoopbackServer old_server{world.pki.issue({"127.0.0.1"}, world.pki.ca_a())};
    const std::string old_origin = old_server.url("");
    // This has to come before make(): the dialog fills its server field from connection.json when
    // it is constructed, as the check before open() shows.
    world.write_server(old_origin);
    world.server.route("POST", "/auth/desktop/start", json_answer(START_ANSWER));
    // The answers are served in order, one for each poll: two pending with a hint of 1000 ms, then
    // the completed sign-in. That gives the three STATUS entries expected at the end.
    world.server.route("POST", "/auth/desktop/status",
                       std::vector<lorvane::test::Answer>{json_answer(R"({"status":"pending","retry_after_ms":1000})"),
                                                 json_answer(R"({"status":"pending","retry_after_ms":1000})"),
                                                 json_answer(COMPLETE_ANSWER)});
    const auto login = world.make();
    EXPECT_EQ(text_of(login->server_field()->text()), old_origin);
    test_kit::open(*login, world);
    // Keyboard focus takes effect only in an active window, so the key presses below wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(login.get(), WAIT_MS));

    login->advanced_settings()->setFocus();
    QTest::keyClick(login->advanced_settings(), Qt::Key_Space);
    ASSERT_TRUE(login->server_field()->isVisible());
    // With the old address selected, typing replaces it; otherwise the new address would be
    // inserted into the old text.
    login->server_field()->selectAll();
    QTest::keyClicks(login->server_field(), QString::fromStdString(world.origin()));
    QSignalSpy accepted(login.get(), &QDialog::accepted);
    // Return goes to the dialog and not to the button, so this covers the dialog's own handling of
    // the key.
    QTest::keyClick(login.get(), Qt::Key_Return);

    ASSERT_TRUE(shows(*login, "Finish signing in to Battle.net in your browser\xE2\x80\xA6"));
    ASSERT_EQ(world.opened.size(), 1U);
    EXPECT_EQ(text_of(world.opened[0].toString()), LOGIN_URL);
    EXPECT_FALSE(controls_enabled(*login));
    EXPECT_TRUE(login->poll_timer().isActive());
    // No poll has been answered yet, so the starting interval still holds here; it drops to 1000
    // after the first pending answer.
    EXPECT_EQ(login->poll_timer().interval(), 1500);
    EXPECT_EQ(login->login_id(), "t-1");

    // While the ticket is pending the timer keeps running at the server's hint.
    ASSERT_TRUE(shows(*login, "Waiting for Battle.net login\xE2\x80\xA6"));
    EXPECT_TRUE(login->poll_timer().isActive());
    EXPECT_EQ(login->poll_timer().interval(), 1000);
    EXPECT_EQ(world.saved_server(), old_origin) << "nothing is written before the sign-in completes";
    EXPECT_EQ(world.saved_token(world.origin()), std::nullopt);

    ASSERT_TRUE(QTest::qWaitFor([&] { return accepted.count() == 1; }, WAIT_MS));
    EXPECT_TRUE(shows(*login, "Signed in as Ann"));
    EXPECT_FALSE(login->poll_timer().isActive());
    // Completion writes both halves of the state: the typed server replaces the old one in
    // connection.json, and the token is stored under that same server. The next start needs the
    // two to match.
    EXPECT_EQ(world.saved_server(), world.origin());
    EXPECT_EQ(world.saved_token(world.origin()), "jws-1");
    EXPECT_EQ(login->api()->token(), "jws-1");
    EXPECT_EQ((*login->user())["display_name"], Value("Ann"));
    EXPECT_EQ(world.requests(), (std::vector<std::string>{std::string(START), std::string(STATUS),
                                                          std::string(STATUS), std::string(STATUS)}));
    EXPECT_EQ(old_server.request_count(), 0U);
}

TEST(Login, APressWhileTheSavedSessionIsTriedDoesNothing) {
    LoginWorld world;
    ASSERT_TRUE(world.vault.save(world.origin(), "jws-1"));
    // The account check is left without an answer, which keeps the dialog in its restoring state
    // for the rest of the test.
    world.server.stall("GET", "/api/me");
    world.server.route("POST", "/auth/desktop/start", json_answer(START_ANSWER));
    const auto login = world.make();
    login->show();
    ASSERT_TRUE(shows(*login, "Restoring saved Battle.net session\xE2\x80\xA6"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.count("GET /api/me") == 1; }, WAIT_MS));
    EXPECT_FALSE(controls_enabled(*login));
    EXPECT_TRUE(login->advanced_settings()->isEnabled());

    // Three ways to press: a click on the disabled button, Return on the dialog, and a direct
    // submit(). The last one does not pass through the button at all, so submit() itself must
    // refuse while the saved session is being tried.
    QTest::mouseClick(login->sign_in_button(), Qt::LeftButton);
    QTest::keyClick(login.get(), Qt::Key_Return);
    login->submit();
    QCoreApplication::processEvents();
    EXPECT_TRUE(shows(*login, "Restoring saved Battle.net session\xE2\x80\xA6"));
    EXPECT_EQ(world.count(START), 0U);
    EXPECT_TRUE(world.opened.empty());
    EXPECT_TRUE(login->isVisible());
}

// Start-up's dialog, run as start-up runs it (exec): a valid saved session
// accepts it without its ever showing; no saved session, or one the server
// refuses, shows it with the text the player needs.
TEST(Login, StartupsHeldDialogShowsOnlyWhenThePlayerIsNeeded) {
    struct Case {
        const char* name;
        // Empty means nothing is put in the vault, and an empty me below leaves /api/me without a
        // route.
        std::optional<std::string> saved;
        std::optional<lorvane::test::Answer> me;
        int result;
        int shows;
        std::string_view message;
    };
    const std::vector<Case> cases{
        {"valid saved session", "jws-1", json_answer(R"({"user":{"id":42,"battle_tag":"Ann#1234"}})"),
         QDialog::Accepted, 0, "Signed in as Ann#1234"},
        {"no saved session", std::nullopt, std::nullopt, QDialog::Rejected, 1,
         "Sign in with Battle.net to open your workspace."},
        {"refused saved session", "jws-old", json_answer(R"({"error":{"message":"Unauthorized","code":"UNAUTHORIZED"}})", 401), QDialog::Rejected, 1,
         "Saved session expired. Sign in with Battle.net again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoginWorld world;
        if (c.saved) {
            ASSERT_TRUE(world.vault.save(world.origin(), *c.saved));
        }
        if (c.me) world.server.route("GET", "/api/me", *c.me);
        LoginOptions options = world.options();
        options.hold_while_restoring = true;
        // The outcome, not the speed of the loopback server, decides.
        options.show_hold_grace_ms = WAIT_MS;
        // Built directly and not through make(), which would call options() afresh and lose the
        // two hold settings.
        Login login(world.profile.path(), std::move(options));
        const lorvane::test::ShowCounter counter(login);
        std::string seen;
        // Once shown, the player's part is over: read the text and close.
        QTimer watch;
        watch.setInterval(10);
        // exec() blocks this function, so the dialog is read and closed from a timer inside its
        // event loop. Comparing the text as well as visibility skips passing messages such as the
        // restoring note, and reject() is what makes exec() return Rejected.
        QObject::connect(&watch, &QTimer::timeout, &login, [&] {
            if (!login.isVisible() || login.message_label()->text().toStdString() != c.message) return;
            seen = text_of(login.message_label()->text());
            login.reject();
        });
        watch.start();
        // Whatever happens, exec() is ended.
        QTimer::singleShot(WAIT_MS, &login, [&login] { QCoreApplication::exit(1); });
        // The dialog is the context object of the emergency timer above, so a timer left over from
        // a finished case goes away with its dialog and cannot end the exec() of a later case.
        const int result = login.exec();
        watch.stop();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(counter.shows(), c.shows);
        EXPECT_FALSE(login.isVisible());
        // A dialog that never showed never made its controls and art.
        EXPECT_EQ(login.built(), c.shows > 0);
        // A shown dialog is compared by the text captured just before it was closed. One that
        // never showed has no captured text, but its label still carries the message and is read
        // directly.
        if (c.shows > 0) {
            EXPECT_EQ(seen, c.message);
        } else {
            EXPECT_EQ(text_of(login.message_label()->text()), c.message);
        }
    }
}

// The start request itself succeeds; only the http scheme of its login_url makes the dialog turn
// it down. The opener is not called, the address is not offered for copying either, and the
// controls come back for another try.
TEST(Login, ALoginAddressThatIsNotHttpsIsNeverOpened) {
    LoginWorld world;
    world.server.route("POST", "/auth/desktop/start",
                       json_answer(R"({"ticket_id":"t-1","poll_secret":"s-1","login_url":"http://127.0.0.1/x"})"));
    const auto login = world.make();
    test_kit::open(*login, world);
    QTest::mouseClick(login->sign_in_button(), Qt::LeftButton);
    ASSERT_TRUE(shows(*login, "Server returned an invalid Battle.net login URL"));
    EXPECT_TRUE(controls_enabled(*login));
    EXPECT_FALSE(login->poll_timer().isActive());
    EXPECT_TRUE(world.opened.empty());
    EXPECT_TRUE(login->login_address_field()->isHidden());
}

TEST(Login, ARejectedDialogIgnoresTheHeldAnswer) {
    LoginWorld world;
    world.server.route("POST", "/auth/desktop/start", json_answer(START_ANSWER));
    // The poll is answered late, with a completed sign-in.
    lorvane::test::Answer late = json_answer(COMPLETE_ANSWER);
    // The delay leaves time to reject the dialog after the poll has reached the server and before
    // its answer comes back.
    late.delay = 1500ms;
    world.server.route("POST", "/auth/desktop/status", late);
    // Taken before the dialog exists, so the comparison at the end would show any write to the
    // file during its life.
    const std::string connection = lorvane::test::read_file(world.connection_file());
    const auto login = world.make();
    test_kit::open(*login, world);
    login->submit();
    const std::string waiting = "Finish signing in to Battle.net in your browser\xE2\x80\xA6";
    ASSERT_TRUE(shows(*login, waiting));
    // Waiting for the server's own log makes sure a poll is really in flight; rejecting earlier
    // would test only a stopped timer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.count(STATUS) == 1; }, WAIT_MS));
    ASSERT_TRUE(login->jobs().busy());

    QSignalSpy rejected(login.get(), &QDialog::rejected);
    // Escape closes a QDialog through reject(), the way a player would.
    QTest::keyClick(login.get(), Qt::Key_Escape);
    ASSERT_EQ(rejected.count(), 1);
    EXPECT_FALSE(login->poll_timer().isActive());

    // The answer arrives and its job ends; the lane delivers nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !login->jobs().running(); }, WAIT_MS));
    // A wrongly queued delivery gets its chance to run here; without this the unchanged state
    // below would prove little.
    QCoreApplication::processEvents();
    // The request ran to its end and was not cancelled. What the rejection cuts off is the
    // delivery of its result to the dialog.
    EXPECT_EQ(login->jobs().operations()->snapshot("login-request")->phase, runtime::OperationPhase::completed);
    EXPECT_EQ(text_of(login->message_label()->text()), waiting);
    EXPECT_FALSE(login->poll_timer().isActive());
    EXPECT_EQ(login->result(), QDialog::Rejected);
    EXPECT_EQ(world.saved_token(world.origin()), std::nullopt);
    EXPECT_EQ(lorvane::test::read_file(world.connection_file()), connection);
    EXPECT_EQ(login->api()->token(), "");

    // A press after the rejection does nothing.
    login->sign_in_button()->setEnabled(true);
    // The button was enabled by hand just above, so the click does reach the dialog, and it is the
    // rejected state that must stop it. The START count stays at the 1 from the first submit().
    login->sign_in_button()->click();
    login->submit();
    QCoreApplication::processEvents();
    EXPECT_EQ(world.count(START), 1U);
    EXPECT_EQ(text_of(login->message_label()->text()), waiting);
}

// The server's message and code are joined as "message [code]" and shown with their markup
// characters intact. The label's format matters because a QLabel left on its default setting would
// detect the tags and render them.
TEST(Login, OutsideTextStaysText) {
    LoginWorld world;
    world.server.route("POST", "/auth/desktop/start",
                       json_answer(R"({"error":{"message":"<b>x</b><img src=y.png>","code":"X"}})", 400));
    const auto login = world.make();
    test_kit::open(*login, world);
    login->submit();
    ASSERT_TRUE(shows(*login, "<b>x</b><img src=y.png> [X]"));
    EXPECT_EQ(login->message_label()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(controls_enabled(*login));
}

TEST(Login, AnUnopenedBrowserLeavesTheAddressToCopy) {
    LoginWorld world;
    // The opener still records the address but reports failure, so opened has one entry although
    // no browser came up.
    world.opens = false;
    world.server.route("POST", "/auth/desktop/start", json_answer(START_ANSWER));
    world.server.route("POST", "/auth/desktop/status", json_answer(R"({"status":"pending"})"));
    const auto login = world.make();
    test_kit::open(*login, world);
    login->submit();
    ASSERT_TRUE(shows(*login, "Open the Battle.net login URL in your browser, then return here."));
    EXPECT_EQ(world.opened.size(), 1U);
    QLineEdit* address = login->login_address_field();
    EXPECT_TRUE(address->isVisible());
    EXPECT_TRUE(address->isReadOnly());
    EXPECT_EQ(text_of(address->text()), LOGIN_URL);
    address->selectAll();
    EXPECT_EQ(text_of(address->selectedText()), LOGIN_URL);
    // A browser that did not open does not end the sign-in: polling goes on, so the player can
    // finish with the copied address.
    EXPECT_TRUE(login->poll_timer().isActive());

    // The next display with a message hides it again.
    ASSERT_TRUE(shows(*login, "Waiting for Battle.net login\xE2\x80\xA6"));
    EXPECT_TRUE(address->isHidden());
    EXPECT_TRUE(address->text().isEmpty());
}

// One failure of the sign-in as the dialog shows it.
struct Failure {
    std::string name;
    // Answers of the server; the start answer is START_ANSWER when empty.
    std::optional<lorvane::test::Answer> me;
    std::optional<lorvane::test::Answer> start;
    // Empty leaves the status path without a route, which suits the cases that end before the
    // first poll.
    std::optional<lorvane::test::Answer> status;
    // Typed into the server field before the press.
    std::optional<std::string> server;
    // Compared with the whole label text, not searched for within it.
    std::string message;
    // In the cases below enabled and polling are opposites: either the sign-in is over and the
    // player may press again, or it goes on and the controls stay locked.
    bool enabled;
    bool polling;
    // The saved session's item is still there afterwards.
    bool token_kept = true;
};

// Runs one case in its own world. With me set, a token is saved first and the failure comes from
// restoring it, without a press; otherwise the vault is empty and submit() starts a browser
// sign-in. The closing checks are the same for both paths.
void expect_failure(const Failure& c) {
    SCOPED_TRACE(c.name);
    LoginWorld world;
    if (c.me) {
        ASSERT_TRUE(world.vault.save(world.origin(), "jws-1"));
        world.server.route("GET", "/api/me", *c.me);
    }
    // Poll cases leave start empty and so get START_ANSWER, which carries them on to the status
    // request.
    world.server.route("POST", "/auth/desktop/start", c.start.value_or(json_answer(START_ANSWER)));
    if (c.status) world.server.route("POST", "/auth/desktop/status", *c.status);
    const std::string connection = lorvane::test::read_file(world.connection_file());
    const auto login = world.make();
    test_kit::open(*login, world);
    // The server field is filled in only on this path; a case that set both me and server would
    // have its server ignored.
    if (!c.me) {
        if (c.server) login->server_field()->setText(QString::fromStdString(*c.server));
        login->submit();
    }
    ASSERT_TRUE(shows(*login, c.message));
    EXPECT_EQ(login->message_label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(controls_enabled(*login), c.enabled);
    EXPECT_EQ(login->poll_timer().isActive(), c.polling);
    EXPECT_TRUE(login->isVisible());
    // Nothing was kept of a sign-in that did not complete.
    EXPECT_EQ(world.keychain.count("save"), c.me ? 1U : 0U);
    // A token is expected only where one was saved and the failure keeps it: the 401 case expects
    // none, the 500 case still has "jws-1", and a case without me never had one.
    EXPECT_EQ(world.saved_token(world.origin()).has_value(), c.me && c.token_kept);
    EXPECT_EQ(lorvane::test::read_file(world.connection_file()), connection);
    EXPECT_EQ(login->user(), std::nullopt);
}

// Of the saved-session cases only the 401 drops the token; a 500 or an answer without a usable
// user keeps it for a later try. The start failures also cover a missing field, where the message
// is just the quoted key, and an address refused by the HTTPS rule.
TEST(Login, SavedSessionAndStartFailuresAsShown) {
    const std::vector<Failure> cases{
        {.name = "saved session refused",
         .me = json_answer(R"({"error":{"message":"Unauthorized","code":"UNAUTHORIZED"}})", 401),
         .message = "Saved session expired. Sign in with Battle.net again.",
         .enabled = true,
         .polling = false,
         .token_kept = false},
        {.name = "saved session not checked",
         .me = json_answer(R"({"error":"boom"})", 500),
         .message = "Could not validate saved session: boom",
         .enabled = true,
         .polling = false},
        {.name = "saved session without user",
         .me = json_answer(R"({"user":{}})"),
         .message = "Server returned an invalid account response.",
         .enabled = true,
         .polling = false},
        {.name = "start refused",
         .start = json_answer(R"({"error":{"message":"Not configured","code":"AUTH_NOT_CONFIGURED"}})", 503),
         .message = "Not configured [AUTH_NOT_CONFIGURED]",
         .enabled = true,
         .polling = false},
        {.name = "start without address",
         .start = json_answer(R"({"ticket_id":"t-1","poll_secret":"s-1"})"),
         .message = "'login_url'",
         .enabled = true,
         .polling = false},
        {.name = "plain http server typed",
         .server = "http://example.com",
         .message = "Use HTTPS for an online server; HTTP is only allowed on localhost",
         .enabled = true,
         .polling = false},
    };
    for (const Failure& c : cases) expect_failure(c);
}

// The first three end the ticket, so polling stops and the player must start again. A 500 or an
// unknown status word does not: the timer keeps running and the controls stay locked. The consumed
// case is a "complete" answer that carries no session_token.
TEST(Login, PollFailuresAsShown) {
    const std::vector<Failure> cases{
        {.name = "ticket gone",
         .status = json_answer(R"({"error":{"message":"Ticket expired","code":"DESKTOP_TICKET_EXPIRED"}})", 410),
         .message = "Ticket expired [DESKTOP_TICKET_EXPIRED] Start login again after resolving this issue.",
         .enabled = true,
         .polling = false},
        {.name = "expired",
         .status = json_answer(R"({"status":"expired"})"),
         .message = "Login expired. Start again.",
         .enabled = true,
         .polling = false},
        {.name = "consumed",
         .status = json_answer(R"({"status":"complete","user":{"id":1}})"),
         .message = "This login was already consumed. Start again.",
         .enabled = true,
         .polling = false},
        {.name = "server trouble",
         .status = json_answer(R"({"error":{"message":"Busy","code":"Y"}})", 500),
         .message = "Waiting for Battle.net\xE2\x80\xA6 Busy [Y]",
         .enabled = false,
         .polling = true},
        {.name = "unknown status",
         .status = json_answer(R"({"status":"<i>odd</i>"})"),
         .message = "Unexpected login status: <i>odd</i>",
         .enabled = false,
         .polling = true},
    };
    for (const Failure& c : cases) expect_failure(c);
}

}  // namespace
}  // namespace lorvane::ui
