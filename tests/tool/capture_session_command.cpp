// capture session INSTALL_FOLDER: the install locator with the argument as
// the configured folder, the session locator with no previous folder, and the
// session's patch. Prints
// {"install":…,"status":…,"session":…,"power":…,"decks":…,"patch":…} with
// paths as text and null for what is absent.
#include <iostream>

#include "base/json.h"
#include "capture/logs/install_locator.h"
#include "capture/logs/session_locator.h"
#include "tool/capture_commands.h"

namespace {

lorvane::Value path_or_null(const std::optional<std::filesystem::path>& path) {
    return path ? lorvane::Value(path->string()) : lorvane::Value();
}

int capture_session_command(const lorvane::tool::Args& args) {
    if (args.size() != 1) return lorvane::tool::capture_usage("session INSTALL_FOLDER");
    const lorvane::capture::HearthstoneInstallLocator installs;
    const lorvane::capture::LogSessionLocator sessions;
    const auto install = installs.locate(args[0]);
    const auto location = sessions.locate(install, std::nullopt);
    const auto& session = location.session;
    const auto summary = lorvane::Value::map({
        {"install", path_or_null(install)},
        {"status", location.status},
        {"session", path_or_null(session ? std::optional(session->directory) : std::nullopt)},
        {"power", path_or_null(session ? std::optional(session->power_path) : std::nullopt)},
        {"decks", path_or_null(session ? std::optional(session->decks_path) : std::nullopt)},
        {"patch", session ? lorvane::Value(sessions.read_patch(session->directory)) : lorvane::Value()},
    });
    std::cout << lorvane::write_json(summary, lorvane::JsonFormat::compact()) << '\n';
    return 0;
}

}  // namespace

LORVANE_CAPTURE_SUBCOMMAND("session", capture_session_command);
