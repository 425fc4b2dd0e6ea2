// advisor meta [--seed N] [--layout five-v1|cumulative]
//   prints the Advisor inputs of the real-size meta (real_meta_inputs) as one
//   compact JSON line.
// advisor recommend FILE
//   reads Advisor inputs in their stored and published forms ("recipe",
//   "user_id", "friends", "rank_context", "region", "now", "personal",
//   "fealt_records", "global_snapshot", optional "observer" and "patches";
//   FILE "-" is standard input), builds the request and calculates it on a
//   private cache, and prints one line with every vote, ranking and count,
//   enough to recompute them.
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/text.h"
#include "engine/support/advisor_inputs.h"
#include "engine/support/real_meta.h"
#include "tool/tool.h"

namespace {

using lorvane::Value;

int usage() {
    std::cerr << "usage: advisor meta [--seed N] [--layout five-v1|cumulative]\n"
                 "       advisor recommend FILE\n";
    return 2;
}

int meta(const lorvane::tool::Args& args) {
    lorvane::test::RealMetaOptions options;
    for (std::size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return usage();
        const std::string& option = args[i];
        const std::string& value = args[i + 1];
        if (option == "--seed") {
            const std::optional<std::int64_t> seed = lorvane::read_int(Value(value));
            if (!seed || *seed < 0) return usage();
            options.seed = static_cast<std::uint64_t>(*seed);
        } else if (option == "--layout" && (value == "five-v1" || value == "cumulative")) {
            options.five_v1 = value == "five-v1";
        } else {
            return usage();
        }
    }
    std::cout << lorvane::write_json(lorvane::test::real_meta_inputs(options), lorvane::JsonFormat::compact_ascii())
              << '\n';
    return 0;
}

int recommend(const lorvane::tool::Args& args) {
    if (args.size() != 2) return usage();
    std::string text;
    if (args[1] == "-") {
        text = lorvane::tool::read_stdin();
    } else {
        const lorvane::FileContent file = lorvane::read_whole_file(args[1]);
        if (!file.ok()) throw lorvane::ValueError("Cannot read " + args[1] + ": " + std::strerror(file.error));
        text = file.bytes;
    }
    const Value line = lorvane::test::advisor_line(lorvane::test::run_advisor(lorvane::parse_json(text)));
    std::cout << lorvane::write_json(line, lorvane::JsonFormat::compact_ascii()) << '\n';
    return 0;
}

int advisor_command(const lorvane::tool::Args& args) {
    if (args.empty()) return usage();
    if (args[0] == "meta") return meta(args);
    if (args[0] == "recommend") return recommend(args);
    return usage();
}

}  // namespace

LORVANE_TOOL_COMMAND("advisor", advisor_command);
