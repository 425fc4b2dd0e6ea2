/*
 * Decides what follows a failed upload request. decide first reduces the exception to status, code
 * and Retry-After, then applies one of two rule sets: history parts may be split, live matches may
 * ask for a state refresh, and both stop or retry otherwise. It keeps no state, so the caller
 * supplies the attempt number and the time.
 */
#include "store/uploads/retry_policy.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "account/server/api_error.h"
#include "account/server/live_match_uploader.h"
#include "base/atomic_file.h"
#include "base/error.h"
#include "net/https.h"

namespace lorvane::store {
namespace {

struct ServerAnswer {
    std::optional<int> status;
    std::optional<std::string> code;
    double retry_after = 0;
};

// The status, code and Retry-After of an error that is a server answer;
// every other failure (transport, storage, system, anything else) has none.
ServerAnswer answer_of(const std::exception& error) {
    ServerAnswer answer;
    if (const auto* api = dynamic_cast<const account::ApiError*>(&error)) {
        answer.status = api->status();
        // The code is read only beside a status, but Retry-After is taken even without one and can
        // still lengthen a live retry.
        if (answer.status) answer.code = api->code();
        answer.retry_after = api->retry_after();
    }
    return answer;
}

RetryDecision stop() { return {"stop", std::nullopt, 0}; }
RetryDecision retry(double now, double delay) { return {"retry", now + delay, delay}; }

}  // namespace

RetryDecision RetryPolicy::decide(RetryOperation operation, const std::exception& error, int attempt, double now,
                                  int part_matches) {
    if (attempt < 0) throw ValueError(std::string(INVALID_RETRY_ATTEMPT));
    const ServerAnswer answer = answer_of(error);
    const bool server = answer.status.has_value();
    const int status = answer.status.value_or(0);

    if (operation == RetryOperation::history_part) {
        // Tested before the attempt limit, so a part too large is split on any attempt. With a
        // single match left, 413 falls through to a stop.
        if (server && status == 413 && part_matches > 1) return {"split", std::nullopt, 0};
        if (attempt >= 2) return stop();
        if (server && status < 500 && status != 429) return stop();
        // Attempt 0 waits 0.5 s and attempt 1 waits 1 s; Retry-After plays no part here.
        return retry(now, 0.5 * std::pow(2.0, attempt));
    }

    if (attempt >= 2) return stop();
    // Must precede the status rule, which would stop on these codes when they come with an
    // ordinary 4xx status.
    if (server && answer.code &&
        (*answer.code == account::CARD_STATE_MISMATCH || *answer.code == account::STATE_CHANGED)) {
        return {"refresh", now, 0};
    }
    if (server && status < 500 && status != 408 && status != 429) return stop();
    // Retry-After can only lengthen the wait: 5 on attempt 0 gives 5 s, 2 on attempt 1 gives 3 s,
    // and 12 stops because it exceeds 10.
    const double delay = std::max(attempt == 0 ? 1.0 : 3.0, answer.retry_after);
    if (delay > 10) return stop();
    return retry(now, delay);
}

double RetryPolicy::cooldown(double now, double retry_after) {
    return now + std::clamp(retry_after, account::MATCH_RETRY_MIN_SECONDS, account::MATCH_RETRY_MAX_SECONDS);
}

bool is_request_failure(const std::exception& error) {
    return dynamic_cast<const account::ApiError*>(&error) != nullptr ||
           dynamic_cast<const net::TransportError*>(&error) != nullptr ||
           dynamic_cast<const net::HttpStatusError*>(&error) != nullptr ||
           dynamic_cast<const FileError*>(&error) != nullptr || dynamic_cast<const std::system_error*>(&error) != nullptr;
}

}  // namespace lorvane::store
