#include "devserver/dev_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "account/keychain_kit.h"
#include "account/server/api.h"
#include "account/server/api_error.h"
#include "account/session/credential_vault.h"
#include "account/session/desktop_login_coordinator.h"
#include "base/json.h"
#include "cards/masks/copy_mask.h"
#include "cards/masks/wire_mask.h"
#include "devserver/sample_kit.h"
#include "features/shell/public_sync/sync_work.h"
#include "net/https.h"
#include "runtime/calculation/operation_state.h"
#include "runtime/job_lane.h"
#include "support/fixtures.h"
#include "support/manual_event_loop.h"
#include "support/process.h"

namespace lorvane::devserver {
namespace {

// The client side as the application has it: the real Api over a transport
// that trusts the server's CA file explicitly (so any build runs these).
class DevServerTest : public ::testing::Test {
protected:
    test::TempDir dir;
    DevServer server{dir.path() / "state"};
    std::shared_ptr<const net::HttpsTransport> transport = std::make_shared<net::HttpsTransport>(
        net::curl_opener(), [context = net::TlsContext::from_bundle_file(server.ca_file())] { return context; });

    [[nodiscard]] std::shared_ptr<account::Api> api(std::string token = {}) const {
        return account::Api::create(server.origin(), std::move(token), account::ApiOptions{.transport = transport});
    }
    [[nodiscard]] std::string state_file(const char* name) const {
        return test::read_file(dir.path() / "state" / name);
    }
};

std::string dev_server_failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(none)";
}

TEST_F(DevServerTest, DesktopSignInHandsOutATokenItAcceptsOnce) {
    EXPECT_EQ(server.origin(), "https://127.0.0.1:" + std::to_string(server.port()));
    const auto client = api();
    const Value ticket = client->call("POST", account::DESKTOP_START_PATH, parse_json("{}"));
    const std::string ticket_id = ticket["ticket_id"].as_string();
    const std::string secret = ticket["poll_secret"].as_string();
    EXPECT_TRUE(std::regex_match(ticket_id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_TRUE(std::regex_match(secret, std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(ticket["login_url"].as_string(), server.origin() + "/login/" + ticket_id);

    EXPECT_EQ(client->poll_desktop_login(ticket_id, secret)["status"].as_string(), "pending");
    EXPECT_EQ(dev_server_failure([&] { (void)client->poll_desktop_login(ticket_id, "0"); }),
              "Poll secret does not match [DESKTOP_POLL_SECRET_INVALID]");

    // The browser step: the login page approves the ticket.
    const net::Response page = transport->open(net::Request{.url = ticket["login_url"].as_string()}, {.max_body = 1 << 16});
    EXPECT_NE(page.body.find(SIGNED_IN_PAGE), std::string::npos);
    EXPECT_EQ(dev_server_failure([&] {
                  (void)transport->open(net::Request{.url = server.origin() + "/login/unknown"}, {.max_body = 1 << 16});
              }).substr(0, 14),
              "HTTP Error 404");

    const Value done = client->poll_desktop_login(ticket_id, secret);
    EXPECT_EQ(done["status"].as_string(), "complete");
    EXPECT_EQ(done["user"]["id"].as_int(), 1001);
    EXPECT_EQ(done["user"]["battle_tag"].as_string(), "Lodge Tester#1001");
    EXPECT_EQ(dev_server_failure([&] { (void)client->poll_desktop_login(ticket_id, secret); }),
              "Login ticket not found [DESKTOP_TICKET_NOT_FOUND]");

    const std::string token = done["session_token"].as_string();
    EXPECT_EQ(api(token)->call("GET", "/api/me")["user"]["display_name"].as_string(), "Lodge Tester#1001");
    EXPECT_EQ(dev_server_failure([&] { (void)api()->call("GET", "/api/me"); }), "Sign in again [AUTH_REQUIRED]");
    EXPECT_EQ(dev_server_failure([&] { (void)api("not-issued")->call("GET", "/api/me"); }),
              "Sign in again [AUTH_REQUIRED]");
    EXPECT_EQ(api(server.issue_session())->call("GET", "/api/me")["user"]["id"].as_int(), 1001);
}

TEST_F(DevServerTest, TheDesktopSignInCompletesThroughTheOpenerStandIn) {
    // The application's sign-in: the coordinator over a real job lane, the
    // credential vault and a browser port that runs the stand-in opener.
    account::test_kit::MemoryKeychain keychain;
    account::CredentialVault vault{runtime::Platform::macos, nullptr, &keychain};
    const auto loop = std::make_shared<test::ManualEventLoop>();
    runtime::JobLane lane{loop, std::make_shared<runtime::OperationStateStore>(), "login-request", true};
    std::vector<account::LoginDisplay> displays;
    std::vector<std::string> saved_servers;
    int opener_runs = 0;
    account::DesktopLoginCoordinator coordinator(account::DesktopLoginPorts{
        .api_factory = [this](const std::string& server_text) {
            return account::Api::create(server_text, "", account::ApiOptions{.transport = transport});
        },
        .load_token = [&](const std::string& origin_text) { return vault.load(origin_text); },
        .save_token = [&](const std::string& origin_text, const std::string& token) {
            return vault.save(origin_text, token);
        },
        .delete_token = [&](const std::string& origin_text) { return vault.remove(origin_text); },
        .open_login_url =
            [&](const std::string& url) {
                ++opener_runs;
                const test::ProcessResult opened = test::run_child(
                    {test::devserver_path(), "open", url},
                    {"PATH=/usr/bin:/bin", "LORVANE_DEVSERVER_ORIGIN=" + server.origin(),
                     "LORVANE_DEV_CA_FILE=" + server.ca_file().string()});
                return opened.exit_code == 0;
            },
        .save_server = [&](const std::string& server_text) { saved_servers.push_back(server_text); },
        .run = [&](runtime::JobLane::Operation operation,
                   runtime::JobLane::Completion completion) { return lane.run(std::move(operation), std::move(completion)); },
        .busy = [&] { return lane.busy(); },
        .present = [&](const account::LoginDisplay& display) { displays.push_back(display); },
    });
    const auto settle = [&] { ASSERT_TRUE(loop->run_until([&] { return !lane.busy(); })) << "no delivery"; };

    coordinator.start(server.origin());
    settle();
    EXPECT_EQ(opener_runs, 1);
    const std::optional<std::string> ticket_id = coordinator.login_id();
    const std::optional<std::string> secret = coordinator.poll_secret();
    ASSERT_TRUE(ticket_id && secret);
    // A poll with another secret is refused and leaves the ticket as it is.
    EXPECT_EQ(dev_server_failure([&] { (void)api()->poll_desktop_login(*ticket_id, "0"); }),
              "Poll secret does not match [DESKTOP_POLL_SECRET_INVALID]");

    for (int polls = 0; polls < 5 && (displays.empty() || !displays.back().accepted); ++polls) {
        coordinator.poll(1500);
        settle();
    }
    ASSERT_FALSE(displays.empty());
    EXPECT_TRUE(displays.back().accepted) << displays.back().message.value_or("-");
    ASSERT_TRUE(coordinator.user().has_value());
    EXPECT_EQ((*coordinator.user())["id"].as_int(), DEV_USER_ID);
    EXPECT_EQ(saved_servers, std::vector<std::string>{server.origin()});

    const std::optional<std::string> token = vault.load(server.origin());
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(api(*token)->call("GET", "/api/me")["user"]["id"].as_int(), DEV_USER_ID);
    EXPECT_EQ(dev_server_failure([&] { (void)api()->poll_desktop_login(*ticket_id, *secret); }),
              "Login ticket not found [DESKTOP_TICKET_NOT_FOUND]");
    EXPECT_EQ(dev_server_failure([&] { (void)api()->call("GET", "/api/me"); }), "Sign in again [AUTH_REQUIRED]");
}

TEST_F(DevServerTest, UploadsAndFeedbackAreKeptAndTheLogHoldsNoSecret) {
    const std::string token = server.issue_session();
    const Value receipt = api(token)->call(
        "POST", "/match", parse_json(R"({"client_match_id": "m-1", "secret_text": "body words"})"));
    EXPECT_EQ(receipt["ok"].as_bool(), true);
    EXPECT_EQ(receipt["client_match_id"].as_string(), "m-1");
    EXPECT_EQ(receipt["is_resolved"].as_bool(), false);
    EXPECT_EQ(api(token)->call("POST", "/api/feedback", parse_json(R"({"id": "f-1"})"))["id"].as_string(), "f-1");
    EXPECT_EQ(dev_server_failure([&] { (void)api()->call("POST", "/match", parse_json(R"({"client_match_id": "x"})")); }),
              "Sign in again [AUTH_REQUIRED]");
    EXPECT_EQ(dev_server_failure([&] { (void)api(token)->call("GET", "/nope?x=1"); }),
              "The development server has no route for GET /nope [DEVSERVER_NO_ROUTE]");

    const std::string matches = state_file("matches.jsonl");
    EXPECT_EQ(std::count(matches.begin(), matches.end(), '\n'), 1);
    EXPECT_EQ(parse_json(matches.substr(0, matches.find('\n')))["client_match_id"].as_string(), "m-1");
    EXPECT_NE(state_file("feedback.jsonl").find("f-1"), std::string::npos);
    const std::string log = state_file("requests.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4);
    EXPECT_NE(log.find(" POST /match 200\n"), std::string::npos);
    EXPECT_NE(log.find(" POST /match 401\n"), std::string::npos);
    EXPECT_NE(log.find(" GET /nope 404\n"), std::string::npos);
    for (const std::string& secret : {std::string("Bearer"), token, std::string("body words"), std::string("x=1")}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST_F(DevServerTest, HistoryUploadStatusSaysNoUploadHasStarted) {
    const std::string token = server.issue_session();
    const Value status = api(token)->call("GET", "/imports/hdt/status");
    ASSERT_TRUE(status.is_map());
    EXPECT_EQ(status.size(), 0U);
    EXPECT_EQ(dev_server_failure([&] { (void)api()->call("GET", "/imports/hdt/status"); }),
              "Sign in again [AUTH_REQUIRED]");
}

TEST_F(DevServerTest, PublicClientsReadTheSampleKit) {
    const auto client = api();
    client->enable_public_cache(dir.path() / "profile");
    const Value manifest = client->get_public_manifest(true);
    EXPECT_EQ(manifest["active_universe"]["universe_id"], Value(SAMPLE_UNIVERSE_ID));
    EXPECT_EQ(client->get_card_collection_latest()["collection"]["card_count"], Value(7898));
    EXPECT_EQ(client->get_observer()["universe_id"], Value(SAMPLE_UNIVERSE_ID));

    // The window's public synchronisation over the served runtime.
    const contract::TimeBucketClock clock{[] { return 1776946500.0; }};
    const shell::PublicSyncResult result = shell::public_sync_work(
        *client, dir.path() / "profile", publications::RankContext("Legend", 500), "ALL", nullptr, clock);
    ASSERT_FALSE(result.publication_failed()) << result.error;
    EXPECT_EQ(result.registry["universe_id"], Value(SAMPLE_UNIVERSE_ID));
    EXPECT_TRUE(result.registry["validated"] == Value(true));
    EXPECT_EQ(result.registry["mask_bits"], Value(15796));
    EXPECT_EQ(result.registry["direct_stats_version"], Value(41));
    EXPECT_EQ(result.registry["direct_classifier_version"], Value(12));

    // Every published deck is a real 30-card list of the universe.
    const cards::CopyMaskCodec codec(15796);
    ASSERT_FALSE(result.stats["decks"].items().empty());
    for (const Value& deck : result.stats["decks"].items()) {
        const std::string mask = cards::WireMaskCodec::from_base64(deck.items()[2].as_string(), Value(15796));
        EXPECT_EQ(codec.features(mask).size(), 30U) << deck.items()[0].as_int();
    }
    const std::string log = state_file("requests.log");
    EXPECT_NE(log.find(" GET /observer 200\n"), std::string::npos);
    EXPECT_NE(log.find(" GET /manifest 200\n"), std::string::npos);
    EXPECT_NE(log.find(" GET /artifacts/universes/13/cards/patches/35.2/collection.json 200\n"), std::string::npos);
}

TEST_F(DevServerTest, ATakenPortIsRefused) {
    EXPECT_EQ(dev_server_failure([&] { DevServer second(dir.path() / "second", server.port()); }),
              "Port " + std::to_string(server.port()) + " is in use");
    // A port once used by a stopped server can be taken again.
    const int port = server.port();
    server.stop();
    DevServer again(dir.path() / "again", port);
    EXPECT_EQ(again.port(), port);
}

}  // namespace
}  // namespace lorvane::devserver
