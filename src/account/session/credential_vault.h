#pragma once

// The one signed session token of each account-server origin, kept in the
// operating system's credential store: a generic credential of the Windows
// Credential Manager, a generic password of the macOS Keychain, or on Linux a
// secret of the freedesktop Secret Service. There is no other place, and on a
// platform without one of these nothing is stored at all. The vault keeps no
// token after a call: its own copies are wiped before release.

#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "runtime/profile/platform_paths.h"

namespace lorvane::account {

inline constexpr std::uint32_t CRED_TYPE_GENERIC = 1;
inline constexpr std::uint32_t CRED_PERSIST_LOCAL_MACHINE = 2;
inline constexpr std::uint32_t ERROR_NOT_FOUND = 1168;
// Largest token, in UTF-8 bytes, that is saved or accepted when read.
inline constexpr std::size_t MAX_TOKEN_BYTES = 4096;

inline constexpr std::string_view CREDENTIAL_ITEM_PREFIX = "Lorvane Session @ ";
inline constexpr std::string_view CREDENTIAL_COMMENT = "Lorvane signed JWS session";
inline constexpr std::string_view CREDENTIAL_USER_NAME = "Lorvane";

inline constexpr std::string_view TOKEN_INVALID = "Invalid Lorvane session token";
inline constexpr std::string_view TOKEN_INVALID_SIZE = "Invalid Lorvane session token size";
inline constexpr std::string_view TOKEN_EMPTY = "Cannot save an empty Lorvane session token";
inline constexpr std::string_view TOKEN_TOO_LARGE = "Lorvane session token is unexpectedly large";
inline constexpr std::string_view KEYCHAIN_WRITE_FAILED = "macOS Keychain write failed";
inline constexpr std::string_view KEYCHAIN_READ_FAILED = "macOS Keychain read failed";
inline constexpr std::string_view KEYCHAIN_DELETE_FAILED = "macOS Keychain delete failed";
// Followed by the Windows error code in decimal and ")".
inline constexpr std::string_view WINDOWS_WRITE_FAILED_PREFIX = "Windows Credential Manager write failed (";
inline constexpr std::string_view WINDOWS_READ_FAILED_PREFIX = "Windows Credential Manager read failed (";
inline constexpr std::string_view WINDOWS_DELETE_FAILED_PREFIX = "Windows Credential Manager delete failed (";
inline constexpr std::string_view SAVED_TOO_LARGE = "Saved Lorvane credential is unexpectedly large";
inline constexpr std::string_view SAVED_INVALID = "Saved Lorvane credential is invalid";
inline constexpr std::string_view SECRET_SERVICE_WRITE_FAILED = "Secret Service write failed";
inline constexpr std::string_view SECRET_SERVICE_READ_FAILED = "Secret Service read failed";
inline constexpr std::string_view SECRET_SERVICE_DELETE_FAILED = "Secret Service delete failed";
// A vault for macOS or Windows made without that platform's interface.
inline constexpr std::string_view VAULT_BACKEND_MISSING = "Credential store interface missing";

class CredentialError : public Error {
public:
    using Error::Error;
    [[nodiscard]] std::string_view kind() const noexcept override { return "CredentialError"; }
};

// Overwrites the bytes before they are released.
void wipe(std::string& secret) noexcept;

// The fields of a Windows CREDENTIALW record, in the record's order, with
// names as UTF-8. The blob is wiped when the record goes away.
struct WindowsCredential {
    WindowsCredential() = default;
    WindowsCredential(const WindowsCredential&) = default;
    WindowsCredential& operator=(const WindowsCredential&) = default;
    ~WindowsCredential() {
        if (credential_blob) wipe(*credential_blob);
    }

    std::uint32_t flags = 0;
    std::uint32_t type = 0;
    std::string target_name;
    std::optional<std::string> comment;
    // FILETIME as one 64-bit count; Windows fills it on write.
    std::uint64_t last_written = 0;
    std::uint32_t credential_blob_size = 0;
    // None: the record has no blob.
    std::optional<std::string> credential_blob;
    std::uint32_t persist = 0;
    std::uint32_t attribute_count = 0;
    // The Attributes array: the vault's items never have one.
    std::nullptr_t attributes = nullptr;
    std::optional<std::string> target_alias;
    std::optional<std::string> user_name;

    friend bool operator==(const WindowsCredential&, const WindowsCredential&) = default;
};

// Windows Credential Manager: CredWriteW, CredReadW, CredDeleteW and CredFree
// of Advapi32, each result with the thread's last error read right after the call.
class WindowsCredentialApi {
public:
    // A credential that CredReadW handed out; letting go of it releases it
    // with CredFree, exactly once.
    using Held = std::unique_ptr<const WindowsCredential, std::function<void(const WindowsCredential*)>>;

    struct Status {
        bool ok = false;
        std::uint32_t last_error = 0;
    };
    struct ReadResult {
        // The credential, or null with the failure's last error.
        Held credential;
        std::uint32_t last_error = 0;
    };

    virtual ~WindowsCredentialApi() = default;
    // CredWriteW(credential, flags 0).
    [[nodiscard]] virtual Status write(const WindowsCredential& credential) = 0;
    // CredReadW(target, CRED_TYPE_GENERIC, flags 0).
    [[nodiscard]] virtual ReadResult read(const std::string& target) = 0;
    // CredDeleteW(target, CRED_TYPE_GENERIC, flags 0).
    [[nodiscard]] virtual Status remove(const std::string& target) = 0;
};

// The macOS Keychain, opened directly (never a discovery of whatever store is
// configured): generic passwords with service = item name and account
// "Lorvane". Each operation throws on a refusal.
class KeychainModule {
public:
    virtual ~KeychainModule() = default;
    // Creates or replaces the password; true.
    virtual bool save(const std::string& item, std::string_view token) = 0;
    // The password bytes, or none when there is no such item.
    [[nodiscard]] virtual std::optional<std::string> load(const std::string& item) = 0;
    // False when there is no such item, else deletes it and gives true.
    virtual bool remove(const std::string& item) = 0;
};

// The freedesktop Secret Service of a Linux desktop (GNOME Keyring, KDE
// Wallet and others): one secret per item name, labelled with it, in the
// default collection. A service that is not there, cannot be reached in time,
// or whose collection is locked or missing stores nothing and holds nothing:
// save gives false, load none, remove false. Any other refusal throws.
class SecretServiceModule {
public:
    virtual ~SecretServiceModule() = default;
    // Creates or replaces the secret; true when stored.
    virtual bool save(const std::string& item, std::string_view token) = 0;
    // The bytes of this application's secret, or none.
    [[nodiscard]] virtual std::optional<std::string> load(const std::string& item) = 0;
    // False when there is no such secret, else deletes it and gives true.
    virtual bool remove(const std::string& item) = 0;
};

class CredentialVault {
public:
    // The interfaces must outlive the vault; the one of macOS or Windows must
    // be given (VAULT_BACKEND_MISSING, a StateError, otherwise). On any other
    // platform the Secret Service is used when one is given.
    explicit CredentialVault(runtime::Platform platform = runtime::current_platform(),
                             WindowsCredentialApi* windows = nullptr, KeychainModule* keychain = nullptr,
                             SecretServiceModule* secret_service = nullptr);

    // Stores or replaces the origin's item; true when stored, false where no
    // credential store keeps it. Failures: CredentialError.
    bool save(std::string_view origin, std::string_view token) const;
    // The saved token, or none.
    [[nodiscard]] std::optional<std::string> load(std::string_view origin) const;
    // True when an item was removed, false when there was none.
    bool remove(std::string_view origin) const;

    // "Lorvane Session @ " + the origin's authority as written, after white
    // space at both ends and every trailing "/" are removed; the whole
    // trimmed text when it has no authority.
    [[nodiscard]] static std::string item_name(std::string_view origin);

private:
    bool save_windows(const std::string& item, std::string_view token) const;
    [[nodiscard]] std::optional<std::string> load_windows(const std::string& item) const;
    bool remove_windows(const std::string& item) const;
    bool save_keychain(const std::string& item, std::string_view token) const;
    [[nodiscard]] std::optional<std::string> load_keychain(const std::string& item) const;
    bool remove_keychain(const std::string& item) const;
    bool save_secret_service(const std::string& item, std::string_view token) const;
    [[nodiscard]] std::optional<std::string> load_secret_service(const std::string& item) const;
    bool remove_secret_service(const std::string& item) const;

    runtime::Platform platform_;
    WindowsCredentialApi* windows_;
    KeychainModule* keychain_;
    SecretServiceModule* secret_service_;
};

}  // namespace lorvane::account
