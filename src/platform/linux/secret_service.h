#pragma once

// The freedesktop Secret Service behind the credential vault on Linux (builds
// with libsecret only): GNOME Keyring, KDE Wallet or any other service of the
// session bus.

#if defined(__linux__) && defined(LORVANE_HAVE_LIBSECRET)

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "account/session/credential_vault.h"

namespace lorvane::platform {

// The schema of the session secrets: the item name as "service" and
// "Lorvane" as "account", as the macOS Keychain item has them.
inline constexpr std::string_view SECRET_SCHEMA_NAME = "com.orsendi.Lorvane.Session";
inline constexpr std::string_view SECRET_SERVICE_ATTRIBUTE = "service";
inline constexpr std::string_view SECRET_ACCOUNT_ATTRIBUTE = "account";
inline constexpr std::string_view SECRET_CONTENT_TYPE = "text/plain";
// How long one call may wait for the service before it counts as absent.
inline constexpr std::chrono::milliseconds SECRET_SERVICE_TIME_LIMIT{3000};

// Secrets of the default collection, labelled with the item name. Nothing
// ever prompts: a locked or missing default collection stores nothing, and a
// locked secret reads as none. Each call opens its own proxy with an
// encrypted session and lets it go afterwards; a call that has not finished
// within the time limit is cancelled (save false, load none; a cancelled
// delete throws, as its outcome is unknown).
class LinuxSecretService final : public account::SecretServiceModule {
public:
    explicit LinuxSecretService(std::chrono::milliseconds limit = SECRET_SERVICE_TIME_LIMIT) : limit_(limit) {}

    bool save(const std::string& item, std::string_view token) override;
    [[nodiscard]] std::optional<std::string> load(const std::string& item) override;
    bool remove(const std::string& item) override;

    // Whether a save could keep a secret now: a service answers and its
    // default collection exists and is unlocked.
    [[nodiscard]] bool available();

private:
    std::chrono::milliseconds limit_;
};

}  // namespace lorvane::platform

#endif
