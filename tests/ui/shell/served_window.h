#pragma once

// The servers of a main window under test: the account and public servers
// as HTTPS servers on 127.0.0.1 and object storage for "bucket.r2.test",
// all with certificates of the throwaway CA "A", and the clients' transport
// that trusts that CA only. `point` writes the profile's connection
// settings, so the window's public client reaches the public server.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "account/server/api.h"
#include "account/session/connection_settings.h"
#include "net/https.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/published_runtime.h"
#include "support/test_pki.h"
#include "support/test_transport.h"

namespace lorvane::ui {

struct ServedWindowServers {
    test::TempDir pki_folder;
    test::TestPki pki{pki_folder.path()};
    test::LoopbackServer account{pki.issue({"127.0.0.1"}, pki.ca_a())};
    test::LoopbackServer public_server{pki.issue({"127.0.0.1"}, pki.ca_a())};
    test::LoopbackServer objects{pki.issue({std::string(test::OBJECT_STORE_HOST)}, pki.ca_a())};
    std::shared_ptr<const net::HttpsTransport> transport =
        test::test_transport(pki, {std::string(test::OBJECT_STORE_HOST)});

    // The clients' options over the window's clock (read on any thread).
    [[nodiscard]] account::ApiOptions api_options(std::function<double()> clock) const {
        account::ApiOptions options;
        options.transport = transport;
        options.wall_clock = std::move(clock);
        options.jitter = [] { return 0.0; };
        options.object_storage_host_suffix = ".r2.test";
        return options;
    }
    [[nodiscard]] std::shared_ptr<account::Api> account_api(std::function<double()> clock) const {
        return account::Api::create(account.url(""), "T", api_options(std::move(clock)));
    }
    // The profile's connection settings name both servers.
    void point(const std::filesystem::path& profile) const {
        (void)account::ConnectionSettingsRepository(profile).save(
            account::ConnectionSettings{account.url(""), public_server.url("")});
    }
};

}  // namespace lorvane::ui
