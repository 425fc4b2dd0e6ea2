#pragma once

// The pool preview of the Advisor's Global voting inspector: for one
// publication and target, every pool with the archetype names and, per
// pilot, the opponents of its pools in display-name order. Results are kept
// for the two most recent targets of the current publication.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"
#include "engine/voting/voting_publication.h"

namespace lorvane::runtime {
class DerivedCacheNamespace;
class DerivedResultCache;
}  // namespace lorvane::runtime

namespace lorvane::engine {

inline constexpr std::string_view PREVIEW_NODE = "global.preview";
inline constexpr std::int64_t PREVIEW_BUDGET = 2;

struct VotingPreview {
    std::shared_ptr<const PoolBatch> pools;
    // The index whose names() name the pools' archetypes.
    std::shared_ptr<const PublishedVotingIndex> index;
    // Each pilot index with the opponent indexes of its pools: the pools
    // taken in order of (pilot display name, opponent display name),
    // compared by code points, pilots in their first appearance.
    std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>> opponents;

    [[nodiscard]] const std::map<std::int64_t, std::string>& names() const noexcept { return index->names(); }
};

class VotingPreviewCalculator {
public:
    // The window's cache, or a private one when none is given.
    explicit VotingPreviewCalculator(std::shared_ptr<runtime::DerivedResultCache> cache = {});
    ~VotingPreviewCalculator();
    VotingPreviewCalculator(const VotingPreviewCalculator&) = delete;
    VotingPreviewCalculator& operator=(const VotingPreviewCalculator&) = delete;

    // identity: (publication id, payload identity), compared as values; a
    // new identity takes the publication_for of {"publication_id",
    // "voting": payload} (on the given cache, else the process-wide one) and
    // empties the cached targets. The result for the target (any label that
    // target_group accepts) is read without refreshing its recency, else
    // built and kept.
    [[nodiscard]] std::shared_ptr<const VotingPreview> calculate(const Value& payload, const Value& identity,
                                                                 std::string_view target);

private:
    std::shared_ptr<runtime::DerivedResultCache> given_cache_;
    std::shared_ptr<runtime::DerivedResultCache> cache_;
    std::shared_ptr<runtime::DerivedCacheNamespace> results_;
    std::mutex mutex_;
    Value identity_;
    bool has_identity_ = false;
    std::shared_ptr<const VotingPublication> publication_;
};

}  // namespace lorvane::engine
