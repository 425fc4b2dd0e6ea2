#pragma once

// What both recovery coordinators do the same way: the display set of
// record ids waiting for the registry's display classification, its scope,
// the scope check and the per-row record validation.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/value.h"
#include "contract/clock.h"
#include "tracking/recovery/recovery_report.h"
#include "tracking/recovery/recovery_rules.h"

namespace lorvane::cards {
class MetadataCatalogRepository;
}  // namespace lorvane::cards

namespace lorvane::store {
class PersistentDataManager;
}  // namespace lorvane::store

namespace lorvane::tracking {

// Answers whether the caller lost interest.
using RecoveryCancelled = std::function<bool()>;

class RecoveryRunState {
public:
    RecoveryRunState(std::shared_ptr<cards::MetadataCatalogRepository> metadata, std::size_t batch_size,
                     contract::TimeBucketClock clock, const date::time_zone* zone);

    // Held for a whole run; guards the display set and its scope.
    [[nodiscard]] std::recursive_mutex& lock() noexcept { return lock_; }
    // Empties the display set when (store path, scope) differs from the last run's.
    void enter_scope(const std::filesystem::path& store_path, const RegistryScope& scope);

    // False when cancelled, when the stored registry is missing or not
    // validated, or when its scope is not `expected`.
    [[nodiscard]] static bool scope_holds(const store::PersistentDataManager& store, const RegistryScope& expected,
                                          const RecoveryCancelled& cancelled);

    // The row as the store would write it now, or none when the store's
    // record validation refuses it.
    [[nodiscard]] static std::optional<Value> validated(const store::PersistentDataManager& store, const Value& row);

    // Recovered rows of the scope whose display classification never ran (a
    // process that ended between a commit and its display step leaves them)
    // join the display set again, so the run's first commit finishes them.
    void resume_display(const store::PersistentDataManager& store, const RegistryScope& scope);

    // Adds the ids to the display set, applies the registry's display to the
    // whole set (inside the caller's write scope) and empties it.
    void apply_display(store::PersistentDataManager& store, const Value& registry,
                       const std::vector<std::string>& ids, RecoveryReport& report);

    [[nodiscard]] Value hydrate(const Value& registry, const std::filesystem::path& root) const;
    [[nodiscard]] std::size_t batch_size() const noexcept { return batch_size_; }
    [[nodiscard]] const contract::TimeBucketClock& clock() const noexcept { return clock_; }
    [[nodiscard]] const date::time_zone* zone() const noexcept { return zone_; }

private:
    std::shared_ptr<cards::MetadataCatalogRepository> metadata_;
    std::size_t batch_size_;
    contract::TimeBucketClock clock_;
    const date::time_zone* zone_;
    std::recursive_mutex lock_;
    std::optional<std::pair<std::filesystem::path, RegistryScope>> display_scope_;
    std::set<std::string> display_;
};

}  // namespace lorvane::tracking
