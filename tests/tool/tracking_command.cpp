// tracking SUBCOMMAND ARGS...: game tracking units, one subcommand per file
// (see tracking_commands.h).
#include <iostream>
#include <map>

#include "tool/tracking_commands.h"

namespace lorvane::tool {

namespace {

// Keeps a table of commands by name, filled by register_tracking_subcommand during static
// initialization, and runs the entry named by the first argument. The table is a function-local
// static, so it is built on first use, whichever source file happens to register first.
std::map<std::string, Command>& tracking_subcommands() {
    static std::map<std::string, Command> table;
    return table;
}

int tracking_command(const Args& args) {
    // An empty argument list takes the same path as an unknown name: the list of subcommands and
    // exit code 2.
    const auto known = args.empty() ? tracking_subcommands().end() : tracking_subcommands().find(args[0]);
    if (known == tracking_subcommands().end()) {
        std::cerr << "usage: lorvane-test-tool tracking SUBCOMMAND [ARGS...]\nsubcommands:";
        for (const auto& [name, command] : tracking_subcommands()) std::cerr << ' ' << name;
        std::cerr << '\n';
        return 2;
    }
    return known->second(Args(args.begin() + 1, args.end()));
}

}  // namespace

bool register_tracking_subcommand(const std::string& name, Command command) {
    // Registering a name again replaces the earlier command.
    tracking_subcommands()[name] = std::move(command);
    return true;
}

int tracking_usage(const std::string& text) {
    std::cerr << "usage: lorvane-test-tool tracking " << text << '\n';
    return 2;
}

}  // namespace lorvane::tool

LORVANE_TOOL_COMMAND("tracking", lorvane::tool::tracking_command);
