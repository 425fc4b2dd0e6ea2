/*
 * Runs capture steps on worker threads and returns their results to the loop's thread through the
 * result buffer. poll() raises the revision and starts a worker, which publishes a snapshot and
 * posts complete(); that clears the running mark, consumes the snapshot and calls the handlers.
 * The flags and the revision have no lock, because the worker carries its own copy of the revision
 * and leaves the bridge's members alone.
 */
#include "tracking/live/capture_bridge.h"

#include <optional>

#include "base/error.h"
#include "runtime/error_text.h"
#include "runtime/named_thread.h"

namespace lorvane::tracking {

namespace {

// Relaxed order is enough, as only uniqueness matters. Starting at 1 leaves 0 free for
// CaptureControl::bridge_serial() to mean no bridge.
std::atomic<std::uint64_t> next_serial{1};

}  // namespace

CaptureBridge::CaptureBridge(std::shared_ptr<LiveCaptureRuntime> runtime,
                             std::shared_ptr<runtime::ResultBuffer> buffer, std::shared_ptr<runtime::EventLoop> loop,
                             std::string local_player,
                             std::shared_ptr<const runtime::CalculationRequestBuilder> builder,
                             std::shared_ptr<const runtime::CalculationResultGate> gate)
    : runtime_(std::move(runtime)),
      buffer_(std::move(buffer)),
      loop_(std::move(loop)),
      local_player_(std::move(local_player)),
      builder_(std::move(builder)),
      gate_(std::move(gate)),
      serial_(next_serial.fetch_add(1, std::memory_order_relaxed)),
      view_(std::make_shared<const capture::CaptureReadState>()) {
    if (!runtime_ || !buffer_ || !loop_) throw ValueError("Capture bridge needs a runtime, a result buffer and a loop");
    // The check applies only with a builder; a gate alone is accepted.
    if (builder_ && (!gate_ || gate_->versions() != builder_->versions())) {
        throw ValueError(std::string(CAPTURE_ONE_VERSION_AUTHORITY));
    }
}

bool CaptureBridge::poll(const CaptureReadContext& context) {
    if (closed_ || running_) return false;
    std::weak_ptr<CaptureBridge> self = weak_from_this();
    // Checked before anything changes, because the completion could never reach a bridge that no
    // shared_ptr owns.
    if (self.expired()) throw std::logic_error("CaptureBridge must be owned by a shared_ptr");
    std::optional<runtime::CalculationContext> fence;
    runtime::WallClock clock;
    if (builder_) {
        // Taken before the worker starts, so the result is stamped with the context in which the
        // step began, not the one in which it ended.
        fence = builder_->operation(std::string(CAPTURE_SECTION)).context();
        clock = builder_->clock();
    }
    auto accepted = writes_.accept();
    if (!accepted) return false;
    auto ticket = std::make_shared<runtime::WriteTicket>(std::move(*accepted));

    running_ = true;
    const std::int64_t revision = ++revision_;
    // Invalidated before the worker can publish: when revision_ goes from 4 to 5, the section
    // already stands at 5 as the step starts.
    buffer_->invalidate(CAPTURE_SECTION, revision);

    auto worker = [runtime = runtime_, buffer = buffer_, gate = gate_, loop = loop_, ticket, context, fence,
                   clock = std::move(clock), revision, self]() {
        Value value;
        std::string error;
        try {
            value = Value::of(runtime->poll(context));
        } catch (...) {
            // A failed step still publishes a snapshot, with a null value and the error text, so
            // the ready handler learns of it.
            error = runtime::error_text(std::current_exception());
            value = Value();
        }
        try {
            const auto snapshot =
                runtime::completion_snapshot(revision, value, error, std::string(CAPTURE_SECTION), fence, clock);
            if (gate) {
                (void)gate->publish(*buffer, CAPTURE_SECTION, snapshot);
            } else {
                (void)buffer->publish(CAPTURE_SECTION, snapshot);
            }
        } catch (...) {
            // Not delivered: the completion below finds nothing to consume.
            if (error.empty()) error = runtime::error_text(std::current_exception());
        }
        // The ticket is finished without waiting for the loop. The post follows even when
        // publishing failed, since only complete() clears running_ for a started worker.
        ticket->finish(error);
        loop->post([self, revision] {
            if (const auto bridge = self.lock()) bridge->complete(revision);
        });
    };
    try {
        runtime::start_named_thread(std::string(CAPTURE_THREAD_NAME), std::move(worker));
    } catch (...) {
        // The revision is not taken back; the next poll simply uses a higher one.
        ticket->finish(runtime::error_text(std::current_exception()));
        running_ = false;
        throw;
    }
    return true;
}

void CaptureBridge::stop() noexcept { runtime_->stop(); }

void CaptureBridge::close() {
    stop();
    closed_ = true;
    writes_.close();
    // A fresh revision outdates the step still running: if that is 7, the section moves to 8.
    buffer_->invalidate(CAPTURE_SECTION, ++revision_);
}

void CaptureBridge::set_view(std::shared_ptr<const capture::CaptureReadState> state) {
    // Null is ignored and the first view is a default state, so view() never returns null.
    if (state) view_ = std::move(state);
}

void CaptureBridge::complete(std::int64_t revision) {
    // Cleared first, so a handler may call poll() again.
    running_ = false;
    if (!closed_) {
        runtime::ResultSnapshotPtr snapshot;
        if (gate_) {
            snapshot = gate_->consume(*buffer_, CAPTURE_SECTION).snapshot;
        } else {
            snapshot = buffer_->consume(CAPTURE_SECTION);
        }
        if (snapshot && snapshot->revision() == revision) {
            const auto step = snapshot->value().object_as<CaptureStep>();
            // Called through a copy, so a handler that replaces itself does not destroy the
            // function being run.
            const ReadyHandler ready = on_ready_;
            if (ready) ready(step, snapshot->error());
        }
    }
    // Runs after close() too; CaptureControl relies on that to release its lock.
    const DrainedHandler drained = on_drained_;
    if (drained) drained();
}

}  // namespace lorvane::tracking
