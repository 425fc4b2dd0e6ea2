#pragma once

// The explicit one-time history upload: start (or resume) the server import,
// prepare the frozen part plan from the eligible imported records, send the
// parts with bounded retries and splitting, and finish the import.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "store/uploads/history_upload_availability.h"
#include "store/uploads/history_upload_batches.h"
#include "store/uploads/history_upload_plan.h"
#include "store/uploads/history_upload_session.h"
#include "store/uploads/history_upload_stream.h"

namespace lorvane::account {
class Api;
}  // namespace lorvane::account

namespace lorvane::cards {
class MetadataCatalogRepository;
}  // namespace lorvane::cards

namespace lorvane::store {

inline constexpr std::string_view NO_ELIGIBLE_HISTORY = "No eligible match history has been imported locally";
inline constexpr std::string_view UPLOAD_COLLECTION_CHANGED =
    "Card collection changed while starting upload. Sync and retry.";
inline constexpr std::string_view HISTORY_UPLOAD_EXECUTING = "History upload is already executing on this coordinator";
inline constexpr std::string_view LAST_HISTORY_UPLOAD_KEY = "last_history_upload";
inline constexpr std::int64_t DIRECT_PART_MATCHES = 5000;
inline constexpr int HISTORY_PART_ATTEMPTS = 3;

struct HistoryUploadSteps {
    std::function<Value()> load_registry;
    std::shared_ptr<HistoryUploadSessionClient> session;
    std::shared_ptr<HistoryPartUploader> uploader;
    std::shared_ptr<HistoryUploadQuotaStore> quota;
    // The payload stream of one run over the registry and the start answer's
    // timeline, updating the counters.
    std::function<std::unique_ptr<HistoryUploadPayloadStream>(const Value& registry, const Value& timeline,
                                                              MutableValue& counters, HistoryProgress progress,
                                                              WallClock clock)>
        prepare_stream;
    std::function<std::unique_ptr<HistoryUploadPlan>(const std::string& import_id)> open_plan;
    std::function<HistoryPartSource(HistoryObjectSource objects, std::string import_id, std::int64_t target_bytes,
                                    std::int64_t max_matches)>
        build_parts;
    WallClock clock;
    std::function<void(double seconds)> sleep;
};

class HistoryUploadCoordinator {
public:
    // Steps left empty take their defaults: the wall clock, a real sleep and
    // build_history_upload_batches.
    HistoryUploadCoordinator(std::shared_ptr<PersistentDataManager> store, HistoryUploadSteps steps);

    // The final report. Every failure is raised with the phase left where it
    // happened. StateError HISTORY_UPLOAD_EXECUTING for a call made from
    // within a run on the same thread.
    Value run(std::string_view account_id, const HistoryProgress& progress = {});

    // Readable from any thread.
    [[nodiscard]] std::string phase() const;
    [[nodiscard]] std::string import_id() const;
    [[nodiscard]] std::int64_t part_index() const noexcept { return part_index_.load(); }

    [[nodiscard]] HistoryUploadSteps& steps() noexcept { return steps_; }
    [[nodiscard]] const std::shared_ptr<PersistentDataManager>& store() const noexcept { return store_; }

private:
    Value execute(std::string_view account_id, const HistoryProgress& progress);
    // Sends the part at the index; false when it was split instead.
    bool send(HistoryUploadPlan& plan, std::int64_t index, const std::vector<Value>& part, bool direct,
              std::int64_t& rejected);
    void set_phase(std::string_view phase);

    std::shared_ptr<PersistentDataManager> store_;
    HistoryUploadSteps steps_;
    std::recursive_mutex run_mutex_;
    bool executing_ = false;
    mutable std::mutex state_mutex_;
    std::string phase_ = "idle";
    std::string import_id_;
    std::atomic<std::int64_t> part_index_{0};
};

// The coordinator of the real steps: the registry of the public client's
// active Standard collection, the account client's calls and object
// transfer, plans under the profile root (the account database's folder
// when none), the wall clock and a real sleep. A new quota store when none.
[[nodiscard]] std::shared_ptr<HistoryUploadCoordinator> create_history_upload_coordinator(
    std::shared_ptr<account::Api> api, std::shared_ptr<PersistentDataManager> store,
    std::optional<std::filesystem::path> root, std::shared_ptr<account::Api> public_api = {},
    std::shared_ptr<cards::MetadataCatalogRepository> catalog = {},
    std::shared_ptr<HistoryUploadQuotaStore> quota = {});

// Runs one upload with a coordinator of the real steps; the final report.
Value upload_history(std::shared_ptr<account::Api> api, std::shared_ptr<PersistentDataManager> store,
                     std::optional<std::filesystem::path> root, const HistoryProgress& progress,
                     std::shared_ptr<account::Api> public_api = {}, std::string_view account_id = {},
                     std::shared_ptr<cards::MetadataCatalogRepository> catalog = {},
                     std::shared_ptr<HistoryUploadQuotaStore> quota = {});

}  // namespace lorvane::store
