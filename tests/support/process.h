#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace lorvane::test {

struct ProcessResult {
    int exit_code = -1;  // -1 when the child was killed by a signal or the time ran out
    std::string out;
    std::string err;
    bool timed_out = false;
};

struct ProcessOptions {
    std::string input;                            // written to the child's standard input
    std::optional<std::vector<std::string>> env;  // the whole environment; nullopt inherits ours
    std::optional<std::string> working_directory;
    std::chrono::milliseconds timeout{60000};
};

// Runs a program with an explicit argument list (argv[0] is the program path),
// feeds its standard input and drains both output pipes.
[[nodiscard]] ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Runs a program with an explicit argument list and exactly the environment
// `env` ("NAME=value" items), with no input: run_process without the options.
[[nodiscard]] ProcessResult run_child(const std::vector<std::string>& argv, const std::vector<std::string>& env);

// The first executable file of the name in the folders of PATH (/usr/bin and
// /bin when PATH is unset); throws naming the program when there is none.
[[nodiscard]] std::string program_on_path(const std::string& name);

// The built lorvane-test-tool.
[[nodiscard]] std::string test_tool_path();

// Runs lorvane-test-tool with the arguments.
[[nodiscard]] ProcessResult run_test_tool(const std::vector<std::string>& args, const ProcessOptions& options = {});

// How a spawned child ended: its exit code, or the signal that ended it.
struct ProcessExit {
    std::optional<int> exit_code;
    std::optional<int> signal;
    friend bool operator==(const ProcessExit&, const ProcessExit&) = default;
};

struct SpawnOptions {
    // Standard input is a pipe that stays open until close_stdin (or the
    // end of the object); without it, standard input is empty.
    bool stdin_pipe = false;
    std::optional<std::vector<std::string>> env;  // the whole environment; nullopt inherits ours
    // Standard error appended to this file instead of going to ours.
    std::optional<std::string> stderr_file;
};

// A child that runs while the test reads its standard output line by line,
// for crash tests: start it, read the lines that show its progress, send it a
// signal, reap it. Standard input is empty (or a pipe, see SpawnOptions) and
// standard error is ours (or a file, see SpawnOptions). The destructor kills
// (SIGKILL) and reaps a child that still runs.
class SpawnedProcess {
public:
    // argv[0] is the program's path; our environment.
    explicit SpawnedProcess(const std::vector<std::string>& argv);
    SpawnedProcess(const std::vector<std::string>& argv, const SpawnOptions& options);
    ~SpawnedProcess();
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    // The next line of standard output without its line feed; nothing when
    // the output ended or the time ran out first.
    [[nodiscard]] std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    [[nodiscard]] pid_t pid() const noexcept { return pid_; }
    // Sends the signal; false when the child was already reaped.
    bool kill(int signal);
    // Waits for the child's end (once; later calls answer the same).
    ProcessExit wait();
    // Ends the child's standard input (it reads end of file); nothing
    // without a pipe or when already closed.
    void close_stdin();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    std::string buffered_;
    std::optional<ProcessExit> exit_;
};

}  // namespace lorvane::test
