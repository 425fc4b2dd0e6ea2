#pragma once

// The live game of a development run: a real recorded ranked Standard game
// laid into the game installation's log folder and then written into its
// Power.log as the game client would, every clock moved by one shift so the
// game ends at the moment its folder is laid (in the past once it is
// written, never in the future).

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

namespace lorvane::devserver {

// Marks the session folders this writer made (earlier runs' folders go).
inline constexpr std::string_view GAME_FOLDER_MARK = ".lorvane-devserver";
inline constexpr int DEFAULT_GAME_PACE = 800;
inline constexpr std::chrono::seconds DEFAULT_GAME_WAIT{600};

// Whether the application has started match detection.
using LockHolder = std::function<bool()>;

// True while another process holds the flock on `<profile root>/capture.lock`
// (read from /proc/locks by the file's device and inode; the lock is never
// taken here).
[[nodiscard]] LockHolder capture_lock_holder(const std::filesystem::path& profile_root);

// Removes the folders of earlier runs and makes
// `<install>/Logs/Hearthstone_<date and time>/` with the real Hearthstone.log,
// the four Decks.log lines of the queued deck and an empty Power.log (the
// shift kept in the folder's mark); the folder is returned.
std::filesystem::path lay_game(const std::filesystem::path& install_folder);

// Waits (at most `wait`) until `holder()` answers true, then appends the
// game's Power.log to the folder's at `pace` lines per second. False when no
// holder came within the wait (nothing is written then).
bool write_game(const std::filesystem::path& folder, int pace, const LockHolder& holder,
                std::chrono::milliseconds wait = DEFAULT_GAME_WAIT);

}  // namespace lorvane::devserver
