#pragma once

// VotingPublication: one validated voting payload with its cached pool
// batches, and publication_for, the one shared publication of a Global
// snapshot's payload. Publications and batches live in the window's derived
// result cache, so a change of its generation (profile, session, account or
// card universe) makes them unreadable and they are built again.
//
// Lock order: the process-wide publication mutex of publication_for, then a
// publication's own batch mutex, then the cache's lock; never the other way.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"
#include "engine/voting/published_voting_index.h"
#include "engine/voting/voting_pool.h"

namespace lorvane::runtime {
class DerivedCacheNamespace;
class DerivedResultCache;
}  // namespace lorvane::runtime

namespace lorvane::engine {

// The private cache namespace of a publication's batches and its budget.
inline constexpr std::string_view POOL_BATCH_NODE = "global.pool-batch";
inline constexpr std::int64_t POOL_BATCH_BUDGET = 2;
// The shared cache namespace of publications and its budget.
inline constexpr std::string_view PUBLICATION_NODE = "global.publication";
inline constexpr std::int64_t PUBLICATION_BUDGET = 2;

// The pools of every observed pair of a publication for one target and size.
struct PoolBatch {
    std::string_view target;  // the voting group (a RANKS label)
    std::int64_t size = 0;
    // Sorted by pair.
    std::vector<std::pair<ArchetypePair, std::shared_ptr<const VotingPool>>> pools;

    // The pool of a pair, nullptr when the pair is not observed.
    [[nodiscard]] const std::shared_ptr<const VotingPool>* find(ArchetypePair pair) const noexcept;
};

class VotingPublication {
public:
    // Builds the index (PublishedVotingIndex::from_payload, its errors
    // unchanged) and opens the batch namespace on the cache (a private one
    // when none is given), noting the cache's generation now. The
    // publication keeps only a private cache alive.
    explicit VotingPublication(const Value& payload, std::shared_ptr<runtime::DerivedResultCache> cache = {});
    ~VotingPublication();
    VotingPublication(const VotingPublication&) = delete;
    VotingPublication& operator=(const VotingPublication&) = delete;

    [[nodiscard]] const std::shared_ptr<const PublishedVotingIndex>& index() const noexcept { return index_; }
    [[nodiscard]] const std::map<std::int64_t, std::string>& names() const noexcept { return index_->names(); }
    [[nodiscard]] const std::vector<ArchetypePair>& pairs() const noexcept { return index_->pairs(); }
    [[nodiscard]] bool disjoint_ranks() const noexcept { return index_->disjoint_ranks(); }
    [[nodiscard]] std::vector<LayerKey> layers() const { return index_->layers(); }
    // The cache generation noted at creation.
    [[nodiscard]] std::int64_t generation() const noexcept { return generation_; }

    // build_global_voting_pool on the index; never cached.
    [[nodiscard]] std::shared_ptr<const VotingPool> pool(ArchetypePair pair, std::string_view target = "Top 100",
                                                         std::int64_t size = 300) const;

    // The pools of every pair of pairs() for the target's voting group (its
    // ValueError for an unknown label; INVALID_POOL_SIZE for a size below
    // 1). Under the publication's mutex the batch is read from the namespace
    // at the noted generation, else built and written there; at most two
    // batches are kept, and once the cache's generation has moved on every
    // call builds its batch anew.
    [[nodiscard]] std::shared_ptr<const PoolBatch> pools(std::string_view target = "Top 100",
                                                         std::int64_t size = 300) const;

private:
    std::shared_ptr<const PublishedVotingIndex> index_;
    std::shared_ptr<runtime::DerivedResultCache> private_cache_;
    std::shared_ptr<runtime::DerivedCacheNamespace> batches_;
    std::int64_t generation_ = 0;
    mutable std::recursive_mutex mutex_;
};

// The one publication of a Global snapshot's "voting" payload: keyed by the
// snapshot's "publication_id" and the payload object's identity (an equal
// payload that is another object gets its own publication), kept in the
// shared namespace PUBLICATION_NODE of the cache (without one, of one
// process-wide cache) under one process-wide mutex. The entry holds the
// payload with the publication, so the payload's address cannot be reused
// while the entry lives. A snapshot without "voting" (or a null one) is a
// MissingKeyError naming "voting"; a payload that fails validation is not
// cached and its error reaches the caller.
[[nodiscard]] std::shared_ptr<const VotingPublication> publication_for(
    const Value& snapshot, const std::shared_ptr<runtime::DerivedResultCache>& cache = {});

}  // namespace lorvane::engine
