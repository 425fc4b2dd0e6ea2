// assemble REGISTRY STATS [CLASSIFIER] prints the published runtime assembled
// from the card registry, the statistics publication and, when given, the
// classifier edition (JSON files) as one compact JSON line.
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "account/published/published_runtime_assembler.h"
#include "base/error.h"
#include "base/file_read.h"
#include "base/json.h"
#include "tool/tool.h"

namespace {

using lorvane::Value;

Value read_json_file(const std::string& path) {
    const lorvane::FileContent file = lorvane::read_whole_file(path);
    if (!file.ok()) throw lorvane::ValueError("Cannot read " + path + ": " + std::strerror(file.error));
    return lorvane::parse_json(file.bytes);
}

int assemble_command(const lorvane::tool::Args& args) {
    if (args.size() != 2 && args.size() != 3) {
        std::cerr << "usage: assemble REGISTRY STATS [CLASSIFIER]\n";
        return 2;
    }
    const Value registry = read_json_file(args[0]);
    const Value statistics = read_json_file(args[1]);
    std::optional<Value> classifier;
    if (args.size() == 3) classifier = read_json_file(args[2]);
    const Value runtime = lorvane::account::PublishedRuntimeAssembler::assemble(registry, statistics, classifier);
    std::cout << lorvane::write_json(runtime, lorvane::JsonFormat::compact()) << '\n';
    return 0;
}

}  // namespace

LORVANE_TOOL_COMMAND("assemble", assemble_command);
