/*
 * Reduces a registry to small comparable values, accepting alternative member names for the same
 * fact. The helpers pick the first non-empty member and convert it to an integer or text, with 0
 * or "" for what is missing. The identity functions combine these into structs whose default
 * equality answers whether something changed, and identity_text renders them for the log.
 */
#include "features/shell/public_sync/registry_identity.h"

#include <string_view>

#include "base/text.h"

namespace lorvane::shell {
namespace {

// The first of the two members that is not empty, or null.
const Value& first_present(const Value& registry, std::string_view key, std::string_view fallback) {
    // Static because a reference to it is returned; the other results refer into the registry and
    // must not outlive it.
    static const Value none;
    if (const Value* value = registry.find(key); !is_empty_value(value)) return *value;
    if (const Value* value = registry.find(fallback); !is_empty_value(value)) return *value;
    return none;
}

std::int64_t integer_of(const Value& value) {
    if (is_empty_value(value)) return 0;
    // A value that cannot be read as an integer counts as 0, the same as a missing one.
    return read_int(value).value_or(0);
}

std::string text_of(const Value& value) {
    if (value.is_null()) return {};
    return text_form(value);
}

// Backslashes and single quotes inside the text get a backslash, so it's becomes 'it\'s' and the
// closing quote stays unambiguous.
std::string identity_quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\\' || c == '\'') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

std::int64_t universe_number(const Value& registry) {
    return integer_of(first_present(registry, "universe_id", "card_universe_version"));
}

std::string collection_hash(const Value& registry) {
    return text_of(first_present(registry, "collection_hash", "mapping_sha256"));
}

}  // namespace

RegistryIdentity card_registry_identity(const Value& registry) {
    if (!registry.is_map()) return {};
    RegistryIdentity identity;
    identity.universe_id = universe_number(registry);
    const Value* uid = registry.find("universe_uid");
    // An empty top-level uid falls through to the nested one just like a missing uid.
    if (is_empty_value(uid)) uid = registry["active_universe"].find("universe_uid");
    identity.universe_uid = is_empty_value(uid) ? std::string() : text_of(*uid);
    identity.collection_hash = collection_hash(registry);
    identity.mask_bits = integer_of(registry["mask_bits"]);
    identity.patch = text_of(first_present(registry, "patch_number", "patch_id"));
    return identity;
}

// Leaves out the uid and the patch, so a registry that differs only in those has the same upload
// identity.
UploadIdentity upload_identity(const Value& registry) {
    if (!registry.is_map()) return {};
    return UploadIdentity{universe_number(registry), collection_hash(registry), integer_of(registry["mask_bits"])};
}

std::string identity_text(const RegistryIdentity& identity) {
    return "(" + std::to_string(identity.universe_id) + ", " + identity_quoted(identity.universe_uid) + ", " +
           identity_quoted(identity.collection_hash) + ", " + std::to_string(identity.mask_bits) + ", " +
           identity_quoted(identity.patch) + ")";
}

std::string identity_text(const UploadIdentity& identity) {
    return "(" + std::to_string(identity.universe_id) + ", " + identity_quoted(identity.collection_hash) + ", " +
           std::to_string(identity.mask_bits) + ")";
}

// Unlike card_registry_identity, this keeps the id in its stored type and does not look into
// "active_universe" for the uid.
UniverseScopeOf universe_scope_of(const Value& registry) {
    if (!registry.is_map()) return {};
    UniverseScopeOf scope;
    scope.universe_id = first_present(registry, "universe_id", "card_universe_version");
    const Value& uid = registry["universe_uid"];
    scope.universe_uid = is_empty_value(uid) ? std::string() : text_of(uid);
    return scope;
}

}  // namespace lorvane::shell
