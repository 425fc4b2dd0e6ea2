// tracking native-read PACKAGE_DIR COMMAND [--platform WORD] [--limit SECONDS]:
// one read of the helper under PACKAGE_DIR through a gateway with this
// tool's environment, printed as {"status","error","returncode","payload"}.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "base/json.h"
#include "tool/tracking_commands.h"
#include "tracking/reader/native_reader.h"
#include "tracking/reader/native_response.h"

// Parses the options, finds the helper executable, has a gateway run one command with a time
// limit, and decodes the raw result into the printed fields. Locating comes first because the
// gateway needs the resolved executable path.
extern char** environ;

namespace {

constexpr const char* TRACKING_NATIVE_READ_USAGE = "native-read PACKAGE_DIR COMMAND [--platform WORD] [--limit SECONDS]";

int tracking_native_read_command(const lorvane::tool::Args& args) {
    if (args.size() < 2) return lorvane::tool::tracking_usage(TRACKING_NATIVE_READ_USAGE);
    std::string platform = "darwin";
    double limit = lorvane::tracking::NATIVE_READ_DEFAULT_LIMIT;
    // Two positional arguments come first, so option names sit at even indices from 2. DIR CMD
    // --limit has size 3, and at i = 2 the missing value gives the usage text.
    for (std::size_t i = 2; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return lorvane::tool::tracking_usage(TRACKING_NATIVE_READ_USAGE);
        if (args[i] == "--platform") {
            platform = args[i + 1];
        } else if (args[i] == "--limit") {
            char* end = nullptr;
            limit = std::strtod(args[i + 1].c_str(), &end);
            // Refuses text without a leading number and text with anything after it, so 10 passes
            // and 10s does not.
            if (end == args[i + 1].c_str() || *end != '\0') return lorvane::tool::tracking_usage(TRACKING_NATIVE_READ_USAGE);
        } else {
            return lorvane::tool::tracking_usage(TRACKING_NATIVE_READ_USAGE);
        }
    }
    std::vector<std::string> environment;
    for (char** item = environ; item != nullptr && *item != nullptr; ++item) environment.emplace_back(*item);
    // Covers locating, reading and decoding alike. A std::system_error becomes its text and exit
    // code 1; other exception types pass on to the caller.
    try {
        const auto location = lorvane::tracking::NativeReaderExecutableLocator(platform, args[0]).locate();
        lorvane::tracking::NativeReaderGateway gateway(std::move(environment));
        const auto response = lorvane::tracking::decode_native_result(gateway.read(location.executable, args[1], limit));
        const lorvane::Value line = lorvane::Value::map({{"status", lorvane::Value(response.status)},
                                                         {"error", lorvane::Value(response.error)},
                                                         {"returncode", lorvane::Value(response.returncode)},
                                                         {"payload", response.payload}});
        std::cout << lorvane::write_json(line, lorvane::JsonFormat::compact_ascii()) << '\n';
        // A decoded response gives exit code 0 whatever its status says; the helper's own result
        // is in the printed fields.
        return 0;
    } catch (const std::system_error& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}

}  // namespace

LORVANE_TRACKING_SUBCOMMAND("native-read", tracking_native_read_command);
