#pragma once

// Subcommands of `lorvane-test-tool update` register themselves from their
// own files:
//
//   namespace { int run(const lorvane::tool::Args& args) { ... } }
//   LORVANE_UPDATE_SUBCOMMAND("sign", run);
//
// A subcommand receives the arguments after its name and answers the exit
// code: 0 with its output on standard output, 1 for a failure (its text on
// standard error; an escaping lorvane::Error does that), 2 for bad arguments
// (a usage line on standard error).

#include <map>
#include <optional>
#include <string>

#include "tool/tool.h"

namespace lorvane::tool {

bool register_update_subcommand(const std::string& name, Command command);

// Prints "usage: lorvane-test-tool update " + text on standard error and
// answers 2.
int update_usage(const std::string& text);

// "--name value" pairs; nothing when an argument is not of that form or a
// name is not among the allowed ones.
std::optional<std::map<std::string, std::string>> update_flags(const Args& args,
                                                               std::initializer_list<std::string_view> allowed);

}  // namespace lorvane::tool

#define LORVANE_UPDATE_SUBCOMMAND(name, fn)                                                        \
    static const bool LORVANE_TOOL_CONCAT(lorvane_update_registered_, __LINE__) = \
        ::lorvane::tool::register_update_subcommand(name, fn)
