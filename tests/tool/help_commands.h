#pragma once

// Subcommands of `lorvane-test-tool help` (the help book's content and the
// room guide's models) register themselves from their own files:
//
//   namespace { int run(const lorvane::tool::Args& args) { ... } }
//   LORVANE_HELP_SUBCOMMAND("chapter", run);
//
// A subcommand receives the arguments after its name and answers the exit
// code: 0 with one JSON line on standard output, 1 for a failure (an
// escaping lorvane::Error), 2 for bad arguments.

#include <map>
#include <optional>
#include <string_view>
#include <vector>
#include <string>

#include "tool/tool.h"

namespace lorvane::tool {

bool register_help_subcommand(const std::string& name, Command command);

// Prints "usage: lorvane-test-tool help " + text on standard error and
// answers 2.
int help_usage(const std::string& text);

// The positional arguments first (exactly `positional` of them), then
// "--name value" pairs among the allowed names; nothing otherwise.
struct HelpArguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> flags;
};
std::optional<HelpArguments> help_arguments(const Args& args, std::size_t positional,
                                            std::initializer_list<std::string_view> allowed);

}  // namespace lorvane::tool

#define LORVANE_HELP_SUBCOMMAND(name, fn)                                       \
    static const bool LORVANE_TOOL_CONCAT(lorvane_help_registered_, __LINE__) = \
        ::lorvane::tool::register_help_subcommand(name, fn)
