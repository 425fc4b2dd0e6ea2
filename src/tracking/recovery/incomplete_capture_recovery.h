#pragma once

// Incomplete captures: capture-error rows whose capture data can now be
// encoded over a validated card universe are replaced, batch by batch, by
// complete local records. A row that changed while its batch was prepared is
// left alone; nothing recovered is ever queued for upload.

#include <cstddef>
#include <filesystem>
#include <memory>

#include "base/value.h"
#include "contract/clock.h"
#include "tracking/recovery/recovery_report.h"
#include "tracking/recovery/recovery_run.h"

namespace lorvane::tracking {

class IncompleteCaptureRecoveryCoordinator {
public:
    explicit IncompleteCaptureRecoveryCoordinator(std::shared_ptr<cards::MetadataCatalogRepository> metadata = {},
                                                  std::size_t batch_size = DEFAULT_RECOVERY_BATCH,
                                                  contract::TimeBucketClock clock = contract::SYSTEM_CLOCK);

    // One run at a time per coordinator. Encoding failures are skipped rows;
    // a store failure passes.
    RecoveryReport recover(store::PersistentDataManager& store, const Value& registry,
                           const std::filesystem::path& root, const RecoveryCancelled& cancelled = {});

private:
    RecoveryRunState state_;
};

}  // namespace lorvane::tracking
