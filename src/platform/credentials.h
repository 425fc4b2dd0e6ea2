#pragma once

// The session token of an account-server origin in the running platform's
// credential store. Each call makes a fresh vault with the platform's real
// backend; on a platform with neither Windows Credential Manager nor the macOS
// Keychain nothing is stored: save gives false, load nothing, delete false.

#include <optional>
#include <string>
#include <string_view>

namespace lorvane::platform {

// Failures: account::CredentialError.
bool save_session_token(std::string_view origin, std::string_view token);
[[nodiscard]] std::optional<std::string> load_session_token(std::string_view origin);
bool delete_session_token(std::string_view origin);

}  // namespace lorvane::platform
