#pragma once

// CardMetadataStateStore: the single owner of dataset "metadata". It keeps the
// four current layers, the native identity map, the manual overrides and the
// current CardMetadataSnapshot, and publishes every change as a new revision
// of "metadata" in the profile's dataset version registry.
//
// One reentrant lock serialises all changes. A new snapshot is built outside
// the registry's lock; inside it the apply step only stamps the snapshot and
// installs it with the new state. Readers call snapshot() without any lock.
// Lock order: the caller's own lock (the metadata repository's), then this
// store's, then the registry's.

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "cards/metadata/card_metadata.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/versions/published_value.h"
#include "runtime/versions/versions.h"

namespace lorvane::cards {

inline constexpr std::string_view METADATA_DATASET = "metadata";

class CardMetadataStateStore {
public:
    // Registers dataset "metadata" in `versions` (a private registry for the
    // profile when none is given) under a fresh owner identity; a second store
    // on the same registry fails with the registry's ValueError. The initial
    // layers are the four sources decoded from empty lists; the initial
    // snapshot has revision 0 and is not published.
    explicit CardMetadataStateStore(std::string profile,
                                    std::shared_ptr<runtime::DatasetVersionRegistry> versions = {});
    CardMetadataStateStore(const CardMetadataStateStore&) = delete;
    CardMetadataStateStore& operator=(const CardMetadataStateStore&) = delete;

    [[nodiscard]] const std::string& profile() const noexcept { return profile_; }
    // The registry this store publishes to.
    [[nodiscard]] const std::shared_ptr<runtime::DatasetVersionRegistry>& versions() const noexcept {
        return versions_;
    }
    [[nodiscard]] const runtime::DatasetKey& key() const noexcept { return key_; }

    // The current snapshot; takes no lock.
    [[nodiscard]] std::shared_ptr<const CardMetadataSnapshot> snapshot() const noexcept { return current_.load(); }
    // The lease reader of "metadata": the current snapshot as an opaque object.
    [[nodiscard]] runtime::SourceReader lease_reader() const;

    // Commits four layers in SOURCE_ORDER (else ValueError
    // EXPECTED_LAYERS_IN_SOURCE_ORDER, before any lock), first dropping the
    // named overrides. Layers equal to the current ones, with no manual native
    // map pending and the overrides unchanged, publish nothing and give the
    // current snapshot. Otherwise the layers' dbf ids are laid over the native
    // map (entries are never removed) and a new snapshot is published.
    MetadataChanged transition(const MetadataLayers& layers, const std::vector<std::string>& clear = {});
    // The current snapshot after transition().
    std::shared_ptr<const CardMetadataSnapshot> commit(const MetadataLayers& layers,
                                                       const std::vector<std::string>& clear = {});

    // "deck" or "public": the rows (card id → row) replace that view whole as
    // a manual override. "bundled": a new "bundled" layer of the rows, keeping
    // the layer's origin and heroes, is committed. Rows equal to the view's
    // current rows change nothing. Another name is a ValueError
    // UNKNOWN_METADATA_VIEW; rows must be a map of JSON values (TypeError).
    std::shared_ptr<const CardMetadataSnapshot> replace_view(std::string_view name, const Value& rows);
    // Class key → hero dbf id, overriding the "bundled" layer's heroes.
    std::shared_ptr<const CardMetadataSnapshot> replace_heroes(const Value& heroes);
    // Card id → dbf id: the native map becomes exactly this map, every entry
    // from "manual:native"; the next commit publishes even with unchanged
    // layers and lays their dbf ids over it.
    std::shared_ptr<const CardMetadataSnapshot> replace_native(const Value& native_by_id);
    // Drops the named overrides ("deck", "public", "heroes"); publishes only
    // when one of them was set.
    std::shared_ptr<const CardMetadataSnapshot> clear_views(const std::vector<std::string>& names);

private:
    struct State {
        MetadataLayers layers;
        Value native_by_id;
        Value native_sources;
        MetadataOverrides overrides;
        bool native_dirty = false;
    };

    // Builds the snapshot of `next` and publishes it; the state and the
    // current snapshot change only when the registry commits. Holds lock_.
    std::shared_ptr<const CardMetadataSnapshot> publish(State next);

    const std::string profile_;
    const std::string owner_id_;
    const std::shared_ptr<runtime::DatasetVersionRegistry> versions_;
    const runtime::DatasetKey key_;
    mutable std::recursive_mutex lock_;
    State state_;  // guarded by lock_
    runtime::PublishedValue<CardMetadataSnapshot> current_;
};

}  // namespace lorvane::cards
