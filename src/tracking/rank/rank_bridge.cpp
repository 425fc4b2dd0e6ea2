/*
 * Drives rank reads from request to delivery. pump takes a due request from the scheduler, checks
 * it against the current context and runs it on the lane; done checks it again, because the
 * context may have moved during the read, then finishes it, delivers it if it still fits, and
 * pumps once more. A request taken from the scheduler stays active until finish is called on it,
 * so each path through pump and done must get there unless the scheduler is closed.
 */
#include "tracking/rank/rank_bridge.h"

#include <algorithm>
#include <cmath>

#include "tracking/rank/rank_payload.h"

namespace lorvane::tracking {

bool rank_missing(const Value& value) {
    if (!value.is_map()) return true;
    const Value& region_only = value["region_only"];
    if (region_only.is_bool() && region_only.as_bool()) return true;
    const Value& rank = value["rank"];
    if (rank.is_string() && rank.as_string() == LEGEND_RANK_NAME) {
        const Value& position = value["legend_rank"];
        return !(position.is_int() && position.as_int() > 0);
    }
    return false;
}

std::chrono::milliseconds rank_retry_interval(double delay_seconds) {
    // Rounding down and adding one puts the timer past the due time, so the pump it triggers finds
    // the request due: 0.0125 s gives 12 + 1 = 13 ms, and 0 s gives 1 ms.
    const double whole = std::floor(delay_seconds * 1000.0) + 1.0;
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::max(1.0, whole)));
}

RankBridge::RankBridge(std::shared_ptr<runtime::EventLoop> loop, std::shared_ptr<runtime::JobLane> lane,
                       RankReader reader, RankContextSource context, RankDelivery deliver)
    : loop_(std::move(loop)),
      lane_(std::move(lane)),
      reader_(std::move(reader)),
      context_(std::move(context)),
      deliver_(std::move(deliver)),
      self_(std::make_shared<RankBridge*>(this)) {
    timer_ = loop_->make_timer([weak = std::weak_ptr<RankBridge*>(self_)] {
        if (const auto alive = weak.lock()) (*alive)->pump();
    });
}

RankBridge::~RankBridge() {
    // Dropped first, so that a timer or lane callback still held elsewhere finds its weak pointer
    // expired and never reaches the dead bridge.
    self_.reset();
    timer_.reset();
}

void RankBridge::request(std::string game_key, std::string queue_token, bool quiet, double delay) {
    (void)scheduler_.request(context_(), loop_->monotonic(), std::move(game_key), std::move(queue_token), quiet,
                             delay);
    pump();
}

void RankBridge::pump() {
    if (scheduler_.closed()) return;
    const RankReadContext current = context_();
    scheduler_.synchronize(current.scope);
    if (lane_->busy()) {
        // No timer is needed while a read runs, since done pumps when it completes.
        timer_->stop();
        return;
    }
    const double now = loop_->monotonic();
    while (const RankReadRequestPtr due = scheduler_.take_due(now)) {
        const RankMatchDelta verdict = RankMatchBinder::bind(*due, current, now);
        // With both rank and region locked, a read for this game could write nothing, so it is
        // finished without being started.
        const bool settled = !verdict.game_key.empty() && current.rank_locked && current.region_locked;
        if (!verdict.accepted || settled) {
            scheduler_.finish(due, now, false);
            continue;
        }
        const bool started = lane_->run(
            // A failed read leaves the job with its error: the lane records the
            // operation as failed and hands back the error's text, which the
            // completion pairs with its request.
            [reader = reader_, due]() -> Value {
                // Runs on the lane's thread, so it uses only its own copies of the reader and the
                // request and touches no member of the bridge.
                auto result = std::make_shared<CorrelatedRankResult>();
                result->request = due;
                result->value = reader ? reader() : Value();
                return Value::of(std::shared_ptr<const CorrelatedRankResult>(std::move(result)));
            },
            [weak = std::weak_ptr<RankBridge*>(self_), due](Value value, std::string error) {
                if (const auto alive = weak.lock()) (*alive)->done(due, value, error);
            });
        // The lane took no job, so done will not come for this request and it has to be finished
        // here; it is retried unless the lane is closed for good.
        if (!started) scheduler_.finish(due, now, !lane_->closed());
        break;
    }
    const std::optional<double> delay = scheduler_.next_delay(loop_->monotonic());
    if (delay) {
        timer_->start(rank_retry_interval(*delay), false);
    } else {
        timer_->stop();
    }
}

void RankBridge::done(const RankReadRequestPtr& request, const Value& value, const std::string& error_text) {
    if (scheduler_.closed() || !request) return;
    const RankReadContext current = context_();
    scheduler_.synchronize(current.scope);
    const double now = loop_->monotonic();
    const RankMatchDelta verdict = RankMatchBinder::bind(*request, current, now);
    // Must be asked before finish, which may record the same target and identity in the scheduler
    // and would make an ordinary read look cancelled.
    const bool cancelled = scheduler_.is_cancelled(*request);

    const auto result = value.is_object() ? value.object_as<CorrelatedRankResult>() : nullptr;
    Value read = result ? result->value : Value();
    std::string error = error_text;
    if (error.empty() && result) error = result->error;
    if (!read.is_map()) {
        // The error text of a failed read survives only when the value is null; a value of another
        // type, or null without a text, becomes the invalid-response error.
        if (!read.is_null() || error.empty()) error = std::string(INVALID_NATIVE_RESPONSE);
        read = Value();
    }
    const bool missing = rank_missing(read);
    const bool usable = verdict.accepted && !cancelled;
    // Finishing before delivery frees the active slot for requests the handler makes. An attempt
    // that is retried is delivered as well.
    scheduler_.finish(request, now, usable && (!error.empty() || missing));
    if (usable) {
        if (deliver_) deliver_(request, verdict, read, error);
        if (missing && !scheduler_.closed() && !verdict.game_key.empty()) {
            const RankReadContext after = context_();
            // The handler moved the scope but kept the game, so a retry queued under the old scope
            // will be discarded; this request takes its place under the new one.
            if (after.scope != current.scope && after.game_key == verdict.game_key) {
                (void)scheduler_.request(after, loop_->monotonic(), verdict.game_key, after.queue_token, true,
                                         RESCOPED_GAME_READ_DELAY);
            }
        }
    }
    pump();
}

void RankBridge::close() {
    scheduler_.close();
    timer_->stop();
}

}  // namespace lorvane::tracking
