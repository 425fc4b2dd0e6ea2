// update SUBCOMMAND ARGS...: the self-updater's release signing, verification
// and download, one subcommand per file (see update_commands.h).
#include <algorithm>
#include <iostream>

#include "tool/update_commands.h"

namespace lorvane::tool {

namespace {

// Dispatches on the first argument through one shared table from subcommand name to function.
// Other files fill the table through register_update_subcommand during static initialization, so
// it is a function-local static: it is built on first use, whatever order the files initialize in.
// The usage and flag helpers serve those subcommands.
std::map<std::string, Command>& subcommands() {
    static std::map<std::string, Command> table;
    return table;
}

int run(const Args& args) {
    const auto known = args.empty() ? subcommands().end() : subcommands().find(args[0]);
    if (known == subcommands().end()) {
        std::cerr << "usage: lorvane-test-tool update SUBCOMMAND [ARGS...]\nsubcommands:";
        for (const auto& [name, command] : subcommands()) std::cerr << ' ' << name;
        std::cerr << '\n';
        return 2;
    }
    return known->second(Args(args.begin() + 1, args.end()));
}

}  // namespace

// Registering a name again replaces the earlier function. The constant result lets a static bool's
// initializer make the call.
bool register_update_subcommand(const std::string& name, Command command) {
    subcommands()[name] = std::move(command);
    return true;
}

int update_usage(const std::string& text) {
    std::cerr << "usage: lorvane-test-tool update " << text << '\n';
    return 2;
}

std::optional<std::map<std::string, std::string>> update_flags(const Args& args,
                                                               std::initializer_list<std::string_view> allowed) {
    std::map<std::string, std::string> flags;
    // An odd count leaves a name without its value; refusing it keeps args[i + 1] in range.
    if (args.size() % 2 != 0) return std::nullopt;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (!args[i].starts_with("--")) return std::nullopt;
        const std::string name = args[i].substr(2);
        // A repeated flag refuses the whole list, so no value silently overrides another.
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end() || flags.contains(name)) return std::nullopt;
        flags[name] = args[i + 1];
    }
    return flags;
}

}  // namespace lorvane::tool

LORVANE_TOOL_COMMAND("update", lorvane::tool::run);
