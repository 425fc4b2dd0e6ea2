// The window's side of the Global Stats ledger: the Global snapshot it hands
// the ledger and the players whose recorded games it can show.
#include <span>

#include "ui/catalog/ledger/global_stats_ledger.h"
#include "ui/core/slot_guard.h"
#include "ui/shell/window.h"
#include "ui/shell/window_ports.h"

namespace lorvane::ui {

void Window::_refresh_global_ledger() {
    if (global_ledger_ != nullptr) {
        const StallNote note("ledger snapshot");
        const Value snapshot = global_snapshot();
        if (!global_ledger_->snapshot().same(snapshot)) global_ledger_->set_snapshot(snapshot);
    }
    const StallNote note("catalog snapshot");
    _set_catalog_global_snapshot();
}

void Window::_set_ledger_players(const Value& user, const Value& personal, const Value& records,
                                 const Value& entries) {
    if (global_ledger_ == nullptr) return;
    const auto items = [](const Value& value) -> std::span<const Value> {
        if (value.is_sequence()) return value.items();
        return {};
    };
    global_ledger_->set_players(user, items(personal), items(records), items(entries));
}

void WindowDomainPlanPort::refresh_global_ledger() { window_._refresh_global_ledger(); }

}  // namespace lorvane::ui
