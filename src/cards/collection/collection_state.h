#pragma once

// CollectionStateStore: the single owner of dataset "owned_collection", the
// player's owned card collection as last read from the running game, one
// snapshot per matchmaking region. It holds no files and reads nothing by
// itself: a background read produces the payload, the caller commits it here,
// and calculations capture it through the registry's lease (reader()).
//
// The store binds the registry's region scope to its current region. One
// re-entrant lock guards the region epoch, the read generation and every
// change; bind() and commit() publish while holding it (lock order: this
// store, then the registry). The current snapshot and the region map are
// immutable values swapped in whole by the publishes' apply steps, so
// snapshot() takes no lock and a captured stamp is always paired with the
// snapshot that received it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "runtime/atomic_shared_ptr.h"
#include "runtime/versions/dataset_registry.h"
#include "runtime/versions/versions.h"

namespace lorvane::cards {

inline constexpr std::string_view OWNED_COLLECTION_DATASET = runtime::OWNED_COLLECTION;
inline constexpr std::string_view EXPECTED_COLLECTION_PAYLOAD = "Expected an owned collection payload";

// The profile identity and one region key of contract::REGIONS.
struct CollectionScope {
    std::string profile;
    std::string region;
    friend bool operator==(const CollectionScope&, const CollectionScope&) = default;
};

// The store's value for one region.
struct OwnedCollectionSnapshot {
    CollectionScope scope;
    // The registry stamp the commit of this payload received; 0 for a region
    // that never had a commit.
    std::int64_t revision = 0;
    // The store's region epoch when this snapshot became current (from 1).
    std::int64_t epoch = 1;
    // The owned-collection payload, a frozen map (empty when nothing was committed).
    Value payload;
};

using CollectionSnapshotPtr = std::shared_ptr<const OwnedCollectionSnapshot>;

// The token of one background read.
struct CollectionReadScope {
    CollectionScope scope;
    std::int64_t epoch = 0;
    std::int64_t generation = 0;
    friend bool operator==(const CollectionReadScope&, const CollectionReadScope&) = default;
};

// What a background read hands back: the token taken when it started and the
// payload it produced, if any.
struct CollectionReadOutcome {
    CollectionReadScope token;
    std::optional<Value> payload;
};

class CollectionStateStore {
public:
    // The current snapshot is (profile, normalized region), revision 0, epoch
    // 1, the empty map. Registers the five "owned_collection" partitions in
    // REGIONS order under one new owner identity (a private registry for the
    // profile when none is given), then binds the registry's region scope. A
    // second owner on the registry fails there with its ValueError.
    explicit CollectionStateStore(std::string profile, std::string_view region = "UNKNOWN",
                                  std::shared_ptr<runtime::DatasetVersionRegistry> versions = {});
    CollectionStateStore(const CollectionStateStore&) = delete;
    CollectionStateStore& operator=(const CollectionStateStore&) = delete;

    [[nodiscard]] const std::string& profile() const noexcept { return profile_; }
    [[nodiscard]] const std::shared_ptr<runtime::DatasetVersionRegistry>& versions() const noexcept {
        return versions_;
    }
    // The registered keys, in REGIONS order.
    [[nodiscard]] const std::vector<runtime::DatasetKey>& keys() const noexcept { return keys_; }

    // Without a region, or with one that normalizes to the current region:
    // the current snapshot. Otherwise the region's last committed snapshot,
    // or an empty one of that region at the current epoch. Takes no lock.
    [[nodiscard]] CollectionSnapshotPtr snapshot(std::optional<std::string_view> region = {}) const;

    // The lease reader of ("owned_collection", region): snapshot(region) as an
    // opaque object. The store must outlive the reader.
    [[nodiscard]] runtime::SourceReader reader(std::string_view region) const;

    // Makes the normalized region current: the current snapshot unchanged when
    // it is bound already; otherwise the region's last committed payload and
    // revision at a new epoch, published as a change of the registry's region
    // scope.
    CollectionSnapshotPtr bind(std::string_view region);

    // Raises the read generation and answers (current scope, epoch, generation).
    [[nodiscard]] CollectionReadScope begin_read();
    // True only for the token of the latest begin_read in the current epoch.
    [[nodiscard]] bool is_current(const CollectionReadScope& token) const;

    // Installs a payload for the current region. A payload that is not a map
    // is a TypeError EXPECTED_COLLECTION_PAYLOAD. Answers null, publishing
    // nothing, for a token that is not current and for a payload of a known
    // region other than the bound one (unless the store is bound to
    // "UNKNOWN", which keeps it). A payload equal to the current one answers
    // the current snapshot; any other is published under the current region's
    // key and answered with its new stamp.
    CollectionSnapshotPtr commit(const Value& payload, std::optional<CollectionReadScope> token = {});

private:
    using RegionMap = std::map<std::string, CollectionSnapshotPtr, std::less<>>;

    [[nodiscard]] const runtime::DatasetKey& key_of(std::string_view region) const;

    const std::string profile_;
    const std::string owner_id_;
    const std::shared_ptr<runtime::DatasetVersionRegistry> versions_;
    std::vector<runtime::DatasetKey> keys_;
    mutable std::recursive_mutex lock_;
    std::int64_t epoch_ = 1;       // guarded by lock_
    std::int64_t generation_ = 0;  // guarded by lock_
    // Installed only inside apply steps, which run under lock_ and the registry lock.
    runtime::AtomicSharedPtr<const OwnedCollectionSnapshot> current_;
    runtime::AtomicSharedPtr<const RegionMap> regions_;
};

}  // namespace lorvane::cards
