// The window's command admission against a real account store and its
// version registry.
#include "features/shell/command_admission.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "account/session/account_state_store.h"
#include "runtime/commands/command_router.h"
#include "runtime/versions/dataset_registry.h"

namespace lorvane::shell {
namespace {

using runtime::ClientCommand;
using runtime::CommandScope;

// The session's user, built anew on each call, so a restarted session gets the same id as the one
// before it.
Value user() { return Value::map({{"id", Value(42)}}); }

// Admission needs an open window, an active session and a scope that still matches it. Each
// rejected case breaks one of these and leaves the rest as in the admitted first case, except that
// ending the session also outdates the scope.
TEST(AcceptUiCommand, AdmitsOnlyAnOpenWindowsCurrentSession) {
    struct Case {
        const char* name;
        bool closed;
        // Changes the world after the command's scope was taken, or makes the
        // scope it carries.
        std::function<std::optional<CommandScope>(account::AccountStateStore&, const CommandScope&)> scope;
        bool admitted;
    };
    const std::vector<Case> cases{
        {"open, active, current", false, [](auto&, const CommandScope& now) { return now; }, true},
        {"window closed", true, [](auto&, const CommandScope& now) { return now; }, false},
        {"session ended",
         false,
         [](account::AccountStateStore& account, const CommandScope& now) {
             account.end_session();
             return now;
         },
         false},
        {"session ended and a new one started",
         false,
         [](account::AccountStateStore& account, const CommandScope& now) {
             // The account is active again with the same user, so only the outdated scope can
             // cause the rejection.
             account.end_session();
             account.start_session(user());
             return now;
         },
         false},
        {"another registry",
         false,
         [](auto&, const CommandScope& now) {
             CommandScope::Fields fields = now.fields();
             // The other registry has the same name, \"profile\", so the ids must differ between
             // instances for this case to be rejected.
             fields.registry_id = runtime::DatasetVersionRegistry("profile").registry_id();
             return CommandScope(fields);
         },
         false},
        {"no scope", false, [](auto&, const CommandScope&) { return std::optional<CommandScope>(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        account::AccountStateStore account("profile");
        account.start_session(user());
        const runtime::DatasetVersionRegistry& registry = *account.versions();
        // The current scope is built as an argument, before the case's function body runs. A case
        // that ends the session therefore returns a scope taken while it was still active.
        const std::optional<CommandScope> scope = c.scope(account, CommandScope::from_registry(registry));
        const ClientCommand command("ui.page", {{Value(1)}, {}}, std::nullopt, scope);
        // The registry reference was taken before the case changed the account, as for a window
        // that keeps the registry it started with.
        EXPECT_EQ(accept_ui_command(c.closed, account, registry, command), c.admitted);
    }
}

}  // namespace
}  // namespace lorvane::shell
