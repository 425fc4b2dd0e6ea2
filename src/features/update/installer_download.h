#pragma once

// Fetches the installer of a verified release into the download folder and
// checks files against the signed entry. Nothing here retries.

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string_view>

#include "base/value.h"

namespace lorvane::net {
class HttpsTransport;
}

namespace lorvane::update {

inline constexpr std::string_view INSTALLER_REDIRECTED = "Installer redirected to another origin";
inline constexpr std::string_view INSTALLER_TOO_LARGE = "Installer exceeds the signed size";
inline constexpr std::string_view INSTALLER_SIZE_MISMATCH = "Installer size does not match the signed release";
inline constexpr std::string_view INSTALLER_HASH_MISMATCH = "Installer hash does not match the signed release";
inline constexpr std::string_view INSTALLER_STOPPED = "Installer download stopped";
inline constexpr std::string_view INSTALLER_USER_AGENT = "Lorvane-Updater";
inline constexpr std::size_t INSTALLER_BLOCK = 1048576;

// Moves the finished download over the target (std::filesystem::rename by
// default); it reports failures as std::filesystem::filesystem_error.
using RenameFile = std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)>;

// Downloads the release's installer into the folder and returns the target
// path once it matches the signed size and SHA-256. Progress gets a whole
// percentage after every block written. A stop request ends the download with
// INSTALLER_STOPPED. On any failure no temporary file is left and an existing
// target is unchanged.
[[nodiscard]] std::filesystem::path download_installer(const Value& release, const std::filesystem::path& folder,
                                                       const net::HttpsTransport* transport = nullptr,
                                                       std::function<void(int)> progress = {},
                                                       std::stop_token stop = {}, RenameFile rename = {});

// Fails unless the file has the release's signed size and SHA-256.
void verify_installer(const std::filesystem::path& path, const Value& release);

}  // namespace lorvane::update
