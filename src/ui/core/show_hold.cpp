/*
 * Both a direct release() and the grace timer end in release(), and a cleared holding_ makes
 * whichever comes second do nothing.
 */
#include "ui/core/show_hold.h"

#include <QTimer>

#include <utility>

#include "ui/core/slot_guard.h"

namespace lorvane::ui {

ShowHold::ShowHold(QObject* parent, std::function<void()> show, int grace_ms)
    : QObject(parent), show_(std::move(show)), grace_(new QTimer(this)) {
    grace_->setSingleShot(true);
    grace_->setInterval(grace_ms);
    connect(grace_, &QTimer::timeout, this, guarded("held dialog", [this] { release(); }));
}

bool ShowHold::hold_show() {
    if (!holding_) return false;
    // Only the first held show starts the timer, as another start() would begin the grace period
    // anew.
    if (!wanted_) {
        wanted_ = true;
        grace_->start();
    }
    return true;
}

void ShowHold::release() {
    if (!holding_) return;
    holding_ = false;
    grace_->stop();
    if (wanted_) show_();
}

void ShowHold::abandon() {
    holding_ = false;
    grace_->stop();
}

}  // namespace lorvane::ui
