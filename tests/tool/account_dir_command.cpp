// account-dir: one JSON object {"root", "origin", "user_id"} on standard input;
// prints the account's folders and the origin's public cache folder as one
// JSON line.
#include <iostream>

#include "base/json.h"
#include "runtime/profile/profile_paths.h"
#include "tool/tool.h"

namespace {

int account_dir_command(const lorvane::tool::Args& /*args*/) {
    using lorvane::Value;
    const Value input = lorvane::parse_json(lorvane::tool::read_stdin());
    const auto paths = lorvane::runtime::resolve_profile_paths(input["root"].as_string());
    const std::string& origin = input["origin"].as_string();
    const auto account = paths.account(origin, input["user_id"]);
    const Value out = Value::map({
        {"identity", account.identity()},
        {"root", account.root().generic_string()},
        {"database", account.database().generic_string()},
        {"fealt_packages", account.fealt_packages().generic_string()},
        {"public_cache", paths.public_cache(origin).generic_string()},
    });
    std::cout << lorvane::write_json(out, lorvane::JsonFormat::compact()) << '\n';
    return 0;
}

}  // namespace

LORVANE_TOOL_COMMAND("account-dir", account_dir_command);
