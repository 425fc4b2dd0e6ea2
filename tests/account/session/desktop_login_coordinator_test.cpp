// The desktop sign-in against a loopback HTTPS account server, with the real
// server client, connection settings, credential vault (over the in-memory
// Keychain) and a real job lane whose owner thread is the test thread.
#include "account/session/desktop_login_coordinator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/login_test_kit.h"
#include "account/server/api_error.h"
#include "account/session/account_state_store.h"
#include "base/error.h"

namespace lorvane::account {
namespace {

using test_kit::COMPLETE_ANSWER;
using test_kit::json_answer;
using test_kit::LoginWorld;
using test_kit::shown;
using test_kit::START_ANSWER;

// Compares text, flags, delay and order of the two lists at once. The readable dump in got is
// there for the failure message, where a missing or extra display is easiest to spot.
void expect_displays(const std::vector<LoginDisplay>& actual, const std::vector<LoginDisplay>& expected) {
    std::string got;
    for (const LoginDisplay& display : actual) got += test_kit::describe(display) + "\n";
    EXPECT_EQ(actual, expected) << got;
}

// The target is method and path joined by one space, such as "POST /auth/desktop/start". Bodies
// come back in the order the server lists its requests, and a target that was not requested gives
// an empty list.
std::vector<std::string> bodies(const test::LoopbackServer& server, const std::string& target) {
    std::vector<std::string> out;
    for (const auto& request : server.requests()) {
        if (request.method + " " + request.target == target) out.push_back(request.body);
    }
    return out;
}

// Pins the exact wording, because later tests mix literals and these constants. Texts that end in
// a space, and START_AGAIN_AFTER_ISSUE with its leading space, are joined to other text, so
// trimming them would run words together: "Ticket gone [CODE]" is followed directly by " Start
// login again…".
TEST(DesktopLoginCoordinator, FixedTexts) {
    EXPECT_EQ(LOGIN_BUSY, "Authentication is busy. Try again.");
    EXPECT_EQ(SAVED_SESSION_UNAVAILABLE, "Saved session unavailable: ");
    EXPECT_EQ(RESTORING_SESSION, "Restoring saved Battle.net session\u2026");
    EXPECT_EQ(SAVED_SESSION_EXPIRED, "Saved session expired. Sign in with Battle.net again.");
    EXPECT_EQ(SESSION_VALIDATION_FAILED, "Could not validate saved session: ");
    EXPECT_EQ(INVALID_ACCOUNT_RESPONSE, "Server returned an invalid account response.");
    EXPECT_EQ(STARTING_LOGIN, "Starting secure Battle.net login\u2026");
    EXPECT_EQ(FINISH_IN_BROWSER, "Finish signing in to Battle.net in your browser\u2026");
    EXPECT_EQ(OPEN_LOGIN_URL, "Open the Battle.net login URL in your browser, then return here.");
    EXPECT_EQ(INVALID_LOGIN_URL, "Server returned an invalid Battle.net login URL");
    EXPECT_EQ(WAITING_FOR_LOGIN, "Waiting for Battle.net login\u2026");
    EXPECT_EQ(WAITING_AFTER_FAILURE, "Waiting for Battle.net\u2026 ");
    EXPECT_EQ(START_AGAIN_AFTER_ISSUE, " Start login again after resolving this issue.");
    EXPECT_EQ(LOGIN_EXPIRED, "Login expired. Start again.");
    EXPECT_EQ(UNEXPECTED_LOGIN_STATUS, "Unexpected login status: ");
    EXPECT_EQ(LOGIN_CONSUMED, "This login was already consumed. Start again.");
    EXPECT_EQ(SIGNED_IN_AS, "Signed in as ");
    EXPECT_EQ(PERSIST_SESSION_FAILED, "Lorvane: could not persist session: ");
    EXPECT_EQ(SAVE_SERVER_FAILED, "Lorvane: could not save server: ");
}

TEST(DesktopLoginCoordinator, WholeSignInThroughTheBrowser) {
    LoginWorld world;
    world.script_sign_in();
    DesktopLoginCoordinator coordinator(world.ports());
    // The 3 matches the three status requests checked below: two answers that keep waiting and a
    // third that completes the sign-in.
    EXPECT_EQ(world.sign_in(coordinator), 3);

    // Order matters here: the completion first shows a display with no text that carries "stop",
    // and then the signed-in text. The two waiting displays carry their own delays, 1000 and 2500.
    expect_displays(world.displays, {
                                        shown("Starting secure Battle.net login…", false),
                                        shown("Finish signing in to Battle.net in your browser…", {}, {}, "start"),
                                        shown("Waiting for Battle.net login…", {}, 1000),
                                        shown("Waiting for Battle.net login…", {}, 2500),
                                        shown(std::nullopt, {}, {}, "stop"),
                                        shown("Signed in as Ann", {}, {}, "", true),
                                    });
    EXPECT_EQ(world.opened, std::vector<std::string>{std::string(test_kit::LOGIN_URL)});
    EXPECT_EQ(bodies(world.server, "POST /auth/desktop/start"), std::vector<std::string>{"{}"});
    // The ticket and secret from the start answer are sent unchanged with each of the three polls.
    EXPECT_EQ(bodies(world.server, "POST /auth/desktop/status"),
              std::vector<std::string>(3, R"({"ticket_id":"t-1","poll_secret":"s-1"})"));
    // One start plus three status requests make 4, so the user comes from the completing answer
    // and no extra /api/me request is made.
    EXPECT_EQ(world.server.request_count(), 4u);

    EXPECT_EQ(world.keychain.item(world.item()), "jws-1");
    // The item name contains host and port, so a credential belongs to one server address.
    // Changing this format would leave already saved sessions unfound.
    EXPECT_EQ(world.item(), "Lorvane Session @ 127.0.0.1:" + std::to_string(world.server.port()));
    EXPECT_EQ(world.settings.load().server, world.origin());
    ASSERT_NE(coordinator.api(), nullptr);
    EXPECT_EQ(coordinator.api()->token(), "jws-1");
    EXPECT_EQ(coordinator.api()->base(), world.origin());
    EXPECT_EQ(coordinator.user(), parse_json(R"({"id":42,"display_name":"Ann"})"));
    EXPECT_EQ(coordinator.login_id(), "t-1");
    // Neither the poll secret nor the session token may reach the screen. Both text fields of each
    // display are searched, and a missing field counts as empty text.
    for (const LoginDisplay& display : world.displays) {
        for (const std::string secret : {"s-1", "jws-1"}) {
            EXPECT_EQ(display.message.value_or("").find(secret), std::string::npos);
            EXPECT_EQ(display.login_url.value_or("").find(secret), std::string::npos);
        }
    }
    // The job lane ran each request and recorded it.
    EXPECT_EQ(world.operations->snapshot("login-request")->phase, runtime::OperationPhase::completed);

    // Start-up then begins the account session with that user.
    AccountStateStore accounts(world.profile.path().string());
    (void)accounts.start_session(*coordinator.user());
    // The sign-in user must be usable as it is by the account store; the numeric id 42 turns into
    // the account id text "42".
    EXPECT_TRUE(accounts.snapshot()->active);
    EXPECT_EQ(accounts.snapshot()->account_id(), "42");
}

TEST(DesktopLoginCoordinator, RestoresTheSavedSession) {
    LoginWorld world;
    // The item is placed straight into the in-memory Keychain, not through the vault, so the save
    // count checked at the end still starts at zero.
    world.keychain.items[world.item()] = "jws-1";
    world.server.route("GET", "/api/me", json_answer(R"({"user":{"id":42,"battle_tag":"Ann#1234"}})"));
    DesktopLoginCoordinator coordinator(world.ports());
    coordinator.restore(world.origin());
    world.settle();
    expect_displays(world.displays, {
                                        shown("Restoring saved Battle.net session…", false),
                                        shown("Signed in as Ann#1234", {}, {}, "", true),
                                    });
    // A single request, carrying the saved token as bearer, is enough to restore. No ticket is
    // started and no browser is involved.
    const auto requests = world.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method + " " + requests[0].target, "GET /api/me");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer jws-1");
    EXPECT_EQ(coordinator.api()->token(), "jws-1");
    // The answer held no display_name, so restoring fills it from battle_tag. Compare the sign-in
    // with {"id":7} further down, where neither name exists and the stored user stays as sent.
    EXPECT_EQ(coordinator.user(), parse_json(R"({"id":42,"battle_tag":"Ann#1234","display_name":"Ann#1234"})"));
    // Neither the vault nor connection.json was written.
    EXPECT_EQ(world.keychain.count("save"), 0u);
    EXPECT_FALSE(std::filesystem::exists(world.connection_file()));
}

// Separates failures that discard the saved credential from those that must keep it. Rejection as
// unauthorized deletes the item; a server fault, a malformed account or a failed Keychain read
// leaves it for another try.
TEST(DesktopLoginCoordinator, SavedSessionFailures) {
    struct Case {
        std::string name;
        std::optional<std::string> saved;
        // Doubles as an expectation: a case with an answer must cause exactly one request, and a
        // case without one must fail or finish before anything is sent.
        std::optional<test::Answer> me;
        std::vector<LoginDisplay> displays;
        // Whether the saved item is still there afterwards.
        bool kept = true;
        bool refuse_load = false;
        // When absent, the world's own origin is used. The one case that sets it expects a plain
        // HTTP address to be refused before the network is touched.
        std::optional<std::string> server;
    };
    const auto restoring = shown("Restoring saved Battle.net session…", false);
    const std::string expired = "Saved session expired. Sign in with Battle.net again.";
    // A bare token such as jws-1 is accepted as saved text, while "{bad" is rejected as a broken
    // credential. An item that is missing or empty gives no display at all, so a first launch
    // shows no error. Expiry is recognised both from a nested error code with 401 and from plain
    // error text with 403.
    const std::vector<Case> cases{
        {"nothing saved", std::nullopt, std::nullopt, {}, false},
        {"empty item", "", std::nullopt, {}},
        {"not JSON", "{bad", std::nullopt,
         {shown("Saved session unavailable: Saved Lorvane credential is invalid; sign in again.")}},
        {"keychain read fails", "jws-1", std::nullopt, {shown("Saved session unavailable: macOS Keychain read failed")},
         true, true},
        {"401 nested", "jws-1", json_answer(R"({"error":{"message":"Unauthorized","code":"UNAUTHORIZED"}})", 401),
         {restoring, shown(expired, true)}, false},
        {"403 plain", "jws-1", json_answer(R"({"error":"Session UNAUTHORIZED"})", 403),
         {restoring, shown(expired, true)}, false},
        {"500", "jws-1", json_answer(R"({"error":"boom"})", 500),
         {restoring, shown("Could not validate saved session: boom", true)}},
        {"empty user", "jws-1", json_answer(R"({"user":{}})"),
         {restoring, shown("Server returned an invalid account response.", true)}},
        {"no user", "jws-1", json_answer(R"({"ok":true})"),
         {restoring, shown(std::string(INVALID_ACCOUNT_RESPONSE), true)}},
        {"http server", "jws-1", std::nullopt,
         {shown("Saved session unavailable: Use HTTPS for an online server; HTTP is only allowed on localhost")}, true,
         false, "http://example.com"},
    };
    // Each case gets its own world, so a deleted item, a route or a recorded request cannot leak
    // into the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoginWorld world;
        // An empty string still counts as a saved item and is stored; nullopt leaves the Keychain
        // without one. That is why "empty item" expects the item to remain and "nothing saved"
        // does not.
        if (c.saved) world.keychain.items[world.item()] = *c.saved;
        world.keychain.refuse_load = c.refuse_load;
        if (c.me) world.server.route("GET", "/api/me", *c.me);
        DesktopLoginCoordinator coordinator(world.ports());
        coordinator.restore(c.server.value_or(world.origin()));
        world.settle();
        expect_displays(world.displays, c.displays);
        EXPECT_EQ(world.server.request_count(), c.me ? 1u : 0u);
        EXPECT_EQ(world.keychain.item(world.item()).has_value(), c.kept);
        // Even the cases answered with success must leave no user behind, because an account
        // without a usable user is not a session.
        EXPECT_EQ(coordinator.user(), std::nullopt);
        EXPECT_EQ(world.keychain.count("save"), 0u);
        EXPECT_FALSE(std::filesystem::exists(world.connection_file()));
    }
}

// A coordinator of the world whose ticket was started with the given answer.
struct Started {
    // Construction already runs the whole start request, so a test must set the opener and other
    // ports before creating one. Displays are cleared first, leaving just those of this start.
    explicit Started(LoginWorld& world_, test::Answer start = json_answer(START_ANSWER)) : world(world_) {
        world.displays.clear();
        // A later route for the same target takes over from the earlier one; tests that build
        // several of these on one world depend on that.
        world.server.route("POST", "/auth/desktop/start", std::move(start));
        coordinator.start(world.origin());
        world.settle();
    }
    // The displays of one poll with the interval, against the status answer.
    std::vector<LoginDisplay> poll(std::int64_t interval, test::Answer status) {
        world.server.route("POST", "/auth/desktop/status", std::move(status));
        // Cleared after the route is set and before the poll, so the returned list holds this
        // poll's displays and none from the start or an earlier poll.
        world.displays.clear();
        coordinator.poll(interval);
        world.settle();
        return world.displays;
    }

    // Must stay declared before coordinator: members are initialised in declaration order, and the
    // coordinator's initialiser calls world.ports().
    LoginWorld& world;
    DesktopLoginCoordinator coordinator{world.ports()};
};

TEST(DesktopLoginCoordinator, StartAnswers) {
    LoginWorld world;
    {
        // Returning false means the browser did not open. The coordinator then puts the login
        // address into the display so that the user can open it by hand.
        world.opener = [&](const std::string& url) {
            world.opened.push_back(url);
            return false;
        };
        Started started(world);
        LoginDisplay open = shown("Open the Battle.net login URL in your browser, then return here.", {}, {}, "start");
        open.login_url = std::string(test_kit::LOGIN_URL);
        // Stops the test before displays[1] is read from a list that is too short. Index 0 holds
        // the starting text.
        ASSERT_EQ(world.displays.size(), 2u);
        EXPECT_EQ(world.displays[1], open);
        EXPECT_EQ(world.opened.size(), 1u);
    }
    {
        // The browser port refuses an address that is not https.
        world.opener = [](const std::string& url) -> bool {
            // An exception from the opener ends up as the display's text, with the second argument
            // true, unlike the false of the starting display.
            if (!url.starts_with("https:")) throw ValueError(std::string(INVALID_LOGIN_URL));
            return true;
        };
        Started started(world, json_answer(R"({"ticket_id":"t-2","poll_secret":"s-2","login_url":"http://x"})"));
        expect_displays(world.displays, {shown(std::string(STARTING_LOGIN), false),
                                         shown("Server returned an invalid Battle.net login URL", true)});
        // Ticket and secret are stored before the browser is asked to open, so both remain set
        // even though the address was refused.
        EXPECT_EQ(started.coordinator.login_id(), "t-2");
        EXPECT_EQ(started.coordinator.poll_secret(), "s-2");
    }
    struct Case {
        std::string name;
        test::Answer answer;
        LoginDisplay last;
        std::optional<std::string> login_id;
    };
    // The expected login_id shows the order in which fields are taken: ticket_id first, then
    // poll_secret, then login_url. A numeric poll_secret therefore leaves t-4 stored, while an
    // empty ticket_id stores nothing. The message for a bad field is its quoted name.
    const std::vector<Case> cases{
        {"no login_url", json_answer(R"({"ticket_id":"t-3","poll_secret":"s-3"})"), shown("'login_url'", true), "t-3"},
        {"empty ticket", json_answer(R"({"ticket_id":"","poll_secret":"s-3","login_url":"https://x"})"),
         shown("'ticket_id'", true), std::nullopt},
        {"poll secret not text", json_answer(R"({"ticket_id":"t-4","poll_secret":5,"login_url":"https://x"})"),
         shown("'poll_secret'", true), "t-4"},
        {"503 nested",
         json_answer(R"({"error":{"message":"Not configured","code":"AUTH_NOT_CONFIGURED"}})", 503),
         shown("Not configured [AUTH_NOT_CONFIGURED]", true), std::nullopt},
        {"not an object", json_answer("[1,2]"), shown(std::string(INVALID_ACCOUNT_RESPONSE), true, {}, "stop"),
         std::nullopt},
    };
    // Replaces the throwing opener of the block above, so that a failure in these cases comes from
    // the answer itself.
    world.opener = [](const std::string&) { return true; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Started started(world, c.answer);
        ASSERT_EQ(world.displays.size(), 2u);
        EXPECT_EQ(world.displays[0], shown(std::string(STARTING_LOGIN), false));
        EXPECT_EQ(world.displays[1], c.last) << test_kit::describe(world.displays[1]);
        EXPECT_EQ(started.coordinator.login_id(), c.login_id);
    }
    // A refused origin is shown as it is, controls untouched, nothing sent.
    const std::size_t sent = world.server.request_count();
    world.displays.clear();
    DesktopLoginCoordinator refused(world.ports());
    // The path /api makes this origin invalid. The check happens inside the call, before the
    // starting text is shown, so no settle is needed and a single display is expected.
    refused.start("https://example.com/api");
    expect_displays(world.displays, {shown("Use the server origin without a path")});
    EXPECT_EQ(world.server.request_count(), sent);
    EXPECT_FALSE(std::filesystem::exists(world.connection_file()));
    EXPECT_EQ(world.keychain.count("save"), 0u);
}

// The parts are pasted in without escaping, so message and code must not contain quotes,
// backslashes or control characters, or the result is not valid JSON.
std::string nested_error(std::string_view message, std::string_view code) {
    return R"({"error":{"message":")" + std::string(message) + R"(","code":")" + std::string(code) + R"("}})";
}

TEST(DesktopLoginCoordinator, PollFailures) {
    LoginWorld world;
    for (const std::string code :
         {"DESKTOP_TICKET_EXPIRED", "DESKTOP_TICKET_NOT_FOUND", "DESKTOP_POLL_SECRET_INVALID", "AUTH_NOT_CONFIGURED"}) {
        SCOPED_TRACE(code);
        Started started(world);
        const std::string text = "Ticket gone [" + code + "]";
        // All four codes arrive with the same 410 status, and each ends the login. The display
        // still carries the doubled delay, 1500 to 3000, together with "stop".
        expect_displays(started.poll(1500, json_answer(nested_error("Ticket gone", code), 410)),
                        {shown(text + " Start login again after resolving this issue.", true, 3000, "stop")});
        EXPECT_EQ(started.coordinator.login_id(), std::nullopt);
        EXPECT_EQ(started.coordinator.poll_secret(), std::nullopt);
        // The next poll sends nothing.
        const std::size_t sent = world.server.request_count();
        // The route now offers a complete sign-in, so a poll that was wrongly sent would be
        // noticed by its display as well as by the request count.
        EXPECT_TRUE(started.poll(1500, json_answer(COMPLETE_ANSWER)).empty());
        EXPECT_EQ(world.server.request_count(), sent);
    }
    {
        Started started(world);
        // Rate limiting sets a fixed wait of 60000 in place of the doubled 1500, and the ticket
        // survives so that polling can go on.
        expect_displays(started.poll(1500, json_answer(nested_error("Slow down", "AUTH_POLL_RATE_LIMITED"), 429)),
                        {shown("Waiting for Battle.net… Slow down [AUTH_POLL_RATE_LIMITED]", {}, 60000)});
        EXPECT_EQ(started.coordinator.login_id(), "t-1");
    }
    Started started(world);
    // A failed poll doubles the interval and keeps the result between 2500 and 15000. So 12000
    // gives 24000, cut to 15000, and 1000 gives 2000, raised to 2500.
    const std::vector<std::pair<std::int64_t, std::int64_t>> delays{
        {1500, 3000}, {3000, 6000}, {6000, 12000}, {12000, 15000}, {1000, 2500}};
    for (const auto& [interval, delay] : delays) {
        SCOPED_TRACE(interval);
        // With no body to take a message from, the text falls back to the status number. The same
        // ticket serves all five polls, since such failures do not drop it.
        expect_displays(started.poll(interval, test::Answer{.status = 500}),
                        {shown("Waiting for Battle.net… Server error 500", {}, delay)});
    }
    EXPECT_EQ(started.coordinator.login_id(), "t-1");
}

TEST(DesktopLoginCoordinator, PollAnswers) {
    LoginWorld world;
    const std::string waiting = "Waiting for Battle.net login…";
    struct Case {
        std::string name;
        std::string answer;
        LoginDisplay display;
        // Whether the ticket is still there afterwards.
        bool kept = true;
    };
    // A usable retry_after_ms replaces the default wait of 2500: 20000 is cut to 10000, 4200.9
    // loses its fraction and " 3000 " is read as a number. Null, zero and unreadable hints use
    // 2500, whatever the interval passed in. An unknown status gives neither a delay nor "stop".
    // Of the cases here, just "expired" drops the ticket; a completion without token or proper
    // user stops but keeps it.
    const std::vector<Case> cases{
        {"hint above the cap", R"({"status":"pending","retry_after_ms":20000})", shown(waiting, {}, 10000)},
        {"fractional hint", R"({"status":"consuming","retry_after_ms":4200.9})", shown(waiting, {}, 4200)},
        {"unreadable hint", R"({"status":"pending","retry_after_ms":"x"})", shown(waiting, {}, 2500)},
        {"null hint", R"({"status":"pending","retry_after_ms":null})", shown(waiting, {}, 2500)},
        {"zero hint", R"({"status":"pending","retry_after_ms":0})", shown(waiting, {}, 2500)},
        {"hint as text", R"({"status":"pending","retry_after_ms":" 3000 "})", shown(waiting, {}, 3000)},
        {"expired", R"({"status":"expired"})", shown("Login expired. Start again.", true, {}, "stop"), false},
        {"weird", R"({"status":"weird"})", shown("Unexpected login status: weird")},
        {"no status", R"({"retry_after_ms":10})", shown("Unexpected login status: None")},
        {"null status", R"({"status":null})", shown("Unexpected login status: None")},
        {"number status", R"({"status":5})", shown("Unexpected login status: 5")},
        {"complete without token", R"({"status":"complete","user":{"id":42}})",
         shown("This login was already consumed. Start again.", true, {}, "stop")},
        {"complete with empty token", R"({"status":"complete","session_token":"","user":{"id":42}})",
         shown(std::string(LOGIN_CONSUMED), true, {}, "stop")},
        {"complete with a list user", R"({"status":"complete","session_token":"jws-1","user":[]})",
         shown(std::string(LOGIN_CONSUMED), true, {}, "stop")},
        {"not an object", "[1,2]", shown("Server returned an invalid account response.", true, {}, "stop")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new ticket for each case, because the expired one clears its own.
        Started started(world);
        expect_displays(started.poll(1500, json_answer(c.answer)), {c.display});
        EXPECT_EQ(started.coordinator.login_id().has_value(), c.kept);
        EXPECT_EQ(started.coordinator.user(), std::nullopt);
    }
    EXPECT_EQ(world.keychain.count("save"), 0u);
    EXPECT_FALSE(std::filesystem::exists(world.connection_file()));
}

TEST(DesktopLoginCoordinator, CompletedSignInSurvivesAFailedVaultSave) {
    LoginWorld world;
    world.keychain.refuse_save = true;
    Started started(world);
    // Capture begins after the start request has settled, so the text compared below is what the
    // poll alone printed.
    testing::internal::CaptureStdout();
    const auto displays =
        started.poll(1500, json_answer(R"({"status":"complete","session_token":"jws-9","user":{"id":7}})"));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Lorvane: could not persist session: macOS Keychain write failed\n");
    expect_displays(displays,
                    {shown(std::nullopt, {}, {}, "stop"), shown("Signed in as Battle.net user", {}, {}, "", true)});
    // The token is in use for this run although the vault refused it. The cost of the failed save
    // is that nothing is stored to restore next time.
    EXPECT_EQ(started.coordinator.api()->token(), "jws-9");
    EXPECT_EQ(started.coordinator.user(), parse_json(R"({"id":7})"));
    EXPECT_FALSE(world.keychain.item(world.item()).has_value());
    // Saving the server does not depend on the credential save, so the origin is still written.
    EXPECT_EQ(world.settings.load().server, world.origin());
}

TEST(DesktopLoginCoordinator, CompletedSignInSurvivesAFailedServerSave) {
    LoginWorld world;
    // A folder where connection.json should be: the write fails.
    std::filesystem::create_directories(world.connection_file() / "x");
    // The folder has a child, so it can be neither opened as a file nor replaced by renaming a
    // file over it.
    Started started(world);
    testing::internal::CaptureStdout();
    const auto displays = started.poll(1500, json_answer(COMPLETE_ANSWER));
    const std::string out = testing::internal::GetCapturedStdout();
    // Just the prefix is fixed; the rest is the error text of the failed write and may differ
    // between systems.
    EXPECT_TRUE(out.starts_with("Lorvane: could not save server: ")) << out;
    EXPECT_EQ(displays.back(), shown("Signed in as Ann", {}, {}, "", true));
    EXPECT_EQ(world.keychain.item(world.item()), "jws-1");
}

TEST(DesktopLoginCoordinator, OneRequestAtATime) {
    LoginWorld world;
    // The server holds the saved-session check for a moment.
    world.keychain.items[world.item()] = "jws-1";
    test::Answer slow = json_answer(R"({"user":{"id":42}})");
    // The delay keeps the check unanswered while start and poll are called right after it, which
    // makes the overlap dependable.
    slow.delay = std::chrono::milliseconds(100);
    world.server.route("GET", "/api/me", slow);
    world.server.route("POST", "/auth/desktop/start", json_answer(START_ANSWER));
    DesktopLoginCoordinator coordinator(world.ports());
    coordinator.restore(world.origin());
    coordinator.start(world.origin());
    coordinator.poll(1500);
    world.settle();
    // The overlapping calls leave no trace, not even a busy message. The start route exists so
    // that a request sent by mistake would be answered and counted.
    expect_displays(world.displays, {shown(std::string(RESTORING_SESSION), false),
                                     shown("Signed in as Battle.net user", {}, {}, "", true)});
    EXPECT_EQ(world.server.request_count(), 1u);
}

TEST(DesktopLoginCoordinator, RefusedLaneAndLateCompletions) {
    LoginWorld world;
    world.server.route("POST", "/auth/desktop/start", json_answer(START_ANSWER));
    {
        // A lane that refuses.
        world.run = [](runtime::JobLane::Operation, runtime::JobLane::Completion) { return false; };
        DesktopLoginCoordinator coordinator(world.ports());
        coordinator.start(world.origin());
        // The starting text appears before the lane is asked, so a refusal needs a second display
        // to replace it and undo its false flag.
        expect_displays(world.displays, {shown(std::string(STARTING_LOGIN), false),
                                         shown("Authentication is busy. Try again.", true)});
    }
    // A run port that admits overlapping jobs and runs each only when told.
    struct Job {
        runtime::JobLane::Operation operation;
        runtime::JobLane::Completion completion;
    };
    std::vector<Job> jobs;
    // Jobs are stored, not run, and stay in the list after delivery. An index therefore keeps its
    // meaning, and the same job can be delivered twice.
    world.run = [&](runtime::JobLane::Operation operation, runtime::JobLane::Completion completion) {
        jobs.push_back({std::move(operation), std::move(completion)});
        return true;
    };
    // Reporting idle lets a second request be queued while the first is still held, which the real
    // lane prevented in the test above.
    world.busy = [] { return false; };
    // Plays the part of the lane on the test thread: the operation runs now, and an exception
    // becomes the error text next to a default value. Requests reach the server at this point, so
    // routes must be set before delivery, not before queuing.
    const auto deliver = [&](std::size_t index) {
        Value value;
        std::string error;
        try {
            value = jobs[index].operation();
        } catch (const std::exception& e) {
            error = e.what();
        }
        jobs[index].completion(value, error);
    };
    {
        world.displays.clear();
        DesktopLoginCoordinator coordinator(world.ports());
        coordinator.start(world.origin());
        deliver(0);
        ASSERT_EQ(coordinator.login_id(), "t-1");
        world.server.route("POST", "/auth/desktop/status", json_answer(COMPLETE_ANSWER));
        coordinator.poll(1500);  // job 1
        world.server.route("POST", "/auth/desktop/start",
                           json_answer(R"({"ticket_id":"t-2","poll_secret":"s-2","login_url":"https://x"})"));
        coordinator.start(world.origin());  // job 2
        world.displays.clear();
        // Job 1 brings back a full sign-in for t-1, but the start queued as job 2 has superseded
        // it. Accepting it would sign in through a login that the user has already replaced.
        deliver(1);
        EXPECT_TRUE(world.displays.empty());
        EXPECT_EQ(coordinator.user(), std::nullopt);
        deliver(2);
        EXPECT_EQ(coordinator.login_id(), "t-2");
        // Each completion delivers once.
        world.displays.clear();
        // The operation runs again and gets a valid answer; the completion must ignore it, or a
        // repeated call would show the result twice.
        deliver(2);
        EXPECT_TRUE(world.displays.empty());

        // After close, a held completion presents nothing and changes nothing.
        coordinator.poll(1500);  // job 3
        coordinator.close();
        EXPECT_TRUE(coordinator.closed());
        // The status route still answers with a complete sign-in, so a completion that ignored the
        // closing would set a user and show it.
        deliver(3);
        EXPECT_TRUE(world.displays.empty());
        EXPECT_EQ(coordinator.user(), std::nullopt);
        coordinator.start(world.origin());
        coordinator.restore(world.origin());
        // Jobs 0 to 3 were queued before closing. The start and restore calls after it add none,
        // which also means the next block's job has index 4.
        EXPECT_EQ(jobs.size(), 4u);
        EXPECT_TRUE(world.displays.empty());
    }
    {
        // A destroyed coordinator counts as closed.
        auto coordinator = std::make_unique<DesktopLoginCoordinator>(world.ports());
        coordinator->start(world.origin());
        // Job 4 is still held when its coordinator is destroyed, so neither its operation nor its
        // completion may rely on that object being alive.
        coordinator.reset();
        world.displays.clear();
        deliver(4);
        EXPECT_TRUE(world.displays.empty());
    }
    // No sign-in was accepted in any of the blocks, so neither the credential nor the server may
    // have been saved.
    EXPECT_EQ(world.keychain.count("save"), 0u);
    EXPECT_FALSE(std::filesystem::exists(world.connection_file()));
}

}  // namespace
}  // namespace lorvane::account
