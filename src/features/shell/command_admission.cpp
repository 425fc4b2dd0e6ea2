/*
 * Decides whether a command from the window may run, refusing at the first condition that fails.
 */
#include "features/shell/command_admission.h"

#include "account/session/account_state_store.h"
#include "runtime/commands/command_router.h"
#include "runtime/versions/dataset_registry.h"

namespace lorvane::shell {

bool accept_ui_command(bool window_closed, const account::AccountStateStore& account,
                       const runtime::DatasetVersionRegistry& registry,
                       const runtime::ClientCommand& command) noexcept {
    // The scope must be known to exist here, because it is dereferenced below.
    if (window_closed || !command.scope()) return false;
    try {
        const account::AccountSnapshotPtr snapshot = account.snapshot();
        if (!snapshot || !snapshot->active) return false;
        return *command.scope() == runtime::CommandScope::from_registry(registry);
    } catch (...) {
        // An exception leaving a noexcept function would end the process, so failure becomes a
        // refusal.
        return false;
    }
}

}  // namespace lorvane::shell
