#pragma once

// The macOS Keychain behind the credential vault (Apple builds only).

#if defined(__APPLE__)

#include <optional>
#include <string>
#include <string_view>

#include "account/session/credential_vault.h"

namespace lorvane::platform {

// Generic passwords of the user's Keychain through the Security framework's
// item calls: service = the item name, account "Lorvane". Any status other
// than success (or "not found" where that is an answer) throws.
class MacKeychainModule final : public account::KeychainModule {
public:
    bool save(const std::string& item, std::string_view token) override;
    [[nodiscard]] std::optional<std::string> load(const std::string& item) override;
    bool remove(const std::string& item) override;
};

}  // namespace lorvane::platform

#endif
