#pragma once

// The fixed folders and files below a profile root, the folder of each
// account and the public cache folder of each server origin. Pure path
// arithmetic: nothing here creates, moves or removes anything; the unit that
// writes a file creates its folder itself.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::runtime {

inline constexpr std::string_view ACCOUNT_USER_ID_REQUIRED = "Expected an account user id";

// The first 24 lower-case hexadecimal digits of the SHA-256 of the origin, "|"
// and the user id as text. The user id is the server's "id" of the account: an
// integer (written in plain decimal digits) or non-empty text (used as it
// is), so 42 and "42" name the same account. Anything else (absent, null,
// empty text, a float, a boolean, a container) is a ValueError
// ACCOUNT_USER_ID_REQUIRED: such ids would let several accounts of a server
// share one folder, or one account use two.
[[nodiscard]] std::string account_identity(std::string_view origin, const Value& user_id);

// One account's folder below the profile root.
class AccountProfilePaths {
public:
    AccountProfilePaths(std::string identity, std::filesystem::path root);

    [[nodiscard]] const std::string& identity() const noexcept { return identity_; }
    [[nodiscard]] const std::filesystem::path& root() const noexcept { return root_; }
    // The account's match store.
    [[nodiscard]] std::filesystem::path database() const { return root_ / "matches.sqlite3"; }
    // The downloaded Fealt network packages.
    [[nodiscard]] std::filesystem::path fealt_packages() const { return root_ / "fealt_network_packages"; }

    friend bool operator==(const AccountProfilePaths&, const AccountProfilePaths&) = default;

private:
    std::string identity_;
    std::filesystem::path root_;
};

// The profile root with the application's assets folder.
class ProfilePaths {
public:
    // assets defaults to the package assets folder.
    explicit ProfilePaths(std::filesystem::path root, std::optional<std::filesystem::path> assets = std::nullopt);

    [[nodiscard]] const std::filesystem::path& root() const noexcept { return root_; }
    [[nodiscard]] const std::filesystem::path& assets() const noexcept { return assets_; }

    // Card metadata caches and the collection files.
    [[nodiscard]] std::filesystem::path collection() const { return root_ / "card_collection"; }
    // Cached 256-pixel card art.
    [[nodiscard]] std::filesystem::path card_art() const { return root_ / "card_art" / "enUS" / "256x"; }
    // Downloaded installers.
    [[nodiscard]] std::filesystem::path updates() const { return root_ / "updates"; }
    // The lock file of match detection.
    [[nodiscard]] std::filesystem::path capture_lock() const { return root_ / "capture.lock"; }

    // The folder of one account of one account-server origin (see
    // account_identity for the accepted user ids).
    [[nodiscard]] AccountProfilePaths account(std::string_view origin, const Value& user_id) const;
    // The public HTTP cache of one server origin: "http_cache" and the first 24
    // hexadecimal digits of the SHA-256 of the origin.
    [[nodiscard]] std::filesystem::path public_cache(std::string_view origin) const;

    friend bool operator==(const ProfilePaths&, const ProfilePaths&) = default;

private:
    std::filesystem::path root_;
    std::filesystem::path assets_;
};

// The ProfilePaths of a profile root (assets default to the package folder).
[[nodiscard]] ProfilePaths resolve_profile_paths(std::filesystem::path root,
                                                 std::optional<std::filesystem::path> assets_root = std::nullopt);

}  // namespace lorvane::runtime
