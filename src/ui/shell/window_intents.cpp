/*
 * Keeps one handler slot for each row of a table of declared methods and routes calls by row
 * index. bind() fills an empty slot once. intent() gives out a closure that shares the slots and
 * looks into its own only when it is called, so it can be taken before the handler is bound.
 * unbound() and require_owners() read the same slots to find rows that are still empty.
 */
#include "ui/shell/window_intents.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "base/error.h"

namespace lorvane::ui {

namespace {

std::string app_command(std::string_view method) { return std::string(APP_COMMAND_PREFIX) + std::string(method); }

}  // namespace

// The owners by table row. GUI thread only, like the commands that read it.
struct WindowIntents::Table {
    std::span<const DesktopInput> inputs;
    std::vector<DesktopCommandHost::Intent> owners;

    // Takes the first row with the name, so names have to be unique: a repeated row could not be
    // bound and require_owners() would keep failing.
    [[nodiscard]] std::optional<std::size_t> index_of(std::string_view method) const {
        const auto found = std::find_if(inputs.begin(), inputs.end(),
                                        [method](const DesktopInput& input) { return input.method == method; });
        if (found == inputs.end()) return std::nullopt;
        return static_cast<std::size_t>(found - inputs.begin());
    }
};

WindowIntents::WindowIntents() : WindowIntents(DESKTOP_INPUT_ARITY) {}

// The owners get the size of the table and keep it, so row i of both belongs together. The span
// does not copy the rows.
WindowIntents::WindowIntents(std::span<const DesktopInput> table)
    : table_(std::make_shared<Table>(Table{table, std::vector<DesktopCommandHost::Intent>(table.size())})) {}

// The checks come before the slot is written, so a bind that throws leaves the earlier owner in
// place.
void WindowIntents::bind(std::string_view method, DesktopCommandHost::Intent intent) {
    const std::optional<std::size_t> index = table_->index_of(method);
    if (!index) throw ValueError(std::string(UNDECLARED_WINDOW_INTENT) + std::string(method));
    if (!intent) throw TypeError(std::string(runtime::EXPECTED_COMMAND_OWNER));
    DesktopCommandHost::Intent& owner = table_->owners[*index];
    if (owner) throw ValueError(std::string(runtime::DUPLICATE_COMMAND_OWNER) + app_command(method));
    owner = std::move(intent);
}

DesktopCommandHost::Intent WindowIntents::intent(std::string_view method) const {
    const std::optional<std::size_t> index = table_->index_of(method);
    if (!index) return {};
    return [table = table_, index = *index](const CommandArguments& arguments) -> Value {
        // A copy, so the owner's captures stay alive while it runs.
        const DesktopCommandHost::Intent owner = table->owners[index];
        if (!owner) {
            throw StateError(std::string(runtime::COMMAND_HAS_NO_OWNER) + app_command(table->inputs[index].method));
        }
        return owner(arguments);
    };
}

std::vector<std::string> WindowIntents::unbound() const {
    std::vector<std::string> methods;
    for (std::size_t i = 0; i < table_->inputs.size(); ++i) {
        if (!table_->owners[i]) methods.emplace_back(table_->inputs[i].method);
    }
    return methods;
}

void WindowIntents::require_owners() const {
    const std::vector<std::string> missing = unbound();
    if (!missing.empty()) throw ValueError(std::string(MISSING_DECLARED_OWNER) + missing.front());
}

}  // namespace lorvane::ui
