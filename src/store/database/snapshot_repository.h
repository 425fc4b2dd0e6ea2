#pragma once

// SnapshotRepository: typed snapshots (the card-universe registry, the Global
// statistics cascade, the Fealt state) kept as compact JSON under registered
// keys of the cache table. It only stores them; their content belongs to
// their owners.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace lorvane::store {

class Connection;
class PersistentStore;

enum class SnapshotKind { registry, global, fealt, collection };

// "registry", "global", "fealt" or "collection".
[[nodiscard]] std::string_view snapshot_kind_name(SnapshotKind kind) noexcept;

struct SnapshotKey {
    std::string name;  // the cache key
    SnapshotKind kind = SnapshotKind::registry;
    // The map fields that lead to the value's version inside the payload.
    std::vector<std::string> version_path;
    friend bool operator==(const SnapshotKey&, const SnapshotKey&) = default;
};

struct StoredSnapshot {
    SnapshotKey key;
    Value payload;
    friend bool operator==(const StoredSnapshot&, const StoredSnapshot&) = default;
};

struct SnapshotWrite {
    SnapshotKey key;
    std::string body;  // the payload as compact JSON, non-ASCII escaped
    friend bool operator==(const SnapshotWrite&, const SnapshotWrite&) = default;
};

inline constexpr std::string_view CARD_UNIVERSE_REGISTRY = "card_universe_registry";
inline constexpr std::string_view GLOBAL_CASCADE = "global_cascade";
inline constexpr std::string_view ORSENDI_FEALT = "orsendi_fealt";
inline constexpr std::string_view FRIENDS = "friends";
inline constexpr std::string_view FEALT_CIRCLE_RECORDS = "fealt_circle_records";
inline constexpr std::string_view FEALT_CIRCLE_SUMMARY = "fealt_circle_summary";
inline constexpr std::string_view FEALT_CIRCLE_REVISIONS = "fealt_circle_revisions";
inline constexpr std::string_view FEALT_NETWORK_VERSIONS = "fealt_network_versions";
inline constexpr std::string_view FEALT_NETWORK_CHOICES = "fealt_network_choices";
inline constexpr std::string_view OWNED_COLLECTION = "owned_collection";

// The registered keys of the cache table, in this order.
inline const std::array<SnapshotKey, 9> SNAPSHOT_KEYS{{
    {std::string(CARD_UNIVERSE_REGISTRY), SnapshotKind::registry, {"publication_id"}},
    {std::string(GLOBAL_CASCADE), SnapshotKind::global, {"data_version"}},
    {std::string(ORSENDI_FEALT), SnapshotKind::fealt, {"snapshot", "version"}},
    {std::string(FRIENDS), SnapshotKind::fealt, {}},
    {std::string(FEALT_CIRCLE_RECORDS), SnapshotKind::fealt, {}},
    {std::string(FEALT_CIRCLE_SUMMARY), SnapshotKind::fealt, {}},
    {std::string(FEALT_CIRCLE_REVISIONS), SnapshotKind::fealt, {}},
    {std::string(FEALT_NETWORK_VERSIONS), SnapshotKind::fealt, {}},
    {std::string(FEALT_NETWORK_CHOICES), SnapshotKind::fealt, {}},
}};

// The owned collection: kept in a file per region, not in the cache table
// (CollectionSnapshotRepository).
inline const SnapshotKey OWNED_COLLECTION_KEY{std::string(OWNED_COLLECTION), SnapshotKind::collection, {"version"}};

class SnapshotRepository {
public:
    explicit SnapshotRepository(std::shared_ptr<PersistentStore> store);

    // The registered key of that name.
    [[nodiscard]] static std::optional<SnapshotKey> key(std::string_view name);

    // The stored snapshot of the key, or none when the cache has no row. A
    // body that does not parse is a ValueError CACHE_VALUE_DAMAGED + key.
    [[nodiscard]] std::optional<StoredSnapshot> read(const SnapshotKey& key) const;
    // One query; only the keys that have a row, by name.
    [[nodiscard]] std::map<std::string, StoredSnapshot> read_many(std::span<const SnapshotKey> keys) const;

    // The payload as compact JSON with non-ASCII escaped; the JSON writer's
    // errors before anything is written.
    [[nodiscard]] static SnapshotWrite prepare(const StoredSnapshot& snapshot);
    // The cache upsert; the rows changed (0 when the stored body is the same text).
    std::int64_t put_prepared(const SnapshotWrite& write, Connection* connection = nullptr) const;
    std::int64_t put(const StoredSnapshot& snapshot, Connection* connection = nullptr) const;

private:
    std::shared_ptr<PersistentStore> store_;
};

}  // namespace lorvane::store
