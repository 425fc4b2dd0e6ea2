#pragma once

// The identities the window's synchronisation compares: the registry
// identity (does a newly applied registry change the cards?), the upload
// identity (did an upload move to another collection?) and the universe
// scope the Fealt state is bound to.

#include <cstdint>
#include <string>

#include "base/value.h"

namespace lorvane::shell {

struct RegistryIdentity {
    std::int64_t universe_id = 0;
    std::string universe_uid;
    std::string collection_hash;
    std::int64_t mask_bits = 0;
    std::string patch;

    friend bool operator==(const RegistryIdentity&, const RegistryIdentity&) = default;
};

// "universe_id", else "card_universe_version" (as an integer, 0 when
// missing); "universe_uid", else "active_universe"."universe_uid"; the
// "collection_hash", else "mapping_sha256"; "mask_bits"; "patch_number",
// else "patch_id", as text (so 35 and "35" are one patch). Missing texts are
// "". Anything but a map has the empty identity.
[[nodiscard]] RegistryIdentity card_registry_identity(const Value& registry);

struct UploadIdentity {
    std::int64_t universe_id = 0;
    std::string collection_hash;
    std::int64_t mask_bits = 0;

    friend bool operator==(const UploadIdentity&, const UploadIdentity&) = default;
};

[[nodiscard]] UploadIdentity upload_identity(const Value& registry);

// The parenthesised forms of the operation log: integers in decimal, texts
// in single quotes: "(13, 'u-35', '<hash>', 15796, '35.2')".
[[nodiscard]] std::string identity_text(const RegistryIdentity& identity);
[[nodiscard]] std::string identity_text(const UploadIdentity& identity);

// The universe a registry binds the Fealt state to.
struct UniverseScopeOf {
    // "universe_id", else "card_universe_version", as stored (null when
    // missing).
    Value universe_id;
    // "universe_uid", else "".
    std::string universe_uid;
};

[[nodiscard]] UniverseScopeOf universe_scope_of(const Value& registry);

}  // namespace lorvane::shell
