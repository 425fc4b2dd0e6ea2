#pragma once

// DatasetVersionRegistry: the one serial authority for dataset stamps and the
// current OperationScope of a signed-in profile. It never holds a dataset's
// value. An owner prepares an immutable value outside any lock, then publishes:
// inside the registry lock the registry assigns the new stamps and runs the
// owner's short apply step, which installs the value (PublishedValue::install).
// Captures of version vectors, currency checks and guarded handoffs share that
// lock, so a calculation never pairs values of two different commits.
//
// The current frame (scope, sequence, stamps, pending ledger) is immutable and
// replaced whole by each commit; scope_state() reads it without the lock.
// Subscriptions are offered each commit's receipt after the lock is released.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/value.h"
#include "runtime/atomic_shared_ptr.h"
#include "runtime/versions/dependencies.h"
#include "runtime/versions/version_subscription.h"
#include "runtime/versions/versions.h"

namespace lorvane::runtime {

inline constexpr std::string_view INVALID_INITIAL_REVISION = "Invalid initial dataset revision";
// Followed by the dataset name.
inline constexpr std::string_view DATASET_ALREADY_OWNED = "Dataset already has an owner: ";
inline constexpr std::string_view DATASET_OWNER_REQUIRED = "Dataset owner identity is required";
inline constexpr std::string_view OWNED_COLLECTION_REQUIRES_REGION = "Owned collection requires one region";
inline constexpr std::string_view EXPLICIT_REGION_READ_SCOPE =
    "Explicit region is a read scope, not the active context";
inline constexpr std::string_view REGISTRY_PROFILE_FIXED = "Registry profile cannot change";
// An empty reader handed to a capture.
inline constexpr std::string_view EXPECTED_LOCK_FREE_READERS = "Expected lock-free source readers";

// Changes to the current scope; an empty member leaves its field as it is.
// `account_id` set to an empty inner optional clears the account.
struct ScopeUpdates {
    std::optional<std::string> profile_id;
    std::optional<std::int64_t> session_epoch;
    std::optional<std::optional<std::string>> account_id;
    std::optional<std::string> session_owner_id;
    std::optional<std::int64_t> universe_epoch;
    std::optional<std::string> universe_uid;
    std::optional<std::string> universe_owner_id;
    std::optional<std::string> region_scope;
    std::optional<std::string> region_mode;
};

// How much of a published dataset changed. Owners that replace a whole dataset
// keep the defaults; the hints count only when `affects_all` is false.
struct PublishHints {
    std::string operation_id;
    bool affects_all = true;
    std::vector<std::string> changed_ids;
    std::vector<std::vector<std::string>> changed_pairs;
    // Text, integer or finite double items.
    std::vector<Value> time_buckets;
};

// The registry identity, commit sequence and scope of one frame.
struct ScopeState {
    std::string registry_id;
    std::int64_t sequence = 0;
    OperationScope scope;

    friend bool operator==(const ScopeState&, const ScopeState&) = default;
};

// What an owner's apply step returned, with the commit's receipt.
template <class R>
struct Published {
    R result;
    VersionCommitReceipt receipt;
};

template <>
struct Published<void> {
    VersionCommitReceipt receipt;
};

// A reader returns a dataset's already published immutable value. It runs
// inside the registry lock, so it must take no lock, do no input or output and
// compute nothing (see lease_reader in runtime/snapshot_leases.h).
using SourceReader = std::function<Value()>;
// The readers of a capture, or a function that picks them from the vector.
using ReaderChoice =
    std::variant<std::vector<SourceReader>, std::function<std::vector<SourceReader>(const DataVersionVector&)>>;

// A version vector with the values its readers returned, in reader order.
struct CapturedSources {
    DataVersionVector versions;
    std::vector<Value> values;
};

// The not yet acknowledged scope boundary and events, by sequence then key.
struct PendingChanges {
    std::optional<VersionCommitReceipt> scope_change;
    std::vector<CommittedDomainEvent> events;
};

class DatasetVersionRegistry {
public:
    // The owner's apply step: gets the new stamps in publish order.
    using ApplyStep = std::function<void(const std::vector<DatasetStamp>&)>;

    explicit DatasetVersionRegistry(std::string profile_id = {});
    ~DatasetVersionRegistry();
    DatasetVersionRegistry(const DatasetVersionRegistry&) = delete;
    DatasetVersionRegistry& operator=(const DatasetVersionRegistry&) = delete;

    // A new random UUID per registry; vectors of another registry are never current.
    [[nodiscard]] const std::string& registry_id() const noexcept { return registry_id_; }

    // The key rule every operation applies to a dataset argument. A key of any
    // dataset but "owned_collection" is taken as it is. A name takes the given
    // partition, else (for "owned_collection") the scope's region, else "ALL".
    // "owned_collection" partitions are normalized regions; "ALL" in any case
    // is a ValueError. The scope is the given one, else the current one.
    [[nodiscard]] DatasetKey key(const DatasetRef& dataset, const std::optional<std::string>& partition = {},
                                 const std::optional<OperationScope>& scope = {}) const;

    // Registers a dataset key for an owner, which keeps the returned key for its
    // publishes. A new key starts at `initial`; a repeated registration by the
    // same owner changes nothing. Another owner of the key is a ValueError.
    DatasetKey register_dataset(const DatasetRef& dataset, const std::string& owner_id,
                                const std::optional<std::string>& partition = {}, std::int64_t initial = 0);

    // The current stamp of a registered key (MissingKeyError otherwise).
    [[nodiscard]] std::int64_t stamp(const DatasetRef& dataset, const std::optional<std::string>& partition = {}) const;

    // Registry identity, sequence and scope of the current frame, without the lock.
    [[nodiscard]] ScopeState scope_state() const;

    // The versions of the given datasets (every registered key when empty) in
    // the current frame. With a region the vector's scope is an explicit read
    // scope of that region ("ALL" or a normalized region).
    [[nodiscard]] DataVersionVector vector(const std::optional<std::vector<DatasetRef>>& datasets = {},
                                           const std::optional<std::string>& region = {}) const;

    // A vector and the values of its readers, all read under the lock.
    [[nodiscard]] CapturedSources capture(const std::optional<std::vector<DatasetRef>>& datasets,
                                          const ReaderChoice& readers,
                                          const std::optional<std::string>& region = {}) const;

    // True while the vector's registry, scope and every stamp still match. An
    // explicit-region vector is compared with its own region view.
    [[nodiscard]] bool is_current(const DataVersionVector& versions) const;

    // Runs `apply` under the lock only while the vector is current:
    // (false, nothing) when it is not; (true, apply's result) when it is. For an
    // apply step without result, the answer is whether it ran.
    template <class F>
    auto apply_if_current(const DataVersionVector& versions, F&& apply) {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            return run_if_current(versions, [&] { apply(); });
        } else {
            std::optional<R> result;
            const bool ran = run_if_current(versions, [&] { result.emplace(apply()); });
            return std::pair<bool, std::optional<R>>(ran, std::move(result));
        }
    }

    // Commits new stamps for the datasets (resolved with the new scope) and the
    // scope updates, running `apply` with the new stamps inside the lock. When
    // any step or `apply` throws, nothing of the commit takes effect.
    template <class F>
    auto publish(const std::vector<DatasetRef>& datasets, F&& apply, const ScopeUpdates& updates = {},
                 const PublishHints& hints = {}) {
        using R = std::invoke_result_t<F&, const std::vector<DatasetStamp>&>;
        if constexpr (std::is_void_v<R>) {
            return Published<void>{commit(
                datasets, [&](const std::vector<DatasetStamp>& stamps) { apply(stamps); }, updates, hints)};
        } else {
            std::optional<R> result;
            VersionCommitReceipt receipt = commit(
                datasets, [&](const std::vector<DatasetStamp>& stamps) { result.emplace(apply(stamps)); }, updates,
                hints);
            return Published<R>{std::move(*result), std::move(receipt)};
        }
    }

    // A publish of no dataset with the given scope updates.
    VersionCommitReceipt bind_scope(const ScopeUpdates& updates);

    // A subscription to the declared sources and scope fields (their checks run
    // first). The registry keeps it weakly: dropping the last holder ends it.
    [[nodiscard]] std::shared_ptr<VersionSubscription> watch(std::function<void()> wake,
                                                             std::vector<DatasetDependency> sources,
                                                             std::vector<std::string> scope_fields = {});

    // The pending ledger: one merged event per key and the scope boundary,
    // kept until acknowledged.
    [[nodiscard]] PendingChanges pending() const;
    // Drops the key's pending event when its new stamp equals `stamp`.
    bool acknowledge(const DatasetRef& dataset, std::int64_t stamp);
    // Drops the scope boundary when its sequence equals `sequence`.
    bool acknowledge_scope(std::int64_t sequence);

private:
    struct KeyTable;
    struct Frame;

    [[nodiscard]] bool run_if_current(const DataVersionVector& versions, const std::function<void()>& apply);
    VersionCommitReceipt commit(const std::vector<DatasetRef>& datasets, const ApplyStep& apply,
                                const ScopeUpdates& updates, const PublishHints& hints);
    [[nodiscard]] bool is_current_locked(const DataVersionVector& versions, const Frame& frame) const;
    [[nodiscard]] DataVersionVector vector_locked(const std::optional<std::vector<DatasetRef>>& datasets,
                                                  const std::optional<std::string>& region,
                                                  const Frame& frame) const;
    // The current frame for a caller that holds lock_ (no store can run).
    [[nodiscard]] const std::shared_ptr<const Frame>& locked_frame() const noexcept { return frame_.writer_view(); }

    const std::string registry_id_;
    mutable std::recursive_mutex lock_;
    AtomicSharedPtr<const Frame> frame_;
    std::map<DatasetKey, std::string> owners_;                // guarded by lock_
    std::vector<std::weak_ptr<VersionSubscription>> watchers_;  // guarded by lock_
};

}  // namespace lorvane::runtime
