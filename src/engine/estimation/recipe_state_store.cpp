/*
 * Keeps the applied recipe as an immutable snapshot and replaces it only together with a new
 * registry stamp. Both changing calls take lock_ and meet in apply_locked(), which compares,
 * prepares a snapshot, publishes the key and installs the snapshot from within the publish
 * callback.
 */
#include "engine/estimation/recipe_state_store.h"

#include <utility>
#include <vector>

#include "base/uuid.h"
#include "runtime/versions/snapshot_leases.h"

namespace lorvane::engine {

// Members are initialised in declaration order: key_ needs owner_id_ and versions_, so those two
// must stay declared before it.
RecipeStateStore::RecipeStateStore(std::optional<RecipeConfiguration> configuration,
                                   std::shared_ptr<runtime::DatasetVersionRegistry> versions)
    : owner_id_(uuid4()),
      versions_(versions ? std::move(versions) : std::make_shared<runtime::DatasetVersionRegistry>()),
      key_(versions_->register_dataset(std::string(SETTINGS_DATASET), owner_id_)),
      current_(std::make_shared<const RecipeSnapshot>(
          RecipeSnapshot{.revision = 0, .configuration = configuration ? std::move(*configuration) : RecipeConfiguration()})) {}

runtime::SourceReader RecipeStateStore::lease_reader() const { return runtime::lease_reader(current_); }

std::shared_ptr<const RecipeSnapshot> RecipeStateStore::apply(const RecipeConfiguration& configuration) {
    std::lock_guard guard(lock_);
    return apply_locked(configuration);
}

std::shared_ptr<const RecipeSnapshot> RecipeStateStore::set_settings(const StatsBlendSettings& settings) {
    // The current configuration is read under the lock, so a concurrent apply() cannot be undone
    // by a copy of older fields.
    std::lock_guard guard(lock_);
    return apply_locked(current_.load()->configuration.with_settings(settings));
}

std::shared_ptr<const RecipeSnapshot> RecipeStateStore::apply_locked(const RecipeConfiguration& configuration) {
    const std::shared_ptr<const RecipeSnapshot> current = current_.load();
    if (current->configuration == configuration) return current;
    auto prepared = std::make_shared<RecipeSnapshot>(RecipeSnapshot{.revision = 0, .configuration = configuration});
    // The apply step only stamps and installs what is prepared; when the
    // publish throws, neither the stamp nor the snapshot changed.
    (void)versions_->publish({key_}, [&](const std::vector<runtime::DatasetStamp>& stamps) {
        // One key is published, so the front stamp is its own. The revision is set before
        // install() because readers take the snapshot without a lock from then on.
        prepared->revision = stamps.front().revision();
        current_.install(prepared);
    });
    return prepared;
}

}  // namespace lorvane::engine
