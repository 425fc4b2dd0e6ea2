#pragma once

// CaptureControl: the window's control of match detection for the signed-in
// account. It takes the computer-wide capture lock, builds the capture
// pipeline (reader, runtime, post-match processor, bridge), polls it every
// 500 ms, and turns each delivered step into rank bookkeeping, status texts,
// history refreshes, the live-upload request and the overlay update. The
// window reaches it through its commands and implements CaptureWindowPort;
// the rank reactions come in through CaptureRankHooks.
//
// Everything here runs on the loop's (GUI) thread; the steps run on the
// bridge's worker and come back only through the bridge's handlers.
//
// Detection states: stopped (no bridge, lock free, fields editable, button
// "Start detection") -> running (bridge, lock held, timer running, button
// "Stop detection") -> stopping (timer and reading stopped, button disabled,
// "Finishing detected matches…") -> stopped once no game waits for its
// commit.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/calculation/calculation.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/event_loop.h"
#include "runtime/profile/single_instance_guard.h"
#include "tracking/live/capture_bridge.h"
#include "tracking/live/capture_view.h"
#include "tracking/live/capture_window_port.h"
#include "tracking/live/rank_book.h"
#include "tracking/rank/rank_state.h"
#include "tracking/rank/region_state.h"
#include "tracking/recording/post_match_processor.h"

namespace lorvane::cards {
class MetadataCatalogRepository;
}
namespace lorvane::store {
class PersistentDataManager;
}

namespace lorvane::tracking {

inline constexpr std::string_view CAPTURE_FINISHING = "Finishing detected matches…";
inline constexpr std::string_view CAPTURE_STOPPED = "Detection stopped.";
inline constexpr std::string_view CAPTURE_LOCK_HELD =
    "Another Lorvane client is already detecting matches on this computer. Stop detection there first.";
// Followed by the error text.
inline constexpr std::string_view CAPTURE_READ_ERROR = "Tracker read error: ";
inline constexpr std::string_view CAPTURE_FRIENDLY_SKIPPED = FRIENDLY_MATCH_SKIPPED;  // "Friendly match skipped."
inline constexpr std::string_view CAPTURE_MATCH_SENDING = "Match captured. Sending to server…";
// Followed by the error text.
inline constexpr std::string_view CAPTURE_SAVE_RETRYING = "Unable to save detected match; retrying: ";
inline constexpr std::string_view CAPTURE_START_BUTTON = "Start detection";
inline constexpr std::string_view CAPTURE_STOP_BUTTON = "Stop detection";
inline constexpr std::string_view CAPTURE_FOLDER_TITLE = "Hearthstone installation folder";

inline constexpr std::string_view CAPTURE_LOCK_FILE = "capture.lock";
inline constexpr std::chrono::milliseconds CAPTURE_POLL_INTERVAL{500};
// Capture errors force a card metadata refresh at most this often (seconds).
inline constexpr double CAPTURE_METADATA_REFRESH_SECONDS = 300;

struct CaptureControlSetup {
    std::shared_ptr<store::PersistentDataManager> store;  // required
    std::filesystem::path profile_root;
    std::shared_ptr<cards::MetadataCatalogRepository> metadata_catalog;  // optional
    std::shared_ptr<runtime::ResultBuffer> results;                      // required
    std::shared_ptr<const runtime::CalculationRequestBuilder> request_builder;  // optional
    std::shared_ptr<const runtime::CalculationResultGate> gate;                 // optional
    std::shared_ptr<runtime::EventLoop> loop;                                   // required
    CaptureWindowPort* port = nullptr;  // required; outlives the control
    std::shared_ptr<RankBook> ranks;    // shared with the rank reactions; made when null
    std::shared_ptr<RankStateStore> rank_state;    // optional
    std::shared_ptr<RegionStateStore> region_state;  // optional
    // Epoch seconds; the system clock when empty.
    std::function<double()> wall_clock;
    // Lines per log and step of the reader.
    std::int64_t line_budget = capture::DEFAULT_CAPTURE_LINE_BUDGET;
};

class CaptureControl final : public CaptureView {
public:
    // Makes the guard on <profile root>/capture.lock and the stopped 500 ms
    // capture timer. Missing required parts are a ValueError.
    explicit CaptureControl(CaptureControlSetup setup);
    // Shuts down first when the caller did not.
    ~CaptureControl() override;
    CaptureControl(const CaptureControl&) = delete;
    CaptureControl& operator=(const CaptureControl&) = delete;

    // Held weakly: rank reactions that are gone are skipped.
    void set_rank_hooks(std::weak_ptr<CaptureRankHooks> hooks) { hooks_ = std::move(hooks); }

    // "Browse": a chosen folder replaces the installation folder text.
    void choose_capture_folder();
    // Starts or stops detection.
    void toggle_capture();
    // Starts one step when detection runs and none is running.
    void poll_capture();
    // The bridge's ready handler.
    void capture_finished(const std::shared_ptr<const CaptureStep>& step, const std::string& error);
    // The bridge's drained handler.
    void capture_drained();
    // Holds the steps' results until `release_results`: a result that comes
    // in meanwhile waits (unless detection is stopping), and no further step
    // starts before it has been handled. A toggle hands a waiting result on
    // first.
    void hold_results();
    void release_results();
    [[nodiscard]] bool holding_results() const noexcept { return holding_; }
    // Forgets the rank bookkeeping of a finished game.
    void release_capture_context(const std::string& game_key);
    // The window's shutdown: closes the bridge and releases the lock unless a
    // step still runs (its drain releases it then).
    void shutdown();

    // The bridge while detection runs, else null.
    [[nodiscard]] const std::shared_ptr<CaptureBridge>& tracker() const noexcept { return tracker_; }
    [[nodiscard]] bool detecting() const noexcept { return tracker_ != nullptr; }
    [[nodiscard]] bool stopping() const noexcept { return stopping_; }
    [[nodiscard]] bool closed() const noexcept { return closed_; }
    [[nodiscard]] const runtime::SingleInstanceGuard& capture_lock() const noexcept { return lock_; }
    [[nodiscard]] const std::shared_ptr<RankBook>& ranks() const noexcept { return setup_.ranks; }
    [[nodiscard]] runtime::LoopTimer& capture_timer() noexcept { return *timer_; }

    // What the rank road reads of the capture: the bridge's read state and
    // serial (nothing and 0 while detection is stopped).
    [[nodiscard]] capture::GameReadState current_game() const override;
    [[nodiscard]] std::string queue_token() const override;
    [[nodiscard]] std::optional<std::filesystem::path> log_dir() const override;
    [[nodiscard]] std::uint64_t bridge_serial() const override;

private:
    [[nodiscard]] double now() const;
    // A task for the loop that runs only while this control exists.
    [[nodiscard]] runtime::LoopTask guarded(std::function<void()> task) const;
    // A step's result from the bridge: handled now, or kept while held.
    void deliver(const std::shared_ptr<const CaptureStep>& step, const std::string& error);
    // Handles a kept result, if any.
    void hand_on_held();

    struct HeldResult {
        std::shared_ptr<const CaptureStep> step;
        std::string error;
    };

    CaptureControlSetup setup_;
    CaptureWindowPort& port_;
    runtime::SingleInstanceGuard lock_;
    std::unique_ptr<runtime::LoopTimer> timer_;
    std::shared_ptr<CaptureBridge> tracker_;
    bool stopping_ = false;
    bool closed_ = false;
    bool holding_ = false;
    std::optional<HeldResult> held_;
    std::optional<double> metadata_refresh_at_;  // loop monotonic seconds
    std::weak_ptr<CaptureRankHooks> hooks_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace lorvane::tracking
