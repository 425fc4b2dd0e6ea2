/*
 * Keeps a set of record ids in a table of its own, apart from the records. Each write runs through
 * the store's session, with the caller's connection if one is given, and returns SQLite's count of
 * changed rows.
 */
#include "store/database/exclusion_repository.h"

#include <utility>

#include "base/error.h"
#include "store/database/persistent_store.h"

namespace lorvane::store {

ExclusionRepository::ExclusionRepository(std::shared_ptr<PersistentStore> store) : store_(std::move(store)) {}

std::set<std::string> ExclusionRepository::read() const {
    return store_->read([](Connection& connection) {
        std::set<std::string> ids;
        Statement statement = connection.prepare("SELECT id FROM local_match_exclusions");
        while (statement.step()) ids.emplace(statement.column_text(0));
        return ids;
    });
}

std::int64_t ExclusionRepository::set(std::string_view id, bool excluded, Connection* connection) const {
    return store_->session(connection, true, [&](Connection& c) {
        // The check applies to removal too: an id whose record is gone is refused here, while
        // delete_ids removes it without looking at the records.
        Statement stored = c.prepare("SELECT 1 FROM records WHERE id = ?");
        stored.bind(1, id);
        if (!stored.step()) throw ValueError(std::string(MATCH_NOT_IN_HISTORY));
        Statement change = c.prepare(excluded ? "INSERT OR IGNORE INTO local_match_exclusions (id) VALUES (?)"
                                              : "DELETE FROM local_match_exclusions WHERE id = ?");
        change.bind(1, id).run();
        // 0 when the id was already in the wanted state, else 1.
        return c.changes();
    });
}

std::int64_t ExclusionRepository::delete_ids(std::span<const std::string> ids, Connection* connection) const {
    // Returns before a write session is opened for nothing.
    if (ids.empty()) return 0;
    return store_->session(connection, true, [&](Connection& c) {
        return run_with_id_chunks(c, "DELETE FROM local_match_exclusions WHERE id IN ", ids);
    });
}

std::int64_t ExclusionRepository::clear(Connection* connection) const {
    return store_->session(connection, true, [](Connection& c) {
        c.exec("DELETE FROM local_match_exclusions");
        return c.changes();
    });
}

}  // namespace lorvane::store
