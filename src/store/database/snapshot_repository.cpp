/*
 * Keeps payloads as JSON text in the cache table and turns that text back into values. Single
 * reads go through read_many(), which fetches the bodies in one read scope and decodes them after
 * its connection has closed. Writes turn the payload into text first and then either join the
 * caller's connection or run in a transaction of their own.
 */
#include "store/database/snapshot_repository.h"

#include <utility>

#include "base/json.h"
#include "store/database/cache_table.h"
#include "store/database/persistent_store.h"

namespace lorvane::store {

std::string_view snapshot_kind_name(SnapshotKind kind) noexcept {
    switch (kind) {
        case SnapshotKind::registry: return "registry";
        case SnapshotKind::global: return "global";
        case SnapshotKind::fealt: return "fealt";
        case SnapshotKind::collection: return "collection";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "registry";
}

SnapshotRepository::SnapshotRepository(std::shared_ptr<PersistentStore> store) : store_(std::move(store)) {}

std::optional<SnapshotKey> SnapshotRepository::key(std::string_view name) {
    // OWNED_COLLECTION_KEY is not in this array, so looking up "owned_collection" gives no key.
    for (const SnapshotKey& key : SNAPSHOT_KEYS) {
        if (key.name == name) return key;
    }
    return std::nullopt;
}

std::optional<StoredSnapshot> SnapshotRepository::read(const SnapshotKey& key) const {
    std::map<std::string, StoredSnapshot> found = read_many(std::span<const SnapshotKey>(&key, 1));
    if (found.empty()) return std::nullopt;
    return std::move(found.begin()->second);
}

std::map<std::string, StoredSnapshot> SnapshotRepository::read_many(std::span<const SnapshotKey> keys) const {
    std::map<std::string, StoredSnapshot> snapshots;
    // No keys means no connection is opened.
    if (keys.empty()) return snapshots;
    std::vector<std::string> names;
    names.reserve(keys.size());
    for (const SnapshotKey& key : keys) names.push_back(key.name);
    const std::map<std::string, std::string> bodies =
        store_->read([&](Connection& connection) { return read_cache_bodies(connection, names); });
    for (const SnapshotKey& key : keys) {
        const auto body = bodies.find(key.name);
        // When a name is given twice, the first key's kind and version_path stay and the body is
        // decoded once.
        if (body == bodies.end() || snapshots.contains(key.name)) continue;
        snapshots.emplace(key.name, StoredSnapshot{key, decode_cache_body(key.name, body->second)});
    }
    return snapshots;
}

SnapshotWrite SnapshotRepository::prepare(const StoredSnapshot& snapshot) {
    return {snapshot.key, write_json(snapshot.payload, JsonFormat::compact_ascii())};
}

std::int64_t SnapshotRepository::put_prepared(const SnapshotWrite& write, Connection* connection) const {
    return store_->session(connection, true,
                           [&](Connection& c) { return put_cache_body(c, write.key.name, write.body); });
}

std::int64_t SnapshotRepository::put(const StoredSnapshot& snapshot, Connection* connection) const {
    // The payload is serialised before put_prepared() can begin a transaction, so a store-opened
    // write does not hold the writer lock meanwhile.
    return put_prepared(prepare(snapshot), connection);
}

}  // namespace lorvane::store
