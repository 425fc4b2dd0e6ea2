#pragma once

// The main window's admission rule for named commands.

namespace lorvane::account {
class AccountStateStore;
}

namespace lorvane::runtime {
class ClientCommand;
class DatasetVersionRegistry;
}  // namespace lorvane::runtime

namespace lorvane::shell {

// True only while the window is open, the account session is active and the
// command carries a scope equal to the registry's scope taken now. Never
// raises: a command without a scope, or a registry whose scope cannot be
// read, is refused.
[[nodiscard]] bool accept_ui_command(bool window_closed, const account::AccountStateStore& account,
                                     const runtime::DatasetVersionRegistry& registry,
                                     const runtime::ClientCommand& command) noexcept;

}  // namespace lorvane::shell
