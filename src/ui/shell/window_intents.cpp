#include "ui/shell/window_intents.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include "base/error.h"

namespace lorvane::ui {

namespace {

std::optional<std::size_t> declared_index(std::string_view method) {
    const auto* found = std::find_if(DESKTOP_INPUT_ARITY.begin(), DESKTOP_INPUT_ARITY.end(),
                                     [method](const DesktopInput& input) { return input.method == method; });
    if (found == DESKTOP_INPUT_ARITY.end()) return std::nullopt;
    return static_cast<std::size_t>(found - DESKTOP_INPUT_ARITY.begin());
}

std::string app_command(std::string_view method) { return std::string(APP_COMMAND_PREFIX) + std::string(method); }

}  // namespace

// The owners by table row. GUI thread only, like the commands that read it.
struct WindowIntents::Table {
    std::array<DesktopCommandHost::Intent, DESKTOP_INPUT_ARITY.size()> owners;
};

WindowIntents::WindowIntents() : table_(std::make_shared<Table>()) {}

void WindowIntents::bind(std::string_view method, DesktopCommandHost::Intent intent) {
    const std::optional<std::size_t> index = declared_index(method);
    if (!index) throw ValueError(std::string(UNDECLARED_WINDOW_INTENT) + std::string(method));
    if (!intent) throw TypeError(std::string(runtime::EXPECTED_COMMAND_OWNER));
    DesktopCommandHost::Intent& owner = table_->owners[*index];
    if (owner) throw ValueError(std::string(runtime::DUPLICATE_COMMAND_OWNER) + app_command(method));
    owner = std::move(intent);
}

DesktopCommandHost::Intent WindowIntents::intent(std::string_view method) const {
    const std::optional<std::size_t> index = declared_index(method);
    if (!index) return {};
    return [table = table_, index = *index](const CommandArguments& arguments) -> Value {
        // A copy, so the owner's captures stay alive while it runs.
        const DesktopCommandHost::Intent owner = table->owners[index];
        if (!owner) {
            throw StateError(std::string(runtime::COMMAND_HAS_NO_OWNER) +
                             app_command(DESKTOP_INPUT_ARITY[index].method));
        }
        return owner(arguments);
    };
}

std::vector<std::string> WindowIntents::unbound() const {
    std::vector<std::string> methods;
    for (std::size_t i = 0; i < DESKTOP_INPUT_ARITY.size(); ++i) {
        if (!table_->owners[i]) methods.emplace_back(DESKTOP_INPUT_ARITY[i].method);
    }
    return methods;
}

}  // namespace lorvane::ui
