// fingerprint: one JSON request on standard input,
//   {"match": {...}, "user_id": any JSON, "show": "canonical" (optional)}
// and one line out: the match fingerprint, or with "show": "canonical" the
// canonical JSON text it digests.
#include <iostream>

#include "base/json.h"
#include "contract/timeline.h"
#include "tool/tool.h"

namespace {

using lorvane::Value;

int fingerprint_command(const lorvane::tool::Args& args) {
    if (!args.empty()) {
        std::cerr << "fingerprint takes no arguments\n";
        return 2;
    }
    const Value request = lorvane::parse_json(lorvane::tool::read_stdin());
    const Value& match = request["match"];
    const Value& user_id = request["user_id"];
    const Value& show = request["show"];
    if (show.is_null()) {
        std::cout << lorvane::contract::fingerprint(match, user_id) << '\n';
    } else if (show.is_string() && show.as_string() == "canonical") {
        std::cout << lorvane::contract::fingerprint_text(match, user_id) << '\n';
    } else {
        std::cerr << "show must be \"canonical\"\n";
        return 2;
    }
    return 0;
}

}  // namespace

LORVANE_TOOL_COMMAND("fingerprint", fingerprint_command);
