#pragma once

// LiveCaptureRuntime: the logic of one live capture step. A step reads one
// bounded batch of log events through the HearthstoneReader and then
// finalizes every finished game through the post-match processor before
// anything more is read: while a game waits for its commit, later steps read
// nothing and only offer the waiting games again, so a failed commit never
// drops a game and ticks never grow a backlog.
//
// One step runs at a time, on the capture worker; the runtime, its reader and
// its processor need no lock. The stop flag is the only state other threads
// touch. What a step hands out is immutable.

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/encoding/capture_failure.h"
#include "capture/session/hearthstone_reader.h"
#include "runtime/calculation/performance_recorder.h"
#include "tracking/live/capture_read_context.h"
#include "tracking/recording/post_match_processor.h"

namespace lorvane::tracking {

inline constexpr std::string_view CAPTURE_READ_METRIC = "capture.read";
inline constexpr std::string_view CAPTURE_FINALIZE_METRIC = "capture.finalize";

// The result of one step.
struct CaptureStep {
    // The events read, in log order; empty when the step only offered
    // waiting games again.
    std::vector<capture::CaptureEvent> events;
    // The read state after the read, or the last one when nothing was read.
    std::shared_ptr<const capture::CaptureReadState> state;
    // The games finalized in this step, in order.
    std::vector<CaptureReceipt> receipts;
    // Empty, or the text of the finalization that failed.
    std::string error;
};

class LiveCaptureRuntime {
public:
    // Neither may be null (ValueError).
    LiveCaptureRuntime(std::unique_ptr<capture::HearthstoneReader> reader,
                       std::unique_ptr<PostMatchProcessor> processor);
    LiveCaptureRuntime(const LiveCaptureRuntime&) = delete;
    LiveCaptureRuntime& operator=(const LiveCaptureRuntime&) = delete;

    // One step. Reads only when no game waits and the runtime was not
    // stopped; then finalizes the waiting games from the front and returns at
    // the first failure with the receipts so far and its text, the failed
    // game staying first. An error of the reader passes on.
    [[nodiscard]] std::shared_ptr<const CaptureStep> poll(const CaptureReadContext& context);
    // Any thread: no further reads; waiting games are still finalized.
    void stop() noexcept { stopped_.store(true, std::memory_order_release); }
    [[nodiscard]] bool stopped() const noexcept { return stopped_.load(std::memory_order_acquire); }
    // Whether finished games still wait for their commit. Read it only while
    // no step runs.
    [[nodiscard]] bool pending() const noexcept { return !pending_.empty(); }

    [[nodiscard]] runtime::PerformanceRecorder& performance() noexcept { return performance_; }

private:
    using PendingGame = std::pair<std::shared_ptr<const capture::DetectedMatchSnapshot>, capture::CaptureContext>;

    std::unique_ptr<capture::HearthstoneReader> reader_;
    std::unique_ptr<PostMatchProcessor> processor_;
    std::deque<PendingGame> pending_;
    std::shared_ptr<const capture::CaptureReadState> last_state_;
    std::atomic<bool> stopped_{false};
    runtime::PerformanceRecorder performance_;
};

}  // namespace lorvane::tracking
