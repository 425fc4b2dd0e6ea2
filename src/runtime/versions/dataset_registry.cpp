/*
 * Keeps dataset revisions and the current scope in one immutable frame and replaces that frame
 * whole on each change. Writers take the lock, copy the current frame, edit the copy and store it
 * last, so an exception before the store leaves the old state in force. Dataset references pass
 * through one key rule, then through the key table to a position shared by the stamps and pending
 * vectors. A commit also merges its events into the pending ledger, which holds them until they
 * are acknowledged, and offers its receipt to the live subscriptions once its lock guard is gone.
 */
#include "runtime/versions/dataset_registry.h"

#include <algorithm>

#include "base/error.h"
#include "base/text.h"
#include "base/uuid.h"
#include "contract/regions.h"

namespace lorvane::runtime {

namespace {

// Ignores ASCII case, so "all" and "All" count as the whole-dataset partition too.
bool reads_all(std::string_view text) { return ascii_upper(text) == ALL_PARTITION; }

// The key rule against an explicit scope.
DatasetKey resolve_key(const DatasetRef& dataset, const std::optional<std::string>& partition,
                       const OperationScope& scope) {
    std::string name;
    std::string part;
    if (const auto* key = std::get_if<DatasetKey>(&dataset)) {
        // A ready key of any other dataset passes unchanged. An owned collection key goes on to
        // the region rules below, so keys built by hand and keys built from names end up in the
        // same normalized form. In both cases the `partition` argument has no effect.
        if (key->dataset() != OWNED_COLLECTION) return *key;
        name = key->dataset();
        part = key->partition();
    } else {
        name = std::get<std::string>(dataset);
        if (partition) {
            part = *partition;
        } else if (name == OWNED_COLLECTION) {
            part = scope.region_scope();
        } else {
            part = std::string(ALL_PARTITION);
        }
    }
    if (name == OWNED_COLLECTION) {
        // This also catches a bare name resolved in a scope whose region is "ALL", for instance an
        // explicit read scope over all regions. Such a caller has to pass a key with a concrete
        // region.
        if (reads_all(part)) throw ValueError(std::string(OWNED_COLLECTION_REQUIRES_REGION));
        part = contract::normalize_region(part);
    }
    return DatasetKey(std::move(name), std::move(part));
}

// Works on a copy of the fields, so a rejected update leaves the current scope alone.
OperationScope updated_scope(const OperationScope& current, const ScopeUpdates& updates) {
    // Only vector_locked() creates explicit scopes, for reading. Letting one in here would turn a
    // read view into the registry's active context.
    if (updates.region_mode && *updates.region_mode != "active") {
        throw ValueError(std::string(EXPLICIT_REGION_READ_SCOPE));
    }
    OperationScope::Fields f = current.fields();
    if (updates.profile_id) f.profile_id = *updates.profile_id;
    if (updates.session_epoch) f.session_epoch = *updates.session_epoch;
    if (updates.account_id) f.account_id = *updates.account_id;
    if (updates.session_owner_id) f.session_owner_id = *updates.session_owner_id;
    if (updates.universe_epoch) f.universe_epoch = *updates.universe_epoch;
    if (updates.universe_uid) f.universe_uid = *updates.universe_uid;
    if (updates.universe_owner_id) f.universe_owner_id = *updates.universe_owner_id;
    if (updates.region_scope) f.region_scope = contract::normalize_region(*updates.region_scope);
    if (updates.region_mode) f.region_mode = *updates.region_mode;
    // The constructor checks the combined fields again, so a negative epoch is refused here.
    OperationScope next(std::move(f));
    // Naming the profile the registry already has is allowed; only a different one throws.
    if (next.profile_id() != current.profile_id()) throw ValueError(std::string(REGISTRY_PROFILE_FIXED));
    return next;
}

}  // namespace

// The registered keys in registration order, shared by frames until a new key
// is registered.
struct DatasetVersionRegistry::KeyTable {
    std::vector<DatasetKey> keys;
    // Maps a key to its position in `keys`. Keys are only ever appended, so a position keeps its
    // meaning in later frames.
    std::map<DatasetKey, std::size_t> index;

    [[nodiscard]] std::optional<std::size_t> find(const DatasetKey& key) const {
        auto it = index.find(key);
        if (it == index.end()) return std::nullopt;
        return it->second;
    }
};

// One immutable state of the registry. `stamps` and `pending` run parallel to
// the key table; a null pending entry means nothing is pending for that key.
struct DatasetVersionRegistry::Frame {
    OperationScope scope;
    // Counts commits that published a dataset or changed the scope. Registrations and
    // acknowledgements copy it unchanged.
    std::int64_t sequence = 0;
    std::shared_ptr<const KeyTable> keys;
    std::vector<std::int64_t> stamps;
    std::vector<std::shared_ptr<const CommittedDomainEvent>> pending;
    // Null when no scope change waits for acknowledgement; otherwise it spans from the first
    // unacknowledged scope to the latest.
    std::shared_ptr<const VersionCommitReceipt> scope_change;
};

DatasetVersionRegistry::DatasetVersionRegistry(std::string profile_id) : registry_id_(uuid4()) {
    auto first = std::make_shared<Frame>(Frame{.scope = OperationScope({.profile_id = std::move(profile_id)}),
                                               .keys = std::make_shared<const KeyTable>()});
    // A first frame is stored before the registry can be used, so the methods dereference the
    // current frame without a null check.
    frame_.store(std::move(first));
}

DatasetVersionRegistry::~DatasetVersionRegistry() = default;

DatasetKey DatasetVersionRegistry::key(const DatasetRef& dataset, const std::optional<std::string>& partition,
                                       const std::optional<OperationScope>& scope) const {
    if (scope) return resolve_key(dataset, partition, *scope);
    // Takes no lock: the loaded frame stays alive until the end of this full expression, which
    // covers the use of its scope.
    return resolve_key(dataset, partition, frame_.load()->scope);
}

DatasetKey DatasetVersionRegistry::register_dataset(const DatasetRef& dataset, const std::string& owner_id,
                                                    const std::optional<std::string>& partition,
                                                    std::int64_t initial) {
    if (initial < 0) throw ValueError(std::string(INVALID_INITIAL_REVISION));
    if (owner_id.empty()) throw ValueError(std::string(DATASET_OWNER_REQUIRED));
    std::lock_guard guard(lock_);
    const auto& current = locked_frame();
    DatasetKey resolved = resolve_key(dataset, partition, current->scope);
    auto owner = owners_.find(resolved);
    // Ownership is checked before the key table, so a foreign owner is refused. The same owner
    // skips the block below and `initial` is then ignored, which keeps the stamp the key has
    // reached.
    if (owner != owners_.end() && owner->second != owner_id) {
        throw ValueError(std::string(DATASET_ALREADY_OWNED) + resolved.dataset());
    }
    if (!current->keys->find(resolved)) {
        // Table and frame are copied, not edited, because lock-free readers may still hold the
        // current ones.
        auto table = std::make_shared<KeyTable>(*current->keys);
        // The index entry must come before the push_back: the size at this point is the position
        // the new key is about to get.
        table->index.emplace(resolved, table->keys.size());
        table->keys.push_back(resolved);
        auto next = std::make_shared<Frame>(*current);
        next->keys = std::move(table);
        // Stamps and pending must each grow by one entry along with the key table, or positions
        // would no longer match.
        next->stamps.push_back(initial);
        next->pending.emplace_back();
        owners_.emplace(resolved, owner_id);
        frame_.store(std::move(next));
    }
    return resolved;
}

std::int64_t DatasetVersionRegistry::stamp(const DatasetRef& dataset, const std::optional<std::string>& partition) const {
    std::lock_guard guard(lock_);
    const auto& current = locked_frame();
    const DatasetKey resolved = resolve_key(dataset, partition, current->scope);
    const auto index = current->keys->find(resolved);
    if (!index) throw MissingKeyError(unknown_dataset_key_text(resolved));
    return current->stamps[*index];
}

ScopeState DatasetVersionRegistry::scope_state() const {
    // One load serves both fields, so sequence and scope come from the same commit even while
    // another thread publishes.
    const auto current = frame_.load();
    return ScopeState{.registry_id = registry_id_, .sequence = current->sequence, .scope = current->scope};
}

// The caller must hold lock_ and pass the frame read under it. Without a list it stamps every
// registered key, whatever the region; an empty list gives a vector without stamps. Naming one key
// twice throws in the vector's constructor, whereas commit() drops repeats.
DataVersionVector DatasetVersionRegistry::vector_locked(const std::optional<std::vector<DatasetRef>>& datasets,
                                                        const std::optional<std::string>& region,
                                                        const Frame& current) const {
    OperationScope scope = current.scope;
    if (region) {
        OperationScope::Fields f = scope.fields();
        f.region_scope = reads_all(*region) ? std::string(ALL_PARTITION) : contract::normalize_region(*region);
        f.region_mode = "explicit";
        scope = OperationScope(std::move(f));
    }
    std::vector<DatasetStamp> stamps;
    if (!datasets) {
        stamps.reserve(current.keys->keys.size());
        for (std::size_t i = 0; i < current.keys->keys.size(); ++i) {
            stamps.emplace_back(current.keys->keys[i], current.stamps[i]);
        }
    } else {
        stamps.reserve(datasets->size());
        for (const DatasetRef& dataset : *datasets) {
            // Uses the scope built above, so with a region given, a bare owned collection name
            // means that region and not the active one.
            DatasetKey resolved = resolve_key(dataset, std::nullopt, scope);
            const auto index = current.keys->find(resolved);
            if (!index) throw MissingKeyError(unknown_dataset_key_text(resolved));
            stamps.emplace_back(std::move(resolved), current.stamps[*index]);
        }
    }
    return DataVersionVector(registry_id_, std::move(scope), std::move(stamps));
}

DataVersionVector DatasetVersionRegistry::vector(const std::optional<std::vector<DatasetRef>>& datasets,
                                                 const std::optional<std::string>& region) const {
    std::lock_guard guard(lock_);
    return vector_locked(datasets, region, *locked_frame());
}

CapturedSources DatasetVersionRegistry::capture(const std::optional<std::vector<DatasetRef>>& datasets,
                                                const ReaderChoice& readers,
                                                const std::optional<std::string>& region) const {
    // Held from building the vector to the last reader. A commit from another thread cannot get in
    // between, so the values belong to the stamps.
    std::lock_guard guard(lock_);
    DataVersionVector versions = vector_locked(datasets, region, *locked_frame());
    std::vector<SourceReader> chosen;
    const std::vector<SourceReader>* list = std::get_if<std::vector<SourceReader>>(&readers);
    if (list == nullptr) {
        const auto& choose = std::get<1>(readers);
        if (!choose) throw TypeError(std::string(EXPECTED_LOCK_FREE_READERS));
        // The choice function also runs under the lock and sees the very vector that is returned.
        chosen = choose(versions);
        list = &chosen;
    }
    // The whole list is checked first, so an empty reader is reported before any reader has run.
    for (const SourceReader& reader : *list) {
        if (!reader) throw TypeError(std::string(EXPECTED_LOCK_FREE_READERS));
    }
    std::vector<Value> values;
    values.reserve(list->size());
    for (const SourceReader& reader : *list) values.push_back(reader());
    return CapturedSources{std::move(versions), std::move(values)};
}

// The sequence is not compared, so commits to datasets the vector does not name leave it current.
// A vector with stamp 4 for a key goes stale once that key moves to 5.
bool DatasetVersionRegistry::is_current_locked(const DataVersionVector& versions, const Frame& current) const {
    if (versions.registry_id() != registry_id_) return false;
    if (versions.scope().region_mode() == "explicit") {
        // An explicit read scope keeps its own region view; only the private
        // identity has to match.
        if (!versions.scope().same_identity(current.scope)) return false;
    } else if (!(versions.scope() == current.scope)) {
        return false;
    }
    for (const DatasetStamp& stamp : versions.stamps()) {
        const auto index = current.keys->find(stamp.key());
        if (!index || current.stamps[*index] != stamp.revision()) return false;
    }
    return true;
}

bool DatasetVersionRegistry::is_current(const DataVersionVector& versions) const {
    // The identity is const, so a vector from another registry is turned away without waiting for
    // the lock.
    if (versions.registry_id() != registry_id_) return false;
    std::lock_guard guard(lock_);
    return is_current_locked(versions, *locked_frame());
}

bool DatasetVersionRegistry::run_if_current(const DataVersionVector& versions, const std::function<void()>& apply) {
    if (versions.registry_id() != registry_id_) return false;
    // Check and apply share one hold of the lock, so no other thread can commit after the check
    // and before `apply` is done.
    std::lock_guard guard(lock_);
    if (!is_current_locked(versions, *locked_frame())) return false;
    apply();
    return true;
}

// Runs in a fixed order: resolve and check, build the next frame and the receipt, run `apply`,
// store the frame, then notify. Steps before the store touch only local objects, apart from what
// `apply` itself does.
VersionCommitReceipt DatasetVersionRegistry::commit(const std::vector<DatasetRef>& datasets, const ApplyStep& apply,
                                                    const ScopeUpdates& updates, const PublishHints& hints) {
    std::vector<std::shared_ptr<VersionSubscription>> targets;
    std::optional<VersionCommitReceipt> receipt;
    {
        std::lock_guard guard(lock_);
        const auto& current = locked_frame();
        const KeyTable& table = *current->keys;
        OperationScope scope = updated_scope(current->scope, updates);

        std::vector<std::size_t> indexes;
        indexes.reserve(datasets.size());
        for (const DatasetRef& dataset : datasets) {
            // Resolving with the new scope lets one commit switch the region and publish the owned
            // collection of that new region. Its key must already be registered.
            const DatasetKey resolved = resolve_key(dataset, std::nullopt, scope);
            const auto index = table.find(resolved);
            if (!index) throw MissingKeyError(unknown_dataset_key_text(resolved));
            // A dataset named twice gets one stamp and one event. The order of first mention
            // becomes the order of the stamps passed to `apply`.
            if (std::find(indexes.begin(), indexes.end(), *index) == indexes.end()) indexes.push_back(*index);
        }

        const bool scope_changed = !(scope == current->scope);
        // A commit without datasets whose updates match the current scope keeps the old sequence.
        const std::int64_t sequence = current->sequence + (!indexes.empty() || scope_changed ? 1 : 0);

        auto next = std::make_shared<Frame>(Frame{.scope = scope,
                                                  .sequence = sequence,
                                                  .keys = current->keys,
                                                  .stamps = current->stamps,
                                                  .pending = current->pending,
                                                  .scope_change = current->scope_change});
        std::vector<CommittedDomainEvent> events;
        std::vector<DatasetStamp> new_stamps;
        events.reserve(indexes.size());
        new_stamps.reserve(indexes.size());
        for (const std::size_t index : indexes) {
            const DatasetKey& key = table.keys[index];
            // The new stamp tops every partition of the dataset, not just this one. With
            // partitions at 3 and 5, publishing the first gives 6. The search reads the current
            // frame, not `next`, so publishing both in one commit gives both 6.
            std::int64_t highest = 0;
            for (std::size_t i = 0; i < table.keys.size(); ++i) {
                if (table.keys[i].dataset() == key.dataset()) highest = std::max(highest, current->stamps[i]);
            }
            const std::int64_t stamp = highest + 1;
            CommittedDomainEvent::Fields fields{.key = key,
                                                .old_stamp = current->stamps[index],
                                                .new_stamp = stamp,
                                                .scope = scope,
                                                .sequence = sequence,
                                                .operation_id = hints.operation_id,
                                                .affects_all = hints.affects_all};
            if (!hints.affects_all) {
                fields.changed_ids = hints.changed_ids;
                fields.changed_pairs = hints.changed_pairs;
                fields.time_buckets = hints.time_buckets;
            }
            const CommittedDomainEvent& event = events.emplace_back(std::move(fields));
            new_stamps.emplace_back(key, stamp);
            next->stamps[index] = stamp;

            // The pending ledger keeps the first old stamp and everything else
            // of the latest event.
            if (const auto& before = current->pending[index]) {
                CommittedDomainEvent::Fields merged = event.fields();
                merged.old_stamp = before->old_stamp();
                // Once a merged event covers the whole dataset it stays that way until
                // acknowledged, and the lists are cleared because they would name only part of the
                // change. With 2 to 3 still pending, a commit from 3 to 4 leaves one entry from 2
                // to 4.
                merged.affects_all = before->affects_all() || event.affects_all();
                if (merged.affects_all) {
                    merged.changed_ids.clear();
                    merged.changed_pairs.clear();
                    merged.time_buckets.clear();
                } else {
                    unite_event_hints(merged, before->fields(), event.fields());
                }
                next->pending[index] = std::make_shared<const CommittedDomainEvent>(std::move(merged));
            } else {
                next->pending[index] = std::make_shared<const CommittedDomainEvent>(event);
            }
        }
        if (scope_changed) {
            // Changes from S1 to S2 and then S3 without an acknowledgement stay pending as S1 to
            // S3, under the latest sequence.
            const OperationScope& previous =
                current->scope_change ? current->scope_change->previous_scope() : current->scope;
            next->scope_change = std::make_shared<const VersionCommitReceipt>(sequence, previous, scope);
        }
        // Unlike the ledger, the receipt describes this commit alone. `scope` is moved here
        // because this is its last use.
        receipt.emplace(sequence, current->scope, std::move(scope), std::move(events));

        // Must run before the store: if it throws, the prepared frame is dropped and no
        // subscription hears of the commit. Registry reads made from inside `apply` still see the
        // old stamps.
        apply(new_stamps);

        frame_.store(std::move(next));
        if (receipt->changed()) {
            targets.reserve(watchers_.size());
            // One pass removes ended subscriptions and takes strong references to the others,
            // which keeps them alive until their offer below.
            std::erase_if(watchers_, [&](const std::weak_ptr<VersionSubscription>& watcher) {
                auto live = watcher.lock();
                if (!live) return true;
                targets.push_back(std::move(live));
                return false;
            });
        }
    }
    // Offering outside the guarded block keeps subscriber code from holding up other users of the
    // registry. Two threads that commit in turn may therefore reach a subscription in either
    // order.
    for (const auto& target : targets) target->offer(*receipt);
    return std::move(*receipt);
}

VersionCommitReceipt DatasetVersionRegistry::bind_scope(const ScopeUpdates& updates) {
    return commit({}, [](const std::vector<DatasetStamp>&) {}, updates, {});
}

std::shared_ptr<VersionSubscription> DatasetVersionRegistry::watch(std::function<void()> wake,
                                                                   std::vector<DatasetDependency> sources,
                                                                   std::vector<std::string> scope_fields) {
    // Built before the lock is taken, so a constructor that throws leaves the watcher list
    // untouched.
    auto subscription =
        std::make_shared<VersionSubscription>(std::move(wake), std::move(sources), std::move(scope_fields));
    std::lock_guard guard(lock_);
    // Commits prune as well, but this keeps the list from growing when subscriptions come and go
    // without a commit. Earlier commits are not replayed to the new subscription.
    std::erase_if(watchers_, [](const std::weak_ptr<VersionSubscription>& watcher) { return watcher.expired(); });
    watchers_.push_back(subscription);
    return subscription;
}

PendingChanges DatasetVersionRegistry::pending() const {
    std::lock_guard guard(lock_);
    const auto& current = locked_frame();
    PendingChanges out;
    if (current->scope_change) out.scope_change = *current->scope_change;
    for (const auto& event : current->pending) {
        if (event) out.events.push_back(*event);
    }
    // Events of one commit share a sequence, so the key decides between them and the order is
    // repeatable.
    std::sort(out.events.begin(), out.events.end(), [](const CommittedDomainEvent& a, const CommittedDomainEvent& b) {
        if (a.sequence() != b.sequence()) return a.sequence() < b.sequence();
        return a.key() < b.key();
    });
    return out;
}

bool DatasetVersionRegistry::acknowledge(const DatasetRef& dataset, std::int64_t stamp) {
    std::lock_guard guard(lock_);
    const auto& current = locked_frame();
    // A bare owned collection name means the current region here. To acknowledge an event from
    // another region, pass the event's own key.
    const auto index = current->keys->find(resolve_key(dataset, std::nullopt, current->scope));
    if (!index) return false;
    const auto& event = current->pending[*index];
    // A newer commit changes the pending stamp, so a late acknowledgement cannot drop changes its
    // sender has not seen. With 2 to 4 pending, acknowledging 3 returns false and keeps the entry.
    if (!event || event->new_stamp() != stamp) return false;
    auto next = std::make_shared<Frame>(*current);
    // Only the ledger entry goes; stamps and sequence stay, so existing vectors remain current.
    next->pending[*index] = nullptr;
    frame_.store(std::move(next));
    return true;
}

bool DatasetVersionRegistry::acknowledge_scope(std::int64_t sequence) {
    std::lock_guard guard(lock_);
    const auto& current = locked_frame();
    // A later scope change carries a new sequence, so acknowledging the earlier one leaves the
    // merged boundary in place.
    if (!current->scope_change || current->scope_change->sequence() != sequence) return false;
    auto next = std::make_shared<Frame>(*current);
    next->scope_change = nullptr;
    frame_.store(std::move(next));
    return true;
}

}  // namespace lorvane::runtime
