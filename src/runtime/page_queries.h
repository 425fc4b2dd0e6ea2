#pragma once

// Applied page queries. A page's controls are drafts of its own; when the page
// applies them, the query record is stored here under the page's feature key
// with a revision from one store-wide counter that never goes back. The
// applied QuerySnapshot is what a calculation request carries as its query.
//
// PageQuery is the query record of pages without a record type of their own:
// named selector values, sorted by name. PageQuery and QuerySnapshot are
// immutable records in the sense of validate_selector, so either can travel
// inside a request.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"

namespace lorvane::runtime {

inline constexpr std::string_view EXPECTED_NAMED_SELECTORS = "Expected named selectors";
inline constexpr std::string_view DUPLICATE_QUERY_SELECTOR = "Duplicate query selector";
inline constexpr std::string_view EXPECTED_FEATURE_KEY = "Expected a feature key";
inline constexpr std::string_view EXPECTED_QUERY_DTO = "Expected a query DTO";

// True when both are records (they answer record_fields) of the same dynamic
// type whose fields are equal, records inside them compared the same way.
[[nodiscard]] bool same_record(const Object& a, const Object& b);

class PageQuery final : public Object {
public:
    using Selector = std::pair<std::string, Value>;

    // Each name must be non-empty ("Expected named selectors") and each value
    // pass validate_selector (its errors pass through); a repeated name is
    // "Duplicate query selector". The pairs are kept sorted by name in
    // code-point order.
    explicit PageQuery(std::vector<Selector> selectors);
    [[nodiscard]] static std::shared_ptr<const PageQuery> make(std::vector<Selector> selectors);
    // From a map of selector names to values (TypeError "Expected named
    // selectors" for any other value).
    [[nodiscard]] static std::shared_ptr<const PageQuery> from_values(const Value& values);

    [[nodiscard]] const std::vector<Selector>& selectors() const noexcept { return selectors_; }
    // A map from selector name to value, in name order.
    [[nodiscard]] Value values() const;
    // The selector of that name, or null.
    [[nodiscard]] const Value* selector(std::string_view name) const noexcept;

    [[nodiscard]] std::string_view type_name() const noexcept override { return "PageQuery"; }
    // One field, `selectors`: a tuple of (name, value) tuples.
    [[nodiscard]] std::optional<std::vector<Value>> record_fields() const override;
    [[nodiscard]] std::optional<Value> record_field(std::string_view name) const override;
    [[nodiscard]] bool equals(const Object& other) const noexcept override;
    [[nodiscard]] std::size_t hash() const noexcept override;

private:
    [[nodiscard]] Value selectors_value() const;

    std::vector<Selector> selectors_;
};

// One applied query: its feature key, its revision and the query record.
class QuerySnapshot final : public Object {
public:
    QuerySnapshot(std::string key, std::int64_t revision, std::shared_ptr<const Object> query);

    [[nodiscard]] const std::string& key() const noexcept { return key_; }
    [[nodiscard]] std::int64_t revision() const noexcept { return revision_; }
    [[nodiscard]] const std::shared_ptr<const Object>& query() const noexcept { return query_; }
    // The query record as T, or null when it is of another type.
    template <class T>
    [[nodiscard]] std::shared_ptr<const T> query_as() const {
        return std::dynamic_pointer_cast<const T>(query_);
    }

    [[nodiscard]] std::string_view type_name() const noexcept override { return "QuerySnapshot"; }
    // key, revision, query.
    [[nodiscard]] std::optional<std::vector<Value>> record_fields() const override;
    [[nodiscard]] std::optional<Value> record_field(std::string_view name) const override;

private:
    std::string key_;
    std::int64_t revision_;
    std::shared_ptr<const Object> query_;
};

using QuerySnapshotPtr = std::shared_ptr<const QuerySnapshot>;

// The record inside an applied query: the snapshot's query record when the
// value holds a QuerySnapshot, else the object the value holds (null for a
// value that holds no object).
[[nodiscard]] std::shared_ptr<const Object> applied_query_record(const Value& query);

struct QueryChanged {
    QuerySnapshotPtr previous;  // null on a key's first application
    QuerySnapshotPtr current;

    // False only when previous and current are the very same snapshot.
    [[nodiscard]] bool changed() const noexcept { return previous != current; }
};

class QueryStateStore {
public:
    QueryStateStore() = default;
    QueryStateStore(const QueryStateStore&) = delete;
    QueryStateStore& operator=(const QueryStateStore&) = delete;

    // An empty key is "Expected a feature key", a null query or an object
    // that is no record "Expected a query DTO", a record that does not pass
    // validate_selector that rule's error; nothing is stored then. A query
    // equal to the key's current one (same record type, equal fields) keeps
    // the current snapshot and its revision; any other becomes a new
    // snapshot with the next revision.
    QueryChanged transition(const std::string& key, std::shared_ptr<const Object> query);
    // The current snapshot after the transition.
    QuerySnapshotPtr apply(const std::string& key, std::shared_ptr<const Object> query);
    [[nodiscard]] QuerySnapshotPtr snapshot(const std::string& key) const;
    [[nodiscard]] std::map<std::string, QuerySnapshotPtr> snapshots() const;
    // Forgets every key; the revision counter goes on.
    void clear();

private:
    mutable std::mutex lock_;
    std::map<std::string, QuerySnapshotPtr> current_;  // guarded by lock_
    std::int64_t revision_ = 0;                         // guarded by lock_
};

}  // namespace lorvane::runtime
