#pragma once

// AdvisorInputBuilder: the captured inputs of one Advisor calculation turned
// into one immutable AdvisorRequest. Each source is kept once per distinct
// object (the snapshot cache's identity rule), Global data that is switched
// off, stale or incompatible is dropped, and the calculation key names the
// risk-independent result of the recipe, so equal inputs reuse it.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "contract/clock.h"
#include "engine/advisor/recommendation.h"
#include "runtime/calculation/snapshot_cache.h"
#include "runtime/versions/versions.h"

namespace lorvane::runtime {
class DerivedCacheNamespace;
class DerivedResultCache;
}  // namespace lorvane::runtime

namespace lorvane::engine {

inline constexpr std::string_view INPUT_AUTHOR_NODE = "advisor.input-author";
inline constexpr std::int64_t INPUT_AUTHOR_BUDGET = 1;
// The snapshot slots of the builder.
inline constexpr std::string_view PERSONAL_SLOT = "personal";
inline constexpr std::string_view FEALT_SLOT = "fealt";
inline constexpr std::string_view PUBLICATION_SLOT = "publication";
inline constexpr std::string_view PATCHES_SLOT = "patches";
inline constexpr std::string_view OBSERVER_SLOT = "observer";
// The width of the calculation key's time bucket.
inline constexpr double KEY_BUCKET_SECONDS = 1800;

// One calculation's inputs. Immutable once built.
struct AdvisorRequest {
    // The player's records, each with "author_id" set to the user id (a list).
    Value personal;
    // The fealt records the recipe uses (empty when the fealt source is off).
    Value shared;
    // The recipe's named inputs (without a cache: the calculator adds its own).
    RecommendInputs parameters;
    // The Global snapshot as fed to the recipe, or an empty map.
    Value global_data;
    Value catalog_personal;
    // Every fealt record, whatever the fealt switch says.
    Value catalog_shared;
    // A Global snapshot without voting payload was dropped.
    bool legacy_global = false;
    // A hashable tuple of scalars and tuples.
    Value calculation_key;
    // (history revision, exclusion revision), or null.
    Value history_stamp;
    // The captured Global snapshot, whatever the switches say.
    Value catalog_snapshot;
    std::optional<std::int64_t> recipe_revision;
    std::optional<runtime::DataVersionVector> input_versions;
    std::optional<double> valid_until;
};

// The named inputs of build.
struct BuildInputs {
    Value user_id;
    std::vector<Value> fealted_ids;
    Value global_snapshot;
    publications::RankContext context;
    StatsBlendSettings settings;
    std::array<bool, 3> enabled{true, true, true};
    std::optional<std::int64_t> risk;
    std::optional<std::string> global_target;
    double phi = balanced_phi();
    Value patches;
    double patch_weight = 0.25;
    Value observer;
    std::optional<std::string> region;
    std::optional<double> now;
    Value history_stamp;
    std::optional<std::int64_t> recipe_revision;
    std::optional<runtime::DataVersionVector> input_versions;
    std::optional<double> valid_until;
};

class AdvisorInputBuilder {
public:
    // Without a cache the builder keeps a private one.
    explicit AdvisorInputBuilder(std::shared_ptr<runtime::DerivedResultCache> cache = {},
                                 contract::TimeBucketClock clock = contract::SYSTEM_CLOCK);
    ~AdvisorInputBuilder();
    AdvisorInputBuilder(const AdvisorInputBuilder&) = delete;
    AdvisorInputBuilder& operator=(const AdvisorInputBuilder&) = delete;

    [[nodiscard]] const std::string& scope_token() const noexcept { return scope_token_; }

    // The request of the records (lists of stored match records) and inputs.
    // Global data is dropped when switched off, fetched more than
    // global_cache_seconds before now ("fetched_at" 0 when absent), of
    // another format than "Standard", or without voting payload and decoded
    // for another rank context; a dropped snapshot without voting payload
    // sets legacy_global.
    [[nodiscard]] std::shared_ptr<const AdvisorRequest> build(const Value& personal, const Value& fealt,
                                                              const BuildInputs& inputs);

private:
    std::shared_ptr<runtime::DerivedResultCache> cache_;
    contract::TimeBucketClock clock_;
    std::string scope_token_;
    runtime::SnapshotCache snapshots_;
    std::shared_ptr<runtime::DerivedCacheNamespace> authors_;
    // The last deck snapshot and what it was made of (the kept publication
    // snapshot and whether Global data was used), so requests over the same
    // publication share one deck snapshot, and with it its derived results.
    std::mutex deck_mutex_;
    Value deck_captured_;
    bool deck_global_ = false;
    Value deck_snapshot_;
};

}  // namespace lorvane::engine
