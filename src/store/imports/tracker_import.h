#pragma once

// The local history import ("migration") of another tracker's history files
// or of the game's saved logs into the primary local history. Nothing is
// sent to a server. Each source is migrated once per card universe: every
// game read on or after Bootstrap 0 is judged and leaves an audit row, and
// the valid records, the removals and the checkpoint are committed in one
// transaction, or nothing is.
//
// TrackerImportCoordinator runs one import through its ports; the factory
// create_tracker_import_coordinator wires the real building blocks.
// TrackerMigrator is the entry point of the history page and the first-run
// welcome. Progress texts go to the callback on the running thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/value.h"
#include "store/imports/historical_eligibility.h"
#include "store/imports/migration_batches.h"

namespace lorvane::store {

class HistoryAuditBuilder;
class PersistentDataManager;

inline constexpr std::string_view UNSUPPORTED_TRACKER_PROVIDER = "Unsupported history provider";
inline constexpr std::string_view UNIVERSE_CHANGED = "The universe changed. Restart setup to use the new universe.";
inline constexpr std::string_view LOADING_BOOTSTRAP = "Loading Bootstrap 0 and latest universe…";
inline constexpr std::string_view ALREADY_MIGRATED = "This tracker source is already migrated locally.";
inline constexpr std::string_view LAST_HISTORY_IMPORT_KEY = "last_history_import";
inline constexpr std::string_view HISTORICAL_LOCAL_STATUS = "historical-local";
inline constexpr std::int64_t TRACKER_IMPORT_BUDGET_ROWS = 500;

using TrackerProgress = std::function<void(std::string_view text)>;
// No checkpoint, a fixed key, or a key made from the registry's universe
// (its uid, else "legacy-u" and its id).
using TrackerCheckpoint = std::variant<std::monostate, std::string, std::function<std::string(std::string_view)>>;

using ImportEncoder = std::shared_ptr<const capture::DetectedMatchEncoder>;

struct TrackerImportPorts {
    // The active registry and its verified timeline.
    std::function<ImportRuntime()> runtime;
    // (provider, path, cutoff as ISO text): the source report of the reader.
    std::function<Value(std::string_view provider, std::string_view path, const std::string& cutoff)> read_source;
    std::function<ImportEncoder(const Value& registry)> encoder;
    std::function<std::shared_ptr<const HistoricalMatchValidator>(const Value& timeline)> validator;
    std::function<std::shared_ptr<const HistoryAuditBuilder>(const Value& registry, const Value& timeline)> audit;
    // (record, registry, encoder): the canonical masked record.
    std::function<Value(const Value& record, const Value& registry, const ImportEncoder& encoder)> canonicalize;
    // (canonical record, registry): its /match body.
    std::function<Value(const Value& canonical, const Value& registry)> payload;
    // Seconds since the epoch.
    std::function<double()> clock;
    // (error text, counters): the counter the error raises.
    std::function<std::string(std::string_view error, const Value& counters)> reason_key;
    std::function<MigrationBudget()> budget;
};

class TrackerImportCoordinator {
public:
    TrackerImportCoordinator(PersistentDataManager& store, TrackerImportPorts ports)
        : store_(store), ports_(std::move(ports)) {}

    // One import: the local import report, or the stored report with
    // "already_migrated" true when `reuse` finds the checkpoint completed.
    // ValueError UNSUPPORTED_TRACKER_PROVIDER for a provider other than "hdt"
    // or "hearthstone"; StateError MIGRATION_ALREADY_RUNNING for a re-entry
    // on this thread; ValueError UNIVERSE_CHANGED when the active universe is
    // not the expected one; the runtime's and the reader's errors before
    // anything is written; HISTORY_CHANGED_DURING_MIGRATION or any failure of
    // the commit after rolling the whole import back.
    Value run(std::string_view path, std::string_view provider, const TrackerProgress& progress,
              const std::optional<Value>& source_report = std::nullopt,
              const std::optional<std::string>& expected_universe_uid = std::nullopt,
              const TrackerCheckpoint& checkpoint = {}, bool reuse = false);

private:
    PersistentDataManager& store_;
    TrackerImportPorts ports_;
};

// The real ports: the import runtime loader of the public data client
// (`api` when none is given), the two history readers, the capture encoder,
// the validator, the audit builder, the canonical conversion, the /match
// body, the wall clock, the report's reason keys and a budget of 500 rows.
// The clients must outlive the ports.
[[nodiscard]] TrackerImportPorts tracker_import_ports(account::Api& api,
                                                     const std::optional<std::filesystem::path>& root,
                                                     account::Api* public_client = nullptr,
                                                     std::shared_ptr<cards::MetadataCatalogRepository> catalog = nullptr);

// A coordinator over the real ports.
[[nodiscard]] TrackerImportCoordinator create_tracker_import_coordinator(
    account::Api& api, PersistentDataManager& store, const std::optional<std::filesystem::path>& root,
    account::Api* public_client = nullptr, std::shared_ptr<cards::MetadataCatalogRepository> catalog = nullptr);

// Builds a coordinator and returns its run.
Value import_history(account::Api& api, PersistentDataManager& store, std::string_view path,
                     const std::optional<std::filesystem::path>& root, const TrackerProgress& progress,
                     account::Api* public_client, std::string_view provider,
                     const std::optional<Value>& source_report = std::nullopt,
                     const std::optional<std::string>& expected_universe_uid = std::nullopt,
                     const TrackerCheckpoint& checkpoint = {}, bool reuse = false,
                     std::shared_ptr<cards::MetadataCatalogRepository> catalog = nullptr);

// An importer with the arguments of import_history.
using HistoryImporter = std::function<Value(
    account::Api& api, PersistentDataManager& store, std::string_view path,
    const std::optional<std::filesystem::path>& root, const TrackerProgress& progress, account::Api* public_client,
    std::string_view provider, const std::optional<Value>& source_report,
    const std::optional<std::string>& expected_universe_uid, const TrackerCheckpoint& checkpoint, bool reuse,
    std::shared_ptr<cards::MetadataCatalogRepository> catalog)>;

class TrackerMigrator {
public:
    // Without an importer, each migrate builds a coordinator with
    // create_tracker_import_coordinator.
    TrackerMigrator(account::Api& api, PersistentDataManager& store, std::optional<std::filesystem::path> root,
                    account::Api* public_client = nullptr, HistoryImporter importer = {},
                    std::shared_ptr<cards::MetadataCatalogRepository> catalog = nullptr);

    // Migrates one source under the store's migration mutex, with the
    // checkpoint key of this provider and path and reuse of a completed
    // checkpoint. ValueError UNSUPPORTED_TRACKER_PROVIDER first; StateError
    // MIGRATION_ALREADY_RUNNING while this migrator runs one.
    Value migrate(std::string_view path, std::string_view provider, const TrackerProgress& progress,
                  const std::optional<Value>& source_report = std::nullopt,
                  const std::optional<std::string>& expected_universe_uid = std::nullopt);

private:
    account::Api& api_;
    PersistentDataManager& store_;
    std::optional<std::filesystem::path> root_;
    account::Api* public_client_;
    HistoryImporter importer_;
    std::shared_ptr<cards::MetadataCatalogRepository> catalog_;
    bool running_ = false;
};

}  // namespace lorvane::store
