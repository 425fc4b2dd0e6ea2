// tracking reader-diagnostics PACKAGE_DIR OUT [--platform WORD] [--limit SECONDS]:
// the reader diagnostics report of the helper under PACKAGE_DIR, run through
// a gateway with this tool's environment, written to OUT.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "tool/tracking_commands.h"
#include "tracking/reader/native_reader.h"
#include "tracking/reader/reader_diagnostics_report.h"

// Parses the options, fills a diagnostics options object with a locator, a gateway and a time
// limit, and lets write_reader_diagnostics produce the report at the second argument. Nothing is
// printed on success, so the exit code is the sign that the call returned normally.
extern char** environ;

namespace {

constexpr const char* TRACKING_READER_DIAGNOSTICS_USAGE = "reader-diagnostics PACKAGE_DIR OUT [--platform WORD] [--limit SECONDS]";

int tracking_reader_diagnostics_command(const lorvane::tool::Args& args) {
    if (args.size() < 2) return lorvane::tool::tracking_usage(TRACKING_READER_DIAGNOSTICS_USAGE);
    std::string platform = "darwin";
    double limit = lorvane::tracking::READER_DIAGNOSTICS_LIMIT;
    // The package folder and the output path take indices 0 and 1, so option pairs start at 2.
    for (std::size_t i = 2; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return lorvane::tool::tracking_usage(TRACKING_READER_DIAGNOSTICS_USAGE);
        if (args[i] == "--platform") {
            platform = args[i + 1];
        } else if (args[i] == "--limit") {
            char* end = nullptr;
            limit = std::strtod(args[i + 1].c_str(), &end);
            // The first test catches a value with no number in it, the second one with text left
            // over, such as 30s.
            if (end == args[i + 1].c_str() || *end != '\0') return lorvane::tool::tracking_usage(TRACKING_READER_DIAGNOSTICS_USAGE);
        } else {
            return lorvane::tool::tracking_usage(TRACKING_READER_DIAGNOSTICS_USAGE);
        }
    }
    std::vector<std::string> environment;
    for (char** item = environ; item != nullptr && *item != nullptr; ++item) environment.emplace_back(*item);
    lorvane::tracking::NativeReaderGateway gateway(std::move(environment));
    lorvane::tracking::ReaderDiagnosticsOptions options;
    options.locator = lorvane::tracking::NativeReaderExecutableLocator(platform, args[0]);
    // Stored as a pointer to the local gateway, which must stay alive until the report call below
    // has returned.
    options.gateway = &gateway;
    options.limit = limit;
    // Any standard exception from the report becomes its text and exit code 1.
    try {
        lorvane::tracking::write_reader_diagnostics(args[1], options);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}

}  // namespace

LORVANE_TRACKING_SUBCOMMAND("reader-diagnostics", tracking_reader_diagnostics_command);
