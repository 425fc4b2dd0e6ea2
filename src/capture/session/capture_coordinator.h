#pragma once

// The one I/O unit of the capture. Each poll finds the current log session
// folder, reads the new lines of Decks.log and then of the Power log, decodes
// every line once, stamps it with the log clock, feeds the queue and match
// session trackers and turns their transitions into callbacks and one status
// text. The saved-log replay drives the same coordinator line by line through
// the two per-line entry points.
//
// A coordinator belongs to one thread at a time; it takes no lock and starts
// no thread. Callbacks run synchronously, in log order, while the line that
// caused them is handled.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/logs/install_locator.h"
#include "capture/logs/log_clock.h"
#include "capture/logs/log_tail_reader.h"
#include "capture/logs/session_locator.h"
#include "capture/session/detected_match.h"
#include "capture/session/match_session_tracker.h"
#include "capture/session/queue_sessions.h"

namespace date {
class time_zone;
}  // namespace date

namespace lorvane::capture {

inline constexpr std::string_view WAITING_FOR_HEARTHSTONE = "Waiting for Hearthstone";
inline constexpr std::string_view DETECTED_DECK_PREFIX = "Detected deck: ";
inline constexpr std::string_view GAME_DETECTED_PREFIX = "Game detected with ";
inline constexpr std::string_view UNKNOWN_DECK = "unknown deck";
inline constexpr std::string_view COMPLETED_GAME_PREFIX = "Completed game detected: ";
inline constexpr std::string_view TRACKER_READ_ERROR_PREFIX = "Tracker read error: ";
// The folder name of game keys and queue tokens while no session is known.
inline constexpr std::string_view UNKNOWN_SESSION_FOLDER = "unknown";
inline constexpr std::string_view GAME_CALLBACK_REQUIRED = "A game callback is required";

struct CaptureCallbacks {
    // A finished game. Required.
    std::function<void(const DetectedMatchSnapshot& game)> on_game;
    // A game created: its key, deck name and queue token.
    std::function<void(std::string_view key, std::string_view deck, std::string_view queue_token)> on_game_start;
    // The first result line of a game: its key.
    std::function<void(std::string_view key)> on_game_end;
    // A queue started: its token.
    std::function<void(std::string_view queue_token)> on_queue_start;
};

class LogCaptureCoordinator {
public:
    // `install_dir` the configured installation folder, `local_player` the
    // configured name, `queue_history_limit` the queue selections kept (none:
    // all), `zone` the zone of the log stamps (none: the computer's).
    // ValueError GAME_CALLBACK_REQUIRED without on_game.
    explicit LogCaptureCoordinator(CaptureCallbacks callbacks, std::optional<std::filesystem::path> install_dir = {},
                                   std::string local_player = {},
                                   std::optional<std::int64_t> queue_history_limit = DEFAULT_QUEUE_HISTORY_LIMIT,
                                   const date::time_zone* zone = nullptr);

    // One read of both logs, at most `line_budget` lines of each (none: no
    // bound). File errors become the status "Tracker read error: " + text and
    // leave the offsets where the last good read left them; any other error
    // (also one of a callback) leaves the call.
    void poll(std::optional<std::int64_t> line_budget = std::nullopt);

    // One line of each log, without its terminator: what poll does with each
    // line read, for callers that read the files themselves.
    void handle_decks_line(std::string_view line);
    void handle_power_line(std::string_view line);

    // The session folder, for callers that read the files themselves (the
    // trackers keep their state).
    void set_session_folder(std::filesystem::path folder);
    void set_patch(std::string patch) { patch_ = std::move(patch); }
    void set_current_deck(std::string name) { queue_.set_current_deck(std::move(name)); }

    [[nodiscard]] const MatchState& game() const noexcept { return matches_.state(); }
    [[nodiscard]] const std::string& current_deck() const noexcept { return queue_.current_deck(); }
    [[nodiscard]] const std::string& queue_token() const noexcept { return queue_.token(); }
    [[nodiscard]] const std::string& status() const noexcept { return status_; }
    [[nodiscard]] const std::string& patch() const noexcept { return patch_; }
    [[nodiscard]] const std::optional<std::filesystem::path>& log_dir() const noexcept { return log_dir_; }
    [[nodiscard]] const std::optional<std::filesystem::path>& power_path() const noexcept { return power_path_; }
    [[nodiscard]] const std::optional<std::filesystem::path>& decks_path() const noexcept { return decks_path_; }
    [[nodiscard]] std::int64_t session_startup_size() const noexcept { return session_startup_size_; }
    // Unread lines remain in either log, and the last poll did not end in a
    // read error (a log blocked by an over-long line waits for the next tick).
    [[nodiscard]] bool has_backlog() const;

private:
    // Finds the session folder; false when there is none (the status says why).
    [[nodiscard]] bool discover();
    void start_session(const LogSessionDescriptor& session, std::string status);
    // Reads one log from its offset; false after a file error (the status says it).
    template <class Handle>
    [[nodiscard]] bool read_log(const std::filesystem::path& path, std::optional<std::int64_t> line_budget,
                                Handle&& handle);
    [[nodiscard]] std::int64_t& offset_of(const std::filesystem::path& path);
    void read_failed(const LogFileError& error);
    [[nodiscard]] const std::filesystem::path& clock_folder() const noexcept;

    CaptureCallbacks callbacks_;
    std::optional<std::filesystem::path> install_dir_;
    std::optional<std::filesystem::path> log_dir_;
    std::optional<std::filesystem::path> power_path_;
    std::optional<std::filesystem::path> decks_path_;
    std::string folder_name_{UNKNOWN_SESSION_FOLDER};
    std::int64_t session_startup_size_ = 0;
    std::vector<std::pair<std::filesystem::path, std::int64_t>> offsets_;
    QueueSessionTracker queue_;
    MatchSessionTracker matches_;
    std::string status_{WAITING_FOR_HEARTHSTONE};
    std::string patch_{UNKNOWN_PATCH};
    bool read_failed_ = false;
    LogClockResolver clock_;
    LogTailReader tail_;
    HearthstoneInstallLocator install_locator_;
    LogSessionLocator session_locator_;
};

}  // namespace lorvane::capture
