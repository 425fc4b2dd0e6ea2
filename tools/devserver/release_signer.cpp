/*
 * Keeps one Ed25519 key in a state folder and uses it to sign release envelopes for Windows and
 * two macOS architectures. Constructing the signer loads or creates the key and writes its public
 * half beside it, so a reader of that file can check whatever the signer later signs. Each call of
 * releases() builds the installers and envelopes afresh from the given origin, changing neither
 * the key nor the disk.
 */
#include "devserver/release_signer.h"

#include <system_error>
#include <vector>

#include "base/atomic_file.h"
#include "base/base64.h"
#include "base/json.h"
#include "base/sha256.h"
#include "features/update/release.h"
#include "features/update/release_json.h"
#include "support/fixtures.h"

namespace lorvane::devserver {

namespace {

// An existing key file is reused, so the public key stays the same from one start to the next. The
// error_code overload of exists() returns false instead of throwing when the check fails, which
// leads to the branch that makes a new key.
test::Ed25519Key release_key_of(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / RELEASE_PRIVATE_KEY_FILE;
    std::error_code error;
    if (std::filesystem::exists(file, error)) return test::Ed25519Key::from_private_pem(test::read_file(file));
    test::Ed25519Key key;
    // Creating the parent folders here lets the constructor write the public key into the same
    // folder without asking for that itself.
    write_file_atomically(file, key.private_pem(), {.mode = 0600U, .create_parents = true});
    return key;
}

struct ReleaseTarget {
    std::string platform;
    std::string architecture;  // macOS only
};

}  // namespace

DevReleaseSigner::DevReleaseSigner(const std::filesystem::path& state_folder)
    : key_(release_key_of(state_folder)), public_key_file_(state_folder / RELEASE_PUBLIC_KEY_FILE) {
    // Written on every construction, so the public file matches the private key even after being
    // deleted or edited.
    write_file_atomically(public_key_file_, key_.public_key_base64() + "\n");
}

std::map<std::string, DevRelease> DevReleaseSigner::releases(const std::string& origin) const {
    const std::string version(update::VERSION);
    std::map<std::string, DevRelease> out;
    for (const ReleaseTarget& target : std::vector<ReleaseTarget>{{"win32", ""}, {"darwin", "arm64"},
                                                                  {"darwin", "x86_64"}}) {
        const bool mac = target.platform == "darwin";
        // With version 1.2.18 the names are Lorvane-1.2.18-macOS-arm64-preview.zip and
        // Lorvane-Setup-1.2.18.exe.
        const std::string file = mac ? "Lorvane-" + version + "-macOS-" + target.architecture + "-preview.zip"
                                     : "Lorvane-Setup-" + version + ".exe";
        DevRelease release;
        release.envelope_path = update::release_manifest_url(std::string(update::MANIFEST_PATH), target.platform,
                                                             target.architecture);
        release.installer_path = std::string(mac ? "/releases/macos/" : "/releases/windows/") + file;
        // Must be set before the payload, whose size and sha256 are taken from these bytes. The
        // file name in the text gives each target a different digest.
        release.installer = "Lorvane development stand-in installer " + file + "\n";
        std::vector<Value::Entry> payload{
            {"schema_version", 1},
            {"product", "Lorvane"},
            {"channel", "stable"},
            {"version", version},
            {"platform", target.platform},
        };
        if (mac) {
            payload.emplace_back("architecture", target.architecture);
            payload.emplace_back("filename", file);
        }
        // The path begins with a slash, so the origin has to come without a trailing one.
        payload.emplace_back("url", origin + release.installer_path);
        payload.emplace_back("size", static_cast<std::int64_t>(release.installer.size()));
        payload.emplace_back("sha256", sha256_hex(release.installer));
        const Value payload_value = Value::map(std::move(payload));
        // Signed over the updater's own canonical bytes of the payload.
        const std::string signature =
            base64_encode(key_.sign(update::signing_bytes(update::parse_release_json(write_json(payload_value)))));
        // Embeds the same payload_value that was signed; a change to the payload between the two
        // steps would break the signature.
        release.envelope =
            write_json(Value::map({{"payload", payload_value}, {"signature", signature}}), JsonFormat::compact());
        // The pair builds its key before its value, so the path is copied before release is moved
        // from.
        out.emplace(release.envelope_path, std::move(release));
    }
    return out;
}

}  // namespace lorvane::devserver
