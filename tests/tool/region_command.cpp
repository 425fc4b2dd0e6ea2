// region VALUE...: each argument read as JSON, one canonical region per line.
#include <iostream>

#include "base/json.h"
#include "contract/regions.h"
#include "tool/tool.h"

namespace {

int region_command(const lorvane::tool::Args& args) {
    for (const auto& arg : args) std::cout << lorvane::contract::normalize_region(lorvane::parse_json(arg)) << '\n';
    return 0;
}

}  // namespace

LORVANE_TOOL_COMMAND("region", region_command);
