#pragma once

// The receipts that a history source was migrated: one cache row per
// provider, source path and card universe, written last in the import's
// transaction, so a second import of the same source can answer that it was
// already migrated.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"

namespace lorvane::store {

class Connection;
class PersistentStore;

inline constexpr std::string_view MIGRATION_KEY_PREFIX = "tracker_migration:v1:";
inline constexpr std::string_view LEGACY_UNIVERSE_PREFIX = "legacy-u";

struct MigrationCheckpoint {
    std::string key;
    Value payload;
    friend bool operator==(const MigrationCheckpoint&, const MigrationCheckpoint&) = default;
};

// "tracker_migration:v1:" + uid + ":" + the SHA-256 hex of provider + "|" +
// the case-folded path, which has a leading "~" expanded and is made absolute
// with its links resolved (also on case-sensitive file systems: the key names
// the source, not its spelling).
[[nodiscard]] std::string migration_key(std::string_view provider, const std::filesystem::path& path,
                                        std::string_view universe_uid);

// The registry's universe_uid when present and not empty, else "legacy-u" and
// its universe_id.
[[nodiscard]] std::string checkpoint_universe(const Value& registry);

class ImportCheckpointRepository {
public:
    explicit ImportCheckpointRepository(std::shared_ptr<const PersistentStore> store);

    // The checkpoint under the key, or nothing (ValueError CACHE_VALUE_DAMAGED
    // + key for a body that does not parse).
    [[nodiscard]] std::optional<MigrationCheckpoint> read(std::string_view key) const;
    // Inserts or replaces the cache row (compact ASCII JSON); joins the
    // caller's transaction when a connection is given, else commits its own.
    void put(const MigrationCheckpoint& checkpoint, Connection* connection = nullptr) const;

private:
    std::shared_ptr<const PersistentStore> store_;
};

}  // namespace lorvane::store
