// Release envelopes: the envelope reader, the canonical signing bytes and the
// verification rules in their order. The bytes that sign a payload read back
// to a payload with the same bytes and the same plain value. An envelope is
// verified as it came (its signature is almost never valid) and once more
// signed with this process's own key, so that every later rule runs: a
// correctly signed envelope is never refused as badly signed, every refusal
// carries one of the verification texts, and an offered release is newer
// than the running version, with an installer size, hash and address that
// pass their rules.

#include <optional>
#include <string>

#include "base/base64.h"
#include "base/text.h"
#include "base/utf8.h"
#include "features/update/release.h"
#include "features/update/release_json.h"
#include "fuzz_input.h"
#include "support/ed25519_keys.h"

namespace {

namespace update = lorvane::update;
using lorvane::Value;
using lorvane::fuzz::require;
using update::ReleaseJson;

constexpr std::string_view RUNNING_VERSION = "1.2.18";

const lorvane::test::Ed25519Key& signing_key() {
    static const lorvane::test::Ed25519Key key;
    return key;
}

const std::string& public_key() {
    static const std::string key = signing_key().public_key_base64();
    return key;
}

// The canonical bytes, or nothing when the payload cannot be signed.
std::optional<std::string> canonical(const ReleaseJson& json) {
    try {
        return update::signing_bytes(json);
    } catch (const update::UpdateError& error) {
        require(std::string_view(error.what()) == update::SIGNATURE_INVALID, "an unsignable payload is a bad signature");
        return std::nullopt;
    }
}

void signing_round_trip(const ReleaseJson& json) {
    const std::optional<std::string> bytes = canonical(json);
    if (!bytes) return;
    require(lorvane::is_valid_utf8(*bytes), "signing bytes are UTF-8");
    const ReleaseJson again = update::parse_release_json(*bytes);
    require(update::signing_bytes(again) == *bytes, "signing bytes are their own canonical form");
    require(update::release_value(again) == update::release_value(json), "signing bytes keep the payload's value");
}

// The envelope with its "signature" member (the one the reader takes) made by
// this process's key over the payload; nothing when it cannot be signed.
std::optional<ReleaseJson> signed_again(const ReleaseJson& envelope) {
    const ReleaseJson* payload = envelope.find("payload");
    if (payload == nullptr) return std::nullopt;
    const std::optional<std::string> bytes = canonical(*payload);
    if (!bytes) return std::nullopt;
    ReleaseJson copy = envelope;
    ReleaseJson signature;
    signature.kind = ReleaseJson::Kind::string;
    signature.text = lorvane::base64_encode(signing_key().sign(*bytes));
    bool replaced = false;
    for (std::size_t i = copy.names.size(); i > 0 && !replaced; --i) {
        if (copy.names[i - 1] == "signature") {
            copy.items[i - 1] = signature;
            replaced = true;
        }
    }
    if (!replaced) {
        copy.names.emplace_back("signature");
        copy.items.push_back(signature);
    }
    return copy;
}

void offered(const Value& release, std::string_view platform) {
    require(release.is_map(), "a release is a mapping");
    require(update::release_version_tuple(release["version"]) > update::version_tuple(RUNNING_VERSION),
            "an offered release is newer");
    const Value& size = release["size"];
    require(size.is_int() && size.as_int() > 0 && size.as_int() <= update::MAX_INSTALLER_BYTES,
            "an offered installer size is in range");
    const Value& hash = release["sha256"];
    require(hash.is_string() && hash.as_string().size() == 64 &&
                hash.as_string().find_first_not_of("0123456789abcdef") == std::string::npos,
            "an offered installer hash is lower-case hex");
    const std::string folder = platform == "darwin" ? "/releases/macos/" : "/releases/windows/";
    const Value& url = release["url"];
    require(url.is_string() && lorvane::ascii_lower(url.as_string().substr(0, 8)) == "https://" &&
                url.as_string().find(folder) != std::string::npos,
            "an offered installer address is https under its folder");
}

void verify(const ReleaseJson& envelope, bool signed_here) {
    struct Machine {
        std::string_view platform;
        std::string_view architecture;
    };
    for (const Machine machine : {Machine{"win32", ""}, Machine{"darwin", "arm64"}, Machine{"darwin", "x86_64"}}) {
        const std::string url = update::release_manifest_url(update::UPDATE_MANIFEST_URL, machine.platform,
                                                             machine.architecture);
        std::optional<Value> release;
        try {
            release = update::verify_manifest(envelope, public_key(), RUNNING_VERSION, url, machine.platform,
                                              machine.architecture);
        } catch (const update::UpdateError& error) {
            const std::string_view text = error.what();
            require(text == update::SIGNATURE_INVALID || text == update::INVALID_IDENTITY ||
                        text == update::INVALID_VERSION || text == update::PLATFORM_MISMATCH ||
                        text == update::INVALID_INSTALLER_URL || text == update::INVALID_INSTALLER_SIZE ||
                        text == update::INVALID_INSTALLER_HASH,
                    "a refused envelope carries a verification text");
            require(!(signed_here && text == update::SIGNATURE_INVALID), "a correctly signed envelope is signed");
            continue;
        }
        if (release) offered(*release, machine.platform);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = lorvane::fuzz::as_text(data, size);
    ReleaseJson envelope;
    try {
        envelope = update::parse_release_json(bytes);
    } catch (const lorvane::ValueError&) {
        return 0;
    }
    signing_round_trip(envelope);
    if (const ReleaseJson* payload = envelope.find("payload")) signing_round_trip(*payload);
    verify(envelope, false);
    if (const std::optional<ReleaseJson> resigned = signed_again(envelope)) verify(*resigned, true);
    return 0;
}
