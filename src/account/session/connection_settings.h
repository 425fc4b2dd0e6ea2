#pragma once

// Which account server and which public data server the client talks to: the
// one origin rule every server client applies, and the file connection.json
// in the profile root that keeps the user's choice. Nothing here is secret.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace lorvane::account {

inline constexpr std::string_view ORIGIN_NEEDS_HTTPS = "Use HTTPS for an online server; HTTP is only allowed on localhost";
inline constexpr std::string_view ORIGIN_NOT_PLAIN = "Use a plain server address without credentials or query parameters";
inline constexpr std::string_view ORIGIN_HAS_PATH = "Use the server origin without a path";

// The sign-in callback address that older versions stored as their server.
inline constexpr std::string_view LEGACY_CALLBACK_PATH = "/auth/battlenet/callback";
inline constexpr std::string_view CONNECTION_FILE_NAME = "connection.json";
inline constexpr std::string_view CONNECTION_TEMP_PREFIX = ".connection-";
inline constexpr unsigned CONNECTION_FILE_MODE = 0600;

// The build's origins of the account server and the public data server (the
// CMake cache variables LORVANE_DEFAULT_SERVER and LORVANE_DEFAULT_PUBLIC_SERVER).
extern const std::string_view DEFAULT_SERVER;
extern const std::string_view DEFAULT_PUBLIC_SERVER;

class OriginValidationError : public ValueError {
public:
    using ValueError::ValueError;
    [[nodiscard]] std::string_view kind() const noexcept override { return "OriginValidationError"; }
};

// The origin without white space at both ends and without trailing "/" (and
// without the old callback path): https anywhere, http only to localhost,
// 127.0.0.1 or [::1]; never user information, a query, a fragment or another
// path. Scheme, host letter case and port stay as written.
[[nodiscard]] std::string normalize_server_origin(std::string_view text);

// The public default of the shell: the value of LORVANE_PUBLIC_URL (read by
// the caller) without white space at both ends when that is not empty, else
// DEFAULT_PUBLIC_SERVER.
[[nodiscard]] std::string default_public_server(std::string_view env_value);

struct ConnectionSettings {
    std::string server;
    std::string public_server;

    friend bool operator==(const ConnectionSettings&, const ConnectionSettings&) = default;
};

class ConnectionSettingsRepository {
public:
    // The defaults are normalised here; one that breaks the origin rule is
    // an OriginValidationError.
    explicit ConnectionSettingsRepository(std::filesystem::path profile_root,
                                          std::string_view default_server = DEFAULT_SERVER,
                                          std::string_view default_public = DEFAULT_PUBLIC_SERVER);

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
    [[nodiscard]] const ConnectionSettings& defaults() const noexcept { return defaults_; }

    // Each origin of the file when it is non-blank text that passes the rule,
    // else its default. Never fails.
    [[nodiscard]] ConnectionSettings load() const;
    // Writes both normalised origins; a refused origin raises before anything
    // is written.
    ConnectionSettings save(const ConnectionSettings& settings) const;
    // Writes the normalised server and keeps the file's public origin when it
    // is valid; the result carries the default public origin otherwise.
    ConnectionSettings save_server(std::string_view server) const;

private:
    void write(const std::string& server, const std::string* public_server) const;

    std::filesystem::path path_;
    ConnectionSettings defaults_;
};

}  // namespace lorvane::account
