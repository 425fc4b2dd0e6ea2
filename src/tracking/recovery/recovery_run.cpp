/*
 * Keeps the state a recovery run carries between its batches and checks that the run may go on. A
 * run enters its store and scope first, which drops ids collected for another one, then may resume
 * ids left without a display. Committed ids gather in one set until the registry's display has
 * been applied to them.
 */
#include "tracking/recovery/recovery_run.h"

#include <algorithm>
#include <exception>

#include "account/published/card_collection_sync.h"
#include "base/error.h"
#include "store/persistent_data.h"
#include "store/local_store.h"
#include "store/records/domain.h"
#include "tracking/recording/post_match_processor.h"

namespace lorvane::tracking {

// A batch size of zero is raised to one, so a batch can always make progress.
RecoveryRunState::RecoveryRunState(std::shared_ptr<cards::MetadataCatalogRepository> metadata, std::size_t batch_size,
                                   contract::TimeBucketClock clock, const date::time_zone* zone)
    : metadata_(std::move(metadata)), batch_size_(std::max<std::size_t>(1, batch_size)), clock_(std::move(clock)),
      zone_(zone) {}

void RecoveryRunState::enter_scope(const std::filesystem::path& store_path, const RegistryScope& scope) {
    std::pair<std::filesystem::path, RegistryScope> current{store_path, scope};
    if (display_scope_ != current) display_.clear();
    display_scope_ = std::move(current);
}

bool RecoveryRunState::scope_holds(const store::PersistentDataManager& store, const RegistryScope& expected,
                                   const RecoveryCancelled& cancelled) {
    // Cancellation is asked first, which spares the cache read when the caller has already lost
    // interest.
    if (cancelled && cancelled()) return false;
    Value stored;
    try {
        stored = store.cache(CARD_UNIVERSE_REGISTRY);
    } catch (const ValueError&) {
        return false;  // a damaged cache body counts as missing
    }
    if (!stored.is_map() || stored["validated"] != Value(true)) return false;
    // The comparison covers the whole scope, so a new publication_id alone ends the run even when
    // the mapping is unchanged.
    return registry_scope(stored) == expected;
}

// The store's own clock and zone are used. Only ValueError and TypeError mean a refused row; other
// exceptions reach the caller.
std::optional<Value> RecoveryRunState::validated(const store::PersistentDataManager& store, const Value& row) {
    try {
        const store::LocalStoreOptions& options = store.backend()->options();
        return store::normalize_record(row, options.clock, options.zone);
    } catch (const ValueError&) {
        return std::nullopt;
    } catch (const TypeError&) {
        return std::nullopt;
    }
}

void RecoveryRunState::resume_display(const store::PersistentDataManager& store, const RegistryScope& scope) {
    // Without a mapping hash, stored rows cannot be tied to this registry, so nothing is resumed.
    if (!scope.mapping_sha256) return;
    const Value mapping(*scope.mapping_sha256);
    for (const Value& record : store.records(true)) {
        if (record["classification_status"] != Value(LOCAL_RECOVERED) || record["mapping_sha256"] != mapping ||
            !record["id"].is_string()) {
            continue;
        }
        // A displayed row carries the stamp of its display.
        const Value& display = record["local_classification"];
        if (display.is_map() && display.contains("cache_stamp")) continue;
        display_.insert(record["id"].as_string());
    }
}

void RecoveryRunState::apply_display(store::PersistentDataManager& store, const Value& registry,
                                     const std::vector<std::string>& ids, RecoveryReport& report) {
    display_.insert(ids.begin(), ids.end());
    if (display_.empty()) return;
    // The set is emptied only after this call returns. If it throws, the ids stay and the next
    // call tries them again.
    report.reclassified +=
        store.apply_registry_display(registry, std::vector<std::string>(display_.begin(), display_.end()));
    display_.clear();
}

Value RecoveryRunState::hydrate(const Value& registry, const std::filesystem::path& root) const {
    return account::hydrate_capture_registry(registry, root, metadata_);
}

}  // namespace lorvane::tracking
