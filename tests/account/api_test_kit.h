#pragma once

// The world of the Api tests: an account server and a public server (plain
// HTTP on loopback), object storage (HTTPS for "bucket.r2.test" with a
// certificate of the throwaway CA "A"), a temporary profile, a test clock, and
// an account and a public Api over a transport that trusts CA "A" only.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "account/server/api.h"
#include "account/server/api_error.h"
#include "account/account_test_kit.h"
#include "base/json.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/test_pki.h"
#include "support/test_transport.h"

namespace lorvane::account::test_kit {

inline constexpr double T0 = 1700000000;
inline constexpr std::string_view R2_SUFFIX = ".r2.test";


inline std::string json_text(const Value& value) { return write_json(value, JsonFormat::compact()); }

// A copy of the map with the members changed or added.
inline Value with(const Value& map, std::vector<Value::Entry> changes) {
    std::vector<Value::Entry> entries = map.as_map().entries();
    for (auto& change : changes) entries.push_back(std::move(change));
    return Value::map(std::move(entries));
}

// A runtime manifest of universe 12 ("u-12") with the extra members.
inline Value runtime_manifest(std::vector<Value::Entry> extra = {}) {
    std::vector<Value::Entry> entries = {
        {"schema_version", 1},
        {"type", "public-runtime"},
        {"active_universe", Value::map({{"universe_id", 12}, {"universe_uid", "u-12"}, {"type", "active_universe"}})},
        {"active_patch", Value::map({{"universe_id", 12}, {"type", "active_patch"}, {"patch_number", 3}})},
    };
    for (auto& entry : extra) entries.push_back(std::move(entry));
    return Value::map(std::move(entries));
}

struct ApiWorld {
    test::TempDir dir;
    test::TempDir profile;
    test::TestPki pki{dir.path()};
    test::LoopbackServer account;
    test::LoopbackServer public_server;
    test::LoopbackServer store{pki.issue({"bucket.r2.test"}, pki.ca_a())};
    std::shared_ptr<const net::HttpsTransport> transport = test::test_transport(pki, {"bucket.r2.test"});
    std::atomic<double> now{T0};
    // Called at every reading of the clock when set (set it before any thread starts).
    std::function<void()> clock_hook;
    // What the card popularity validator does; by default it accepts the report.
    std::function<Value(const Value&, const Value&, const Value&, const Value&)> validate =
        [](const Value& report, const Value&, const Value&, const Value&) { return report; };

    [[nodiscard]] ApiOptions options(std::shared_ptr<const net::HttpsTransport> through = nullptr) {
        return ApiOptions{
            .transport = through ? std::move(through) : transport,
            .wall_clock =
                [this] {
                    if (clock_hook) clock_hook();
                    return now.load();
                },
            .jitter = [] { return 0.0; },
            .card_popularity_validator = [this](const Value& report, const Value& universe, const Value& hash,
                                                const Value& count) { return validate(report, universe, hash, count); },
            .object_storage_host_suffix = std::string(R2_SUFFIX),
        };
    }
    [[nodiscard]] std::shared_ptr<Api> public_api(std::shared_ptr<const net::HttpsTransport> through = nullptr) {
        return Api::create(public_server.url(""), "", options(std::move(through)));
    }
    [[nodiscard]] std::shared_ptr<Api> account_api() { return Api::create(account.url(""), "T", options()); }

    void serve_manifest(const Value& manifest) { public_server.file("/manifest", json_text(manifest)); }
    // "http://127.0.0.1:P" of object storage as "https://bucket.r2.test:P" + path.
    [[nodiscard]] std::string object_url(std::string_view path) const { return store.url(path, "bucket.r2.test"); }

    // The targets the server received, in order.
    [[nodiscard]] static std::vector<std::string> targets(const test::LoopbackServer& server) {
        std::vector<std::string> out;
        for (const auto& request : server.requests()) out.push_back(request.method + " " + request.target);
        return out;
    }
};

}  // namespace lorvane::account::test_kit
