/*
 * Checks the versioning records as they are built and answers lookups on them. Constructors move
 * their arguments in first and then test the members, throwing before a bad record can exist. A
 * DataVersionVector sorts its stamps once, and its later binary searches depend on that order; a
 * SnapshotLease resolves names through its vector, so both agree on the key a name means. The
 * helpers near the end merge and count the narrowing hints of events.
 */
#include "runtime/versions/versions.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "base/error.h"

namespace lorvane::runtime {

DatasetKey::DatasetKey(std::string dataset, std::string partition)
    : dataset_(std::move(dataset)), partition_(std::move(partition)) {
    // The tests read the members because the parameters are already moved from. An empty partition
    // is refused, not replaced by "ALL"; that default applies only when the argument is left out.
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

bool OperationScope::same_identity(const OperationScope& other) const noexcept {
    const Fields& a = fields_;
    const Fields& b = other.fields_;
    // Region fields are left out, so two scopes that differ only in region_scope share an identity
    // though == calls them different. An absent account_id equals another absent one, but not an
    // empty string.
    return a.profile_id == b.profile_id && a.session_epoch == b.session_epoch && a.account_id == b.account_id &&
           a.session_owner_id == b.session_owner_id && a.universe_epoch == b.universe_epoch &&
           a.universe_uid == b.universe_uid && a.universe_owner_id == b.universe_owner_id;
}

std::optional<ScopeField> parse_scope_field(std::string_view name) noexcept {
    for (std::size_t i = 0; i < SCOPE_FIELD_NAMES.size(); ++i) {
        // The position becomes the enum value, so SCOPE_FIELD_NAMES must keep the order of
        // ScopeField: "account_id" is found at index 2, which is ScopeField::account_id.
        if (SCOPE_FIELD_NAMES[i] == name) return static_cast<ScopeField>(i);
    }
    return std::nullopt;
}

std::string_view scope_field_name(ScopeField field) noexcept {
    return SCOPE_FIELD_NAMES[static_cast<std::size_t>(field)];
}

bool scope_field_differs(const OperationScope& a, const OperationScope& b, ScopeField field) noexcept {
    const OperationScope::Fields& x = a.fields();
    const OperationScope::Fields& y = b.fields();
    switch (field) {
        case ScopeField::profile_id: return x.profile_id != y.profile_id;
        case ScopeField::session_epoch: return x.session_epoch != y.session_epoch;
        case ScopeField::account_id: return x.account_id != y.account_id;
        case ScopeField::session_owner_id: return x.session_owner_id != y.session_owner_id;
        case ScopeField::universe_epoch: return x.universe_epoch != y.universe_epoch;
        case ScopeField::universe_uid: return x.universe_uid != y.universe_uid;
        case ScopeField::universe_owner_id: return x.universe_owner_id != y.universe_owner_id;
        case ScopeField::region_scope: return x.region_scope != y.region_scope;
        case ScopeField::region_mode: return x.region_mode != y.region_mode;
    }
    return false;
}

DatasetStamp::DatasetStamp(DatasetKey key, std::int64_t revision) : key_(std::move(key)), revision_(revision) {
    if (revision_ < 0) throw ValueError(std::string(INVALID_DATASET_REVISION));
}

DataVersionVector::DataVersionVector(std::string registry_id, OperationScope scope, std::vector<DatasetStamp> stamps)
    : registry_id_(std::move(registry_id)), scope_(std::move(scope)), stamps_(std::move(stamps)) {
    // Sorting puts equal keys side by side, so comparing neighbours finds duplicates whatever
    // their revisions: keys b, a, b become a, b, b and the check at i = 2 throws. find() needs the
    // same order.
    std::sort(stamps_.begin(), stamps_.end(),
              [](const DatasetStamp& a, const DatasetStamp& b) { return a.key() < b.key(); });
    for (std::size_t i = 1; i < stamps_.size(); ++i) {
        if (stamps_[i - 1].key() == stamps_[i].key()) throw ValueError(std::string(DUPLICATE_DATASET_DEPENDENCY));
    }
}

DatasetKey DataVersionVector::resolve(const DatasetRef& ref, const std::optional<std::string>& partition) const {
    if (const auto* key = std::get_if<DatasetKey>(&ref)) return *key;
    const auto& name = std::get<std::string>(ref);
    if (partition) return DatasetKey(name, *partition);
    // With region_scope "EU" the name gives owned_collection/EU; an empty region_scope makes the
    // DatasetKey constructor throw ValueError.
    if (name == OWNED_COLLECTION) return DatasetKey(name, scope_.region_scope());
    return DatasetKey(name);
}

const DatasetStamp* DataVersionVector::find(const DatasetKey& key) const noexcept {
    auto it = std::lower_bound(stamps_.begin(), stamps_.end(), key,
                               [](const DatasetStamp& s, const DatasetKey& k) { return s.key() < k; });
    // lower_bound gives the first key not less than the wanted one, which may be another key or
    // the end, so both are tested. The pointer refers into stamps_ and must not outlive this
    // vector.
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
    // Keys are unique on both sides, so equal sizes plus a source for each stamp prove the two
    // sets equal. Stamps a, b with sources a, c pass the size test and fail at b.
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
        if (bucket.is_double() && !std::isfinite(bucket.as_double())) {
            throw ValueError(std::string(TIME_BUCKETS_FINITE));
        }
    }
}

namespace {

struct ValueHash {
    std::size_t operator()(const Value& value) const { return value.hash(); }
};

struct PairHash {
    std::size_t operator()(const std::vector<std::string>& pair) const noexcept {
        // Order counts: two items give 1922 + 31 * hash(first) + hash(second), since 2 * 31 * 31
        // is 1922; overflow wraps.
        std::size_t h = pair.size();
        for (const auto& item : pair) h = h * 31 + std::hash<std::string>{}(item);
        return h;
    }
};

template <class T, class Hash>
std::vector<T> united(const std::vector<T>& first, const std::vector<T>& second) {
    std::vector<T> out;
    out.reserve(first.size() + second.size());
    std::unordered_set<T, Hash> seen;
    for (const auto* items : {&first, &second}) {
        for (const T& item : *items) {
            // insert reports true only for an unseen item, so first appearances keep their order:
            // [a, b] and [b, c] give [a, b, c]. Repeats within one list are dropped as well.
            if (seen.insert(item).second) out.push_back(item);
        }
    }
    return out;
}

}  // namespace

void unite_event_hints(CommittedDomainEvent::Fields& into, const CommittedDomainEvent::Fields& first,
                       const CommittedDomainEvent::Fields& second) {
    // All three unions are built before `into` is written, so `into` may be the same object as
    // `first` or `second`. affects_all is left as it was, and no limit on the count is applied.
    auto ids = united<std::string, std::hash<std::string>>(first.changed_ids, second.changed_ids);
    auto pairs = united<std::vector<std::string>, PairHash>(first.changed_pairs, second.changed_pairs);
    auto buckets = united<Value, ValueHash>(first.time_buckets, second.time_buckets);
    into.changed_ids = std::move(ids);
    into.changed_pairs = std::move(pairs);
    into.time_buckets = std::move(buckets);
}

// A pair counts as one whatever its length, so 3 ids, 2 pairs and 1 bucket give 6.
std::size_t event_hint_count(const CommittedDomainEvent::Fields& fields) noexcept {
    return fields.changed_ids.size() + fields.changed_pairs.size() + fields.time_buckets.size();
}

VersionCommitReceipt::VersionCommitReceipt(std::int64_t sequence, OperationScope previous_scope,
                                           OperationScope scope, std::vector<CommittedDomainEvent> events)
    : sequence_(sequence),
      previous_scope_(std::move(previous_scope)),
      scope_(std::move(scope)),
      events_(std::move(events)) {}

}  // namespace lorvane::runtime
