/*
 * Reads and writes a collection snapshot as one JSON file per region. The payload's own region
 * picks the file name in put, while read takes an explicit path and checks the shape before
 * returning a snapshot.
 */
#include "store/database/collection_snapshot_repository.h"

#include <cstring>

#include "base/atomic_file.h"
#include "base/error.h"
#include "base/file_read.h"
#include "base/json.h"
#include "contract/regions.h"

namespace lorvane::store {

std::string CollectionSnapshotRepository::file_name(const Value& payload) {
    const std::string region = contract::normalize_region(payload["region"]);
    if (region == contract::UNKNOWN_REGION) return "owned_collection.json";
    return "owned_collection." + region + ".json";
}

StoredSnapshot CollectionSnapshotRepository::read(const std::filesystem::path& path) const {
    const FileContent content = read_whole_file(path);
    if (!content.ok()) throw FileError("Reading failed: " + path.string() + ": " + std::strerror(content.error));
    Value payload = parse_json(content.bytes);
    // is_map is tested first, so "cards" is looked up only in a map.
    if (!payload.is_map() || !payload["cards"].is_list()) throw ValueError(std::string(INVALID_COLLECTION_SNAPSHOT));
    // The key is fixed: neither the file name nor the payload's region affects it.
    return {OWNED_COLLECTION_KEY, std::move(payload)};
}

std::filesystem::path CollectionSnapshotRepository::put(const std::filesystem::path& folder,
                                                        const StoredSnapshot& snapshot) const {
    const std::string body = write_json(snapshot.payload, JsonFormat::compact());
    // If the region normalizes to "EU", the target is "owned_collection.EU.json".
    const std::filesystem::path target = folder / file_name(snapshot.payload);
    write_file_atomically(target, body, {.create_parents = true});
    return target;
}

}  // namespace lorvane::store
