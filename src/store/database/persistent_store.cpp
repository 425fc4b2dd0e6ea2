/*
 * Makes sure the database file and its folder exist and runs the migrator in a first transaction;
 * later scopes take their connection from connect().
 */
#include "store/database/persistent_store.h"

#include <system_error>

#include "base/atomic_file.h"

namespace lorvane::store {

PersistentStore::PersistentStore(std::filesystem::path path, PersistentStoreOptions options,
                                 const StorageSchemaMigrator& migrator)
    : path_(std::move(path)), options_(options) {
    const std::filesystem::path folder = path_.parent_path();
    // A bare file name has no parent folder, so there is nothing to create.
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) throw FileError("Creating failed: " + folder.string() + ": " + error.message());
    }
    // path_ and options_ are already set here, which connect() needs.
    schema_ = transaction([&](Connection& connection) { return migrator.apply(connection); });
}

Connection PersistentStore::connect() const {
    return Connection(path_, {.create = true, .busy_timeout = options_.busy_timeout});
}

}  // namespace lorvane::store
