#pragma once

// The session token of an account-server origin in the running platform's
// credential store. Each call makes a fresh vault with the platform's real
// backend: Windows Credential Manager, the macOS Keychain, or on Linux the
// Secret Service of the session bus. Where none of these keeps it (a Linux
// session without a Secret Service, a build without libsecret) nothing is
// stored: save gives false, load nothing, delete false.

#include <optional>
#include <string>
#include <string_view>

namespace lorvane::platform {

// Failures: account::CredentialError.
bool save_session_token(std::string_view origin, std::string_view token);
[[nodiscard]] std::optional<std::string> load_session_token(std::string_view origin);
bool delete_session_token(std::string_view origin);

// Whether a save could keep a token now: always on macOS and Windows; on
// Linux when a Secret Service answers with an unlocked default collection.
// Never throws.
[[nodiscard]] bool session_token_store_available() noexcept;

}  // namespace lorvane::platform
