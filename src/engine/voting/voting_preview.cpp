/*
 * Builds the preview of one publication and target: the pool batch, its index, and for each pilot
 * the opponents in display-name order. calculate holds one mutex throughout, so concurrent calls
 * run one after another and share the current publication. It first settles which publication the
 * identity stands for, then looks for a held preview, and only on a miss takes the batch from the
 * publication and sorts its pairs.
 */
#include "engine/voting/voting_preview.h"

#include <algorithm>
#include <map>

#include "runtime/calculation/derived_cache.h"

namespace lorvane::engine {

VotingPreviewCalculator::VotingPreviewCalculator(std::shared_ptr<runtime::DerivedResultCache> cache)
    : given_cache_(std::move(cache)),
      cache_(given_cache_ ? given_cache_ : std::make_shared<runtime::DerivedResultCache>()),
      results_(cache_->make_namespace(std::string(PREVIEW_NODE), PREVIEW_BUDGET)) {}

VotingPreviewCalculator::~VotingPreviewCalculator() = default;

std::shared_ptr<const VotingPreview> VotingPreviewCalculator::calculate(const Value& payload, const Value& identity,
                                                                        std::string_view target) {
    std::lock_guard lock(mutex_);
    if (!has_identity_ || !(identity_ == identity)) {
        const Value publication_id = identity.is_sequence() && identity.size() > 0 ? identity.at(0) : Value();
        const Value snapshot = Value::map({{"publication_id", publication_id}, {"voting", payload}});
        publication_ = publication_for(snapshot, given_cache_);
        // Recorded only after publication_for has returned: if it throws, the former identity and
        // publication stay together and the next call tries again.
        identity_ = identity;
        has_identity_ = true;
        // The selector below holds the target alone, so previews of the former publication would
        // otherwise answer for the new one.
        results_->clear();
    }
    const Value selector(target);
    const std::int64_t generation = cache_->generation();
    if (const auto held = results_->read(selector, generation, /*touch=*/false)) {
        if (auto preview = held->value().object_as<VotingPreview>()) return preview;
    }

    auto preview = std::make_shared<VotingPreview>();
    preview->pools = publication_->pools(target, static_cast<std::int64_t>(POOL_SIZE));
    preview->index = publication_->index();
    const auto& names = preview->index->names();
    std::vector<ArchetypePair> order;
    order.reserve(preview->pools->pools.size());
    for (const auto& [pair, pool] : preview->pools->pools) order.push_back(pair);
    // std::string compares bytes, which for UTF-8 is code-point order.
    std::stable_sort(order.begin(), order.end(), [&](ArchetypePair a, ArchetypePair b) {
        const std::string& a_pilot = names.at(a.pilot);
        const std::string& b_pilot = names.at(b.pilot);
        if (a_pilot != b_pilot) return a_pilot < b_pilot;
        return names.at(a.opponent) < names.at(b.opponent);
    });
    // Position of each pilot in opponents. Two pilots may share a display name and then interleave
    // in the order, so comparing with the last entry would not do. With names 1 "A", 2 "B" and 4
    // "C", the pairs (4,1), (2,4), (2,1) sort to (2,1), (2,4), (4,1) and give 2: [1, 4], then 4:
    // [1].
    std::map<std::int64_t, std::size_t> slot;
    for (const ArchetypePair pair : order) {
        const auto [at, fresh] = slot.try_emplace(pair.pilot, preview->opponents.size());
        if (fresh) preview->opponents.emplace_back(pair.pilot, std::vector<std::int64_t>{});
        preview->opponents[at->second].second.push_back(pair.opponent);
    }
    std::shared_ptr<const VotingPreview> frozen = std::move(preview);
    (void)results_->write(selector, Value::of(frozen), generation);
    return frozen;
}

}  // namespace lorvane::engine
