#pragma once

// The account's store port. DataQuery and DataCommand are the declared read
// and write requests: every operation the port offers is named in one of the
// two lists below, and a request of any other name is refused when it is
// built, before any lock is taken.
//
// PersistentDataManager wraps the account's LocalStore: every write runs
// under one recursive writer lock, and the committed history is served from
// memory (a MatchMemoryStore fed by the store's commit observer), so
// snapshot() never waits. Lock order: the tracker import's migration lock,
// then the writer lock, then the memory store's lock, then the registry's
// lock; the live upload queue's lock and the held cache values' lock are
// innermost. Nothing takes the writer lock while holding the memory store's
// or the registry's lock.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "runtime/atomic_shared_ptr.h"
#include "runtime/versions/dataset_registry.h"
#include "store/history/history_change.h"
#include "store/history/history_snapshot.h"
#include "store/history/match_memory_store.h"
#include "store/local_store.h"

namespace lorvane::store {

// Followed by the operation name (ValueError).
inline constexpr std::string_view UNDECLARED_PERSISTENCE_OPERATION = "Undeclared persistence operation: ";
inline constexpr std::string_view CACHE_COMMAND_REQUIRES_VALUE = "A cache command requires a value";

// Declared reads: the offered ones first, then names declared but offered by
// no operation.
inline constexpr std::array<std::string_view, 16> DECLARED_READS{
    "snapshot",
    "cache",
    "cache_values",
    "records",
    "records_by_ids",
    "history_audit",
    "pending_masks",
    "eligible_history_count",
    "imported_history_count",
    "read_import_checkpoint",
    "sync_records",
    "matchup_records",
    "personal_records",
    "excluded_record_ids",
    "read_persisted_records",
    "pending_classifications",
};

// Declared writes: the offered ones first, then the declared-only names.
inline constexpr std::array<std::string_view, 23> DECLARED_WRITES{
    "cache",
    "cache_many",
    "save",
    "save_detected",
    "enqueue_mask",
    "save_imported_many",
    "update_existing_many",
    "set_deleted",
    "set_record_excluded",
    "apply_history_import_batches",
    "invalidate_patches",
    "apply_archetype_labels",
    "apply_registry_display",
    "clear_local_history",
    "reset_for_new_universe",
    "discard_pending_mask",
    "acknowledge_mask",
    "save_many",
    "import_csv",
    "acknowledge_masks",
    "delete_record_ids",
    "apply_history_import",
    "save_history_audit_many",
};

[[nodiscard]] constexpr bool is_declared_read(std::string_view operation) noexcept {
    for (const auto name : DECLARED_READS) {
        if (name == operation) return true;
    }
    return false;
}

[[nodiscard]] constexpr bool is_declared_write(std::string_view operation) noexcept {
    for (const auto name : DECLARED_WRITES) {
        if (name == operation) return true;
    }
    return false;
}

// An immutable declared read request.
class DataQuery {
public:
    // `args` is a list or tuple (kept as a frozen tuple), `named` a map;
    // anything else is a TypeError. An undeclared operation is a ValueError
    // UNDECLARED_PERSISTENCE_OPERATION + name.
    explicit DataQuery(std::string operation = "snapshot", Value args = Value::tuple({}),
                       Value named = Value::map({}));

    [[nodiscard]] const std::string& operation() const noexcept { return operation_; }
    [[nodiscard]] const Value& args() const noexcept { return args_; }
    [[nodiscard]] const Value& named() const noexcept { return named_; }

private:
    std::string operation_;
    Value args_;
    Value named_;
};

// An immutable declared write request. Besides the declared-name check, a
// "cache" command needs a value as its second positional argument or as the
// named argument "value" (ValueError CACHE_COMMAND_REQUIRES_VALUE).
class DataCommand {
public:
    explicit DataCommand(std::string operation, Value args = Value::tuple({}), Value named = Value::map({}));

    [[nodiscard]] const std::string& operation() const noexcept { return operation_; }
    [[nodiscard]] const Value& args() const noexcept { return args_; }
    [[nodiscard]] const Value& named() const noexcept { return named_; }

private:
    std::string operation_;
    Value args_;
    Value named_;
};

class PersistentDataManager {
public:
    using WriteScope = std::unique_lock<std::recursive_mutex>;

    // Opens the local store of the path when none is given (creating or
    // migrating the file), reads every stored record (deleted ones included)
    // and the excluded ids, builds the memory history on the registry (one of
    // its own when none; a registry where "matches" or "exclusions" already
    // has an owner: ValueError "Dataset already has an owner: " + name), and
    // installs the commit observer and the memory reader in the store.
    explicit PersistentDataManager(std::filesystem::path path, std::shared_ptr<LocalStore> store = {},
                                   std::shared_ptr<runtime::DatasetVersionRegistry> versions = {});
    // Removes both hooks from the store again (a shared store may outlive it).
    ~PersistentDataManager();
    PersistentDataManager(const PersistentDataManager&) = delete;
    PersistentDataManager& operator=(const PersistentDataManager&) = delete;

    // --- reads from memory, no lock ----------------------------------------

    [[nodiscard]] std::shared_ptr<const HistorySnapshot> snapshot() const;
    // The snapshot's records (all_records with deleted ones), in record
    // order. The values are immutable: thaw one to edit it.
    [[nodiscard]] std::vector<Value> records(bool include_deleted = false) const;
    // The visible records (not deleted) that an import brought (provider
    // "hdt", "firestone" or "hearthstone"): what the file's count answers,
    // without reading and parsing every stored body again.
    [[nodiscard]] std::int64_t imported_history_count() const;

    // --- direct reads of the file, no lock -----------------------------------

    // The key's value; an empty list when it has no row (ValueError
    // CACHE_VALUE_DAMAGED + key for a body that does not parse).
    [[nodiscard]] Value cache(std::string_view key) const;
    // One member of the key's value, as cache(key)[member] reads it (null for
    // no row, no map or no such member); a stored body is not decoded whole.
    [[nodiscard]] Value cache_member(std::string_view key, std::string_view member) const;
    [[nodiscard]] std::map<std::string, Value> cache_values(std::span<const std::string> keys) const;
    // What cache(key) answers; a value read from the file is kept, and every
    // later read of the key answers it from memory, as after the write of a
    // held value, until a command that may change the key's row.
    [[nodiscard]] Value kept_cache(std::string_view key) const;
    // A mark that moves with every value held and every command that may
    // change a cached value in the file. A typed snapshot's value read after
    // taking a mark is still what cache(key) answers while the mark stays.
    [[nodiscard]] std::uint64_t cache_mark() const;
    // Whether the file holds the body that this manager's last cache(key,
    // value) wrote from this very value (Value::same), with no value held and
    // no command since that may change a cached row: writing it again would
    // change no byte of the file.
    [[nodiscard]] bool holds_written_cache(std::string_view key, const Value& value) const;
    [[nodiscard]] std::vector<Value> records_by_ids(std::span<const std::string> ids) const;
    // The import audit rows, all or those whose "valid" is the wish.
    [[nodiscard]] std::vector<Value> history_audit(std::optional<bool> valid = std::nullopt) const;
    // All import audit rows, as history_audit() answers them; read from the
    // file once and then answered from memory until a command that may
    // change them (an import, a patch invalidation, a cleared history, a
    // universe reset). `reread` reads the file again first, for rows written
    // by another opening of it.
    [[nodiscard]] std::vector<Value> kept_history_audit(bool reread = false) const;
    // A mark that moves with every command that may change the audit rows;
    // rows read after taking a mark are still the file's while it stays.
    [[nodiscard]] std::uint64_t audit_mark() const;
    [[nodiscard]] std::vector<Value> pending_masks(
        std::int64_t limit = DEFAULT_PENDING_LIMIT,
        const std::optional<std::set<std::string>>& ids = std::nullopt) const;
    [[nodiscard]] std::int64_t eligible_history_count() const;
    [[nodiscard]] EligibleRecordCursor iter_eligible_history(std::int64_t chunk = MAX_PAGE_ROWS) const;
    CsvExportReport export_csv(const std::filesystem::path& path) const;
    // The payload of the import checkpoint under the key; an empty list when none.
    [[nodiscard]] Value read_import_checkpoint(std::string_view key) const;

    // The tracker import's admission and its mutex, taken before the writer lock.
    [[nodiscard]] MigrationAdmission& migration_admission() noexcept { return backend_->migration_admission(); }
    [[nodiscard]] std::recursive_mutex& migration_lock() noexcept { return backend_->migration_lock(); }

    // --- commands: declared, then run under the writer lock -------------------
    // Each returns the local store's result, or passes its failure on after
    // the lock is released.

    Value cache(std::string_view key, const Value& value);
    Value cache_many(const Value& values);

    // A cache value the file gets later, on another thread: from now on every
    // read of the key through this manager answers it, until the file holds
    // it. Returns the ticket write_held_cache writes it with. A newer value of
    // the key (held or written), and a clearing of the history or a reset that
    // removes the key, take its place: its ticket then writes nothing.
    std::uint64_t hold_cache(std::string_view key, const Value& value);
    // Writes the value held with `ticket` (a "cache" command) when it is still
    // the key's latest; false when something took its place. The file's
    // answer, read back under the writer lock, is then kept: reads of the key
    // answer it from memory until a command that may change the key's row.
    bool write_held_cache(std::string_view key, std::uint64_t ticket);

    Value save(const Value& raw);
    bool save_detected(const Value& raw);
    bool enqueue_mask(const Value& raw);
    std::int64_t save_imported_many(std::span<const Value> rows);
    std::int64_t update_existing_many(std::span<const Value> rows);
    Value set_deleted(const Value& record, bool deleted);
    void set_record_excluded(std::string_view id, bool excluded);
    std::int64_t invalidate_patches(const Value& registry);
    std::int64_t apply_archetype_labels(const Value& labels, const Value& labels_by_class);
    std::int64_t apply_registry_display(const Value& registry,
                                        const std::optional<std::vector<std::string>>& ids = std::nullopt);
    std::int64_t clear_local_history();
    // The backup copy is made under the writer lock as well.
    Value reset_for_new_universe(const std::filesystem::path& backup);
    void discard_pending_mask(std::string_view id);
    void acknowledge_mask(std::string_view id);
    // The whole import in one transaction, published to memory once.
    MigrationImportCounts apply_history_import_batches(const ImportBatchSource& batches,
                                                       const MigrationCheckpointSource& checkpoint = {});

    // Holds the writer lock until the guard ends; commands of this thread
    // re-enter it, other threads wait.
    [[nodiscard]] WriteScope write_scope();

    // Called once, on the committing thread, after a commit replaced the
    // snapshot. May be set or cleared from any thread at any time.
    void set_on_changed(std::function<void()> callback);

    [[nodiscard]] MatchMemoryStore& memory() noexcept { return *memory_; }
    [[nodiscard]] const MatchMemoryStore& memory() const noexcept { return *memory_; }
    [[nodiscard]] const std::shared_ptr<runtime::DatasetVersionRegistry>& versions() const noexcept {
        return memory_->versions();
    }
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
    [[nodiscard]] const std::shared_ptr<LocalStore>& backend() const noexcept { return backend_; }

private:
    template <class F>
    decltype(auto) command(std::string_view operation, F&& f);
    template <class F>
    decltype(auto) command(DataCommand request, F&& f);
    void on_commit(const HistoryChange& change);
    // The ticket of the value held last (0 before the first).
    [[nodiscard]] std::uint64_t last_held_ticket() const;
    // Under the writer lock, after a write: the held values of keys the file
    // no longer answers from them, those held up to the ticket taken before
    // the write began. A value held during the write is newer and stays.
    void drop_held(std::span<const std::string_view> keys, std::uint64_t up_to);
    void drop_held_except(std::span<const std::string_view> kept, std::uint64_t up_to);
    // After a command that writes cache rows of its own (under the writer
    // lock, also when it failed): the kept file answers of the keys that pass
    // `written` go.
    void drop_kept(bool (*written)(std::string_view)) noexcept;
    // After a command that may change the audit rows (also when it failed).
    void drop_kept_audit() noexcept;
    class AuditDrop {
    public:
        explicit AuditDrop(PersistentDataManager& manager) noexcept : manager_(manager) {}
        ~AuditDrop() { manager_.drop_kept_audit(); }
        AuditDrop(const AuditDrop&) = delete;
        AuditDrop& operator=(const AuditDrop&) = delete;

    private:
        PersistentDataManager& manager_;
    };
    class KeptDrop {
    public:
        KeptDrop(PersistentDataManager& manager, bool (*written)(std::string_view)) noexcept
            : manager_(manager), written_(written) {}
        ~KeptDrop() { manager_.drop_kept(written_); }
        KeptDrop(const KeptDrop&) = delete;
        KeptDrop& operator=(const KeptDrop&) = delete;

    private:
        PersistentDataManager& manager_;
        bool (*written_)(std::string_view);
    };

    struct HeldCache {
        std::uint64_t ticket = 0;
        Value value;
    };

    std::filesystem::path path_;
    std::shared_ptr<LocalStore> backend_;
    std::recursive_mutex writer_;
    std::unique_ptr<MatchMemoryStore> memory_;
    runtime::AtomicSharedPtr<const std::function<void()>> on_changed_;
    mutable std::mutex held_lock_;
    // Guarded by held_lock_.
    std::map<std::string, HeldCache, std::less<>> held_;
    std::uint64_t held_tickets_ = 0;
    // The file's answers kept in memory: a held value's after its write (or
    // the held value itself when it reads back the same in every part), and
    // the reads of kept_cache. A key's goes whenever a command may change its
    // row. Guarded by held_lock_.
    mutable std::map<std::string, Value, std::less<>> kept_;
    // The audit rows kept_history_audit read, and the count of commands that
    // may have changed them since. Guarded by held_lock_.
    mutable std::optional<std::vector<Value>> kept_audit_;
    std::uint64_t audit_changes_ = 0;
    // The members of typed snapshots (SnapshotRepository's keys) that
    // cache_member read from the file, by key and member; a key's go whenever
    // a command may change the file's value of it. Guarded by held_lock_, as
    // is the count of those changes.
    mutable std::map<std::string, std::map<std::string, Value, std::less<>>, std::less<>> members_;
    std::uint64_t member_changes_ = 0;
    // The value each key's last cache command wrote, and the cache mark
    // (held tickets and member changes) right after its write; all go with
    // the next hold or row-changing command. Guarded by held_lock_.
    std::map<std::string, std::pair<Value, std::uint64_t>, std::less<>> written_;
};

}  // namespace lorvane::store
