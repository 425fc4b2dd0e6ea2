/*
 * Sends each payload with a single call and turns a 429 into shared state: the failing submit
 * stores the time in retry_at_, and later submits read it before sending. The mutex guards only
 * that number and is not held during the request, so a slow upload doesn't block other threads.
 */
#include "account/server/live_match_uploader.h"

#include <algorithm>
#include <string>
#include <utility>

#include "account/server/api_error.h"

namespace lorvane::account {

LiveMatchUploader::LiveMatchUploader(AccountCall call, WallClock clock, InvalidateManifest invalidate_manifest)
    : call_(std::move(call)), clock_(std::move(clock)), invalidate_manifest_(std::move(invalidate_manifest)) {}

double LiveMatchUploader::retry_at() const {
    std::lock_guard lock(mutex_);
    return retry_at_;
}

Value LiveMatchUploader::submit(const Value& payload) {
    const double remaining = retry_at() - clock_();
    if (remaining > 0) {
        throw ApiError(std::string(MATCH_UPLOAD_WAITING), {.status = 429, .retry_after = remaining});
    }
    try {
        return call_("POST", MATCH_PATH, RequestData(payload));
    } catch (const ApiError& error) {
        if (error.status() == 429 && error.retry_after() > 0) {
            // A server value of 0.2 waits 1 second, and 200000 waits 86400.
            const double wait = std::clamp(error.retry_after(), MATCH_RETRY_MIN_SECONDS, MATCH_RETRY_MAX_SECONDS);
            // The clock is read again because the request itself took time; the wait counts from
            // the failure, not from the start of submit.
            const double until = clock_() + wait;
            std::lock_guard lock(mutex_);
            retry_at_ = until;
        }
        if (error.code() == CARD_STATE_MISMATCH || error.code() == STATE_CHANGED) {
            try {
                invalidate_manifest_();
            } catch (...) {
                // The server's error is the one the caller must see.
            }
        }
        throw;
    }
}

}  // namespace lorvane::account
