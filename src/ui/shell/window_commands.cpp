/*
 * Joins the bridge, the router and the command table into one path: a command enters by the
 * bridge, the router's guard accepts or refuses it, and the table's operation reaches the window
 * through Host. The constructor builds them in the order in which each needs the one before.
 * Failures return by the bridge's signal and end in the status line.
 */
#include "ui/shell/window_commands.h"

#include <QLabel>
#include <QObject>
#include <QString>

#include <string>
#include <utility>

#include "account/session/account_state_store.h"
#include "base/error.h"
#include "features/shell/command_admission.h"
#include "runtime/commands/command_router.h"
#include "runtime/versions/dataset_registry.h"
#include "ui/core/desktop_commands.h"
#include "ui/core/slot_guard.h"
#include "ui/shell/window_intents.h"

namespace lorvane::ui {

// The window as the desktop command table sees it.
class WindowCommands::Host final : public DesktopCommandHost {
public:
    explicit Host(WindowCommands& commands) : commands_(commands) {}

    QObject* host_object() override { return commands_.setup_.window; }
    Intent intent(std::string_view method) override { return commands_.setup_.intents->intent(method); }
    void set_page(int index) override { commands_.setup_.set_page(index); }
    [[nodiscard]] UiCommandBridge* ui_commands() const override { return commands_.bridge_.data(); }
    void set_ui_commands(UiCommandBridge* /*bridge*/) override {
        // The window's bridge is made with the commands and never replaced.
    }

private:
    WindowCommands& commands_;
};

WindowCommands::WindowCommands(WindowCommandsSetup setup) : setup_(std::move(setup)) {
    // Everything is tested before anything is made, so a refused setup leaves no bridge behind on
    // the window. The functions are tested too, since calling an empty std::function throws.
    if (setup_.window == nullptr || !setup_.registry || !setup_.account || !setup_.closed || !setup_.set_page ||
        !setup_.status_label || setup_.intents == nullptr) {
        throw TypeError("Window commands need the window, its registry, account store, functions and intents");
    }
    // The guard captures its own copies and not this object, because the router is shared and can
    // be held elsewhere for longer. closed() is asked anew for each command.
    router_ = std::make_shared<runtime::ClientCommandRouter>(
        [closed = setup_.closed, account = setup_.account,
         registry = setup_.registry](const runtime::ClientCommand& command) {
            return shell::accept_ui_command(closed(), *account, *registry, command);
        });
    // The window owns the bridge as its QObject parent; the QPointer member only watches it and
    // turns null when the window deletes it.
    bridge_ = new UiCommandBridge(router_, runtime::CommandScope::from_registry(*setup_.registry), setup_.window);
    host_ = std::make_unique<Host>(*this);
    install_desktop_commands(*host_, *router_);
    // The slot uses this object, but its context is the bridge, which can live longer. The
    // connection is therefore kept so that the destructor can cut it.
    failed_connection_ =
        QObject::connect(bridge_.data(), &UiCommandBridge::failed, bridge_.data(),
                         guarded("window command failure",
                                 [this](const runtime::CommandFailed& failure) { command_failed(failure); }));
}

DesktopCommandHost& WindowCommands::host() const { return *host_; }

WindowCommands::~WindowCommands() {
    // Cut first, so no failure raised while closing reaches a half-destroyed object. It does no
    // harm if the bridge is already gone.
    QObject::disconnect(failed_connection_);
    close();
}

void WindowCommands::close() { router_->close(); }

// A failure can arrive late: after closing it is dropped, and before the status line exists there
// is nowhere to show it. The label is asked for each time for that reason.
void WindowCommands::command_failed(const runtime::CommandFailed& failure) const {
    if (setup_.closed()) return;
    QLabel* status = setup_.status_label();
    if (status == nullptr) return;
    // Errors carry outside text: never markup.
    status->setTextFormat(Qt::PlainText);
    status->setText(QString::fromStdString(std::string(UNABLE_TO_COMPLETE_ACTION) + failure.error));
}

}  // namespace lorvane::ui
