#pragma once

// A child process that runs while the test watches its output, for crash
// tests: start it, wait for the lines that show it is busy, kill it with
// SIGKILL. The destructor kills and reaps a child that still runs.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace lorvane::test {

class ChildProcess {
public:
    // Starts the program (argv[0] is its path) with our environment; standard
    // input is empty, standard error is discarded, standard output is read
    // through read_line.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output without its line feed; nothing when the
    // output ended or the time ran out first.
    [[nodiscard]] std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    // Sends SIGKILL and reaps the child; true when it died of that signal.
    bool kill();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffered_;
};

}  // namespace lorvane::test
