#pragma once

// Release constants, the signed release envelope and its verification, and
// the one bounded read of the envelope from the release server.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/value.h"
#include "features/update/release_json.h"

namespace lorvane::net {
class HttpsTransport;
}

namespace lorvane::update {

// The running application's version.
extern const std::string_view VERSION;
// The address of the stable envelope on the release server.
extern const std::string_view UPDATE_MANIFEST_URL;
// The release-signing public key (32 bytes, standard base64); empty when the
// build was not given one.
extern const std::string_view UPDATE_PUBLIC_KEY;

// The environment variable naming a file that holds the release-signing key
// a development build trusts instead of the build's own (the development
// stand-in's throwaway signer).
inline constexpr std::string_view DEVELOPMENT_UPDATE_KEY_VARIABLE = "LORVANE_DEV_UPDATE_KEY_FILE";
// Largest key file that is read.
inline constexpr std::size_t DEVELOPMENT_UPDATE_KEY_FILE_BYTES = 1024;

// The release-signing key the updater trusts: in a development build with
// LORVANE_DEV_UPDATE_KEY_FILE set, the text of that file without surrounding
// white space (empty when the file cannot be read or is longer than 1024
// bytes, so updates stay off); otherwise UPDATE_PUBLIC_KEY. A packaged build
// never reads the variable.
[[nodiscard]] std::string update_public_key();

inline constexpr std::int64_t MAX_INSTALLER_BYTES = 1073741824;
inline constexpr std::int64_t MAX_MANIFEST_BYTES = 65536;
inline constexpr std::string_view MANIFEST_PATH = "/releases/stable.json";

inline constexpr std::string_view SIGNING_KEY_NOT_CONFIGURED = "Release signing key has not been configured";
inline constexpr std::string_view MANIFEST_TOO_LARGE = "Release manifest is too large";
inline constexpr std::string_view SIGNATURE_INVALID = "Release signature is invalid";
inline constexpr std::string_view INVALID_IDENTITY = "Invalid release identity";
inline constexpr std::string_view INVALID_VERSION = "Invalid release version";
inline constexpr std::string_view PLATFORM_MISMATCH = "Release does not match this platform or architecture";
inline constexpr std::string_view INVALID_INSTALLER_URL = "Invalid installer URL";
inline constexpr std::string_view INVALID_INSTALLER_SIZE = "Invalid installer size";
inline constexpr std::string_view INVALID_INSTALLER_HASH = "Invalid installer hash";
inline constexpr std::string_view UPDATES_UNAVAILABLE = "Automatic updates are unavailable for this platform";

// Every refusal of the updater.
class UpdateError : public Error {
public:
    using Error::Error;
    explicit UpdateError(std::string_view text) : Error(std::string(text)) {}
    [[nodiscard]] std::string_view kind() const noexcept override { return "UpdateError"; }
};

using VersionTuple = std::array<int, 3>;

// The envelope address of the platform ("win32", or "darwin" with "arm64" or
// "x86_64"); UPDATES_UNAVAILABLE otherwise.
[[nodiscard]] std::string release_manifest_url(std::string_view base, std::string_view platform,
                                               std::string_view architecture = {});

// Three groups of 1 to 5 digits joined by "."; INVALID_VERSION otherwise.
[[nodiscard]] VersionTuple version_tuple(std::string_view text);
// The same for a value, which must be text.
[[nodiscard]] VersionTuple release_version_tuple(const Value& text);

// The installer's file name for the platform and architecture.
[[nodiscard]] std::string release_filename(const Value& payload, std::string_view platform = "win32",
                                           std::string_view architecture = {});

// The canonical bytes the signature covers; SIGNATURE_INVALID when the
// payload cannot be signed (a non-finite number, a lone surrogate, a repeated
// member name).
[[nodiscard]] std::string signing_bytes(const ReleaseJson& payload);

// One bounded GET of the envelope. The transport defaults to the shared one.
[[nodiscard]] ReleaseJson fetch_release_manifest(const std::string& url, std::string_view running_version,
                                                 const net::HttpsTransport* transport = nullptr);

// The release when the envelope is valid and newer than the running version,
// nothing when valid and not newer; an UpdateError otherwise.
[[nodiscard]] std::optional<Value> verify_manifest(const ReleaseJson& envelope, std::string_view public_key,
                                                   std::string_view running_version, std::string_view envelope_url,
                                                   std::string_view platform = "win32",
                                                   std::string_view architecture = {});
// The same over envelope text (a parse failure keeps the reader's text).
[[nodiscard]] std::optional<Value> verify_manifest(std::string_view envelope_bytes, std::string_view public_key,
                                                   std::string_view running_version, std::string_view envelope_url,
                                                   std::string_view platform = "win32",
                                                   std::string_view architecture = {});

// SIGNING_KEY_NOT_CONFIGURED for an empty key (before any request), else the
// envelope fetched and verified.
[[nodiscard]] std::optional<Value> check_release(const std::string& url, std::string_view public_key,
                                                 std::string_view running_version,
                                                 const net::HttpsTransport* transport = nullptr,
                                                 std::string_view platform = "win32",
                                                 std::string_view architecture = {});

}  // namespace lorvane::update
