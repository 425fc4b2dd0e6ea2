#pragma once

// RecipeStateStore: the single owner of dataset "settings", the applied
// recipe. Each effective change is published as a new stamp of "settings" in
// the profile's dataset version registry, and the snapshot carrying that
// stamp is installed inside the registry's apply step, so the stamp and the
// snapshot change in one commit. Readers call snapshot() without any lock.
//
// apply() and set_settings() are serialised by the store's own mutex, taken
// before the registry's lock.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/estimation/estimation_types.h"
#include "engine/estimation/recipe.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/versions/published_value.h"
#include "runtime/versions/versions.h"

namespace lorvane::engine {

inline constexpr std::string_view SETTINGS_DATASET = "settings";

class RecipeStateStore {
public:
    // Registers "settings" in `versions` (a private registry when none is
    // given) under a fresh owner identity; a second store on the same
    // registry fails with the registry's ValueError. Starts at revision 0
    // with the given configuration (the default one when none is given).
    explicit RecipeStateStore(std::optional<RecipeConfiguration> configuration = {},
                              std::shared_ptr<runtime::DatasetVersionRegistry> versions = {});
    RecipeStateStore(const RecipeStateStore&) = delete;
    RecipeStateStore& operator=(const RecipeStateStore&) = delete;

    [[nodiscard]] const std::shared_ptr<runtime::DatasetVersionRegistry>& versions() const noexcept {
        return versions_;
    }
    [[nodiscard]] const runtime::DatasetKey& key() const noexcept { return key_; }

    // The current snapshot; takes no lock.
    [[nodiscard]] std::shared_ptr<const RecipeSnapshot> snapshot() const noexcept { return current_.load(); }
    // The lease reader of "settings": the current snapshot as an opaque object.
    [[nodiscard]] runtime::SourceReader lease_reader() const;

    // A configuration equal to the current one publishes nothing; any other
    // is published as the next stamp of "settings". Returns the snapshot
    // current after the call; when the publish fails nothing changes.
    std::shared_ptr<const RecipeSnapshot> apply(const RecipeConfiguration& configuration);
    // apply() of the current configuration with only its settings replaced.
    std::shared_ptr<const RecipeSnapshot> set_settings(const StatsBlendSettings& settings);

private:
    // Holds lock_.
    std::shared_ptr<const RecipeSnapshot> apply_locked(const RecipeConfiguration& configuration);

    const std::string owner_id_;
    const std::shared_ptr<runtime::DatasetVersionRegistry> versions_;
    const runtime::DatasetKey key_;
    std::mutex lock_;
    runtime::PublishedValue<RecipeSnapshot> current_;
};

}  // namespace lorvane::engine
