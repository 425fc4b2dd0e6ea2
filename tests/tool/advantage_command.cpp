// advantage JSON...: the signed percentage-point text of each argument read
// as JSON, one line each.
#include <iostream>

#include "base/json.h"
#include "features/shell/advantage_text.h"
#include "tool/tool.h"

namespace {

int run(const lorvane::tool::Args& args) {
    for (const auto& argument : args) {
        std::cout << lorvane::shell::advantage_text(lorvane::parse_json(argument)) << '\n';
    }
    return 0;
}

}  // namespace

LORVANE_TOOL_COMMAND("advantage", run);
