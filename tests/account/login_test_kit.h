#pragma once

// The world of the sign-in and sign-out tests: the account server on HTTPS
// (a certificate of the throwaway CA "A" for 127.0.0.1), a transport that
// trusts CA "A" only, a temporary profile with its connection settings, the
// credential vault over the in-memory Keychain, a recording browser and view,
// and a real job lane on a test event loop run by the test thread.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/keychain_kit.h"
#include "account/server/api.h"
#include "account/session/connection_settings.h"
#include "account/session/credential_vault.h"
#include "account/session/desktop_login_coordinator.h"
#include "base/json.h"
#include "runtime/calculation/operation_state.h"
#include "runtime/job_lane.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/manual_event_loop.h"
#include "support/test_pki.h"
#include "support/test_transport.h"

namespace lorvane::account::test_kit {

inline constexpr std::string_view LOGIN_URL = "https://battle.net.test/authorize?x=1";
inline constexpr std::string_view START_ANSWER =
    R"({"ticket_id":"t-1","poll_secret":"s-1","login_url":"https://battle.net.test/authorize?x=1"})";
inline constexpr std::string_view COMPLETE_ANSWER =
    R"({"status":"complete","session_token":"jws-1","user":{"id":42,"display_name":"Ann"}})";

inline test::Answer json_answer(std::string_view body, int status = 200) {
    return test::Answer{.status = status, .body = std::string(body), .content_type = "application/json"};
}

// A display with the given members; the others keep the view as it is.
inline LoginDisplay shown(std::optional<std::string> message, std::optional<bool> enabled = std::nullopt,
                          std::optional<std::int64_t> interval = std::nullopt, std::string action = {},
                          bool accepted = false) {
    LoginDisplay display;
    display.message = std::move(message);
    display.enabled = enabled;
    display.poll_interval = interval;
    display.poll_action = std::move(action);
    display.accepted = accepted;
    return display;
}

inline std::string describe(const LoginDisplay& d) {
    std::string out = "{";
    out += d.message ? "\"" + *d.message + "\"" : "-";
    out += d.enabled ? (*d.enabled ? ", enabled" : ", disabled") : "";
    out += d.poll_interval ? ", " + std::to_string(*d.poll_interval) : "";
    out += d.poll_action.empty() ? "" : ", " + d.poll_action;
    out += d.accepted ? ", accepted" : "";
    out += d.login_url ? ", url " + *d.login_url : "";
    return out + "}";
}

struct LoginWorld {
    test::TempDir dir;
    test::TempDir profile;
    test::TestPki pki{dir.path()};
    test::LoopbackServer server{pki.issue({"127.0.0.1"}, pki.ca_a())};
    std::shared_ptr<const net::HttpsTransport> transport = test::test_transport(pki);
    ConnectionSettingsRepository settings{profile.path()};
    MemoryKeychain keychain;
    CredentialVault vault{runtime::Platform::macos, nullptr, &keychain};
    std::shared_ptr<test::ManualEventLoop> loop = std::make_shared<test::ManualEventLoop>();
    std::shared_ptr<runtime::OperationStateStore> operations = std::make_shared<runtime::OperationStateStore>();
    runtime::JobLane lane{loop, operations, "login-request", true};

    std::vector<std::string> opened;
    // The browser: records the address and answers whether it opened.
    std::function<bool(const std::string&)> opener = [this](const std::string& url) {
        opened.push_back(url);
        return true;
    };
    std::vector<LoginDisplay> displays;
    // The run port; the job lane's by default.
    std::function<bool(runtime::JobLane::Operation, runtime::JobLane::Completion)> run =
        [this](runtime::JobLane::Operation operation, runtime::JobLane::Completion completion) {
            return lane.run(std::move(operation), std::move(completion));
        };
    std::function<bool()> busy = [this] { return lane.busy(); };

    [[nodiscard]] std::string origin() const { return server.url(""); }
    [[nodiscard]] std::string item() const { return "Lorvane Session @ 127.0.0.1:" + std::to_string(server.port()); }

    [[nodiscard]] DesktopLoginPorts ports() {
        return DesktopLoginPorts{
            .api_factory = [this](const std::string& server_text) {
                return Api::create(server_text, "", ApiOptions{.transport = transport});
            },
            .load_token = [this](const std::string& origin_text) { return vault.load(origin_text); },
            .save_token = [this](const std::string& origin_text,
                                 const std::string& token) { return vault.save(origin_text, token); },
            .delete_token = [this](const std::string& origin_text) { return vault.remove(origin_text); },
            .open_login_url = [this](const std::string& url) { return opener(url); },
            .save_server = [this](const std::string& server_text) { (void)settings.save_server(server_text); },
            .run =
                [this](runtime::JobLane::Operation operation, runtime::JobLane::Completion completion) {
                    return run(std::move(operation), std::move(completion));
                },
            .busy = [this] { return busy(); },
            .present = [this](const LoginDisplay& display) { displays.push_back(display); },
        };
    }

    // Runs the owner's loop until the lane has delivered.
    void settle() { ASSERT_TRUE(loop->run_until([this] { return !lane.busy(); })) << "no delivery"; }

    // The server's start and status answers of a sign-in that completes after
    // two pending answers.
    void script_sign_in() {
        server.route("POST", "/auth/desktop/start", json_answer(START_ANSWER));
        server.route("POST", "/auth/desktop/status",
                     std::vector<test::Answer>{json_answer(R"({"status":"pending","retry_after_ms":500})"),
                                               json_answer(R"({"status":"pending"})"), json_answer(COMPLETE_ANSWER)});
    }

    // Starts and polls with the last interval set (1500 first) until the
    // coordinator accepts or enables the controls again; the number of polls.
    int sign_in(DesktopLoginCoordinator& coordinator) {
        coordinator.start(origin());
        settle();
        std::int64_t interval = 1500;
        int polls = 0;
        while (polls < 10 && !displays.empty() && !displays.back().accepted && displays.back().enabled != true) {
            coordinator.poll(interval);
            ++polls;
            settle();
            for (const LoginDisplay& display : displays) {
                if (display.poll_interval) interval = *display.poll_interval;
            }
        }
        return polls;
    }

    [[nodiscard]] std::filesystem::path connection_file() const { return profile.path() / "connection.json"; }
};

}  // namespace lorvane::account::test_kit
