#pragma once

// RankWindowController: the main window's rank and region handling, Qt-free.
// It owns the window's "rank-request" job lane, the rank bridge and the
// 10-second rank timer; it builds the context every rank read is checked
// against, asks for reads on the timer and on the capture events, and turns
// each delivered result into the rank and region state, the per-game rank
// evidence and the status lines. It reaches the window only through
// RankWindowPort. Everything runs on the loop's thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "runtime/calculation/operation_state.h"
#include "runtime/event_loop.h"
#include "runtime/job_lane.h"
#include "tracking/live/capture_view.h"
#include "tracking/live/capture_window_port.h"
#include "tracking/live/rank_book.h"
#include "tracking/rank/rank_bridge.h"
#include "tracking/rank/rank_read_scheduler.h"
#include "tracking/rank/rank_state.h"
#include "tracking/rank/region_state.h"

namespace lorvane::store {
class PersistentDataManager;
}

namespace lorvane::tracking {

class CaptureControl;

inline constexpr std::string_view RANK_REQUEST_OPERATION = "rank-request";
inline constexpr std::chrono::milliseconds RANK_TIMER_INTERVAL{10000};
inline constexpr double QUEUE_RANK_REUSE_SECONDS = 30.0;
inline constexpr double GAME_RANK_REUSE_SECONDS = 60.0;
inline constexpr double GAME_START_READ_DELAY = 0.3;
inline constexpr std::chrono::milliseconds FIRST_MENU_READ_AFTER_GAME{1800};
inline constexpr std::chrono::milliseconds SECOND_MENU_READ_AFTER_GAME{4500};
inline constexpr std::string_view GLOBAL_CASCADE = "global_cascade";

// Status lines (plain text: the helper's error texts go into them).
inline constexpr std::string_view RANK_UNAVAILABLE_PREFIX = "Automatic rank unavailable \u00b7 ";
inline constexpr std::string_view RANK_NOT_READY_MARK = "not ready";
inline constexpr std::string_view RANK_DETECTED_AT_MATCH = "rank will be detected when a Standard match starts";
inline constexpr std::string_view ADVISOR_LAST_DETECTED_PREFIX = "Last detected Standard rank: ";
inline constexpr std::string_view ADVISOR_RANK_NOT_DETECTED = "Standard rank not detected \u00b7 using all ranks";
inline constexpr std::string_view LIVE_RANK_PREFIX = "Live Standard rank: ";
inline constexpr std::string_view MATCH_RANK_LOCKED_PREFIX = "Match rank locked: ";
inline constexpr std::string_view MATCH_RANK_PENDING_PREFIX = "Match rank pending verification: ";
inline constexpr std::string_view MATCH_RANK_RESTORED_PREFIX = "Match rank restored: ";
inline constexpr std::string_view MATCH_RANK_READING = "Match rank pending \u00b7 reading MatchInfo\u2026";
inline constexpr std::string_view ADVISOR_RANK_PREFIX = "Standard rank: ";
inline constexpr std::string_view ADVISOR_RANK_SUFFIX = " \u00b7 automatic";

// "Legend #1,234" for Legend with a position, else the fallback.
[[nodiscard]] std::string match_rank_text(const RankPair& pair, std::string_view fallback);

// The window, its pages and its client settings as the rank road uses them.
class RankWindowPort {
public:
    virtual ~RankWindowPort() = default;
    [[nodiscard]] virtual bool window_open() const = 0;
    // The match history page's rank line and the Advisor's rank line.
    virtual void set_rank_status(const std::string& text) = 0;
    virtual void set_advisor_rank_status(const std::string& text) = 0;
    // The Advisor's Global snapshot in memory, its retry counter, its
    // recalculation and its Global reload.
    [[nodiscard]] virtual Value global_snapshot() const = 0;
    virtual void set_global_snapshot(const Value& snapshot) = 0;
    virtual void reset_global_attempt() = 0;
    virtual void calculate() = 0;
    // Loads the Global publication for the current rank context as soon as
    // the account lane is free.
    virtual void load_global() = 0;
    // Fealt state and directory table.
    virtual void bind_fealt_region(const std::string& region) = 0;
    virtual void refresh_follow_table() = 0;
    // The rank timeline's region selector, the Cards page, Spy Reports.
    virtual void select_timeline_region(const std::string& region) = 0;
    virtual void set_collection_region(const std::string& region) = 0;
    virtual void set_observer_region(const std::string& region) = 0;
    // The client settings' active region.
    [[nodiscard]] virtual std::string saved_active_region() const = 0;
    virtual void save_active_region(const std::string& region) = 0;
};

class RankWindowController final : public CaptureRankHooks {
public:
    using WallClock = std::function<double()>;

    RankWindowController(RankWindowPort& port, std::shared_ptr<runtime::EventLoop> loop,
                         std::shared_ptr<store::PersistentDataManager> store, std::shared_ptr<RankBook> book,
                         std::shared_ptr<RankStateStore> rank_state, std::shared_ptr<RegionStateStore> region_state,
                         std::shared_ptr<const CaptureView> view,
                         std::shared_ptr<runtime::OperationStateStore> operations, RankReader reader = {},
                         WallClock wall_clock = {});
    ~RankWindowController() override;
    RankWindowController(const RankWindowController&) = delete;
    RankWindowController& operator=(const RankWindowController&) = delete;

    // ---- properties over the stores ----
    [[nodiscard]] Value detected_rank() const;
    // Null clears the rank store; a map is observed as it is.
    void set_detected_rank(const Value& rank);
    [[nodiscard]] double rank_last_success_at() const;
    void set_rank_last_success_at(double at);
    [[nodiscard]] std::string active_region() const;
    void set_active_region(const Value& region);

    // The Advisor's rank context of the detected rank, as a map.
    [[nodiscard]] Value estimation_context() const;
    [[nodiscard]] RankReadContext rank_read_context() const;

    // ---- reads and deliveries ----
    void refresh_rank(std::string queue_token = {}, bool quiet = false, std::string game_key = {});
    void rank_read_finished(const RankReadRequestPtr& request, const RankMatchDelta& verdict, const Value& value,
                            const std::string& error);
    void apply_detected_region(const Value& region);
    void apply_detected_rank(const Value& rank);

    // ---- capture events ----
    void capture_queued(const std::string& queue_token) override;
    void capture_started(const std::string& game_key, const std::string& deck,
                         const std::string& queue_token) override;
    void capture_ended(const std::string& game_key) override;
    void cancel_reads(const std::string& game_key, const std::string& queue_token) override;

    // ---- window life ----
    // The client settings' saved active region becomes the active region.
    void restore_active_region();
    void start_rank_timer();
    // The shutdown step "rank_timer": the 10-second read stops.
    void stop_rank_timer();
    // A new card universe: a new epoch, no verified games, no detected rank.
    void on_universe_change();
    // The shutdown step "rank-reader": the timer stops, the bridge and the
    // lane close; nothing is read or delivered afterwards. With the default
    // reader a helper still running is stopped through the process gateway.
    void close();
    [[nodiscard]] bool closed() const noexcept { return closed_; }

    // The bridge, made on first use.
    RankBridge& rank_reader_bridge();
    [[nodiscard]] const std::shared_ptr<runtime::JobLane>& rank_jobs() const noexcept { return lane_; }
    [[nodiscard]] const runtime::LoopTimer& rank_timer() const noexcept { return *timer_; }
    [[nodiscard]] const RankBook& book() const noexcept { return *book_; }

private:
    [[nodiscard]] bool open() const;
    void write_game_evidence(const std::string& game_key, const std::string& region);

    RankWindowPort& port_;
    const std::shared_ptr<runtime::EventLoop> loop_;
    const std::shared_ptr<store::PersistentDataManager> store_;
    const std::shared_ptr<RankBook> book_;
    const std::shared_ptr<RankStateStore> rank_state_;
    const std::shared_ptr<RegionStateStore> region_state_;
    const std::shared_ptr<const CaptureView> view_;
    const bool owns_gateway_reads_;  // the reader is read_standard_rank on the process gateway
    const RankReader reader_;
    const WallClock wall_clock_;
    const std::shared_ptr<runtime::JobLane> lane_;
    std::unique_ptr<runtime::LoopTimer> timer_;
    std::unique_ptr<RankBridge> bridge_;
    bool closed_ = false;
    // Expires with the controller, so delayed tasks that come later do nothing.
    std::shared_ptr<RankWindowController*> self_;
};

// The window's start-up order: the saved active region, the rank timer, the
// start of detection, one rank read.
void start_tracking(RankWindowController& ranks, CaptureControl& capture);

}  // namespace lorvane::tracking
