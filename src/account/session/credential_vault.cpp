/*
 * Saves, loads and deletes one session token per server origin in the operating system's
 * credential store. Each public call picks a store by the platform fixed at construction, turns
 * the origin into an item name and passes that name to the matching private method, so a token is
 * found again only through an origin that yields the same name. The private methods check tokens
 * for size and UTF-8 both before writing and after reading. A missing item is an ordinary result,
 * false or none, while a refusal by the store becomes a CredentialError.
 */
#include "account/session/credential_vault.h"

#include <openssl/crypto.h>

#include "base/text.h"
#include "net/url_parts.h"

namespace lorvane::account {

namespace {

[[noreturn]] void vault_fail(std::string_view text) { throw CredentialError(std::string(text)); }

// The prefix already ends in "(", so a read that fails with code 5 gives "Windows Credential
// Manager read failed (5)".
[[noreturn]] void fail_windows(std::string_view prefix, std::uint32_t code) {
    throw CredentialError(std::string(prefix) + std::to_string(code) + ")");
}

}  // namespace

void wipe(std::string& secret) noexcept {
    // Must run before clear(), which sets the size to 0 and leaves the old bytes in memory.
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about
    // to be released.
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

CredentialVault::CredentialVault(runtime::Platform platform, WindowsCredentialApi* windows, KeychainModule* keychain,
                                 SecretServiceModule* secret_service)
    : platform_(platform), windows_(windows), keychain_(keychain), secret_service_(secret_service) {
    // The Windows and Keychain methods dereference their pointers unchecked and rely on this test.
    // A null Secret Service is allowed, so the public calls test for it each time.
    if ((platform == runtime::Platform::windows && windows == nullptr) ||
        (platform == runtime::Platform::macos && keychain == nullptr)) {
        throw StateError(std::string(VAULT_BACKEND_MISSING));
    }
}

std::string CredentialVault::item_name(std::string_view origin) {
    std::string_view text = trim(origin);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    const net::UrlParts url = net::split_url(text);
    // The scheme is left out, so http and https origins with the same authority share one item.
    // With authority host:8443 the name is "Lorvane Session @ host:8443"; an empty authority falls
    // back to the whole text.
    const std::string_view location = url.authority && !url.authority->empty() ? *url.authority : text;
    return std::string(CREDENTIAL_ITEM_PREFIX) + std::string(location);
}

bool CredentialVault::save(std::string_view origin, std::string_view token) const {
    switch (platform_) {
        case runtime::Platform::windows: return save_windows(item_name(origin), token);
        case runtime::Platform::macos: return save_keychain(item_name(origin), token);
        case runtime::Platform::other:
            if (secret_service_ != nullptr) return save_secret_service(item_name(origin), token);
            break;
    }
    // Reached on a platform without a store: the token was not kept, and no error is raised.
    return false;
}

std::optional<std::string> CredentialVault::load(std::string_view origin) const {
    switch (platform_) {
        case runtime::Platform::windows: return load_windows(item_name(origin));
        case runtime::Platform::macos: return load_keychain(item_name(origin));
        case runtime::Platform::other:
            if (secret_service_ != nullptr) return load_secret_service(item_name(origin));
            break;
    }
    return std::nullopt;
}

bool CredentialVault::remove(std::string_view origin) const {
    switch (platform_) {
        case runtime::Platform::windows: return remove_windows(item_name(origin));
        case runtime::Platform::macos: return remove_keychain(item_name(origin));
        case runtime::Platform::other:
            if (secret_service_ != nullptr) return remove_secret_service(item_name(origin));
            break;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Windows Credential Manager

bool CredentialVault::save_windows(const std::string& item, std::string_view token) const {
    if (token.empty()) vault_fail(TOKEN_EMPTY);
    if (!is_valid_utf8(token)) vault_fail(TOKEN_INVALID);
    // The limit counts bytes, not characters: 4096 bytes pass, 4097 are refused.
    if (token.size() > MAX_TOKEN_BYTES) vault_fail(TOKEN_TOO_LARGE);
    WindowsCredential credential;
    credential.flags = 0;
    credential.type = CRED_TYPE_GENERIC;
    credential.target_name = item;
    credential.comment = std::string(CREDENTIAL_COMMENT);
    credential.last_written = 0;
    // The cast cannot truncate, since the size was limited to MAX_TOKEN_BYTES above.
    credential.credential_blob_size = static_cast<std::uint32_t>(token.size());
    // This copy is wiped by the credential's destructor, also when the failed write below throws.
    credential.credential_blob = std::string(token);
    credential.persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.attribute_count = 0;
    credential.target_alias = std::nullopt;
    credential.user_name = std::string(CREDENTIAL_USER_NAME);
    const WindowsCredentialApi::Status status = windows_->write(credential);
    if (!status.ok) fail_windows(WINDOWS_WRITE_FAILED_PREFIX, status.last_error);
    return true;
}

std::optional<std::string> CredentialVault::load_windows(const std::string& item) const {
    WindowsCredentialApi::ReadResult result = windows_->read(item);
    if (!result.credential) {
        // The error code counts only when no credential came back; not found means signed out, any
        // other code is a failure.
        if (result.last_error == ERROR_NOT_FOUND) return std::nullopt;
        fail_windows(WINDOWS_READ_FAILED_PREFIX, result.last_error);
    }
    // The credential is released when `result` goes away, on every path.
    const WindowsCredential& credential = *result.credential;
    if (!credential.credential_blob || credential.credential_blob_size == 0) return std::nullopt;
    // The declared size and the string's real length are separate fields that may disagree, so
    // both are held to the limit.
    if (credential.credential_blob_size > MAX_TOKEN_BYTES || credential.credential_blob->size() > MAX_TOKEN_BYTES) {
        vault_fail(SAVED_TOO_LARGE);
    }
    // substr stops at the shorter of the two: a declared 8 over 10 held bytes gives 8, a declared
    // 10 over 8 also gives 8.
    const std::string_view blob =
        std::string_view(*credential.credential_blob).substr(0, credential.credential_blob_size);
    if (!is_valid_utf8(blob)) vault_fail(SAVED_INVALID);
    return std::string(blob);
}

bool CredentialVault::remove_windows(const std::string& item) const {
    const WindowsCredentialApi::Status status = windows_->remove(item);
    if (status.ok) return true;
    if (status.last_error == ERROR_NOT_FOUND) return false;
    // fail_windows never returns, so this path needs no return value.
    fail_windows(WINDOWS_DELETE_FAILED_PREFIX, status.last_error);
}

// ---------------------------------------------------------------------------
// macOS Keychain

bool CredentialVault::save_keychain(const std::string& item, std::string_view token) const {
    // UTF-8 is tested first, so a token that is both malformed and too large reports
    // TOKEN_INVALID.
    if (!is_valid_utf8(token)) vault_fail(TOKEN_INVALID);
    if (token.empty() || token.size() > MAX_TOKEN_BYTES) vault_fail(TOKEN_INVALID_SIZE);
    try {
        return keychain_->save(item, token);
    } catch (...) {
        // Whatever the module threw is replaced by one fixed text, so callers handle a single
        // error type.
        vault_fail(KEYCHAIN_WRITE_FAILED);
    }
}

std::optional<std::string> CredentialVault::load_keychain(const std::string& item) const {
    std::optional<std::string> stored;
    try {
        stored = keychain_->load(item);
    } catch (...) {
        vault_fail(KEYCHAIN_READ_FAILED);
    }
    if (stored && (stored->size() > MAX_TOKEN_BYTES || !is_valid_utf8(*stored))) {
        // Wiped by hand before the throw, because the string's own destructor frees its memory
        // without overwriting it.
        wipe(*stored);
        vault_fail(KEYCHAIN_READ_FAILED);
    }
    return stored;
}

bool CredentialVault::remove_keychain(const std::string& item) const {
    try {
        return keychain_->remove(item);
    } catch (...) {
        vault_fail(KEYCHAIN_DELETE_FAILED);
    }
}

// ---------------------------------------------------------------------------
// Secret Service

bool CredentialVault::save_secret_service(const std::string& item, std::string_view token) const {
    if (!is_valid_utf8(token)) vault_fail(TOKEN_INVALID);
    if (token.empty() || token.size() > MAX_TOKEN_BYTES) vault_fail(TOKEN_INVALID_SIZE);
    try {
        // A false from the module passes through as "not stored"; only an exception becomes a
        // CredentialError.
        return secret_service_->save(item, token);
    } catch (...) {
        vault_fail(SECRET_SERVICE_WRITE_FAILED);
    }
}

std::optional<std::string> CredentialVault::load_secret_service(const std::string& item) const {
    std::optional<std::string> stored;
    try {
        stored = secret_service_->load(item);
    } catch (...) {
        vault_fail(SECRET_SERVICE_READ_FAILED);
    }
    // A value this vault would never have saved is no session: the sign-in
    // asks again, and the next save replaces it.
    if (stored && (stored->empty() || stored->size() > MAX_TOKEN_BYTES || !is_valid_utf8(*stored))) {
        // The rejected value may still be a secret, so its bytes are overwritten before none is
        // returned.
        wipe(*stored);
        return std::nullopt;
    }
    return stored;
}

bool CredentialVault::remove_secret_service(const std::string& item) const {
    try {
        // False covers both a missing secret and a service that cannot be used, so it does not
        // prove that nothing is stored.
        return secret_service_->remove(item);
    } catch (...) {
        vault_fail(SECRET_SERVICE_DELETE_FAILED);
    }
}

}  // namespace lorvane::account
