#pragma once

// CaptureBridge: runs live capture steps for the GUI thread, at most one at a
// time, each on its own worker thread "Lorvane live capture". A step's result
// goes through the result buffer's "capture" section (and the result gate,
// when there is one, so that a result of another profile, session or card
// universe is never shown) and comes back on the loop's thread: `on_ready`
// with the step when its result is still the section's, then always
// `on_drained`.
//
// Everything but the worker runs on the loop's thread. The worker holds
// shared ownership of what it uses and only a weak reference to the bridge,
// so a bridge deleted meanwhile simply drops the completion. A bridge must be
// owned by a std::shared_ptr before its first poll.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "capture/session/hearthstone_reader.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/event_loop.h"
#include "runtime/write_lifecycle.h"
#include "tracking/live/capture_read_context.h"
#include "tracking/live/live_capture_runtime.h"

namespace lorvane::tracking {

inline constexpr std::string_view CAPTURE_SECTION = "capture";
inline constexpr std::string_view CAPTURE_THREAD_NAME = "Lorvane live capture";
inline constexpr std::string_view CAPTURE_ONE_VERSION_AUTHORITY = "Capture inputs and gate require one version authority";

class CaptureBridge : public std::enable_shared_from_this<CaptureBridge> {
public:
    // The step (null when the step itself failed) and the error text.
    using ReadyHandler = std::function<void(const std::shared_ptr<const CaptureStep>& step, const std::string& error)>;
    using DrainedHandler = std::function<void()>;

    // The runtime, buffer and loop must not be null (ValueError). A request
    // builder without a gate, or a gate on another registry than the
    // builder's, is the ValueError CAPTURE_ONE_VERSION_AUTHORITY.
    CaptureBridge(std::shared_ptr<LiveCaptureRuntime> runtime, std::shared_ptr<runtime::ResultBuffer> buffer,
                  std::shared_ptr<runtime::EventLoop> loop, std::string local_player,
                  std::shared_ptr<const runtime::CalculationRequestBuilder> builder = {},
                  std::shared_ptr<const runtime::CalculationResultGate> gate = {});
    CaptureBridge(const CaptureBridge&) = delete;
    CaptureBridge& operator=(const CaptureBridge&) = delete;

    void set_on_ready(ReadyHandler handler) { on_ready_ = std::move(handler); }
    void set_on_drained(DrainedHandler handler) { on_drained_ = std::move(handler); }

    // Starts one step and answers true; false when closed, when a step runs
    // or when write admission is closed. A worker thread that cannot start
    // passes its error on (nothing is left running).
    bool poll(const CaptureReadContext& context);
    // Stops the runtime's reading.
    void stop() noexcept;
    // Stops, and for good: no step starts or delivers afterwards (a running
    // step still drains).
    void close();

    [[nodiscard]] bool running() const noexcept { return running_; }
    [[nodiscard]] bool closed() const noexcept { return closed_; }
    [[nodiscard]] std::int64_t revision() const noexcept { return revision_; }
    [[nodiscard]] const std::shared_ptr<LiveCaptureRuntime>& runtime() const noexcept { return runtime_; }
    [[nodiscard]] const std::string& local_player() const noexcept { return local_player_; }
    // Counts the running steps; shutdown waits for its idle state.
    [[nodiscard]] runtime::WriteLifecycle& writes() noexcept { return writes_; }
    // The read state the window accepted last (the default state at first).
    [[nodiscard]] const std::shared_ptr<const capture::CaptureReadState>& view() const noexcept { return view_; }
    void set_view(std::shared_ptr<const capture::CaptureReadState> state);
    // A number given at construction, unique within the process.
    [[nodiscard]] std::uint64_t serial() const noexcept { return serial_; }

private:
    void complete(std::int64_t revision);

    const std::shared_ptr<LiveCaptureRuntime> runtime_;
    const std::shared_ptr<runtime::ResultBuffer> buffer_;
    const std::shared_ptr<runtime::EventLoop> loop_;
    const std::string local_player_;
    const std::shared_ptr<const runtime::CalculationRequestBuilder> builder_;
    const std::shared_ptr<const runtime::CalculationResultGate> gate_;
    const std::uint64_t serial_;
    runtime::WriteLifecycle writes_;
    std::shared_ptr<const capture::CaptureReadState> view_;
    ReadyHandler on_ready_;
    DrainedHandler on_drained_;
    bool running_ = false;
    bool closed_ = false;
    std::int64_t revision_ = 0;
};

}  // namespace lorvane::tracking
