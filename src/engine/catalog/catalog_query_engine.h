#pragma once

// CatalogQueryEngine: the Global votes of the catalog book's dossier, the
// selected entry against each opponent of the newest edition. This is the
// least form of the engine: one evidence profile per equal sources, rank,
// window, evidence settings and local date (the voting index of the
// snapshot's payload, the personal and fealted samples in the window, the
// recorded Global rows and an exact-list estimator), kept in the derived
// result cache; each vote is blended from the pair's Global pool and the
// samples, then shows the raw recorded samples of each source.
//
// Thread safety: one mutex guards the profile and the standalone value, so
// the background calculation and the standalone query never run at once.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/value.h"
#include "engine/estimation/evidence_selection.h"

namespace lorvane::runtime {
class DerivedCacheNamespace;
class DerivedResultCache;
}  // namespace lorvane::runtime

namespace lorvane::engine {

inline constexpr std::string_view CATALOG_PROFILE_NODE = "catalog.profile";
inline constexpr std::string_view CATALOG_STANDALONE_NODE = "catalog.standalone";

// The Global voting group of a catalog rank key ("Top 100" for keys outside
// the table).
[[nodiscard]] std::string_view catalog_rank_target(std::string_view rank_key);

// One frozen calculation: the Global snapshot, the local evidence map
// ({"personal_rows", "shared_rows", "current_user", "fealted_ids",
// "settings", "enabled_sources"}), the rank and window keys, the selected
// entry (null for none) and the opponent entries.
struct CatalogQuery {
    Value snapshot;
    Value evidence;
    std::string rank;
    std::string window;
    Value selected;
    Value opponents;
};
using CatalogQueryPtr = std::shared_ptr<const CatalogQuery>;

class CatalogQueryEngine {
public:
    // The evidence days (the local date, and the later date fealted rows are
    // selected against); the wall clock's by default.
    using Today = std::function<EvidenceDays()>;

    explicit CatalogQueryEngine(std::shared_ptr<runtime::DerivedResultCache> cache = {}, Today today = {});
    ~CatalogQueryEngine();
    CatalogQueryEngine(const CatalogQueryEngine&) = delete;
    CatalogQueryEngine& operator=(const CatalogQueryEngine&) = delete;

    [[nodiscard]] const std::shared_ptr<runtime::DerivedResultCache>& cache() const noexcept { return cache_; }

    [[nodiscard]] CatalogQueryPtr prepare(const Value& snapshot, const Value& evidence, std::string_view rank,
                                          std::string_view window, const Value& selected,
                                          const Value& opponents) const;
    // Opponent entry key → the vote's map; null without a selected entry.
    [[nodiscard]] Value calculate(const CatalogQueryPtr& query);
    // The same on the calling thread, kept as the one standalone value until
    // invalidate_standalone or other inputs.
    [[nodiscard]] Value calculate_standalone(const Value& snapshot, const Value& evidence, std::string_view rank,
                                             std::string_view window, const Value& selected,
                                             const Value& opponents);
    void invalidate_standalone();

    // How many evidence profiles this engine has built.
    [[nodiscard]] std::int64_t profile_builds() const;

    struct Profile;

private:
    [[nodiscard]] std::shared_ptr<const Profile> profile_locked(const CatalogQuery& query);
    [[nodiscard]] Value votes_locked(const CatalogQuery& query);

    const std::shared_ptr<runtime::DerivedResultCache> cache_;
    const Today today_;
    mutable std::mutex lock_;
    std::shared_ptr<runtime::DerivedCacheNamespace> profiles_;    // guarded by lock_
    std::shared_ptr<runtime::DerivedCacheNamespace> standalone_;  // guarded by lock_
    std::int64_t builds_ = 0;                                     // guarded by lock_
};

}  // namespace lorvane::engine
