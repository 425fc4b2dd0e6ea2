/*
 * Runs the script as a child process in a session of its own and watches it from outside. The
 * constructor picks the paths, and start hands them over: the development folder as an argument,
 * the probe socket through the environment. Questions and actions then go through ask as JSON
 * lines on that socket, while records, file and leftovers look at the disk and /proc directly.
 * Output lines and the exit status are cached in the object, so polling with until or wait_exit
 * also collects output. The destructor relies on exit_ to know whether the script still has to be
 * ended and reaped.
 */
#include "run/run_stage.h"

#include <sqlite3.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/json.h"
#include "devserver/dev_server.h"
#include "runtime/profile/profile_paths.h"

extern char** environ;

namespace lorvane::test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto RUN_PROBE_LIMIT = 30s;
constexpr auto RUN_STOP_LIMIT = 30s;

fs::path run_source_root() { return source_assets_dir().parent_path(); }

// Three levels up from the program: for /b/x/y/app this gives /b.
fs::path run_build_root() { return fs::path(app_path()).parent_path().parent_path().parent_path(); }

// A file's whole text, or empty when it cannot be read.
std::string run_read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One line to a Unix socket and the one line it answers, within the limit.
std::optional<std::string> run_socket_exchange(const fs::path& path, const std::string& line) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    // The name needs room for its closing NUL. With Linux's 108-byte sun_path, a path of 107 bytes
    // still fits and one of 108 is refused.
    if (name.size() >= sizeof address.sun_path) {
        ::close(fd);
        return std::nullopt;
    }
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    std::size_t sent = 0;
    while (sent < line.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; a SIGPIPE would end
        // the test program. One call may take just part of the line, hence the loop.
        const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return std::nullopt;
        }
        sent += static_cast<std::size_t>(n);
    }
    const auto deadline = std::chrono::steady_clock::now() + RUN_PROBE_LIMIT;
    std::string answer;
    // A stream socket keeps no message boundaries, so pieces are joined until the last byte
    // received is a newline.
    while (answer.empty() || answer.back() != '\n') {
        // The remaining time is worked out afresh on each turn, so interrupted calls and small
        // pieces cannot stretch the total wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        char chunk[65536];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // A timeout or an early close can leave half a line, which is dropped rather than given to the
    // JSON parser.
    if (answer.empty() || answer.back() != '\n') return std::nullopt;
    return answer;
}

// Has the same "ok" field as a probe reply, so click, choose and command need no separate path for
// a silent probe.
Value run_failure(const std::string& reason) { return Value::map({{"ok", Value(false)}, {"error", Value(reason)}}); }

// The NUL-separated items of a /proc file.
std::string run_proc_text(pid_t pid, const char* name) {
    return run_read_text(fs::path("/proc") / std::to_string(pid) / name);
}

}  // namespace

RunStage::RunStage(std::optional<std::filesystem::path> shots) : shots_(std::move(shots)) {
    dev_ = dir_.path() / "dev";
    probe_ = dir_.path() / "probe.sock";
    if (shots_) {
        // A failed removal is passed over, whereas create_directories below throws when the folder
        // cannot be made.
        std::error_code ignored;
        fs::remove_all(*shots_, ignored);
        fs::create_directories(*shots_);
    }
}

RunStage::~RunStage() {
    if (script_ && !exit_) {
        (void)script_->kill(SIGTERM);
        (void)wait_exit(RUN_STOP_LIMIT);
        // The script outlasted SIGTERM, so its whole group is killed and then reaped.
        if (!exit_) {
            ::kill(-script_->pid(), SIGKILL);
            exit_ = script_->wait();
        }
    }
    // Catches processes that left the script's group, which the group signal cannot reach.
    for (const pid_t pid : leftovers()) ::kill(pid, SIGKILL);
}

void RunStage::start(const std::vector<std::string>& arguments) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string item(*entry);
        bool replaced = false;
        // The "=" belongs to the match: "DISPLAY=:0" is dropped, "DISPLAY_X=1" stays. Three of the
        // names are set again below; QT_QPA_PLATFORM and XAUTHORITY stay out, so the caller's
        // desktop settings do not reach the run.
        for (const char* name : {"LORVANE_BUILD_DIR=", "DISPLAY=", "LORVANE_DEV_PROBE=", "QT_QPA_PLATFORM=",
                                 "XAUTHORITY="}) {
            replaced = replaced || item.rfind(name, 0) == 0;
        }
        if (!replaced) env.push_back(item);
    }
    env.push_back("LORVANE_BUILD_DIR=" + run_build_root().string());
    env.push_back("DISPLAY=" + xvfb_.display());
    env.push_back("LORVANE_DEV_PROBE=" + probe_.string());
    // setsid makes the script the leader of a new group. Signals sent to the negated pid depend on
    // that.
    std::vector<std::string> argv{program_on_path("setsid"), (run_source_root() / "scripts" / "run").string(),
                                  "--no-build", "--dev-dir", dev_.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    script_ = std::make_unique<SpawnedProcess>(argv, SpawnOptions{.env = env});
}

// Reads until no line comes within 20 ms. The reference is to the growing list itself, so a later
// call can add to what the caller holds.
const std::vector<std::string>& RunStage::lines() {
    if (script_) {
        while (const auto line = script_->read_line(20ms)) lines_.push_back(*line);
    }
    return lines_;
}

// Compares whole lines; a fragment does not match.
bool RunStage::printed(const std::string& line) {
    const auto& all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}

// Gives -1 before start. Do not pass that to kill, where -1 addresses every process the caller may
// signal.
pid_t RunStage::pid() const { return script_ ? script_->pid() : -1; }

std::optional<int> RunStage::wait_exit(std::chrono::seconds limit) {
    if (!script_) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!exit_) {
        (void)lines();
        // Ended once it is a zombie (or gone): then reaping it does not wait.
        const std::string stat = run_proc_text(script_->pid(), "stat");
        // The program name in parentheses may itself hold a ")", so the last one counts. In "812
        // (run) Z 1" it is at index 8, and the state letter is two further, at 10.
        const std::size_t close = stat.rfind(')');
        if (stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z')) {
            exit_ = script_->wait();
            break;
        }
        // Checked after the state, so even a zero limit looks once.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(100ms);
    }
    (void)lines();
    return exit_->exit_code;
}

void RunStage::signal_group(int signal) const {
    if (script_) ::kill(-script_->pid(), signal);
}

Value RunStage::ask(const Value& request) const {
    // Compact JSON keeps the request on one line, and the newline marks its end. Each call opens a
    // new connection.
    const auto answer = run_socket_exchange(probe_, write_json(request, JsonFormat::compact()) + "\n");
    if (!answer) return run_failure("no answer from the probe");
    try {
        return parse_json(*answer);
    } catch (const std::exception& e) {
        return run_failure(e.what());
    }
}

Value RunStage::state() const { return ask(Value::map({{"do", Value("state")}})); }

std::vector<std::string> RunStage::shown() const {
    std::vector<std::string> texts;
    const Value answer = ask(Value::map({{"do", Value("texts")}}));
    const Value* windows = answer.find("windows");
    // With no usable reply the result is empty, the same as when no text is shown; callers that
    // poll simply try again.
    if (windows == nullptr || !windows->is_list()) return texts;
    for (const Value& window : windows->items()) {
        for (const Value& widget : window["widgets"].items()) {
            for (const Value& text : widget["texts"].items()) texts.push_back(text.as_string());
        }
    }
    return texts;
}

std::string RunStage::shown_with(const std::string& fragment) const {
    for (const std::string& text : shown()) {
        if (text.find(fragment) != std::string::npos) return text;
    }
    return {};
}

bool RunStage::click(const std::string& name) const {
    return ask(Value::map({{"do", Value("click")}, {"name", Value(name)}}))["ok"] == Value(true);
}

bool RunStage::choose(const std::string& list, const std::string& item) const {
    return ask(Value::map({{"do", Value("choose")}, {"name", Value(list)}, {"text", Value(item)}}))["ok"] ==
           Value(true);
}

bool RunStage::command(const std::string& name, const std::vector<Value>& args) const {
    return ask(Value::map({{"do", Value("command")}, {"name", Value(name)}, {"args", Value::list(args)}}))["ok"] ==
           Value(true);
}

bool RunStage::until(const std::function<bool()>& check, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        (void)lines();
        try {
            // A check that throws counts as not yet true. The tests use this: substr(14) on an
            // empty shown_with result throws until the text appears. The limit does not interrupt
            // a check already running.
            if (check()) return true;
        } catch (const std::exception&) {
            // Not there yet (a file that is still being written, say).
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(250ms);
    }
}

std::filesystem::path RunStage::shot(const std::string& name) {
    const fs::path folder = shots_ ? *shots_ : dir_.path() / "shots";
    fs::create_directories(folder);
    char number[8];
    // The number follows the pictures taken so far, as in "01-sign-in.png". A failed grab is not
    // counted, so the next picture reuses its number, though the path is returned either way.
    std::snprintf(number, sizeof number, "%02zu", taken_.size() + 1);
    const fs::path out = folder / (std::string(number) + "-" + name + ".png");
    std::vector<std::string> env{"DISPLAY=" + xvfb_.display(), "QT_QPA_PLATFORM=xcb", "PATH=/usr/bin:/bin"};
    if (const char* home = std::getenv("HOME")) env.push_back(std::string("HOME=") + home);
    const auto result =
        run_process({devserver_path(), "grab-screen", "--out", out.string()}, {.env = env, .timeout = 60s});
    if (result.exit_code == 0) taken_.push_back(out);
    return out;
}

std::filesystem::path RunStage::profile_root() const { return dev_ / "profile" / "Lorvane"; }

std::filesystem::path RunStage::account_root() const {
    // The server named in connection.json selects the account folder, so the file is read again on
    // each call.
    const Value connection = parse_json(run_read_text(profile_root() / "connection.json"));
    return runtime::resolve_profile_paths(profile_root())
        .account(connection["server"].as_string(), Value(devserver::DEV_USER_ID))
        .root();
}

std::vector<Value> RunStage::records() const {
    std::vector<Value> records;
    const fs::path database = account_root() / "matches.sqlite3";
    if (!fs::exists(database)) return records;
    sqlite3* db = nullptr;
    // Read-only, so looking neither creates nor changes the application's database.
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it must still be closed.
        sqlite3_close(db);
        return records;
    }
    // Waits up to 5 seconds for a lock held by the running application.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    // Without an ORDER BY the row order is not guaranteed. If the statement cannot be prepared,
    // the list stays empty.
    if (sqlite3_prepare_v2(db, "SELECT body FROM records", -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            if (text != nullptr) records.push_back(parse_json(text));
        }
    }
    // Must come before the close, which SQLite refuses while a statement is open.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return records;
}

std::string RunStage::file(const std::filesystem::path& relative_to_dev) const {
    return run_read_text(dev_ / relative_to_dev);
}

// Searches for the development folder's path as plain text. A process that has ended or cannot be
// read yields empty text and is not listed.
std::vector<pid_t> RunStage::leftovers() const {
    std::vector<pid_t> found;
    const std::string marker = dev_.string();
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Process folders have purely numeric names: "812" passes, "self" is skipped.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        // The destructor kills what is returned here, so the test program must not list itself.
        if (pid == ::getpid()) continue;
        const std::string cmdline = run_proc_text(pid, "cmdline");
        const std::string environment = run_proc_text(pid, "environ");
        if (cmdline.find(marker) != std::string::npos || environment.find(marker) != std::string::npos) {
            found.push_back(pid);
        }
    }
    return found;
}

}  // namespace lorvane::test
