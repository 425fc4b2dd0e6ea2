#pragma once

// WindowIntents: the owners of the main window's declared intents (the
// methods of DESKTOP_INPUT_ARITY). The commands are installed before the
// pages that own most intents are built, so the table hands out a forwarder
// for every declared method at once and each owner binds its handler later;
// a forwarder dispatched before its owner arrived fails with the router's
// "no declared owner" text. Once the window is built every method has its
// owner (require_owners).

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/core/desktop_commands.h"

namespace lorvane::ui {

// ValueError of a bind for a method the table does not declare, followed by
// the method name.
inline constexpr std::string_view UNDECLARED_WINDOW_INTENT = "Undeclared window intent: ";

class WindowIntents {
public:
    // The owners of DESKTOP_INPUT_ARITY's methods, or of another table's
    // (which must outlive the object and its forwarders).
    WindowIntents();
    explicit WindowIntents(std::span<const DesktopInput> table);
    WindowIntents(const WindowIntents&) = delete;
    WindowIntents& operator=(const WindowIntents&) = delete;

    // The handler of a declared method, by the unit that owns it. An
    // undeclared method is UNDECLARED_WINDOW_INTENT + method, an empty
    // handler EXPECTED_COMMAND_OWNER (TypeError), a second owner
    // DUPLICATE_COMMAND_OWNER + "app." + method (both ValueError).
    void bind(std::string_view method, DesktopCommandHost::Intent intent);

    // For a declared method, a forwarder to its owner at dispatch (while none
    // is bound, StateError COMMAND_HAS_NO_OWNER + "app." + method); an empty
    // function for anything else. Forwarders may outlive the table.
    [[nodiscard]] DesktopCommandHost::Intent intent(std::string_view method) const;

    // The declared methods without an owner, in table order.
    [[nodiscard]] std::vector<std::string> unbound() const;
    // Every declared method has its owner; otherwise ValueError
    // MISSING_DECLARED_OWNER + the first method without one.
    void require_owners() const;

private:
    struct Table;
    std::shared_ptr<Table> table_;
};

}  // namespace lorvane::ui
