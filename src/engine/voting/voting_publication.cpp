/*
 * Turns a voting payload into a shared publication and serves its pools in batches, one batch for
 * each voting group and size. publication_for finds or creates the publication under the
 * process-wide mutex; the constructor then builds the index, which the pool builders read, and
 * opens the batch namespace. Batches are built on first demand under the publication's own mutex
 * and handed out as pointers to const, so callers share them without copying.
 */
#include "engine/voting/voting_publication.h"

#include <algorithm>
#include <cstdint>

#include "base/error.h"
#include "engine/estimation/rank_targets.h"
#include "engine/voting/global_pools.h"
#include "runtime/calculation/derived_cache.h"

namespace lorvane::engine {
namespace {

// The cache of publications for callers that have none of their own. Never
// destroyed: a calculation may still use it while the process ends through
// exit() (Qt calls it when the display connection breaks).
const std::shared_ptr<runtime::DerivedResultCache>& fallback_cache() {
    static const auto& cache =
        *new std::shared_ptr<runtime::DerivedResultCache>(std::make_shared<runtime::DerivedResultCache>());
    return cache;
}

std::recursive_mutex& publication_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

}  // namespace

const std::shared_ptr<const VotingPool>* PoolBatch::find(ArchetypePair pair) const noexcept {
    // The binary search needs pools in ascending pair order. For an absent pair it stops at the
    // next greater one or at the end, hence both checks before the pointer is given out. The
    // pointer leads into the vector and is valid only as long as the batch.
    const auto found = std::lower_bound(pools.begin(), pools.end(), pair,
                                        [](const auto& entry, ArchetypePair key) { return entry.first < key; });
    if (found == pools.end() || found->first != pair) return nullptr;
    return &found->second;
}

VotingPublication::VotingPublication(const Value& payload, std::shared_ptr<runtime::DerivedResultCache> cache)
    : index_(PublishedVotingIndex::from_payload(payload)) {
    if (!cache) {
        private_cache_ = std::make_shared<runtime::DerivedResultCache>();
        // From here both cases run alike; private_cache_ is the member that keeps the cache alive
        // once this local pointer is gone.
        cache = private_cache_;
    }
    batches_ = cache->make_namespace(std::string(POOL_BATCH_NODE), POOL_BATCH_BUDGET, {Value::of(index_)});
    generation_ = cache->generation();
}

VotingPublication::~VotingPublication() = default;

std::shared_ptr<const VotingPool> VotingPublication::pool(ArchetypePair pair, std::string_view target,
                                                          std::int64_t size) const {
    return build_global_voting_pool(*index_, pair, target, size);
}

std::shared_ptr<const PoolBatch> VotingPublication::pools(std::string_view target, std::int64_t size) const {
    // Resolved before the key is made, so different labels of one group share a batch, and a bad
    // label or size throws before the lock is taken.
    const std::string_view group = target_group(target);
    if (size < 1) throw ValueError(std::string(INVALID_POOL_SIZE));
    const Value selector = Value::tuple({Value(group), Value(size)});
    std::lock_guard lock(mutex_);
    // Reads with the generation noted at construction, not the cache's present one, since the
    // batch belongs to this publication's index.
    if (const auto held = batches_->read(selector, generation_)) {
        if (auto batch = held->value().object_as<PoolBatch>()) return batch;
    }
    auto batch = std::make_shared<PoolBatch>();
    // The view is taken from the group, not from the target argument, whose text may be gone while
    // the batch still lives.
    batch->target = group;
    batch->size = size;
    batch->pools.reserve(index_->pairs().size());
    // Pools are appended in the order of pairs(), and PoolBatch::find relies on that order being
    // ascending. An exception from a builder leaves nothing cached.
    for (const ArchetypePair pair : index_->pairs()) {
        batch->pools.emplace_back(pair, build_global_voting_pool(*index_, pair, group, size));
    }
    std::shared_ptr<const PoolBatch> frozen = std::move(batch);
    (void)batches_->write(selector, Value::of(frozen), generation_);
    return frozen;
}

std::shared_ptr<const VotingPublication> publication_for(const Value& snapshot,
                                                         const std::shared_ptr<runtime::DerivedResultCache>& cache) {
    const Value* payload = snapshot.find("voting");
    if (payload == nullptr || payload->is_null()) throw MissingKeyError("voting");
    const std::shared_ptr<runtime::DerivedResultCache>& target = cache ? cache : fallback_cache();
    const Value key = Value::tuple({snapshot["publication_id"],
                                    Value(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(payload->identity())))});
    const std::shared_ptr<runtime::DerivedCacheNamespace> space =
        target->shared_namespace(std::string(PUBLICATION_NODE), PUBLICATION_BUDGET);
    std::lock_guard lock(publication_mutex());
    // Read before the index is built, so the entry is written under the generation in which the
    // work began, even if the cache moves on meanwhile.
    const std::int64_t generation = target->generation();
    if (const auto held = space->read(key, generation)) {
        const Value& entry = held->value();
        // An entry has the form (payload, publication); one of another form or type counts as a
        // miss and is built anew.
        if (entry.is_tuple() && entry.size() == 2) {
            if (auto publication = entry.at(1).object_as<VotingPublication>()) return publication;
        }
    }
    auto publication = std::make_shared<const VotingPublication>(*payload, target);
    (void)space->write(key, Value::tuple({*payload, Value::of(publication)}), generation);
    return publication;
}

}  // namespace lorvane::engine
