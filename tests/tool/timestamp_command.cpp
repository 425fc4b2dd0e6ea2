// timestamp: one JSON request on standard input,
//   {"policy": "protocol"|"evidence"|"local_record"|"hdt"|"firestone",
//    "value": any JSON, "now": number (local_record), "zone": IANA name (hdt, firestone)}
// and one line out: epoch seconds as a JSON number (protocol, evidence) or the
// time as a JSON string (the others).
#include <iostream>

#include "base/error.h"
#include "base/iso_time.h"
#include "base/json.h"
#include "contract/timestamps.h"
#include "tool/tool.h"

namespace {

using lorvane::Value;
using lorvane::contract::MatchTimestampNormalizer;

int timestamp_command(const lorvane::tool::Args& args) {
    if (!args.empty()) {
        std::cerr << "timestamp takes no arguments\n";
        return 2;
    }
    const Value request = lorvane::parse_json(lorvane::tool::read_stdin());
    const std::string& policy = request["policy"].as_string();
    const Value& value = request["value"];
    const date::time_zone* zone = nullptr;
    if (const Value* name = request.find("zone"); name != nullptr && !name->is_null()) {
        zone = lorvane::contract::time_zone_named(name->as_string());
    }
    Value answer;
    if (policy == "protocol") {
        answer = MatchTimestampNormalizer::protocol(value);
    } else if (policy == "evidence") {
        answer = MatchTimestampNormalizer::evidence(value);
    } else if (policy == "local_record") {
        answer = MatchTimestampNormalizer::local_record(value, request["now"].as_double());
    } else if (policy == "hdt") {
        answer = lorvane::iso_utc_text(MatchTimestampNormalizer::hdt(value.as_string(), zone));
    } else if (policy == "firestone") {
        answer = lorvane::iso_utc_text(MatchTimestampNormalizer::firestone(value, zone));
    } else {
        std::cerr << "unknown policy " << policy << '\n';
        return 2;
    }
    std::cout << lorvane::write_json(answer, lorvane::JsonFormat::compact()) << '\n';
    return 0;
}

}  // namespace

LORVANE_TOOL_COMMAND("timestamp", timestamp_command);
