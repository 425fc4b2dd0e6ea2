/*
 * Applies finished synchronisation results to the window through the port, one function per kind
 * of synchronisation. Each settles the universe boundary first and passes its answer to
 * apply_registry as the forced card refresh, so a reset also rebuilds the cards. Pages and status
 * follow once the registry is in place. The upload variant skips the boundary and registry steps
 * when the upload identity is unchanged. No state is kept here; the full synchronisation records
 * its load attempt in the caller's variable.
 */
#include "features/shell/public_sync/sync_apply.h"

#include <optional>

#include "features/shell/public_sync/registry_identity.h"
#include "features/shell/public_sync/sync_rules.h"
#include "features/shell/public_sync/sync_texts.h"
#include "runtime/operation_trace.h"

namespace lorvane::shell {
namespace {

double ms_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

void apply_public_sync(SyncApplyPort& port, const PublicSyncResult& result,
                       std::chrono::steady_clock::time_point started) {
    // Starts the clock for the window's share alone; `started` also covers the work done before
    // the result was delivered.
    const auto ui_started = std::chrono::steady_clock::now();
    const std::filesystem::path root = port.profile_root();
    runtime::write_operation_trace(root, PHASE_UI_BEGIN, UI_BEGIN_DETAIL);

    // Taken before the registry is applied, since the boundary check needs the one being replaced.
    const Value previous = port.cached_registry();
    const bool reset = port.hard_reset_for_universe(previous, result.registry);

    port.commit_publication(result.registry, result.stats, result.classifier, result.snapshot);
    port.apply_registry(result.registry, reset);
    runtime::write_operation_trace(root, PHASE_UI_REGISTRY_DONE, OK_DETAIL);

    if (!result.snapshot.is_null()) {
        port.keep_global_snapshot(result.snapshot);
        runtime::write_operation_trace(root, PHASE_UI_SNAPSHOT_DONE, OK_DETAIL);
    }
    if (!result.stats.is_null() && port.has_published_meta()) {
        // The inspector gets an empty map in place of a null classifier.
        port.published_meta_publication(result.stats, result.classifier.is_null() ? Value::map({}) : result.classifier);
        runtime::write_operation_trace(root, PHASE_UI_PUBLICATION_DONE, OK_DETAIL);
    }

    port.refresh_local();
    runtime::write_operation_trace(root, PHASE_UI_REFRESH_LOCAL_DONE, OK_DETAIL);
    const auto now = std::chrono::steady_clock::now();
    runtime::write_operation_trace(root, PHASE_UI_APPLY, ms_text(ms_between(ui_started, now)));

    // A failed publication still has its registry applied and the local data refreshed; it ends
    // with the error status, without the timing tooltip or the final log line.
    if (result.publication_failed()) {
        port.show_status(cards_synced_status(card_registry_identity(result.registry).universe_id, result.error));
        return;
    }
    const double total = ms_between(started, now);
    port.show_status_tooltip(public_sync_tooltip(result.registry, total));
    port.show_status(std::string(LODGE_UP_TO_DATE));
    runtime::write_operation_trace(root, PHASE_DONE, ms_text(total));
}

void apply_upload_sync(SyncApplyPort& port, const UploadSyncResult& result, const Value& remembered) {
    const std::filesystem::path root = port.profile_root();
    const UploadIdentity before = upload_identity(remembered);
    const UploadIdentity after = upload_identity(result.registry);
    // Compared with the registry remembered at the start, not the cached one. A move from patch
    // 35.1 to 35.2 with the same universe, hash and mask bits does not reapply the registry.
    if (before != after) {
        runtime::write_operation_trace(root, PHASE_UPLOAD_REGISTRY_CHANGED,
                                       upload_registry_changed_detail(before, after));
        const bool reset = port.hard_reset_for_universe(remembered, result.registry);
        port.apply_registry(result.registry, reset);
    }
    // Runs even when the identity did not move, because the upload itself may have changed what is
    // shown.
    port.refresh_local();
    runtime::write_operation_trace(root, PHASE_UPLOAD_DONE, upload_done_detail(result.result));
    if (const std::optional<std::string> status = upload_status(result.result)) port.show_status(*status);
}

void apply_full_sync(SyncApplyPort& port, const FullSyncResult& result, double now,
                     const publications::RankContext& context, double& attempt_at) {
    const bool reset = port.hard_reset_for_universe(port.cached_registry(), result.registry);
    port.apply_registry(result.registry, reset);
    port.apply_orsendi(result.orsendi);
    port.show_status(full_sync_status(result.result, result.registry, result.orsendi));
    // Asked after apply_registry, which can drop a stale Global snapshot; an earlier check could
    // judge a snapshot that is about to go.
    if (global_load_due(port.global_snapshot(), now, context, attempt_at)) {
        // Recorded before scheduling, so the next due check already counts this attempt.
        attempt_at = now;
        port.schedule_global_load();
    }
}

}  // namespace lorvane::shell
