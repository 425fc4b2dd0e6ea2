#pragma once

// HistoryRecordRepository: the records table, read in bounded pages by row
// number and written in batches. It validates nothing (normalize_match does)
// and applies no policy. Writers join the given connection's transaction or,
// without one, run in a transaction of their own; readers open their own read
// scope.
//
// Row predicates are evaluated by SQLite over fixed JSON paths of the body:
// imported = import_provider is "hdt", "firestone" or "hearthstone";
// eligible = imported and history_eligible is true; visible = deleted is not
// true. A body that is not JSON makes these fail with SQLite's "malformed JSON".

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace lorvane::store {

class Connection;
class PersistentStore;

// Followed by the row's id: a body that is not a JSON object.
inline constexpr std::string_view STORED_RECORD_DAMAGED = "Stored match record is damaged: ";

inline constexpr std::int64_t MAX_PAGE_ROWS = 500;

struct HistoryReadQuery {
    std::int64_t after_rowid = 0;  // raised to 0 when negative
    std::int64_t limit = MAX_PAGE_ROWS;  // held between 1 and MAX_PAGE_ROWS
    bool eligible_only = false;
    friend bool operator==(const HistoryReadQuery&, const HistoryReadQuery&) = default;
};

struct HistoryPage {
    std::vector<Value> records;  // decoded, in row-number order
    std::int64_t next_cursor = 0;  // the last row's number; the query's cursor when empty
};

enum class PutMode {
    replace,  // INSERT OR REPLACE: the new row gets a new, highest row number
    ignore,   // INSERT OR IGNORE: a stored row with the id stays
    insert,   // INSERT: a stored id fails the statement (and the caller's transaction)
};

// The eligible records page after page, each page read with its own read
// scope; an empty page ends it.
class EligibleRecordCursor {
public:
    EligibleRecordCursor(std::shared_ptr<PersistentStore> store, std::int64_t chunk);
    // The next page's records; empty at the end (and after it, without a read).
    [[nodiscard]] std::vector<Value> next_page();

private:
    std::shared_ptr<PersistentStore> store_;
    std::int64_t chunk_;
    std::int64_t cursor_ = 0;
    bool done_ = false;
};

// Takes stored records one at a time, each as soon as it is decoded, in row
// order. A large read decodes on a thread of its own, and take then runs
// there while the read waits: it must not use the store being read.
class StoredRecordSink {
public:
    virtual ~StoredRecordSink() = default;
    // About how many records follow (the rows counted just before), before
    // the first one.
    virtual void expect(std::size_t rows) = 0;
    virtual void take(Value record) = 0;
};

class HistoryRecordRepository {
public:
    explicit HistoryRecordRepository(std::shared_ptr<PersistentStore> store);

    [[nodiscard]] const std::shared_ptr<PersistentStore>& store() const noexcept { return store_; }

    // Reads fail with ValueError STORED_RECORD_DAMAGED + id for a body that
    // is not a JSON object; nothing is skipped.
    [[nodiscard]] HistoryPage page(const HistoryReadQuery& query) const;
    [[nodiscard]] EligibleRecordCursor iter_eligible(std::int64_t chunk = MAX_PAGE_ROWS) const;
    // Every record, without the deleted ones unless asked, sorted by record_order.
    // The records of one read share each repeated text (JsonReadPool).
    [[nodiscard]] std::vector<Value> all(bool include_deleted = true) const;
    // Every record, deleted ones included, in the order of the file's rows
    // (all() sorts these), each handed to the sink as it is decoded; the
    // records of one read share each repeated text (the deck masks among
    // them), each empty list and map, and one lookup index per shape.
    void read_each(StoredRecordSink& sink) const;
    // The stored records among the ids (duplicates dropped, the first kept),
    // 500 ids per statement in one read scope; within a chunk in the
    // database's order. With a connection, in the caller's transaction.
    [[nodiscard]] std::vector<Value> by_ids(std::span<const std::string> ids, Connection* connection = nullptr) const;
    [[nodiscard]] bool exists(std::string_view id, Connection* connection = nullptr) const;

    // Writes each record as (id, codec body); every body is encoded before the
    // first statement, so a value the JSON writer refuses writes nothing.
    // Returns the rows changed.
    std::int64_t put_many(std::span<const Value> records, PutMode mode = PutMode::replace,
                          Connection* connection = nullptr) const;
    // Rewrites the body of each record's stored row; a record without a row
    // changes nothing. Returns the rows changed; with `changed_rows`, also
    // whether each record's row was changed.
    std::int64_t update_many(std::span<const Value> records, Connection* connection = nullptr,
                             std::vector<bool>* changed_rows = nullptr) const;
    // Deletes the rows of the ids, 500 per statement. Returns the rows deleted.
    std::int64_t delete_ids(std::span<const std::string> ids, Connection* connection = nullptr) const;
    // All rows, or only the eligible ones, or only the imported and visible
    // ones (both flags: rows that are both).
    [[nodiscard]] std::int64_t count(bool eligible = false, bool imported_and_visible = false,
                                     Connection* connection = nullptr) const;
    // Deletes every row. Returns the rows deleted.
    std::int64_t clear(Connection* connection = nullptr) const;

private:
    std::shared_ptr<PersistentStore> store_;
};

}  // namespace lorvane::store
