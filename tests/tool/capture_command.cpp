// capture SUBCOMMAND ARGS...: the capture's log units, one subcommand per file
// (see capture_commands.h).
#include <iostream>
#include <map>

#include "tool/capture_commands.h"

namespace lorvane::tool {

namespace {

// Keeps the table of capture subcommands and hands a call on to one of them. Static initializers
// in the subcommand files fill the table through register_capture_subcommand; capture_command
// looks up the first argument and passes on the rest. The table is a function-local static, built
// on first use, because those initializers run in no fixed order across files.
std::map<std::string, Command>& subcommands() {
    static std::map<std::string, Command> table;
    return table;
}

int capture_command(const Args& args) {
    // No arguments count as an unknown name, so args[0] is not read from an empty list.
    const auto known = args.empty() ? subcommands().end() : subcommands().find(args[0]);
    if (known == subcommands().end()) {
        std::cerr << "usage: lorvane-test-tool capture SUBCOMMAND [ARGS...]\nsubcommands:";
        for (const auto& [name, command] : subcommands()) std::cerr << ' ' << name;
        std::cerr << '\n';
        return 2;
    }
    return known->second(Args(args.begin() + 1, args.end()));
}

}  // namespace

bool register_capture_subcommand(const std::string& name, Command command) {
    subcommands()[name] = std::move(command);
    return true;
}

int capture_usage(const std::string& text) {
    std::cerr << "usage: lorvane-test-tool capture " << text << '\n';
    return 2;
}

}  // namespace lorvane::tool

LORVANE_TOOL_COMMAND("capture", lorvane::tool::capture_command);
