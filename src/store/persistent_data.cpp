/*
 * Joins the account file, an in-memory history snapshot and a layer of remembered cache values
 * behind one manager. A write is checked as a DataCommand, takes writer_ and runs on backend_,
 * whose commit observer brings memory_ up to date. A cache read looks in held_ (values not yet in
 * the file), then in kept_ (values already read or written back), and only then asks the file.
 * held_lock_ guards this layer and its counters; it is taken inside writer_, not the other way
 * round, and the methods that take it must not be called while it is held.
 */
#include "store/persistent_data.h"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <set>
#include <utility>

#include "base/error.h"

namespace lorvane::store {
namespace {

// A list is accepted and turned into a tuple, so args_ is a tuple from here on. Null is refused,
// unlike in named_arguments.
Value positional(Value args) {
    if (args.is_tuple()) return args;
    if (args.is_list()) return Value::tuple(args.items());
    throw TypeError("Expected positional request arguments");
}

Value named_arguments(Value named) {
    if (named.is_map()) return named;
    if (named.is_null()) return Value::map({});
    throw TypeError("Expected named request arguments");
}

// The account file's records go straight from the reader into the first
// snapshot's loader, each indexed while it is still in cache.
class ManagerLoadSink final : public StoredRecordSink {
public:
    explicit ManagerLoadSink(MatchHistoryLoader& loader) : loader_(loader) {}
    void expect(std::size_t rows) override { loader_.reserve(rows); }
    void take(Value record) override { loader_.add(std::move(record)); }

private:
    MatchHistoryLoader& loader_;
};

[[noreturn]] void undeclared(std::string_view operation) {
    throw ValueError(std::string(UNDECLARED_PERSISTENCE_OPERATION) + std::string(operation));
}

// True when a read of the file gives back `held` in every part a reader can
// tell: the same kinds (an int is no double, a tuple no list), the same bits
// of every double, the same members in the same order.
bool reads_back_as(const Value& held, const Value& read) {
    // The kind is compared first, so an integer 1 and a real 1.0 differ, and each as_ call below
    // meets its own kind on both sides.
    if (held.kind() != read.kind()) return false;
    switch (held.kind()) {
        case Value::Kind::null: return true;
        case Value::Kind::boolean: return held.as_bool() == read.as_bool();
        case Value::Kind::integer: return held.as_int() == read.as_int();
        case Value::Kind::real:
            // Compares bits because == would take 0.0 and -0.0 for equal and would find a NaN
            // different from itself.
            return std::bit_cast<std::uint64_t>(held.as_double()) == std::bit_cast<std::uint64_t>(read.as_double());
        case Value::Kind::string: return held == read;
        case Value::Kind::list:
        case Value::Kind::tuple: {
            const Value::Items& a = held.items();
            const Value::Items& b = read.items();
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (!reads_back_as(a[i], b[i])) return false;
            }
            return true;
        }
        case Value::Kind::map: {
            const auto& a = held.as_map().entries();
            const auto& b = read.as_map().entries();
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (a[i].first != b[i].first || !reads_back_as(a[i].second, b[i].second)) return false;
            }
            return true;
        }
        // Nothing read from a stored body is a set or an object.
        case Value::Kind::set:
        case Value::Kind::object: return false;
    }
    return false;
}

// A member that the database reads out of a stored body exactly as the
// decoded body holds it.
bool member_reads_as_decoded(const Value& member) {
    // Reals, lists, tuples and maps are left out, so cache_member does not answer them from a kept
    // decoded value.
    return member.is_null() || member.is_string() || member.is_bool() || member.is_int();
}

}  // namespace

DataQuery::DataQuery(std::string operation, Value args, Value named) : operation_(std::move(operation)) {
    if (!is_declared_read(operation_)) undeclared(operation_);
    args_ = positional(std::move(args));
    named_ = named_arguments(std::move(named));
}

DataCommand::DataCommand(std::string operation, Value args, Value named) : operation_(std::move(operation)) {
    if (!is_declared_write(operation_)) undeclared(operation_);
    args_ = positional(std::move(args));
    named_ = named_arguments(std::move(named));
    // The value may come as the second argument or under the name "value". A lone key throws; a
    // key with an explicit null passes, since only the count is looked at.
    if (operation_ == "cache" && args_.size() < 2 && !named_.contains("value")) {
        throw ValueError(std::string(CACHE_COMMAND_REQUIRES_VALUE));
    }
}

// --- PersistentDataManager ---------------------------------------------------

PersistentDataManager::PersistentDataManager(std::filesystem::path path, std::shared_ptr<LocalStore> store,
                                             std::shared_ptr<runtime::DatasetVersionRegistry> versions)
    : path_(std::move(path)), backend_(store ? std::move(store) : std::make_shared<LocalStore>(path_)) {
    // The order matters: records stream into the loader, memory_ is built from it, and only then
    // are the callbacks set, because both of them use memory_.
    MatchHistoryLoader loader;
    ManagerLoadSink sink(loader);
    backend_->read_persisted_records(sink);
    const std::set<std::string> excluded = backend_->excluded_record_ids();
    memory_ = std::make_unique<MatchMemoryStore>(loader, excluded, std::move(versions));
    backend_->set_commit_observer([this](const HistoryChange& change) { on_commit(change); });
    backend_->set_memory_reader([this](bool include_deleted) { return records(include_deleted); });
}

PersistentDataManager::~PersistentDataManager() {
    // Waits for a command under way before the callbacks go. The store is shared and may outlive
    // the manager, and both callbacks capture `this`.
    const WriteScope scope(writer_);
    backend_->set_commit_observer({});
    backend_->set_memory_reader({});
}

template <class F>
decltype(auto) PersistentDataManager::command(DataCommand request, F&& f) {
    (void)request;  // built, and so checked, before the lock is taken
    // write_held_cache already has writer_ when it comes here, so the scope must let the same
    // thread enter again.
    const WriteScope scope(writer_);
    return std::invoke(std::forward<F>(f), *backend_);
}

template <class F>
decltype(auto) PersistentDataManager::command(std::string_view operation, F&& f) {
    return command(DataCommand(std::string(operation)), std::forward<F>(f));
}

void PersistentDataManager::on_commit(const HistoryChange& change) {
    // The pointer is compared, not the content: when apply leaves the same snapshot in place, no
    // callback runs. The loaded callback is kept by its own shared_ptr, so replacing it through
    // set_on_changed does not destroy it during the call.
    const std::shared_ptr<const HistorySnapshot> before = memory_->snapshot();
    memory_->apply(change);
    if (memory_->snapshot() == before) return;
    if (const std::shared_ptr<const std::function<void()>> callback = on_changed_.load(); callback && *callback) {
        (*callback)();
    }
}

std::shared_ptr<const HistorySnapshot> PersistentDataManager::snapshot() const {
    (void)DataQuery("snapshot");
    return memory_->snapshot();
}

std::vector<Value> PersistentDataManager::records(bool include_deleted) const {
    const std::shared_ptr<const HistorySnapshot> current = memory_->snapshot();
    return include_deleted ? current->all_records : current->records;
}

Value PersistentDataManager::cache(std::string_view key) const {
    {
        // held_ comes first because its value is newer than both kept_ and the file. The lock ends
        // before the file is read, and a value read here is not kept; kept_cache does that.
        const std::lock_guard<std::mutex> guard(held_lock_);
        if (const auto found = held_.find(key); found != held_.end()) return found->second.value;
        if (const auto found = kept_.find(key); found != kept_.end()) return found->second;
    }
    return backend_->cache(key);
}

Value PersistentDataManager::kept_cache(std::string_view key) const {
    std::uint64_t changes = 0;
    {
        const std::lock_guard<std::mutex> guard(held_lock_);
        if (const auto found = held_.find(key); found != held_.end()) return found->second.value;
        if (const auto found = kept_.find(key); found != kept_.end()) return found->second;
        // Remembers the count from before the read. If it is 7 here and a write ends during the
        // read, it is 8 below, and the value read is returned but not kept. A hold does not move
        // this count, which is why held_ is asked again as well.
        changes = member_changes_;
    }
    Value read = backend_->cache(key);
    const std::lock_guard<std::mutex> guard(held_lock_);
    // Every command that may change a row counts a change after its commit,
    // so an unchanged count means no write came between the read and now.
    if (changes == member_changes_ && !held_.contains(key)) kept_.insert_or_assign(std::string(key), read);
    return read;
}

Value PersistentDataManager::cache_member(std::string_view key, std::string_view member) const {
    {
        const std::lock_guard<std::mutex> guard(held_lock_);
        if (const auto found = held_.find(key); found != held_.end()) {
            const Value& value = found->second.value;
            // A held value answers for all of its members: one that is missing, or a value that is
            // no map, gives null and not the file's older member.
            const Value* held = value.is_map() ? value.find(member) : nullptr;
            return held != nullptr ? *held : Value();
        }
        if (const auto found = kept_.find(key); found != kept_.end()) {
            const Value& value = found->second;
            const Value* kept = value.is_map() ? value.find(member) : nullptr;
            if (kept == nullptr) return Value();
            // Other kinds, such as a real or a list, go on to members_ and then to the database,
            // whose reading of them may differ from the decoded one.
            if (member_reads_as_decoded(*kept)) return *kept;
        }
        if (const auto found = members_.find(key); found != members_.end()) {
            if (const auto read = found->second.find(member); read != found->second.end()) return read->second;
        }
    }
    std::uint64_t changes = 0;
    {
        const std::lock_guard<std::mutex> guard(held_lock_);
        changes = member_changes_;
    }
    Value read = backend_->cache_member(key, member);
    const std::lock_guard<std::mutex> guard(held_lock_);
    // Kept for the typed snapshots, which only the cache commands and the
    // resets write, and only when no write could have changed the key
    // meanwhile.
    if (SnapshotRepository::key(key) && changes == member_changes_ && !held_.contains(key)) {
        members_[std::string(key)][std::string(member)] = read;
    }
    return read;
}

std::map<std::string, Value> PersistentDataManager::cache_values(std::span<const std::string> keys) const {
    std::vector<std::string> unheld;
    std::map<std::string, Value> out;
    {
        const std::lock_guard<std::mutex> guard(held_lock_);
        for (const std::string& key : keys) {
            if (const auto found = held_.find(key); found != held_.end()) {
                out.emplace(key, found->second.value);
            } else if (const auto kept = kept_.find(key); kept != kept_.end()) {
                out.emplace(key, kept->second);
            } else {
                unheld.push_back(key);
            }
        }
    }
    if (out.empty()) return backend_->cache_values(keys);
    // With keys a, b, c and only a in memory, `out` holds a and the file is asked for b and c.
    // merge does not overwrite, so a value from memory stays.
    if (!unheld.empty()) out.merge(backend_->cache_values(unheld));
    return out;
}

std::uint64_t PersistentDataManager::cache_mark() const {
    const std::lock_guard<std::mutex> guard(held_lock_);
    // Both only grow: an equal sum is an equal pair.
    return held_tickets_ + member_changes_;
}

bool PersistentDataManager::holds_written_cache(std::string_view key, const Value& value) const {
    const std::lock_guard<std::mutex> guard(held_lock_);
    // A false answer means only that it is not known. written_ has at most the last value written
    // by cache(), and a hold or write of another key also ends the match.
    const auto found = written_.find(key);
    // Any hold or row-changing command since moves the mark.
    return found != written_.end() && found->second.first.same(value) &&
           found->second.second == held_tickets_ + member_changes_ && !held_.contains(key);
}

std::uint64_t PersistentDataManager::hold_cache(std::string_view key, const Value& value) {
    if (value.is_null()) throw ValueError(std::string(CACHE_COMMAND_REQUIRES_VALUE));
    const std::lock_guard<std::mutex> guard(held_lock_);
    // A second hold of the key replaces both value and ticket, so write_held_cache with the older
    // ticket then returns false. kept_ may stay as it is, since reads ask held_ first.
    const std::uint64_t ticket = ++held_tickets_;
    written_.clear();
    held_.insert_or_assign(std::string(key), HeldCache{ticket, value});
    return ticket;
}

bool PersistentDataManager::write_held_cache(std::string_view key, std::uint64_t ticket) {
    const WriteScope scope(writer_);
    Value value;
    {
        const std::lock_guard<std::mutex> guard(held_lock_);
        const auto found = held_.find(key);
        if (found == held_.end() || found->second.ticket != ticket) return false;
        // Copied out so that the file is written without held_lock_ and reads go on. The hold
        // stays in place until the write is done; if the write throws, reads still answer the held
        // value.
        value = found->second.value;
    }
    (void)command(DataCommand("cache", Value::tuple({Value(key), value})),
                  [&](LocalStore& store) { return store.cache(key, value); });
    // Read back while no other write can come between: what the file answers
    // now, in every part (a tuple reads back as a list, a double as the
    // double its text gives).
    std::optional<Value> read;
    try {
        read = backend_->cache(key);
    } catch (const Error&) {
        // Then nothing is kept, and the next read asks the file itself.
    }
    const std::lock_guard<std::mutex> guard(held_lock_);
    kept_.erase(std::string(key));
    // The key may have been held anew during the write. Then the newer hold stays and nothing is
    // kept; otherwise the value passes from held_ to kept_ under one lock, so no read falls
    // between the two.
    if (const auto found = held_.find(key); found != held_.end() && found->second.ticket == ticket) {
        // A held tuple (1, 2) reads back as a list, so the list is kept; a held text that reads
        // back alike is kept as it was held.
        if (read) kept_.emplace(std::string(key), reads_back_as(value, *read) ? value : std::move(*read));
        held_.erase(found);
    }
    // The file now holds the held value: its members that read back as they
    // were written (texts, flags, integers, null) are known without a read.
    ++member_changes_;
    written_.clear();
    // Only members asked for before are brought up to date. One that the new value lacks becomes
    // null; a real, list, tuple or map is erased, so its next read goes to the database.
    if (const auto found = members_.find(key); found != members_.end()) {
        for (auto entry = found->second.begin(); entry != found->second.end();) {
            const Value* written = value.is_map() ? value.find(entry->first) : nullptr;
            const Value member = written != nullptr ? *written : Value();
            if (!member_reads_as_decoded(member)) {
                entry = found->second.erase(entry);
                continue;
            }
            entry->second = member;
            ++entry;
        }
    }
    return true;
}

// Commands take this before they write and pass it to drop_held as `up_to`. With 4 taken and a
// hold made during the write getting 5, the drop removes tickets up to 4 and leaves the newer
// value.
std::uint64_t PersistentDataManager::last_held_ticket() const {
    const std::lock_guard<std::mutex> guard(held_lock_);
    return held_tickets_;
}

void PersistentDataManager::drop_held(std::span<const std::string_view> keys, std::uint64_t up_to) {
    const std::lock_guard<std::mutex> guard(held_lock_);
    // Counted even if no key matches, so that a read begun before the write does not store its old
    // value afterwards.
    ++member_changes_;
    written_.clear();
    for (const std::string_view key : keys) {
        if (const auto found = held_.find(key); found != held_.end() && found->second.ticket <= up_to) {
            held_.erase(found);
        }
        // kept_ and members_ carry no ticket: they reflect the file as it was before the command,
        // so they go in any case.
        if (const auto found = kept_.find(key); found != kept_.end()) kept_.erase(found);
        if (const auto found = members_.find(key); found != members_.end()) members_.erase(found);
    }
}

void PersistentDataManager::drop_held_except(std::span<const std::string_view> kept, std::uint64_t up_to) {
    const std::lock_guard<std::mutex> guard(held_lock_);
    ++member_changes_;
    written_.clear();
    // Tests against the `kept` parameter, the keys to spare, and not against the member kept_. A
    // spared key keeps its hold, its kept value and its members.
    const auto unkept = [&](const auto& entry) {
        return std::find(kept.begin(), kept.end(), std::string_view(entry.first)) == kept.end();
    };
    std::erase_if(held_, [&](const auto& entry) { return entry.second.ticket <= up_to && unkept(entry); });
    std::erase_if(kept_, unkept);
    std::erase_if(members_, unkept);
}

// Leaves held_ alone, because those values are still to be written. `written` runs under
// held_lock_, so it must not call back into the manager's cache reads.
void PersistentDataManager::drop_kept(bool (*written)(std::string_view)) noexcept {
    const std::lock_guard<std::mutex> guard(held_lock_);
    ++member_changes_;
    written_.clear();
    const auto is_written = [&](const auto& entry) { return written(entry.first); };
    std::erase_if(kept_, is_written);
    std::erase_if(members_, is_written);
}

std::vector<Value> PersistentDataManager::records_by_ids(std::span<const std::string> ids) const {
    return backend_->records_by_ids(ids);
}

std::vector<Value> PersistentDataManager::history_audit(std::optional<bool> valid) const {
    return backend_->history_audit(valid);
}

std::vector<Value> PersistentDataManager::kept_history_audit(bool reread) const {
    std::uint64_t changes = 0;
    {
        const std::lock_guard<std::mutex> guard(held_lock_);
        // `reread` passes over the kept rows but still replaces them below, if audit_changes_ did
        // not move meanwhile.
        if (kept_audit_ && !reread) return *kept_audit_;
        changes = audit_changes_;
    }
    std::vector<Value> rows = backend_->history_audit();
    const std::lock_guard<std::mutex> guard(held_lock_);
    // Kept only when no command that may change the rows ended meanwhile.
    if (changes == audit_changes_) kept_audit_ = rows;
    return rows;
}

std::uint64_t PersistentDataManager::audit_mark() const {
    const std::lock_guard<std::mutex> guard(held_lock_);
    return audit_changes_;
}

void PersistentDataManager::drop_kept_audit() noexcept {
    const std::lock_guard<std::mutex> guard(held_lock_);
    // Raised even when nothing is kept: a read under way compares this count and then does not
    // keep its rows.
    ++audit_changes_;
    kept_audit_.reset();
}

std::vector<Value> PersistentDataManager::pending_masks(std::int64_t limit,
                                                        const std::optional<std::set<std::string>>& ids) const {
    return backend_->pending_masks(limit, ids);
}

std::int64_t PersistentDataManager::eligible_history_count() const { return backend_->eligible_history_count(); }

std::int64_t PersistentDataManager::imported_history_count() const {
    (void)DataQuery("imported_history_count");
    std::int64_t count = 0;
    for (const Value& record : memory_->snapshot()->records) {
        const Value* provider = record.find("import_provider");
        if (provider == nullptr || !provider->is_string()) continue;
        const std::string& name = provider->as_string();
        if (name == "hdt" || name == "firestone" || name == "hearthstone") ++count;
    }
    return count;
}

EligibleRecordCursor PersistentDataManager::iter_eligible_history(std::int64_t chunk) const {
    return backend_->iter_eligible_history(chunk);
}

CsvExportReport PersistentDataManager::export_csv(const std::filesystem::path& path) const {
    return backend_->export_csv(path);
}

Value PersistentDataManager::cache(std::string_view key, const Value& value) {
    return command(DataCommand("cache", Value::tuple({Value(key), value})), [&](LocalStore& store) {
        // Taken before the write, so a value held for the key while it runs has a higher ticket
        // and survives drop_held.
        const std::uint64_t before = last_held_ticket();
        Value written = store.cache(key, value);
        const std::array<std::string_view, 1> keys{key};
        drop_held(keys, before);
        const std::lock_guard<std::mutex> guard(held_lock_);
        // The mark is computed after drop_held has raised member_changes_, so holds_written_cache
        // matches until the next hold or counted change. The value handed in is remembered, not
        // the one the store returned.
        written_.insert_or_assign(std::string(key), std::pair{value, held_tickets_ + member_changes_});
        return written;
    });
}

Value PersistentDataManager::cache_many(const Value& values) {
    return command("cache_many", [&](LocalStore& store) {
        const std::uint64_t before = last_held_ticket();
        Value written = store.cache_many(values);
        if (values.is_map()) {
            std::vector<std::string_view> keys;
            for (const auto& [key, value] : values.as_map()) keys.emplace_back(key);
            drop_held(keys, before);
        }
        return written;
    });
}

// The record commands do not touch memory_ themselves; it changes in on_commit, which the
// constructor gave to the store as its commit observer.
Value PersistentDataManager::save(const Value& raw) {
    return command("save", [&](LocalStore& store) { return store.save(raw); });
}

bool PersistentDataManager::save_detected(const Value& raw) {
    return command("save_detected", [&](LocalStore& store) { return store.save_detected(raw); });
}

bool PersistentDataManager::enqueue_mask(const Value& raw) {
    return command("enqueue_mask", [&](LocalStore& store) {
        // The consent stamp may be written even when the record is then refused.
        const KeptDrop drop(*this, [](std::string_view key) { return key == FEALT_PARTICIPATION; });
        return store.enqueue_mask(raw);
    });
}

std::int64_t PersistentDataManager::save_imported_many(std::span<const Value> rows) {
    return command("save_imported_many", [&](LocalStore& store) { return store.save_imported_many(rows); });
}

std::int64_t PersistentDataManager::update_existing_many(std::span<const Value> rows) {
    return command("update_existing_many", [&](LocalStore& store) { return store.update_existing_many(rows); });
}

Value PersistentDataManager::set_deleted(const Value& record, bool deleted) {
    return command("set_deleted", [&](LocalStore& store) { return store.set_deleted(record, deleted); });
}

void PersistentDataManager::set_record_excluded(std::string_view id, bool excluded) {
    command("set_record_excluded", [&](LocalStore& store) { store.set_record_excluded(id, excluded); });
}

std::int64_t PersistentDataManager::invalidate_patches(const Value& registry) {
    return command("invalidate_patches", [&](LocalStore& store) {
        // A local made before the store call, so it lasts until the call has ended, also when it
        // ends in an exception.
        const AuditDrop drop(*this);
        return store.invalidate_patches(registry);
    });
}

std::int64_t PersistentDataManager::apply_archetype_labels(const Value& labels, const Value& labels_by_class) {
    return command("apply_archetype_labels",
                   [&](LocalStore& store) { return store.apply_archetype_labels(labels, labels_by_class); });
}

std::int64_t PersistentDataManager::apply_registry_display(const Value& registry,
                                                           const std::optional<std::vector<std::string>>& ids) {
    return command("apply_registry_display",
                   [&](LocalStore& store) { return store.apply_registry_display(registry, ids); });
}

std::int64_t PersistentDataManager::clear_local_history() {
    return command("clear_local_history", [this](LocalStore& store) {
        const AuditDrop drop(*this);
        const std::uint64_t before = last_held_ticket();
        const std::int64_t count = store.clear_local_history();
        drop_held(LOCAL_HISTORY_CACHE_KEYS, before);
        return count;
    });
}

Value PersistentDataManager::reset_for_new_universe(const std::filesystem::path& backup) {
    return command("reset_for_new_universe", [&](LocalStore& store) {
        const AuditDrop drop(*this);
        const std::uint64_t before = last_held_ticket();
        Value counts = store.reset_for_new_universe(backup);
        // A value held under ticket 7 when `before` is 9 is dropped, unless its key is spared; its
        // queued write_held_cache then finds no hold and writes nothing into the reset file.
        drop_held_except(UNIVERSE_RESET_KEPT_KEYS, before);
        return counts;
    });
}

void PersistentDataManager::discard_pending_mask(std::string_view id) {
    command("discard_pending_mask", [&](LocalStore& store) { store.discard_pending_mask(id); });
}

void PersistentDataManager::acknowledge_mask(std::string_view id) {
    command("acknowledge_mask", [&](LocalStore& store) { store.acknowledge_mask(id); });
}

// While the caller keeps the returned scope, commands of other threads wait, so several commands
// of its own run with none between them.
PersistentDataManager::WriteScope PersistentDataManager::write_scope() { return WriteScope(writer_); }

void PersistentDataManager::set_on_changed(std::function<void()> callback) {
    // An empty function is stored as null, which on_commit takes for no callback. A call already
    // under way ends with the old callback.
    on_changed_.store(callback ? std::make_shared<const std::function<void()>>(std::move(callback)) : nullptr);
}

// --- tracker imports ---------------------------------------------------------

Value PersistentDataManager::read_import_checkpoint(std::string_view key) const {
    (void)DataQuery("read_import_checkpoint");
    return backend_->read_import_checkpoint(key);
}

MigrationImportCounts PersistentDataManager::apply_history_import_batches(const ImportBatchSource& batches,
                                                                          const MigrationCheckpointSource& checkpoint) {
    return command("apply_history_import_batches", [&](LocalStore& store) {
        // Each batch commits its checkpoint, so a failed import may have written some.
        const KeptDrop drop(*this, [](std::string_view key) { return key.starts_with(MIGRATION_KEY_PREFIX); });
        const AuditDrop audit(*this);
        return store.apply_history_import_batches(batches, checkpoint);
    });
}

}  // namespace lorvane::store
