// update validate-archive ZIP: "ok" when the application archive passes every
// rule, else the rule's text (exit 1).
// update bundle-identity APP [--version V]: one JSON line with the bundle's
// identifier, executable and short version, else the refusal's text (exit 1).
#include <iostream>

#include "base/json.h"
#include "features/update/install_plan.h"
#include "tool/update_commands.h"

namespace lorvane::tool {

namespace {

int validate_archive_command(const Args& args) {
    if (args.size() != 1) return update_usage("validate-archive ZIP");
    try {
        update::validate_macos_archive(args[0]);
    } catch (const std::exception& e) {
        std::cout << e.what() << '\n';
        return 1;
    }
    std::cout << "ok\n";
    return 0;
}

int bundle_identity_command(const Args& args) {
    if (args.empty()) return update_usage("bundle-identity APP [--version V]");
    const auto flags = update_flags(Args(args.begin() + 1, args.end()), {"version"});
    if (!flags) return update_usage("bundle-identity APP [--version V]");
    std::optional<std::string_view> version;
    if (const auto it = flags->find("version"); it != flags->end()) version = it->second;
    try {
        const update::BundleIdentity identity = update::bundle_identity(args[0], version);
        std::cout << write_json(Value::map({{"identifier", identity.identifier},
                                            {"executable", identity.executable},
                                            {"version", identity.version}}))
                  << '\n';
    } catch (const std::exception& e) {
        std::cout << e.what() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace

}  // namespace lorvane::tool

LORVANE_UPDATE_SUBCOMMAND("validate-archive", lorvane::tool::validate_archive_command);
LORVANE_UPDATE_SUBCOMMAND("bundle-identity", lorvane::tool::bundle_identity_command);
