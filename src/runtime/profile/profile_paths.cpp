/*
 * Turns a profile root, a server origin and a user id into folder paths. An account's folder name
 * is a shortened SHA-256 of origin and id, so the same pair leads to the same folder on every run,
 * and a public cache folder is named the same way from the origin alone.
 */
#include "runtime/profile/profile_paths.h"

#include <utility>

#include "base/error.h"
#include "base/sha256.h"
#include "runtime/profile/artwork_assets.h"

namespace lorvane::runtime {

namespace {

constexpr std::size_t IDENTITY_LENGTH = 24;

std::string short_digest(std::string_view text) { return sha256_hex(text).substr(0, IDENTITY_LENGTH); }

std::string user_id_text(const Value& user_id) {
    if (user_id.is_int()) return std::to_string(user_id.as_int());
    if (user_id.is_string() && !user_id.as_string().empty()) return user_id.as_string();
    throw ValueError(std::string(ACCOUNT_USER_ID_REQUIRED));
}

}  // namespace

std::string account_identity(std::string_view origin, const Value& user_id) {
    std::string text(origin);
    // Without the separator, origin "a1" with id 2 and origin "a" with id 12 would both hash
    // "a12".
    text += '|';
    text += user_id_text(user_id);
    return short_digest(text);
}

AccountProfilePaths::AccountProfilePaths(std::string identity, std::filesystem::path root)
    : identity_(std::move(identity)), root_(std::move(root)) {}

ProfilePaths::ProfilePaths(std::filesystem::path root, std::optional<std::filesystem::path> assets)
    : root_(std::move(root)), assets_(assets ? std::move(*assets) : package_assets_folder()) {}

AccountProfilePaths ProfilePaths::account(std::string_view origin, const Value& user_id) const {
    std::string identity = account_identity(origin, user_id);
    // Built before identity is moved into the result; afterwards the string could be empty.
    auto folder = root_ / identity;
    return AccountProfilePaths(std::move(identity), std::move(folder));
}

std::filesystem::path ProfilePaths::public_cache(std::string_view origin) const {
    return root_ / "http_cache" / short_digest(origin);
}

ProfilePaths resolve_profile_paths(std::filesystem::path root, std::optional<std::filesystem::path> assets_root) {
    return ProfilePaths(std::move(root), std::move(assets_root));
}

}  // namespace lorvane::runtime
