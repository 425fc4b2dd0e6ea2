// dust-log INSTALL_DIR...: the dust balance the game's Net.log of those
// installation folders last reported, as one compact JSON line
// {"amount":N,"path":"<path>","modified_at_ns":T}, or null when no log holds
// one. Always exits 0.
#include <filesystem>
#include <iostream>
#include <vector>

#include "base/json.h"
#include "base/value.h"
#include "cards/collection/dust_log.h"
#include "tool/tool.h"

namespace {

int dust_log_command(const lorvane::tool::Args& args) {
    using lorvane::Value;
    const std::vector<std::filesystem::path> installs(args.begin(), args.end());
    const auto observation = lorvane::cards::DustLogReader{}.read(installs);
    const Value answer = observation ? Value::map({
                                           {"amount", Value(observation->amount)},
                                           {"path", Value(observation->path.string())},
                                           {"modified_at_ns", Value(observation->modified_at_ns)},
                                       })
                                     : Value();
    std::cout << lorvane::write_json(answer, lorvane::JsonFormat::compact()) << '\n';
    return 0;
}

}  // namespace

LORVANE_TOOL_COMMAND("dust-log", dust_log_command);
