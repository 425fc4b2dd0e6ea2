#pragma once

// The account server's Fealt endpoints: the catalog of followed players, the
// Orsendi follow commands, player snapshots, and the shards and packages that
// travel through presigned object storage. Each ticket and each downloaded
// object must belong to the publication asked for; packages are kept in a
// bounded disk cache.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "account/server/account_call.h"
#include "base/value.h"
#include "net/signed_object_transfer.h"

namespace lorvane::account {

inline constexpr std::string_view FEALT_CATALOG_PATH = "/fealt/network/catalog";
inline constexpr std::string_view FEALT_ORSENDI_PATH = "/fealt/orsendi?summary=1";
inline constexpr std::string_view FEALT_NETWORK_PREFIX = "/fealt/network/";
inline constexpr std::string_view FEALT_SHARDS_PREFIX = "/fealt/network/shards/";
inline constexpr std::string_view FEALT_PACKAGES_PREFIX = "/fealt/network/packages/";

inline constexpr std::string_view FEALT_LEADERBOARD_CHANGED = "Fealt publication changed; refresh the leaderboard";
inline constexpr std::string_view FEALT_CATALOG_CHANGED = "Fealt publication changed; refresh the catalog";
inline constexpr std::string_view FEALT_PUBLICATION_CHANGED = "FEALT_PUBLICATION_CHANGED";
inline constexpr std::string_view FEALT_SHARD_MISMATCH = "Fealt shard identity mismatch";
inline constexpr std::string_view FEALT_PACKAGE_MISMATCH = "Fealt package identity mismatch";
inline constexpr std::string_view ORSENDI_TARGET_MISMATCH = "Public Orsendi target mismatch";
// The code of a public Orsendi publication that waits for the current universe.
inline constexpr std::string_view ORSENDI_UNIVERSE_CHANGED = "ORSENDI_UNIVERSE_CHANGED";

inline constexpr std::string_view FEALT_PACKAGE_TYPE = "fealt-network-package";
inline constexpr std::string_view SNAPSHOT_READY = "ready";
inline constexpr std::string_view SNAPSHOT_AWAITING = "awaiting_publication";

// The package folder's ".gz" files together are kept at or below this size.
inline constexpr std::int64_t FEALT_PACKAGE_CACHE_CAP = 268435456;
inline constexpr std::size_t FEALT_PACKAGE_MAX_PLAYERS = 50;

// A ticket of the account server and the object it downloaded.
struct TicketedObject {
    Value ticket;
    Value object;
};

class FealtDirectoryClient {
public:
    explicit FealtDirectoryClient(AccountCall call);

    // GET /fealt/network/catalog, unchanged.
    [[nodiscard]] Value list_follows() const;

private:
    AccountCall call_;
};

class FealtSnapshotClient {
public:
    // The public Orsendi snapshot of the active universe (ApiError on failure).
    using OrsendiReader = std::function<Value()>;
    // The package folder, or null for no cache.
    using CacheRoot = std::function<std::shared_ptr<const std::filesystem::path>()>;

    FealtSnapshotClient(AccountCall call, OrsendiReader get_orsendi_public, CacheRoot network_cache_root,
                        net::SignedObjectTransfer transfer = net::SignedObjectTransfer(),
                        std::int64_t package_cache_cap = FEALT_PACKAGE_CACHE_CAP);

    // GET /fealt/network/{tag}, the tag encoded but not trimmed; unchanged.
    [[nodiscard]] Value network_snapshot(std::string_view battletag) const;

    // The shard ticket of the index, then the shard from object storage. A
    // ticket of another version: ApiError FEALT_LEADERBOARD_CHANGED; a shard
    // of another universe or index: ApiError FEALT_SHARD_MISMATCH. Transfer
    // failures reach the caller unconverted.
    [[nodiscard]] TicketedObject network_shard(std::int64_t index, std::int64_t version) const;

    // The package ticket, then the package from the cache file that matches
    // the ticket or from object storage (kept in the cache, which is then
    // trimmed). A ticket of another version or id: ApiError
    // FEALT_CATALOG_CHANGED, 409, FEALT_PUBLICATION_CHANGED, before any
    // transfer; a package that is not the one asked for: ApiError
    // FEALT_PACKAGE_MISMATCH.
    [[nodiscard]] TicketedObject network_package(std::int64_t package_id, std::int64_t version) const;

    // An answer of the Orsendi endpoints: unchanged unless it is following;
    // then with the public snapshot and "snapshot_status" "ready", or only
    // "snapshot_status" "awaiting_publication" while the publication is
    // missing (404) or of another universe. A snapshot of another player than
    // the target: ApiError ORSENDI_TARGET_MISMATCH.
    [[nodiscard]] Value decorate_orsendi(const Value& answer) const;

private:
    [[nodiscard]] std::optional<std::filesystem::path> package_path(const std::filesystem::path& root,
                                                                    const Value& ticket, std::int64_t package_id,
                                                                    std::int64_t version) const;
    void trim_packages(const std::filesystem::path& root, const std::filesystem::path& written) const;

    AccountCall call_;
    OrsendiReader get_orsendi_public_;
    CacheRoot network_cache_root_;
    net::SignedObjectTransfer transfer_;
    std::int64_t package_cache_cap_;
};

class FealtCommandClient {
public:
    using Decorate = std::function<Value(const Value& answer)>;

    FealtCommandClient(AccountCall call, Decorate decorate);

    // GET, POST with {} and DELETE without a body of /fealt/orsendi?summary=1,
    // each answer decorated.
    [[nodiscard]] Value get_orsendi_fealt() const;
    [[nodiscard]] Value follow_orsendi() const;
    [[nodiscard]] Value unfollow_orsendi() const;

private:
    AccountCall call_;
    Decorate decorate_;
};

}  // namespace lorvane::account
