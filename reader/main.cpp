// lorvane-reader: answers one command with one JSON line on standard output.
// Nothing is written to standard error; the exit status is 0 exactly when the
// printed object says "ok" true.

#include <cstdio>

#include "reader/backend.h"
#include "reader/program.h"

int main(int argc, char** argv) {
    using namespace lorvane::reader;
    const std::span<const char* const> args(argv + 1, argc > 1 ? static_cast<std::size_t>(argc - 1) : 0U);
    const ReaderOutput output = run_reader(args, make_platform_mirror);
    std::fwrite(output.line.data(), 1, output.line.size(), stdout);
    std::fflush(stdout);
    return output.exit_status;
}
