// operation-trace ROOT MAX_BYTES COUNT: writes COUNT operation-log lines
// "[crash] N xxx…" (N from 0) through one writer with that limit, printing
// "wrote N" after every 50th line, for the crash test that kills it.
#include <cstdint>
#include <iostream>
#include <string>

#include "runtime/operation_trace.h"
#include "tool/tool.h"

namespace {

int operation_trace_command(const lorvane::tool::Args& args) {
    if (args.size() != 3) {
        std::cerr << "usage: operation-trace ROOT MAX_BYTES COUNT\n";
        return 2;
    }
    const lorvane::runtime::OperationTraceWriter writer(args[0], {}, std::stoll(args[1]));
    const std::int64_t count = std::stoll(args[2]);
    const std::string padding(60, 'x');
    for (std::int64_t n = 0; n < count; ++n) {
        if (!writer.write("crash", std::to_string(n) + " " + padding)) {
            std::cerr << "write failed at " << n << '\n';
            return 1;
        }
        if (n % 50 == 49) std::cout << "wrote " << n << std::endl;
    }
    return 0;
}

}  // namespace

LORVANE_TOOL_COMMAND("operation-trace", operation_trace_command);
