/*
 * Holds steps back until the window has painted, then runs them in turn. Release comes from
 * whichever is first: the paint filter, the timer that first_turn() starts, or first_turn() itself
 * when there is no paint to wait for. released_ makes the later ones do nothing. running_ means a
 * run_next() is queued or a step is being run, so add() must not start a second chain.
 */
#include "ui/shell/first_paint_queue.h"

#include <QEvent>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>

#include <utility>

#include "ui/core/slot_guard.h"

namespace lorvane::ui {

FirstPaintQueue::FirstPaintQueue(QWidget& window, QWidget* painted)
    : QObject(&window), window_(window), painted_(painted), wait_(new QTimer(this)) {
    wait_->setSingleShot(true);
    wait_->setInterval(FIRST_PAINT_WAIT_MS);
    connect(wait_, &QTimer::timeout, this, guarded("first paint wait", [this] { release(); }));
    if (painted_) painted_->installEventFilter(this);
    // Queued, so the code that constructs the queue can still add steps and show the window before
    // its visibility is tested.
    QMetaObject::invokeMethod(this, guarded("first paint queue", [this] { first_turn(); }), Qt::QueuedConnection);
}

void FirstPaintQueue::add(std::string where, std::function<void()> step) {
    steps_.push_back(Step{std::move(where), std::move(step)});
    if (released_ && !running_) {
        running_ = true;
        QMetaObject::invokeMethod(this, guarded("first paint queue", [this] { run_next(); }), Qt::QueuedConnection);
    }
}

void FirstPaintQueue::first_turn() {
    if (released_) return;
    // Nobody shows this window: there is no paint to wait for, and the
    // steps run now, in this turn, as the 0 ms steps they stand for would.
    if (!window_.isVisible() || !painted_) {
        released_ = true;
        if (painted_) painted_->removeEventFilter(this);
        running_ = true;
        // The deque is tested again after each step, so a step added by a running one still runs
        // in this turn.
        while (!steps_.empty()) {
            Step step = std::move(steps_.front());
            steps_.pop_front();
            run_guarded(step.where.c_str(), step.run);
        }
        running_ = false;
        return;
    }
    wait_->start();
}

bool FirstPaintQueue::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && watched == painted_ && !released_) {
        watched->removeEventFilter(this);
        // Queued: the steps begin once this paint and its flush are done.
        QMetaObject::invokeMethod(this, guarded("first paint queue", [this] { release(); }), Qt::QueuedConnection);
    }
    return false;
}

void FirstPaintQueue::release() {
    if (released_) return;
    released_ = true;
    wait_->stop();
    if (painted_) painted_->removeEventFilter(this);
    if (!steps_.empty() && !running_) {
        running_ = true;
        run_next();
    }
}

void FirstPaintQueue::run_next() {
    if (steps_.empty()) {
        running_ = false;
        return;
    }
    // Taken off the deque before it runs, because the step may itself call add().
    Step step = std::move(steps_.front());
    steps_.pop_front();
    run_guarded(step.where.c_str(), step.run);
    // Clearing running_ here, without one more empty turn, lets the next add() queue a turn of its
    // own.
    if (steps_.empty()) {
        running_ = false;
        return;
    }
    QMetaObject::invokeMethod(this, guarded("first paint queue", [this] { run_next(); }), Qt::QueuedConnection);
}

}  // namespace lorvane::ui
