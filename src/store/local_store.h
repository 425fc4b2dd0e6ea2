#pragma once

// LocalStore: the one object through which an account's database is read and
// written. Each operation is a whole business step: it normalises every row
// first (one invalid row writes nothing), writes in one transaction, and only
// after the commit reports the change of stored history to its commit
// observer. A failing statement rolls its transaction back and reports
// nothing, so whoever keeps the history in memory keeps the last committed
// state.
//
// It owns the account file's PersistentStore, the record, exclusion and
// snapshot repositories and the RAM-only live upload queue. It has no lock of
// its own: its caller runs one writing operation at a time in this process
// (the existence checks and read-modify-write steps rely on that); the queue
// has its own lock; reads may run on any thread at any time.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "contract/clock.h"
#include "store/database/exclusion_repository.h"
#include "store/database/history_record_repository.h"
#include "store/database/persistent_store.h"
#include "store/database/snapshot_repository.h"
#include "store/history/csv_history_writer.h"
#include "store/history/history_change.h"
#include "store/imports/import_audit.h"
#include "store/imports/import_checkpoints.h"
#include "store/imports/import_writer.h"
#include "store/imports/migration_admission.h"
#include "store/records/live_upload_queue.h"

namespace date {
class time_zone;
}  // namespace date

namespace lorvane::cards {
class Catalog;
}  // namespace lorvane::cards

namespace lorvane::store {

inline constexpr std::string_view CACHE_WITHOUT_VALUE = "A cache command requires a value";

// The cache keys the store itself reads or writes.
inline constexpr std::string_view FEALT_PARTICIPATION = "fealt_participation";
// Removed by clear_local_history (and by the universe reset).
inline constexpr std::array<std::string_view, 4> LOCAL_HISTORY_CACHE_KEYS{
    "last_history_import", "last_history_upload", "classification_refresh_cursor", "rank_timeline"};
// The only keys reset_for_new_universe keeps.
inline constexpr std::array<std::string_view, 4> UNIVERSE_RESET_KEPT_KEYS{"capture", "matchup_estimation",
                                                                          "last_standard_rank", "guided_tour_seen:v1"};

// The text hashed in front of the registry's classifier fields into the
// publication fingerprint of a local display classification.
inline constexpr std::string_view DISPLAY_FINGERPRINT_PREFIX = "native-short-full-observed-linear-v4:";

struct LocalStoreOptions {
    // The clock and zone that normalisation and the consent stamp read.
    contract::TimeBucketClock clock = contract::SYSTEM_CLOCK;
    const date::time_zone* zone = nullptr;  // the local zone when none
    std::chrono::milliseconds busy_timeout = DEFAULT_BUSY_TIMEOUT;
    // The card catalog for class recovery; the shipped one when none.
    std::optional<std::filesystem::path> catalog_path;
};

class LocalStore {
public:
    using Options = LocalStoreOptions;
    using CommitObserver = std::function<void(const HistoryChange&)>;
    // The committed records in committed order; the non-deleted ones unless asked.
    using MemoryReader = std::function<std::vector<Value>(bool include_deleted)>;

    // Opens (creating and migrating) the account file at the path.
    explicit LocalStore(std::filesystem::path path, Options options = {});
    ~LocalStore();
    LocalStore(const LocalStore&) = delete;
    LocalStore& operator=(const LocalStore&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return persistence_->path(); }
    // The clock and zone its record validation reads.
    [[nodiscard]] const Options& options() const noexcept { return options_; }
    [[nodiscard]] const std::shared_ptr<PersistentStore>& persistence() const noexcept { return persistence_; }
    [[nodiscard]] const HistoryRecordRepository& history() const noexcept { return history_; }
    [[nodiscard]] const ExclusionRepository& exclusions() const noexcept { return exclusions_; }
    [[nodiscard]] const SnapshotRepository& snapshots() const noexcept { return snapshots_; }
    [[nodiscard]] const ImportAuditRepository& import_audits() const noexcept { return import_audits_; }

    // Hooks, set once before the store is shared. The observer runs on the
    // committing thread after the commit, never for a rolled-back write.
    void set_commit_observer(CommitObserver observer) { observer_ = std::move(observer); }
    void set_memory_reader(MemoryReader reader) { memory_reader_ = std::move(reader); }

    // --- record writes ---------------------------------------------------

    // Normalises the row and writes it, replacing a stored record of its id.
    Value save(const Value& raw);
    // Normalises every row, then inserts them in one transaction, keeping a
    // stored record of the same id. The number inserted; when above 0 the
    // stored versions of all given ids are reported.
    std::int64_t save_imported_many(std::span<const Value> rows);
    // Normalises every row, then rewrites the body of each stored id (others
    // are ignored). The number of rows given.
    std::int64_t update_existing_many(std::span<const Value> rows);
    // save of a copy with "deleted" set and "state_revision" raised by 1.
    Value set_deleted(const Value& record, bool deleted);
    // false, writing nothing, when the row's id is stored; else save and true.
    bool save_detected(const Value& raw);
    // A capture of this process: stamps consent, normalises, asks the live
    // upload admission; an admitted record is written with its outbox row in
    // one transaction and then queued; a declined one goes to save_detected.
    // true when the record was written, false when its id was stored.
    bool enqueue_mask(const Value& raw);
    // Removes the records, their outbox rows and exclusions. The number of
    // record and outbox rows removed; an empty list opens nothing.
    std::int64_t delete_record_ids(std::span<const std::string> ids);
    // ValueError MATCH_NOT_IN_HISTORY when the id is not stored; the
    // observer is told first that the id is removed, so a history in memory
    // that still held it (another writer deleted it) drops it.
    void set_record_excluded(std::string_view id, bool excluded);
    // Removes the records a retroactive patch invalidates, marks their audit
    // rows invalid, drops them from the live queue and cleans the cached
    // Fealt evidence; each step its own transaction. The number of records
    // removed.
    std::int64_t invalidate_patches(const Value& registry);
    // Renames server-classified records after published archetype names
    // (labels: id → name; labels by class: class → id → name). The number of
    // records changed.
    std::int64_t apply_archetype_labels(const Value& labels, const Value& labels_by_class);
    // Refreshes the local display classification of captured records (all
    // committed ones, or those of the ids read from the file). The number of
    // records changed. A record whose classification fails is skipped; a
    // display model that cannot be built skips every record of the call and
    // is reported once to the process's error report.
    std::int64_t apply_registry_display(const Value& registry,
                                        const std::optional<std::vector<std::string>>& ids = std::nullopt);
    // Removes the local history. The number of records that were stored.
    std::int64_t clear_local_history();
    // Copies the account file to `backup` (under this transaction's writer
    // lock, so the copy is exactly what is then removed) and removes
    // everything of the old card universe. A failed copy rolls back: nothing
    // is removed, the queue stays, nothing is reported, the error passes on.
    // {"records", "outbox", "imports", "history_audit"}: the rows there were.
    Value reset_for_new_universe(const std::filesystem::path& backup);

    // --- record reads ----------------------------------------------------

    // The memory reader's records when it is set, else the file's.
    [[nodiscard]] std::vector<Value> records(bool include_deleted = false) const;
    [[nodiscard]] std::vector<Value> read_persisted_records(bool include_deleted = true) const;
    // Every stored record, deleted ones included, in the file's row order,
    // each handed to the sink as soon as it is decoded.
    void read_persisted_records(StoredRecordSink& sink) const;
    [[nodiscard]] std::vector<Value> records_by_ids(std::span<const std::string> ids) const;
    [[nodiscard]] std::set<std::string> excluded_record_ids() const;
    // The import audit rows, all or those whose "valid" is the wish.
    [[nodiscard]] std::vector<Value> history_audit(std::optional<bool> valid = std::nullopt) const;
    [[nodiscard]] std::int64_t eligible_history_count() const;
    [[nodiscard]] std::int64_t imported_history_count() const;
    [[nodiscard]] EligibleRecordCursor iter_eligible_history(std::int64_t chunk = MAX_PAGE_ROWS) const;
    // The committed non-deleted records, in committed order, as CSV.
    CsvExportReport export_csv(const std::filesystem::path& path) const;

    // --- live upload queue -----------------------------------------------

    [[nodiscard]] std::vector<Value> pending_masks(std::int64_t limit = DEFAULT_PENDING_LIMIT,
                                                   const std::optional<std::set<std::string>>& ids = std::nullopt) const;
    // The RAM queue only: the record and its unacknowledged outbox row stay.
    void discard_pending_mask(std::string_view id);
    void acknowledge_mask(std::string_view id);
    // Retires the RAM entries first (also when the write then fails), then
    // sets acknowledged on their outbox rows in one transaction. The rows changed.
    std::int64_t acknowledge_masks(std::span<const std::string> ids);

    // --- cache -----------------------------------------------------------

    // The key's value; an empty list when it has no row. A damaged body is a
    // ValueError CACHE_VALUE_DAMAGED + key.
    [[nodiscard]] Value cache(std::string_view key) const;
    // The member of the key's value, as cache(key)[member] reads it (null
    // for no row, no map or no such member), without decoding the rest.
    [[nodiscard]] Value cache_member(std::string_view key, std::string_view member) const;
    // Writes the value and returns it; ValueError CACHE_WITHOUT_VALUE for null.
    Value cache(std::string_view key, const Value& value);
    // The keys that have a row, decoded.
    [[nodiscard]] std::map<std::string, Value> cache_values(std::span<const std::string> keys) const;
    // Encodes every value first, then writes all in one transaction; returns
    // the given map.
    Value cache_many(const Value& values);

    // --- tracker imports ---------------------------------------------------

    [[nodiscard]] const ImportCheckpointRepository& import_checkpoints() const noexcept { return import_checkpoints_; }
    // The payload of the checkpoint under the key; an empty list when none.
    [[nodiscard]] Value read_import_checkpoint(std::string_view key) const;
    // One local history migration at a time; its mutex comes before any
    // other lock of this store.
    [[nodiscard]] MigrationAdmission& migration_admission() noexcept { return admission_; }
    [[nodiscard]] std::recursive_mutex& migration_lock() noexcept { return admission_.mutex(); }
    // MigrationImportWriter::commit over this store.
    MigrationImportCounts apply_history_import_batches(const ImportBatchSource& batches,
                                                       const MigrationCheckpointSource& checkpoint = {});

private:
    // Stages with this store's normaliser and publishes through its observer.
    friend class MigrationImportWriter;

    [[nodiscard]] Value normalize(const Value& raw) const;
    [[nodiscard]] std::vector<Value> normalize_all(std::span<const Value> rows) const;
    void report(const HistoryChange& change) const;
    // Replaces the records in one transaction and reports the stored records.
    void save_batch(const std::vector<Value>& records);
    // The class recovery catalog, loaded on first need; null when it cannot be.
    const cards::Catalog* catalog();

    Options options_;
    std::shared_ptr<PersistentStore> persistence_;
    HistoryRecordRepository history_;
    ExclusionRepository exclusions_;
    SnapshotRepository snapshots_;
    ImportAuditRepository import_audits_;
    LiveUploadQueue queue_;
    CommitObserver observer_;
    MemoryReader memory_reader_;
    std::unique_ptr<cards::Catalog> catalog_;
    ImportCheckpointRepository import_checkpoints_;
    MigrationAdmission admission_;
};

}  // namespace lorvane::store
