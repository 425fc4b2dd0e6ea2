#pragma once

// Subcommands of `lorvane-test-tool tracking` register themselves from their
// own files:
//
//   namespace { int run(const lorvane::tool::Args& args) { ... } }
//   LORVANE_TRACKING_SUBCOMMAND("rank-decode", run);
//
// A subcommand receives the arguments after its name and answers the exit
// code: 0 with one compact JSON line on standard output, 1 for a file error
// (its text on standard error; an escaping lorvane::Error does that), 2 for
// bad arguments (a usage line on standard error).

#include <string>

#include "tool/tool.h"

namespace lorvane::tool {

bool register_tracking_subcommand(const std::string& name, Command command);

// Prints "usage: lorvane-test-tool tracking " + text on standard error and
// answers 2.
int tracking_usage(const std::string& text);

}  // namespace lorvane::tool

#define LORVANE_TRACKING_SUBCOMMAND(name, fn)                                                        \
    static const bool LORVANE_TOOL_CONCAT(lorvane_tracking_registered_, __LINE__) = \
        ::lorvane::tool::register_tracking_subcommand(name, fn)
