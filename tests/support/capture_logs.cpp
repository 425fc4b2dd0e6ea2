/*
 * Turns recorded log lines into a series of time-shifted games and writes them to a log folder.
 * The fixture text is split once and kept; each copy re-times those lines, and CaptureLogFolder
 * appends the result. All new clocks come from shifted_clock, so the lines, queue and key of one
 * copy agree. Only the time of day moves, so copy 120, a full 1440 minutes on, has the same key as
 * copy 0.
 */
#include "support/capture_logs.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "support/fixtures.h"

namespace lorvane::test {

namespace {

// Longer than the game of about eight minutes plus the minute of queue lead: copy 1 queues at
// 15:14:14, after copy 0 has ended.
constexpr int COPY_SPACING_MINUTES = 12;
constexpr const char* GAME_START = "15:03:14";

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A final line feed does not add an empty line, and a last line without one is still kept.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

const std::vector<std::string>& game_lines() {
    static const std::vector<std::string> lines =
        split_lines(read_file(shared_fixture("power-logs/176014_opponent_sideboard.power.log")));
    return lines;
}

bool is_clock(const std::string& line) {
    // "X HH:MM:SS" at the start of the line.
    if (line.size() < 10 || line[1] != ' ' || line[4] != ':' || line[7] != ':') return false;
    for (const std::size_t i : {2U, 3U, 5U, 6U, 8U, 9U}) {
        if (line[i] < '0' || line[i] > '9') return false;
    }
    return true;
}

std::string shifted_clock(const std::string& clock, int minutes) {
    const int h = std::stoi(clock.substr(0, 2));
    const int m = std::stoi(clock.substr(3, 2));
    const int s = std::stoi(clock.substr(6, 2));
    // The remainder of a negative number is negative in C++, so a day is added before the second
    // remainder: 00:00 less one minute gives -1, then 1439, printed as 23:59.
    const int total = ((h * 60 + m + minutes) % (24 * 60) + 24 * 60) % (24 * 60);
    char out[16];
    std::snprintf(out, sizeof out, "%02d:%02d:%02d", total / 60, total % 60, s);
    return out;
}

std::string shift_line(const std::string& line, int minutes) {
    if (!is_clock(line)) return line;
    return line.substr(0, 2) + shifted_clock(line.substr(2, 8), minutes) + line.substr(10);
}

std::string copy_lines(int k, bool friendly, std::size_t from, std::size_t to) {
    const auto& lines = game_lines();
    std::string out;
    for (std::size_t i = from; i < to && i < lines.size(); ++i) {
        std::string line = shift_line(lines[i], COPY_SPACING_MINUTES * k);
        if (friendly) {
            const std::size_t at = line.find("GameType=GT_RANKED");
            if (at != std::string::npos) line.replace(at, 18, "GameType=GT_VS_FRIEND");
        }
        out += line;
        out += '\n';
    }
    return out;
}

}  // namespace

std::string game_copy(int k, bool friendly) { return copy_lines(k, friendly, 0, game_lines().size()); }

std::size_t game_copy_lines() { return game_lines().size(); }

std::string queue_copy(int k) {
    static const std::vector<std::string> queue = [] {
        const auto lines =
            split_lines(read_file(shared_fixture("session/Hearthstone_2026_04_23_08_43_35/Decks.log")));
        // The 18th to 21st lines of the file, so the fixture needs at least 21.
        return std::vector<std::string>(lines.begin() + 17, lines.begin() + 21);
    }();
    // For copy 0 this is a shift of -1 minute, to 15:02:14. All four lines get this one time.
    const std::string at = shifted_clock(GAME_START, COPY_SPACING_MINUTES * k - 1);
    std::string out;
    for (const auto& line : queue) {
        out += line.substr(0, 2) + at + line.substr(10);
        out += '\n';
    }
    return out;
}

std::string copy_game_key(int k) {
    return std::string(CAPTURE_SESSION_NAME) + "|" + shifted_clock(GAME_START, COPY_SPACING_MINUTES * k);
}

// install_ must stay declared before session_, which is built from it. Appending empty text
// creates the logs but does not clear existing ones, so a reused root keeps its old lines.
CaptureLogFolder::CaptureLogFolder(const std::filesystem::path& root)
    : install_(root / "Game"), session_(install_ / "Logs" / CAPTURE_SESSION_NAME) {
    std::filesystem::create_directories(session_);
    append(power_log(), "");
    append(decks_log(), "");
    std::filesystem::copy_file(shared_fixture("session/Hearthstone_2026_04_23_08_43_35/Hearthstone.log"),
                               session_ / "Hearthstone.log", std::filesystem::copy_options::overwrite_existing);
}

void CaptureLogFolder::append(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    if (!out) throw std::runtime_error("cannot append to " + file.string());
    out << text;
    out.flush();
}

void CaptureLogFolder::append_copy(int k, bool friendly) {
    // The queue goes first, so a reader that sees the game can already find its queue.
    append(decks_log(), queue_copy(k));
    append(power_log(), game_copy(k, friendly));
}

void CaptureLogFolder::append_copy_head(int k, std::size_t lines) {
    append(decks_log(), queue_copy(k));
    append(power_log(), copy_lines(k, false, 0, lines));
}

void CaptureLogFolder::append_copy_tail(int k, std::size_t lines) {
    // With the same count as in append_copy_head, the two ranges meet without a gap or a repeated
    // line.
    append(power_log(), copy_lines(k, false, lines, game_lines().size()));
}

}  // namespace lorvane::test
