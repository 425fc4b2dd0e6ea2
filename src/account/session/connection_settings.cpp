#include "account/session/connection_settings.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/text.h"
#include "base/value.h"
#include "net/url_parts.h"

#ifndef LORVANE_DEFAULT_SERVER
#error "LORVANE_DEFAULT_SERVER must be defined by the build"
#endif
#ifndef LORVANE_DEFAULT_PUBLIC_SERVER
#error "LORVANE_DEFAULT_PUBLIC_SERVER must be defined by the build"
#endif

namespace lorvane::account {

const std::string_view DEFAULT_SERVER = LORVANE_DEFAULT_SERVER;
const std::string_view DEFAULT_PUBLIC_SERVER = LORVANE_DEFAULT_PUBLIC_SERVER;

namespace {

bool is_local_host(std::string_view host) { return host == "localhost" || host == "127.0.0.1" || host == "::1"; }

// The file's object, or an empty map when it is missing, unreadable, not JSON
// or not an object.
Value read_settings_file(const std::filesystem::path& path) {
    static const Value empty = Value::map({});
    std::ifstream in(path, std::ios::binary);
    if (!in) return empty;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return empty;
    try {
        Value content = parse_json(bytes.str());
        return content.is_map() ? content : empty;
    } catch (const std::exception&) {
        return empty;
    }
}

// A member that is non-blank text passing the origin rule, normalised.
std::optional<std::string> valid_origin(const Value& content, std::string_view key) {
    const Value* value = content.find(key);
    if (value == nullptr || !value->is_string() || trim(value->as_string()).empty()) return std::nullopt;
    try {
        return normalize_server_origin(value->as_string());
    } catch (const OriginValidationError&) {
        return std::nullopt;
    }
}

}  // namespace

std::string normalize_server_origin(std::string_view text) {
    std::string_view origin = trim(text);
    while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);

    const net::UrlParts url = net::split_url(origin);
    const std::string scheme = ascii_lower(url.scheme.value_or(""));
    const std::string host = ascii_lower(url.host);
    if (!(scheme == "https" || (scheme == "http" && url.authority && is_local_host(host)))) {
        throw OriginValidationError(std::string(ORIGIN_NEEDS_HTTPS));
    }
    // A "?" or "#" without text, or an "@" without a name, is refused too: the
    // origin is joined with request paths, which would land in the query or
    // the fragment, or carry an empty user name to the transport.
    if (url.user_info || url.query || url.fragment) throw OriginValidationError(std::string(ORIGIN_NOT_PLAIN));
    // A port is digits only (at most 65535), read as every other URL reader
    // of the client reads it: "808 " or ":80x" is no plain server address.
    if (net::read_port(url.port).kind == net::PortReading::Kind::invalid) {
        throw OriginValidationError(std::string(ORIGIN_NOT_PLAIN));
    }
    if (url.path == LEGACY_CALLBACK_PATH) {
        origin.remove_suffix(LEGACY_CALLBACK_PATH.size());
    } else if (!url.path.empty()) {
        throw OriginValidationError(std::string(ORIGIN_HAS_PATH));
    }
    // A blank that ended the host before a removed "/" or callback path goes
    // too: the result is its own normal form.
    return std::string(trim(origin));
}

std::string default_public_server(std::string_view env_value) {
    const std::string_view value = trim(env_value);
    return std::string(value.empty() ? DEFAULT_PUBLIC_SERVER : value);
}

ConnectionSettingsRepository::ConnectionSettingsRepository(std::filesystem::path profile_root,
                                                           std::string_view default_server,
                                                           std::string_view default_public)
    : path_(std::move(profile_root) / CONNECTION_FILE_NAME),
      defaults_{normalize_server_origin(default_server), normalize_server_origin(default_public)} {}

ConnectionSettings ConnectionSettingsRepository::load() const {
    const Value content = read_settings_file(path_);
    return {valid_origin(content, "server").value_or(defaults_.server),
            valid_origin(content, "public_server").value_or(defaults_.public_server)};
}

ConnectionSettings ConnectionSettingsRepository::save(const ConnectionSettings& settings) const {
    ConnectionSettings normalized{normalize_server_origin(settings.server),
                                  normalize_server_origin(settings.public_server)};
    write(normalized.server, &normalized.public_server);
    return normalized;
}

ConnectionSettings ConnectionSettingsRepository::save_server(std::string_view server) const {
    std::string normalized = normalize_server_origin(server);
    const std::optional<std::string> kept = valid_origin(read_settings_file(path_), "public_server");
    write(normalized, kept ? &*kept : nullptr);
    return {std::move(normalized), kept.value_or(defaults_.public_server)};
}

void ConnectionSettingsRepository::write(const std::string& server, const std::string* public_server) const {
    std::vector<Value::Entry> members{{"server", Value(server)}};
    if (public_server != nullptr) members.emplace_back("public_server", Value(*public_server));
    // One line, ", " and ": " as separators, ASCII only, no newline at the end.
    const std::string bytes = write_json(Value::map(std::move(members)), JsonFormat{", ", ": ", false, true});
    write_file_atomically(path_, bytes,
                          {.temp_prefix = std::string(CONNECTION_TEMP_PREFIX),
                           .mode = CONNECTION_FILE_MODE,
                           .sync = true,
                           .create_parents = true});
}

}  // namespace lorvane::account
