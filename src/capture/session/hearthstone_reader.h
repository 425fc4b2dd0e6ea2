#pragma once

// The live capture's facade over one coordinator: each poll reads both logs
// and answers the events of that poll with the immutable read state at each
// event and after the poll. Called only by the capture worker; what it hands
// out is frozen and may go to any thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "capture/live/overlay_snapshot.h"
#include "capture/session/capture_coordinator.h"
#include "capture/session/detected_match.h"

namespace lorvane::capture {

inline constexpr std::int64_t DEFAULT_CAPTURE_LINE_BUDGET = 4096;

inline constexpr std::string_view CAPTURE_QUEUED = "queued";
inline constexpr std::string_view CAPTURE_STARTED = "started";
inline constexpr std::string_view CAPTURE_ENDED = "ended";
inline constexpr std::string_view CAPTURE_MATCH = "match";

struct GameReadState {
    std::string key;  // empty when no game
    bool completed = false;
    friend bool operator==(const GameReadState&, const GameReadState&) = default;
};

struct CaptureReadState {
    std::string status{WAITING_FOR_HEARTHSTONE};
    GameReadState game;
    std::string queue_token;
    std::optional<std::filesystem::path> log_dir;
    std::optional<std::filesystem::path> power_path;
    std::optional<std::filesystem::path> decks_path;
    std::int64_t session_startup_size = 0;
    std::string patch{UNKNOWN_PATCH};
    std::shared_ptr<const OverlaySnapshot> overlay = OverlaySnapshot::empty();
    // Unread lines remain: poll again at once.
    bool catching_up = false;
};

struct QueuedPayload {
    std::string queue_token;
    friend bool operator==(const QueuedPayload&, const QueuedPayload&) = default;
};

struct StartedPayload {
    std::string key;
    std::string deck;
    std::string queue_token;
    friend bool operator==(const StartedPayload&, const StartedPayload&) = default;
};

struct EndedPayload {
    std::string key;
    friend bool operator==(const EndedPayload&, const EndedPayload&) = default;
};

using CapturePayload =
    std::variant<QueuedPayload, StartedPayload, EndedPayload, std::shared_ptr<const DetectedMatchSnapshot>>;

struct CaptureEvent {
    std::string_view kind;  // CAPTURE_QUEUED, CAPTURE_STARTED, CAPTURE_ENDED or CAPTURE_MATCH
    CapturePayload payload;
    std::shared_ptr<const CaptureReadState> state;  // at the moment of the event
};

struct CaptureReadBatch {
    std::vector<CaptureEvent> events;  // in log order
    std::shared_ptr<const CaptureReadState> state;  // after the poll
};

// The coordinator's state projected into a frozen value.
[[nodiscard]] std::shared_ptr<const CaptureReadState> capture_status(const LogCaptureCoordinator& coordinator);

class HearthstoneReader {
public:
    // ValueError "Line budget must be positive" below 1.
    explicit HearthstoneReader(std::optional<std::filesystem::path> install_dir = {}, std::string local_player = {},
                               std::int64_t line_budget = DEFAULT_CAPTURE_LINE_BUDGET);
    HearthstoneReader(const HearthstoneReader&) = delete;
    HearthstoneReader& operator=(const HearthstoneReader&) = delete;

    // One poll of the coordinator with the line budget.
    [[nodiscard]] CaptureReadBatch poll();

    [[nodiscard]] std::int64_t line_budget() const noexcept { return line_budget_; }

private:
    std::int64_t line_budget_;
    std::vector<CaptureEvent> events_;
    // Declared last: its callbacks append to events_.
    LogCaptureCoordinator coordinator_;
};

}  // namespace lorvane::capture
