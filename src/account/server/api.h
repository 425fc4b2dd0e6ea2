#pragma once

// The client of one server origin. The account instance carries the session's
// bearer and serves the authenticated endpoints; the public instance reads the
// token-free public runtime (manifest and immutable artifacts) through the
// public cache. Every operation blocks: callers run them on background
// threads. Account requests take no lock, manifest reads serialise on the
// public lock, and concurrent immutable reads of one artifact share one
// download.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "account/server/account_call.h"
#include "account/server/api_error.h"
#include "account/public/artifact_requests.h"
#include "account/public/card_universe_fetcher.h"
#include "account/public/classifier_artifact_fetcher.h"
#include "account/public/conditional_public_fetch.h"
#include "account/public/observer_artifact_fetcher.h"
#include "account/public/stats_artifact_fetcher.h"
#include "account/server/fealt_transport.h"
#include "account/server/live_match_uploader.h"
#include "account/server/personal_history_client.h"
#include "account/public/public_cache.h"
#include "account/public/public_manifest_client.h"
#include "account/session/session_protocol.h"
#include "base/value.h"
#include "net/artifact_decode.h"
#include "net/https.h"
#include "net/signed_object_transfer.h"
#include "runtime/atomic_shared_ptr.h"

namespace lorvane::account {

inline constexpr std::string_view PUBLICATION_NOT_READY_PREFIX = "Publication not ready: ";
inline constexpr std::string_view INVALID_CARD_POPULARITY_MANIFEST = "Invalid card popularity manifest";
inline constexpr std::string_view CARD_POPULARITY_CHECKSUM_MISMATCH = "Card popularity checksum mismatch";
inline constexpr std::string_view CARD_POPULARITY_VERSION_MISMATCH = "Card popularity version mismatch";
inline constexpr std::string_view CARD_POPULARITY_NOT_CONFIGURED = "Card popularity validation is not configured";
inline constexpr std::string_view ORSENDI_WAITING = "Waiting for Orsendi publication in the current universe";
inline constexpr std::string_view INVALID_PUBLIC_ORSENDI_MANIFEST = "Invalid public Orsendi manifest";
inline constexpr std::string_view PUBLIC_ORSENDI_IDENTITY_MISMATCH = "Public Orsendi snapshot identity mismatch";

inline constexpr std::string_view ORSENDI_ACTIVE_PATH = "/orsendi/active";
inline constexpr std::string_view FEEDBACK_PATH = "/api/feedback";
inline constexpr std::string_view ARTIFACTS_PREFIX = "/artifacts/";

// Largest compressed or uncompressed size a published entry may declare.
inline constexpr std::int64_t PUBLISHED_ARTIFACT_MAX_BYTES = 67108864;
// Added to the declared sizes when a declared artifact is read.
inline constexpr std::int64_t ARTIFACT_LIMIT_SLACK = 1024;

// Checks a card popularity report against the universe id, collection hash
// and card count it must belong to; the report, or its own error.
using CardPopularityValidator = std::function<Value(const Value& report, const Value& universe_id,
                                                    const Value& collection_hash, const Value& card_count)>;

struct ApiOptions {
    // Empty: the process transport (account, public and object-storage requests).
    std::shared_ptr<const net::HttpsTransport> transport;
    // Empty: the system wall clock (epoch seconds).
    std::function<double()> wall_clock;
    // Empty: a thread-safe uniform draw from 0 to 15 s (manifest freshness).
    std::function<double()> jitter;
    // Empty: publications::popularity::validate_report.
    CardPopularityValidator card_popularity_validator;
    std::string object_storage_host_suffix = std::string(net::OBJECT_STORAGE_HOST_SUFFIX);
    // The time-out of each account request.
    std::chrono::milliseconds account_timeout = ACCOUNT_TIMEOUT;
};

class Api {
    struct Passkey {};

public:
    // The origin through normalize_server_origin; a rejection is ApiError with
    // its text and no status.
    [[nodiscard]] static std::shared_ptr<Api> create(std::string_view origin, std::string token = {},
                                                     ApiOptions options = {});
    Api(Passkey, std::string base, std::string token, ApiOptions options);
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;
    ~Api();

    // Scheme, host and optional port, without path or trailing slash.
    [[nodiscard]] const std::string& base() const noexcept { return base_; }

    // Session ------------------------------------------------------------
    [[nodiscard]] SessionProtocol& session() noexcept { return session_; }
    [[nodiscard]] const SessionProtocol& session() const noexcept { return session_; }
    [[nodiscard]] SessionTokenStore& token_store() noexcept { return session_.token_store(); }
    [[nodiscard]] std::recursive_mutex& session_lock() const noexcept { return session_.session_lock(); }
    [[nodiscard]] std::string token() const { return session_.token(); }
    void set_token(std::string token) { session_.set_token(std::move(token)); }
    [[nodiscard]] TokenLease transport_token_lease() const { return session_.transport_token_lease(); }
    bool restore_session(std::string_view stored, SessionProtocol::SaveFunction save) {
        return session_.restore_session(stored, std::move(save));
    }
    void set_save_function(SessionProtocol::SaveFunction save) { session_.set_save_function(std::move(save)); }
    [[nodiscard]] Value poll_desktop_login(std::string_view ticket_id, std::string_view poll_secret) const {
        return session_.poll_desktop_login(ticket_id, poll_secret);
    }
    // One account request, sent once (see SessionProtocol::call).
    [[nodiscard]] Value call(std::string method, std::string_view path, const RequestData& data = {},
                             const net::Headers& headers = {}) const {
        return session_.call(std::move(method), path, data, headers);
    }

    // Composition, safe from any thread ------------------------------------
    // Installs the public cache of this origin below the profile root on the
    // first call; later calls change nothing.
    void enable_public_cache(const std::filesystem::path& profile_root);
    [[nodiscard]] std::shared_ptr<PublicCache> public_cache() const { return public_cache_.load(); }
    // Held across each manifest read, its network request included.
    [[nodiscard]] std::recursive_mutex& public_lock() const noexcept { return public_lock_; }

    // The instance that answers manifest and public Orsendi reads, or null.
    void set_public_runtime_source(std::shared_ptr<Api> source) { public_runtime_source_.store(std::move(source)); }
    [[nodiscard]] std::shared_ptr<Api> public_runtime_source() const { return public_runtime_source_.load(); }
    // The Fealt package folder, or null for no package cache.
    void set_network_cache_root(std::optional<std::filesystem::path> root);
    [[nodiscard]] std::shared_ptr<const std::filesystem::path> network_cache_root() const {
        return network_cache_root_.load();
    }
    // The account instance that the statistics reads of a public instance
    // use for the publications that need the bearer. Held weakly: it owns
    // this instance.
    void set_component_source(std::weak_ptr<Api> source);
    [[nodiscard]] std::shared_ptr<Api> component_source() const;

    // Public data ----------------------------------------------------------
    // From the public runtime source when one is set, else the own manifest client.
    [[nodiscard]] Value get_public_manifest(bool force = false);
    // The source's manifest (when set), then the own one.
    void invalidate_manifest();
    // The manifest's "stats" / "classifier" map; otherwise ApiError
    // "Publication not ready: " + key, status 404.
    [[nodiscard]] Value get_stats_active();
    [[nodiscard]] Value get_classifier_active();
    // The validated report the manifest's "card_popularity" entry names, or
    // none when it names none.
    [[nodiscard]] std::optional<Value> get_card_popularity(const Value& registry);
    // The public Orsendi snapshot of the active universe.
    [[nodiscard]] Value get_orsendi_public();

    // Published artifacts, through the fetchers (card_universe_fetcher.h,
    // classifier_artifact_fetcher.h, stats_artifact_fetcher.h,
    // observer_artifact_fetcher.h). Results are frozen.
    [[nodiscard]] Value get_runtime_artifact(std::string_view key) const { return cards_.get_runtime_artifact(key); }
    [[nodiscard]] Value get_card_collection_latest(std::string_view format = CARD_FORMAT) const {
        return cards_.get_card_collection_latest(format);
    }
    [[nodiscard]] Value get_card_collection_timeline(std::string_view format = CARD_FORMAT) const {
        return cards_.get_card_collection_timeline(format);
    }
    [[nodiscard]] Value get_card_collection_active_universe(std::string_view format = CARD_FORMAT) const {
        return cards_.get_card_collection_active_universe(format);
    }
    [[nodiscard]] Value get_card_collection_active_patch(std::int64_t universe_id,
                                                         std::string_view format = CARD_FORMAT) const {
        return cards_.get_card_collection_active_patch(universe_id, format);
    }
    [[nodiscard]] Value get_card_collection_patch(std::int64_t universe_id, std::string_view patch_number,
                                                  std::string_view format = CARD_FORMAT) const {
        return cards_.get_card_collection_patch(universe_id, patch_number, format);
    }
    [[nodiscard]] Value get_classifier_version_direct(const Value& version) const {
        return classifier_.get_classifier_version_direct(version);
    }
    [[nodiscard]] Value get_catalog_active(std::string_view catalog = CATALOG_3D) const {
        return classifier_.get_catalog_active(catalog);
    }
    [[nodiscard]] Value get_catalog_version(std::string_view catalog, const Value& version) const {
        return classifier_.get_catalog_version(catalog, version);
    }
    // Components come from the component source when one is set.
    [[nodiscard]] Value get_stats_version(const Value& version, const std::optional<Value>& active = std::nullopt) const {
        return stats_.get_stats_version(version, active);
    }
    [[nodiscard]] Value get_legend_stats(const Value& version) const { return stats_.get_legend_stats(version); }
    [[nodiscard]] Value get_deck_stats(const Value& version, bool legend = false) const {
        return stats_.get_deck_stats(version, legend);
    }
    // GET /observer, with the bearer.
    [[nodiscard]] Value get_observer() const { return observer_.get_observer(); }

    // What the artifact fetchers are given ---------------------------------
    // The artifact's bytes after gzip unwrapping: from the public cache (never
    // revalidated), else fetched under the byte limits (none: the fetcher's
    // caps for answers that declare no size) and then kept. Short statistics,
    // classifier and catalog paths map onto the active universe's artifacts.
    // Concurrent reads of one key and the same limits share the download and
    // its result or error.
    [[nodiscard]] std::shared_ptr<const std::string> immutable_bytes(std::string_view path,
                                                                     std::optional<std::int64_t> compressed,
                                                                     std::optional<std::int64_t> uncompressed);
    [[nodiscard]] std::string gunzip_one(std::string_view bytes,
                                         std::int64_t bound = net::DEFAULT_LAYER_BOUND) const;
    [[nodiscard]] std::string unwrap_public(std::string_view bytes,
                                            std::int64_t bound = net::DEFAULT_LAYER_BOUND) const;
    [[nodiscard]] Value public_json(std::string_view bytes, const net::BoundedArtifactDecoder::Unwrap& unwrap = {}) const;

    // Account server, with the bearer --------------------------------------
    // POST /match through the instance's one live match uploader.
    [[nodiscard]] Value submit_match(const Value& payload);
    // POST /api/feedback with the payload.
    [[nodiscard]] Value submit_feedback(const Value& payload) const;
    [[nodiscard]] Value personal_history(std::string_view battletag,
                                         std::optional<std::int64_t> season_id = std::nullopt,
                                         std::optional<std::int64_t> before_revision = std::nullopt,
                                         std::int64_t limit = PERSONAL_HISTORY_DEFAULT_LIMIT) const;
    [[nodiscard]] Value personal_revision(std::string_view battletag, std::int64_t revision,
                                          std::optional<std::int64_t> season_id = std::nullopt) const;
    [[nodiscard]] Value list_follows() const;
    [[nodiscard]] Value get_orsendi_fealt() const;
    [[nodiscard]] Value follow_orsendi() const;
    [[nodiscard]] Value unfollow_orsendi() const;
    [[nodiscard]] Value network_snapshot(std::string_view battletag) const;
    [[nodiscard]] TicketedObject network_shard(std::int64_t index, std::int64_t version) const;
    [[nodiscard]] TicketedObject network_package(std::int64_t package_id, std::int64_t version) const;

    // The account request as the clients built on this instance receive it.
    [[nodiscard]] AccountCall account_call() const;
    // A presigned transfer over this instance's transport and host suffix.
    [[nodiscard]] net::SignedObjectTransfer object_transfer() const;

private:
    struct ArtifactKey {
        std::string origin;
        std::string cache_key;
        const PublicCache* cache;
        std::optional<std::int64_t> compressed_limit;
        std::optional<std::int64_t> uncompressed_limit;
        friend bool operator==(const ArtifactKey&, const ArtifactKey&) = default;
    };
    struct ArtifactKeyHash {
        std::size_t operator()(const ArtifactKey& key) const noexcept;
    };
    using Bytes = std::shared_ptr<const std::string>;

    [[nodiscard]] Value active_entry(std::string_view key);

    ApiOptions options_;
    std::string base_;
    SessionProtocol session_;

    runtime::AtomicSharedPtr<PublicCache> public_cache_;
    std::mutex cache_install_mutex_;
    mutable std::recursive_mutex public_lock_;
    ArtifactRequestCoalescer<ArtifactKey, Bytes, ArtifactKeyHash> artifacts_;
    net::BoundedArtifactDecoder decoder_;
    ConditionalPublicFetcher fetcher_;
    PublicManifestClient manifest_;

    runtime::AtomicSharedPtr<Api> public_runtime_source_;
    runtime::AtomicSharedPtr<const std::filesystem::path> network_cache_root_;
    runtime::AtomicSharedPtr<const std::weak_ptr<Api>> component_source_;

    CardUniverseFetcher cards_;
    ClassifierArtifactFetcher classifier_;
    StatsArtifactFetcher stats_;
    ObserverArtifactFetcher observer_;

    PersonalHistoryClient personal_;
    FealtDirectoryClient fealt_directory_;
    FealtSnapshotClient fealt_snapshot_;
    FealtCommandClient fealt_command_;

    std::once_flag uploader_once_;
    std::unique_ptr<LiveMatchUploader> uploader_;
};

}  // namespace lorvane::account
