#pragma once

// FealtCircleRefreshCoordinator: one refresh of the Fealt state as a
// transaction. It reads the network catalog, takes the network path (v2
// shards, v3 packages or per-player snapshots) or the legacy follow path,
// downloads only what is newer than what the account holds, decodes it,
// stages every cache write and commits the whole result in one scoped
// FealtStateStore commit (one account store transaction). A refresh that was
// overtaken (invalidated, closed, or the state moved to another account or
// universe) ends as a stale outcome and leaves nothing behind.
//
// Lock order within the commit: the coordinator's lock, then the state
// store's, then the version registry's. invalidate() and close() never wait
// for a running refresh.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/public/artifact_requests.h"
#include "base/value.h"
#include "features/fealt/state/fealt_state.h"

namespace lorvane::account {
class Api;
}
namespace lorvane::store {
class PersistentDataManager;
}

namespace lorvane::fealt {

inline constexpr std::int64_t FEALT_HISTORY_DAYS = 30;
inline constexpr std::int64_t FEALT_HISTORY_PAGE = 100;

inline constexpr std::string_view UNSUPPORTED_NETWORK_CATALOG =
    "The server must publish a supported Fealt Network catalog before downloading";
inline constexpr std::string_view PLAYER_MISSING_FROM_PUBLICATION = "Player missing from member-only publication";
inline constexpr std::string_view PAGINATION_DID_NOT_ADVANCE = "Fealt history pagination did not advance";
// Answers that leave a player "awaiting_publication" instead of failing.
inline constexpr std::string_view FEALT_NOT_PUBLISHED = "FEALT_NOT_PUBLISHED";
inline constexpr std::string_view FEALT_PROFILE_NOT_AVAILABLE = "FEALT_PROFILE_NOT_AVAILABLE";
inline constexpr std::string_view FEALT_ACCESS_DENIED = "FEALT_ACCESS_DENIED";

struct FealtRefreshOutcome {
    // friends, records, count, limit, downloaded_revisions; empty when stale.
    Value value = Value::map({});
    bool changed = false;
    bool admitted = false;
    std::int64_t request_id = 0;
    std::optional<FealtScope> scope;
    // {"revisions", "network_versions"} after the refresh.
    Value checkpoint = Value::map({});
};

struct FealtRefreshRequest {
    bool force_full = false;
    bool download_snapshots = true;
    // A catalog already in hand (otherwise it is requested).
    std::optional<Value> payload;
    std::optional<FealtScope> expected_scope;
    // Forces the network path.
    bool network_only = false;
};

struct FealtRefreshConfig {
    using SnapshotDecoder =
        std::function<Value(const Value& personal, const Value& follow, const Value& registry, std::int64_t revision)>;
    using OrsendiDecoder = std::function<Value(const Value& envelope, std::string_view current_user)>;

    std::shared_ptr<FealtStateStore> state;
    // Default: snapshot_records.
    SnapshotDecoder snapshot_decoder;
    // Default: orsendi_snapshot_records at the clock's time.
    OrsendiDecoder orsendi_decoder;
    // Epoch seconds before which legacy publications are not fetched.
    // Default: the clock minus FEALT_HISTORY_DAYS days.
    std::function<double()> cutoff;
    std::int64_t page_size = FEALT_HISTORY_PAGE;
    // Default: the wall clock.
    std::function<double()> clock;
};

class FealtCircleRefreshCoordinator {
public:
    FealtCircleRefreshCoordinator(std::shared_ptr<account::Api> api, std::shared_ptr<store::PersistentDataManager> store,
                                  FealtRefreshConfig config = {});
    ~FealtCircleRefreshCoordinator();
    FealtCircleRefreshCoordinator(const FealtCircleRefreshCoordinator&) = delete;
    FealtCircleRefreshCoordinator& operator=(const FealtCircleRefreshCoordinator&) = delete;

    [[nodiscard]] Value checkpoint() const;
    // Every refresh started before is stale.
    void invalidate();
    // For good: every later refresh is stale at once and sends no request.
    void close();
    // Runs or joins one refresh. `registry` is the card-universe registry the
    // legacy decoder names decks with.
    FealtRefreshOutcome refresh(const Value& registry, const FealtRefreshRequest& request = {});

    struct Key;
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };

private:
    class Execution;
    friend class Execution;

    FealtRefreshOutcome execute(const Value& registry, const FealtRefreshRequest& request,
                                const std::optional<FealtScope>& scope, std::int64_t generation);
    [[nodiscard]] bool superseded(std::int64_t generation, const std::optional<FealtScope>& scope) const;
    [[nodiscard]] FealtRefreshOutcome stale(std::int64_t request_id, const std::optional<FealtScope>& scope) const;

    std::shared_ptr<account::Api> api_;
    std::shared_ptr<store::PersistentDataManager> store_;
    FealtRefreshConfig config_;

    mutable std::recursive_mutex lock_;  // generation, closed, requests, checkpoint
    std::mutex operation_lock_;
    std::int64_t generation_ = 0;
    bool closed_ = false;
    std::int64_t requests_ = 0;
    Value checkpoint_;
    std::unique_ptr<account::ArtifactRequestCoalescer<Key, FealtRefreshOutcome, KeyHash>> coalescer_;
};

// One refresh with a fresh coordinator without a state store (30-day cutoff,
// pages of 100); the dirty keys go straight to the account cache.
[[nodiscard]] Value sync_fealt_circle(std::shared_ptr<account::Api> api,
                                      std::shared_ptr<store::PersistentDataManager> store, const Value& registry,
                                      bool force_full = false, bool download_snapshots = true);
// The same on the network path for a catalog in hand.
[[nodiscard]] Value sync_network_snapshots(std::shared_ptr<account::Api> api,
                                           std::shared_ptr<store::PersistentDataManager> store, const Value& catalog,
                                           bool download_snapshots = true);

}  // namespace lorvane::fealt
