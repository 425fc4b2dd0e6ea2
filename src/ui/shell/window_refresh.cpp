// The window's scheduled refreshes: the keyed queue over the account lane,
// the pending-upload check, the two publication ticks, and the local refresh
// with its local-data check.
#include <QPointer>
#include <QTimer>

#include <utility>

#include "features/shell/local_refresh.h"
#include "features/shell/refresh_queue.h"
#include "runtime/versions/domain_changes.h"
#include "store/history/history_snapshot.h"
#include "store/persistent_data.h"
#include "ui/advisor/advisor_page.h"
#include "ui/core/latest_calculation.h"
#include "ui/core/slot_guard.h"
#include "ui/onboarding/onboarding.h"
#include "ui/shell/window.h"
#include "ui/shell/window_sync.h"

namespace lorvane::ui {

std::vector<std::string> Window::scheduled_refreshes() const {
    return refresh_queue_ ? refresh_queue_->keys() : std::vector<std::string>{};
}

void Window::_queue_scheduled_refresh(const std::string& key, std::function<void()> refresh) {
    if (closed_) return;
    if (!refresh_queue_) {
        // Queued during construction, before the queue exists: enqueue once
        // the constructor has returned.
        QTimer::singleShot(0, this, guarded("scheduled refresh", [this, key, refresh = std::move(refresh)] {
                               if (!closed_) _queue_scheduled_refresh(key, refresh);
                           }));
        return;
    }
    refresh_queue_->queue(key, std::move(refresh));
}

void Window::_drain_scheduled_refreshes() {
    if (refresh_queue_) refresh_queue_->drain();
}

void Window::_background_sync() {
    if (closed_) return;
    if (store_->pending_masks(1).empty()) return;
    QPointer<Window> self(this);
    _queue_scheduled_refresh(std::string(shell::REFRESH_LIVE_UPLOAD), [self] {
        if (self) self->sync_uploads();
    });
}

void Window::_snapshot_refresh() {
    calculate();
    QPointer<Window> self(this);
    _queue_scheduled_refresh(std::string(shell::REFRESH_PUBLIC), [self] {
        if (self) self->sync_card_collection();
    });
    _queue_scheduled_refresh(std::string(shell::REFRESH_OBSERVER), [self] {
        if (self) self->load_premium();
    });
}

void Window::_personal_snapshot_refresh() {
    QPointer<Window> self(this);
    _queue_scheduled_refresh(std::string(shell::REFRESH_FEALT_CIRCLE), [self] {
        if (self) self->refresh_fealt_circle();
    });
}

void Window::read_local_history() {
    if (history_page_ != nullptr) {
        const StallNote note("history sources");
        refresh_history_sources();
    }
    const auto snapshot = store_->snapshot();
    personal_ = snapshot->personal;
    personal_stamp_ = snapshot->revision;
    rendered_history_stamps_ = std::make_pair(snapshot->revision, snapshot->exclusion_revision);
}

void Window::refresh_local() {
    // After the registry's record commands still running, on their records.
    if (sync_port_->defer_refresh()) return;
    {
        const StallNote note("history read");
        read_local_history();
    }
    {
        const StallNote note("record list");
        refresh_record_list();
    }
    {
        const StallNote note("follow table");
        _refresh_follow_table_later();
    }
    {
        const StallNote note("advisor calculate");
        calculate();
    }
    const StallNote note("players");
    refresh_players();
}

void Window::refresh_local_start() {
    read_local_history();
    after_first_paint("history records", [this] { refresh_record_list(); });
    _refresh_follow_table();
    // The program's window paints first and then applies its first
    // recommendations (a calculation over many records ends after the first
    // paint all the same).
    if (options_.defer_hidden_pages) {
        after_first_paint("advisor calculate", [this] { calculate(); });
    } else {
        calculate();
    }
    refresh_players();
}

void Window::_local_data_changed() {
    if (closed_) return;
    const auto snapshot = store_->snapshot();
    const runtime::HistoryStamps current{snapshot->revision, snapshot->exclusion_revision};
    const shell::LocalDataPlan plan = shell::local_data_plan(*change_router_, rendered_history_stamps_, current);
    if (!plan.changed) return;
    if (advisor_page_ != nullptr) {
        if (plan.invalidate_advisor && advisor_page_->advisor_calculation() != nullptr) {
            advisor_page_->advisor_calculation()->invalidate();
        }
        if (plan.invalidate_variations && advisor_page_->variation_calculation() != nullptr) {
            advisor_page_->variation_calculation()->invalidate();
        }
    }
    // While the new universe's setup dialog is open, accepting it refreshes.
    if (history_setup_) return;
    QPointer<Window> self(this);
    _queue_scheduled_refresh(std::string(shell::REFRESH_LOCAL_STATE), [self] {
        if (self) self->refresh_local();
    });
}

}  // namespace lorvane::ui
