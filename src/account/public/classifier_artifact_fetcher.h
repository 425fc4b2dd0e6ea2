#pragma once

// Reads classifier editions and archetype catalogs of the active universe
// from the public runtime. Stateless.

#include <string_view>

#include "account/public/artifact_fetch_ports.h"
#include "base/value.h"

namespace lorvane::account {

inline constexpr std::string_view INVALID_CLASSIFIER_VERSION = "Invalid classifier version";
inline constexpr std::string_view INVALID_CLASSIFIER_ARTIFACT = "Invalid public classifier artifact";
inline constexpr std::string_view INVALID_CATALOG = "Invalid catalog";
inline constexpr std::string_view INVALID_CATALOG_VERSION = "Invalid catalog/version";
inline constexpr std::string_view CATALOG_NOT_PUBLISHED = "Catalog not published";
inline constexpr std::string_view INVALID_CATALOG_ARTIFACT = "Invalid public catalog artifact";
// The one catalog published.
inline constexpr std::string_view CATALOG_3D = "3d";

struct ClassifierPorts {
    ManifestRead manifest;
    ImmutableRead immutable;
    PublicJsonDecode decode;
};

class ClassifierArtifactFetcher {
public:
    explicit ClassifierArtifactFetcher(ClassifierPorts ports);

    // The edition of that version: the payload's "classifier" member when the
    // payload is a map that has one, else the payload; it must be a map
    // whose "version" (missing or null as 0) reads as the version, else
    // ApiError INVALID_CLASSIFIER_ARTIFACT. A version that does not read as
    // an integer of at least 1: ApiError INVALID_CLASSIFIER_VERSION before
    // any request.
    [[nodiscard]] Value get_classifier_version_direct(const Value& version) const;

    // Catalog names are ASCII lower-cased and only CATALOG_3D exists (else
    // ApiError INVALID_CATALOG).
    // The manifest's "catalogs" entry of the catalog; not a map: ApiError
    // CATALOG_NOT_PUBLISHED, 404.
    [[nodiscard]] Value get_catalog_active(std::string_view catalog = CATALOG_3D) const;
    // The bundle of that version: the payload's "catalog" map when it has
    // one, else the payload; a map whose "version" reads as the version, else
    // ApiError INVALID_CATALOG_ARTIFACT. A version below 1 or unreadable:
    // ApiError INVALID_CATALOG_VERSION before any request.
    [[nodiscard]] Value get_catalog_version(std::string_view catalog, const Value& version) const;

private:
    ClassifierPorts ports_;
};

}  // namespace lorvane::account
