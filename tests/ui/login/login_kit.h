#pragma once

// The world of the sign-in dialog tests: the account server on HTTPS (a
// certificate of the throwaway CA "A" for 127.0.0.1), a transport that trusts
// CA "A" only, a temporary profile whose connection.json names that server,
// the credential vault over an in-memory Keychain, and a recording opener in
// place of the desktop's URL handler (a test never opens a browser). The
// dialog runs on the test program's real event loop.

#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/keychain_kit.h"
#include "account/session/connection_settings.h"
#include "account/session/credential_vault.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/test_pki.h"
#include "support/test_transport.h"
#include "ui/login/login.h"

namespace lorvane::ui::test_kit {

inline constexpr int WAIT_MS = 20000;

inline constexpr std::string_view LOGIN_URL = "https://battle.net.test/authorize?x=1";
inline constexpr std::string_view START_ANSWER =
    R"({"ticket_id":"t-1","poll_secret":"s-1","login_url":"https://battle.net.test/authorize?x=1"})";
inline constexpr std::string_view COMPLETE_ANSWER =
    R"({"status":"complete","session_token":"jws-1","user":{"id":42,"display_name":"Ann"}})";

inline lorvane::test::Answer json_answer(std::string_view body, int status = 200) {
    return lorvane::test::Answer{.status = status, .body = std::string(body), .content_type = "application/json"};
}

inline std::string text_of(const QString& text) { return text.toStdString(); }

struct LoginWorld {
    lorvane::test::TempDir dir;
    lorvane::test::TempDir profile;
    lorvane::test::TestPki pki{dir.path()};
    lorvane::test::LoopbackServer server{pki.issue({"127.0.0.1"}, pki.ca_a())};
    std::shared_ptr<const net::HttpsTransport> transport = lorvane::test::test_transport(pki);
    account::test_kit::MemoryKeychain keychain;
    account::CredentialVault vault{runtime::Platform::macos, nullptr, &keychain};
    // What the opener was handed, and what it answers.
    std::vector<QUrl> opened;
    bool opens = true;
    // What the store answers when asked whether it could keep a token.
    bool store_available = true;
    int availability_asked = 0;
    std::optional<std::filesystem::path> assets_root;

    // connection.json names the world's server.
    LoginWorld() { write_server(origin()); }

    [[nodiscard]] std::string origin() const { return server.url(""); }
    void write_server(const std::string& server_origin) const {
        (void)account::ConnectionSettingsRepository(profile.path()).save_server(server_origin);
    }
    [[nodiscard]] std::filesystem::path connection_file() const { return profile.path() / "connection.json"; }
    // The account server that connection.json names now.
    [[nodiscard]] std::string saved_server() const {
        return account::ConnectionSettingsRepository(profile.path()).load().server;
    }
    [[nodiscard]] std::optional<std::string> saved_token(const std::string& server_origin) const {
        return vault.load(server_origin);
    }

    [[nodiscard]] LoginOptions options() {
        LoginOptions options;
        options.api.transport = transport;
        options.load_token = [this](std::string_view origin_text) { return vault.load(origin_text); };
        options.save_token = [this](std::string_view origin_text, std::string_view token) {
            return vault.save(origin_text, token);
        };
        options.delete_token = [this](std::string_view origin_text) { return vault.remove(origin_text); };
        options.token_store_available = [this] {
            ++availability_asked;
            return store_available;
        };
        options.open_link = [this](const QUrl& address) {
            opened.push_back(address);
            return opens;
        };
        options.assets_root = assets_root;
        return options;
    }
    [[nodiscard]] std::unique_ptr<Login> make() { return std::make_unique<Login>(profile.path(), options()); }

    // The requests the server received, as "METHOD path".
    [[nodiscard]] std::vector<std::string> requests() const {
        std::vector<std::string> out;
        for (const lorvane::test::LoggedRequest& request : server.requests()) out.push_back(request.method + " " + request.target);
        return out;
    }
    [[nodiscard]] std::size_t count(std::string_view request) const {
        std::size_t n = 0;
        for (const std::string& seen : requests()) n += seen == request ? 1 : 0;
        return n;
    }
};

// Shows the dialog and waits until its saved-session attempt has read the
// vault (the attempt's first step).
inline void open(Login& login, const LoginWorld& world) {
    login.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.keychain.count("load") >= 1; }, WAIT_MS))
        << "the saved session was never tried";
}

// Waits until the message label shows the text.
inline ::testing::AssertionResult shows(const Login& login, std::string_view text) {
    const QString wanted = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (QTest::qWaitFor([&] { return login.message_label()->text() == wanted; }, WAIT_MS)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the message reads \"" << text_of(login.message_label()->text())
                                         << "\", not \"" << text << "\"";
}

}  // namespace lorvane::ui::test_kit
