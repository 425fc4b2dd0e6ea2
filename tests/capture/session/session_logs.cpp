/*
 * Builds the log text and session folders that the capture tests read. power_line, game_line and
 * decks_line put a time and a line feed around a text; the queue and game functions join such
 * lines in the order in which a reader meets them, and whole_game is a start plus an end. The
 * fraction of a second is fixed, so lines made for one time share one stamp.
 */
#include "capture/session/session_logs.h"

#include "capture/logs/log_files.h"

namespace lorvane::capture::test {

std::string power_line(std::string_view time, std::string_view text) {
    return "D " + std::string(time) + ".1234567 GameState.DebugPrintPower() - " + std::string(text) + "\n";
}

std::string game_line(std::string_view time, std::string_view text) {
    return "D " + std::string(time) + ".1234567 GameState.DebugPrintGame() - " + std::string(text) + "\n";
}

std::string decks_line(std::string_view time, std::string_view text) {
    return "I " + std::string(time) + ".1234567 " + std::string(text) + "\n";
}

std::string queue_lines(std::string_view time, std::string_view name, std::string_view code) {
    return decks_line(time, "Finding Game With Deck:") + decks_line(time, "### " + std::string(name)) +
           decks_line(time, "# Deck ID: 1") + decks_line(time, code);
}

// Nine lines, and game_end adds two: the replay test that cancels after a number of lines counts
// on this.
std::string game_start(std::string_view created) {
    return power_line(created, "CREATE_GAME") + power_line(created, "GameEntity EntityID=1") +
           power_line(created, "Player EntityID=2 PlayerID=1 GameAccountId=[hi=1 lo=1]") +
           power_line(created, "Player EntityID=3 PlayerID=2 GameAccountId=[hi=1 lo=2]") +
           game_line(created, "GameType=GT_RANKED") + game_line(created, "FormatType=FT_STANDARD") +
           game_line(created, "PlayerID=1, PlayerName=Alice") + game_line(created, "PlayerID=2, PlayerName=Bob") +
           power_line(created, "TAG_CHANGE Entity=GameEntity tag=STATE value=RUNNING");
}

// Alice's result comes last, so a game cut before the final line feed lacks her result and is not
// finished.
std::string game_end(std::string_view ended) {
    return power_line(ended, "TAG_CHANGE Entity=Bob tag=PLAYSTATE value=LOST") +
           power_line(ended, "TAG_CHANGE Entity=Alice tag=PLAYSTATE value=WON");
}

std::string whole_game(std::string_view created, std::string_view ended) {
    return game_start(created) + game_end(ended);
}

InstallFolder::InstallFolder() { std::filesystem::create_directories(root()); }

std::filesystem::path InstallFolder::add_session(const std::string& name, std::chrono::seconds age) {
    const auto folder = session(name);
    std::filesystem::create_directories(folder);
    write_bytes(folder / "Power.log", "");
    write_bytes(folder / "Decks.log", "");
    // Set after the two files are made, because creating an entry in a folder updates its
    // modification time and would undo the age.
    std::filesystem::last_write_time(folder, std::filesystem::file_time_type::clock::now() - age);
    return folder;
}

}  // namespace lorvane::capture::test
