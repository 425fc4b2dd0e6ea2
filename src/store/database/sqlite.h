#pragma once

// The project's thin RAII layer over the SQLite C library: connections,
// prepared statements, transactions and savepoints. Values always travel as
// bound parameters; the only SQL text built at run time is a placeholder list
// of an id chunk and the schema's user_version pragma with the migrator's own
// integer. A connection belongs to one thread and one scope at a time.

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace lorvane::store {

// A failure reported by SQLite: what() is SQLite's own message ("database is
// locked", "file is not a database", "UNIQUE constraint failed: records.id"),
// code() the extended result code.
class DatabaseError : public Error {
public:
    DatabaseError(const std::string& message, int code) : Error(message), code_(code) {}
    [[nodiscard]] std::string_view kind() const noexcept override { return "DatabaseError"; }
    [[nodiscard]] int code() const noexcept { return code_; }

private:
    int code_;
};

inline constexpr std::string_view SQL_PARAMETER_NOT_SCALAR = "SQL parameters must be null, bool, int, float or text";
inline constexpr std::string_view INVALID_SAVEPOINT_NAME = "Invalid savepoint name";
inline constexpr std::string_view INVALID_PLACEHOLDER_COUNT = "A placeholder list holds 1 to 500 parameters";

// The most ids one statement lists; longer lists are split into chunks.
inline constexpr std::size_t MAX_IDS_PER_STATEMENT = 500;

// How long a connection waits for a lock that another connection holds.
inline constexpr std::chrono::milliseconds DEFAULT_BUSY_TIMEOUT{5000};

// "(?,?,…)" with `count` placeholders, 1 to MAX_IDS_PER_STATEMENT (ValueError
// INVALID_PLACEHOLDER_COUNT otherwise).
[[nodiscard]] std::string placeholder_list(std::size_t count);

class Connection;

// Runs `sql_prefix` + placeholder_list(n) once per chunk of at most
// MAX_IDS_PER_STATEMENT ids, in the given order, with the chunk's ids bound;
// returns the rows changed, summed. The prefix is fixed SQL of this code.
std::int64_t run_with_id_chunks(Connection& connection, std::string_view sql_prefix,
                                std::span<const std::string> ids);

struct ConnectionOptions {
    // Create the file when it is missing (off for checks of an existing file:
    // a missing one is then SQLite's "unable to open database file").
    bool create = true;
    std::chrono::milliseconds busy_timeout = DEFAULT_BUSY_TIMEOUT;
};

class Statement;

// One open database file. Always read-write: only a writable connection can
// roll back the hot journal that a killed writer leaves, so a read-only one
// would fail the first read after a crash. Extended result codes are on and
// `synchronous` is FULL (stated, so a build with another compiled default
// cannot weaken it); the journal is SQLite's default rollback journal.
class Connection {
public:
    // The path is handed to SQLite as UTF-8. DatabaseError when SQLite cannot
    // open it.
    explicit Connection(const std::filesystem::path& path, const ConnectionOptions& options = {});
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs fixed SQL of this code (one or more statements, no parameters).
    void exec(std::string_view sql);
    [[nodiscard]] Statement prepare(std::string_view sql);

    // Rows changed by the last INSERT, UPDATE or DELETE of this connection.
    [[nodiscard]] std::int64_t changes() const noexcept;
    // True while an explicit transaction is open (SQLite is not in autocommit).
    [[nodiscard]] bool in_transaction() const noexcept;
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
    // The SQLite handle, for the few calls this layer does not wrap (backup).
    [[nodiscard]] sqlite3* native_handle() const noexcept { return db_; }

    // DatabaseError with the connection's last message when `result` is an error.
    void check(int result) const;
    [[noreturn]] void fail(int result) const;

    // The busy wait of one connection: how long to wait and since when.
    struct BusyWait;

private:
    void close() noexcept;

    sqlite3* db_ = nullptr;
    std::filesystem::path path_;
    // Held apart so the handler's pointer survives a move of the connection.
    std::unique_ptr<BusyWait> busy_;
};

// A prepared statement of one connection. Parameters are numbered from 1,
// columns from 0. Text columns are valid until the next step, reset or the
// statement's end.
class Statement {
public:
    Statement(Connection& connection, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::nullptr_t);
    Statement& bind(int index, bool value);
    Statement& bind(int index, std::int64_t value);
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, std::int64_t> && !std::same_as<T, char>)
    Statement& bind(int index, T value) {
        return bind(index, static_cast<std::int64_t>(value));
    }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    // A scalar Value: null, bool (as 0 or 1), int, float or text; anything
    // else is a TypeError SQL_PARAMETER_NOT_SCALAR.
    Statement& bind(int index, const Value& value);

    // True when a row is ready, false when the statement is done; a failure
    // is a DatabaseError.
    bool step();
    // Steps to the end, for statements that return no rows.
    void run();
    // Ready to step again from the start; the bound values stay.
    void reset();

    [[nodiscard]] bool is_null(int column) const;
    [[nodiscard]] std::int64_t column_int64(int column) const;
    [[nodiscard]] double column_double(int column) const;
    [[nodiscard]] std::string_view column_text(int column) const;

private:
    Connection* connection_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

enum class TransactionMode {
    // BEGIN IMMEDIATE: the writer lock is taken at the start, so the busy
    // wait applies to it. A deferred scope that reads first and writes later
    // would fail at once with "database is locked" when another connection
    // wrote in between.
    immediate,
    // BEGIN DEFERRED, for a scope that must not take the writer lock at its start.
    deferred,
};

// An explicit transaction: commit() ends it; otherwise the destructor rolls
// it back, but only while one is still open (SQLite ends some on its own
// after an error).
class Transaction {
public:
    explicit Transaction(Connection& connection, TransactionMode mode = TransactionMode::immediate);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    Connection& connection_;
    bool done_ = false;
};

// A named savepoint: release() keeps its work in the enclosing transaction;
// otherwise the destructor rolls back to it and releases it. The name is a
// fixed identifier of this code (ValueError INVALID_SAVEPOINT_NAME otherwise).
class Savepoint {
public:
    Savepoint(Connection& connection, std::string_view name);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

    void release();

private:
    Connection& connection_;
    std::string name_;
    bool done_ = false;
};

}  // namespace lorvane::store
