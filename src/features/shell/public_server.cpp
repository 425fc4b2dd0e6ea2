/*
 * Reads the environment on each call, replacing getenv's null with empty text, and hands the
 * resulting default to the settings repository before loading the profile.
 */
#include "features/shell/public_server.h"

#include <cstdlib>

#include "account/session/connection_settings.h"

namespace lorvane::shell {

std::string configured_public_server(const std::filesystem::path& root) {
    const char* value = std::getenv(PUBLIC_URL_VARIABLE);
    const account::ConnectionSettingsRepository settings(
        root, account::DEFAULT_SERVER, account::default_public_server(value != nullptr ? value : ""));
    return settings.load().public_server;
}

}  // namespace lorvane::shell
