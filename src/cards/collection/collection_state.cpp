/*
 * Holds one immutable collection snapshot per region and replaces it whole when the bound region
 * or its payload changes. bind() and commit() have the same shape: take the lock, prepare a new
 * snapshot from the current one, then hand the registry's publish() a lambda that installs it.
 * bind() advances the epoch, commit() keeps it and begin_read() raises the generation. A caller
 * takes a token from begin_read() before a slow read and passes it to commit(), which drops the
 * result if the region was switched or a newer read began meanwhile.
 */
#include "cards/collection/collection_state.h"

#include <utility>

#include "base/error.h"
#include "base/uuid.h"
#include "contract/regions.h"

namespace lorvane::cards {
namespace {

// Built on first use, which C++ makes thread-safe for a local static, and then shared by the
// snapshots of regions without a commit.
const Value& empty_payload() {
    static const Value empty = Value::map({});
    return empty;
}

}  // namespace

// The initializer of versions_ reads profile_, which works because members are initialized in
// declaration order. Keep profile_ declared before versions_.
CollectionStateStore::CollectionStateStore(std::string profile, std::string_view region,
                                           std::shared_ptr<runtime::DatasetVersionRegistry> versions)
    : profile_(std::move(profile)),
      owner_id_(uuid4()),
      versions_(versions ? std::move(versions) : std::make_shared<runtime::DatasetVersionRegistry>(profile_)) {
    const std::string bound = contract::normalize_region(region);
    current_.store(std::make_shared<const OwnedCollectionSnapshot>(
        OwnedCollectionSnapshot{.scope = {profile_, bound}, .revision = 0, .epoch = 1, .payload = empty_payload()}));
    regions_.store(std::make_shared<const RegionMap>());
    keys_.reserve(contract::REGIONS.size());
    // key_of() relies on this loop giving each region a key whose partition is the region's own
    // name.
    for (const std::string_view partition : contract::REGIONS) {
        keys_.push_back(versions_->register_dataset(std::string(OWNED_COLLECTION_DATASET), owner_id_,
                                                    std::string(partition), 0));
    }
    std::lock_guard guard(lock_);
    (void)versions_->bind_scope({.region_scope = bound});
}

// The returned reference points into keys_, which is filled in the constructor and not changed
// afterwards, so it stays valid as long as the store.
const runtime::DatasetKey& CollectionStateStore::key_of(std::string_view region) const {
    for (const runtime::DatasetKey& key : keys_) {
        if (key.partition() == region) return key;
    }
    return keys_.back();  // regions are normalized, so this is never reached
}

CollectionSnapshotPtr CollectionStateStore::snapshot(std::optional<std::string_view> region) const {
    CollectionSnapshotPtr current = current_.load();
    if (!region) return current;
    const std::string wanted = contract::normalize_region(*region);
    // The current snapshot is tested before the map because a region that was bound but never
    // committed has no map entry, and its snapshot lives only in current_.
    if (wanted == current->scope.region) return current;
    const std::shared_ptr<const RegionMap> regions = regions_.load();
    if (const auto found = regions->find(wanted); found != regions->end()) return found->second;
    // Builds a new object on each call, so two snapshots of an uncommitted region must not be
    // compared by pointer.
    return std::make_shared<const OwnedCollectionSnapshot>(OwnedCollectionSnapshot{
        .scope = {profile_, wanted}, .revision = 0, .epoch = current->epoch, .payload = empty_payload()});
}

runtime::SourceReader CollectionStateStore::reader(std::string_view region) const {
    // The region is normalized once and captured as an owned string, so the caller's view may end
    // earlier. The snapshot itself is looked up at each call of the reader.
    return [this, region = contract::normalize_region(region)]() -> Value {
        return Value::of(snapshot(std::string_view(region)));
    };
}

CollectionSnapshotPtr CollectionStateStore::bind(std::string_view region) {
    const std::string wanted = contract::normalize_region(region);
    std::lock_guard guard(lock_);
    CollectionSnapshotPtr current = current_.load();
    // Rebinding the same region leaves the epoch alone, so a read already under way can still be
    // committed.
    if (current->scope.region == wanted) return current;

    const std::shared_ptr<const RegionMap> regions = regions_.load();
    const auto found = regions->find(wanted);
    const bool known = found != regions->end();
    // Only revision and payload come from the stored entry. The epoch is new, and the region map
    // is not touched, so its entry keeps the epoch it was committed in.
    auto prepared = std::make_shared<const OwnedCollectionSnapshot>(OwnedCollectionSnapshot{
        .scope = {profile_, wanted},
        .revision = known ? found->second->revision : 0,
        .epoch = epoch_ + 1,
        .payload = known ? found->second->payload : empty_payload(),
    });
    // The apply step only swaps what is prepared.
    (void)versions_->publish(
        {},
        [&](const std::vector<runtime::DatasetStamp>&) {
            // Epoch and snapshot change together, and only when the registry runs this step. If
            // publish() throws before that, the store still shows the old region.
            epoch_ = prepared->epoch;
            current_.store(prepared);
        },
        {.region_scope = wanted});
    return prepared;
}

CollectionReadScope CollectionStateStore::begin_read() {
    std::lock_guard guard(lock_);
    // Outdates each earlier token: when reads take generations 1 and 2, only the second can still
    // commit.
    ++generation_;
    return CollectionReadScope{.scope = current_.load()->scope, .epoch = epoch_, .generation = generation_};
}

bool CollectionStateStore::is_current(const CollectionReadScope& token) const {
    std::lock_guard guard(lock_);
    return token == CollectionReadScope{.scope = current_.load()->scope, .epoch = epoch_, .generation = generation_};
}

CollectionSnapshotPtr CollectionStateStore::commit(const Value& payload, std::optional<CollectionReadScope> token) {
    if (!payload.is_map()) throw TypeError(std::string(EXPECTED_COLLECTION_PAYLOAD));
    // A Value is frozen by construction: nothing to prepare outside the lock.
    std::lock_guard guard(lock_);
    // is_current() takes lock_ again on the same thread, which is why the mutex is recursive.
    // Checking under the lock keeps the answer true until the publish below.
    if (token && !is_current(*token)) return nullptr;
    CollectionSnapshotPtr current = current_.load();
    const std::string& bound = current->scope.region;
    const std::string region = contract::normalize_region(payload["region"]);
    // A payload whose region is unknown is accepted too and is filed under the bound region.
    if (region != contract::UNKNOWN_REGION && bound != contract::UNKNOWN_REGION && region != bound) return nullptr;
    if (payload == current->payload) return current;

    // Prepared outside the registry lock; the apply step stamps the snapshot
    // and swaps both references.
    auto prepared = std::make_shared<OwnedCollectionSnapshot>(
        OwnedCollectionSnapshot{.scope = current->scope, .revision = 0, .epoch = epoch_, .payload = payload});
    // Copies the map, whose entries are shared pointers, so payloads are not duplicated and
    // readers holding the old map see no change.
    auto next = std::make_shared<RegionMap>(*regions_.load());
    (*next)[bound] = prepared;
    (void)versions_->publish({key_of(bound)}, [&](const std::vector<runtime::DatasetStamp>& stamps) {
        // One key was published, so the first stamp is this payload's. The revision must be
        // written before the stores below, because from then on lock-free readers can see the
        // snapshot and it may no longer change.
        prepared->revision = stamps.front().revision();
        regions_.store(std::move(next));
        current_.store(prepared);
    });
    return prepared;
}

}  // namespace lorvane::cards
