#pragma once

// Live log folders for capture tests, made from real logs: an installation
// folder "Game" whose session folder "Logs/Hearthstone_2023_05_15_14_00_00"
// gets copies of one real ranked Standard game (the Power.log of
// power-logs/176014_opponent_sideboard.power.log, 15:03:14 to 15:11:12) with
// every clock shifted by 12 x k minutes for copy k, each after its queue in
// Decks.log (the four lines of the deck "龙战" of the session fixture
// Hearthstone_2026_04_23_08_43_35, re-timed one minute before the copy's
// start). The session's real Hearthstone.log names the patch "35.2.0.0".

#include <cstddef>
#include <filesystem>
#include <string>

namespace lorvane::test {

inline constexpr const char* CAPTURE_SESSION_NAME = "Hearthstone_2023_05_15_14_00_00";

// The lines of one game copy, each with its line feed.
[[nodiscard]] std::string game_copy(int k, bool friendly = false);
// The number of lines of one copy.
[[nodiscard]] std::size_t game_copy_lines();
// The four queue lines of copy k, each with its line feed.
[[nodiscard]] std::string queue_copy(int k);
// "Hearthstone_2023_05_15_14_00_00|HH:MM:SS" of copy k.
[[nodiscard]] std::string copy_game_key(int k);

class CaptureLogFolder {
public:
    // Makes <root>/Game/Logs/<session> with an empty Power.log and Decks.log
    // and the real Hearthstone.log.
    explicit CaptureLogFolder(const std::filesystem::path& root);

    [[nodiscard]] std::filesystem::path install_dir() const { return install_; }
    [[nodiscard]] std::filesystem::path session_dir() const { return session_; }
    [[nodiscard]] std::filesystem::path power_log() const { return session_ / "Power.log"; }
    [[nodiscard]] std::filesystem::path decks_log() const { return session_ / "Decks.log"; }

    // Appends copy k: its queue to Decks.log, then its lines to Power.log.
    void append_copy(int k, bool friendly = false);
    // The queue and the first `lines` lines of copy k.
    void append_copy_head(int k, std::size_t lines);
    // The rest of copy k after its first `lines` lines.
    void append_copy_tail(int k, std::size_t lines);
    // Appends raw text to a log.
    static void append(const std::filesystem::path& file, const std::string& text);

private:
    std::filesystem::path install_;
    std::filesystem::path session_;
};

}  // namespace lorvane::test
