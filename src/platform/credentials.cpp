/*
 * Routes the saving, loading and deleting of a token through with_vault, which picks the backend
 * at compile time and lends a short-lived CredentialVault to the given call. Exceptions from the
 * vault pass through these three functions, while session_token_store_available turns its own into
 * false. A build without a backend still makes a vault, with null for each backend it is given.
 */
#include "platform/credentials.h"

#include "account/session/credential_vault.h"

#if defined(__APPLE__)
#include "platform/macos/keychain_module.h"
#elif defined(_WIN32)
#include "platform/windows/windows_credentials.h"
#elif defined(__linux__) && defined(LORVANE_HAVE_LIBSECRET)
#include "platform/linux/secret_service.h"
#endif

namespace lorvane::platform {

namespace {

// Runs one vault call with the backend of the running platform.
template <class F>
auto with_vault(F&& call) {
#if defined(__APPLE__)
    // The vault receives the backend's address, so the backend is declared first and destroyed
    // last. Both end with this call, so the result must not point into either.
    MacKeychainModule keychain;
    const account::CredentialVault vault(runtime::Platform::macos, nullptr, &keychain);
#elif defined(_WIN32)
    WindowsCredentialManager windows;
    const account::CredentialVault vault(runtime::Platform::windows, &windows, nullptr);
#elif defined(__linux__) && defined(LORVANE_HAVE_LIBSECRET)
    LinuxSecretService secret_service;
    const account::CredentialVault vault(runtime::Platform::other, nullptr, nullptr, &secret_service);
#else
    const account::CredentialVault vault(runtime::Platform::other, nullptr, nullptr);
#endif
    return call(vault);
}

}  // namespace

bool save_session_token(std::string_view origin, std::string_view token) {
    return with_vault([&](const account::CredentialVault& vault) { return vault.save(origin, token); });
}

std::optional<std::string> load_session_token(std::string_view origin) {
    return with_vault([&](const account::CredentialVault& vault) { return vault.load(origin); });
}

bool delete_session_token(std::string_view origin) {
    return with_vault([&](const account::CredentialVault& vault) { return vault.remove(origin); });
}

bool session_token_store_available() noexcept {
#if defined(__APPLE__) || defined(_WIN32)
    return true;
#elif defined(__linux__) && defined(LORVANE_HAVE_LIBSECRET)
    // A failed query counts as not available. The catch is needed because an exception leaving a
    // noexcept function ends the program.
    try {
        return LinuxSecretService().available();
    } catch (...) {
        return false;
    }
#else
    return false;
#endif
}

}  // namespace lorvane::platform
