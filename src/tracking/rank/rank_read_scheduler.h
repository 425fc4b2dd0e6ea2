#pragma once

// Which rank read runs next and whether its answer may still be used.
// RankReadScheduler keeps the pending reads per target (a game, a queue or
// the menu of one detection scope), retries reads that came back without a
// rank and remembers the targets read to the end; RankMatchBinder checks a
// request against what the capture knows now. Both are pure: no threads, no
// timers, no clock (every time is an argument, in monotonic seconds). Used on
// the owner's thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"

namespace lorvane::tracking {

inline constexpr std::string_view RANK_READ_GAME = "game";
inline constexpr std::string_view RANK_READ_QUEUE = "queue";
inline constexpr std::string_view RANK_READ_MENU = "menu";

inline constexpr double GAME_READ_DEADLINE = 90.0;
inline constexpr double QUEUE_READ_DEADLINE = 30.0;
inline constexpr double MENU_READ_DEADLINE = 30.0;
inline constexpr int GAME_READ_ATTEMPTS = 9;
inline constexpr int QUEUE_READ_ATTEMPTS = 3;
inline constexpr int MENU_READ_ATTEMPTS = 1;
inline constexpr std::size_t RANK_READS_COMPLETED_KEPT = 16;
inline constexpr std::size_t DEFAULT_MAX_PENDING_RANK_READS = 4;

inline constexpr std::string_view MAX_PENDING_NOT_POSITIVE = "max_pending must be positive";

inline constexpr std::string_view BIND_SCOPE_CHANGED = "scope changed";
inline constexpr std::string_view BIND_DEADLINE_EXPIRED = "deadline expired";
inline constexpr std::string_view BIND_GAME_CHANGED = "game changed";
inline constexpr std::string_view BIND_QUEUE_CHANGED = "queue changed";
inline constexpr std::string_view BIND_MENU_CONTEXT_CHANGED = "menu context changed";

// What the capture knows at one moment. Equal scopes mean the same detection
// run, the same log folder and the same active region.
struct RankReadContext {
    Value scope = Value::tuple({});
    std::string game_key;     // the game in progress, empty when none
    std::string queue_token;  // that game's queue, or the current queue
    bool rank_locked = false;    // the game's rank was verified for this very game
    bool region_locked = false;  // the game's region is known

    friend bool operator==(const RankReadContext&, const RankReadContext&) = default;
};

// (scope, kind, key): kind "game" with the game key, "queue" with the queue
// token, or "menu" with the context's queue token.
struct RankReadTarget {
    Value scope = Value::tuple({});
    std::string kind;
    std::string key;

    friend bool operator==(const RankReadTarget&, const RankReadTarget&) = default;
};

struct RankReadRequest {
    std::int64_t identity = 0;
    RankReadContext context;
    std::string game_key;
    std::string queue_token;
    bool quiet = false;  // failures are not shown in the status line
    double due_at = 0;
    double deadline = 0;
    int attempt = 1;

    [[nodiscard]] std::string_view kind() const noexcept;
    [[nodiscard]] RankReadTarget target() const;

    friend bool operator==(const RankReadRequest&, const RankReadRequest&) = default;
};

// Requests are shared and immutable; "the active request" is one object.
using RankReadRequestPtr = std::shared_ptr<const RankReadRequest>;

// The binder's verdict; `reason` is empty when accepted.
struct RankMatchDelta {
    bool accepted = false;
    std::string game_key;
    std::string queue_token;
    bool write_rank = false;
    bool write_region = false;
    std::string reason;

    friend bool operator==(const RankMatchDelta&, const RankMatchDelta&) = default;
};

// One finished read: its request, the frozen result (or null) and the error
// text (empty on success).
struct CorrelatedRankResult {
    RankReadRequestPtr request;
    Value value;
    std::string error;
};

class RankMatchBinder {
public:
    // The first rule that applies wins: a changed scope, a passed deadline, a
    // changed game, a changed queue, a changed menu context; otherwise the
    // request is accepted for the current game (game and queue reads) with the
    // rank and region writable while they are not locked.
    [[nodiscard]] static RankMatchDelta bind(const RankReadRequest& request, const RankReadContext& current,
                                             double now);
};

class RankReadScheduler {
public:
    // ValueError MAX_PENDING_NOT_POSITIVE below 1.
    explicit RankReadScheduler(std::ptrdiff_t max_pending = static_cast<std::ptrdiff_t>(DEFAULT_MAX_PENDING_RANK_READS));

    // A scope other than the current one forgets pending and completed reads.
    void synchronize(const Value& scope);
    // The request that now stands for the target (a new one, or the active or
    // pending one already there), or null: closed, the target was read to the
    // end in this scope, or a menu read while a read is active.
    RankReadRequestPtr request(const RankReadContext& context, double now, std::string game_key = {},
                               std::string queue_token = {}, bool quiet = false, double delay = 0);
    // Drops the pending requests past their deadline, then makes the next due
    // request active (game reads first, then the earliest due, then the
    // lowest identity); null when closed, busy or nothing is due.
    RankReadRequestPtr take_due(double now);
    // Ends the active read (nothing for any other request); with `retry`,
    // requeues it for its next attempt while its kind, scope and deadline allow.
    void finish(const RankReadRequestPtr& request, double now, bool retry);
    // Retires the pending requests of that game or that queue (each only when
    // given) and an active one that matches (it stays active).
    void cancel(std::string_view game_key, std::string_view queue_token);
    // The request's target was retired with this very identity.
    [[nodiscard]] bool is_cancelled(const RankReadRequest& request) const;
    // Seconds until the earliest pending request is due (at least 0); none
    // when closed, busy or nothing is pending.
    [[nodiscard]] std::optional<double> next_delay(double now) const;
    void close();

    [[nodiscard]] bool closed() const noexcept { return closed_; }
    [[nodiscard]] const RankReadRequestPtr& active() const noexcept { return active_; }
    [[nodiscard]] const std::vector<RankReadRequestPtr>& pending() const noexcept { return pending_; }
    [[nodiscard]] const std::vector<std::pair<RankReadTarget, std::int64_t>>& completed() const noexcept {
        return completed_;
    }
    [[nodiscard]] const std::optional<Value>& scope() const noexcept { return scope_; }
    [[nodiscard]] std::size_t max_pending() const noexcept { return max_pending_; }

    // The read's deadline after its request, its attempts in all and the
    // delay before attempt + 1 (none for a kind that never retries).
    [[nodiscard]] static double deadline_after(std::string_view kind) noexcept;
    [[nodiscard]] static int attempts(std::string_view kind) noexcept;
    [[nodiscard]] static std::optional<double> retry_delay(std::string_view kind, int attempt) noexcept;

private:
    void retire(const RankReadRequest& request);
    void insert_pending(RankReadRequestPtr request);
    [[nodiscard]] bool is_completed(const RankReadTarget& target) const;

    std::size_t max_pending_;
    std::vector<RankReadRequestPtr> pending_;  // insertion order
    std::vector<std::pair<RankReadTarget, std::int64_t>> completed_;  // insertion order
    RankReadRequestPtr active_;
    std::optional<Value> scope_;
    bool closed_ = false;
    std::int64_t identities_ = 0;
};

}  // namespace lorvane::tracking
