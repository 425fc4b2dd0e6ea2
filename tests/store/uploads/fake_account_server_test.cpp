// The loopback account server of the upload tests, seen through the real
// account client: a connection dropped after the body was read, and receipts that tell a match the server already holds.
#include "store/fake_account_server.h"

#include <gtest/gtest.h>

#include <chrono>

#include "account/server/api.h"
#include "base/json.h"
#include "support/fixtures.h"
#include "support/test_transport.h"

namespace lorvane::store {
namespace {

using test::FakeAccountServer;

TEST(FakeAccountServer, TransportFailuresThenADuplicateReceipt) {
    test::TempDir dir;
    test::TestPki pki(dir.path());
    FakeAccountServer account(pki.issue({"127.0.0.1"}, pki.ca_a()));
    account::ApiOptions options{.transport = test::test_transport(pki), .wall_clock = [] { return 1781000000.0; }};
    // The dropped connection fails the first call at once; a time-out that a
    // slow (sanitizer) build can reach first would leave the dropped step to
    // the second call.
    options.account_timeout = std::chrono::seconds(10);
    const auto api = account::Api::create(account.origin(), "T", options);
    const Value body = Value::map({{"client_match_id", "m1"}, {"result", "win"}});

    account.script({FakeAccountServer::dropped()});
    try {
        (void)api->submit_match(body);
        ADD_FAILURE() << "no failure";
    } catch (const account::ApiError& error) {
        EXPECT_EQ(error.status(), std::nullopt) << error.what();
    }

    const Value receipt = api->submit_match(body);
    EXPECT_EQ(receipt["client_match_id"], Value("m1"));
    EXPECT_EQ(receipt["duplicate"], Value(true));
    EXPECT_EQ(account.held().size(), 1U);
    const auto bodies = account.bodies();
    ASSERT_EQ(bodies.size(), 2U);
    EXPECT_EQ(bodies[0], bodies[1]);
    EXPECT_EQ(parse_json(bodies[1]), body);
}

}  // namespace
}  // namespace lorvane::store
