// observer-decode FILE [--expect JSON]
// decodes the Observer artifact in FILE, with the expected identity map
// (JSON: {"version": .., "universe_id": ..}) when given, and prints it as one
// compact JSON line.
#include <cstring>
#include <iostream>
#include <optional>

#include "account/published/observer_artifact_decoder.h"
#include "base/error.h"
#include "base/file_read.h"
#include "base/json.h"
#include "tool/tool.h"

namespace {

using lorvane::Value;

int observer_decode_command(const lorvane::tool::Args& args) {
    std::optional<Value> expected;
    if (args.size() == 3 && args[1] == "--expect") {
        expected = lorvane::parse_json(args[2]);
    } else if (args.size() != 1) {
        std::cerr << "usage: observer-decode FILE [--expect JSON]\n";
        return 2;
    }
    const lorvane::FileContent file = lorvane::read_whole_file(args[0]);
    if (!file.ok()) throw lorvane::ValueError("Cannot read " + args[0] + ": " + std::strerror(file.error));
    const Value decoded = lorvane::account::ObserverArtifactDecoder::decode(lorvane::parse_json(file.bytes), expected);
    std::cout << lorvane::write_json(decoded, lorvane::JsonFormat::compact()) << '\n';
    return 0;
}

}  // namespace

LORVANE_TOOL_COMMAND("observer-decode", observer_decode_command);
