/*
 * Turns recorded game logs into a session that seems to have been played just now and writes it
 * out at a set speed. Laying the session plans it backward from the present, with one clock shift
 * and one queue moment per game, and stores that plan in the folder's mark file. Writing reads the
 * plan back, so a folder has to be laid before it can be written. Clocks are replaced in place,
 * byte for byte, and the logs are then appended to game by game. When a scenario file is given, it
 * is rewritten around each game so that the faked client agrees with the log.
 */
#include "devserver/game_writer.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/value.h"
#include "devserver/dev_server.h"
#include "support/fixtures.h"
#include "support/split_mix64.h"

namespace lorvane::devserver {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Log clocks carry seven fraction digits: 100 ns steps.
using LogTicks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

// Both Decks.log and Hearthstone.log are read from this folder, and the line numbers below count
// lines of its Decks.log.
constexpr const char* GAME_CLIENT_SESSION = "session/Hearthstone_2026_04_23_08_43_35";
constexpr const char* GAME_CARD_LIST = "cards/build-240397/cards.collectible.json";
// The recorded session's first queue line ("Finding Game With Deck:"); the
// deck's three lines follow it.
constexpr int GAME_QUEUE_LINE = 18;
constexpr int GAME_DECK_LINES = 3;
// The session's pauses, in log time: at the menu before the first queue and
// between games, and in the queue before each game.
constexpr std::chrono::seconds GAME_MENU_PAUSE{90};
constexpr std::chrono::seconds GAME_QUEUE_WAIT{25};
// The owned collection: every card of a collectible set but these, most of
// them with their full copies, some golden.
constexpr std::uint64_t GAME_COLLECTION_SEED = 20260423;
constexpr std::array<std::string_view, 3> GAME_UNOWNED_SETS = {"HERO_SKINS", "PLACEHOLDER_202204", "VANILLA"};

// Empty text passes too; the callers hand over pieces of a fixed width.
bool game_digits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Expects digits only, checked by the caller. The longest piece is the seven-digit fraction, which
// fits an int.
int game_number(std::string_view text) {
    int value = 0;
    for (const char c : text) value = value * 10 + (c - '0');
    return value;
}

// The time of day of a line "X HH:MM:SS.fffffff …".
std::optional<LogTicks> game_line_stamp(std::string_view line) {
    // The length test comes first because the indexes and pieces after it reach up to character
    // 17: two characters of level and space, then the 16 of the clock.
    if (line.size() < 18 || line[0] < 'A' || line[0] > 'Z' || line[1] != ' ' || line[4] != ':' || line[7] != ':' ||
        line[10] != '.' || !game_digits(line.substr(2, 2)) || !game_digits(line.substr(5, 2)) ||
        !game_digits(line.substr(8, 2)) || !game_digits(line.substr(11, 7))) {
        return std::nullopt;
    }
    // "D 08:43:36.5000000" gives 31,416 seconds and 5,000,000 ticks, 314,165,000,000 ticks in all.
    // The seven fraction digits are a count of ticks already and need no scaling.
    return std::chrono::hours(game_number(line.substr(2, 2))) + std::chrono::minutes(game_number(line.substr(5, 2))) +
           std::chrono::seconds(game_number(line.substr(8, 2))) + LogTicks(game_number(line.substr(11, 7)));
}

// The reverse of game_line_stamp for a time of day from zero to just under 24 hours. Within that
// range the text is 16 characters long, which the callers rely on when they put it over a recorded
// clock.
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
        // The line feed stays with its line, and a last line without one is taken up to the end of
        // the text, so the output has the same line ends as the input.
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(at, end - at);
        if (const auto stamp = game_line_stamp(line)) {
            // The shift may hold whole days since the epoch, as it is a moment less a time of day;
            // the remainder drops them. The remainder of a negative value is negative, hence the
            // added day: 00:30 shifted by -1 hour gives -30 minutes, then 23:30.
            LogTicks moved = (*stamp + shift) % day;
            if (moved < LogTicks::zero()) moved += day;
            // The new clock is as wide as the old one, so each line keeps its length and its
            // offset in the text. game_client_log walks the recorded and the shifted text side by
            // side on that ground.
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
    // The zone's offset is added to the epoch time, so plain day arithmetic on the result gives
    // local dates and clocks: at UTC+2 the value is 7,200 seconds ahead of the system clock's.
    return std::chrono::duration_cast<LogTicks>(now.time_since_epoch()) + std::chrono::seconds(local.tm_gmtoff);
}

// The clocked lines of a log as moments after its first clock (a clock that
// falls back has passed midnight), and the log's first time of day.
struct GameClocks {
    LogTicks first{};
    LogTicks length{};  // from the first clock to the last
};

// Clocks of 23:59:50 and then 00:00:10 give a first of 23:59:50 and a length of 20 seconds, since
// the fall adds 24 hours to the second one. Each fall counts as one midnight, so a log's clocks
// must otherwise never run backward.
GameClocks game_clocks(const std::string& log) {
    std::optional<LogTicks> first;
    LogTicks previous{};
    LogTicks days{};
    LogTicks last{};
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const auto stamp = game_line_stamp(line);
        if (!stamp) continue;
        // Previous starts at the first clock as well, so that the first line cannot count as a
        // fall.
        if (!first) first = previous = *stamp;
        if (*stamp < previous) days += std::chrono::hours(24);
        previous = *stamp;
        last = days + *stamp;
    }
    if (!first) throw std::runtime_error("The recorded log has no clocked line");
    return {*first, last - *first};
}

// Midnight at the start of the moment's day. Taking it from the moment leaves the time of day.
LogTicks game_day_of(LogTicks moment) { return std::chrono::floor<std::chrono::days>(moment); }

// The fraction of a second is cut off rather than rounded, so the name never tells a time later
// than the moment.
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

// Replaces the file unless the caller passes the append mode.
void game_write_file(const fs::path& path, const std::string& text, std::ios::openmode mode = std::ios::trunc) {
    std::ofstream out(path, std::ios::binary | mode);
    out << text;
    // Flushed before the check, because a write error that first shows in the stream's destructor
    // would go unnoticed.
    out.flush();
    if (!out) throw std::runtime_error("Cannot write " + path.string());
}

// The queue of a deck of the recorded session's Decks.log: the session's
// queue line and the deck's three lines from `deck_first_line`, clocked at
// the moment's time of day.
std::string game_queue_lines(int deck_first_line, LogTicks moment) {
    const std::string clock = game_stamp_text(moment - game_day_of(moment));
    std::istringstream lines(test::read_file(test::shared_fixture(std::string(GAME_CLIENT_SESSION) + "/Decks.log")));
    std::string queue;
    std::string deck;
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const bool queue_line = number == GAME_QUEUE_LINE;
        if (!queue_line && (number < deck_first_line || number >= deck_first_line + GAME_DECK_LINES)) continue;
        if (!game_line_stamp(line)) throw std::runtime_error("The queue lines have no clock");
        std::string& kept = queue_line ? queue : deck;
        // Level letter and space, the new clock, then the rest after the old clock. All four lines
        // get the same clock.
        kept.append(line.substr(0, 2)).append(clock).append(line.substr(2 + clock.size()));
        kept.push_back('\n');
    }
    return queue + deck;
}

// The recorded session's Hearthstone.log from the folder's moment on, up to
// the session's end.
std::string game_client_log(LogTicks folder_moment, LogTicks end) {
    const std::string log = test::read_file(test::shared_fixture(std::string(GAME_CLIENT_SESSION) + "/Hearthstone.log"));
    const GameClocks clocks = game_clocks(log);
    // The shift puts the log's first clock exactly on the folder's moment.
    const std::string shifted = shifted_log(log, folder_moment - clocks.first);
    std::string kept;
    // Starting from the first clock makes the first clocked line add nothing, so the moment begins
    // at the folder's.
    LogTicks previous = clocks.first;
    LogTicks moment = folder_moment;
    std::size_t at = 0;
    std::size_t recorded_at = 0;
    while (at < shifted.size()) {
        std::size_t stop = shifted.find('\n', at);
        stop = stop == std::string::npos ? shifted.size() : stop + 1;
        std::size_t recorded_stop = log.find('\n', recorded_at);
        recorded_stop = recorded_stop == std::string::npos ? log.size() : recorded_stop + 1;
        if (const auto stamp = game_line_stamp(std::string_view(log).substr(recorded_at, recorded_stop - recorded_at))) {
            // The shifted clocks have lost their date, so the full moment is summed up from the
            // steps between recorded clocks. A fall from 23:59:59 to 00:00:01 counts as 24:00:01
            // less 23:59:59, 2 seconds.
            moment += (*stamp < previous ? *stamp + std::chrono::hours(24) : *stamp) - previous;
            previous = *stamp;
            // The first clocked line after the end stops the copy. Lines without a clock carry no
            // time of their own and stay with the clocked line before them.
            if (moment > end) break;
        }
        kept.append(shifted, at, stop - at);
        at = stop;
        recorded_at = recorded_stop;
    }
    return kept;
}

// The session's clocks: each game's shift and its queue's moment.
struct GamePlan {
    // Added to each recorded clock of the game; it holds whole days too, as a moment less a time
    // of day.
    LogTicks shift{};
    // A full local moment since the epoch, not a time of day.
    LogTicks queue{};
};

// One line per game, shift and queue in ticks. This text is how the plan gets from lay_game to
// write_game, which is handed only the folder; game_read_plan must change along with it.
std::string game_plan_text(const std::vector<GamePlan>& plan) {
    std::string text;
    for (const GamePlan& game : plan) {
        text += std::to_string(game.shift.count()) + " " + std::to_string(game.queue.count()) + "\n";
    }
    return text;
}

std::vector<GamePlan> game_read_plan(const fs::path& folder) {
    std::istringstream mark(test::read_file(folder / GAME_FOLDER_MARK));
    std::vector<GamePlan> plan;
    std::int64_t shift = 0;
    std::int64_t queue = 0;
    while (mark >> shift >> queue) plan.push_back({LogTicks(shift), LogTicks(queue)});
    // Reading stops at the first text that is not a number, so a damaged mark shows up here as a
    // wrong count, as does a folder laid with another number of games.
    if (plan.size() != session_games().size()) throw std::runtime_error(folder.string() + " was not laid by this writer");
    return plan;
}

// The owned collection's card objects, made once from the real card list.
const Value& game_collection_cards() {
    static const Value cards = [] {
        // The fixed seed gives the same collection on each run, as long as the card list and the
        // order of the draws stay the same.
        test::SplitMix64 random(GAME_COLLECTION_SEED);
        Value::Items objects;
        const Value list = parse_json(test::read_file(test::shared_fixture(GAME_CARD_LIST)));
        for (const Value& card : list.items()) {
            const std::string set = card["set"].is_string() ? card["set"].as_string() : std::string();
            // Skipped before any draw, so a change to the unowned sets alters the draws of the
            // cards that come later in the list.
            if (std::find(GAME_UNOWNED_SETS.begin(), GAME_UNOWNED_SETS.end(), set) != GAME_UNOWNED_SETS.end()) continue;
            const bool owned = random.next(100) >= 18;
            const bool legendary = card["rarity"].is_string() && card["rarity"].as_string() == "LEGENDARY";
            // A legendary card has one copy and takes no draw for it, because the condition
            // settles the value first.
            const std::int64_t copies = legendary ? 1 : (random.next(100) < 12 ? 1 : 2);
            const std::int64_t premium = random.next(100) < 8 ? 1 : 0;
            // Tested only after the draws, so an unowned card uses up as many as an owned one.
            // Changing the ownership limit above therefore leaves the copies and premium of the
            // other cards as they were.
            if (!owned) continue;
            objects.push_back(Value::map(
                {{"cardId", card["id"]}, {"count", Value(copies)}, {"premium", Value(premium)}, {"trial", Value(0)}}));
        }
        return Value::list(std::move(objects));
    }();
    return cards;
}

// A medal means the game is running, none means the menu. The scenario is written before the
// callback, so whoever is told of a change finds the file already up to date.
void game_move_client(const GameWriteOptions& options, const fs::path& folder, const std::optional<GameMedal>& medal,
                      std::size_t game) {
    if (!options.scenario.empty()) write_file_atomically(options.scenario, game_client_scenario(folder, medal));
    if (options.moved) options.moved(game, medal.has_value());
}

}  // namespace

// The position in this list ties a game to its entry in the plan and to the index given to the
// moved callback. Adding or removing a game makes game_read_plan refuse folders laid earlier.
const std::vector<SessionGame>& session_games() {
    static const std::vector<SessionGame> games = {
        {"power-logs/176014_opponent_sideboard.power.log", "AndrewIsLive#1973", 19, {46, 0}, "LOST"},
        {"power-logs/54613_shuffle_deck.power.log", "Watson#11845", 8, {50, 0}, "WON"},
        {"power-logs/upload_u4HUJnBGVpytdFVWgNumfU.power.log", "Buzzkill#1234", 11, {51, 1234}, "LOST"},
    };
    return games;
}

std::string game_client_scenario(const std::filesystem::path& session_folder, const std::optional<GameMedal>& in_game) {
    // Stays a default value at the menu and is filled only when a medal is given.
    Value match;
    if (in_game) {
        match = Value::map(
            {{"localPlayer",
              Value::map({{"standardMedalInfo", Value::map({{"StarLevel", Value(in_game->star_level)},
                                                             {"LegendRank", Value(in_game->legend_rank)}})}})},
             {"gameType", Value(GAME_RANKED)},
             {"formatType", Value(GAME_STANDARD)}});
    }
    // Only the session folder and the match differ between two scenarios; the client, the account
    // and the collection are the same in each, so every rewrite is complete in itself.
    const Value scenario = Value::map({
        {"running_applications", Value::list({Value::map({{"bundle_id", Value(GAME_CLIENT_BUNDLE)},
                                                          {"pid", Value(GAME_CLIENT_PID)},
                                                          {"cpu_type", Value(GAME_CLIENT_CPU_TYPE)}})})},
        {"acquireTaskportRight", Value(0)},
        {"task_for_pid", Value(true)},
        {"getLogSessionDir", Value(session_folder.string())},
        {"getAccountId", Value::map({{"hi", Value(static_cast<std::int64_t>(GAME_ACCOUNT_HI))}})},
        {"getMatchInfo", match},
        {"getCollection", Value::map({{"cards", game_collection_cards()},
                                      {"dust", Value(GAME_DUST)},
                                      {"gold", Value(GAME_GOLD)}})},
    });
    return write_json(scenario, JsonFormat::compact()) + "\n";
}

LockHolder capture_lock_holder(const std::filesystem::path& profile_root) {
    // The path is held by value and looked up again at each call, so a lock file that appears or
    // is replaced while write_game waits is noticed. No file means no holder.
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
            // Lines that do not have this shape are passed over.
            if (!(fields >> number >> kind >> mode >> access >> pid >> device)) continue;
            unsigned major_id = 0, minor_id = 0;
            unsigned long long inode = 0;
            // Major and minor are hexadecimal, the inode is decimal: "fe:00:10955434" is device
            // 254:0, inode 10955434.
            if (std::sscanf(device.c_str(), "%x:%x:%llu", &major_id, &minor_id, &inode) != 3) continue;
            // A lock held by this very process does not count as the application's.
            if (major_id == major(info.st_dev) && minor_id == minor(info.st_dev) && inode == info.st_ino && pid != own) {
                return true;
            }
        }
        return false;
    };
}

std::filesystem::path lay_game(const std::filesystem::path& install_folder, const std::filesystem::path& scenario) {
    const fs::path logs = install_folder / "Logs";
    fs::create_directories(logs);
    // Collected first and removed afterwards, so the directory does not change while it is being
    // iterated. Only folders with the mark are taken; the game's own session folders stay.
    std::vector<fs::path> earlier;
    for (const auto& entry : fs::directory_iterator(logs)) {
        if (entry.is_directory() && fs::exists(entry.path() / GAME_FOLDER_MARK)) earlier.push_back(entry.path());
    }
    for (const fs::path& folder : earlier) fs::remove_all(folder);

    // The session, back from its end at this moment: each game as long as
    // its recording, its queue before it, the menu before the queue.
    const std::vector<SessionGame>& games = session_games();
    const LogTicks end = game_local_now();
    std::vector<GamePlan> plan(games.size());
    LogTicks at = end;
    // The index is unsigned, so it is tested before it is lowered; a plain i >= 0 would never end
    // the loop.
    for (std::size_t i = games.size(); i-- > 0;) {
        const GameClocks clocks = game_clocks(test::read_file(test::shared_fixture(std::string(games[i].power_log))));
        const LogTicks start = at - clocks.length;
        // Puts the recording's first clock on the planned start. For a ten-minute game that ends
        // at 20:00:00 the start is 19:50:00, the queue 19:49:35, and the game before it ends at
        // 19:48:05.
        plan[i].shift = start - clocks.first;
        plan[i].queue = start - GAME_QUEUE_WAIT;
        // The end of the game before this one or, after the last pass, the moment the session's
        // folder would get.
        at = plan[i].queue - GAME_MENU_PAUSE;
    }
    // A log clock takes its day from the folder's name and moves on only when
    // a log's clock falls back; so when midnight comes between the folder's
    // time and the first game, the folder and that game's queue lines move to
    // that midnight.
    const LogTicks first_game = plan[0].queue + GAME_QUEUE_WAIT;
    // For a first game at 00:00:10 the queue falls on 23:59:45 and the folder on 23:58:15 of the
    // day before; both then become 00:00:00. For one at 00:01:00 only the folder moves, as the
    // queue at 00:00:35 is already past midnight.
    const LogTicks folder_moment = std::max(at, game_day_of(first_game));
    plan[0].queue = std::max(plan[0].queue, folder_moment);

    const fs::path folder = logs / game_folder_name(folder_moment);
    fs::create_directories(folder);
    // Written before the logs, so that a folder left half made by a failure is still recognized
    // and removed by the next run.
    game_write_file(folder / GAME_FOLDER_MARK, game_plan_text(plan));
    game_write_file(folder / "Hearthstone.log", game_client_log(folder_moment, end));
    game_write_file(folder / "Decks.log", game_queue_lines(games[0].deck_first_line, plan[0].queue));
    // Made empty here, as write_game only appends to it.
    game_write_file(folder / "Power.log", "");
    // Comes last, so the scenario names a folder whose logs are already in place.
    if (!scenario.empty()) write_file_atomically(scenario, game_client_scenario(folder, std::nullopt));
    return folder;
}

bool write_game(const std::filesystem::path& folder, int pace, const LockHolder& holder,
                const GameWriteOptions& options) {
    // At a pace of zero the count of due lines below would stay at 1 and a longer game would never
    // end.
    if (pace <= 0) throw std::invalid_argument("The pace must be at least one line per second");
    const auto give_up = std::chrono::steady_clock::now() + options.wait;
    // The holder is asked before the time is checked, so even a wait of zero gives it one chance.
    while (!holder()) {
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(100ms);
    }
    const std::vector<SessionGame>& games = session_games();
    const std::vector<GamePlan> plan = game_read_plan(folder);
    for (std::size_t game = 0; game < games.size(); ++game) {
        // The first game's queue lines were laid together with the folder; writing them here would
        // double them.
        if (game > 0) {
            game_write_file(folder / "Decks.log", game_queue_lines(games[game].deck_first_line, plan[game].queue),
                            std::ios::app);
        }
        std::string power =
            shifted_log(test::read_file(test::shared_fixture(std::string(games[game].power_log))), plan[game].shift);
        // A recording may end without its last line feed; the next game starts on a line of its own.
        if (!power.empty() && power.back() != '\n') power.push_back('\n');
        const std::string_view recorded = games[game].recorded_player;
        // The search goes on behind the inserted tag, so a tag that contained the recorded name
        // would not be replaced over and over. The two names may differ in length, which is why
        // this comes before the text is cut into lines.
        for (std::size_t found = power.find(recorded); found != std::string::npos;
             found = power.find(recorded, found + DEV_BATTLE_TAG.size())) {
            power.replace(found, recorded.size(), DEV_BATTLE_TAG);
        }
        // These are views into the power text, which must not change from here on.
        std::vector<std::string_view> lines;
        for (std::size_t line = 0; line < power.size();) {
            std::size_t stop = power.find('\n', line);
            stop = stop == std::string::npos ? power.size() : stop + 1;
            lines.emplace_back(power.data() + line, stop - line);
            line = stop;
        }
        // The client enters the game before the first line is written, so a reader woken by the
        // log already finds the match and its medal.
        game_move_client(options, folder, games[game].medal, game);
        std::ofstream out(folder / "Power.log", std::ios::binary | std::ios::app);
        if (!out) throw std::runtime_error("Cannot write " + (folder / "Power.log").string());
        const auto started = std::chrono::steady_clock::now();
        std::size_t written = 0;
        while (written < lines.size()) {
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            // Counted from the elapsed time and not from the number of sleeps, so a late pass
            // catches up. At 800 lines per second, 401 lines are due after half a second; the
            // added one lets the first line go out at once.
            const auto due = std::min(lines.size(), static_cast<std::size_t>(elapsed * pace) + 1);
            for (; written < due; ++written) out << lines[written];
            // Without the flush a batch could sit in the stream's buffer during the sleep, and a
            // reader would see it late.
            out.flush();
            if (!out) throw std::runtime_error("Cannot write " + (folder / "Power.log").string());
            if (written < lines.size()) std::this_thread::sleep_for(50ms);
        }
        game_move_client(options, folder, std::nullopt, game);
        // This pause passes in real time and is separate from the pauses planned into the log
        // clocks. None follows the last game.
        if (game + 1 < games.size()) std::this_thread::sleep_for(options.gap);
    }
    return true;
}

}  // namespace lorvane::devserver
