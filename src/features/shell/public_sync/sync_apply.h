#pragma once

// The GUI-thread halves of the window's synchronisations: what happens with
// a lane result once it is delivered, each effect behind the window's port,
// the operation-log lines and the status texts decided here.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/value.h"
#include "features/shell/public_sync/sync_work.h"

namespace lorvane::shell {

class SyncApplyPort {
public:
    virtual ~SyncApplyPort() = default;

    [[nodiscard]] virtual std::filesystem::path profile_root() const = 0;
    // The account store's cached registry.
    [[nodiscard]] virtual Value cached_registry() const = 0;
    // The universe boundary for (previous, next); whether it ran.
    virtual bool hard_reset_for_universe(const Value& previous, const Value& next) = 0;
    // One coherent commit of the publication state (null members commit empty).
    virtual void commit_publication(const Value& registry, const Value& stats, const Value& classifier,
                                    const Value& snapshot) = 0;
    // The window's registry installation.
    virtual void apply_registry(const Value& registry, bool force_card_refresh) = 0;
    // The window's Global snapshot assigned and cached under "global_cascade".
    virtual void keep_global_snapshot(const Value& snapshot) = 0;
    // The publication inspector, when it exists.
    [[nodiscard]] virtual bool has_published_meta() const { return false; }
    virtual void published_meta_publication(const Value& stats, const Value& classifier) {
        (void)stats;
        (void)classifier;
    }
    virtual void refresh_local() = 0;
    // The Orsendi Fealt snapshot stored and applied.
    virtual void apply_orsendi(const Value& snapshot) { (void)snapshot; }
    // The window's Global snapshot, and the Advisor's Global load 0 ms later.
    [[nodiscard]] virtual Value global_snapshot() const { return {}; }
    virtual void schedule_global_load() {}
    virtual void show_status(const std::string& text) = 0;
    virtual void show_status_tooltip(const std::string& text) = 0;
};

// The public synchronisation's result applied: the boundary, the coherent
// commit, the registry, the Global snapshot, the inspector, the local
// refresh and the status. `started` is when the synchronisation began.
void apply_public_sync(SyncApplyPort& port, const PublicSyncResult& result,
                       std::chrono::steady_clock::time_point started);

// The live upload's result applied against the registry remembered when it
// began: the boundary and the registry when the upload identity moved, the
// local refresh, "upload_done" and the status (none when nothing was
// uploaded and nothing failed).
void apply_upload_sync(SyncApplyPort& port, const UploadSyncResult& result, const Value& remembered);

// The full synchronisation's result applied: the boundary against the
// cached registry, the registry, the Orsendi snapshot and the status; then,
// when the Global snapshot is not fresh for the rank context and a Global
// load is due, `attempt_at` becomes `now` and the load is scheduled.
void apply_full_sync(SyncApplyPort& port, const FullSyncResult& result, double now,
                     const publications::RankContext& context, double& attempt_at);

}  // namespace lorvane::shell
