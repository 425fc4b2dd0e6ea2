#pragma once

// The development server on loopback with the clients of the application:
// the real Api over a transport that trusts the server's CA file explicitly
// (so any build runs these) and reaches its object storage by name, wired as
// the window wires its account and public instances.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "account/server/api.h"
#include "devserver/dev_server.h"
#include "net/https.h"
#include "support/fixtures.h"

namespace lorvane::devserver::testing {

// A transport that trusts the server's CA and resolves its object-storage
// host to loopback, as a development build's process transport does.
inline std::shared_ptr<const net::HttpsTransport> transport_for(const DevServer& server) {
    return std::make_shared<net::HttpsTransport>(
        net::curl_opener({{dev_object_host(), "127.0.0.1"}}),
        [context = net::TlsContext::from_bundle_file(server.ca_file())] { return context; });
}

// The signed-in window's pair: the account client takes its manifest and
// public snapshots from the public client, which takes the statistics
// components from the account client.
struct DevClients {
    std::shared_ptr<account::Api> account;
    std::shared_ptr<account::Api> pub;
};

class DevServerTest : public ::testing::Test {
protected:
    test::TempDir dir;
    DevServer server{dir.path() / "state"};
    std::shared_ptr<const net::HttpsTransport> transport = transport_for(server);

    [[nodiscard]] std::shared_ptr<account::Api> api(std::string token = {}) const {
        return account::Api::create(server.origin(), std::move(token), account::ApiOptions{.transport = transport});
    }

    using Clients = DevClients;
    [[nodiscard]] Clients signed_in() {
        Clients clients{api(server.issue_session()), api()};
        clients.account->enable_public_cache(dir.path() / "profile");
        clients.pub->enable_public_cache(dir.path() / "profile");
        clients.account->set_public_runtime_source(clients.pub);
        clients.pub->set_component_source(clients.account);
        return clients;
    }

    [[nodiscard]] std::string state_file(const char* name) const {
        return test::read_file(dir.path() / "state" / name);
    }
};

// The text of what the call throws ("(none)" when it returns).
inline std::string dev_server_failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(none)";
}

}  // namespace lorvane::devserver::testing
