#pragma once

// WindowCommands: how the main window's widget intents become admitted named
// commands. It makes the window's command router, whose guard admits a
// command only while the window is open, the account session is active and
// the command's scope is the registry's scope now; the GUI-thread command
// bridge bound to the registry's scope as it is at construction; and the
// desktop command table ("ui.page" and every "app." intent, whose owners come
// from the window's intent table). A refused or failed command shows
// UNABLE_TO_COMPLETE_ACTION followed by its error in the status line.

#include <QPointer>

#include <functional>
#include <memory>

#include "ui/core/command_bridge.h"

class QLabel;
class QObject;

namespace lorvane::account {
class AccountStateStore;
}

namespace lorvane::runtime {
class ClientCommandRouter;
class DatasetVersionRegistry;
}  // namespace lorvane::runtime

namespace lorvane::ui {

class DesktopCommandHost;
class WindowIntents;

struct WindowCommandsSetup {
    // The window: parent of the bridge, and the commands live as long as it.
    QObject* window = nullptr;
    std::shared_ptr<runtime::DatasetVersionRegistry> registry;
    std::shared_ptr<account::AccountStateStore> account;
    // Whether the window is closed.
    std::function<bool()> closed;
    // Selects the page stack's index.
    std::function<void(int)> set_page;
    // The status line, null before the chrome exists.
    std::function<QLabel*()> status_label;
    // Outlives the commands object.
    WindowIntents* intents = nullptr;
};

class WindowCommands {
public:
    // GUI thread. A setup without window, registry, account store, functions
    // or intent table is a TypeError; the table's installation errors pass
    // through.
    explicit WindowCommands(WindowCommandsSetup setup);
    // Closes the router.
    ~WindowCommands();
    WindowCommands(const WindowCommands&) = delete;
    WindowCommands& operator=(const WindowCommands&) = delete;

    [[nodiscard]] const std::shared_ptr<runtime::ClientCommandRouter>& router() const noexcept { return router_; }
    // Null once the window is gone.
    [[nodiscard]] UiCommandBridge* bridge() const noexcept { return bridge_.data(); }
    [[nodiscard]] WindowIntents& intents() const noexcept { return *setup_.intents; }
    // The window as the desktop command table sees it.
    [[nodiscard]] DesktopCommandHost& host() const;

    // Stops every command for good. Repeating it is harmless.
    void close();

private:
    class Host;

    void command_failed(const runtime::CommandFailed& failure) const;

    WindowCommandsSetup setup_;
    std::shared_ptr<runtime::ClientCommandRouter> router_;
    QPointer<UiCommandBridge> bridge_;
    std::unique_ptr<Host> host_;
    QMetaObject::Connection failed_connection_;
};

}  // namespace lorvane::ui
