#pragma once

// DerivedResultCache: one bounded store of derived results (prepared
// projections, view models, vote estimators) shared by the calculation engines
// of a window. Producers compute their values themselves, outside the cache,
// and offer them with an explicit key and the generation they started from.
// The cache holds values by reference (it never copies or freezes them),
// evicts the least recently used ones under a global budget and a per-producer
// budget, refuses values computed before a generation fence, and empties
// itself when the private scope of its registry (profile, session, account,
// card universe) changes.
//
// Producers reach it through DerivedCacheNamespace handles: a named view with
// its own owner identity, budget and fixed dependencies, whose entries vanish
// when the handle is released. A handle refers to the cache weakly: it never
// keeps the cache alive and may outlive it safely (it then behaves as a closed
// cache).
//
// Thread safety: every operation may be called from any thread. One recursive
// mutex guards the cache state; the registry's scope is read before it is
// taken. No operation does input or output or calls a producer.

#include <cstddef>
#include <cstdint>
#include <functional>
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

class DatasetVersionRegistry;

namespace detail {
class DerivedCacheCore;
}

inline constexpr std::string_view EXPECTED_NODE_AND_OWNER = "Expected a named derived node and its owner";
inline constexpr std::string_view INVALID_CACHE_GENERATION = "Invalid cache generation";
inline constexpr std::string_view EXPECTED_FINITE_DEADLINE = "Expected a finite cache deadline";
inline constexpr std::string_view INVALID_DERIVED_CACHE_BUDGET = "Invalid derived cache budget";
inline constexpr std::string_view INVALID_NODE_BUDGET = "Invalid node budget";
inline constexpr std::string_view CONFLICTING_SHARED_BUDGET = "Conflicting budget for shared derived node";
inline constexpr std::string_view CACHE_NAMESPACE_EMPTY = "Cache namespace is empty";

inline constexpr std::int64_t DEFAULT_DERIVED_CACHE_ENTRIES = 8192;

// The full key of a derived result: the producing node, the producer's owner
// identity, its fixed dependencies (a tuple) and the selector. Keys hash and
// compare with Value's rules (1 and 1.0 are one selector). A dependency or
// selector that holds a map, list or set is unhashable: TypeError on building.
class DerivedCacheKey {
public:
    // Node and owner must be non-empty: ValueError EXPECTED_NODE_AND_OWNER.
    DerivedCacheKey(std::string node, std::string owner, Value::Items dependencies = {}, Value selector = {});

    [[nodiscard]] const std::string& node() const noexcept;
    [[nodiscard]] const std::string& owner() const noexcept;
    [[nodiscard]] const Value& dependencies() const noexcept;
    [[nodiscard]] const Value& selector() const noexcept { return selector_; }
    [[nodiscard]] std::size_t hash() const noexcept { return hash_; }

    friend bool operator==(const DerivedCacheKey& a, const DerivedCacheKey& b) noexcept;

private:
    friend class DerivedCacheNamespace;
    friend class detail::DerivedCacheCore;
    struct Producer;

    DerivedCacheKey(std::shared_ptr<const Producer> producer, Value selector);

    std::shared_ptr<const Producer> producer_;  // node, owner, dependencies, their hash
    Value selector_;
    std::size_t hash_ = 0;
};

struct DerivedCacheKeyHash {
    std::size_t operator()(const DerivedCacheKey& key) const noexcept { return key.hash(); }
};

// A lookup: the key and the generation the reader expects (nullopt accepts any).
struct CacheQuery {
    DerivedCacheKey key;
    std::optional<std::int64_t> generation;
};

// A producer's value with its key, the generation it was computed from, an
// optional wall-clock deadline and whether budgets may evict it.
class AcceptedDerivedResult {
public:
    // A negative generation is a ValueError INVALID_CACHE_GENERATION; a deadline
    // that is not finite a ValueError EXPECTED_FINITE_DEADLINE.
    AcceptedDerivedResult(DerivedCacheKey key, Value value, std::int64_t generation,
                          std::optional<double> valid_until = std::nullopt, bool pinned = false);

    [[nodiscard]] const DerivedCacheKey& key() const noexcept { return key_; }
    [[nodiscard]] const Value& value() const noexcept { return value_; }
    [[nodiscard]] std::int64_t generation() const noexcept { return generation_; }
    [[nodiscard]] const std::optional<double>& valid_until() const noexcept { return valid_until_; }
    [[nodiscard]] bool pinned() const noexcept { return pinned_; }

    // The same result with another pinned flag (the value is shared).
    [[nodiscard]] AcceptedDerivedResult with_pinned(bool pinned) const;

private:
    DerivedCacheKey key_;
    Value value_;
    std::int64_t generation_;
    std::optional<double> valid_until_;
    bool pinned_;
};

struct DerivedCacheStats {
    std::size_t entries = 0;
    std::size_t producers = 0;
    std::map<std::string, std::size_t> entries_per_node;
    std::int64_t generation = 0;
    bool closed = false;

    friend bool operator==(const DerivedCacheStats&, const DerivedCacheStats&) = default;
};

class DerivedCacheNamespace;

class DerivedResultCache {
public:
    using Clock = std::function<double()>;
    using Result = std::shared_ptr<const AcceptedDerivedResult>;

    // max_entries below 1 is a ValueError INVALID_DERIVED_CACHE_BUDGET. The
    // clock gives wall-clock seconds (default the system clock). Without a
    // registry the cache never resets on its own.
    explicit DerivedResultCache(std::int64_t max_entries = DEFAULT_DERIVED_CACHE_ENTRIES, Clock clock = {},
                                std::shared_ptr<const DatasetVersionRegistry> registry = nullptr);
    ~DerivedResultCache();
    DerivedResultCache(const DerivedResultCache&) = delete;
    DerivedResultCache& operator=(const DerivedResultCache&) = delete;

    [[nodiscard]] std::int64_t max_entries() const noexcept;

    // Follows the registry's scope, then answers the current generation. A
    // producer reads it before it computes and writes with that value.
    [[nodiscard]] std::int64_t generation();

    // A new private namespace of the node with its own owner identity.
    // A budget below 1 is a ValueError INVALID_NODE_BUDGET; an empty node a
    // ValueError EXPECTED_NODE_AND_OWNER; unhashable dependencies a TypeError.
    [[nodiscard]] std::shared_ptr<DerivedCacheNamespace> make_namespace(std::string node, std::int64_t budget = 1,
                                                                        Value::Items dependencies = {});
    // The cache's one namespace of the node, made on first request. Another
    // budget than the first request's is a ValueError CONFLICTING_SHARED_BUDGET.
    [[nodiscard]] std::shared_ptr<DerivedCacheNamespace> shared_namespace(const std::string& node,
                                                                          std::int64_t budget = 1);

    // The held result of the key, or null: when closed, when the query names
    // another generation than the current one, when absent, or (with the time
    // check) when its deadline has been reached, which also drops it. With
    // touch the entry becomes the most recently used.
    [[nodiscard]] Result read(const CacheQuery& query, bool touch = true, bool check_time = true);

    // Stores the result and evicts by the producer's budget and the global
    // budget, least recently used unpinned entries first. Answers whether the
    // result is held afterwards: false when closed, for another generation than
    // the current one, or when it had to be dropped because every other entry
    // in its way is pinned. A budget below 1 is a ValueError INVALID_NODE_BUDGET.
    bool accept(const AcceptedDerivedResult& result, std::int64_t budget);
    bool accept(Result result, std::int64_t budget);

    // Drops every entry of one producer.
    void discard_owner(std::string_view node, std::string_view owner);
    // Drops every entry of the nodes.
    void evict(const std::vector<std::string>& nodes);
    // Marks the cache closed, raises the generation and drops every entry;
    // afterwards reads answer null and accepts false.
    void close();
    [[nodiscard]] DerivedCacheStats stats();

    // Runs fn with the cache's mutex held (it is recursive, so fn may call the
    // cache and its namespaces). For short check-then-write sequences that
    // compute nothing and do no input or output.
    template <class F>
    decltype(auto) edit(F&& fn) {
        std::lock_guard lock(mutex());
        return std::forward<F>(fn)();
    }

private:
    std::recursive_mutex& mutex() const noexcept;

    std::shared_ptr<detail::DerivedCacheCore> core_;
};

// A producer's named view of the cache: its node, a random owner identity, a
// budget and fixed dependencies. Releasing the last reference discards its
// entries from the cache when the cache still exists. Every operation works
// under the cache's mutex; once the cache is gone the namespace behaves as a
// namespace of a closed cache.
class DerivedCacheNamespace {
public:
    using Result = DerivedResultCache::Result;
    using Item = std::pair<Value, Value>;

    ~DerivedCacheNamespace();
    DerivedCacheNamespace(const DerivedCacheNamespace&) = delete;
    DerivedCacheNamespace& operator=(const DerivedCacheNamespace&) = delete;

    [[nodiscard]] const std::string& node() const noexcept;
    [[nodiscard]] const std::string& owner() const noexcept;
    [[nodiscard]] const Value& dependencies() const noexcept;
    [[nodiscard]] std::int64_t budget() const noexcept { return budget_; }

    // The full key of a selector (TypeError when it is unhashable).
    [[nodiscard]] DerivedCacheKey key(Value selector) const;

    // The cache's read of the selector's key.
    [[nodiscard]] Result read(const Value& selector, std::optional<std::int64_t> generation = std::nullopt,
                              bool touch = true, bool check_time = true) const;
    // Offers a value with the namespace's budget; generation defaults to the
    // cache's current one. Answers the cache's answer (false once the cache is
    // gone).
    bool write(Value selector, Value value, std::optional<std::int64_t> generation = std::nullopt,
               std::optional<double> deadline = std::nullopt, bool pinned = false);

    // The map view over this producer's entries. An entry that is absent,
    // past its deadline, or of a closed cache is missing.
    // The value of a selector without changing the recency order;
    // MissingKeyError when missing.
    [[nodiscard]] Value peek(const Value& selector) const;
    [[nodiscard]] bool contains(const Value& selector) const;
    [[nodiscard]] Value get(const Value& selector, Value fallback = {}) const;
    // Assignment: a write with the defaults.
    bool set(Value selector, Value value) { return write(std::move(selector), std::move(value)); }
    // Drops one entry; MissingKeyError when missing.
    void erase(const Value& selector);
    // Snapshots, least recently used first.
    [[nodiscard]] std::vector<Value> selectors() const;
    [[nodiscard]] std::vector<Item> items() const;
    [[nodiscard]] std::size_t size() const;
    // Drops every entry of this producer.
    void clear();
    // Reorders without reading: to the newest end, or with last false to the
    // oldest; MissingKeyError when missing.
    void move_to_end(const Value& selector, bool last = true);
    // Removes and answers the newest (or with last false the oldest) entry;
    // MissingKeyError CACHE_NAMESPACE_EMPTY when there is none.
    Item popitem(bool last = true);
    // Every entry becomes pinned exactly when its selector is in the list.
    void pin(const std::vector<Value>& selectors);

    // Runs fn with the cache's mutex held (see DerivedResultCache::edit).
    template <class F>
    decltype(auto) edit(F&& fn) {
        const auto core = core_.lock();
        std::unique_lock<std::recursive_mutex> lock;
        if (core) lock = std::unique_lock(core_mutex(*core));
        return std::forward<F>(fn)();
    }

private:
    friend class DerivedResultCache;
    friend class detail::DerivedCacheCore;

    DerivedCacheNamespace(std::weak_ptr<detail::DerivedCacheCore> core, std::string node, std::int64_t budget,
                          Value::Items dependencies);
    static std::recursive_mutex& core_mutex(detail::DerivedCacheCore& core) noexcept;

    std::weak_ptr<detail::DerivedCacheCore> core_;
    std::shared_ptr<const DerivedCacheKey::Producer> producer_;
    std::int64_t budget_;
};

}  // namespace lorvane::runtime
