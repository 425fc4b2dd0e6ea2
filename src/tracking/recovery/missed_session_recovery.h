#pragma once

// Missed log sessions: games that finished in a log folder before the live
// capture began reading it are replayed from the saved logs and stored as
// local records, healing capture-error rows of the same games. Games at or
// before the recovery cutoff, or already stored, are skipped.

#include <cstddef>
#include <filesystem>
#include <memory>

#include "base/value.h"
#include "capture/session/replay.h"
#include "contract/clock.h"
#include "tracking/recovery/recovery_report.h"
#include "tracking/recovery/recovery_run.h"

namespace lorvane::tracking {

class MissedSessionRecoveryCoordinator {
public:
    // The local day that bounds the replay is read in `zone` (the local zone
    // when none).
    explicit MissedSessionRecoveryCoordinator(std::shared_ptr<cards::MetadataCatalogRepository> metadata = {},
                                              std::size_t batch_size = DEFAULT_RECOVERY_BATCH,
                                              contract::TimeBucketClock clock = contract::SYSTEM_CLOCK,
                                              const date::time_zone* zone = nullptr);

    // An unvalidated registry (the encoder's ValueError), a replay file that
    // changed and store failures pass to the caller.
    RecoveryReport recover(store::PersistentDataManager& store, const Value& registry,
                           const capture::ReplaySource& source, const RecoveryCancelled& cancelled,
                           const std::filesystem::path& root);

private:
    RecoveryRunState state_;
};

}  // namespace lorvane::tracking
