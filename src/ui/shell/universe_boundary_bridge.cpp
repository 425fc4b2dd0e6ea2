/*
 * Turns each step of the universe boundary into calls on the window's objects or into account
 * functions given the window's paths and clients. The steps share no data here, so each asks the
 * window afresh for what it needs.
 */
#include "ui/shell/universe_boundary_bridge.h"

#include <array>
#include <string>
#include <vector>

#include "account/session/account_state_store.h"
#include "account/universe/universe_ports.h"
#include "runtime/operation_trace.h"
#include "store/persistent_data.h"

namespace lorvane::ui {

void UniverseBoundaryBridge::invalidate_calculations() {
    window_.invalidate_recovery();
    window_.invalidate_rank();
    window_.invalidate_advisor();
    window_.replace_advisor_inputs();
    window_.clear_result_buffer();
    window_.reset_advisor_result();
}

void UniverseBoundaryBridge::trace(std::string_view event, std::string_view message) {
    runtime::write_operation_trace(window_.profile_root(), event, message);
}

account::UniverseReset UniverseBoundaryBridge::reset_persistent() {
    // The path depends on the current time, so it is computed once; the store and the returned
    // result then name the same backup.
    const std::filesystem::path backup = account::universe_backup_path(window_.account_folder(), window_.now());
    Value counts = window_.account_store()->reset_for_new_universe(backup);
    return account::UniverseReset{std::move(counts), backup};
}

void UniverseBoundaryBridge::clear_import_state() {
    // Without an account state there is nothing to patch, and the step does nothing.
    if (const auto state = window_.account_state()) (void)state->patch(Value(), {std::string("history_import")});
}

void UniverseBoundaryBridge::clear_public_caches() {
    // The array shares ownership of both clients, which keeps them alive for the length of the
    // call.
    const std::array<std::shared_ptr<account::Api>, 2> clients{window_.api(), window_.public_api()};
    account::clear_public_caches(clients);
}

void UniverseBoundaryBridge::clear_protocol_files() { account::clear_protocol_files(window_.profile_root()); }

void UniverseBoundaryBridge::clear_views() {
    window_.clear_publication();
    window_.forget_global_snapshot();
    window_.clear_fealt_state();
    window_.clear_patches();
    window_.clear_deck_resolver();
    window_.reset_catalog_page();
    window_.clear_published_meta();
    window_.clear_spy_reports();
    // Rendering comes last, so an Advisor on screen is drawn after the other views have been
    // cleared.
    window_.render_advisor_if_shown();
}

}  // namespace lorvane::ui
