/*
 * Fetches the signed release manifest, proves its signature and decides whether it offers this
 * machine a newer installer. check_release downloads and parses the envelope, then verify_manifest
 * rebuilds the canonical bytes of the payload and checks the Ed25519 signature before it trusts a
 * single field. Identity, versions, file name, address, size and hash follow in that order, and
 * the first failure leaves as an UpdateError. An empty optional therefore means a valid manifest
 * that is not newer, never a failed check. The functions share no mutable state; key, platform and
 * running version come in as arguments.
 */
#include "features/update/release.h"

#include <algorithm>
#include <array>
#include <span>
#include <chrono>
#include <cmath>
#include <fstream>
#include <numeric>
#include <vector>

#include "base/base64.h"
#include "base/ed25519.h"
#include "base/text.h"
#include "features/update/release_build.h"
#include "net/https.h"
#include "net/url_parts.h"

namespace lorvane::update {

namespace {

// Adjacent literals join at compile time, so the origin macro has to be a string literal, and one
// without a trailing slash.
constexpr std::string_view MANIFEST_URL_TEXT = LORVANE_RELEASE_ORIGIN_TEXT "/releases/stable.json";

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool is_architecture(std::string_view a) noexcept { return a == "arm64" || a == "x86_64"; }

// A value of another type becomes the empty string, which is_macos_name then refuses like any
// other wrong name.
std::string text_or_empty(const Value& v) { return v.is_string() ? v.as_string() : std::string(); }

const ReleaseJson* member(const ReleaseJson& object, std::string_view name) { return object.find(name); }

// A missing member or one that is not a string counts as a mismatch, so callers need no null check
// of their own.
bool is_text(const ReleaseJson* v, std::string_view expected) {
    return v != nullptr && v->is_string() && v->text == expected;
}

// The name of a macOS zip: "Lorvane-<version>-macOS-<arch>[-r<n>]-preview.zip".
bool is_macos_name(std::string_view name, std::string_view version, std::string_view architecture) {
    const std::string head = "Lorvane-" + std::string(version) + "-macOS-" + std::string(architecture);
    constexpr std::string_view tail = "-preview.zip";
    // The length test keeps head and tail from overlapping; without it the unsigned subtraction on
    // the next line could wrap around.
    if (!name.starts_with(head) || !name.ends_with(tail) || name.size() < head.size() + tail.size()) return false;
    const std::string_view middle = name.substr(head.size(), name.size() - head.size() - tail.size());
    if (middle.empty()) return true;
    if (!middle.starts_with("-r")) return false;
    const std::string_view n = middle.substr(2);
    // The revision is 1 to 9999 without leading zeros: "-r12" passes, while "-r", "-r0", "-r07"
    // and "-r10000" do not.
    return !n.empty() && n.size() <= 4 && n.front() != '0' && std::all_of(n.begin(), n.end(), is_digit);
}

// The cast matters where char is signed: bytes of multi-byte UTF-8 would be negative there,
// compare below 0x20 and be escaped by mistake.
bool needs_escape(char c) noexcept { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }

void put_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!needs_escape(c)) continue;
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                const auto u = static_cast<unsigned char>(c);
                out += "\\u00";
                out.push_back(hex[u >> 4]);
                out.push_back(hex[u & 0xF]);
            }
        }
    }
    out.append(text.substr(run));
    out.push_back('"');
}

[[noreturn]] void unsignable() { throw UpdateError(SIGNATURE_INVALID); }

// Appends the one form of a JSON value that signatures are made over: no blanks, members sorted by
// name, integers as written and other numbers through float_text. So {"b": 1, "a": 2} yields
// {"a":2,"b":1}. Whatever has no such form, such as a lone surrogate, a non-finite number or a
// repeated name, throws SIGNATURE_INVALID.
void put_canonical(std::string& out, const ReleaseJson& json) {
    switch (json.kind) {
        case ReleaseJson::Kind::null: out += "null"; return;
        case ReleaseJson::Kind::boolean: out += json.boolean ? "true" : "false"; return;
        case ReleaseJson::Kind::string:
            if (json.lone_surrogate) unsignable();
            put_string(out, json.text);
            return;
        case ReleaseJson::Kind::number: {
            if (json.non_finite) unsignable();
            if (!json.fraction) {
                // "-0" is the integer 0.
                const bool zero = json.text.find_first_not_of("-0") == std::string::npos;
                out += zero ? "0" : json.text;
                return;
            }
            const double number = literal_double(json.text);
            // A literal too large for a double has no finite form to sign.
            if (!std::isfinite(number)) unsignable();
            out += float_text(number);
            return;
        }
        case ReleaseJson::Kind::array:
            out.push_back('[');
            for (std::size_t i = 0; i < json.items.size(); ++i) {
                if (i > 0) out.push_back(',');
                put_canonical(out, json.items[i]);
            }
            out.push_back(']');
            return;
        case ReleaseJson::Kind::object: {
            // A member name is signed like a value.
            if (json.lone_surrogate) unsignable();
            // Small objects sort on the stack.
            std::array<std::size_t, 16> small{};
            // Declared outside the branch because `order` points into it until the loop below
            // ends.
            std::vector<std::size_t> large;
            std::size_t* first = small.data();
            if (json.items.size() > small.size()) {
                large.resize(json.items.size());
                first = large.data();
            }
            const std::span<std::size_t> order(first, json.items.size());
            std::iota(order.begin(), order.end(), std::size_t{0});
            // Byte order of UTF-8 is code-point order.
            std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return json.names[a] < json.names[b]; });
            out.push_back('{');
            for (std::size_t i = 0; i < order.size(); ++i) {
                if (i > 0) {
                    // Sorting puts equal names side by side, so comparing with the previous one
                    // finds every duplicate. A repeated name would leave open which value was
                    // signed.
                    if (json.names[order[i]] == json.names[order[i - 1]]) unsignable();
                    out.push_back(',');
                }
                put_string(out, json.names[order[i]]);
                out.push_back(':');
                put_canonical(out, json.items[order[i]]);
            }
            out.push_back('}');
            return;
        }
    }
}

// Turns a base64 error into SIGNATURE_INVALID. Both the key and the signature pass through here,
// so a malformed public key is reported the same way as a bad signature.
std::string decode_or_invalid(std::string_view text) {
    try {
        return base64_decode(text);
    } catch (const ValueError&) {
        throw UpdateError(SIGNATURE_INVALID);
    }
}

// Accepts an https address only on the same authority as the manifest, port included, and with
// exactly the expected folder and file name as its path. The scheme may be in any case; authority
// and path must match byte for byte.
bool installer_url_ok(const ReleaseJson* url, std::string_view envelope_url, std::string_view platform,
                      std::string_view name) {
    if (url == nullptr || !url->is_string()) return false;
    const std::string& text = url->text;
    // No user information, no query and no fragment, not even empty ones.
    if (text.find_first_of("@?#") != std::string::npos) return false;
    const net::UrlParts parts = net::split_url(text);
    const net::UrlParts envelope = net::split_url(envelope_url);
    if (!parts.scheme || ascii_lower(*parts.scheme) != "https") return false;
    if (!parts.authority || parts.authority->empty() || !envelope.authority || *parts.authority != *envelope.authority) {
        return false;
    }
    // Anything but darwin means the Windows folder here, which holds because release_filename has
    // already refused other platforms.
    const std::string folder = platform == "darwin" ? "/releases/macos/" : "/releases/windows/";
    return parts.path == folder + std::string(name);
}

bool size_ok(const ReleaseJson* size) {
    if (size == nullptr || !size->is_integer() || size->text.front() == '-') return false;
    // At most ten digits reach stoll, so the conversion cannot overflow 64 bits; the real limit is
    // tested afterwards and is inclusive.
    if (size->text.size() > 10) return false;
    const std::int64_t bytes = std::stoll(size->text);
    return bytes > 0 && bytes <= MAX_INSTALLER_BYTES;
}

// Exactly 64 lowercase hex digits; uppercase ones are refused.
bool hash_ok(const ReleaseJson* hash) {
    return hash != nullptr && hash->is_string() && hash->text.size() == 64 &&
           std::all_of(hash->text.begin(), hash->text.end(),
                       [](char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); });
}

}  // namespace

const std::string_view VERSION = LORVANE_RELEASE_VERSION_TEXT;
const std::string_view UPDATE_MANIFEST_URL = MANIFEST_URL_TEXT;
const std::string_view UPDATE_PUBLIC_KEY = LORVANE_UPDATE_PUBLIC_KEY_TEXT;

// Returns the built-in key unless the development variable names a key file. Once it does, a file
// that is unreadable or too long gives an empty string rather than the built-in key, and
// check_release refuses an empty key.
std::string update_public_key() {
    const std::optional<std::string> file = net::development_variable(DEVELOPMENT_UPDATE_KEY_VARIABLE);
    if (!file) return std::string(UPDATE_PUBLIC_KEY);
    std::ifstream in(*file, std::ios::binary);
    // One byte more than the limit is requested, so an oversized file shows itself by filling the
    // buffer.
    std::string text(DEVELOPMENT_UPDATE_KEY_FILE_BYTES + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets both the fail and the end-of-file flag, which is the
    // normal case. Failure without end of file, as after a failed open, is an error.
    if (in.bad() || (!in && !in.eof())) return {};
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > DEVELOPMENT_UPDATE_KEY_FILE_BYTES) return {};
    return std::string(trim(text));
}

// Windows uses the base address as it is. macOS swaps the last path segment for a file per
// architecture: "/releases/stable.json" becomes "/releases/macos/stable-arm64.json".
std::string release_manifest_url(std::string_view base, std::string_view platform, std::string_view architecture) {
    if (platform == "win32") return std::string(base);
    if (platform == "darwin" && is_architecture(architecture)) {
        const auto slash = base.rfind('/');
        const std::string_view folder = slash == std::string_view::npos ? base : base.substr(0, slash);
        return std::string(folder) + "/macos/stable-" + std::string(architecture) + ".json";
    }
    throw UpdateError(UPDATES_UNAVAILABLE);
}

VersionTuple version_tuple(std::string_view text) {
    VersionTuple parts{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t start = at;
        while (at < text.size() && is_digit(text[at])) ++at;
        const std::size_t length = at - start;
        if (length < 1 || length > 5) throw UpdateError(INVALID_VERSION);
        parts[i] = std::stoi(std::string(text.substr(start, length)));
        if (i < 2) {
            if (at >= text.size() || text[at] != '.') throw UpdateError(INVALID_VERSION);
            ++at;
        }
    }
    if (at != text.size()) throw UpdateError(INVALID_VERSION);
    return parts;
}

VersionTuple release_version_tuple(const Value& text) {
    if (!text.is_string()) throw UpdateError(INVALID_VERSION);
    return version_tuple(std::string_view(text.as_string()));
}

std::string release_filename(const Value& payload, std::string_view platform, std::string_view architecture) {
    // A payload that is not a map gets a null version, which the next check refuses before the
    // other members are looked up.
    const Value& version = payload.is_map() ? payload["version"] : Value();
    (void)release_version_tuple(version);
    const std::string& v = version.as_string();
    const Value& own_platform = payload["platform"];
    // A Windows payload may leave out its platform, and its file name is built from the version. A
    // macOS payload must state platform, architecture and filename, and the stated name is
    // checked, not rebuilt.
    if (platform == "win32" &&
        (!payload.contains("platform") || (own_platform.is_string() && own_platform.as_string() == "win32"))) {
        return "Lorvane-Setup-" + v + ".exe";
    }
    if (platform == "darwin" && is_architecture(architecture) && own_platform.is_string() &&
        own_platform.as_string() == "darwin" && payload["architecture"].is_string() &&
        payload["architecture"].as_string() == architecture) {
        const std::string name = text_or_empty(payload["filename"]);
        if (is_macos_name(name, v, architecture)) return name;
    }
    throw UpdateError(PLATFORM_MISMATCH);
}

// Works from the parsed payload, so blanks and member order in the downloaded text do not affect
// the signature.
std::string signing_bytes(const ReleaseJson& payload) {
    std::string out;
    out.reserve(4096);
    put_canonical(out, payload);
    return out;
}

ReleaseJson fetch_release_manifest(const std::string& url, std::string_view running_version,
                                   const net::HttpsTransport* transport) {
    // Without a transport of the caller's the shared one is used, held in this local while
    // `opener` refers to it.
    const auto shared = transport == nullptr ? net::shared_transport() : nullptr;
    const net::HttpsTransport& opener = transport == nullptr ? *shared : *transport;
    net::Request request;
    request.url = url;
    request.headers.add("User-Agent", "Lorvane/" + std::string(running_version));
    request.headers.add("Cache-Control", "no-cache");
    const net::Response response =
        opener.open(request, {.timeout = std::chrono::seconds(15), .max_body = MAX_MANIFEST_BYTES});
    // A body cut short gets the same error as one that is too large, so the parser never sees half
    // a manifest.
    if (!response.body_complete || response.body.size() > static_cast<std::size_t>(MAX_MANIFEST_BYTES)) {
        throw UpdateError(MANIFEST_TOO_LARGE);
    }
    return parse_release_json(response.body);
}

std::optional<Value> verify_manifest(const ReleaseJson& envelope, std::string_view public_key,
                                     std::string_view running_version, std::string_view envelope_url,
                                     std::string_view platform, std::string_view architecture) {
    // 1. The signature over the canonical payload.
    const ReleaseJson* payload = envelope.is_object() ? member(envelope, "payload") : nullptr;
    const ReleaseJson* signature = envelope.is_object() ? member(envelope, "signature") : nullptr;
    if (payload == nullptr || signature == nullptr || !signature->is_string()) throw UpdateError(SIGNATURE_INVALID);
    const std::string key = decode_or_invalid(public_key);
    const std::string sig = decode_or_invalid(signature->text);
    const std::string message = signing_bytes(*payload);
    // Everything below relies on this check; no payload field may be interpreted above it.
    if (!ed25519_verify(key, sig, message)) throw UpdateError(SIGNATURE_INVALID);

    // 2. Identity.
    const ReleaseJson* schema = member(*payload, "schema_version");
    if (!payload->is_object() || schema == nullptr || !schema->is_integer() || schema->text != "1" ||
        !is_text(member(*payload, "product"), "Lorvane") || !is_text(member(*payload, "channel"), "stable")) {
        throw UpdateError(INVALID_IDENTITY);
    }
    const Value release = release_value(*payload);
    // 3 and 4. Versions.
    const VersionTuple offered = release_version_tuple(release["version"]);
    const VersionTuple running = version_tuple(running_version);
    // 5. The file name for this machine.
    const std::string name = release_filename(release, platform, architecture);
    // 6. The installer address.
    if (!installer_url_ok(member(*payload, "url"), envelope_url, platform, name)) throw UpdateError(INVALID_INSTALLER_URL);
    // 7 and 8. Size and hash.
    if (!size_ok(member(*payload, "size"))) throw UpdateError(INVALID_INSTALLER_SIZE);
    if (!hash_ok(member(*payload, "sha256"))) throw UpdateError(INVALID_INSTALLER_HASH);
    // 9. Only a newer release is offered.
    if (offered > running) return release;
    return std::nullopt;
}

std::optional<Value> verify_manifest(std::string_view envelope_bytes, std::string_view public_key,
                                     std::string_view running_version, std::string_view envelope_url,
                                     std::string_view platform, std::string_view architecture) {
    return verify_manifest(parse_release_json(envelope_bytes), public_key, running_version, envelope_url, platform,
                           architecture);
}

std::optional<Value> check_release(const std::string& url, std::string_view public_key,
                                   std::string_view running_version, const net::HttpsTransport* transport,
                                   std::string_view platform, std::string_view architecture) {
    // Refused before any request goes out.
    if (public_key.empty()) throw UpdateError(SIGNING_KEY_NOT_CONFIGURED);
    const ReleaseJson envelope = fetch_release_manifest(url, running_version, transport);
    // The requested address doubles as the envelope address, which ties the installer to the host
    // the manifest was asked from.
    return verify_manifest(envelope, public_key, running_version, url, platform, architecture);
}

}  // namespace lorvane::update
