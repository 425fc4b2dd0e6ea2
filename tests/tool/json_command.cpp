// json [--sort-keys] [--ascii] [--compact]: JSON on standard input written back
// with the project writer.
#include <iostream>

#include "base/json.h"
#include "tool/tool.h"

namespace {

int json_command(const lorvane::tool::Args& args) {
    lorvane::JsonFormat format;
    // Options may come in any order or repeat. An unknown one returns 2 before standard input is
    // read.
    format.ensure_ascii = false;
    for (const auto& arg : args) {
        if (arg == "--sort-keys") {
            format.sort_keys = true;
        } else if (arg == "--ascii") {
            format.ensure_ascii = true;
        } else if (arg == "--compact") {
            format.item_separator = ",";
            format.key_separator = ":";
        } else {
            std::cerr << "unknown option " << arg << '\n';
            return 2;
        }
    }
    // The text is parsed and formatted in full before the first character goes out, so input that
    // makes the parser throw leaves standard output empty.
    std::cout << lorvane::write_json(lorvane::parse_json(lorvane::tool::read_stdin()), format) << '\n';
    return 0;
}

}  // namespace

LORVANE_TOOL_COMMAND("json", json_command);
