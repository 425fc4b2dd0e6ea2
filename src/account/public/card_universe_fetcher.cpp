/*
 * Answers card collection requests from the public manifest and the JSON artifacts it points to,
 * both reached through the callbacks in ports_. Each request that takes a format checks it before
 * calling a port. Those that return an artifact take its key from the manifest or build it, then
 * go through get_runtime_artifact, which checks the key before reading and parsing.
 */
#include "account/public/card_universe_fetcher.h"

#include <re2/re2.h>

#include <string>
#include <utility>

#include "account/server/api_error.h"
#include "base/error.h"
#include "base/json.h"
#include "base/text.h"

namespace lorvane::account {

namespace {

// Never destroyed: a request thread may still check a key while the process
// ends through exit().
const re2::RE2& card_key_pattern() {
    static const re2::RE2& pattern = *new re2::RE2(R"(universes/[0-9]+/cards/(?:patches|timelines)/[^?#]+\.json)");
    return pattern;
}

// The result points into the map, so the map has to outlive it.
const Value& required(const Value& map, std::string_view key) {
    const Value* found = map.find(key);
    if (found == nullptr) throw MissingKeyError(std::string(key));
    return *found;
}

void check_format(std::string_view format) {
    if (format != CARD_FORMAT) throw ApiError(std::string(UNSUPPORTED_FORMAT));
}

Value ok_with(std::string_view key, Value value) { return Value::map({{"ok", true}, {std::string(key), std::move(value)}}); }

}  // namespace

// The pattern's last part accepts dots and slashes, so it would let
// "universes/3/cards/patches/../x.json" through; the search for ".." refuses that first.
bool is_card_artifact_key(std::string_view key) {
    return key.find("..") == std::string_view::npos &&
           re2::RE2::FullMatch(re2::StringPiece(key.data(), key.size()), card_key_pattern());
}

CardUniverseFetcher::CardUniverseFetcher(CardUniversePorts ports) : ports_(std::move(ports)) {}

Value CardUniverseFetcher::get_runtime_artifact(std::string_view key) const {
    if (!is_card_artifact_key(key)) throw ApiError(std::string(INVALID_CARD_ARTIFACT_PATH));
    const auto bytes = ports_.immutable("/artifacts/" + std::string(key), std::nullopt, std::nullopt);
    return parse_json(*bytes);
}

Value CardUniverseFetcher::get_card_collection_latest(std::string_view format) const {
    check_format(format);
    const Value manifest = ports_.manifest();
    const Value& universe = required(manifest, "active_universe");
    const Value& patch = required(manifest, "active_patch");
    const Value& key = required(patch, "collection_key");
    // A key that is not a string becomes an empty view, which the key check refuses with
    // INVALID_CARD_ARTIFACT_PATH.
    Value collection = get_runtime_artifact(key.is_string() ? std::string_view(key.as_string()) : std::string_view());
    return Value::map({{"ok", true}, {"active_universe", universe}, {"active_patch", patch}, {"collection", collection}});
}

Value CardUniverseFetcher::get_card_collection_timeline(std::string_view format) const {
    check_format(format);
    const Value manifest = ports_.manifest();
    const Value& key = required(manifest, "active_patch")["timeline_key"];
    // A missing active_patch is a MissingKeyError, whereas a patch with an empty timeline key gets
    // a 404.
    if (is_empty_value(key)) throw ApiError(std::string(TIMELINE_NOT_PUBLISHED), {.status = 404});
    return ok_with("timeline", get_runtime_artifact(key.is_string() ? std::string_view(key.as_string()) : ""));
}

Value CardUniverseFetcher::get_card_collection_active_universe(std::string_view format) const {
    check_format(format);
    // The manifest is a temporary, but ok_with takes its value by copy before the temporary is
    // destroyed.
    return ok_with("manifest", required(ports_.manifest(), "active_universe"));
}

Value CardUniverseFetcher::get_card_collection_active_patch(std::int64_t universe_id, std::string_view format) const {
    check_format(format);
    const Value manifest = ports_.manifest();
    const Value& patch = required(manifest, "active_patch");
    // A caller asking for universe 3 while the manifest has 4 gets a 409 rather than another
    // universe's patch.
    if (read_int(patch["universe_id"]) != universe_id) throw ApiError(std::string(UNIVERSE_CHANGED), {.status = 409});
    return ok_with("manifest", patch);
}

Value CardUniverseFetcher::get_card_collection_patch(std::int64_t universe_id, std::string_view patch_number,
                                                     std::string_view format) const {
    check_format(format);
    // Universe 3 and patch "12" give "universes/3/cards/patches/12/collection.json". The manifest
    // is not read, so the patch need not be the active one. The patch number is the caller's text
    // and is checked only as part of the finished key; a negative universe fails there too, as the
    // pattern wants digits.
    const std::string key = "universes/" + std::to_string(universe_id) + "/cards/patches/" +
                            std::string(patch_number) + "/collection.json";
    return ok_with("collection", get_runtime_artifact(key));
}

}  // namespace lorvane::account
