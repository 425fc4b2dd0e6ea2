#pragma once

// The retry rule shared by the live match upload and the history upload:
// what to do after a failed request, and how long a server's Retry-After
// keeps the uploader waiting.

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane::store {

inline constexpr std::string_view INVALID_RETRY_ATTEMPT = "Invalid retry attempt";

enum class RetryOperation { live_match, history_part };

struct RetryDecision {
    std::string action;  // "stop", "retry", "refresh" or "split"
    std::optional<double> retry_at;
    double delay = 0;

    friend bool operator==(const RetryDecision&, const RetryDecision&) = default;
};

class RetryPolicy {
public:
    RetryPolicy() = delete;

    // The reaction to the failure of attempt `attempt` (0 for the first).
    // Only an account::ApiError with a status counts as a server answer;
    // transport, storage and system failures never do. ValueError
    // INVALID_RETRY_ATTEMPT for an attempt below 0.
    [[nodiscard]] static RetryDecision decide(RetryOperation operation, const std::exception& error, int attempt,
                                              double now, int part_matches = 0);

    // now + retry_after kept within 1 s ... one day.
    [[nodiscard]] static double cooldown(double now, double retry_after);
};

// A failed request: the account client's own error or an operating-system
// level failure (transport, object storage, files, system calls). Only these
// are worth a retry decision; anything else ends the upload as it is.
[[nodiscard]] bool is_request_failure(const std::exception& error);

}  // namespace lorvane::store
