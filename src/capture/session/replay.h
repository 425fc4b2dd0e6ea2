#pragma once

// Saved log folders replayed through the live capture's own coordinator:
// every Decks.log file first, so every queue's deck choice is known, then
// every Power.log file, line by line, each finished game handed out as soon
// as the line that finished it was read. Nothing is tailed or written.
//
// Every file is frozen before it is read: a fixed end and the identity of the
// file that was measured. A file replaced after that, or one that shrinks
// below its end, fails the replay instead of giving a mixed history; nothing
// after the end is ever read, so lines the running game appends later are
// left to the live capture.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/logs/log_errors.h"
#include "capture/logs/log_tail_reader.h"
#include "capture/logs/session_locator.h"
#include "capture/session/capture_coordinator.h"
#include "capture/session/detected_match.h"

namespace lorvane::capture {

inline constexpr std::string_view REPLAY_TRUNCATED_BEFORE_BOUNDARY = "Replay file was truncated before its frozen boundary";
inline constexpr std::string_view REPLAY_CHANGED_AFTER_FREEZE = "Replay file changed after its boundary was frozen";
inline constexpr std::string_view REPLAY_TRUNCATED_DURING_READING = "Replay file was truncated during reading";
inline constexpr std::string_view REPLAY_LINE_TOO_LONG = "Replay line exceeds the configured byte limit";
// The longest accepted line, its line feed included.
inline constexpr std::int64_t REPLAY_MAX_LINE_BYTES = 8388608;

// A frozen file no longer matches its boundary or identity.
class ReplaySourceChanged : public LogFileError {
public:
    using LogFileError::LogFileError;
    [[nodiscard]] std::string_view kind() const noexcept override { return "ReplaySourceChanged"; }
};

struct ReplayFile {
    std::filesystem::path path;
    std::int64_t end = 0;  // reading stops here
    FileIdentity identity;  // of the file that was measured
    std::int64_t start = 0;  // reading begins here

    // Measures the file now. `end` defaults to its size; with a `tail`,
    // reading begins that many bytes before the end (at 0 at the earliest).
    // ReplaySourceChanged REPLAY_TRUNCATED_BEFORE_BOUNDARY for an end below 0
    // or beyond the size; LogFileError when the file cannot be opened.
    [[nodiscard]] static ReplayFile freeze(const std::filesystem::path& path, std::optional<std::int64_t> end = {},
                                           std::optional<std::int64_t> tail = {});

    friend bool operator==(const ReplayFile&, const ReplayFile&) = default;
};

struct ReplaySource {
    std::filesystem::path folder;  // its name is the folder part of every game key
    std::vector<ReplayFile> decks;   // read in order
    std::vector<ReplayFile> powers;  // read in order
    std::string patch{UNKNOWN_PATCH};
};

struct ReplayOptions {
    std::string local_player_name;
    // A game created: its key, deck name and queue token.
    std::function<void(std::string_view key, std::string_view deck, std::string_view queue_token)> on_game_start;
    // A Power.log file about to be read: its path as text.
    std::function<void(const std::string& path)> on_power_file;
    // Asked before every line; true ends the replay without an error.
    std::function<bool()> cancelled;
};

// One replay as a pull sequence. Between calls the coordinator shows the
// game just handed out (a finished game stays its current game until the
// next creation line); after the end, the last game.
class ReplayRun {
public:
    ReplayRun(ReplayRun&&) noexcept;
    ReplayRun& operator=(ReplayRun&&) noexcept;
    ~ReplayRun();

    // The next finished game; nothing once the files are read or the replay
    // was cancelled. ReplaySourceChanged, or LogFileError for an unreadable
    // file or REPLAY_LINE_TOO_LONG, ends the replay; so does an error of a
    // callback. Both leave the call, and every later call answers nothing.
    [[nodiscard]] std::optional<DetectedMatchSnapshot> next();

    [[nodiscard]] const LogCaptureCoordinator& coordinator() const noexcept;

private:
    friend class HearthstoneHistoryReplayReader;
    struct State;
    explicit ReplayRun(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
};

class HearthstoneHistoryReplayReader {
public:
    // A fresh coordinator with an unbounded queue history, its folder and
    // patch those of the source. Nothing is read before the first next().
    [[nodiscard]] ReplayRun games(const ReplaySource& source, ReplayOptions options = {}) const;
};

}  // namespace lorvane::capture
