#pragma once

// The live upload: drains the in-memory queue of captured matches in bounded
// runs, carries stale matches over to the active card universe, posts each
// one with bounded retries, and writes the server's receipt back.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace lorvane::account {
class Api;
}

namespace lorvane::store {

class PersistentDataManager;

inline constexpr std::string_view UPLOAD_ALREADY_EXECUTING = "Live upload is already executing on this coordinator";
inline constexpr std::string_view COORDINATOR_OF_ANOTHER_CLIENT = "Live upload coordinator belongs to another client";
inline constexpr std::string_view HISTORICAL_LIVE_MATCH =
    "Historical matches require Import local match history, not the live outbox";
// Followed by the migration's own refusal.
inline constexpr std::string_view STALE_MATCH_KEPT_LOCAL =
    "Queued match belongs to an incompatible card universe; the match was kept local instead of being submitted "
    "stale. ";
inline constexpr std::string_view REGISTRY_CACHE_KEY = "card_universe_registry";
inline constexpr std::int64_t LIVE_UPLOAD_BATCH = 100;

// The save step: the receipt checked again and projected, then laid over the
// record as it is stored now (a record removed meanwhile is left removed).
void hydrate_local_record(PersistentDataManager& store, const Value& sent_record, const Value& receipt,
                          const Value& registry);

struct UploadError {
    std::string match_id;
    std::string error;
    friend bool operator==(const UploadError&, const UploadError&) = default;
};

struct UploadOutcome {
    std::int64_t uploaded_matches = 0;
    std::int64_t lost_matches = 0;
    std::int64_t duplicates = 0;
    std::int64_t resolved = 0;
    std::int64_t server_pending = 0;
    std::vector<UploadError> upload_errors;
    std::string synced_at;
    Value active_registry;

    // The same as a map with those keys, in that order.
    [[nodiscard]] Value legacy() const;
};

struct LiveUploadSteps {
    std::function<Value()> fetch_registry;
    std::function<Value(const Value& record, const Value& registry, double now)> build_body;
    std::function<Value(const Value& record, const Value& registry)> migrate;
    std::function<void(const Value& sent_record, const Value& receipt, const Value& registry)> save_receipt;
    std::function<double()> clock;
    std::function<void(double seconds)> sleep;
    std::function<std::string()> time_stamp;
};

class LiveUploadCoordinator {
public:
    LiveUploadCoordinator(std::shared_ptr<account::Api> api, std::shared_ptr<PersistentDataManager> store,
                          std::filesystem::path profile_root, LiveUploadSteps steps);

    [[nodiscard]] const std::shared_ptr<account::Api>& api() const noexcept { return api_; }
    [[nodiscard]] const std::shared_ptr<PersistentDataManager>& store() const noexcept { return store_; }
    [[nodiscard]] const std::filesystem::path& profile_root() const noexcept { return root_; }
    // Replace steps only while no run is under way.
    [[nodiscard]] LiveUploadSteps& steps() noexcept { return steps_; }

    // One run over at most LIVE_UPLOAD_BATCH queued matches. Runs from two
    // threads follow one another; a nested run on the same thread is a
    // StateError UPLOAD_ALREADY_EXECUTING.
    UploadOutcome run(const Value& registry);

private:
    struct Prepared {
        std::string id;
        Value queued;
        Value record;
    };
    struct ReceiptOf;

    std::shared_ptr<account::Api> api_;
    std::shared_ptr<PersistentDataManager> store_;
    std::filesystem::path root_;
    LiveUploadSteps steps_;
    std::recursive_mutex mutex_;
    bool executing_ = false;
};

// The coordinator with the real steps: the public registry of the client and
// profile, the body builder, the migration, the save step on the store, the
// wall clock, a blocking sleep and the UTC time stamp of the clock.
[[nodiscard]] std::shared_ptr<LiveUploadCoordinator> create_live_upload_coordinator(
    std::shared_ptr<account::Api> api, std::shared_ptr<PersistentDataManager> store, std::filesystem::path root);

// A run of the given coordinator (a new one when none), as legacy(). A
// coordinator of another client or store is a ValueError
// COORDINATOR_OF_ANOTHER_CLIENT.
Value synchronize(const std::shared_ptr<account::Api>& api, const std::shared_ptr<PersistentDataManager>& store,
                  const Value& registry, const std::filesystem::path& root,
                  std::shared_ptr<LiveUploadCoordinator> coordinator = {});

}  // namespace lorvane::store
