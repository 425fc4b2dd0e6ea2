// tracking collection-read PACKAGE_DIR --profile DIR --region REGION
//     [--platform WORD] [--game DIR] [--limit SECONDS]:
// one account collection read with the helper under PACKAGE_DIR (a gateway
// with this tool's environment), printed as
// {"message","stored","payload","files"} with the sorted names of the
// owned_collection*.json files of the profile's card_collection folder.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "base/json.h"
#include "tool/tracking_commands.h"
#include "tracking/collection/account_collection_reader.h"
#include "tracking/reader/native_reader.h"

// Parses the arguments into locals, then wires a gateway and a helper locator into an account
// collection reader and refreshes it once. The region is set on the reader before the refresh, and
// the folder is listed after it, so the printed names include whatever the refresh wrote. Bad
// arguments return through the usage text before any gateway or reader exists.
extern char** environ;

namespace {

constexpr const char* TRACKING_COLLECTION_READ_USAGE =
    "collection-read PACKAGE_DIR --profile DIR --region REGION [--platform WORD] [--game DIR] [--limit SECONDS]";

int tracking_collection_read_command(const lorvane::tool::Args& args) {
    if (args.empty()) return lorvane::tool::tracking_usage(TRACKING_COLLECTION_READ_USAGE);
    std::string platform = "darwin";
    std::string profile;
    std::string region;
    std::string game;
    double limit = lorvane::tracking::COLLECTION_READ_LIMIT;
    // Index 0 is the package folder, so names sit at odd indices and their values right after
    // them. With DIR --profile P --region the size is 4, and at i = 3 the missing value gives the
    // usage text. A repeated option keeps its last value.
    for (std::size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return lorvane::tool::tracking_usage(TRACKING_COLLECTION_READ_USAGE);
        const std::string& value = args[i + 1];
        if (args[i] == "--platform") {
            platform = value;
        } else if (args[i] == "--profile") {
            profile = value;
        } else if (args[i] == "--region") {
            region = value;
        } else if (args[i] == "--game") {
            game = value;
        } else if (args[i] == "--limit") {
            char* end = nullptr;
            limit = std::strtod(value.c_str(), &end);
            // strtod leaves end at the start when it reads no number, and at the first unread
            // character otherwise. So 2.5 passes, while 5s stops at the s and is refused, as is an
            // empty value.
            if (end == value.c_str() || *end != '\0') return lorvane::tool::tracking_usage(TRACKING_COLLECTION_READ_USAGE);
        } else {
            return lorvane::tool::tracking_usage(TRACKING_COLLECTION_READ_USAGE);
        }
    }
    // Checked after the loop because options may come in any order; an option given with an empty
    // value counts as missing.
    if (profile.empty() || region.empty()) return lorvane::tool::tracking_usage(TRACKING_COLLECTION_READ_USAGE);
    std::vector<std::string> environment;
    // The environ array ends with a null pointer; the first test also covers environ itself being
    // null.
    for (char** item = environ; item != nullptr && *item != nullptr; ++item) environment.emplace_back(*item);
    lorvane::tracking::NativeReaderGateway gateway(std::move(environment));
    lorvane::tracking::AccountCollectionReaderOptions options;
    options.locator = lorvane::tracking::NativeReaderExecutableLocator(platform, args[0]);
    // The options hold a plain pointer, so the gateway is declared before the reader and is
    // destroyed after it.
    options.gateway = &gateway;
    options.limit = limit;
    options.legacy_folders = std::vector<std::filesystem::path>{};
    lorvane::tracking::AccountCollectionReader reader(profile, {}, std::move(options));
    reader.set_region(region);
    const auto result = reader.refresh(game);
    std::vector<std::string> names;
    // This constructor throws when the folder cannot be opened, and nothing here catches that.
    for (const auto& entry : std::filesystem::directory_iterator(reader.collection_folder())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("owned_collection") && name.ends_with(".json")) names.push_back(name);
    }
    // Directory iteration has no specified order, so sorting keeps the output stable between runs.
    std::sort(names.begin(), names.end());
    lorvane::Value::Items files;
    for (const std::string& name : names) files.emplace_back(name);
    const lorvane::Value line = lorvane::Value::map({{"message", lorvane::Value(result.message)},
                                                     {"stored", lorvane::Value(result.stored)},
                                                     {"payload", result.payload},
                                                     {"files", lorvane::Value::list(std::move(files))}});
    std::cout << lorvane::write_json(line, lorvane::JsonFormat::compact_ascii()) << '\n';
    // The exit code does not reflect the read's outcome; callers look at message and stored for
    // that.
    return 0;
}

}  // namespace

LORVANE_TRACKING_SUBCOMMAND("collection-read", tracking_collection_read_command);
