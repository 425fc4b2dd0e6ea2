/*
 * Decides which rank read runs next and whether its result still applies. A request waits in
 * pending_, becomes active_ through take_due, and leaves through finish, which either queues
 * another attempt or retires it. Retired targets are kept in completed_, so the same game or queue
 * is not read again within a scope, and a change of scope clears both lists. The clock is passed
 * in by the caller, and one request at most is active.
 */
#include "tracking/rank/rank_read_scheduler.h"

#include <algorithm>
#include <cmath>

#include "base/error.h"

namespace lorvane::tracking {

// The game key decides first, so a request that carries both a game and a queue token counts as a
// game read.
std::string_view RankReadRequest::kind() const noexcept {
    if (!game_key.empty()) return RANK_READ_GAME;
    if (!queue_token.empty()) return RANK_READ_QUEUE;
    return RANK_READ_MENU;
}

RankReadTarget RankReadRequest::target() const {
    const std::string_view read_kind = kind();
    std::string key;
    if (read_kind == RANK_READ_GAME) {
        key = game_key;
    } else if (read_kind == RANK_READ_QUEUE) {
        key = queue_token;
    } else {
        // A menu read has no key of its own, so the token of its context tells two menu reads of
        // one scope apart.
        key = context.queue_token;
    }
    return RankReadTarget{context.scope, std::string(read_kind), std::move(key)};
}

// ---- binder ----

namespace {

RankMatchDelta rejected(std::string_view reason) {
    RankMatchDelta delta;
    delta.reason = std::string(reason);
    return delta;
}

}  // namespace

// Has no side effects, so the same request can be bound before its read starts and again when the
// result arrives. The first check that fails gives the reason.
RankMatchDelta RankMatchBinder::bind(const RankReadRequest& request, const RankReadContext& current, double now) {
    if (request.context.scope != current.scope) return rejected(BIND_SCOPE_CHANGED);
    // A result exactly at the deadline still counts, the same limit that take_due applies to
    // waiting requests.
    if (now > request.deadline) return rejected(BIND_DEADLINE_EXPIRED);
    const bool game_read = !request.game_key.empty();
    const bool queue_read = !game_read && !request.queue_token.empty();
    if (game_read) {
        if (request.game_key != current.game_key) return rejected(BIND_GAME_CHANGED);
        if (!request.queue_token.empty() && request.queue_token != current.queue_token) {
            return rejected(BIND_QUEUE_CHANGED);
        }
    } else if (queue_read) {
        if (request.queue_token != current.queue_token) return rejected(BIND_QUEUE_CHANGED);
    } else if (!current.game_key.empty() || current.queue_token != request.context.queue_token) {
        return rejected(BIND_MENU_CONTEXT_CHANGED);
    }
    RankMatchDelta delta;
    delta.accepted = true;
    // A queue read takes the game that is current now, so a read begun while queuing can still
    // serve the game that followed. A menu read names no game and therefore writes neither rank
    // nor region.
    if (game_read || queue_read) delta.game_key = current.game_key;
    delta.queue_token = request.queue_token;
    const bool has_game = !delta.game_key.empty();
    delta.write_rank = has_game && !current.rank_locked;
    delta.write_region = has_game && !current.region_locked;
    return delta;
}

// ---- scheduler ----

double RankReadScheduler::deadline_after(std::string_view kind) noexcept {
    if (kind == RANK_READ_GAME) return GAME_READ_DEADLINE;
    if (kind == RANK_READ_QUEUE) return QUEUE_READ_DEADLINE;
    return MENU_READ_DEADLINE;
}

int RankReadScheduler::attempts(std::string_view kind) noexcept {
    if (kind == RANK_READ_GAME) return GAME_READ_ATTEMPTS;
    if (kind == RANK_READ_QUEUE) return QUEUE_READ_ATTEMPTS;
    return MENU_READ_ATTEMPTS;
}

// Game reads wait 0.5, 0.85 and 1.2 seconds after attempts 1, 2 and 3, reaching the cap of 3 at
// attempt 9 if so many are allowed; queue reads wait 0.45, then 0.9. Menu reads have no delay and
// so are not repeated.
std::optional<double> RankReadScheduler::retry_delay(std::string_view kind, int attempt) noexcept {
    if (kind == RANK_READ_GAME) return std::min(3.0, 0.5 + 0.35 * static_cast<double>(attempt - 1));
    if (kind == RANK_READ_QUEUE) return 0.45 * static_cast<double>(attempt);
    return std::nullopt;
}

RankReadScheduler::RankReadScheduler(std::ptrdiff_t max_pending) {
    // The parameter is signed so that a negative limit is caught here instead of turning into a
    // huge size. A limit of at least 1 also means that insert_pending never erases from an empty
    // list.
    if (max_pending < 1) throw ValueError(std::string(MAX_PENDING_NOT_POSITIVE));
    max_pending_ = static_cast<std::size_t>(max_pending);
}

void RankReadScheduler::synchronize(const Value& scope) {
    // The active request is left alone, since its read may still be running; finish and retire
    // compare its scope themselves.
    if (scope_ && *scope_ == scope) return;
    pending_.clear();
    completed_.clear();
    scope_ = scope;
}

bool RankReadScheduler::is_completed(const RankReadTarget& target) const {
    return std::any_of(completed_.begin(), completed_.end(),
                       [&](const auto& entry) { return entry.first == target; });
}

void RankReadScheduler::insert_pending(RankReadRequestPtr request) {
    // The entry longest in the list gives way. It is not retired, so its target may be requested
    // again.
    if (pending_.size() >= max_pending_) pending_.erase(pending_.begin());
    pending_.push_back(std::move(request));
}

RankReadRequestPtr RankReadScheduler::request(const RankReadContext& context, double now, std::string game_key,
                                              std::string queue_token, bool quiet, double delay) {
    if (closed_) return nullptr;
    synchronize(context.scope);
    auto built = std::make_shared<RankReadRequest>();
    built->identity = ++identities_;
    built->context = context;
    built->game_key = std::move(game_key);
    built->queue_token = std::move(queue_token);
    built->quiet = quiet;
    built->due_at = now + delay;
    // Counted from the request and not from due_at, so a start delay uses up part of the allowed
    // time.
    built->deadline = now + deadline_after(built->kind());
    built->attempt = 1;
    const RankReadTarget target = built->target();

    if (is_completed(target)) return nullptr;
    if (active_ && active_->target() == target) return active_;
    for (const RankReadRequestPtr& waiting : pending_) {
        // The waiting request is returned as it stands; the new delay and quiet flag have no
        // effect on it.
        if (waiting->target() == target) return waiting;
    }
    // A menu read does not queue up behind an active read; it is dropped.
    if (built->kind() == RANK_READ_MENU && active_) return nullptr;
    RankReadRequestPtr made = std::move(built);
    insert_pending(made);
    return made;
}

RankReadRequestPtr RankReadScheduler::take_due(double now) {
    std::vector<RankReadRequestPtr> expired;
    std::erase_if(pending_, [&](const RankReadRequestPtr& waiting) {
        if (now <= waiting->deadline) return false;
        expired.push_back(waiting);
        return true;
    });
    // An expired game or queue read counts as completed, so asking for it again in this scope
    // returns null. This happens even while another read is active.
    for (const RankReadRequestPtr& gone : expired) retire(*gone);
    if (closed_ || active_) return nullptr;

    auto best = pending_.end();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        const RankReadRequest& candidate = **it;
        if (candidate.due_at > now) continue;
        if (best == pending_.end()) {
            best = it;
            continue;
        }
        const RankReadRequest& chosen = **best;
        const bool candidate_game = !candidate.game_key.empty();
        const bool chosen_game = !chosen.game_key.empty();
        // Due game reads go before all others, then the earlier due time wins, then the lower
        // identity. With a queue read due at 1.0 and a game read due at 2.0, a call at 2.5 takes
        // the game read.
        if (candidate_game != chosen_game) {
            if (candidate_game) best = it;
            continue;
        }
        if (candidate.due_at != chosen.due_at) {
            if (candidate.due_at < chosen.due_at) best = it;
            continue;
        }
        if (candidate.identity < chosen.identity) best = it;
    }
    if (best == pending_.end()) return nullptr;
    // Copied before the erase, which destroys the list's own pointer.
    active_ = *best;
    pending_.erase(best);
    return active_;
}

void RankReadScheduler::finish(const RankReadRequestPtr& request, double now, bool retry) {
    // Compares the pointer itself, so a second call or one for an earlier attempt cannot release
    // the read that is active now.
    if (!request || request != active_) return;
    active_.reset();
    const std::string_view kind = request->kind();
    if (retry && !closed_ && scope_ && request->context.scope == *scope_ && request->attempt < attempts(kind)) {
        const std::optional<double> delay = retry_delay(kind, request->attempt);
        // An attempt due after the deadline would only expire in the list, so the request is
        // retired at once.
        if (delay && now + *delay <= request->deadline) {
            // Handed-out requests are shared, so the next attempt is a copy. It keeps identity and
            // deadline: retries gain no extra time, and the order among equal due times stays.
            auto again = std::make_shared<RankReadRequest>(*request);
            again->attempt = request->attempt + 1;
            again->due_at = now + *delay;
            insert_pending(std::move(again));
            return;
        }
    }
    retire(*request);
}

void RankReadScheduler::retire(const RankReadRequest& request) {
    // Menu reads are not recorded, so the menu can be read any number of times in one scope.
    if (request.kind() == RANK_READ_MENU) return;
    if (!scope_ || request.context.scope != *scope_) return;
    RankReadTarget target = request.target();
    for (auto& entry : completed_) {
        if (entry.first == target) {
            // The newest identity replaces the old one, because is_cancelled compares identities
            // as well as targets.
            entry.second = request.identity;
            return;
        }
    }
    completed_.emplace_back(std::move(target), request.identity);
    while (completed_.size() > RANK_READS_COMPLETED_KEPT) completed_.erase(completed_.begin());
}

// Either key is enough for a match, and an empty argument matches nothing, so two empty arguments
// cancel nothing.
void RankReadScheduler::cancel(std::string_view game_key, std::string_view queue_token) {
    const auto matches = [&](const RankReadRequest& request) {
        return (!game_key.empty() && request.game_key == game_key) ||
               (!queue_token.empty() && request.queue_token == queue_token);
    };
    std::vector<RankReadRequestPtr> removed;
    std::erase_if(pending_, [&](const RankReadRequestPtr& waiting) {
        if (!matches(*waiting)) return false;
        removed.push_back(waiting);
        return true;
    });
    for (const RankReadRequestPtr& gone : removed) retire(*gone);
    // A running read is not interrupted. Its entry in completed_ is what is_cancelled finds later,
    // and the request stays active until finish.
    if (active_ && matches(*active_)) retire(*active_);
}

// Meaningful only before finish is called for the request, since a normal finish leaves the same
// entry behind.
bool RankReadScheduler::is_cancelled(const RankReadRequest& request) const {
    const RankReadTarget target = request.target();
    return std::any_of(completed_.begin(), completed_.end(), [&](const auto& entry) {
        return entry.first == target && entry.second == request.identity;
    });
}

std::optional<double> RankReadScheduler::next_delay(double now) const {
    // With a read active nothing else can start, so there is no time to wait for; the next delay
    // is worked out after finish.
    if (closed_ || active_ || pending_.empty()) return std::nullopt;
    double earliest = pending_.front()->due_at;
    for (const RankReadRequestPtr& waiting : pending_) earliest = std::min(earliest, waiting->due_at);
    return std::max(0.0, earliest - now);
}

void RankReadScheduler::close() {
    // active_ is kept so that finish can still release it, while the flag rules out another
    // attempt.
    closed_ = true;
    pending_.clear();
}

}  // namespace lorvane::tracking
