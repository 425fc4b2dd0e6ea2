// instance-lock PATH: takes the profile lock on PATH, prints "held" or
// "already running", and keeps the answer until standard input ends.
#include <iostream>
#include <variant>

#include "runtime/profile/single_instance_guard.h"
#include "tool/tool.h"

namespace {

int run(const lorvane::tool::Args& args) {
    if (args.size() != 1) {
        std::cerr << "usage: lorvane-test-tool instance-lock PATH\n";
        return 2;
    }
    lorvane::runtime::SingleInstanceGuard guard(args[0]);
    const auto answer = guard.acquire();
    std::cout << (std::holds_alternative<lorvane::runtime::InstanceLease>(answer) ? "held" : "already running")
              << std::endl;
    (void)lorvane::tool::read_stdin();
    return 0;
}

}  // namespace

LORVANE_TOOL_COMMAND("instance-lock", run);
