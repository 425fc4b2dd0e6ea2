/*
 * Stores match records as JSON bodies keyed by id and reads them back by page, by id, sorted as a
 * whole, or streamed into a sink. Rows pass through decode_row on the way out, so a damaged body
 * stops the read with an error naming its id. Small streams decode on the calling thread; large
 * ones go through RowDecodeLane, which passes batches to a second thread over a bounded queue.
 * Writers encode all records before they open a session, and sessions join the caller's connection
 * when one is given.
 */
#include "store/database/history_record_repository.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "base/error.h"
#include "base/json_read_pool.h"
#include "base/text.h"
#include "runtime/named_thread.h"
#include "store/database/persistent_store.h"
#include "store/records/record_codec.h"
#include "store/records/record_order.h"

namespace lorvane::store {

namespace {

// These literals are joined into the SQL below at compile time. A missing provider gives NULL,
// which fails the IN test, so the row is left out.
#define LORVANE_IMPORTED "json_extract(body, '$.import_provider') IN ('hdt', 'firestone', 'hearthstone')"
#define LORVANE_ELIGIBLE "(" LORVANE_IMPORTED " AND json_extract(body, '$.history_eligible') = 1)"
// Without COALESCE a body that has no "deleted" would compare as NULL and vanish from the visible
// rows.
#define LORVANE_VISIBLE "COALESCE(json_extract(body, '$.deleted'), 0) != 1"

// Paging by rowid instead of an offset means that rows deleted between two pages do not shift the
// next one.
constexpr std::string_view PAGE_SQL = "SELECT rowid, id, body FROM records WHERE rowid > ? ORDER BY rowid LIMIT ?";
constexpr std::string_view ELIGIBLE_PAGE_SQL =
    "SELECT rowid, id, body FROM records WHERE rowid > ? AND " LORVANE_ELIGIBLE " ORDER BY rowid LIMIT ?";
constexpr std::string_view COUNT_ALL_SQL = "SELECT COUNT(*) FROM records";
constexpr std::string_view COUNT_ELIGIBLE_SQL = "SELECT COUNT(*) FROM records WHERE " LORVANE_ELIGIBLE;
constexpr std::string_view COUNT_IMPORTED_VISIBLE_SQL =
    "SELECT COUNT(*) FROM records WHERE " LORVANE_IMPORTED " AND " LORVANE_VISIBLE;
constexpr std::string_view COUNT_ELIGIBLE_VISIBLE_SQL =
    "SELECT COUNT(*) FROM records WHERE " LORVANE_ELIGIBLE " AND " LORVANE_VISIBLE;

#undef LORVANE_IMPORTED
#undef LORVANE_ELIGIBLE
#undef LORVANE_VISIBLE

constexpr std::string_view PUT_REPLACE_SQL = "INSERT OR REPLACE INTO records (id, body) VALUES (?, ?)";
constexpr std::string_view PUT_IGNORE_SQL = "INSERT OR IGNORE INTO records (id, body) VALUES (?, ?)";
constexpr std::string_view PUT_INSERT_SQL = "INSERT INTO records (id, body) VALUES (?, ?)";

// The decoded body of a row, or the damaged-record error naming its id.
Value decode_row(std::string_view id, std::string_view body) {
    try {
        return HistoryRecordCodec::decode(body);
    } catch (const Error&) {
        throw ValueError(std::string(STORED_RECORD_DAMAGED) + std::string(id));
    }
}

// The same for one row of a read of many: the records of one read share
// their repeated texts (classes, formats, deck names, the deck masks).
Value decode_row(std::string_view id, std::string_view body, JsonReadPool& pool) {
    try {
        return HistoryRecordCodec::decode(body, pool);
    } catch (const Error&) {
        throw ValueError(std::string(STORED_RECORD_DAMAGED) + std::string(id));
    }
}

std::string record_id(const Value& record) {
    const Value& id = record["id"];
    return id.is_string() ? id.as_string() : text_form(id);
}

// As the visible predicate reads it: a deleted that is true (or the number 1).
bool is_deleted(const Value& record) {
    // Text such as "1" does not count as deleted, here or in the SQL.
    const Value& deleted = record["deleted"];
    if (deleted.is_bool()) return deleted.as_bool();
    return deleted.is_number() && deleted.as_double() == 1.0;
}

HistoryPage read_page(Connection& connection, const HistoryReadQuery& query) {
    const std::int64_t cursor = std::max<std::int64_t>(query.after_rowid, 0);
    // A limit of 0 becomes 1 and 900 becomes 500.
    const std::int64_t limit = std::clamp<std::int64_t>(query.limit, 1, MAX_PAGE_ROWS);
    Statement statement = connection.prepare(query.eligible_only ? ELIGIBLE_PAGE_SQL : PAGE_SQL);
    statement.bind(1, cursor).bind(2, limit);
    HistoryPage page;
    page.next_cursor = cursor;
    while (statement.step()) {
        // With rows 3, 7 and 9 and a limit of 2, the first page ends with cursor 7, the second
        // with 9, and the third is empty and keeps 9.
        page.next_cursor = statement.column_int64(0);
        page.records.push_back(decode_row(statement.column_text(1), statement.column_text(2)));
    }
    return page;
}

}  // namespace

// --- EligibleRecordCursor ----------------------------------------------------

EligibleRecordCursor::EligibleRecordCursor(std::shared_ptr<PersistentStore> store, std::int64_t chunk)
    : store_(std::move(store)), chunk_(chunk) {}

std::vector<Value> EligibleRecordCursor::next_page() {
    if (done_) return {};
    HistoryPage page = store_->read([&](Connection& connection) {
        // read_page raises a chunk below 1 to 1, so an empty page can only mean that no rows are
        // left.
        return read_page(connection, {.after_rowid = cursor_, .limit = chunk_, .eligible_only = true});
    });
    // Moved only after a successful read: if the read throws, the next call asks for the same page
    // again.
    cursor_ = page.next_cursor;
    // A short page does not end the cursor; it takes one more read that finds nothing.
    if (page.records.empty()) done_ = true;
    return std::move(page.records);
}

// --- HistoryRecordRepository -------------------------------------------------

HistoryRecordRepository::HistoryRecordRepository(std::shared_ptr<PersistentStore> store) : store_(std::move(store)) {}

HistoryPage HistoryRecordRepository::page(const HistoryReadQuery& query) const {
    return store_->read([&](Connection& connection) { return read_page(connection, query); });
}

EligibleRecordCursor HistoryRecordRepository::iter_eligible(std::int64_t chunk) const {
    return EligibleRecordCursor(store_, chunk);
}

std::vector<Value> HistoryRecordRepository::all(bool include_deleted) const {
    std::vector<Value> read = store_->read([&](Connection& connection) {
        std::vector<Value> out;
        Statement statement = connection.prepare("SELECT id, body FROM records");
        JsonReadPool pool;
        while (statement.step()) {
            Value record = decode_row(statement.column_text(0), statement.column_text(1), pool);
            // Filtered before sorting, so positions below index only the kept records.
            if (!include_deleted && is_deleted(record)) continue;
            out.push_back(std::move(record));
        }
        return out;
    });
    // Records of equal order keys stay in the order they were read.
    const std::vector<std::size_t> positions = record_order_positions(read);
    // Each position is an index into read: positions 2, 0, 1 put read[2] first. The records are
    // moved, not copied.
    std::vector<Value> records;
    records.reserve(read.size());
    for (const std::size_t at : positions) records.push_back(std::move(read[at]));
    return records;
}

namespace {

// A large read's rows go from the reading thread to a decoding one in
// batches, so that SQLite reads the next rows while the last ones are
// decoded. The decoding thread hands the records to the sink in row order
// and stops at the first failure, which the read then raises; the read
// returns only once that thread is done with the sink and the pool.
class RowDecodeLane {
public:
    // Rows of one batch, and how many batches may wait (a bound on what the
    // reader copies ahead).
    static constexpr std::size_t BATCH_ROWS = 32;
    // Bounds the queue at 8 × 32 = 256 rows, besides the batch being filled and the one being
    // decoded.
    static constexpr std::size_t WAITING_BATCHES = 8;
    // Reads of fewer rows are decoded as they are read.
    static constexpr std::size_t LANE_ROWS = 512;

    // Owns its texts, because SQLite's column text is valid only until the next step.
    struct Row {
        std::string id;
        std::string body;
    };

    // The thread holds its own reference to the shared state but only borrows the sink and the
    // pool, so both must outlive the lane. If the thread cannot start, the constructor throws and
    // the destructor, which would wait for it, never runs.
    RowDecodeLane(StoredRecordSink& sink, JsonReadPool& pool) : shared_(std::make_shared<Shared>()) {
        runtime::start_named_thread("record decode", [shared = shared_, &sink, &pool] { shared->run(sink, pool); });
    }
    RowDecodeLane(const RowDecodeLane&) = delete;
    RowDecodeLane& operator=(const RowDecodeLane&) = delete;
    // Waits for the decoding thread, whatever ended the read.
    ~RowDecodeLane() { finish(); }

    // False once decoding failed: the rest of the read is not needed.
    bool add(std::string_view id, std::string_view body) {
        // batch_ belongs to the reading thread alone and needs no lock.
        batch_.push_back(Row{std::string(id), std::string(body)});
        if (batch_.size() < BATCH_ROWS) return true;
        return hand_over();
    }

    // Waits until every row is decoded and taken; raises the first failure.
    void close() {
        // A false result can be ignored: it means that decoding has already ended, and its error
        // is raised below.
        if (!batch_.empty()) (void)hand_over();
        finish();
        // Read without the lock, which is sound because finish() has seen done, and the error is
        // written before done is set.
        if (shared_->error) std::rethrow_exception(shared_->error);
    }

private:
    // The lock guards all the fields below it. Both threads wait on the one condition variable,
    // the reader for room or the end and the decoder for rows or closing, hence notify_all
    // throughout.
    struct Shared {
        std::mutex lock;
        std::condition_variable changed;
        std::deque<std::vector<Row>> waiting;
        bool closed = false;
        bool done = false;
        std::exception_ptr error;

        void run(StoredRecordSink& sink, JsonReadPool& pool) {
            try {
                while (true) {
                    std::vector<Row> batch;
                    {
                        std::unique_lock<std::mutex> guard(lock);
                        changed.wait(guard, [this] { return closed || !waiting.empty(); });
                        // Empty after the wait means closed as well. Batches still queued at
                        // closing are decoded first.
                        if (waiting.empty()) break;
                        batch = std::move(waiting.front());
                        waiting.pop_front();
                    }
                    // Wakes a reader that is waiting for room in the queue.
                    changed.notify_all();
                    // Runs without the lock, so the reader can queue more rows meanwhile.
                    for (const Row& row : batch) sink.take(decode_row(row.id, row.body, pool));
                }
            } catch (...) {
                const std::lock_guard<std::mutex> guard(lock);
                error = std::current_exception();
            }
            {
                const std::lock_guard<std::mutex> guard(lock);
                // Set on success and failure alike, as the last use of the shared fields. The
                // reader may then destroy the lane before the notify below runs; the thread's own
                // reference keeps the condition variable alive.
                done = true;
            }
            changed.notify_all();
        }
    };

    // Queues the current batch, blocking while the queue is full. Returns false, with the batch
    // not queued, once the decoder has stopped.
    bool hand_over() {
        {
            std::unique_lock<std::mutex> guard(shared_->lock);
            // Testing done as well matters: a decoder that failed takes no more batches, so a full
            // queue would keep the reader waiting forever.
            shared_->changed.wait(guard, [this] { return shared_->done || shared_->waiting.size() < WAITING_BATCHES; });
            if (shared_->done) return false;
            shared_->waiting.push_back(std::move(batch_));
        }
        shared_->changed.notify_all();
        // Gives the moved-from vector a known empty state before it is filled again.
        batch_ = {};
        batch_.reserve(BATCH_ROWS);
        return true;
    }

    // Runs twice after close(), from there and from the destructor; the second call finds done set
    // and returns at once. When the read itself throws, batches already queued still reach the
    // sink before this returns.
    void finish() {
        std::unique_lock<std::mutex> guard(shared_->lock);
        shared_->closed = true;
        shared_->changed.notify_all();
        // The wait releases the lock, which the decoder needs to drain the queue and set done.
        shared_->changed.wait(guard, [this] { return shared_->done; });
    }

    std::shared_ptr<Shared> shared_;
    std::vector<Row> batch_;
};

}  // namespace

// Counts first, to tell the sink what to expect and to choose between decoding here and on a
// second thread. Both ways give the sink the same records in the same row order.
void HistoryRecordRepository::read_each(StoredRecordSink& sink) const {
    store_->read([&](Connection& connection) {
        Statement count = connection.prepare(COUNT_ALL_SQL);
        const std::size_t rows =
            count.step() ? static_cast<std::size_t>(std::max<std::int64_t>(count.column_int64(0), 0)) : 0;
        sink.expect(rows);
        Statement statement = connection.prepare("SELECT id, body FROM records");
        // Declared before the lane, so that it is destroyed after it: the lane's destructor waits
        // for the thread that uses the pool.
        JsonReadPool pool;
        std::optional<RowDecodeLane> lane;
        if (rows >= RowDecodeLane::LANE_ROWS) {
            try {
                lane.emplace(sink, pool);
            } catch (const std::system_error&) {
                // No thread to be had: the rows are decoded as they are read.
            }
        }
        // Taken for fewer than 512 rows, or when no thread could be started.
        if (!lane) {
            while (statement.step()) sink.take(decode_row(statement.column_text(0), statement.column_text(1), pool));
            return;
        }
        // The condition does all the work: it steps to a row, hands it over, and stops at the last
        // row or once decoding has failed.
        while (statement.step() && lane->add(statement.column_text(0), statement.column_text(1))) {
        }
        // Needed besides the destructor, which waits too but does not raise the decoding error.
        lane->close();
    });
}

std::vector<Value> HistoryRecordRepository::by_ids(std::span<const std::string> ids, Connection* connection) const {
    std::vector<std::string> unique;
    unique.reserve(ids.size());
    // The views point into the caller's ids, which outlive this call. Ids a, b, a give unique a,
    // b.
    std::unordered_set<std::string_view> seen;
    for (const std::string& id : ids) {
        if (seen.insert(id).second) unique.push_back(id);
    }
    if (unique.empty()) return {};
    return store_->session(connection, false, [&](Connection& c) {
        std::vector<Value> records;
        // 1200 ids make three statements, of 500, 500 and 200.
        for (std::size_t start = 0; start < unique.size(); start += MAX_IDS_PER_STATEMENT) {
            const std::size_t count = std::min(MAX_IDS_PER_STATEMENT, unique.size() - start);
            Statement statement =
                c.prepare("SELECT id, body FROM records WHERE id IN " + placeholder_list(count));
            // SQLite numbers its parameters from 1.
            for (std::size_t i = 0; i < count; ++i) statement.bind(static_cast<int>(i) + 1, unique[start + i]);
            while (statement.step()) records.push_back(decode_row(statement.column_text(0), statement.column_text(1)));
        }
        return records;
    });
}

bool HistoryRecordRepository::exists(std::string_view id, Connection* connection) const {
    return store_->session(connection, false, [&](Connection& c) {
        Statement statement = c.prepare("SELECT 1 FROM records WHERE id = ?");
        statement.bind(1, id);
        return statement.step();
    });
}

std::int64_t HistoryRecordRepository::put_many(std::span<const Value> records, PutMode mode,
                                               Connection* connection) const {
    std::vector<std::pair<std::string, std::string>> rows;
    rows.reserve(records.size());
    for (const Value& record : records) rows.emplace_back(record_id(record), HistoryRecordCodec::encode(record));
    if (rows.empty()) return 0;
    const std::string_view sql = mode == PutMode::replace  ? PUT_REPLACE_SQL
                                 : mode == PutMode::ignore ? PUT_IGNORE_SQL
                                                           : PUT_INSERT_SQL;
    return store_->session(connection, true, [&](Connection& c) {
        Statement statement = c.prepare(sql);
        std::int64_t changed = 0;
        for (const auto& [id, body] : rows) {
            statement.bind(1, id).bind(2, body).run();
            // A replaced row counts as 1 and an ignored one as 0.
            changed += c.changes();
            // The one prepared statement is reused for all rows, and SQLite refuses new bindings
            // until it is reset.
            statement.reset();
        }
        return changed;
    });
}

std::int64_t HistoryRecordRepository::update_many(std::span<const Value> records, Connection* connection,
                                                  std::vector<bool>* changed_rows) const {
    // Done before the early return, so the flags match the records in size even when there is
    // nothing to write.
    if (changed_rows != nullptr) changed_rows->assign(records.size(), false);
    std::vector<std::pair<std::string, std::string>> rows;
    rows.reserve(records.size());
    for (const Value& record : records) rows.emplace_back(record_id(record), HistoryRecordCodec::encode(record));
    if (rows.empty()) return 0;
    return store_->session(connection, true, [&](Connection& c) {
        Statement statement = c.prepare("UPDATE records SET body = ? WHERE id = ?");
        std::int64_t changed = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The body is the first parameter and the id the second, the reverse of the pair's
            // order.
            statement.bind(1, rows[i].second).bind(2, rows[i].first).run();
            // SQLite counts a matched row even when the new body equals the old one, so 0 means
            // that no row has the id.
            const std::int64_t row_changed = c.changes();
            changed += row_changed;
            if (changed_rows != nullptr && row_changed > 0) (*changed_rows)[i] = true;
            statement.reset();
        }
        return changed;
    });
}

std::int64_t HistoryRecordRepository::delete_ids(std::span<const std::string> ids, Connection* connection) const {
    if (ids.empty()) return 0;
    return store_->session(connection, true, [&](Connection& c) {
        return run_with_id_chunks(c, "DELETE FROM records WHERE id IN ", ids);
    });
}

std::int64_t HistoryRecordRepository::count(bool eligible, bool imported_and_visible, Connection* connection) const {
    // Eligible already includes imported, so with both flags set only the visible test is added.
    const std::string_view sql = eligible && imported_and_visible ? COUNT_ELIGIBLE_VISIBLE_SQL
                                 : eligible                       ? COUNT_ELIGIBLE_SQL
                                 : imported_and_visible           ? COUNT_IMPORTED_VISIBLE_SQL
                                                                  : COUNT_ALL_SQL;
    return store_->session(connection, false, [&](Connection& c) {
        Statement statement = c.prepare(sql);
        return statement.step() ? statement.column_int64(0) : std::int64_t{0};
    });
}

std::int64_t HistoryRecordRepository::clear(Connection* connection) const {
    return store_->session(connection, true, [&](Connection& c) {
        c.exec("DELETE FROM records");
        return c.changes();
    });
}

}  // namespace lorvane::store
