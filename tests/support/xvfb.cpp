/*
 * Runs an X server as a child process and learns which display it chose through a pipe. The
 * constructor spawns the child and reads the number; a failed start leaves the display text empty,
 * which is what callers have to check. The destructor works from the stored process id alone, so a
 * server that started but never reported a number is still stopped.
 */
#include "support/xvfb.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lorvane::test {

namespace {

constexpr auto XVFB_START_LIMIT = std::chrono::seconds(15);
constexpr auto XVFB_STOP_LIMIT = std::chrono::seconds(5);

}  // namespace

bool Xvfb::installed() {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string_view rest(path);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        // Empty PATH entries are skipped, so "/usr/bin::/bin" tests two folders.
        if (!dir.empty() && ::access((std::string(dir) + "/Xvfb").c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

Xvfb::Xvfb(const std::string& screen) {
    if (!installed()) return;
    int fds[2];
    // Close-on-exec keeps the read end out of the child. The copy made for the child is numbered 3
    // or higher because the spawn reopens 0 to 2 on /dev/null.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // The write end is the server's display fd: inherited, without close-on-exec.
    const int write_fd = ::fcntl(fds[1], F_DUPFD, 3);
    ::close(fds[1]);
    if (write_fd < 0) {
        ::close(fds[0]);
        return;
    }
    const std::string fd_text = std::to_string(write_fd);
    // -noreset: by default the server resets when its last client leaves,
    // and a program connecting in that moment (the next start of a program
    // under test, an xdotool call) is refused.
    std::vector<std::string> args{"Xvfb", "-displayfd", fd_text, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    // The pointers refer into the strings of args, which must stay unchanged until the spawn
    // returns.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(write_fd);
    if (spawned != 0) {
        // The id is unspecified after a failed spawn; -1 makes the destructor do nothing.
        pid_ = -1;
        ::close(fds[0]);
        return;
    }
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + XVFB_START_LIMIT;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        // The cast cuts fractions, so 0.4 ms left would poll with 0; adding 1 makes it wait.
        if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) break;
        char c = 0;
        // With our write end closed, a server that exits early gives end of file here instead of
        // using up the limit.
        if (::read(fds[0], &c, 1) != 1) break;
        if (c == '\n') {
            // Only a finished line counts: "99" and a newline give ":99", while digits cut off by
            // the deadline are dropped.
            if (!number.empty()) display_ = ":" + number;
            break;
        }
        if (c >= '0' && c <= '9') number += c;
    }
    ::close(fds[0]);
}

Xvfb::~Xvfb() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + XVFB_STOP_LIMIT;
    while (std::chrono::steady_clock::now() < deadline) {
        // WNOHANG returns 0 while the child still runs; its id means it has been reaped and must
        // not be signalled again.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

std::vector<std::string> xcb_client_environment(const std::string& display) {
    std::vector<std::string> env;
    for (char** item = environ; *item != nullptr; ++item) {
        const std::string entry(*item);
        // Old entries are dropped before the new ones are appended, since a lookup that takes the
        // first match would otherwise find the old value.
        if (entry.starts_with("DISPLAY=") || entry.starts_with("QT_QPA_PLATFORM=") ||
            entry.starts_with("WAYLAND_DISPLAY=")) {
            continue;
        }
        env.push_back(entry);
    }
    env.push_back("DISPLAY=" + display);
    env.push_back("QT_QPA_PLATFORM=xcb");
    return env;
}

}  // namespace lorvane::test
