/*
 * Keeps computed values in memory under a key of node, owner, dependencies and selector, bounded
 * by a budget per node and owner and by a total, with the least recently used unpinned entry
 * leaving first. DerivedResultCache forwards to a DerivedCacheCore, which holds the entries and
 * both usage orders behind a recursive mutex. A DerivedCacheNamespace adds its own node and owner
 * to a selector and reaches the core through a weak pointer, so it acts as empty once the cache is
 * gone. Reads and writes first call sync(), which drops the contents when the registry's scope has
 * changed. A result carries the generation it belongs to and is stored only while that generation
 * is current.
 */
#include "runtime/calculation/derived_cache.h"

#include <cmath>
#include <list>
#include <unordered_map>
#include <unordered_set>

#include "base/error.h"
#include "base/text.h"
#include "base/uuid.h"
#include "runtime/profile/clock.h"
#include "runtime/versions/dataset_registry.h"

namespace lorvane::runtime {

namespace {

inline constexpr std::string_view EXPECTED_ACCEPTED_RESULT = "Expected AcceptedDerivedResult";

// Folds one more hash into a running one. The shifted seed makes the outcome depend on the order
// of mixing, so keys must mix their parts in one fixed order to compare equal by hash.
std::size_t mix(std::size_t seed, std::size_t value) noexcept {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// The text a missing-key error names a selector by.
std::string selector_text(const Value& selector) {
    // A selector without a text form is named by its kind instead, so the caller still gets the
    // missing-key error and not an unrelated formatting error.
    try {
        return text_form(selector);
    } catch (const Error&) {
        return std::string(selector.kind_name());
    }
}

[[noreturn]] void missing_selector(const Value& selector) { throw MissingKeyError(selector_text(selector)); }

}  // namespace

// ---------------------------------------------------------------- keys

// What every key of one producer shares: node, owner, dependencies and the
// hash of the three.
struct DerivedCacheKey::Producer {
    std::string node;
    std::string owner;
    Value dependencies;
    std::size_t hash = 0;

    // Builds the shared part of a key once, so that the keys of a namespace hash only their
    // selector. Both strings must be non-empty; evict() relies on this order of pairs too, as an
    // empty owner sorts before every real one.
    static std::shared_ptr<const Producer> make(std::string node, std::string owner, Value::Items dependencies) {
        if (node.empty() || owner.empty()) throw ValueError(std::string(EXPECTED_NODE_AND_OWNER));
        auto producer = std::make_shared<Producer>();
        producer->dependencies = Value::tuple(std::move(dependencies));
        // Unhashable dependencies fail here, once, with Value's TypeError.
        producer->hash = mix(mix(std::hash<std::string>{}(node), std::hash<std::string>{}(owner)),
                             producer->dependencies.hash());
        // The strings are moved only after the hash above has read them.
        producer->node = std::move(node);
        producer->owner = std::move(owner);
        return producer;
    }
};

DerivedCacheKey::DerivedCacheKey(std::string node, std::string owner, Value::Items dependencies, Value selector)
    : DerivedCacheKey(Producer::make(std::move(node), std::move(owner), std::move(dependencies)),
                      std::move(selector)) {}

// Shares the producer instead of copying it. Hashing the selector here means an unhashable one
// fails when the key is built, before the core or its mutex is involved.
DerivedCacheKey::DerivedCacheKey(std::shared_ptr<const Producer> producer, Value selector)
    : producer_(std::move(producer)), selector_(std::move(selector)) {
    hash_ = mix(producer_->hash, selector_.hash());
}

const std::string& DerivedCacheKey::node() const noexcept { return producer_->node; }
const std::string& DerivedCacheKey::owner() const noexcept { return producer_->owner; }
const Value& DerivedCacheKey::dependencies() const noexcept { return producer_->dependencies; }

// Compares from cheap to costly: the stored hashes first, then the producer pointers, which are
// the same for keys made by one namespace, and the three producer fields only when the pointers
// differ. Equal hashes alone do not decide, since different keys may collide.
bool operator==(const DerivedCacheKey& a, const DerivedCacheKey& b) noexcept {
    if (a.hash_ != b.hash_) return false;
    if (a.producer_ != b.producer_) {
        const auto& x = *a.producer_;
        const auto& y = *b.producer_;
        if (x.node != y.node || x.owner != y.owner || !(x.dependencies == y.dependencies)) return false;
    }
    return a.selector_ == b.selector_;
}

// ---------------------------------------------------------------- results

AcceptedDerivedResult::AcceptedDerivedResult(DerivedCacheKey key, Value value, std::int64_t generation,
                                             std::optional<double> valid_until, bool pinned)
    : key_(std::move(key)),
      value_(std::move(value)),
      generation_(generation),
      valid_until_(valid_until),
      pinned_(pinned) {
    // Generations count up from 0, so a negative one could match no state of the cache.
    if (generation_ < 0) throw ValueError(std::string(INVALID_CACHE_GENERATION));
    // A NaN or positive infinite deadline would never satisfy the clock comparison in expired(),
    // so the entry would silently stay forever; it is refused here.
    if (valid_until_ && !std::isfinite(*valid_until_)) throw ValueError(std::string(EXPECTED_FINITE_DEADLINE));
}

// Accepted results are shared as const, so the pin flag changes by replacing the whole result with
// a copy. Readers that hold the earlier one keep seeing its old flag.
AcceptedDerivedResult AcceptedDerivedResult::with_pinned(bool pinned) const {
    AcceptedDerivedResult copy = *this;
    copy.pinned_ = pinned;
    return copy;
}

// ---------------------------------------------------------------- core

namespace detail {

// Holds the state behind the cache and its namespaces. Each entry sits in three places that must
// change together: the hash map that owns it, the global usage order and the order of its
// producer. Operations that remove entries declare a Graveyard before the lock guard; locals die
// in reverse order, so the guard releases before the removed values are destroyed.
class DerivedCacheCore : public std::enable_shared_from_this<DerivedCacheCore> {
public:
    using Result = DerivedResultCache::Result;

    DerivedCacheCore(std::int64_t max_entries, DerivedResultCache::Clock clock,
                     std::shared_ptr<const DatasetVersionRegistry> registry)
        : max_entries_(max_entries), clock_(std::move(clock)), registry_(std::move(registry)) {
        if (max_entries_ < 1) throw ValueError(std::string(INVALID_DERIVED_CACHE_BUDGET));
        if (!clock_) clock_ = [] { return SYSTEM_CLOCK.wall_time(); };
    }

    // Recursive and reachable from outside through DerivedResultCache::mutex(), so a caller may
    // hold it across several operations that each lock it again.
    std::recursive_mutex mutex;

    [[nodiscard]] std::int64_t max_entries() const noexcept { return max_entries_; }

    std::int64_t generation() {
        sync();
        std::lock_guard lock(mutex);
        return generation_;
    }

    std::shared_ptr<DerivedCacheNamespace> make_namespace(std::string node, std::int64_t budget,
                                                          Value::Items dependencies) {
        check_budget(budget);
        // Hands out only a weak pointer to the core, so a namespace does not keep the cache alive
        // and the core may hold shared namespaces without an ownership cycle. The core must itself
        // be owned by a shared_ptr for weak_from_this() to work.
        return std::shared_ptr<DerivedCacheNamespace>(
            new DerivedCacheNamespace(weak_from_this(), std::move(node), budget, std::move(dependencies)));
    }

    // Returns the same namespace for the same node, so its callers share entries. The first call
    // fixes the budget: after a call with 16, one with 32 throws, while another with 16 gets the
    // existing namespace.
    std::shared_ptr<DerivedCacheNamespace> shared_namespace(const std::string& node, std::int64_t budget) {
        check_budget(budget);
        std::lock_guard lock(mutex);
        if (auto found = shared_.find(node); found != shared_.end()) {
            if (found->second->budget() != budget) throw ValueError(std::string(CONFLICTING_SHARED_BUDGET));
            return found->second;
        }
        auto made = make_namespace(node, budget, {});
        shared_.emplace(node, made);
        return made;
    }

    // Returns null for a closed cache, a query for another generation, an absent key or, with
    // check_time, an expired entry, which is also dropped. Without check_time an expired entry is
    // still returned. The result is shared, so it stays valid for the caller after the entry has
    // left the cache.
    Result read(const CacheQuery& query, bool touch, bool check_time) {
        sync();
        Graveyard graveyard;
        std::lock_guard lock(mutex);
        if (closed_ || (query.generation && *query.generation != generation_)) return nullptr;
        Entry* entry = find(query.key);
        if (entry == nullptr) return nullptr;
        if (check_time && expired(*entry)) {
            drop(entry, graveyard);
            return nullptr;
        }
        if (touch) move(*entry, true);
        return entry->result;
    }

    // Stores the result as the most recently used entry, then evicts until both limits hold.
    // Returns whether the new result itself is still held: false also covers a closed cache and a
    // result of another generation.
    bool accept(Result result, std::int64_t budget) {
        if (!result) throw TypeError(std::string(EXPECTED_ACCEPTED_RESULT));
        check_budget(budget);
        // Must come before the generation check: a result computed under generation 3 is refused
        // if this call notices a scope change and raises the count to 4.
        sync();
        Graveyard graveyard;
        std::lock_guard lock(mutex);
        if (closed_ || result->generation() != generation_) return false;

        auto [position, inserted] = entries_.try_emplace(result->key());
        // The usage orders keep raw pointers to entries. They stay valid when the hash map grows,
        // because rehashing moves no elements, only invalidates iterators.
        Entry* fresh = &position->second;
        if (inserted) {
            fresh->producer = &producer(result->key());
            fresh->global_position = global_.insert(global_.end(), fresh);
            fresh->producer_position = fresh->producer->order.insert(fresh->producer->order.end(), fresh);
        } else {
            // The replaced value goes to the graveyard so that its destructor does not run here,
            // under the mutex and in the middle of the update.
            graveyard.results.push_back(std::move(fresh->result));
            move(*fresh, true);
        }
        fresh->result = std::move(result);

        bool held = true;
        ProducerList* own = fresh->producer;
        // The producer's own budget comes first, so a busy producer gives up its own entries
        // before others lose theirs. With budget 2 and two pinned entries, a new unpinned one is
        // the only candidate, gets dropped at once and the call returns false. If all three are
        // pinned, the new one goes as well.
        while (held && own->order.size() > static_cast<std::size_t>(budget)) {
            Entry* victim = oldest_unpinned(own->order);
            if (victim == nullptr) victim = fresh;
            // Once the new entry is dropped, its producer list may be gone too. The loops test
            // held first, so they no longer touch own.
            held = victim != fresh;
            drop(victim, graveyard);
        }
        // The total limit then takes the oldest unpinned entry of any producer, which may belong
        // to a different node.
        while (held && entries_.size() > static_cast<std::size_t>(max_entries_)) {
            Entry* victim = oldest_unpinned(global_);
            if (victim == nullptr) victim = fresh;
            held = victim != fresh;
            drop(victim, graveyard);
        }
        return held;
    }

    // Drops the entries of one node and owner whatever their dependencies. It does not consult the
    // registry, and an unknown pair is ignored.
    void discard_owner(std::string_view node, std::string_view owner) {
        Graveyard graveyard;
        std::lock_guard lock(mutex);
        if (auto found = producers_.find(ProducerView{node, owner}); found != producers_.end()) {
            drop_producer(found, graveyard);
        }
    }

    void evict(const std::vector<std::string>& nodes) {
        Graveyard graveyard;
        std::lock_guard lock(mutex);
        for (const auto& node : nodes) {
            // Pairs sort by node and then owner, and an empty owner sorts first, so this finds the
            // first owner of the node and the loop visits them as one run.
            auto it = producers_.lower_bound(ProducerView{node, {}});
            while (it != producers_.end() && it->first.first == node) {
                // The successor is taken before the drop, because erasing from the map invalidates
                // only the iterator of the erased element.
                auto next = std::next(it);
                drop_producer(it, graveyard);
                it = next;
            }
        }
    }

    void close() {
        Graveyard graveyard;
        std::lock_guard lock(mutex);
        closed_ = true;
        // Raises the generation as well, so the number reported from now on differs from the one
        // that earlier results carry.
        ++generation_;
        drop_all(graveyard);
    }

    DerivedCacheStats stats() {
        sync();
        std::lock_guard lock(mutex);
        DerivedCacheStats stats{entries_.size(), producers_.size(), {}, generation_, closed_};
        // Sums over the owners of a node: owners with 3 and 2 entries give 5. Expired entries that
        // nobody has dropped yet count here, unlike in size().
        for (const auto& [id, list] : producers_) stats.entries_per_node[id.first] += list.order.size();
        return stats;
    }

    // ---- the map view of one namespace

    Value peek(const DerivedCacheKey& key) {
        const auto result = read(CacheQuery{key, std::nullopt}, false, true);
        if (!result) missing_selector(key.selector());
        return result->value();
    }

    // An expired entry counts as absent: live() drops it and the call still throws a missing-key
    // error.
    void erase(const DerivedCacheKey& key) {
        sync();
        Graveyard graveyard;
        std::lock_guard lock(mutex);
        drop(live(key, graveyard), graveyard);
    }

    void move_to_end(const DerivedCacheKey& key, bool last) {
        sync();
        Graveyard graveyard;
        std::lock_guard lock(mutex);
        move(*live(key, graveyard), last);
    }

    // A snapshot from least to most recently used. Expired entries are skipped but stay in place,
    // as this only reads.
    std::vector<DerivedCacheNamespace::Item> items(const DerivedCacheKey::Producer& id) {
        sync();
        std::lock_guard lock(mutex);
        std::vector<DerivedCacheNamespace::Item> out;
        const ProducerList* list = find_producer(id);
        if (closed_ || list == nullptr) return out;
        out.reserve(list->order.size());
        for (const Entry* entry : list->order) {
            if (!expired(*entry)) out.emplace_back(entry->result->key().selector(), entry->result->value());
        }
        return out;
    }

    // Walks the list and asks the clock for each entry with a deadline, so the cost grows with the
    // number of entries.
    std::size_t size(const DerivedCacheKey::Producer& id) {
        sync();
        std::lock_guard lock(mutex);
        const ProducerList* list = find_producer(id);
        if (closed_ || list == nullptr) return 0;
        std::size_t count = 0;
        for (const Entry* entry : list->order) count += expired(*entry) ? 0 : 1;
        return count;
    }

    // Takes the most recently used entry, or with last false the least recently used one, pinned
    // or not. Expired entries met on the way are dropped and the search goes on; an empty or
    // closed cache ends in a missing-key error.
    DerivedCacheNamespace::Item popitem(const DerivedCacheKey::Producer& id, bool last) {
        sync();
        Graveyard graveyard;
        std::lock_guard lock(mutex);
        while (!closed_) {
            // Looked up again in each round, since dropping the last entry also erases the
            // producer's list. For the same reason a list that is found has at least one entry,
            // which back() and front() need.
            ProducerList* list = find_producer(id);
            if (list == nullptr) break;
            Entry* entry = last ? list->order.back() : list->order.front();
            const bool gone = expired(*entry);
            // Copied before the drop, after which the entry is no longer in the cache.
            DerivedCacheNamespace::Item item{entry->result->key().selector(), entry->result->value()};
            drop(entry, graveyard);
            if (!gone) return item;
        }
        throw MissingKeyError(std::string(CACHE_NAMESPACE_EMPTY));
    }

    // Makes the pinned set exactly the given selectors: held entries not named are unpinned, and
    // selectors without an entry are ignored. Usage order stays as it is, and pinning does not
    // extend a deadline.
    void pin(const DerivedCacheKey::Producer& id, const std::vector<Value>& selectors) {
        // Built before the lock, so hashing the selectors does not hold up other threads.
        const std::unordered_set<Value, ValueHash> wanted(selectors.begin(), selectors.end());
        sync();
        Graveyard graveyard;
        std::lock_guard lock(mutex);
        ProducerList* list = find_producer(id);
        if (closed_ || list == nullptr) return;
        for (Entry* entry : list->order) {
            const bool pinned = wanted.contains(entry->result->key().selector());
            if (pinned == entry->result->pinned()) continue;
            auto changed = std::make_shared<const AcceptedDerivedResult>(entry->result->with_pinned(pinned));
            graveyard.results.push_back(std::exchange(entry->result, std::move(changed)));
        }
    }

private:
    struct Entry;
    using Order = std::list<Entry*>;
    using ProducerId = std::pair<std::string, std::string>;
    using ProducerView = std::pair<std::string_view, std::string_view>;

    struct ProducerList {
        Order order;  // least recently used first
    };

    // Keeps its positions in both orders, so moving or removing an entry needs no search through a
    // list. List iterators survive splicing, so they need no update after a move.
    struct Entry {
        Result result;
        Order::iterator global_position;
        ProducerList* producer = nullptr;
        Order::iterator producer_position;
    };

    // Compares stored string pairs and views alike, so lookups by node and owner copy no strings.
    // Evicting by node depends on node being compared before owner.
    struct ProducerLess {
        using is_transparent = void;
        static ProducerView view(const ProducerId& id) noexcept { return {id.first, id.second}; }
        static ProducerView view(const ProducerView& id) noexcept { return id; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const noexcept {
            return view(a) < view(b);
        }
    };

    using EntryMap = std::unordered_map<DerivedCacheKey, Entry, DerivedCacheKeyHash>;
    using ProducerMap = std::map<ProducerId, ProducerList, ProducerLess>;

    // What an operation removed. Destroyed only after the operation has let go
    // of the mutex and finished with the containers: a value may own a
    // namespace whose release comes back into the cache.
    struct Graveyard {
        std::vector<EntryMap::node_type> nodes;
        std::vector<EntryMap> maps;
        std::vector<Result> results;
    };

    static void check_budget(std::int64_t budget) {
        if (budget < 1) throw ValueError(std::string(INVALID_NODE_BUDGET));
    }

    // Follows the registry's scope: a change of its identity or of the
    // private scope fields raises the generation and drops everything. The
    // scope is read before the mutex is taken; a reading older than the last
    // one seen is ignored.
    void sync() {
        if (!registry_) return;
        ScopeState state = registry_->scope_state();
        Graveyard graveyard;
        std::lock_guard lock(mutex);
        // The first reading is only remembered; there is no earlier scope to differ from, so the
        // generation stays at 0.
        if (seen_) {
            // Threads may reach the mutex in another order than they read the scope. With sequence
            // 7 already seen, a late reading 5 of the same registry must not replace it, or the
            // next call would see a false change. Sequences of different registries are not
            // compared.
            if (seen_->registry_id == state.registry_id && seen_->sequence > state.sequence) return;
            if (seen_->registry_id != state.registry_id || !seen_->scope.same_identity(state.scope)) {
                ++generation_;
                drop_all(graveyard);
            }
        }
        seen_ = std::move(state);
    }

    Entry* find(const DerivedCacheKey& key) {
        const auto found = entries_.find(key);
        return found == entries_.end() ? nullptr : &found->second;
    }

    // The entry of the key when it is held and not past its deadline; anything
    // else is a missing-key error (an expired entry is dropped first).
    Entry* live(const DerivedCacheKey& key, Graveyard& graveyard) {
        Entry* entry = closed_ ? nullptr : find(key);
        if (entry != nullptr && expired(*entry)) {
            drop(entry, graveyard);
            entry = nullptr;
        }
        if (entry == nullptr) missing_selector(key.selector());
        return entry;
    }

    ProducerList* find_producer(const DerivedCacheKey::Producer& id) {
        const auto found = producers_.find(ProducerView{id.node, id.owner});
        return found == producers_.end() ? nullptr : &found->second;
    }

    // Groups by node and owner only, leaving out the dependencies. Keys that differ just in
    // dependencies are separate entries but share one usage order and one budget.
    ProducerList& producer(const DerivedCacheKey& key) {
        if (auto found = producers_.find(ProducerView{key.node(), key.owner()}); found != producers_.end()) {
            return found->second;
        }
        return producers_.emplace(ProducerId{key.node(), key.owner()}, ProducerList{}).first->second;
    }

    bool expired(const Entry& entry) const {
        const auto& until = entry.result->valid_until();
        // The deadline itself is already too late: with a deadline of 100.0, the entry is expired
        // when the clock reads 100.0. Without a deadline it does not expire.
        return until && clock_() >= *until;
    }

    // To the most recently used end of both orders, or with last false to
    // the least recently used end.
    void move(Entry& entry, bool last) {
        // Moving to the front in both orders makes the entry the first candidate for both limits,
        // unless it is pinned.
        auto& own = entry.producer->order;
        global_.splice(last ? global_.end() : global_.begin(), global_, entry.global_position);
        own.splice(last ? own.end() : own.begin(), own, entry.producer_position);
    }

    static Entry* oldest_unpinned(const Order& order) {
        for (Entry* entry : order) {
            if (!entry->result->pinned()) return entry;
        }
        return nullptr;
    }

    // Removes one entry from both orders and the map. The node is extracted rather than erased, so
    // the value lives on in the graveyard. Afterwards neither the entry's place in the lists nor,
    // if it was the last one, its producer list exists.
    void drop(Entry* entry, Graveyard& graveyard) {
        global_.erase(entry->global_position);
        ProducerList* own = entry->producer;
        own->order.erase(entry->producer_position);
        if (own->order.empty()) {
            const auto& key = entry->result->key();
            producers_.erase(producers_.find(ProducerView{key.node(), key.owner()}));
        }
        graveyard.nodes.push_back(entries_.extract(entry->result->key()));
    }

    void drop_producer(ProducerMap::iterator position, Graveyard& graveyard) {
        // The order is moved out first, as erasing the producer would destroy it before its
        // entries could be visited.
        const Order order = std::move(position->second.order);
        producers_.erase(position);
        for (Entry* entry : order) {
            global_.erase(entry->global_position);
            graveyard.nodes.push_back(entries_.extract(entry->result->key()));
        }
    }

    void drop_all(Graveyard& graveyard) {
        global_.clear();
        producers_.clear();
        // Moves the whole map in one step, which spares a separate extraction per entry. A
        // moved-from map has no specified content, so a fresh one is assigned next.
        graveyard.maps.push_back(std::move(entries_));
        entries_ = EntryMap();
    }

    const std::int64_t max_entries_;
    DerivedResultCache::Clock clock_;
    const std::shared_ptr<const DatasetVersionRegistry> registry_;

    EntryMap entries_;
    Order global_;  // least recently used first
    ProducerMap producers_;
    std::map<std::string, std::shared_ptr<DerivedCacheNamespace>, std::less<>> shared_;
    std::int64_t generation_ = 0;
    bool closed_ = false;
    std::optional<ScopeState> seen_;
};

}  // namespace detail

// ---------------------------------------------------------------- cache

DerivedResultCache::DerivedResultCache(std::int64_t max_entries, Clock clock,
                                       std::shared_ptr<const DatasetVersionRegistry> registry)
    : core_(std::make_shared<detail::DerivedCacheCore>(max_entries, std::move(clock), std::move(registry))) {}

DerivedResultCache::~DerivedResultCache() = default;

std::int64_t DerivedResultCache::max_entries() const noexcept { return core_->max_entries(); }
std::int64_t DerivedResultCache::generation() { return core_->generation(); }

std::shared_ptr<DerivedCacheNamespace> DerivedResultCache::make_namespace(std::string node, std::int64_t budget,
                                                                          Value::Items dependencies) {
    return core_->make_namespace(std::move(node), budget, std::move(dependencies));
}

std::shared_ptr<DerivedCacheNamespace> DerivedResultCache::shared_namespace(const std::string& node,
                                                                            std::int64_t budget) {
    return core_->shared_namespace(node, budget);
}

DerivedResultCache::Result DerivedResultCache::read(const CacheQuery& query, bool touch, bool check_time) {
    return core_->read(query, touch, check_time);
}

bool DerivedResultCache::accept(const AcceptedDerivedResult& result, std::int64_t budget) {
    // Wraps a copy in shared ownership; the other overload takes a shared result as it is and
    // throws a TypeError when it is null.
    return core_->accept(std::make_shared<const AcceptedDerivedResult>(result), budget);
}

bool DerivedResultCache::accept(Result result, std::int64_t budget) { return core_->accept(std::move(result), budget); }

void DerivedResultCache::discard_owner(std::string_view node, std::string_view owner) {
    core_->discard_owner(node, owner);
}

void DerivedResultCache::evict(const std::vector<std::string>& nodes) { core_->evict(nodes); }
void DerivedResultCache::close() { core_->close(); }
DerivedCacheStats DerivedResultCache::stats() { return core_->stats(); }
std::recursive_mutex& DerivedResultCache::mutex() const noexcept { return core_->mutex; }

// ---------------------------------------------------------------- namespace

DerivedCacheNamespace::DerivedCacheNamespace(std::weak_ptr<detail::DerivedCacheCore> core, std::string node,
                                             std::int64_t budget, Value::Items dependencies)
    : core_(std::move(core)),
      producer_(DerivedCacheKey::Producer::make(std::move(node), uuid4(), std::move(dependencies))),
      budget_(budget) {}

// Gives the entries back with the handle. When the core is itself being destroyed, as for the
// shared namespaces it holds, the weak pointer no longer locks and nothing is called.
DerivedCacheNamespace::~DerivedCacheNamespace() {
    try {
        if (const auto core = core_.lock()) core->discard_owner(producer_->node, producer_->owner);
    } catch (...) {
        // Releasing a handle never fails; its entries then leave by eviction.
    }
}

std::recursive_mutex& DerivedCacheNamespace::core_mutex(detail::DerivedCacheCore& core) noexcept {
    return core.mutex;
}

const std::string& DerivedCacheNamespace::node() const noexcept { return producer_->node; }
const std::string& DerivedCacheNamespace::owner() const noexcept { return producer_->owner; }
const Value& DerivedCacheNamespace::dependencies() const noexcept { return producer_->dependencies; }

DerivedCacheKey DerivedCacheNamespace::key(Value selector) const { return DerivedCacheKey(producer_, std::move(selector)); }

DerivedCacheNamespace::Result DerivedCacheNamespace::read(const Value& selector, std::optional<std::int64_t> generation,
                                                          bool touch, bool check_time) const {
    // Building the key first means an unhashable selector throws even when the cache is gone. The
    // locked pointer then keeps the core alive until the call ends.
    CacheQuery query{key(selector), generation};
    const auto core = core_.lock();
    return core ? core->read(query, touch, check_time) : nullptr;
}

bool DerivedCacheNamespace::write(Value selector, Value value, std::optional<std::int64_t> generation,
                                  std::optional<double> deadline, bool pinned) {
    const auto core = core_.lock();
    // Built even without a core, so a bad deadline or generation throws in either case. Without a
    // given generation the current one is used; if it changes before accept() compares it, the
    // write is refused with false.
    auto result = std::make_shared<const AcceptedDerivedResult>(
        key(std::move(selector)), std::move(value), generation ? *generation : core ? core->generation() : 0,
        deadline, pinned);
    return core ? core->accept(std::move(result), budget_) : false;
}

Value DerivedCacheNamespace::peek(const Value& selector) const {
    const auto full = key(selector);
    const auto core = core_.lock();
    if (!core) missing_selector(selector);
    return core->peek(full);
}

// Does not count as a use, so asking leaves the eviction order unchanged.
bool DerivedCacheNamespace::contains(const Value& selector) const { return read(selector, std::nullopt, false) != nullptr; }

// Also leaves the usage order alone; callers that want a hit to protect an entry from eviction
// must read with touch.
Value DerivedCacheNamespace::get(const Value& selector, Value fallback) const {
    const auto result = read(selector, std::nullopt, false);
    return result ? result->value() : std::move(fallback);
}

void DerivedCacheNamespace::erase(const Value& selector) {
    const auto full = key(selector);
    const auto core = core_.lock();
    if (!core) missing_selector(selector);
    core->erase(full);
}

std::vector<Value> DerivedCacheNamespace::selectors() const {
    std::vector<Value> out;
    for (auto& [selector, value] : items()) out.push_back(std::move(selector));
    return out;
}

std::vector<DerivedCacheNamespace::Item> DerivedCacheNamespace::items() const {
    const auto core = core_.lock();
    return core ? core->items(*producer_) : std::vector<Item>{};
}

std::size_t DerivedCacheNamespace::size() const {
    const auto core = core_.lock();
    return core ? core->size(*producer_) : 0;
}

// Empties the namespace but leaves it usable: the next write creates its producer list again.
void DerivedCacheNamespace::clear() {
    if (const auto core = core_.lock()) core->discard_owner(producer_->node, producer_->owner);
}

void DerivedCacheNamespace::move_to_end(const Value& selector, bool last) {
    const auto full = key(selector);
    const auto core = core_.lock();
    if (!core) missing_selector(selector);
    core->move_to_end(full, last);
}

DerivedCacheNamespace::Item DerivedCacheNamespace::popitem(bool last) {
    const auto core = core_.lock();
    if (!core) throw MissingKeyError(std::string(CACHE_NAMESPACE_EMPTY));
    return core->popitem(*producer_, last);
}

void DerivedCacheNamespace::pin(const std::vector<Value>& selectors) {
    if (const auto core = core_.lock()) core->pin(*producer_, selectors);
}

}  // namespace lorvane::runtime
