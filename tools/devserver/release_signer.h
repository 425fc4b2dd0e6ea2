#pragma once

// The development server's release signer: a throwaway Ed25519 key kept in
// the state folder (the private key in release-key.pem, readable by the
// owner only; its public key, in the standard base64 the updater reads, in
// release-key.pub), and the signed release envelopes of the running version
// with their installers. A development build trusts the key only when
// LORVANE_DEV_UPDATE_KEY_FILE names release-key.pub; a packaged build never
// does.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "support/ed25519_keys.h"

namespace lorvane::devserver {

inline constexpr std::string_view RELEASE_PRIVATE_KEY_FILE = "release-key.pem";
inline constexpr std::string_view RELEASE_PUBLIC_KEY_FILE = "release-key.pub";

struct DevRelease {
    std::string envelope_path;   // "/releases/stable.json", "/releases/macos/stable-arm64.json", ...
    std::string envelope;        // the signed envelope's JSON text
    std::string installer_path;  // "/releases/windows/Lorvane-Setup-1.2.18.exe", ...
    std::string installer;       // its bytes
};

class DevReleaseSigner {
public:
    // The key of the folder's release-key.pem, or a new one written there
    // (and its public key to release-key.pub).
    explicit DevReleaseSigner(const std::filesystem::path& state_folder);

    [[nodiscard]] std::string public_key_base64() const { return key_.public_key_base64(); }
    [[nodiscard]] const std::filesystem::path& public_key_file() const noexcept { return public_key_file_; }

    // The envelopes of Windows and of both macOS architectures, each naming
    // its installer under the origin; the payload's version is the running
    // application's, so a client of that version finds nothing newer.
    [[nodiscard]] std::map<std::string, DevRelease> releases(const std::string& origin) const;

private:
    test::Ed25519Key key_;
    std::filesystem::path public_key_file_;
};

}  // namespace lorvane::devserver
