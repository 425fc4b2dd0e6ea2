/*
 * Brings a database to the newest schema by running numbered SQL steps and recording each number
 * in user_version. The step list is checked when it is built, so apply() can rely on plain number
 * comparisons. The changes run under a savepoint and last only once the enclosing transaction
 * commits.
 */
#include "store/database/schema.h"

#include <limits>
#include <utility>

#include "base/error.h"
#include "base/text.h"
#include "store/database/sqlite.h"

namespace lorvane::store {

namespace {

// SQLite keeps user_version as a signed 32-bit integer, so a larger number could not be recorded.
constexpr std::int64_t MAX_SCHEMA_VERSION = std::numeric_limits<std::int32_t>::max();

std::int64_t read_user_version(Connection& connection) {
    Statement statement = connection.prepare("PRAGMA user_version");
    return statement.step() ? statement.column_int64(0) : 0;
}

void run_statements(Connection& connection, const std::vector<std::string>& statements) {
    for (const std::string& statement : statements) connection.exec(statement);
}

}  // namespace

SchemaMigration::SchemaMigration(std::int64_t version, std::vector<std::string> statements)
    : version_(version), statements_(std::move(statements)) {
    if (version_ < 1 || version_ > MAX_SCHEMA_VERSION) throw ValueError(std::string(INVALID_MIGRATION_VERSION));
    if (statements_.empty()) throw ValueError(std::string(MIGRATION_WITHOUT_STATEMENTS));
    for (const std::string& statement : statements_) {
        // Blank SQL would run without effect and the version would still be recorded as applied.
        if (trim(statement).empty()) throw ValueError(std::string(MIGRATION_WITHOUT_STATEMENTS));
    }
}

const std::vector<SchemaMigration>& schema_migrations() {
    static const std::vector<SchemaMigration> migrations{
        SchemaMigration(1, std::vector<std::string>(SCHEMA_V1_STATEMENTS.begin(), SCHEMA_V1_STATEMENTS.end())),
    };
    return migrations;
}

StorageSchemaMigrator::StorageSchemaMigrator(std::vector<SchemaMigration> migrations)
    : migrations_(std::move(migrations)) {
    for (std::size_t i = 0; i < migrations_.size(); ++i) {
        // Index 0 must hold version 1, index 1 version 2 and so on; latest_version() depends on
        // this when it returns the list's size.
        if (migrations_[i].version() != static_cast<std::int64_t>(i) + 1) {
            throw ValueError(std::string(MIGRATIONS_OUT_OF_ORDER));
        }
    }
}

std::int64_t StorageSchemaMigrator::latest_version() const noexcept {
    return static_cast<std::int64_t>(migrations_.size());
}

SchemaReady StorageSchemaMigrator::apply(Connection& connection) const {
    // Two clients opening one file apply the schema one after the other.
    if (!connection.in_transaction()) connection.exec("BEGIN IMMEDIATE");
    // Until release() the savepoint's destructor undoes everything below.
    Savepoint savepoint(connection, SCHEMA_SAVEPOINT);
    SchemaReady ready;
    ready.version = latest_version();
    ready.previous_version = read_user_version(connection);
    if (ready.previous_version < 0 || ready.previous_version > ready.version) {
        throw StateError(std::string(SCHEMA_NEWER_THAN_CLIENT));
    }
    for (const SchemaMigration& migration : migrations_) {
        // With steps 1 to 3 and a file at version 1, step 1 is skipped and 2 and 3 run.
        if (migration.version() <= ready.previous_version) continue;
        run_statements(connection, migration.statements());
        // The version is the migrator's own checked integer, never outside text.
        connection.exec("PRAGMA user_version = " + std::to_string(migration.version()));
        ready.applied_versions.push_back(migration.version());
    }
    if (ready.applied_versions.empty()) {
        for (std::string_view statement : SCHEMA_V1_STATEMENTS) connection.exec(statement);
    }
    // Must come after the last statement, because an exception after the release would no longer
    // be undone by the savepoint.
    savepoint.release();
    return ready;
}

}  // namespace lorvane::store
