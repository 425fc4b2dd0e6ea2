/*
 * Moves an import through one connection in three steps: staging, apply and publication. The
 * temporary tables belong to the connection that created them, so each step has to use that same
 * connection. Normalised records, audit rows and refused ids are staged under a rising seq number,
 * which later drives both the paging and the rule that the last version of an id wins. The data
 * version read before staging is compared again once the write lock is held, and the staged tables
 * are read a last time after the commit to build the change for the observer.
 */
#include "store/imports/import_writer.h"

#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/database/persistent_store.h"
#include "store/database/sqlite.h"
#include "store/history/history_change.h"
#include "store/imports/import_audit.h"
#include "store/local_store.h"
#include "store/records/record_codec.h"

namespace lorvane::store {

namespace {

// SQLite changes this number when another connection commits to the file, but not for commits of
// this connection. Two readings can therefore be compared only when both come from the same
// connection.
std::int64_t data_version(Connection& connection) {
    Statement statement = connection.prepare("PRAGMA main.data_version");
    statement.step();
    return statement.column_int64(0);
}

// max() over an empty table still gives one row, holding NULL. It becomes 0 here, so a page loop
// that starts at 1 does not run at all.
std::int64_t max_seq(Connection& connection, std::string_view sql) {
    Statement statement = connection.prepare(sql);
    statement.step();
    return statement.is_null(0) ? 0 : statement.column_int64(0);
}

// The invalid ids staged with seq in [first, last], in staging order.
std::vector<std::string> invalid_page(Statement& page, std::int64_t first, std::int64_t last) {
    std::vector<std::string> ids;
    // The statement is shared by all pages, and SQLite refuses new bindings on a statement that
    // has been stepped until it is reset.
    page.reset();
    page.bind(1, first).bind(2, last);
    while (page.step()) ids.emplace_back(page.column_text(0));
    return ids;
}

}  // namespace

Value MigrationImportCounts::to_value() const {
    return Value::map({{"valid", valid}, {"audit", audit}, {"invalid_removed", invalid_removed}});
}

MigrationImportCounts MigrationImportWriter::commit(const ImportBatchSource& batches,
                                                    const MigrationCheckpointSource& checkpoint) {
    MigrationImportCounts counts;
    Connection connection = store_.persistence()->connect();
    // Must come before the tables are created: SQLite drops existing temporary tables when this
    // setting changes.
    connection.exec("PRAGMA temp_store = FILE");
    // Loads the main schema, so the staging statements below never read the
    // account file, and notes the file's version.
    const std::int64_t version = data_version(connection);
    // SQLite fills seq itself, counting up from 1 in insertion order. Valid and audit rows may
    // repeat an id, while a refused id is held once: staging a, b, a gives seq 1, 2, 3 in
    // migration_valid but two rows in migration_invalid.
    connection.exec(
        "CREATE TABLE temp.migration_valid(seq INTEGER PRIMARY KEY, id TEXT NOT NULL, body TEXT NOT NULL);"
        "CREATE TABLE temp.migration_audit(seq INTEGER PRIMARY KEY, id TEXT NOT NULL, body TEXT NOT NULL);"
        "CREATE TABLE temp.migration_invalid(seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE)");

    // Staging: one batch at a time, each in a transaction of the temporary
    // database alone.
    {
        Statement add_record = connection.prepare("INSERT INTO temp.migration_valid (id, body) VALUES (?, ?)");
        Statement add_audit = connection.prepare("INSERT INTO temp.migration_audit (id, body) VALUES (?, ?)");
        Statement add_invalid = connection.prepare("INSERT OR IGNORE INTO temp.migration_invalid (id) VALUES (?)");
        // An empty source stages nothing, yet the apply step still runs, so a checkpoint can be
        // stored without any rows.
        if (batches) {
            while (std::optional<ImportCommitBatch> batch = batches()) {
                // Normalising and encoding happen before the batch's transaction opens, so a
                // record that is refused here throws with no transaction under way.
                std::vector<std::pair<std::string, std::string>> records;
                records.reserve(batch->records().size());
                for (const Value& raw : batch->records()) {
                    const Value record = store_.normalize(raw);
                    records.emplace_back(record["id"].as_string(), HistoryRecordCodec::encode(record));
                }
                std::vector<std::pair<std::string, std::string>> audits;
                audits.reserve(batch->audits().size());
                for (const Value& row : ImportAuditRepository::prepare(batch->audits())) {
                    audits.emplace_back(row["id"].as_string(), write_json(row, JsonFormat::compact_ascii()));
                }

                // Deferred takes no lock at the start. An immediate transaction would also take
                // the write lock on the account file, although only temporary tables are written
                // here.
                Transaction staging(connection, TransactionMode::deferred);
                for (const auto& [id, body] : records) {
                    add_record.bind(1, id).bind(2, body).run();
                    add_record.reset();
                }
                for (const auto& [id, body] : audits) {
                    add_audit.bind(1, id).bind(2, body).run();
                    add_audit.reset();
                }
                for (const std::string& id : batch->invalid_ids()) {
                    if (id.empty()) continue;
                    add_invalid.bind(1, id).run();
                    add_invalid.reset();
                }
                staging.commit();
                // Counts staged rows, not distinct ids: a record staged twice adds 2 although one
                // row ends up stored.
                counts.valid += static_cast<std::int64_t>(records.size());
                counts.audit += static_cast<std::int64_t>(audits.size());
            }
        }
    }

    if (on_staged_) on_staged_(connection);

    // Apply: one immediate transaction over the account file.
    {
        // The write lock is taken at once, before the version is compared. With a later lock,
        // another connection could commit between the check and the first write.
        Transaction apply(connection, TransactionMode::immediate);
        if (data_version(connection) != version) throw ValueError(std::string(HISTORY_CHANGED_DURING_MIGRATION));

        std::optional<MigrationCheckpoint> receipt;
        // An empty variant matches neither branch and leaves no receipt, as does an empty
        // function. A function is called while the write lock is held and before this import has
        // changed any row.
        if (const auto* given = std::get_if<MigrationCheckpoint>(&checkpoint)) {
            receipt = *given;
        } else if (const auto* function = std::get_if<std::function<std::optional<MigrationCheckpoint>()>>(&checkpoint);
                   function != nullptr && *function) {
            receipt = (*function)();
        }

        // Removals before writes: an id both refused and staged ends stored.
        const std::int64_t invalid_end = max_seq(connection, "SELECT max(seq) FROM temp.migration_invalid");
        Statement page = connection.prepare(
            "SELECT id FROM temp.migration_invalid WHERE seq BETWEEN ? AND ? ORDER BY seq");
        // BETWEEN includes both ends, hence the minus one: 1201 ids are handled as 1 to 500, 501
        // to 1000 and 1001 to 1500, the last page holding 201.
        for (std::int64_t first = 1; first <= invalid_end; first += MIGRATION_PAGE_ROWS) {
            const std::vector<std::string> ids = invalid_page(page, first, first + MIGRATION_PAGE_ROWS - 1);
            if (ids.empty()) continue;
            // Counts the ids asked for, not the rows deleted. An id with no stored record still
            // adds one, and so does an id that is written again below.
            counts.invalid_removed += static_cast<std::int64_t>(ids.size());
            run_with_id_chunks(connection, "DELETE FROM main.records WHERE id IN ", ids);
            run_with_id_chunks(connection, "DELETE FROM main.mask_outbox WHERE id IN ", ids);
            store_.exclusions().delete_ids(ids, &connection);
        }

        const std::int64_t valid_end = max_seq(connection, "SELECT max(seq) FROM temp.migration_valid");
        // Rows are copied inside SQLite without being decoded. Rising seq within and across pages
        // makes the last staged version of an id replace the earlier ones.
        Statement write_records = connection.prepare(
            "INSERT OR REPLACE INTO main.records (id, body) SELECT id, body FROM temp.migration_valid "
            "WHERE seq BETWEEN ? AND ? ORDER BY seq");
        for (std::int64_t first = 1; first <= valid_end; first += MIGRATION_PAGE_ROWS) {
            write_records.reset();
            write_records.bind(1, first).bind(2, first + MIGRATION_PAGE_ROWS - 1).run();
        }

        const std::int64_t audit_end = max_seq(connection, "SELECT max(seq) FROM temp.migration_audit");
        Statement audit_page =
            connection.prepare("SELECT body FROM temp.migration_audit WHERE seq BETWEEN ? AND ? ORDER BY seq");
        for (std::int64_t first = 1; first <= audit_end; first += MIGRATION_PAGE_ROWS) {
            std::vector<Value> rows;
            audit_page.reset();
            audit_page.bind(1, first).bind(2, first + MIGRATION_PAGE_ROWS - 1);
            while (audit_page.step()) rows.push_back(parse_json(audit_page.column_text(0)));
            store_.import_audits().put_many(rows, &connection);
        }

        // Stored in the same transaction as the rows, so a checkpoint cannot survive an import
        // that was rolled back.
        if (receipt) store_.import_checkpoints().put(*receipt, &connection);
        apply.commit();
    }

    // Publication: the last staged version of each record, in staging order,
    // and the removed ids that were not written again. A store that nobody
    // observes is not read back.
    if (!store_.observer_) return counts;
    HistoryChange change;
    {
        // For a, b, a staged as seq 1, 2, 3 the inner query picks 3 for a and 2 for b, so b is
        // published first and then the later a.
        Statement staged = connection.prepare(
            "SELECT body FROM temp.migration_valid WHERE seq IN "
            "(SELECT max(seq) FROM temp.migration_valid GROUP BY id) ORDER BY seq");
        while (staged.step()) change.records.push_back(HistoryRecordCodec::decode(staged.column_text(0)));
        // NOT IN would match nothing if the inner list held a NULL; the NOT NULL on id rules that
        // out.
        Statement removed = connection.prepare(
            "SELECT id FROM temp.migration_invalid WHERE id NOT IN (SELECT id FROM temp.migration_valid) "
            "ORDER BY seq");
        while (removed.step()) change.removed.emplace_back(removed.column_text(0));
    }
    if (!change.records.empty() || !change.removed.empty()) store_.report(change);
    return counts;
}

}  // namespace lorvane::store
