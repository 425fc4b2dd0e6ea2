/*
 * Checks which results the voting caches share, rebuild or drop, mostly by comparing pointers: the
 * same address means a cached object, a different one a new build. publication_for finds or builds
 * the publication of a snapshot, pools then serves a batch of pools per target rank, and
 * VotingPreviewCalculator keeps its own results per target for one identity. Older results stay
 * held in local variables during the comparisons, so a new object cannot reuse their address. The
 * last test drives all of these from several threads over one cache.
 */
#include "engine/voting/voting_publication.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "engine/voting/voting_payloads.h"
#include "engine/voting/global_pools.h"
#include "engine/voting/voting_preview.h"
#include "runtime/calculation/derived_cache.h"
#include "runtime/versions/dataset_registry.h"
#include "support/expect_error.h"
#include "support/fixtures.h"

namespace lorvane::engine {
namespace {

using lorvane::test::expect_error;

// Each call parses the fixture anew, so two calls give equal payloads that are distinct objects.
// The publication tests depend on that difference.
Value voting_caches_pool_example() {
    return parse_json(lorvane::test::read_file(lorvane::test::test_fixture("engine/pool_example.json")));
}

Value voting_caches_snapshot(const Value& payload, std::string_view id = "direct:u7:stats41:classifier12") {
    return Value::map({{"publication_id", id}, {"voting", payload}});
}

TEST(VotingPublication, KeepsTwoBatchesUntilTheRegistryScopeChanges) {
    // The cache is tied to this registry, which lets the bind_scope call further down make its
    // entries stale.
    auto registry = std::make_shared<runtime::DatasetVersionRegistry>("profile-1");
    auto cache = std::make_shared<runtime::DerivedResultCache>(8192, runtime::DerivedResultCache::Clock{}, registry);
    const VotingPublication publication(voting_caches_pool_example(), cache);
    EXPECT_EQ(publication.pairs(), (std::vector<ArchetypePair>{{1, 2}, {2, 1}}));
    EXPECT_EQ(publication.names().at(1), "Aggro Rogue");

    const auto first = publication.pools();
    ASSERT_EQ(first->pools.size(), 2U);
    EXPECT_EQ(first->target, "Top 100");
    // find returns a pointer to the stored shared pointer, or null for an unknown pair, so a
    // caller has to test it before dereferencing.
    EXPECT_EQ(first->find({1, 2})->get()->filled(), 30);
    EXPECT_EQ(first->find({1, 3}), nullptr);
    // "All" is judged as "Top 100": the same batch.
    EXPECT_EQ(publication.pools("All").get(), first.get());

    const auto top300 = publication.pools("Top 300");
    EXPECT_EQ(publication.pools("Top 300").get(), top300.get());
    // A third target evicts the least recently used batch.
    const auto legend = publication.pools("Legend");
    // Top 300 was used last, so Legend pushed out the Top 100 batch. Asking for Top 100 again
    // therefore builds a new object with equal content.
    EXPECT_EQ(legend->target, "Diamond + Legend");
    EXPECT_EQ(publication.pools("Top 300").get(), top300.get());
    const auto again = publication.pools("Top 100");
    EXPECT_NE(again.get(), first.get());
    EXPECT_EQ(*again->find({1, 2})->get(), *first->find({1, 2})->get());

    // After a change of universe the noted generation is stale: built anew
    // on every call and never kept.
    registry->bind_scope({.universe_uid = "universe-2"});
    const auto stale_a = publication.pools();
    const auto stale_b = publication.pools();
    EXPECT_NE(stale_a.get(), stale_b.get());
    // Neither of the two calls left an entry, and the batches from before the scope change are
    // gone as well.
    EXPECT_EQ(cache->stats().entries_per_node.count(std::string(POOL_BATCH_NODE)), 0U);

    expect_error<ValueError>([&] { (void)publication.pools("Top 100", 0); }, INVALID_POOL_SIZE);
    expect_error<ValueError>([&] { (void)publication.pools("Grandmaster"); }, UNKNOWN_TARGET_RANK_GROUP);
}

TEST(VotingPublication, OnePublicationPerSnapshotPayload) {
    auto cache = std::make_shared<runtime::DerivedResultCache>();
    const Value payload = voting_caches_pool_example();
    const Value first_snapshot = voting_caches_snapshot(payload);
    const auto first = publication_for(first_snapshot, cache);
    EXPECT_EQ(publication_for(first_snapshot, cache).get(), first.get());
    // Another snapshot map around the same payload object shares it too.
    EXPECT_EQ(publication_for(voting_caches_snapshot(payload), cache).get(), first.get());
    // An equal copy of the payload is another object.
    const Value copy = voting_caches_pool_example();
    // Equality is asserted first so that the differing pointers below prove the lookup goes by
    // object identity and not by content.
    ASSERT_EQ(copy, payload);
    const auto second = publication_for(voting_caches_snapshot(copy), cache);
    EXPECT_NE(second.get(), first.get());
    // Another publication id with the same payload is another publication.
    EXPECT_NE(publication_for(voting_caches_snapshot(payload, "direct:u7:stats42:classifier12"), cache).get(), first.get());

    // Without a cache: the process-wide one.
    const auto shared = publication_for(first_snapshot);
    // Both calls omit the cache argument and must still meet in the same place.
    EXPECT_EQ(publication_for(first_snapshot).get(), shared.get());

    expect_error<MissingKeyError>([&] { (void)publication_for(Value::map({{"publication_id", "x"}}), cache); },
                                  "voting");
    // A malformed payload fails unchanged and is not kept.
    const Value broken = test::payload(
        test::numbered_names(2),
        Value::map({{"24h", Value::map({{"top100", test::block(test::rows({{1, 2, 1, -1}}))}})}}));
    // The -1 in the row is an invalid count. The second attempt matters: had the failed build left
    // anything behind, this call could return it instead of throwing again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        expect_error<ValueError>([&] { (void)publication_for(voting_caches_snapshot(broken), cache); },
                                 INVALID_GLOBAL_VOTING_COUNTS);
    }
}

TEST(VotingPreview, CachesTwoTargetsOfTheCurrentPublication) {
    auto cache = std::make_shared<runtime::DerivedResultCache>();
    VotingPreviewCalculator preview(cache);
    // Names out of index order: "Aggro" (3) < "Big" (1) < "Cold" (2).
    const Value payload = test::payload(
        Value::map({{"1", "Big Druid"}, {"2", "Cold Mage"}, {"3", "Aggro Rogue"}}),
        Value::map({{"24h", Value::map({{"top100", test::block(test::rows({{1, 2, 3, 1}, {1, 3, 1, 1}, {2, 3, 4, 4}}))}})}}));
    const Value identity = Value::tuple({"pub-1", 1});

    const auto first = preview.calculate(payload, identity, "Top 100");
    // Pilots and their opponents are both sorted by name, not by index: 3, 1, 2. Each pilot's list
    // leaves out the pilot itself.
    EXPECT_EQ(first->opponents, (std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>>{
                                    {3, {1, 2}}, {1, {3, 2}}, {2, {3, 1}}}));
    EXPECT_EQ(first->names().at(3), "Aggro Rogue");
    // Three rows of pairs, each giving a pool in both directions.
    EXPECT_EQ(first->pools->pools.size(), 6U);

    EXPECT_EQ(preview.calculate(payload, identity, "Top 100").get(), first.get());
    const auto second = preview.calculate(payload, identity, "Top 300");
    // Reads do not refresh recency: the third target evicts the first written.
    EXPECT_EQ(preview.calculate(payload, identity, "Top 100").get(), first.get());
    (void)preview.calculate(payload, identity, "Legend");
    // Top 100 was read just before Legend arrived and was still the one dropped, because it was
    // written first. The batches of VotingPublication behave differently: there a read does count
    // as use.
    EXPECT_EQ(preview.calculate(payload, identity, "Top 300").get(), second.get());
    // This recalculation is itself a write and pushes out Top 300, so the next request for Top 300
    // builds a new result.
    EXPECT_NE(preview.calculate(payload, identity, "Top 100").get(), first.get());

    // A new identity empties the cached targets.
    const auto before = preview.calculate(payload, identity, "Top 300");
    // Payload and target are unchanged; the identity alone decides that the cached results no
    // longer apply.
    const auto renamed = preview.calculate(payload, Value::tuple({"pub-2", 1}), "Top 300");
    EXPECT_NE(renamed.get(), before.get());
    EXPECT_EQ(preview.calculate(payload, Value::tuple({"pub-2", 1}), "Top 300").get(), renamed.get());
}

TEST(VotingPublication, WorkersShareOnePublicationAndItsBatches) {
    auto cache = std::make_shared<runtime::DerivedResultCache>();
    const Value shared_snapshot = voting_caches_snapshot(voting_caches_pool_example());
    constexpr int WORKERS = 6;
    // Sized before the threads start, so the elements never move. Each worker writes only to its
    // own index and needs no lock for it.
    std::vector<std::shared_ptr<const VotingPublication>> publications(WORKERS);
    std::vector<std::shared_ptr<const PoolBatch>> batches(WORKERS);
    VotingPreviewCalculator preview(cache);
    std::vector<std::thread> workers;
    for (int w = 0; w < WORKERS; ++w) {
        // w is captured by value because the loop goes on changing it while the threads run.
        workers.emplace_back([&, w] {
            for (int round = 0; round < 20; ++round) {
                publications[w] = publication_for(shared_snapshot, cache);
                // Both names lead to the Top 100 batch. With the preview's Top 300 that makes two
                // targets, so no third one can evict a batch between rounds.
                batches[w] = publications[w]->pools(round % 2 == 0 ? "Top 100" : "All");
                (void)preview.calculate(shared_snapshot["voting"], Value::tuple({"pub", 1}), "Top 300");
            }
        });
    }
    // All workers must have finished before the slots are read. What gets compared is the result
    // of each worker's last round.
    for (std::thread& worker : workers) worker.join();
    for (int w = 1; w < WORKERS; ++w) {
        EXPECT_EQ(publications[w].get(), publications[0].get());
        EXPECT_EQ(batches[w].get(), batches[0].get());
    }
}

}  // namespace
}  // namespace lorvane::engine
