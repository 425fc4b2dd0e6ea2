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

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "tool/tool.h"

namespace lorvane::tool {

// Per option name, what takes its value; false refuses the value.
using OptionReaders = std::map<std::string, std::function<bool(const std::string& value)>, std::less<>>;

// Reads "--name value" pairs in order. False for a name without a value, a
// name without a reader or a refused value.
inline bool read_options(const Args& args, const OptionReaders& readers) {
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return false;
        const auto reader = readers.find(args[i]);
        if (reader == readers.end() || !reader->second(args[i + 1])) return false;
    }
    return true;
}

// A reader that assigns the value to `target`.
template <class T>
std::function<bool(const std::string&)> assign_to(T& target) {
    return [&target](const std::string& value) {
        target = value;
        return true;
    };
}

// A reader that assigns parse(value) to `target` and refuses the value when
// that is empty.
template <class T, class Parse>
std::function<bool(const std::string&)> parse_to(std::optional<T>& target, Parse parse) {
    return [&target, parse](const std::string& value) {
        target = parse(value);
        return target.has_value();
    };
}

bool register_tracking_subcommand(const std::string& name, Command command);

// Prints "usage: lorvane-test-tool tracking " + text on standard error and
// answers 2.
int tracking_usage(const std::string& text);

}  // namespace lorvane::tool

#define LORVANE_TRACKING_SUBCOMMAND(name, fn)                                                        \
    static const bool LORVANE_TOOL_CONCAT(lorvane_tracking_registered_, __COUNTER__) = \
        ::lorvane::tool::register_tracking_subcommand(name, fn)
