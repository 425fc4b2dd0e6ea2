/*
 * Drives the application's own client, sign-in coordinator, history uploader and updater against a
 * development server on loopback, then checks the answers and the files the server leaves in its
 * state folder. The fixture's server keeps that folder inside a temporary directory, so a test of
 * a restart stops it and opens a second server on the same folder. Session tokens come from
 * issue_session() or from the sign-in itself, which goes from a ticket to the login page to a poll
 * that hands out the token. Refusals are compared as the exception's full text, or as an
 * ApiError's status and code. One test runs the server as a child process instead, so that it can
 * be killed between two requests.
 */
#include "devserver/dev_server.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <csignal>

#include <fstream>
#include <regex>

#include "account/keychain_kit.h"
#include "account/server/api.h"
#include "account/server/api_error.h"
#include "account/session/credential_vault.h"
#include "account/session/desktop_login_coordinator.h"
#include "account/devserver/dev_server_kit.h"
#include "account/published/publication_kit.h"
#include "base/json.h"
#include "base/sha256.h"
#include "devserver/release_signer.h"
#include "devserver/sample_kit.h"
#include "features/update/installer_download.h"
#include "features/update/release.h"
#include "runtime/calculation/operation_state.h"
#include "runtime/job_lane.h"
#include "store/uploads/history_upload_session.h"
#include "support/fixtures.h"
#include "support/manual_event_loop.h"
#include "support/process.h"
#include "support/ed25519_keys.h"

namespace lorvane::devserver {
namespace {

using testing::DevServerTest;
using testing::dev_server_failure;
using testing::transport_for;

// A missing token and an unknown one get the same text, the message followed by the error code in
// brackets, so the tests of both cases compare against this one constant.
constexpr const char* DEV_REFUSED_SESSION = "Unauthorized: the session token is missing or not valid [UNAUTHORIZED]";

// Returns the error by value so the caller can check status, code and details separately, which
// the plain text of dev_server_failure() does not allow. An exception of another type is not
// caught here and ends the test as a failure.
account::ApiError dev_api_error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const account::ApiError& error) {
        return error;
    }
    // ADD_FAILURE marks the test failed but does not leave the function, so a placeholder error
    // still has to be returned for the caller's checks to run on.
    ADD_FAILURE() << "no ApiError";
    return account::ApiError("(none)");
}

// The application's sign-in over a real job lane, the credential vault and a
// browser port that runs the stand-in opener.
struct DevLoginRig {
    // Members are built in this order and destroyed in reverse. The vault takes the address of
    // this keychain, so the keychain has to come first.
    account::test_kit::MemoryKeychain keychain;
    // The platform is stated rather than detected, so the rig takes the same path through the
    // vault on whichever host runs the tests.
    account::CredentialVault vault{runtime::Platform::macos, nullptr, &keychain};
    // Nothing turns this loop by itself: results of the lane arrive while settle() runs it, which
    // keeps the order of events in the test's hands.
    std::shared_ptr<test::ManualEventLoop> loop = std::make_shared<test::ManualEventLoop>();
    runtime::JobLane lane{loop, std::make_shared<runtime::OperationStateStore>(), "login-request", true};
    // Displays are kept in the order they were presented; the tests read the last one as the
    // current state of the sign-in.
    std::vector<account::LoginDisplay> displays;
    std::vector<std::string> saved_servers;
    // Counted before the child process starts, so a run of the opener that fails is counted as
    // well.
    int opener_runs = 0;
    // Declared last because its ports capture this and use the members above: they exist before
    // the coordinator does and outlive it.
    account::DesktopLoginCoordinator coordinator;

    // The server is captured by reference in the opener port, so it must outlive the rig. The
    // transport is captured by value and shared with the clients the factory makes.
    DevLoginRig(const DevServer& server, std::shared_ptr<const net::HttpsTransport> transport)
        : coordinator(account::DesktopLoginPorts{
              .api_factory = [transport](const std::string& server_text) {
                  // The client gets an empty token, since a sign-in starts and polls before there
                  // is a session to present.
                  return account::Api::create(server_text, "", account::ApiOptions{.transport = transport});
              },
              .load_token = [this](const std::string& origin_text) { return vault.load(origin_text); },
              .save_token = [this](const std::string& origin_text, const std::string& token) {
                  return vault.save(origin_text, token);
              },
              .delete_token = [this](const std::string& origin_text) { return vault.remove(origin_text); },
              .open_login_url =
                  [this, &server](const std::string& url) {
                      ++opener_runs;
                      // The opener is a process of its own, so it cannot use the test's transport;
                      // the origin and the CA file it needs reach it through environment
                      // variables.
                      const test::ProcessResult opened = test::run_child(
                          {test::devserver_path(), "open", url},
                          {"PATH=/usr/bin:/bin", "LORVANE_DEVSERVER_ORIGIN=" + server.origin(),
                           "LORVANE_DEV_CA_FILE=" + server.ca_file().string()});
                      // An exit code of zero is what counts as an opened page; any other result
                      // tells the coordinator that opening failed.
                      return opened.exit_code == 0;
                  },
              .save_server = [this](const std::string& server_text) { saved_servers.push_back(server_text); },
              .run = [this](runtime::JobLane::Operation operation, runtime::JobLane::Completion completion) {
                  return lane.run(std::move(operation), std::move(completion));
              },
              .busy = [this] { return lane.busy(); },
              .present = [this](const account::LoginDisplay& display) { displays.push_back(display); },
          }) {}
    // Call this after each start, poll or restore and before reading the displays, because the
    // result is delivered through the loop. A failed ASSERT returns from settle() alone; the
    // calling test goes on and meets its own checks.
    void settle() { ASSERT_TRUE(loop->run_until([&] { return !lane.busy(); })) << "no delivery"; }
};

// Walks the protocol by hand, one request at a time: the ticket is pending, refuses a wrong
// secret, is approved by its login page, completes once and is then gone.
TEST_F(DevServerTest, DesktopSignInHandsOutATokenItAcceptsOnce) {
    EXPECT_EQ(server.origin(), "https://127.0.0.1:" + std::to_string(server.port()));
    const auto client = api();
    const Value ticket = client->call("POST", account::DESKTOP_START_PATH, parse_json("{}"));
    const std::string ticket_id = ticket["ticket_id"].as_string();
    const std::string secret = ticket["poll_secret"].as_string();
    // This is the form of a version 4 UUID in lower case: the third group starts with 4 and the
    // fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(ticket_id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    // 32 hexadecimal digits are 16 bytes of secret.
    EXPECT_TRUE(std::regex_match(secret, std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(ticket["login_url"].as_string(), server.origin() + "/login/" + ticket_id);

    // A poll ahead of the approval must leave the ticket in place, since the same id and secret
    // are polled again below.
    EXPECT_EQ(client->poll_desktop_login(ticket_id, secret)["status"].as_string(), "pending");
    EXPECT_EQ(dev_server_failure([&] { (void)client->poll_desktop_login(ticket_id, "0"); }),
              "Poll secret does not match [DESKTOP_POLL_SECRET_INVALID]");

    // The browser step: the login page approves the ticket.
    const net::Response page = transport->open(net::Request{.url = ticket["login_url"].as_string()}, {.max_body = 1 << 16});
    // Fetching the page is the whole approval: no form or second request follows before the poll
    // reports the ticket complete.
    EXPECT_NE(page.body.find(SIGNED_IN_PAGE), std::string::npos);
    // The page is fetched through the bare transport, whose error text continues after the status,
    // so just the first 14 characters are compared, the length of "HTTP Error 404".
    EXPECT_EQ(dev_server_failure([&] {
                  (void)transport->open(net::Request{.url = server.origin() + "/login/unknown"}, {.max_body = 1 << 16});
              }).substr(0, 14),
              "HTTP Error 404");

    const Value done = client->poll_desktop_login(ticket_id, secret);
    EXPECT_EQ(done["status"].as_string(), "complete");
    EXPECT_EQ(done["user"]["id"].as_int(), 1001);
    EXPECT_EQ(done["user"]["battle_tag"].as_string(), "Lodge Tester#1001");
    // The poll that answered "complete" used the ticket up. The token therefore has to be taken
    // from that one answer; asking again with the right secret finds no ticket.
    EXPECT_EQ(dev_server_failure([&] { (void)client->poll_desktop_login(ticket_id, secret); }),
              "Login ticket not found [DESKTOP_TICKET_NOT_FOUND]");

    const std::string token = done["session_token"].as_string();
    EXPECT_EQ(api(token)->call("GET", "/api/me")["user"]["display_name"].as_string(), "Lodge Tester#1001");
    EXPECT_EQ(dev_server_failure([&] { (void)api()->call("GET", "/api/me"); }), DEV_REFUSED_SESSION);
    EXPECT_EQ(dev_server_failure([&] { (void)api("not-issued")->call("GET", "/api/me"); }), DEV_REFUSED_SESSION);
    // issue_session() skips the ticket but gives a session of the same user, 1001, which is why
    // the other tests can use it in place of a sign-in.
    EXPECT_EQ(api(server.issue_session())->call("GET", "/api/me")["user"]["id"].as_int(), 1001);
}

// The same flow as above, but taken through the coordinator: start() gets the ticket and runs the
// opener as a child process, and poll() collects the token and saves it.
TEST_F(DevServerTest, TheDesktopSignInCompletesThroughTheOpenerStandIn) {
    DevLoginRig rig(server, transport);
    rig.coordinator.start(server.origin());
    rig.settle();
    EXPECT_EQ(rig.opener_runs, 1);
    const std::optional<std::string> ticket_id = rig.coordinator.login_id();
    const std::optional<std::string> secret = rig.coordinator.poll_secret();
    // Both values are dereferenced below, so the test stops here if the coordinator holds no
    // pending login.
    ASSERT_TRUE(ticket_id && secret);
    // A poll with another secret is refused and leaves the ticket as it is.
    EXPECT_EQ(dev_server_failure([&] { (void)api()->poll_desktop_login(*ticket_id, "0"); }),
              "Poll secret does not match [DESKTOP_POLL_SECRET_INVALID]");

    // Allows up to five polls and stops at the first accepted display. The check for an empty list
    // comes first because back() on an empty vector is undefined.
    for (int polls = 0; polls < 5 && (rig.displays.empty() || !rig.displays.back().accepted); ++polls) {
        rig.coordinator.poll(1500);
        rig.settle();
    }
    ASSERT_FALSE(rig.displays.empty());
    EXPECT_TRUE(rig.displays.back().accepted) << rig.displays.back().message.value_or("-");
    ASSERT_TRUE(rig.coordinator.user().has_value());
    EXPECT_EQ((*rig.coordinator.user())["id"].as_int(), DEV_USER_ID);
    // Comparing with a one-element list also checks that the server was saved once and not again
    // on each poll.
    EXPECT_EQ(rig.saved_servers, std::vector<std::string>{server.origin()});

    // The vault files tokens by origin, so reading with the server's origin shows that the
    // coordinator saved under the key a later restore will look up.
    const std::optional<std::string> token = rig.vault.load(server.origin());
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(api(*token)->call("GET", "/api/me")["user"]["id"].as_int(), DEV_USER_ID);
    // The coordinator's own poll consumed the ticket, so even the right secret now finds nothing.
    EXPECT_EQ(dev_server_failure([&] { (void)api()->poll_desktop_login(*ticket_id, *secret); }),
              "Login ticket not found [DESKTOP_TICKET_NOT_FOUND]");
    EXPECT_EQ(dev_server_failure([&] { (void)api()->call("GET", "/api/me"); }), DEV_REFUSED_SESSION);
}

// A saved token the server no longer knows (a restarted stand-in) is refused
// as the real server refuses it, and the sign-in asks for a new login.
TEST_F(DevServerTest, ASavedSessionTheServerRefusesAsksForANewSignIn) {
    DevLoginRig rig(server, transport);
    // Plants a token this server never issued under its origin, which is what a restart leaves
    // behind in a real vault.
    ASSERT_TRUE(rig.vault.save(server.origin(), "token-of-an-earlier-run"));
    rig.coordinator.restore(server.origin());
    rig.settle();
    ASSERT_FALSE(rig.displays.empty());
    EXPECT_EQ(rig.displays.back().message.value_or("-"), account::SAVED_SESSION_EXPIRED);
    EXPECT_FALSE(rig.displays.back().accepted);
    // The refused token is removed from the vault, so the next start does not try it again.
    EXPECT_EQ(rig.vault.load(server.origin()), std::nullopt);
    // Restoring must not open the browser by itself; the user is asked to sign in and decides.
    EXPECT_EQ(rig.opener_runs, 0);
}

TEST_F(DevServerTest, EveryAuthenticatedRouteRefusesAMissingOrForeignToken) {
    struct Route {
        std::string method;
        std::string path;
        std::optional<Value> body;
    };
    // The ids and versions here need not exist. Package 1 with version=1 is a 409 for a signed-in
    // caller in the next test, yet must be a 401 here, so the session is checked before the
    // request's content. In the profile path %23 stands for "#", which would otherwise begin a URL
    // fragment.
    const std::vector<Route> routes{
        {"GET", "/api/me", std::nullopt},
        {"GET", "/observer", std::nullopt},
        {"GET", "/stats/legend?version=41", std::nullopt},
        {"GET", "/stats/decks?version=41", std::nullopt},
        {"GET", "/stats/decks/legend?version=41", std::nullopt},
        {"GET", "/fealt/network/catalog", std::nullopt},
        {"GET", "/fealt/network/packages/1?version=1", std::nullopt},
        {"GET", "/fealt/network/shards/0", std::nullopt},
        {"GET", "/fealt/network/Nobody%231", std::nullopt},
        {"GET", "/fealt/orsendi?summary=1", std::nullopt},
        {"POST", "/fealt/orsendi?summary=1", parse_json("{}")},
        {"DELETE", "/fealt/orsendi?summary=1", std::nullopt},
        {"GET", "/imports/hdt/status", std::nullopt},
        {"POST", "/imports/hdt/start", parse_json("{}")},
        {"POST", "/imports/hdt/batch", parse_json(R"({"import_id": "x", "batch_index": 0, "matches": []})")},
        {"POST", "/imports/hdt/finish", parse_json(R"({"import_id": "x", "total_batches": 0})")},
        {"POST", "/match", parse_json(R"({"client_match_id": "m-1"})")},
        {"POST", "/api/feedback", parse_json(R"({"id": "f-1"})")},
    };
    // Both ways of lacking a session run through the whole table: 18 routes with 2 tokens make 36
    // calls.
    for (const std::string& token : {std::string(), std::string("not-issued")}) {
        for (const Route& route : routes) {
            SCOPED_TRACE(route.method + " " + route.path + " token '" + token + "'");
            const account::ApiError error = dev_api_error_of([&] {
                (void)api(token)->call(route.method, route.path,
                                       route.body ? account::RequestData(*route.body) : account::RequestData{});
            });
            EXPECT_EQ(error.status(), 401);
            EXPECT_EQ(error.code(), "UNAUTHORIZED");
            // EXPECT_STREQ compares the characters; a plain equality check of two C strings would
            // compare their addresses.
            EXPECT_STREQ(error.what(), DEV_REFUSED_SESSION);
        }
    }
    // Nothing of a refused call is kept.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "state" / "matches.jsonl"));
    // The table posts to both /match and /api/feedback, so a server that wrote before checking the
    // session would have created these files.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "state" / "feedback.jsonl"));
}

TEST_F(DevServerTest, UnknownPathsAndObjectsAnswerTheJsonErrorEnvelope) {
    const auto client = api(server.issue_session());
    // The package route compares this version with its publication. With the right one, package 99
    // is reported as not found; with version=1, even the existing package 1 is answered as a
    // changed publication.
    const std::string version = std::to_string(server.kit()->fealt().ids.version);
    struct Case {
        std::string method;
        std::string path;
        int status;
        std::string code;
    };
    // Routes are chosen by method and path together: /stats/legend exists for GET, so a POST to it
    // has no route. A missing version parameter is a 400, while a version that is not published is
    // a 404.
    const std::vector<Case> cases{
        {"GET", "/nope?x=1", 404, "DEVSERVER_NO_ROUTE"},
        {"POST", "/stats/legend", 404, "DEVSERVER_NO_ROUTE"},
        {"GET", "/artifacts/universes/13/stats/public/versions/40.json.gz", 404, "ARTIFACT_NOT_FOUND"},
        {"GET", "/stats/legend?version=40", 404, "STATS_VERSION_NOT_FOUND"},
        {"GET", "/stats/decks", 400, "INVALID_VERSION"},
        {"GET", "/fealt/network/packages/99?version=" + version, 404, "FEALT_PACKAGE_NOT_FOUND"},
        {"GET", "/fealt/network/packages/1?version=1", 409, "FEALT_PUBLICATION_CHANGED"},
        {"GET", "/fealt/network/shards/9", 404, "FEALT_SHARD_NOT_FOUND"},
        {"GET", "/fealt/network/Nobody%231", 404, "FEALT_PROFILE_NOT_AVAILABLE"},
        {"POST", "/imports/hdt/batch", 404, "IMPORT_NOT_FOUND"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        // The POST cases carry the import id "x", which no started upload has, so the batch route
        // gets as far as looking the import up.
        const account::ApiError error = dev_api_error_of([&] {
            (void)client->call(c.method, c.path,
                               c.method == "POST" ? account::RequestData(parse_json(R"({"import_id": "x"})"))
                                                  : account::RequestData{});
        });
        EXPECT_EQ(error.status(), c.status);
        EXPECT_EQ(error.code(), c.code);
    }
    // The message names the path without its query, so what a caller put there is not repeated in
    // the error.
    EXPECT_EQ(dev_server_failure([&] { (void)client->call("GET", "/nope?x=1"); }),
              "The development server has no route for GET /nope [DEVSERVER_NO_ROUTE]");
    // The client's own check of a package of another version, before any download.
    const account::ApiError changed = dev_api_error_of([&] { (void)client->network_package(1, 1); });
    // The client raises the same status and code as the server does for this case, so a caller can
    // handle both in one place.
    EXPECT_EQ(changed.status(), 409);
    EXPECT_EQ(changed.code(), "FEALT_PUBLICATION_CHANGED");
}

TEST_F(DevServerTest, UploadsAndFeedbackAreKeptAndTheLogHoldsNoSecret) {
    const std::string token = server.issue_session();
    // "query-words" and "body words" are markers: they travel in the query and the body and are
    // searched for in the request log at the end.
    const Value receipt = api(token)->call(
        "POST", "/match?trace=query-words", parse_json(R"({"client_match_id": "m-1", "secret_text": "body words"})"));
    EXPECT_EQ(receipt["ok"].as_bool(), true);
    EXPECT_EQ(receipt["client_match_id"].as_string(), "m-1");
    EXPECT_EQ(receipt["is_resolved"].as_bool(), false);
    const Value feedback = parse_json(R"({"kind": "bug", "title": "Wheel is empty",
        "description": "The wheel shows nothing after a game.",
        "context": {"app_version": "1.2.18", "section": "Matchup Advisor"}, "id": "f-1"})");
    EXPECT_EQ(api(token)->submit_feedback(feedback)["id"].as_string(), "f-1");
    // An unknown kind of feedback is refused with 422, and the count of kept lines below shows
    // that it was not written.
    const account::ApiError refused = dev_api_error_of([&] {
        (void)api(token)->submit_feedback(parse_json(R"({"kind": "rant", "title": "x", "id": "f-2"})"));
    });
    EXPECT_EQ(refused.status(), 422);
    EXPECT_EQ(refused.code(), "INVALID_FEEDBACK");
    EXPECT_EQ(dev_server_failure([&] { (void)api()->call("POST", "/match", parse_json(R"({"client_match_id": "x"})")); }),
              DEV_REFUSED_SESSION);

    // Two uploads were posted, one with a session and one without, and one line is kept.
    const std::string matches = state_file("matches.jsonl");
    EXPECT_EQ(std::count(matches.begin(), matches.end(), '\n'), 1);
    EXPECT_EQ(parse_json(matches.substr(0, matches.find('\n')))["client_match_id"].as_string(), "m-1");
    // The kept line must equal the submitted value as a whole, nested context included, so nothing
    // is dropped or added on the way to disk.
    const std::string kept = state_file("feedback.jsonl");
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 1);
    EXPECT_EQ(parse_json(kept.substr(0, kept.find('\n'))), feedback);

    // Every request, manifest, artifacts and objects included, is one line
    // of time, method, path and status: never a token, body or query.
    const auto pub = api();
    pub->enable_public_cache(dir.path() / "profile");
    (void)pub->get_public_manifest(true);
    (void)pub->get_card_collection_latest();
    (void)api(token)->get_observer();
    // Read after the last request above, since the lines of those requests are expected in it.
    const std::string log = state_file("requests.log");
    const std::vector<std::string> expected{
        " POST /match 200", " POST /api/feedback 200", " POST /api/feedback 422", " POST /match 401",
        " GET /manifest 200", " GET /artifacts/universes/13/cards/patches/35.2/collection.json 200",
        " GET /observer 200"};
    // Each entry begins with a space and is searched with its line end, so " GET /observer 200"
    // cannot match inside a longer path or another status.
    for (const std::string& line : expected) EXPECT_NE(log.find(line + "\n"), std::string::npos) << line;
    // The rest of this path names a version that the test does not know, so the check ends at the
    // folder.
    EXPECT_NE(log.find(" GET /objects/observer/versions/"), std::string::npos);
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // The pattern fixes the shape of a line, but \S* would still let a query through; the
        // search for the marker words below covers that.
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (GET|POST|DELETE) /\S* \d{3})")))
            << line;
    }
    // "Bearer" would betray a logged Authorization header, and the others the token itself, the
    // body, the query and the text of the feedback.
    for (const std::string& secret :
         {std::string("Bearer"), token, std::string("body words"), std::string("query-words"), std::string("Wheel")}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

// The one-time history upload through the client's own session and part
// sender: started once, sent, finished, then used; a restarted server
// remembers it.
TEST_F(DevServerTest, TheHistoryUploadRunsOnceAndStaysUsed) {
    const std::string token = server.issue_session();
    const auto client = api(token);
    // Compared as a whole value: before the first start the status has no import_id at all.
    EXPECT_EQ(client->call("GET", "/imports/hdt/status"),
              parse_json(R"({"can_start": true, "can_resume": false, "universe_uid": "u-35"})"));

    const store::HistoryUploadSessionClient session(client->account_call());
    const Value started = session.start();
    const std::string import_id = started["import_id"].as_string();
    EXPECT_EQ(started["universe_uid"], Value("u-35"));
    EXPECT_EQ(started["timeline"]["universe_id"], Value(SAMPLE_UNIVERSE_ID));
    // The timeline names the card collection by the hash of the server's own runtime data, so
    // client and server agree on the cards the matches refer to.
    EXPECT_EQ(started["timeline"]["collection_hash"], Value(server.kit()->runtime().collection_hash()));
    EXPECT_EQ(started["timeline"]["bootstrap"]["patch_number"], Value("35.2"));
    // An interrupted upload resumes the same import.
    EXPECT_EQ(session.start()["import_id"].as_string(), import_id);
    EXPECT_EQ(client->call("GET", "/imports/hdt/status")["can_resume"], Value(true));

    const store::HistoryPartUploader parts(client->account_call(), client->object_transfer());
    const std::vector<Value> part{parse_json(R"({"result": "win"})"), parse_json(R"({"result": "loss"})")};
    // Parts are numbered from zero, while finish() takes how many there are: one part sent as
    // number 0 is finished with a total of 1.
    EXPECT_EQ(parts.submit(import_id, 0, part, false), 0);
    (void)session.finish(import_id, 1, false);
    const Value used = parse_json(R"({"can_start": false, "can_resume": false, "universe_uid": "u-35"})");
    // Once used, the status can neither start nor resume, and it keeps naming the import that used
    // the upload up.
    EXPECT_EQ(client->call("GET", "/imports/hdt/status"), account::test_kit::changed(used, {{"import_id", import_id}}));
    const std::string sent = state_file("history-imports.jsonl");
    // The matches are kept in the order they were sent.
    EXPECT_EQ(parse_json(sent.substr(0, sent.find('\n')))["matches"], Value::list({part[0], part[1]}));

    // Takes the caller as an argument so the same attempt can be made with the first client and
    // with the client of the restarted server.
    const auto refusal = [](const std::shared_ptr<account::Api>& caller) {
        return dev_api_error_of([&] { (void)store::HistoryUploadSessionClient(caller->account_call()).start(); });
    };
    const account::ApiError error = refusal(client);
    EXPECT_EQ(error.status(), 409);
    EXPECT_EQ(error.code(), "IMPORT_ALREADY_USED");
    EXPECT_EQ(error.details()["universe_uid"], Value("u-35"));

    // The first server is stopped before another opens its folder, so what the second one knows
    // must come from the files.
    server.stop();
    DevServer restarted(dir.path() / "state");
    const auto again = account::Api::create(restarted.origin(), restarted.issue_session(),
                                            account::ApiOptions{.transport = transport_for(restarted)});
    // This session was issued by the restarted server, so the upload is remembered for the user
    // and not for the token.
    EXPECT_EQ(refusal(again).code(), "IMPORT_ALREADY_USED");
}

// A development build may trust the stand-in's signer: the key it keeps in
// its state folder signs an envelope per platform with the updater's own
// canonical bytes, and each names an installer the updater's download
// verifies.
TEST_F(DevServerTest, ReleaseEnvelopesAreSignedByTheKeyInTheStateFolder) {
    const std::string key = test::read_file(server.signer().public_key_file());
    // An Ed25519 public key has 32 bytes, which base64 writes as 44 characters; the file holds one
    // character more, cut off by substr(0, 44) wherever the key is used.
    ASSERT_EQ(key.size(), 45U);
    EXPECT_EQ(key.substr(0, 44), server.signer().public_key_base64());
    // The private key must be readable and writable by its owner and nobody else, mode 0600.
    // Masking with perms::all leaves out bits that are not permissions or mode flags.
    EXPECT_EQ(std::filesystem::status(dir.path() / "state" / "release-key.pem").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    struct Target {
        std::string platform;
        std::string architecture;
    };
    // The Windows target has no architecture, while macOS has an envelope for each of its two.
    for (const Target& target : std::vector<Target>{{"win32", ""}, {"darwin", "arm64"}, {"darwin", "x86_64"}}) {
        SCOPED_TRACE(target.platform + " " + target.architecture);
        const std::string url = update::release_manifest_url(server.origin() + std::string(update::MANIFEST_PATH),
                                                             target.platform, target.architecture);
        // The installed version is given as 1.2.9, older than the release on offer, so the updater
        // has something to report.
        const std::optional<Value> release = update::check_release(url, key.substr(0, 44), "1.2.9", transport.get(),
                                                                   target.platform, target.architecture);
        ASSERT_TRUE(release.has_value());
        EXPECT_EQ((*release)["version"], Value(std::string(update::VERSION)));
        // Each target downloads into a folder of its own, so no check can pass on an installer
        // left by the one before.
        const std::filesystem::path installer =
            update::download_installer(*release, dir.path() / ("download-" + target.platform + target.architecture),
                                       transport.get());
        EXPECT_EQ(installer.filename().string(),
                  update::release_filename(*release, target.platform, target.architecture));
        // The running version finds nothing newer; another key refuses it.
        EXPECT_EQ(update::check_release(url, key.substr(0, 44), update::VERSION, transport.get(), target.platform,
                                        target.architecture),
                  std::nullopt);
        // The old version is kept here so that the signature is the one thing that can refuse the
        // release; the key is freshly made and did not sign it.
        EXPECT_EQ(dev_server_failure([&] {
                      (void)update::check_release(url, test::Ed25519Key().public_key_base64(), "1.2.9",
                                                  transport.get(), target.platform, target.architecture);
                  }),
                  update::SIGNATURE_INVALID);
    }
    // The key outlives a restart; a development build trusts it through the variable.
    const std::string first = server.signer().public_key_base64();
    // The second server must find the key in the folder: one that made a new key at each start
    // would break builds that already trust the first.
    server.stop();
    DevServer restarted(dir.path() / "state");
    EXPECT_EQ(restarted.signer().public_key_base64(), first);
    ::setenv(update::DEVELOPMENT_UPDATE_KEY_VARIABLE.data(), restarted.signer().public_key_file().c_str(), 1);
    // The variable is set just for this call and removed before the result is checked, so a
    // failure cannot leave it behind for other tests.
    const std::string trusted = update::update_public_key();
    ::unsetenv(update::DEVELOPMENT_UPDATE_KEY_VARIABLE.data());
    // A build that is not a development build ignores the variable and keeps the key compiled into
    // it.
    EXPECT_EQ(trusted, net::development_build() ? first : std::string(update::UPDATE_PUBLIC_KEY));
}

// The desktop sign-in of a server reached only over HTTPS: start, the
// browser's approval, the poll; the session token.
std::string dev_sign_in(const std::shared_ptr<account::Api>& client, const net::HttpsTransport& transport) {
    const Value ticket = client->call("POST", account::DESKTOP_START_PATH, parse_json("{}"));
    (void)transport.open(net::Request{.url = ticket["login_url"].as_string()}, {.max_body = 1 << 16});
    // One poll is enough: the approval is done by the time the login page has been answered. The
    // ticket is used up by this poll, so the token is read from its answer directly.
    return client->poll_desktop_login(ticket["ticket_id"].as_string(), ticket["poll_secret"].as_string())["session_token"]
        .as_string();
}

// What the server program answered is on disk: killed at once after a
// fealt and a started history upload, a restarted server knows both.
TEST_F(DevServerTest, TheServerProgramKeepsWhatItAnsweredThroughAKill) {
    // The fixture's server plays no part here; the program gets a state folder of its own.
    server.stop();
    const std::filesystem::path state = dir.path() / "program";
    // Starts the program and returns it with its origin. The caller has to hold on to the process
    // object, since it is needed for the signal and the wait later.
    const auto started = [&] {
        auto child = std::make_unique<test::SpawnedProcess>(
            std::vector<std::string>{test::devserver_path(), "serve", "--state", state.string()});
        // The first line doubles as the sign that the server is ready, so no request is sent
        // before it; the wait ends after 60 seconds.
        const std::optional<std::string> line = child->read_line(std::chrono::seconds(60));
        EXPECT_TRUE(line && line->starts_with("Lorvane development server at https://127.0.0.1:")) << line.value_or("-");
        return std::make_pair(std::move(child), line ? line->substr(line->rfind(' ') + 1) : std::string());
    };
    const auto client_of = [&](const std::string& origin) {
        const auto context = net::TlsContext::from_bundle_file(state / "ca.pem");
        // Unlike transport_for(), this opener is given no host mapping, so these clients do not
        // reach the object-storage name on loopback.
        const auto trusting = std::make_shared<net::HttpsTransport>(net::curl_opener(), [context] { return context; });
        // Signing in needs a client before there is a token; the client returned below is a second
        // one that shares the transport and carries the token.
        const auto anonymous = account::Api::create(origin, "", account::ApiOptions{.transport = trusting});
        return account::Api::create(origin, dev_sign_in(anonymous, *trusting), account::ApiOptions{.transport = trusting});
    };

    auto [first, origin] = started();
    const auto client = client_of(origin);
    EXPECT_EQ(client->call("POST", "/fealt/orsendi?summary=1", parse_json("{}"))["following"], Value(true));
    const std::string import_id = client->call("POST", "/imports/hdt/start", parse_json("{}"))["import_id"].as_string();
    // SIGKILL cannot be caught, so the program gets no chance to write anything on its way out.
    // What the next run knows was written by the time of the answers.
    ASSERT_TRUE(first->kill(SIGKILL));
    // Waiting also makes sure the first process is gone before another one opens the same state
    // folder.
    EXPECT_EQ(first->wait().signal, SIGKILL);

    auto [second, again] = started();
    // A fresh sign-in, so what is found next belongs to the user and does not depend on the
    // earlier token.
    const auto later = client_of(again);
    EXPECT_EQ(later->call("GET", "/fealt/orsendi?summary=1")["following"], Value(true));
    const Value status = later->call("GET", "/imports/hdt/status");
    EXPECT_EQ(status["can_resume"], Value(true));
    EXPECT_EQ(status["import_id"], Value(import_id));
    // SIGTERM, unlike the kill, is handled: an exit code of zero shows that the program ended by
    // itself and was not cut down by the signal.
    ASSERT_TRUE(second->kill(SIGTERM));
    EXPECT_EQ(second->wait().exit_code, 0);
}

TEST_F(DevServerTest, ATakenPortIsRefused) {
    // The second server has a state folder of its own, so the port is the one thing the two
    // compete for. The refusal is thrown by the constructor and leaves no half-started server.
    EXPECT_EQ(dev_server_failure([&] { DevServer second(dir.path() / "second", server.port()); }),
              "Port " + std::to_string(server.port()) + " is in use");
    // A port once used by a stopped server can be taken again.
    const int port = server.port();
    // Stopping has to release the port at once, since the next server asks for the same number
    // right away.
    server.stop();
    DevServer again(dir.path() / "again", port);
    EXPECT_EQ(again.port(), port);
}

}  // namespace
}  // namespace lorvane::devserver
