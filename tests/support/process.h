#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace lorvane::test
