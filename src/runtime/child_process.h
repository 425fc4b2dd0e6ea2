#pragma once

// One child process run to completion against a deadline: an absolute
// program path with its whole argument list and environment (never looked up
// on a search path, never through a shell), standard input empty, both output
// pipes drained with byte caps. The child runs in its own process group; at
// the deadline, on a stop request or when its output passes the cap, the whole
// group is killed and the child reaped, without waiting for a descendant that
// still holds a pipe.

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>
#include <vector>

namespace lorvane::runtime {

struct ChildLaunch {
    std::string executable;                 // absolute path, run as given
    std::vector<std::string> arguments;     // argv, argv[0] included
    std::vector<std::string> environment;   // the whole environment, "NAME=value" items
    std::string working_directory;          // empty: the caller's
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    std::size_t max_output = 16777216;      // past this the child is killed
    std::size_t max_error = 1048576;        // the rest is dropped
    bool hidden_window = false;             // no console window (Windows only)
};

struct ChildOutcome {
    // The exit code, or minus the signal number for a child ended by a signal.
    int exit_status = 0;
    std::string output;
    std::string error_output;
    bool timed_out = false;        // killed at the deadline or on a stop request
    bool output_overflow = false;  // killed because standard output passed max_output
};

// Runs the child to its end. A child that cannot be started throws
// std::system_error with the errno (ENOENT, EACCES, ...).
[[nodiscard]] ChildOutcome run_child_process(const ChildLaunch& launch, std::stop_token stop = {});

}  // namespace lorvane::runtime
