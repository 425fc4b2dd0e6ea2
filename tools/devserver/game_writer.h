#pragma once

// The live game of a development run: a short real session of recorded ranked
// Standard games laid into the game installation's log folder and then
// written into its Power.log one game after another, as the game client would
// write them. Every clock is moved so that the session ends at the moment its
// folder is laid (in the past once it is written, never in the future), each
// game keeping its own length, with a queue and a pause at the menu between
// games.
//
// Beside the logs the writer keeps the scenario of the reader helper's fake
// mirror: the running game client of an EU account with an owned collection
// of real cards, whose Standard medal the reader sees while a game runs (at
// the menu the game has no match information). The scenario moves on with the
// session: each game has its own medal.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::devserver {

// Marks the session folders this writer made (earlier runs' folders go).
inline constexpr std::string_view GAME_FOLDER_MARK = ".lorvane-devserver";
inline constexpr int DEFAULT_GAME_PACE = 800;
inline constexpr std::chrono::seconds DEFAULT_GAME_WAIT{600};
// The time at the menu between one written game and the next one's queue.
inline constexpr std::chrono::seconds DEFAULT_GAME_GAP{20};
// The running game client of the scenario: its bundle, process and arm64.
inline constexpr std::string_view GAME_CLIENT_BUNDLE = "unity.Blizzard Entertainment.Hearthstone";
inline constexpr std::int64_t GAME_CLIENT_PID = 4242;
inline constexpr std::int64_t GAME_CLIENT_CPU_TYPE = 16777228;
// The account's "hi" word: region byte 2 (EU) in bits 32 to 39.
inline constexpr std::uint64_t GAME_ACCOUNT_HI = 144115198130930503ULL;
inline constexpr std::int64_t GAME_RANKED = 7;    // the game's GT_RANKED
inline constexpr std::int64_t GAME_STANDARD = 2;  // the game's FT_STANDARD
inline constexpr std::int64_t GAME_DUST = 4860;
inline constexpr std::int64_t GAME_GOLD = 1250;

// The local player's Standard medal as the game reports it: star levels 1 to
// 50 are Bronze 10 to Diamond 1, 51 is Legend with its position.
struct GameMedal {
    std::int64_t star_level = 0;
    std::int64_t legend_rank = 0;
};

// One game of the session.
struct SessionGame {
    std::string_view power_log;        // the recording, under the shared fixtures
    std::string_view recorded_player;  // the recording's own player, played by the development account
    int deck_first_line = 0;           // its deck's three lines (name, id, code) in the recorded session's Decks.log (1-based)
    GameMedal medal;                   // the medal while it runs
    std::string_view result;           // how it ends for the player
};

// The session, in playing order: Diamond 5, Diamond 1, then Legend #1234.
[[nodiscard]] const std::vector<SessionGame>& session_games();

// The scenario of the game client with the session folder as its log folder,
// at the menu (no match information) or in a game with the medal.
[[nodiscard]] std::string game_client_scenario(const std::filesystem::path& session_folder,
                                               const std::optional<GameMedal>& in_game);

// Whether the application has started match detection.
using LockHolder = std::function<bool()>;

// True while another process holds the flock on `<profile root>/capture.lock`
// (read from /proc/locks by the file's device and inode; the lock is never
// taken here).
[[nodiscard]] LockHolder capture_lock_holder(const std::filesystem::path& profile_root);

// Removes the folders of earlier runs and makes
// `<install>/Logs/Hearthstone_<date and time>/` with the real Hearthstone.log,
// the four Decks.log lines of the first game's queue and an empty Power.log
// (the clocks of the session kept in the folder's mark); with a scenario
// file, writes the client at the menu into it. The folder is returned.
std::filesystem::path lay_game(const std::filesystem::path& install_folder,
                               const std::filesystem::path& scenario = {});

struct GameWriteOptions {
    // How long to wait for match detection before giving up.
    std::chrono::milliseconds wait = DEFAULT_GAME_WAIT;
    // The scenario file the client's state goes to (none when empty).
    std::filesystem::path scenario;
    // The pause at the menu after each game.
    std::chrono::milliseconds gap = DEFAULT_GAME_GAP;
    // Called after each change of the client's state: the game's index and
    // whether it now runs (false: the game has ended).
    std::function<void(std::size_t game, bool running)> moved;
};

// Waits (at most `wait`) until `holder()` answers true, then plays the
// session: for each game its queue lines (the first game's are laid
// already), the client in the game, the game's Power.log appended at `pace`
// lines per second, the client back at the menu, and the pause. False when
// no holder came within the wait (nothing is written then).
bool write_game(const std::filesystem::path& folder, int pace, const LockHolder& holder,
                const GameWriteOptions& options = {});

}  // namespace lorvane::devserver
