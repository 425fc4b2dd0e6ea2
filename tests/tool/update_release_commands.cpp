// update keygen --private FILE: makes an Ed25519 key pair, writes the private
// key as PEM and prints the public key in base64.
// update sign --private FILE --payload FILE: prints an envelope of the
// payload signed with the key.
// update signing-bytes --payload FILE: the payload's canonical bytes.
// update verify-release --envelope FILE --key B64 --version V --url URL
// [--platform P --arch A]: one JSON line, the release or null.
#include <fstream>
#include <iostream>
#include <sstream>

#include "base/base64.h"
#include "base/json.h"
#include "features/update/release.h"
#include "features/update/release_json.h"
#include "support/ed25519_keys.h"
#include "tool/update_commands.h"

namespace lorvane::tool {

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("Cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int keygen(const Args& args) {
    const auto flags = update_flags(args, {"private"});
    if (!flags || !flags->contains("private")) return update_usage("keygen --private FILE");
    const test::Ed25519Key key;
    key.write_private_pem(flags->at("private"));
    std::cout << key.public_key_base64() << '\n';
    return 0;
}

int sign(const Args& args) {
    const auto flags = update_flags(args, {"private", "payload"});
    if (!flags || flags->size() != 2) return update_usage("sign --private FILE --payload FILE");
    const auto key = test::Ed25519Key::from_private_pem(read_file(flags->at("private")));
    const std::string payload = read_file(flags->at("payload"));
    const std::string bytes = update::signing_bytes(update::parse_release_json(payload));
    std::cout << "{\"payload\": " << bytes << ", \"signature\": \"" << base64_encode(key.sign(bytes)) << "\"}\n";
    return 0;
}

int signing_bytes(const Args& args) {
    const auto flags = update_flags(args, {"payload"});
    if (!flags || !flags->contains("payload")) return update_usage("signing-bytes --payload FILE");
    std::cout << update::signing_bytes(update::parse_release_json(read_file(flags->at("payload"))));
    return 0;
}

int verify_release(const Args& args) {
    const auto flags = update_flags(args, {"envelope", "key", "version", "url", "platform", "arch"});
    if (!flags || !flags->contains("envelope") || !flags->contains("key") || !flags->contains("version") ||
        !flags->contains("url")) {
        return update_usage("verify-release --envelope FILE --key B64 --version V --url URL [--platform P --arch A]");
    }
    const std::string platform = flags->contains("platform") ? flags->at("platform") : "win32";
    const std::string architecture = flags->contains("arch") ? flags->at("arch") : "";
    const std::string envelope = read_file(flags->at("envelope"));
    const auto release = update::verify_manifest(std::string_view(envelope), flags->at("key"), flags->at("version"),
                                                 flags->at("url"), platform, architecture);
    std::cout << (release ? write_json(*release, JsonFormat::compact()) : "null") << '\n';
    return 0;
}

}  // namespace

}  // namespace lorvane::tool

LORVANE_UPDATE_SUBCOMMAND("keygen", lorvane::tool::keygen);
LORVANE_UPDATE_SUBCOMMAND("sign", lorvane::tool::sign);
LORVANE_UPDATE_SUBCOMMAND("signing-bytes", lorvane::tool::signing_bytes);
LORVANE_UPDATE_SUBCOMMAND("verify-release", lorvane::tool::verify_release);
