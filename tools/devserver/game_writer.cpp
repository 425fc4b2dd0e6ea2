#include "devserver/game_writer.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "devserver/dev_server.h"
#include "support/fixtures.h"

namespace lorvane::devserver {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Log clocks carry seven fraction digits: 100 ns steps.
using LogTicks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

constexpr const char* GAME_POWER_LOG = "power-logs/176014_opponent_sideboard.power.log";
// The recording's own player; the written game is played by the development
// account, as the signed-in window expects of its own games.
constexpr std::string_view GAME_RECORDED_PLAYER = "AndrewIsLive#1973";
constexpr const char* GAME_CLIENT_SESSION = "session/Hearthstone_2026_04_23_08_43_35";
// The recorded session's folder time and the clock of the queue lines.
constexpr std::chrono::year_month_day GAME_DAY{std::chrono::year{2023}, std::chrono::month{5}, std::chrono::day{15}};
constexpr std::chrono::hours GAME_FOLDER_HOUR{14};
constexpr std::chrono::minutes GAME_QUEUE_TIME{14 * 60 + 55};
// The four Decks.log lines of the queued deck (1-based).
constexpr int GAME_QUEUE_FIRST_LINE = 18;
constexpr int GAME_QUEUE_LINES = 4;

bool game_digits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

int game_number(std::string_view text) {
    int value = 0;
    for (const char c : text) value = value * 10 + (c - '0');
    return value;
}

// The time of day of a line "X HH:MM:SS.fffffff …".
std::optional<LogTicks> game_line_stamp(std::string_view line) {
    if (line.size() < 18 || line[0] < 'A' || line[0] > 'Z' || line[1] != ' ' || line[4] != ':' || line[7] != ':' ||
        line[10] != '.' || !game_digits(line.substr(2, 2)) || !game_digits(line.substr(5, 2)) ||
        !game_digits(line.substr(8, 2)) || !game_digits(line.substr(11, 7))) {
        return std::nullopt;
    }
    return std::chrono::hours(game_number(line.substr(2, 2))) + std::chrono::minutes(game_number(line.substr(5, 2))) +
           std::chrono::seconds(game_number(line.substr(8, 2))) + LogTicks(game_number(line.substr(11, 7)));
}

std::string game_stamp_text(LogTicks time_of_day) {
    const std::int64_t ticks = time_of_day.count();
    const std::int64_t seconds = ticks / 10'000'000;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%07lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60),
                  static_cast<long long>(ticks % 10'000'000));
    return text;
}

// Every line's clock moved by `shift` (wrapping at midnight); other lines unchanged.
std::string shifted_log(const std::string& text, LogTicks shift) {
    constexpr LogTicks day = std::chrono::hours(24);
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(at, end - at);
        if (const auto stamp = game_line_stamp(line)) {
            LogTicks moved = (*stamp + shift) % day;
            if (moved < LogTicks::zero()) moved += day;
            line.replace(2, 16, game_stamp_text(moved));
        }
        out.append(line);
        at = end;
    }
    return out;
}

// Now as a local date-time without zone, in log steps since the epoch.
LogTicks game_local_now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    return std::chrono::duration_cast<LogTicks>(now.time_since_epoch()) + std::chrono::seconds(local.tm_gmtoff);
}

// The first and the last clock of a log, as times of day.
std::pair<LogTicks, LogTicks> game_clock_span(const std::string& log) {
    std::optional<LogTicks> first;
    std::optional<LogTicks> last;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (const auto stamp = game_line_stamp(line)) {
            if (!first) first = stamp;
            last = stamp;
        }
    }
    if (!first) throw std::runtime_error("The recorded game has no clocked line");
    return {*first, *last};
}

LogTicks game_moment(LogTicks time_of_day) { return std::chrono::sys_days(GAME_DAY).time_since_epoch() + time_of_day; }

std::string game_folder_name(LogTicks moment) {
    const auto seconds = std::chrono::sys_seconds(std::chrono::floor<std::chrono::seconds>(moment));
    const auto day = std::chrono::floor<std::chrono::days>(seconds);
    const std::chrono::year_month_day date(day);
    const std::chrono::hh_mm_ss time(seconds - day);
    char name[64];
    std::snprintf(name, sizeof name, "Hearthstone_%04d_%02u_%02u_%02lld_%02lld_%02lld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long long>(time.hours().count()), static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return name;
}

void game_write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) throw std::runtime_error("Cannot write " + path.string());
}

// Decks.log lines 18-21 of the recorded session, clocked at the queue time.
std::string game_queue_lines(std::string_view clock) {
    std::istringstream lines(test::read_file(test::shared_fixture(std::string(GAME_CLIENT_SESSION) + "/Decks.log")));
    std::string kept;
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (number < GAME_QUEUE_FIRST_LINE || number >= GAME_QUEUE_FIRST_LINE + GAME_QUEUE_LINES) continue;
        if (!game_line_stamp(line)) throw std::runtime_error("The queue lines have no clock");
        kept.append(line.substr(0, 2)).append(clock).append(line.substr(2 + clock.size()));
        kept.push_back('\n');
    }
    return kept;
}

}  // namespace

LockHolder capture_lock_holder(const std::filesystem::path& profile_root) {
    return [file = profile_root / "capture.lock"] {
        struct stat info {};
        if (::stat(file.c_str(), &info) != 0) return false;
        std::ifstream locks("/proc/locks");
        const long own = static_cast<long>(::getpid());
        for (std::string line; std::getline(locks, line);) {
            // "1: FLOCK  ADVISORY  WRITE 516 fe:00:10955434 0 EOF"; waiters ("->") hold nothing.
            if (line.find("->") != std::string::npos) continue;
            std::istringstream fields(line);
            std::string number, kind, mode, access, device;
            long pid = 0;
            if (!(fields >> number >> kind >> mode >> access >> pid >> device)) continue;
            unsigned major_id = 0, minor_id = 0;
            unsigned long long inode = 0;
            if (std::sscanf(device.c_str(), "%x:%x:%llu", &major_id, &minor_id, &inode) != 3) continue;
            if (major_id == major(info.st_dev) && minor_id == minor(info.st_dev) && inode == info.st_ino && pid != own) {
                return true;
            }
        }
        return false;
    };
}

std::filesystem::path lay_game(const std::filesystem::path& install_folder) {
    const fs::path logs = install_folder / "Logs";
    fs::create_directories(logs);
    std::vector<fs::path> earlier;
    for (const auto& entry : fs::directory_iterator(logs)) {
        if (entry.is_directory() && fs::exists(entry.path() / GAME_FOLDER_MARK)) earlier.push_back(entry.path());
    }
    for (const fs::path& folder : earlier) fs::remove_all(folder);

    // One shift for every clock: the game's last line falls on this moment.
    // The folder's date is the day of the session's first lines, so when the
    // shift puts midnight between the folder's time and the game's start, the
    // folder and the queue lines move to that midnight (a log clock takes its
    // day from the folder and rolls only when a stream's stamps fall back).
    const auto [game_start, game_end] = game_clock_span(test::read_file(test::shared_fixture(GAME_POWER_LOG)));
    const LogTicks shift = game_local_now() - game_moment(game_end);
    const LogTicks start_day = std::chrono::floor<std::chrono::days>(game_moment(game_start) + shift);
    const LogTicks folder_moment = std::max(game_moment(GAME_FOLDER_HOUR) + shift, start_day);
    const LogTicks queue_moment = std::max(game_moment(GAME_QUEUE_TIME) + shift, start_day);

    const fs::path folder = logs / game_folder_name(folder_moment);
    fs::create_directories(folder);
    game_write_file(folder / GAME_FOLDER_MARK, std::to_string(shift.count()) + "\n");
    game_write_file(folder / "Hearthstone.log",
                    shifted_log(test::read_file(test::shared_fixture(std::string(GAME_CLIENT_SESSION) + "/Hearthstone.log")),
                                shift));
    game_write_file(folder / "Decks.log",
                    game_queue_lines(game_stamp_text(queue_moment - std::chrono::floor<std::chrono::days>(queue_moment))));
    game_write_file(folder / "Power.log", "");
    return folder;
}

bool write_game(const std::filesystem::path& folder, int pace, const LockHolder& holder,
                std::chrono::milliseconds wait) {
    if (pace <= 0) throw std::invalid_argument("The pace must be at least one line per second");
    const auto give_up = std::chrono::steady_clock::now() + wait;
    while (!holder()) {
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(100ms);
    }
    const std::string original = test::read_file(test::shared_fixture(GAME_POWER_LOG));
    // The shift the folder was laid with.
    std::int64_t shift = 0;
    {
        std::istringstream mark(test::read_file(folder / GAME_FOLDER_MARK));
        if (!(mark >> shift)) throw std::runtime_error(folder.string() + " was not laid by this writer");
    }
    std::string power = shifted_log(original, LogTicks(shift));
    for (std::size_t at = power.find(GAME_RECORDED_PLAYER); at != std::string::npos;
         at = power.find(GAME_RECORDED_PLAYER, at + DEV_BATTLE_TAG.size())) {
        power.replace(at, GAME_RECORDED_PLAYER.size(), DEV_BATTLE_TAG);
    }
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < power.size();) {
        std::size_t end = power.find('\n', at);
        end = end == std::string::npos ? power.size() : end + 1;
        lines.emplace_back(power.data() + at, end - at);
        at = end;
    }
    std::ofstream out(folder / "Power.log", std::ios::binary | std::ios::app);
    if (!out) throw std::runtime_error("Cannot write " + (folder / "Power.log").string());
    const auto started = std::chrono::steady_clock::now();
    std::size_t written = 0;
    while (written < lines.size()) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const auto due = std::min(lines.size(), static_cast<std::size_t>(elapsed * pace) + 1);
        for (; written < due; ++written) out << lines[written];
        out.flush();
        if (!out) throw std::runtime_error("Cannot write " + (folder / "Power.log").string());
        if (written < lines.size()) std::this_thread::sleep_for(50ms);
    }
    return true;
}

}  // namespace lorvane::devserver
