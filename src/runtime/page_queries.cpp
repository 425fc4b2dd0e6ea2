/*
 * Holds applied query records per feature key and decides by content, not identity, whether a
 * newly applied one is a change. A query built from named selectors is checked and sorted at
 * construction, which lets lookup, comparison and hashing rely on name order. Applying a record
 * validates it outside the lock, compares it with the key's current one and either returns the
 * existing snapshot or stores a new one with the next revision. Readers get shared pointers to
 * immutable snapshots.
 */
#include "runtime/page_queries.h"

#include <algorithm>
#include <functional>
#include <typeinfo>

#include "base/error.h"
#include "base/selectors.h"

namespace lorvane::runtime {

namespace {

// Records compare by their fields, and lists or tuples item by item, so that a record nested in
// them is also compared by content; other pairs fall to the value's own ==.
bool same_value(const Value& a, const Value& b) {
    if (a.is_object() && b.is_object()) {
        const auto first = a.as_object();
        const auto second = b.as_object();
        if (first == second) return true;
        if (first->record_fields() && second->record_fields()) return same_record(*first, *second);
        return a == b;
    }
    if ((a.is_tuple() && b.is_tuple()) || (a.is_list() && b.is_list())) {
        const auto& left = a.items();
        const auto& right = b.items();
        return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin(), same_value);
    }
    return a == b;
}

// Mixing in the shifted seed makes the result depend on the order of the values, which the sorted
// selectors keep the same for equal queries.
void hash_into(std::size_t& seed, std::size_t value) noexcept {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

bool same_record(const Object& a, const Object& b) {
    if (&a == &b) return true;
    if (typeid(a) != typeid(b)) return false;
    const auto first = a.record_fields();
    const auto second = b.record_fields();
    if (!first || !second) return false;
    return first->size() == second->size() && std::equal(first->begin(), first->end(), second->begin(), same_value);
}

// ---------------------------------------------------------------- PageQuery

PageQuery::PageQuery(std::vector<Selector> selectors) : selectors_(std::move(selectors)) {
    for (const auto& [name, value] : selectors_) {
        if (name.empty()) throw ValueError(std::string(EXPECTED_NAMED_SELECTORS));
        validate_selector(value);
    }
    // Sorting puts equal names side by side, so checking neighbours is enough to find a repeat: b,
    // a, b becomes a, b, b. It also makes a=1, b=2 and b=2, a=1 the same query.
    std::stable_sort(selectors_.begin(), selectors_.end(),
                     [](const Selector& a, const Selector& b) { return a.first < b.first; });
    const auto repeated = std::adjacent_find(selectors_.begin(), selectors_.end(),
                                             [](const Selector& a, const Selector& b) { return a.first == b.first; });
    if (repeated != selectors_.end()) throw ValueError(std::string(DUPLICATE_QUERY_SELECTOR));
}

std::shared_ptr<const PageQuery> PageQuery::make(std::vector<Selector> selectors) {
    return std::make_shared<const PageQuery>(std::move(selectors));
}

std::shared_ptr<const PageQuery> PageQuery::from_values(const Value& values) {
    if (!values.is_map()) throw TypeError(std::string(EXPECTED_NAMED_SELECTORS));
    std::vector<Selector> selectors;
    selectors.reserve(values.size());
    for (const auto& [name, value] : values.as_map()) selectors.emplace_back(name, value);
    return make(std::move(selectors));
}

Value PageQuery::values() const {
    std::vector<Value::Entry> entries(selectors_.begin(), selectors_.end());
    return Value::map(std::move(entries));
}

// A binary search over the sorted names; the pointer leads into this record and is valid only
// while the record lives.
const Value* PageQuery::selector(std::string_view name) const noexcept {
    const auto it = std::lower_bound(selectors_.begin(), selectors_.end(), name,
                                     [](const Selector& selector, std::string_view key) { return selector.first < key; });
    return it != selectors_.end() && it->first == name ? &it->second : nullptr;
}

Value PageQuery::selectors_value() const {
    Value::Items pairs;
    pairs.reserve(selectors_.size());
    for (const auto& [name, value] : selectors_) pairs.push_back(Value::tuple({Value(name), value}));
    return Value::tuple(std::move(pairs));
}

std::optional<std::vector<Value>> PageQuery::record_fields() const { return std::vector<Value>{selectors_value()}; }

std::optional<Value> PageQuery::record_field(std::string_view name) const {
    if (name == "selectors") return selectors_value();
    return std::nullopt;
}

// A comparison that throws counts as unequal, since this method may not let an exception out.
bool PageQuery::equals(const Object& other) const noexcept {
    try {
        return same_record(*this, other);
    } catch (...) {
        return false;
    }
}

std::size_t PageQuery::hash() const noexcept {
    // Names and scalar values only: records inside compare by content, so
    // their identity must not enter the hash.
    std::size_t seed = selectors_.size();
    for (const auto& [name, value] : selectors_) {
        hash_into(seed, std::hash<std::string>{}(name));
        // Two queries whose nested records differ in identity but not in fields are equal, so they
        // must hash alike. Skipped values only cost collisions, which equals settles.
        if (!value.is_container() && !value.is_object()) {
            try {
                hash_into(seed, value.hash());
            } catch (...) {
            }
        }
    }
    return seed;
}

// ---------------------------------------------------------------- QuerySnapshot

QuerySnapshot::QuerySnapshot(std::string key, std::int64_t revision, std::shared_ptr<const Object> query)
    : key_(std::move(key)), revision_(revision), query_(std::move(query)) {}

// The revision is a field, so snapshots of equal queries with different revisions are different
// records; transition therefore compares the queries inside them.
std::optional<std::vector<Value>> QuerySnapshot::record_fields() const {
    return std::vector<Value>{Value(key_), Value(revision_), Value(query_)};
}

std::optional<Value> QuerySnapshot::record_field(std::string_view name) const {
    if (name == "key") return Value(key_);
    if (name == "revision") return Value(revision_);
    if (name == "query") return Value(query_);
    return std::nullopt;
}

std::shared_ptr<const Object> applied_query_record(const Value& query) {
    if (!query.is_object()) return nullptr;
    auto object = query.as_object();
    if (const auto* snapshot = dynamic_cast<const QuerySnapshot*>(object.get())) return snapshot->query();
    return object;
}

// ---------------------------------------------------------------- QueryStateStore

QueryChanged QueryStateStore::transition(const std::string& key, std::shared_ptr<const Object> query) {
    if (key.empty()) throw ValueError(std::string(EXPECTED_FEATURE_KEY));
    if (!query || !query->record_fields()) throw TypeError(std::string(EXPECTED_QUERY_DTO));
    validate_selector(Value(query));

    std::lock_guard lock(lock_);
    const auto it = current_.find(key);
    QuerySnapshotPtr previous = it != current_.end() ? it->second : nullptr;
    if (previous && same_record(*previous->query(), *query)) return {previous, previous};
    // The counter moves only after the insert, so an exception before that leaves map and revision
    // as they were. With a new store, A gets 1, B gets 2, A applied again unchanged keeps 1, and a
    // changed A gets 3.
    auto next = std::make_shared<const QuerySnapshot>(key, revision_ + 1, std::move(query));
    current_.insert_or_assign(key, next);
    ++revision_;
    return {std::move(previous), std::move(next)};
}

QuerySnapshotPtr QueryStateStore::apply(const std::string& key, std::shared_ptr<const Object> query) {
    return transition(key, std::move(query)).current;
}

QuerySnapshotPtr QueryStateStore::snapshot(const std::string& key) const {
    std::lock_guard lock(lock_);
    const auto it = current_.find(key);
    return it != current_.end() ? it->second : nullptr;
}

std::map<std::string, QuerySnapshotPtr> QueryStateStore::snapshots() const {
    std::lock_guard lock(lock_);
    return current_;
}

// If A was cleared with the counter at 3, applying the same query again gives a snapshot with
// revision 4 and no previous, so an old revision is not given out twice.
void QueryStateStore::clear() {
    std::lock_guard lock(lock_);
    current_.clear();
}

}  // namespace lorvane::runtime
