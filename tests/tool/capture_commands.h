#pragma once

// Subcommands of `lorvane-test-tool capture` register themselves from their
// own files:
//
//   namespace { int run(const lorvane::tool::Args& args) { ... } }
//   LORVANE_CAPTURE_SUBCOMMAND("tail", run);
//
// A subcommand receives the arguments after its name and answers the exit
// code: 0 with one compact JSON line on standard output, 1 for a file error
// (its text on standard error; an escaping lorvane::Error does that), 2 for
// bad arguments (a usage line on standard error).

#include <string>

#include "tool/tool.h"

namespace lorvane::tool {

bool register_capture_subcommand(const std::string& name, Command command);

// Prints "usage: lorvane-test-tool capture " + text on standard error and
// answers 2.
int capture_usage(const std::string& text);

}  // namespace lorvane::tool

#define LORVANE_CAPTURE_SUBCOMMAND(name, fn)                                                        \
    static const bool LORVANE_TOOL_CONCAT(lorvane_capture_registered_, __COUNTER__) = \
        ::lorvane::tool::register_capture_subcommand(name, fn)
