#pragma once

// The work of the window's synchronisations that runs on the account lane.
// Each function blocks on the network, writes its operation-log lines itself
// and answers only frozen values, so the GUI thread owns what comes back.
// None touches a widget or the window's state.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/value.h"
#include "contract/clock.h"
#include "publications/rank_context.h"

namespace lorvane::account {
class Api;
}
namespace lorvane::cards {
class MetadataCatalogRepository;
}
namespace lorvane::store {
class PersistentDataManager;
class LiveUploadCoordinator;
}  // namespace lorvane::store

namespace lorvane::shell {

using MetadataRepository = std::shared_ptr<cards::MetadataCatalogRepository>;

// The format every synchronised dataset is read for.
inline constexpr std::string_view SYNC_FORMAT = "Standard";

// The public synchronisation's answer. After a publication failure the
// registry is the card registry alone, the statistics, classifier and
// snapshot are null and `error` holds the failure's text; otherwise `error`
// is empty.
struct PublicSyncResult {
    Value registry;
    Value stats;
    Value classifier;
    Value snapshot;
    std::string error;

    [[nodiscard]] bool publication_failed() const noexcept { return !error.empty(); }
};

// A fresh public manifest, the card registry of the active collection (its
// failure fails the work), then, guarded as one block, the statistics
// publication, the classifier edition it names (when above 0), the runtime
// registry assembled with that classifier (when it is not empty) and the
// Global snapshot of the rank context and patch. Logs "cards", "stats",
// "classifier" and "snapshot" with their durations, or "publication_error".
[[nodiscard]] PublicSyncResult public_sync_work(account::Api& public_api, const std::filesystem::path& root,
                                                const publications::RankContext& context, std::string_view patch,
                                                const MetadataRepository& metadata,
                                                const contract::TimeBucketClock& clock = contract::SYSTEM_CLOCK);

struct PublishedMetaResult {
    Value stats;
    Value classifier;
    Value snapshot;
};

// The publication inspector's refresh: the manifest (forced when `force`),
// the active statistics pointer, that statistics version under the
// pointer's sizes, the classifier edition of its "classifier_version" (else
// the pointer's), and the Global snapshot. Statistics and classifier of two
// universes are a ValueError "Stats/classifier universe mismatch".
[[nodiscard]] PublishedMetaResult published_meta_work(account::Api& public_api, bool force,
                                                      const publications::RankContext& context,
                                                      std::string_view patch,
                                                      const contract::TimeBucketClock& clock = contract::SYSTEM_CLOCK);

struct UploadSyncResult {
    Value result;    // the live-upload result
    Value registry;  // its "active_registry", else the registry used
};

// The live-upload synchronisation with the remembered registry, or the
// public registry read through the account client when that one is not
// validated.
[[nodiscard]] UploadSyncResult upload_sync_work(const std::shared_ptr<account::Api>& api,
                                                const std::shared_ptr<store::PersistentDataManager>& store,
                                                const Value& remembered, const std::filesystem::path& root,
                                                const std::shared_ptr<store::LiveUploadCoordinator>& live_upload,
                                                const MetadataRepository& metadata);

struct FullSyncResult {
    Value result;    // the live-upload result
    Value registry;  // its "active_registry", else the fetched registry
    Value orsendi;   // the Orsendi Fealt snapshot
};

// The full synchronisation: when forced the manifests are invalidated and
// read afresh; the public registry, the live upload with it and the
// Orsendi Fealt snapshot, all through the account client.
[[nodiscard]] FullSyncResult full_sync_work(const std::shared_ptr<account::Api>& api,
                                            const std::shared_ptr<store::PersistentDataManager>& store, bool force,
                                            const std::filesystem::path& root,
                                            const std::shared_ptr<store::LiveUploadCoordinator>& live_upload,
                                            const MetadataRepository& metadata);

// The catalog edition of an earlier classifier version over the given
// registry: that edition merged into the registry, a new deck resolver for
// the merged registry, and the edition built from both. Failures propagate.
[[nodiscard]] Value load_previous_catalog(account::Api& public_api, const Value& version, const Value& registry,
                                          const std::filesystem::path& root, const MetadataRepository& metadata);

}  // namespace lorvane::shell
