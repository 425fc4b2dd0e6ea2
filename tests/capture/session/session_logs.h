#pragma once

// Log text and installation folders for the capture session tests: lines in
// the game's own forms, short games, and a temporary installation whose
// "Logs" folder holds session folders with their Power.log and Decks.log.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/fixtures.h"

namespace lorvane::capture::test {

// "D HH:MM:SS.1234567 GameState.DebugPrintPower() - " + text + "\n".
[[nodiscard]] std::string power_line(std::string_view time, std::string_view text);
// The same on the stream of game facts (player names, game type).
[[nodiscard]] std::string game_line(std::string_view time, std::string_view text);
// "I HH:MM:SS.1234567 " + text + "\n".
[[nodiscard]] std::string decks_line(std::string_view time, std::string_view text);

// A queue start, the deck's name and its code.
[[nodiscard]] std::string queue_lines(std::string_view time, std::string_view name, std::string_view code);

// A game created at `created`, with players 1 (Alice) and 2 (Bob), ranked
// Standard. The results at `ended`: "Alice WON" and "Bob LOST".
[[nodiscard]] std::string game_start(std::string_view created);
[[nodiscard]] std::string game_end(std::string_view ended);
[[nodiscard]] std::string whole_game(std::string_view created, std::string_view ended);

// A temporary installation folder.
class InstallFolder {
public:
    InstallFolder();
    [[nodiscard]] std::filesystem::path root() const { return dir_.path() / "Hearthstone"; }
    // install/Logs/name with an empty Power.log and Decks.log, modified
    // `age` before now (so a later folder is newer).
    std::filesystem::path add_session(const std::string& name, std::chrono::seconds age = std::chrono::seconds{0});
    [[nodiscard]] std::filesystem::path session(const std::string& name) const { return root() / "Logs" / name; }

private:
    lorvane::test::TempDir dir_;
};

}  // namespace lorvane::capture::test
