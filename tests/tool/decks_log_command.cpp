// decks-log lines FILE: decodes every line of a Decks.log and prints one
// compact JSON line per input line,
// {"queue_started":…,"deck_name":"…","deck_code":"…"}, text as UTF-8.
#include <iostream>

#include "base/json.h"
#include "capture/logs/decks_log.h"
#include "tool/log_lines.h"
#include "tool/tool.h"

namespace {

int decks_log_command(const lorvane::tool::Args& args) {
    if (args.size() != 2 || args[0] != "lines") {
        std::cerr << "usage: lorvane-test-tool decks-log lines FILE\n";
        return 2;
    }
    for (const auto& line : lorvane::tool::read_log_lines(args[1])) {
        const auto event = lorvane::capture::decode_deck_line(line);
        const auto row = lorvane::Value::map({
            {"queue_started", event->queue_started},
            {"deck_name", event->deck_name},
            {"deck_code", event->deck_code},
        });
        std::cout << lorvane::write_json(row, lorvane::JsonFormat::compact()) << '\n';
    }
    return 0;
}

}  // namespace

LORVANE_TOOL_COMMAND("decks-log", decks_log_command);
