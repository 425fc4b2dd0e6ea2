/*
 * Dispatches to a command by its name in argv[1] and turns the outcome into an exit status: 2 for
 * a missing or unknown name, 1 for a standard exception, otherwise the command's own result.
 */
#include <exception>
#include <iostream>
#include <iterator>
#include <map>

#include "base/error.h"
#include "tool/tool.h"

namespace lorvane::tool {

namespace {

// Built on first call, so commands can register during static initialization whatever the order of
// the source files.
std::map<std::string, Command>& commands() {
    static std::map<std::string, Command> table;
    return table;
}

}  // namespace

bool register_command(const std::string& name, Command command) {
    // A repeated name replaces the earlier command.
    commands()[name] = std::move(command);
    return true;
}

std::string read_stdin() {
    std::ios::sync_with_stdio(false);
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

}  // namespace lorvane::tool

int main(int argc, char** argv) {
    using lorvane::tool::commands;
    if (argc < 2 || commands().find(argv[1]) == commands().end()) {
        std::cerr << "usage: lorvane-test-tool COMMAND [ARGS...]\ncommands:";
        for (const auto& [name, command] : commands()) std::cerr << ' ' << name;
        std::cerr << '\n';
        return 2;
    }
    lorvane::tool::Args args(argv + 2, argv + argc);
    try {
        return commands()[argv[1]](args);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
