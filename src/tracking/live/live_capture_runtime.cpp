/*
 * Turns a batch of log events into finished games and drains them through the processor. poll
 * walks the events in log order, pairs each match with the context of a start seen in the same
 * batch, and then works through pending_ from the front. That queue outlives the step, so a game
 * whose processing throws is met again by the next call.
 */
#include "tracking/live/live_capture_runtime.h"

#include <map>

#include "base/error.h"
#include "runtime/error_text.h"

namespace lorvane::tracking {

LiveCaptureRuntime::LiveCaptureRuntime(std::unique_ptr<capture::HearthstoneReader> reader,
                                       std::unique_ptr<PostMatchProcessor> processor)
    : reader_(std::move(reader)),
      processor_(std::move(processor)),
      last_state_(std::make_shared<const capture::CaptureReadState>()) {
    if (!reader_) throw ValueError("Live capture needs a log reader");
    if (!processor_) throw ValueError("Live capture needs a post-match processor");
}

std::shared_ptr<const CaptureStep> LiveCaptureRuntime::poll(const CaptureReadContext& context) {
    auto step = std::make_shared<CaptureStep>();
    if (pending_.empty() && !stopped()) {
        capture::CaptureReadBatch batch;
        {
            const auto timed = performance_.measure(CAPTURE_READ_METRIC);
            batch = reader_->poll();
        }
        // The contexts of games that started within this step.
        std::map<std::string, capture::CaptureContext, std::less<>> started;
        for (const auto& event : batch.events) {
            if (event.kind == capture::CAPTURE_STARTED) {
                const auto& payload = std::get<capture::StartedPayload>(event.payload);
                // A later start with the same key replaces the earlier one, so a match gets the
                // context of the start nearest before it.
                started.insert_or_assign(payload.key, context.started(payload.key, payload.queue_token));
            } else if (event.kind == capture::CAPTURE_MATCH) {
                const auto& game = std::get<std::shared_ptr<const capture::DetectedMatchSnapshot>>(event.payload);
                // A game skipped here never enters pending_, but its event still goes out with the
                // step.
                if (!game || capture::game_route(game->game_type, game->format_type) == capture::ROUTE_FRIENDLY) {
                    continue;
                }
                const auto known = started.find(game->key);
                pending_.emplace_back(game, context.completed(game->key, known == started.end()
                                                                             ? std::nullopt
                                                                             : std::optional(known->second)));
            }
        }
        // Moved only once the loop is done with the events; pending_ holds its own shared pointers
        // to the games.
        step->events = std::move(batch.events);
        if (batch.state) last_state_ = std::move(batch.state);
    }
    step->state = last_state_;
    while (!pending_.empty()) {
        // These references point into the front entry, so it may be popped only after its receipt
        // is stored. With A, B and C waiting and B throwing, the step returns A's receipt and
        // leaves B and C for the next call.
        const auto& [game, game_context] = pending_.front();
        try {
            const auto timed = performance_.measure(CAPTURE_FINALIZE_METRIC);
            const CaptureOutcome outcome = processor_->process(*game, game_context);
            step->receipts.push_back(CaptureReceipt::from_outcome(*game, outcome));
        } catch (...) {
            step->error = runtime::error_text(std::current_exception());
            return step;
        }
        pending_.pop_front();
    }
    return step;
}

}  // namespace lorvane::tracking
