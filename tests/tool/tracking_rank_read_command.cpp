// tracking rank-read PACKAGE_DIR [--platform WORD] [--limit SECONDS]: one
// Standard rank read of the helper under PACKAGE_DIR through a gateway with
// this tool's environment, printed as compact ASCII JSON; a failure prints
// its text on standard error and exits 1.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "base/json.h"
#include "tool/tracking_commands.h"
#include "tracking/rank/standard_rank_read.h"
#include "tracking/reader/native_reader.h"

// Parses the options, then hands a gateway, a helper locator and the time limit to
// read_standard_rank, and prints the value it returns. Unlike a plain helper read, the locator is
// passed on unresolved, so this code never handles the executable path itself.
extern char** environ;

namespace {

constexpr const char* TRACKING_RANK_READ_USAGE = "rank-read PACKAGE_DIR [--platform WORD] [--limit SECONDS]";

int tracking_rank_read_command(const lorvane::tool::Args& args) {
    if (args.empty()) return lorvane::tool::tracking_usage(TRACKING_RANK_READ_USAGE);
    std::string platform = "darwin";
    double limit = lorvane::tracking::NATIVE_READ_DEFAULT_LIMIT;
    // Option pairs start after the package folder. DIR --limit has size 2, and at i = 1 the
    // missing value gives the usage text.
    for (std::size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return lorvane::tool::tracking_usage(TRACKING_RANK_READ_USAGE);
        if (args[i] == "--platform") {
            platform = args[i + 1];
        } else if (args[i] == "--limit") {
            char* end = nullptr;
            limit = std::strtod(args[i + 1].c_str(), &end);
            // The whole value must be a number: 1.5 passes, 1.5x and an empty value do not.
            if (end == args[i + 1].c_str() || *end != '\0') return lorvane::tool::tracking_usage(TRACKING_RANK_READ_USAGE);
        } else {
            return lorvane::tool::tracking_usage(TRACKING_RANK_READ_USAGE);
        }
    }
    std::vector<std::string> environment;
    for (char** item = environ; item != nullptr && *item != nullptr; ++item) environment.emplace_back(*item);
    // Output is written after the read has returned, so a read that throws leaves standard output
    // empty.
    try {
        lorvane::tracking::NativeReaderGateway gateway(std::move(environment));
        const lorvane::tracking::NativeReaderExecutableLocator locator(platform, args[0]);
        const lorvane::Value result = lorvane::tracking::read_standard_rank(gateway, locator, limit);
        std::cout << lorvane::write_json(result, lorvane::JsonFormat::compact_ascii()) << '\n';
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}

}  // namespace

LORVANE_TRACKING_SUBCOMMAND("rank-read", tracking_rank_read_command);
