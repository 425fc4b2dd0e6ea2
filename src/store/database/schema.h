#pragma once

// The account file's schema and the migrator that brings a file to it. The
// schema version lives in SQLite's user_version (0 for a new file, 1 once the
// six tables exist). Every table is created only when absent, so a file that
// already holds one keeps it with its rows; there are no indexes, foreign
// keys or triggers.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::store {

class Connection;

inline constexpr std::string_view SCHEMA_NEWER_THAN_CLIENT = "Local database schema is newer than this client supports";
inline constexpr std::string_view INVALID_MIGRATION_VERSION = "Schema migration version must be 1 to 2147483647";
inline constexpr std::string_view MIGRATION_WITHOUT_STATEMENTS = "Schema migration needs non-blank statements";
inline constexpr std::string_view MIGRATIONS_OUT_OF_ORDER = "Schema migrations must run 1, 2, 3 … without gaps";

inline constexpr std::string_view SCHEMA_SAVEPOINT = "_lorvane_schema_migration";

// The statements of schema version 1, in this order.
inline constexpr std::array<std::string_view, 6> SCHEMA_V1_STATEMENTS{
    "CREATE TABLE IF NOT EXISTS records (id TEXT PRIMARY KEY, body TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS cache (key TEXT PRIMARY KEY, body TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS imports (digest TEXT PRIMARY KEY)",
    "CREATE TABLE IF NOT EXISTS history_audit (id TEXT PRIMARY KEY, body TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS mask_outbox (id TEXT PRIMARY KEY, body TEXT NOT NULL, acknowledged INTEGER NOT NULL "
    "DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS local_match_exclusions (id TEXT PRIMARY KEY)",
};

// One step of the schema. The constructor checks it: a version from 1 to
// 2147483647 (ValueError INVALID_MIGRATION_VERSION) and at least one
// statement, none blank (ValueError MIGRATION_WITHOUT_STATEMENTS).
class SchemaMigration {
public:
    SchemaMigration(std::int64_t version, std::vector<std::string> statements);

    [[nodiscard]] std::int64_t version() const noexcept { return version_; }
    [[nodiscard]] const std::vector<std::string>& statements() const noexcept { return statements_; }

    friend bool operator==(const SchemaMigration&, const SchemaMigration&) = default;

private:
    std::int64_t version_;
    std::vector<std::string> statements_;
};

// What one open found and did.
struct SchemaReady {
    std::int64_t previous_version = 0;      // the user_version found
    std::int64_t version = 0;               // the latest version the migrator knows
    std::vector<std::int64_t> applied_versions;  // applied by this open, in order
    friend bool operator==(const SchemaReady&, const SchemaReady&) = default;
};

// The one real migration list: version 1, the six tables.
[[nodiscard]] const std::vector<SchemaMigration>& schema_migrations();

class StorageSchemaMigrator {
public:
    // Versions must run 1, 2, 3 … in order without gaps (ValueError
    // MIGRATIONS_OUT_OF_ORDER).
    explicit StorageSchemaMigrator(std::vector<SchemaMigration> migrations = schema_migrations());

    [[nodiscard]] std::int64_t latest_version() const noexcept;
    [[nodiscard]] const std::vector<SchemaMigration>& migrations() const noexcept { return migrations_; }

    // Brings the connection's file to the latest version, inside the caller's
    // transaction (or an immediate one begun here when none is open, which
    // the caller then commits): under the savepoint SCHEMA_SAVEPOINT it reads
    // user_version (below 0 or above the latest: StateError
    // SCHEMA_NEWER_THAN_CLIENT), applies every later migration and sets
    // user_version after each, or, when none was due, runs the create-if-absent
    // statements again so that a lost table comes back. On any failure the
    // savepoint is rolled back and released before the error passes on, so
    // the file is as it was even when the caller catches the error. Never
    // commits or closes the connection.
    SchemaReady apply(Connection& connection) const;

private:
    std::vector<SchemaMigration> migrations_;
};

}  // namespace lorvane::store
