/*
 * Validates and looks up the version records that the registry hands out. Constructors that check
 * their input throw before an object exists, so a live key, scope, stamp, vector, lease or event
 * has already passed its checks. A vector sorts its stamps by key once, and its lookups depend on
 * that order. A lease joins a vector with one value per stamped key and lets the vector turn
 * dataset references into keys, so both are asked about the same key.
 */
#include "runtime/versions.h"

#include <algorithm>
#include <cmath>

#include "base/error.h"

namespace lorvane::runtime {

DatasetKey::DatasetKey(std::string dataset, std::string partition)
    : dataset_(std::move(dataset)), partition_(std::move(partition)) {
    // The checks read the members because the arguments have already been moved from.
    if (dataset_.empty()) throw ValueError(std::string(DATASET_NAME_REQUIRED));
    if (partition_.empty()) throw ValueError(std::string(DATASET_PARTITION_REQUIRED));
}

std::string unknown_dataset_key_text(const DatasetKey& key) { return "Unknown dataset key: " + key.text(); }

OperationScope::OperationScope(Fields fields) : fields_(std::move(fields)) {
    if (fields_.region_mode != "active" && fields_.region_mode != "explicit") {
        throw ValueError(std::string(UNKNOWN_REGION_SCOPE_MODE));
    }
    if (fields_.session_epoch < 0 || fields_.universe_epoch < 0) {
        throw ValueError(std::string(EPOCHS_NONNEGATIVE));
    }
}

// Leaves region_scope and region_mode out on purpose: a vector with an explicit region can still
// belong to the same identity as an active scope with another region.
bool OperationScope::same_identity(const OperationScope& other) const noexcept {
    const Fields& a = fields_;
    const Fields& b = other.fields_;
    return a.profile_id == b.profile_id && a.session_epoch == b.session_epoch && a.account_id == b.account_id &&
           a.session_owner_id == b.session_owner_id && a.universe_epoch == b.universe_epoch &&
           a.universe_uid == b.universe_uid && a.universe_owner_id == b.universe_owner_id;
}

DatasetStamp::DatasetStamp(DatasetKey key, std::int64_t revision) : key_(std::move(key)), revision_(revision) {
    if (revision_ < 0) throw ValueError(std::string(INVALID_DATASET_REVISION));
}

DataVersionVector::DataVersionVector(std::string registry_id, OperationScope scope, std::vector<DatasetStamp> stamps)
    : registry_id_(std::move(registry_id)), scope_(std::move(scope)), stamps_(std::move(stamps)) {
    // find() does a binary search, so the order is needed for correct lookups. It also puts equal
    // keys side by side, which lets the loop below find duplicates by comparing neighbours only.
    std::sort(stamps_.begin(), stamps_.end(),
              [](const DatasetStamp& a, const DatasetStamp& b) { return a.key() < b.key(); });
    for (std::size_t i = 1; i < stamps_.size(); ++i) {
        if (stamps_[i - 1].key() == stamps_[i].key()) throw ValueError(std::string(DUPLICATE_DATASET_DEPENDENCY));
    }
}

// A reference that already holds a key wins and `partition` is then ignored. A bare owned
// collection name takes the region of this vector's own scope, not of the registry's current one.
DatasetKey DataVersionVector::resolve(const DatasetRef& ref, const std::optional<std::string>& partition) const {
    if (const auto* key = std::get_if<DatasetKey>(&ref)) return *key;
    const auto& name = std::get<std::string>(ref);
    if (partition) return DatasetKey(name, *partition);
    if (name == OWNED_COLLECTION) return DatasetKey(name, scope_.region_scope());
    return DatasetKey(name);
}

// Returns null for a key without a stamp. The pointer aims into stamps_, so it must not outlive
// the vector.
const DatasetStamp* DataVersionVector::find(const DatasetKey& key) const noexcept {
    auto it = std::lower_bound(stamps_.begin(), stamps_.end(), key,
                               [](const DatasetStamp& s, const DatasetKey& k) { return s.key() < k; });
    return it != stamps_.end() && it->key() == key ? &*it : nullptr;
}

std::int64_t DataVersionVector::revision(const DatasetRef& ref, const std::optional<std::string>& partition) const {
    const DatasetKey key = resolve(ref, partition);
    const DatasetStamp* stamp = find(key);
    if (stamp == nullptr) throw MissingKeyError(unknown_dataset_key_text(key));
    return stamp->revision();
}

SnapshotLease::SnapshotLease(DataVersionVector versions, std::map<DatasetKey, Value> sources)
    : versions_(std::move(versions)), sources_(std::move(sources)) {
    // Stamp keys are unique and so are map keys, so equal counts plus every stamp key found means
    // the two sets are equal. Stamps {A, B} with sources {A, C} pass the count but fail on B.
    bool matches = sources_.size() == versions_.stamps().size();
    if (matches) {
        for (const auto& stamp : versions_.stamps()) {
            if (sources_.find(stamp.key()) == sources_.end()) {
                matches = false;
                break;
            }
        }
    }
    if (!matches) throw ValueError(std::string(LEASE_SOURCES_MISMATCH));
}

// The returned reference points into the lease's map and is valid only as long as the lease.
const Value& SnapshotLease::source(const DatasetRef& ref, const std::optional<std::string>& partition) const {
    const DatasetKey key = versions_.resolve(ref, partition);
    auto it = sources_.find(key);
    if (it == sources_.end()) throw MissingKeyError(unknown_dataset_key_text(key));
    return it->second;
}

CommittedDomainEvent::CommittedDomainEvent(Fields fields) : fields_(std::move(fields)) {
    for (const Value& bucket : fields_.time_buckets) {
        if (!bucket.is_string() && !bucket.is_int() && !bucket.is_double()) {
            throw TypeError(std::string(TIME_BUCKETS_IDENTIFIERS));
        }
        // NaN and the infinities are refused here, after the type check has made as_double()
        // applicable.
        if (bucket.is_double() && !std::isfinite(bucket.as_double())) {
            throw ValueError(std::string(TIME_BUCKETS_FINITE));
        }
    }
}

VersionCommitReceipt::VersionCommitReceipt(std::int64_t sequence, OperationScope previous_scope,
                                           OperationScope scope, std::vector<CommittedDomainEvent> events)
    : sequence_(sequence),
      previous_scope_(std::move(previous_scope)),
      scope_(std::move(scope)),
      events_(std::move(events)) {}

}  // namespace lorvane::runtime
