// The window's side of the Global Stats ledger: the Global snapshot it hands
// the ledger and the players whose recorded games it can show.
#include <span>
#include <vector>

#include "features/fealt/state/fealt_state.h"
#include "ui/catalog/ledger/global_stats_ledger.h"
#include "ui/shell/window.h"
#include "ui/shell/window_ports.h"

namespace lorvane::ui {

void Window::_refresh_global_ledger() {
    if (global_ledger_ != nullptr) {
        const Value snapshot = global_snapshot();
        if (!global_ledger_->snapshot().same(snapshot)) global_ledger_->set_snapshot(snapshot);
    }
    _set_catalog_global_snapshot();
}

void Window::refresh_players() {
    if (global_ledger_ == nullptr) return;
    std::vector<Value> shared;
    std::vector<Value> fealted;
    if (fealt_state_) {
        const fealt::FealtSnapshotPtr fealt = fealt_state_->snapshot();
        if (fealt) {
            if (fealt->records().is_sequence()) shared = fealt->records().items();
            if (fealt->friends().is_sequence()) fealted = fealt->friends().items();
        }
    }
    global_ledger_->set_players(user(), personal_, shared, fealted);
}

void WindowDomainPlanPort::refresh_global_ledger() { window_._refresh_global_ledger(); }

}  // namespace lorvane::ui
