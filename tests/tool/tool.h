#pragma once

// Subcommands of lorvane-test-tool register themselves from their own files:
//
//   namespace { int region_command(const lorvane::tool::Args& args) { ... } }
//   LORVANE_TOOL_COMMAND("region", region_command);
//
// The files compile together in unity batches, so a name of file scope that
// recurs from command to command (the command function, its usage text, its
// helpers) carries the command's name.
//
// A command answers the exit code. A lorvane::Error escaping a command prints
// its text on standard error and exits 1.

#include <functional>
#include <string>
#include <vector>

namespace lorvane::tool {

using Args = std::vector<std::string>;
using Command = std::function<int(const Args&)>;

bool register_command(const std::string& name, Command command);

// All of standard input as bytes.
std::string read_stdin();

}  // namespace lorvane::tool

#define LORVANE_TOOL_CONCAT_INNER(a, b) a##b
#define LORVANE_TOOL_CONCAT(a, b) LORVANE_TOOL_CONCAT_INNER(a, b)
#define LORVANE_TOOL_COMMAND(name, fn) \
    static const bool LORVANE_TOOL_CONCAT(lorvane_tool_registered_, __COUNTER__) = ::lorvane::tool::register_command(name, fn)
