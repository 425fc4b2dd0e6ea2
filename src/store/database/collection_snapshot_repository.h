#pragma once

// CollectionSnapshotRepository: the owned-collection file of one region in
// the profile's collection folder: "owned_collection.json" for the unknown
// region, else "owned_collection.<REGION>.json". The content is compact JSON
// with UTF-8 kept; a valid file is a JSON map whose "cards" is a list.

#include <filesystem>
#include <string>
#include <string_view>

#include "store/database/snapshot_repository.h"

namespace lorvane::store {

inline constexpr std::string_view INVALID_COLLECTION_SNAPSHOT = "invalid collection snapshot";

class CollectionSnapshotRepository {
public:
    // The file name of a payload's region (normalize_region of its "region").
    [[nodiscard]] static std::string file_name(const Value& payload);

    // The snapshot of the file. FileError naming the path when it cannot be
    // read, the JSON reader's ValueError when it is not JSON, ValueError
    // INVALID_COLLECTION_SNAPSHOT when it is not a map with a "cards" list.
    [[nodiscard]] StoredSnapshot read(const std::filesystem::path& path) const;

    // Writes the payload to its region's file in the folder (created with its
    // parents) through a synced temporary file beside the target that is then
    // renamed over it, so a reader or a power cut sees the old file or the
    // new one. Returns the target path.
    std::filesystem::path put(const std::filesystem::path& folder, const StoredSnapshot& snapshot) const;
};

}  // namespace lorvane::store
