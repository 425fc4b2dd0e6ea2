#pragma once

// Sends captured matches to the account server, one request each, and keeps
// the server's retry interval: after a 429 with Retry-After no match is sent
// until the interval has passed.

#include <functional>
#include <mutex>
#include <string_view>

#include "account/server/account_call.h"
#include "base/value.h"

namespace lorvane::account {

inline constexpr std::string_view MATCH_UPLOAD_WAITING = "Match upload is waiting for the server retry interval";
inline constexpr std::string_view MATCH_PATH = "/match";
inline constexpr std::string_view CARD_STATE_MISMATCH = "CARD_STATE_MISMATCH";
inline constexpr std::string_view STATE_CHANGED = "STATE_CHANGED";
// The server's Retry-After is kept within these bounds (seconds).
inline constexpr double MATCH_RETRY_MIN_SECONDS = 1;
inline constexpr double MATCH_RETRY_MAX_SECONDS = 86400;

class LiveMatchUploader {
public:
    using WallClock = std::function<double()>;
    using InvalidateManifest = std::function<void()>;

    LiveMatchUploader(AccountCall call, WallClock clock, InvalidateManifest invalidate_manifest);

    // POST "/match" with the payload: the server's receipt unchanged. While
    // the retry interval runs: ApiError MATCH_UPLOAD_WAITING, status 429, the
    // seconds left as retry_after, and nothing is sent. A failure is raised
    // again after it set the interval (429 with Retry-After) or invalidated
    // the manifest (the server's card state changed). Never retries.
    [[nodiscard]] Value submit(const Value& payload);

    // Epoch seconds before which nothing is sent; 0 at first.
    [[nodiscard]] double retry_at() const;

private:
    AccountCall call_;
    WallClock clock_;
    InvalidateManifest invalidate_manifest_;
    mutable std::mutex mutex_;
    double retry_at_ = 0;
};

}  // namespace lorvane::account
