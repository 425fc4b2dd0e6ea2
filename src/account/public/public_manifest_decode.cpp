/*
 * Turns manifest bytes into a value in two stages, first shape and then identity, with bad JSON
 * and bad content reported as the same error type.
 */
#include "account/public/public_manifest_decode.h"

#include <string>

#include "base/json.h"
#include "base/text.h"

namespace lorvane::account {

Value PublicManifestDecoder::decode(std::string_view bytes) {
    Value manifest;
    try {
        manifest = parse_json(bytes);
    } catch (const ValueError&) {
        throw RuntimeManifestError(std::string(INVALID_RUNTIME_MANIFEST));
    }
    const Value& schema = manifest["schema_version"];
    const Value& universe = manifest["active_universe"];
    const Value& patch = manifest["active_patch"];
    // The number test keeps acceptance from resting on how values of different kinds compare with
    // 1.
    if (!manifest.is_map() || !schema.is_number() || schema != Value(1) || manifest["type"] != Value("public-runtime") ||
        !universe.is_map() || !patch.is_map()) {
        throw RuntimeManifestError(std::string(INVALID_RUNTIME_MANIFEST));
    }
    // The uid must be present and not empty; the ids are only compared with each other.
    if (is_empty_value(universe.find("universe_uid")) || universe["universe_id"] != patch["universe_id"]) {
        throw RuntimeManifestError(std::string(MANIFEST_UNIVERSE_MISMATCH));
    }
    return manifest;
}

}  // namespace lorvane::account
