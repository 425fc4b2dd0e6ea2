/*
 * Exercises a cache of derived results in which namespaces own their entries and share a
 * per-producer and a global budget. Values enter through a namespace's write or set and are looked
 * up with read or peek. A generation counter ties them to the registry's private scope: a session
 * or universe change empties the cache and makes writes with the older generation fail. The tests
 * then follow eviction order, pins, deadlines, namespace lifetime, the map-like operations and
 * concurrent use.
 */
#include "runtime/calculation/derived_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "base/error.h"
#include "runtime/versions/dataset_registry.h"

namespace lorvane::runtime {
namespace {

// The selectors of a namespace, oldest first, as integers.
std::vector<std::int64_t> held(const DerivedCacheNamespace& space) {
    std::vector<std::int64_t> out;
    for (const auto& selector : space.selectors()) out.push_back(selector.as_int());
    return out;
}

TEST(DerivedCache, FollowsThePrivateScopeOfTheRegistry) {
    auto registry = std::make_shared<DatasetVersionRegistry>("profile-1");
    DerivedResultCache cache(8192, {}, registry);
    auto space = cache.make_namespace("collection.dataset", 4);

    // Taken before the first write so that the cache has already seen the current scope. The
    // number is reused later as the stale generation of a late result.
    const std::int64_t before = cache.generation();
    EXPECT_TRUE(space->write(1, "one", before));
    EXPECT_EQ(space->read(1)->value(), Value("one"));

    // A region change alone keeps the entries.
    registry->bind_scope({.region_scope = "EU"});
    EXPECT_EQ(cache.generation(), before);
    EXPECT_TRUE(space->contains(1));

    // A value computed before a session change is refused afterwards.
    registry->bind_scope({.session_epoch = 1});
    EXPECT_FALSE(space->write(2, "two", before));
    EXPECT_EQ(space->read(2), nullptr);
    EXPECT_EQ(space->read(1), nullptr);
    // The counter moved by exactly one, although several operations have run since the session
    // change: one change causes one reset.
    EXPECT_EQ(cache.generation(), before + 1);

    // A universe change empties the cache.
    EXPECT_TRUE(space->write(3, "three"));
    registry->bind_scope({.universe_uid = "universe-2"});
    EXPECT_EQ(space->size(), 0U);
    EXPECT_EQ(cache.generation(), before + 2);
    EXPECT_EQ(cache.stats().entries, 0U);

    // A read naming another generation answers null while the key is held.
    const std::int64_t now = cache.generation();
    EXPECT_TRUE(space->write(4, "four"));
    EXPECT_EQ(space->read(4, now - 1), nullptr);
    EXPECT_EQ(space->read(4, now)->value(), Value("four"));
    EXPECT_EQ(cache.read(CacheQuery{space->key(4), std::nullopt})->generation(), now);

    // Without a registry nothing resets.
    DerivedResultCache own;
    EXPECT_EQ(own.generation(), 0);
}

TEST(DerivedCache, EvictsByProducerAndGlobalBudgets) {
    DerivedResultCache cache;
    auto single = cache.make_namespace("advisor.recipe");
    EXPECT_TRUE(single->write(1, "a"));
    // No budget was given, and the default leaves room for a single entry, so this write evicts
    // selector 1.
    EXPECT_TRUE(single->write(2, "b"));
    EXPECT_EQ(held(*single), (std::vector<std::int64_t>{2}));
    EXPECT_TRUE(single->write(2, "b2"));  // the same key replaces its entry
    EXPECT_EQ(single->peek(2), Value("b2"));

    // A pinned entry stays; the new value is not held.
    auto pinned = cache.make_namespace("advisor.exact-service");
    EXPECT_TRUE(pinned->write(1, "kept", std::nullopt, std::nullopt, true));
    EXPECT_FALSE(pinned->write(2, "dropped"));
    EXPECT_EQ(held(*pinned), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(pinned->peek(1), Value("kept"));

    // Global budget 3 over two producers: the least recently used unpinned
    // entry of either goes.
    DerivedResultCache small(3);
    // Each producer may hold 4 entries, so the global budget of 3 is the limit that takes effect
    // here.
    auto a = small.make_namespace("observer.model", 4);
    auto b = small.make_namespace("observer.projection", 4);
    EXPECT_TRUE(a->write(1, "a1"));
    EXPECT_TRUE(b->write(1, "b1"));
    EXPECT_TRUE(a->write(2, "a2"));
    (void)a->read(1);  // order now b1, a2, a1
    // The fourth entry exceeds the budget and evicts b1, the oldest, leaving a2, a1, b2. Writing
    // a3 next evicts a2, which leaves 1 and 3 in the first namespace.
    EXPECT_TRUE(b->write(2, "b2"));
    EXPECT_EQ(held(*b), (std::vector<std::int64_t>{2}));
    EXPECT_TRUE(a->write(3, "a3"));
    EXPECT_EQ(held(*a), (std::vector<std::int64_t>{1, 3}));

    // Every other entry pinned: the new one is dropped.
    a->pin({Value(1), Value(3)});
    b->pin({Value(2)});
    EXPECT_FALSE(b->write(4, "b4"));
    // Asking for a pin on the new entry does not help: with a1, a3 and b2 pinned there is nothing
    // that may be evicted.
    EXPECT_FALSE(b->write(5, "b5", std::nullopt, std::nullopt, true));
    EXPECT_EQ(held(*b), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(small.stats().entries, 3U);
    // Unpinned again, they are evicted as before.
    a->pin({Value(3)});
    // The new pin set replaces the former one, so a1 has lost its pin and makes room for b6, while
    // a3 stays.
    EXPECT_TRUE(b->write(6, "b6"));
    EXPECT_EQ(held(*a), (std::vector<std::int64_t>{3}));
}

TEST(DerivedCache, DeadlinesCloseAndArguments) {
    double now = 100;
    DerivedResultCache cache(8192, [&] { return now; });
    auto space = cache.make_namespace("observer.projection", 4);
    EXPECT_TRUE(space->write(1, "soon", std::nullopt, 150.0));
    // The deadline is 150, and an entry already counts as expired when the clock reaches it.
    now = 150;
    // These flags let an expired value be returned and leave it in place. The plain read that
    // follows removes it, so the same tolerant read then finds nothing; the order of the three
    // reads matters.
    EXPECT_EQ(space->read(1, std::nullopt, true, false)->value(), Value("soon"));
    EXPECT_EQ(space->read(1), nullptr);
    EXPECT_EQ(space->read(1, std::nullopt, true, false), nullptr);

    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::function<void()> call;
        std::string_view text;
    };
    const Case cases[] = {
        {[] { DerivedResultCache(0); }, INVALID_DERIVED_CACHE_BUDGET},
        {[&] { (void)cache.make_namespace("x", 0); }, INVALID_NODE_BUDGET},
        {[&] { (void)cache.shared_namespace("x", 0); }, INVALID_NODE_BUDGET},
        {[&] { (void)cache.make_namespace(""); }, EXPECTED_NODE_AND_OWNER},
        {[] { DerivedCacheKey("node", ""); }, EXPECTED_NODE_AND_OWNER},
        {[&] { space->write(2, "x", -1); }, INVALID_CACHE_GENERATION},
        {[&] { space->write(2, "x", std::nullopt, inf); }, EXPECTED_FINITE_DEADLINE},
        {[&] { space->write(2, "x", std::nullopt, std::nan("")); }, EXPECTED_FINITE_DEADLINE},
        {[&] { cache.accept(AcceptedDerivedResult(space->key(2), "x", 0), 0); }, INVALID_NODE_BUDGET},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.text;
        } catch (const ValueError& e) {
            EXPECT_EQ(e.what(), c.text);
        }
    }
    EXPECT_THROW(space->write(2, "x", 0, inf), ValueError);
    // Keys have to be immutable, so a list is refused. The next check shows that a map nested
    // inside a tuple is refused as well, for dependencies.
    EXPECT_THROW((void)space->key(Value::list({1})), TypeError);
    EXPECT_THROW((void)cache.make_namespace("x", 1, {Value::tuple({Value::map({})})}), TypeError);
    EXPECT_THROW(cache.accept(DerivedResultCache::Result(), 1), TypeError);
    // 1 and 1.0 are one selector; tuples of scalars are fine.
    EXPECT_TRUE(space->write(Value::tuple({1, "a"}), "t"));
    EXPECT_EQ(space->peek(Value::tuple({1.0, "a"})), Value("t"));

    const auto generation = cache.generation();
    cache.close();
    // Closing advances the generation too, so a result computed before the close carries an
    // outdated number.
    EXPECT_EQ(cache.generation(), generation + 1);
    EXPECT_FALSE(space->write(3, "late"));
    EXPECT_EQ(space->read(3), nullptr);
    EXPECT_EQ(space->size(), 0U);
    EXPECT_TRUE(cache.stats().closed);
}

TEST(DerivedCache, NamespacesOwnTheirEntries) {
    auto cache = std::make_unique<DerivedResultCache>();
    // Both namespaces have the same node, budget and dependencies, yet they get distinct owners,
    // and their entries for selector 1 do not collide.
    auto first = cache->make_namespace("global.pool-batch", 2, {Value("publication-1")});
    auto second = cache->make_namespace("global.pool-batch", 2, {Value("publication-1")});
    EXPECT_NE(first->owner(), second->owner());
    EXPECT_EQ(first->dependencies(), Value::tuple({"publication-1"}));
    EXPECT_TRUE(first->write(1, "first"));
    EXPECT_TRUE(second->write(1, "second"));
    EXPECT_EQ(first->peek(1), Value("first"));
    // Releasing the handle removes that namespace's entry at once. The statistics below count just
    // the one that second still holds.
    first.reset();
    EXPECT_EQ(second->peek(1), Value("second"));
    EXPECT_EQ(cache->stats(), (DerivedCacheStats{1, 1, {{"global.pool-batch", 1}}, 0, false}));

    // One shared namespace per node.
    auto shared = cache->shared_namespace("global.publication", 2);
    // The same node and budget return the same object. A different budget is refused, because one
    // shared namespace cannot follow two limits.
    EXPECT_EQ(cache->shared_namespace("global.publication", 2), shared);
    try {
        (void)cache->shared_namespace("global.publication", 3);
        ADD_FAILURE();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Conflicting budget for shared derived node");
    }

    // A value that owns a namespace of the same cache can be evicted, and its
    // release comes back into the cache safely.
    auto batch = cache->make_namespace("global.pool-batch", 2);
    EXPECT_TRUE(batch->write(7, "pool"));
    EXPECT_TRUE(shared->write(1, Value::of(std::shared_ptr<const DerivedCacheNamespace>(std::move(batch)))));
    // The three entries are the one in second, the pool entry of batch, and the shared entry that
    // now owns batch. Clearing shared destroys batch along with its pool entry, so one remains.
    EXPECT_EQ(cache->stats().entries, 3U);
    shared->clear();
    EXPECT_EQ(cache->stats().entries, 1U);

    // Namespaces outlive their cache harmlessly.
    EXPECT_TRUE(second->write(2, "x"));
    cache.reset();
    // With the cache gone, writes are refused, reads return null and the size is 0. peek still
    // reports a missing key, and edit still runs its callable.
    EXPECT_FALSE(second->write(3, "y"));
    EXPECT_EQ(second->read(2), nullptr);
    EXPECT_EQ(second->size(), 0U);
    EXPECT_THROW((void)second->peek(2), MissingKeyError);
    EXPECT_EQ(second->edit([] { return 5; }), 5);
    second.reset();
    shared.reset();
}

TEST(DerivedCache, MapView) {
    DerivedResultCache cache;
    auto space = cache.make_namespace("catalog.profile", 2);
    EXPECT_TRUE(space->set(1, "a"));
    EXPECT_TRUE(space->set(2, "b"));
    EXPECT_EQ(space->items(), (std::vector<DerivedCacheNamespace::Item>{{1, "a"}, {2, "b"}}));
    (void)space->peek(1);  // a peek keeps the order
    EXPECT_EQ(held(*space), (std::vector<std::int64_t>{1, 2}));
    // Makes 1 the newest entry, so with a budget of 2 the next write evicts 2 instead.
    space->move_to_end(1);
    EXPECT_TRUE(space->set(3, "c"));  // now 2 is the oldest
    EXPECT_EQ(held(*space), (std::vector<std::int64_t>{1, 3}));
    // Passing false moves the entry to the oldest end, giving the order 3, 1.
    space->move_to_end(3, false);
    EXPECT_EQ(held(*space), (std::vector<std::int64_t>{3, 1}));

    EXPECT_EQ(space->get(9, "fallback"), Value("fallback"));
    EXPECT_FALSE(space->contains(9));
    for (auto call : std::vector<std::function<void()>>{[&] { (void)space->peek(9); }, [&] { space->erase(9); },
                                                        [&] { space->move_to_end(9); }}) {
        try {
            call();
            ADD_FAILURE();
        } catch (const MissingKeyError& e) {
            EXPECT_STREQ(e.what(), "9");
        }
    }

    // Without an argument the newest entry is taken, which is 1 after the moves above.
    EXPECT_EQ(space->popitem(), (DerivedCacheNamespace::Item{1, "a"}));
    space->erase(3);
    EXPECT_EQ(space->size(), 0U);
    try {
        (void)space->popitem(false);
        ADD_FAILURE();
    } catch (const MissingKeyError& e) {
        EXPECT_EQ(e.what(), CACHE_NAMESPACE_EMPTY);
    }

    // edit holds the lock; the namespace's own operations run inside it.
    const bool wrote = space->edit([&] { return !space->contains(5) && space->write(5, "e"); });
    EXPECT_TRUE(wrote);
    EXPECT_EQ(cache.edit([&] { return space->size(); }), 1U);
    space->clear();
    // A namespace without entries is not counted as a producer, even though its handle is still
    // alive.
    EXPECT_EQ(cache.stats().producers, 0U);

    // Evicting a node that holds no entries is allowed and has no effect on later writes.
    cache.evict({"catalog.profile"});
    EXPECT_TRUE(space->set(1, "a"));
    cache.evict({"catalog.profile"});
    EXPECT_EQ(space->size(), 0U);
}

TEST(DerivedCache, ConcurrentProducers) {
    auto registry = std::make_shared<DatasetVersionRegistry>("profile-1");
    // Four threads with 16 entries each can just fill the global budget of 64.
    DerivedResultCache cache(64, {}, registry);
    EXPECT_EQ(cache.generation(), 0);  // the first look only remembers the scope
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, t] {
            auto space = cache.make_namespace("exact.vote", 16);
            // Forty selectors rotate through 16 places, so each thread keeps evicting while the
            // main thread changes the session.
            for (int i = 0; i < 2000; ++i) {
                (void)space->write(i % 40, Value(t));
                (void)space->read(i % 37);
            }
        });
    }
    for (int epoch = 1; epoch <= 20; ++epoch) registry->bind_scope({.session_epoch = epoch});
    // The join has to precede the final counts, because each thread releases its namespace when it
    // ends.
    for (auto& thread : threads) thread.join();
    // How many resets happen depends on timing, so just a lower bound is checked.
    EXPECT_GE(cache.generation(), 1);
    EXPECT_EQ(cache.stats().entries, 0U);  // every namespace was released
}

}  // namespace
}  // namespace lorvane::runtime
