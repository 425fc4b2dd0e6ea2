#pragma once

// PersistentStore owns one account file and hands out scopes over it. Every
// scope opens its own connection and closes it at its end: no connection is
// pooled or shared, so any thread may open scopes at any time, and SQLite's
// file locks (with the busy wait) order writers across connections and
// processes.

#include <chrono>
#include <filesystem>
#include <functional>
#include <type_traits>
#include <utility>

#include "store/database/schema.h"
#include "store/database/sqlite.h"

namespace lorvane::store {

struct PersistentStoreOptions {
    // How long each connection waits for another connection's lock.
    std::chrono::milliseconds busy_timeout = DEFAULT_BUSY_TIMEOUT;
};

class PersistentStore {
public:
    // Creates the file's folder with its missing parents (FileError), opens
    // the file (DatabaseError, e.g. "file is not a database"), applies the
    // migrator in an immediate transaction and commits. A file of a newer
    // schema fails with SCHEMA_NEWER_THAN_CLIENT and is left untouched.
    explicit PersistentStore(std::filesystem::path path, PersistentStoreOptions options = {},
                             const StorageSchemaMigrator& migrator = StorageSchemaMigrator());
    PersistentStore(const PersistentStore&) = delete;
    PersistentStore& operator=(const PersistentStore&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
    [[nodiscard]] const SchemaReady& schema() const noexcept { return schema_; }
    [[nodiscard]] const PersistentStoreOptions& options() const noexcept { return options_; }

    // A new connection to the file with the store's busy timeout.
    [[nodiscard]] Connection connect() const;

    // A read scope: statements run outside an explicit transaction, each as
    // its own read.
    template <class F>
    auto read(F&& f) const {
        Connection connection = connect();
        return std::invoke(std::forward<F>(f), connection);
    }

    // A transaction scope: commits when f returns, rolls back when it throws
    // (the error passes on). Immediate by default, so the writer lock is
    // held from the start and the busy wait covers every write of the scope.
    template <class F>
    auto transaction(F&& f, TransactionMode mode = TransactionMode::immediate) const {
        Connection connection = connect();
        Transaction transaction(connection, mode);
        if constexpr (std::is_void_v<std::invoke_result_t<F&&, Connection&>>) {
            std::invoke(std::forward<F>(f), connection);
            transaction.commit();
        } else {
            auto result = std::invoke(std::forward<F>(f), connection);
            transaction.commit();
            return result;
        }
    }

    // Joins the given connection (its statements are part of the caller's
    // transaction, which the caller commits); without one, a transaction
    // scope when `write` is set and a read scope when not.
    template <class F>
    auto session(Connection* connection, bool write, F&& f) const {
        if (connection != nullptr) return std::invoke(std::forward<F>(f), *connection);
        if (write) return transaction(std::forward<F>(f));
        return read(std::forward<F>(f));
    }

private:
    std::filesystem::path path_;
    PersistentStoreOptions options_;
    SchemaReady schema_;
};

}  // namespace lorvane::store
