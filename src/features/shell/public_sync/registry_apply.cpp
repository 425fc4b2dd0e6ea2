/*
 * Drives one registry through the port's effects in a fixed order, logging phases on the way. The
 * incoming registry is hydrated, then committed, and from there on the steps work with the
 * committed value. Whether the cards changed is decided once, early, and that answer selects
 * between the full rebuild and the lighter update of the Cards page. There is no rollback: an
 * exception from the port leaves the earlier steps in effect.
 */
#include "features/shell/public_sync/registry_apply.h"

#include "base/text.h"
#include "features/shell/public_sync/registry_identity.h"
#include "features/shell/public_sync/sync_rules.h"
#include "features/shell/public_sync/sync_texts.h"
#include "runtime/operation_trace.h"

namespace lorvane::shell {

bool apply_registry(RegistryApplyPort& port, const Value& registry, bool force_card_refresh) {
    if (is_empty_value(registry)) return false;
    const std::filesystem::path root = port.profile_root();

    const Value hydrated = port.hydrate(registry);

    // Compares the scope still bound with the new registry, so it has to run before
    // bind_fealt_scope replaces that scope.
    if (fealt_scope_invalidates(port.fealt_scope_id(), port.fealt_scope_uid(), hydrated)) {
        port.invalidate_fealt_refresh();
    }
    const UniverseScopeOf scope = universe_scope_of(hydrated);
    port.bind_fealt_scope(scope.universe_id, scope.universe_uid);

    const Value committed = port.commit_registry(hydrated);

    // Read before cache_registry overwrites it; afterwards the comparison would see the new
    // registry on both sides.
    const Value cached = port.cached_registry();
    const bool changed = cards_changed(force_card_refresh, committed, cached);
    runtime::write_operation_trace(
        root, PHASE_REGISTRY_APPLY_BEGIN,
        registry_apply_detail(changed, card_registry_identity(cached), card_registry_identity(committed)));

    port.cache_registry(committed);
    port.retry_capture_errors(committed);
    port.recheck_patch_invalidations(committed);
    runtime::write_operation_trace(root, PHASE_REGISTRY_CACHE, OK_DETAIL);

    port.relabel_history(committed);
    runtime::write_operation_trace(root, PHASE_REGISTRY_LABELS, OK_DETAIL);

    port.set_resolver_registry(committed);
    port.pause_tournament_planner();
    port.update_extensions(committed);

    // The card runtime is rebuilt before the Cards page, which is rebuilt further down under the
    // same condition.
    if (changed) {
        port.rebuild_card_runtime(committed);
        runtime::write_operation_trace(root, PHASE_REGISTRY_CARD_RUNTIME, CARD_RUNTIME_DETAIL);
    }

    port.update_catalog_and_planner(committed);

    if (global_snapshot_stale(port.global_snapshot(), committed)) port.drop_global_snapshot();

    if (changed) {
        runtime::write_operation_trace(root, PHASE_REGISTRY_CARDS_UI_BEGIN, CARDS_UI_BEGIN_DETAIL);
        port.rebuild_cards_page(committed);
        runtime::write_operation_trace(root, PHASE_REGISTRY_CARDS_UI_DONE, OK_DETAIL);
    } else {
        port.update_cards_deck_analysis(committed);
    }

    if (changed && port.has_published_meta()) {
        port.published_meta_registry(committed);
        runtime::write_operation_trace(root, PHASE_REGISTRY_META_CARDS, OK_DETAIL);
    }

    runtime::write_operation_trace(root, PHASE_REGISTRY_APPLY_DONE, registry_apply_done_detail(changed));

    // Comes after the final log line, so the apply is complete when the setup is scheduled.
    if (port.setup_ready(committed)) port.schedule_universe_setup();
    return changed;
}

}  // namespace lorvane::shell
