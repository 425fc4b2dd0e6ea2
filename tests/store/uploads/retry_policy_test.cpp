// The retry rule of live matches and history parts, as a table of failures.
#include "store/uploads/retry_policy.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/server/api_error.h"
#include "base/error.h"
#include "net/https.h"
#include "support/expect_error.h"

namespace lorvane::store {
namespace {

constexpr double RETRY_POLICY_NOW = 1000;

// Returns the base type so that one table can hold ApiError, TransportError and ValueError; decide
// gets the same base and has to tell them apart itself. The code stays unset unless a row names
// one, which separates a plain 409 from the two that lead to a refresh.
std::shared_ptr<std::exception> server(int status, double retry_after = 0, std::optional<std::string> code = {}) {
    return std::make_shared<account::ApiError>("answer",
                                               account::ApiErrorFields{status, std::move(code), retry_after, {}});
}

TEST(RetryPolicy, Decisions) {
    struct Row {
        const char* name;
        RetryOperation op;
        std::shared_ptr<std::exception> error;
        // Counted from zero: in the rows with a retryable error, attempts 0 and 1 are tried again
        // and attempt 2 stops.
        int attempt;
        int part_matches;
        // The action, the time of the next try and the delay in seconds. The time is the clock
        // plus the delay, and is absent for stop and split.
        RetryDecision expected;
    };
    const auto H = RetryOperation::history_part;
    const auto L = RetryOperation::live_match;
    // History parts wait 0.5 and then 1 second, even when the server asks for 30. Live matches
    // wait 1 and then 3 seconds and accept a longer server wait of 5, but stop when it is 30.
    const std::vector<Row> rows = {
        {"history 413 one match", H, server(413), 0, 1, {"stop", std::nullopt, 0}},
        {"history 413 two matches", H, server(413), 0, 2, {"split", std::nullopt, 0}},
        {"history 429 first", H, server(429, 30), 0, 5, {"retry", RETRY_POLICY_NOW + 0.5, 0.5}},
        {"history 429 second", H, server(429, 30), 1, 5, {"retry", RETRY_POLICY_NOW + 1, 1}},
        {"history 429 third", H, server(429, 30), 2, 5, {"stop", std::nullopt, 0}},
        {"history 400", H, server(400), 0, 5, {"stop", std::nullopt, 0}},
        {"history transport", H, std::make_shared<net::TransportError>("down"), 0, 5, {"retry", RETRY_POLICY_NOW + 0.5, 0.5}},
        {"live third attempt", L, server(503), 2, 0, {"stop", std::nullopt, 0}},
        {"live state changed", L, server(409, 0, "STATE_CHANGED"), 0, 0, {"refresh", RETRY_POLICY_NOW, 0}},
        {"live card state", L, server(409, 0, "CARD_STATE_MISMATCH"), 1, 0, {"refresh", RETRY_POLICY_NOW, 0}},
        {"live 409", L, server(409), 0, 0, {"stop", std::nullopt, 0}},
        {"live 422", L, server(422), 0, 0, {"stop", std::nullopt, 0}},
        {"live 408", L, server(408), 0, 0, {"retry", RETRY_POLICY_NOW + 1, 1}},
        {"live 503 first", L, server(503), 0, 0, {"retry", RETRY_POLICY_NOW + 1, 1}},
        {"live 503 second", L, server(503), 1, 0, {"retry", RETRY_POLICY_NOW + 3, 3}},
        {"live 429 after 5", L, server(429, 5), 0, 0, {"retry", RETRY_POLICY_NOW + 5, 5}},
        {"live 429 after 30", L, server(429, 30), 0, 0, {"stop", std::nullopt, 0}},
        {"live no status", L, std::make_shared<account::ApiError>("timed out"), 0, 0, {"retry", RETRY_POLICY_NOW + 1, 1}},
        {"live plain error", L, std::make_shared<ValueError>("bad"), 1, 0, {"retry", RETRY_POLICY_NOW + 3, 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RetryPolicy::decide(row.op, *row.error, row.attempt, RETRY_POLICY_NOW, row.part_matches), row.expected);
    }
}

TEST(RetryPolicy, AttemptBelowZeroAndCooldownBounds) {
    test::expect_error<ValueError>(
        [] { (void)RetryPolicy::decide(RetryOperation::live_match, *server(503), -1, RETRY_POLICY_NOW); }, "Invalid retry attempt");
    // The wait is held between 1 second and 86400, one day: 0 rises to 1, 999999 falls to 86400,
    // and 2.5 passes unchanged.
    EXPECT_EQ(RetryPolicy::cooldown(RETRY_POLICY_NOW, 0), RETRY_POLICY_NOW + 1);
    EXPECT_EQ(RetryPolicy::cooldown(RETRY_POLICY_NOW, 999999), RETRY_POLICY_NOW + 86400);
    EXPECT_EQ(RetryPolicy::cooldown(RETRY_POLICY_NOW, 2.5), RETRY_POLICY_NOW + 2.5);
}

}  // namespace
}  // namespace lorvane::store
