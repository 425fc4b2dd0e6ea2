/*
 * Fetches versioned artifacts through injected ports and accepts one only when the version written
 * inside it equals the version asked for. Both versioned reads take the same path: check the
 * arguments, build the key, read the bytes, decode, pick the nested or the outer value, compare
 * versions. The active catalog entry takes a shorter path, straight from the manifest. Argument
 * checks come first, so a bad version or catalog name costs no request.
 */
#include "account/public/classifier_artifact_fetcher.h"

#include <optional>
#include <string>
#include <utility>

#include "account/server/api_error.h"
#include "base/text.h"

namespace lorvane::account {

namespace {

// A version of at least 1, or none.
std::optional<std::int64_t> requested_version(const Value& version) {
    const std::optional<std::int64_t> number = read_int(version);
    if (!number || *number < 1) return std::nullopt;
    return number;
}

// True for a map whose "version" (missing or null as 0) reads as the version.
bool has_version(const Value& payload, std::int64_t version) {
    if (!payload.is_map()) return false;
    const Value& found = payload["version"];
    // An unreadable version gives an empty optional, which equals no number. Callers ask for 1 or
    // more, so a missing version, counted as 0, can never match.
    return (found.is_null() ? std::optional<std::int64_t>(0) : read_int(found)) == version;
}

std::string catalog_name(std::string_view catalog) {
    std::string name = ascii_lower(catalog);
    if (name != CATALOG_3D) throw ApiError(std::string(INVALID_CATALOG));
    return name;
}

}  // namespace

ClassifierArtifactFetcher::ClassifierArtifactFetcher(ClassifierPorts ports) : ports_(std::move(ports)) {}

Value ClassifierArtifactFetcher::get_classifier_version_direct(const Value& version) const {
    const std::optional<std::int64_t> number = requested_version(version);
    if (!number) throw ApiError(std::string(INVALID_CLASSIFIER_VERSION));
    const auto bytes = ports_.immutable("/classifier/versions/" + std::to_string(*number), std::nullopt, std::nullopt);
    const Value payload = ports_.decode(*bytes);
    // A "classifier" member is taken even when it is not a map; has_version then refuses it
    // instead of falling back to the payload.
    const Value* inner = payload.is_map() ? payload.find("classifier") : nullptr;
    const Value edition = inner != nullptr ? *inner : payload;
    if (!has_version(edition, *number)) throw ApiError(std::string(INVALID_CLASSIFIER_ARTIFACT));
    return edition;
}

Value ClassifierArtifactFetcher::get_catalog_active(std::string_view catalog) const {
    const std::string name = catalog_name(catalog);
    const Value manifest = ports_.manifest();
    const Value& entry = manifest["catalogs"][name];
    if (!entry.is_map()) throw ApiError(std::string(CATALOG_NOT_PUBLISHED), {.status = 404});
    return entry;
}

Value ClassifierArtifactFetcher::get_catalog_version(std::string_view catalog, const Value& version) const {
    const std::string name = catalog_name(catalog);
    const std::optional<std::int64_t> number = requested_version(version);
    if (!number) throw ApiError(std::string(INVALID_CATALOG_VERSION));
    const auto bytes =
        ports_.immutable("/catalogs/" + name + "/versions/" + std::to_string(*number), std::nullopt, std::nullopt);
    const Value payload = ports_.decode(*bytes);
    const Value& inner = payload["catalog"];
    // Unlike in the classifier read, a "catalog" member that is not a map is passed over and the
    // payload itself is checked.
    const Value bundle = inner.is_map() ? inner : payload;
    if (!has_version(bundle, *number)) throw ApiError(std::string(INVALID_CATALOG_ARTIFACT));
    return bundle;
}

}  // namespace lorvane::account
