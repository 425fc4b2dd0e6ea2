/*
 * Wraps the SQLite C API in owning types that turn error codes into exceptions. A Connection owns
 * the database handle and its busy-wait state. A Statement points back to the Connection object it
 * was prepared on to report errors, so that object must neither move nor end while the statement
 * is in use. Transaction and Savepoint open their scope on construction and undo it on destruction
 * unless commit() or release() succeeded first.
 */
#include "store/database/sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>
#include <utility>

namespace lorvane::store {

namespace {

// SQLite takes file names as UTF-8 on every platform, while the native form of a path on Windows
// is UTF-16.
std::string utf8_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

// Savepoint names are pasted into SQL because they cannot be bound as parameters. "_a1" passes;
// "1a", "a-b" and the empty name do not.
bool is_identifier(std::string_view name) noexcept {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0)) return false;
    }
    return true;
}

// Runs fixed SQL and ignores the outcome: for clean-up in destructors, where
// the original error is the one that matters.
void exec_quietly(sqlite3* db, const std::string& sql) noexcept {
    (void)sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

}  // namespace

// A count of 3 gives "(?,?,?)".
std::string placeholder_list(std::size_t count) {
    if (count == 0 || count > MAX_IDS_PER_STATEMENT) throw ValueError(std::string(INVALID_PLACEHOLDER_COUNT));
    std::string out = "(?";
    for (std::size_t i = 1; i < count; ++i) out += ",?";
    out += ')';
    return out;
}

// Runs one statement per chunk of ids and adds up the changed rows; no ids means no statement and
// a result of 0. If the limit were 500, 1200 ids would run as 500, 500 and 200. The chunks are
// separate statements, so a caller who needs all or nothing must hold a transaction around the
// call.
std::int64_t run_with_id_chunks(Connection& connection, std::string_view sql_prefix,
                                std::span<const std::string> ids) {
    std::int64_t changed = 0;
    for (std::size_t start = 0; start < ids.size(); start += MAX_IDS_PER_STATEMENT) {
        const std::size_t count = std::min(MAX_IDS_PER_STATEMENT, ids.size() - start);
        Statement statement = connection.prepare(std::string(sql_prefix) + placeholder_list(count));
        // SQLite counts parameters from 1, and the first id takes index 1, so sql_prefix must hold
        // no placeholders of its own.
        for (std::size_t i = 0; i < count; ++i) statement.bind(static_cast<int>(i) + 1, ids[start + i]);
        statement.run();
        // Read right after each run, since the count covers just the latest completed write.
        changed += connection.changes();
    }
    return changed;
}

// --- Connection --------------------------------------------------------------

struct Connection::BusyWait {
    std::chrono::milliseconds timeout{};
    std::chrono::steady_clock::time_point since{};
};

namespace {

// Waits for another connection's lock in steps of 1 ms until the timeout has
// passed since the first refusal. SQLite's own handler backs off to 100 ms
// steps, so a connection waiting on a writer that commits back to back keeps
// missing the short gaps between its transactions and fails with "database
// is locked" although the lock was free many times within the timeout.
int busy_wait(void* data, int attempts) {
    auto& wait = *static_cast<Connection::BusyWait*>(data);
    const auto now = std::chrono::steady_clock::now();
    // SQLite passes how often it has already called the handler for this lock, so 0 marks a new
    // wait and restarts the clock.
    if (attempts == 0) wait.since = now;
    const auto waited = now - wait.since;
    // Returning 0 makes SQLite give up with a busy error; any other result makes it try again.
    if (waited >= wait.timeout) return 0;
    // With a 5 ms timeout and 4.6 ms gone, the sleep is at most 0.4 ms instead of a full step.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(1),
                                                                              wait.timeout - waited));
    return 1;
}

}  // namespace

Connection::Connection(const std::filesystem::path& path, const ConnectionOptions& options) : path_(path) {
    // NOMUTEX turns off SQLite's own locking of the handle, so two threads must not use one
    // connection at the same time.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (options.create) flags |= SQLITE_OPEN_CREATE;
    const int opened = sqlite3_open_v2(utf8_path(path).c_str(), &db_, flags, nullptr);
    if (opened != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails. It owns the error text, so text
        // and code are copied before close(), which also frees that handle.
        const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(opened);
        const int code = db_ != nullptr ? sqlite3_extended_errcode(db_) : opened;
        close();
        throw DatabaseError(message, code);
    }
    // The destructor does not run when a constructor throws, so the handle has to be closed here.
    try {
        sqlite3_extended_result_codes(db_, 1);
        // SQLite keeps a raw pointer to this state. Being on the heap, it stays at the same
        // address when the Connection is moved.
        busy_ = std::make_unique<BusyWait>();
        // A negative timeout counts as 0, which installs no handler, so a held lock fails at once.
        busy_->timeout = std::max(options.busy_timeout, std::chrono::milliseconds(0));
        check(sqlite3_busy_handler(db_, busy_->timeout.count() > 0 ? busy_wait : nullptr, busy_.get()));
        // This setting belongs to the connection and is not stored in the file, so each new
        // connection has to set it.
        exec("PRAGMA synchronous = FULL");
    } catch (...) {
        close();
        throw;
    }
}

Connection::~Connection() { close(); }

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), path_(std::move(other.path_)), busy_(std::move(other.busy_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // The old handle must go before busy_ is replaced, because its handler still points into
        // the old state.
        close();
        db_ = std::exchange(other.db_, nullptr);
        path_ = std::move(other.path_);
        busy_ = std::move(other.busy_);
    }
    return *this;
}

void Connection::close() noexcept {
    if (db_ != nullptr) {
        // close_v2 finishes the close once the last statement of the handle
        // is finalized, so a statement that outlives its scope stays safe;
        // the wait state goes with this object, so such a statement no
        // longer waits.
        (void)sqlite3_busy_handler(db_, nullptr, nullptr);
        (void)sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

void Connection::exec(std::string_view sql) {
    // sqlite3_exec needs a terminating zero, which a string_view does not promise.
    const std::string text(sql);
    check(sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr));
}

Statement Connection::prepare(std::string_view sql) { return Statement(*this, sql); }

std::int64_t Connection::changes() const noexcept { return sqlite3_changes64(db_); }

bool Connection::in_transaction() const noexcept { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }

void Connection::check(int result) const {
    if (result != SQLITE_OK && result != SQLITE_ROW && result != SQLITE_DONE) fail(result);
}

// With an open handle, message and code come from its latest error, so this must run before
// another call on the handle replaces them.
void Connection::fail(int result) const {
    if (db_ == nullptr) throw DatabaseError(sqlite3_errstr(result), result);
    throw DatabaseError(sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
}

// --- Statement ---------------------------------------------------------------

Statement::Statement(Connection& connection, std::string_view sql) : connection_(&connection) {
    // The length is passed along, so sql needs no terminating zero. Only the first statement in
    // the text is compiled.
    const int prepared = sqlite3_prepare_v2(connection.native_handle(), sql.data(), static_cast<int>(sql.size()),
                                            &stmt_, nullptr);
    if (prepared != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        connection.fail(prepared);
    }
}

Statement::~Statement() {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        if (stmt_ != nullptr) sqlite3_finalize(stmt_);
        connection_ = std::exchange(other.connection_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

Statement& Statement::bind(int index, std::nullptr_t) {
    connection_->check(sqlite3_bind_null(stmt_, index));
    return *this;
}

Statement& Statement::bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }

Statement& Statement::bind(int index, std::int64_t value) {
    connection_->check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, double value) {
    connection_->check(sqlite3_bind_double(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may end right after the
    // call.
    connection_->check(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement& Statement::bind(int index, const Value& value) {
    switch (value.kind()) {
        case Value::Kind::null: return bind(index, nullptr);
        case Value::Kind::boolean: return bind(index, value.as_bool());
        case Value::Kind::integer: return bind(index, value.as_int());
        case Value::Kind::real: return bind(index, value.as_double());
        case Value::Kind::string: return bind(index, std::string_view(value.as_string()));
        default: throw TypeError(std::string(SQL_PARAMETER_NOT_SCALAR));
    }
}

bool Statement::step() {
    const int result = sqlite3_step(stmt_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    // fail() throws on every path, so no return value is needed here.
    connection_->fail(result);
}

// Rows are discarded; stepping to the end is what completes the statement.
void Statement::run() {
    while (step()) {
    }
}

// Bound values survive a reset. SQLite repeats the error of a failed last step here, which then
// throws again.
void Statement::reset() { connection_->check(sqlite3_reset(stmt_)); }

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::column_double(int column) const { return sqlite3_column_double(stmt_, column); }

// The view points into SQLite's memory and ends with the next step, reset or finalize. NULL and
// empty text both give an empty view; is_null() tells them apart, and should be asked before the
// text is read.
std::string_view Statement::column_text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (text == nullptr) return {};
    // The byte count is taken after the text call, so it fits the UTF-8 form and keeps embedded
    // zeros.
    return {text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

// --- Transaction and Savepoint -----------------------------------------------

Transaction::Transaction(Connection& connection, TransactionMode mode) : connection_(connection) {
    connection_.exec(mode == TransactionMode::immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

Transaction::~Transaction() {
    // SQLite ends the transaction itself after some errors, such as a full disk, and then there is
    // nothing left to roll back.
    if (!done_ && connection_.in_transaction()) exec_quietly(connection_.native_handle(), "ROLLBACK");
}

void Transaction::commit() {
    connection_.exec("COMMIT");
    // Set only after COMMIT succeeded, so a failed commit is still rolled back by the destructor.
    done_ = true;
}

Savepoint::Savepoint(Connection& connection, std::string_view name) : connection_(connection), name_(name) {
    if (!is_identifier(name_)) throw ValueError(std::string(INVALID_SAVEPOINT_NAME));
    connection_.exec("SAVEPOINT " + name_);
}

Savepoint::~Savepoint() {
    if (done_ || !connection_.in_transaction()) return;
    // ROLLBACK TO undoes the changes but leaves the savepoint on the stack, so RELEASE has to
    // follow to remove it.
    exec_quietly(connection_.native_handle(), "ROLLBACK TO " + name_);
    exec_quietly(connection_.native_handle(), "RELEASE " + name_);
}

void Savepoint::release() {
    // Inside an outer transaction this merges the changes into it; a savepoint opened without one
    // commits here.
    connection_.exec("RELEASE " + name_);
    done_ = true;
}

}  // namespace lorvane::store
