/*
 * Starts and stops the timers and animations registered for one surface widget by a single test,
 * is_active(). Visibility, window-state and parent events, application state changes and owner
 * calls lead to sync(), which applies that test to every entry. While it runs, syncing_ blocks
 * re-entry and keeps the controller's own starts and stops from being taken for the owner's.
 * rewatch() rebuilds the list of windows the test depends on, at construction and after the
 * surface is shown or given a new parent.
 */
#include "ui/canvas/motion_lifecycle.h"

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QScopeGuard>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include "base/error.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {

MotionLifecycleController::MotionLifecycleController(QWidget* surface, Predicate enabled, bool require_app_active,
                                                     Action on_inactive)
    : QObject(surface),
      surface_(surface),
      enabled_(std::move(enabled)),
      require_app_active_(require_app_active),
      on_inactive_(std::move(on_inactive)) {
    if (surface != nullptr) surface->installEventFilter(this);
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()); application != nullptr) {
        connect(application, &QGuiApplication::applicationStateChanged, this,
                guarded("motion application state", [this](Qt::ApplicationState) { sync(); }));
    }
    // Queued so that rewatch() does not add and remove event filters while the event that asked
    // for it is still being delivered.
    connect(this, &MotionLifecycleController::_structureChanged, this, guarded("motion rewatch", [this] {
                rewatch();
                sync();
            }),
            Qt::QueuedConnection);
    // The window list must exist before the first sync, because is_active() reads it.
    rewatch();
    sync();
}

bool MotionLifecycleController::is_active() const {
    if (!surface_ || !surface_->isVisible()) return false;
    if (enabled_ && !enabled_()) return false;
    for (const QPointer<QWidget>& window : watched_) {
        // A destroyed window leaves a null entry, which counts as not visible and holds motion off
        // until rewatch() replaces the list.
        if (!window || !window->isVisible() || window->isMinimized()) return false;
    }
    // Asked directly because watched_ leaves the surface out when it is its own window.
    if (surface_->window()->isMinimized()) return false;
    if (require_app_active_ && QGuiApplication::applicationState() != Qt::ApplicationActive) return false;
    return true;
}

void MotionLifecycleController::rewatch() {
    std::vector<QPointer<QWidget>> next;
    auto add = [&next](QWidget* widget) {
        if (widget == nullptr) return;
        if (std::any_of(next.begin(), next.end(), [widget](const QPointer<QWidget>& entry) {
                return entry.data() == widget;
            })) {
            return;
        }
        next.emplace_back(widget);
    };
    if (surface_) {
        add(surface_->window());
        // Climbs the parents because the proxy usually embeds an ancestor of the surface, not the
        // surface itself.
        for (QWidget* widget = surface_.data(); widget != nullptr; widget = widget->parentWidget()) {
            QGraphicsProxyWidget* proxy = widget->graphicsProxyWidget();
            if (proxy == nullptr || proxy->scene() == nullptr) continue;
            const QList<QGraphicsView*> views = proxy->scene()->views();
            for (QGraphicsView* view : views) {
                // Both are needed: a view can be hidden, for example on another tab, while its
                // window stays visible.
                add(view);
                add(view->window());
            }
        }
        // The surface has had its own filter since construction. Listing it here would let a later
        // rewatch remove that filter.
        std::erase_if(next, [this](const QPointer<QWidget>& entry) { return entry.data() == surface_.data(); });
    }
    for (const QPointer<QWidget>& old : watched_) {
        if (!old) continue;
        const bool kept = std::any_of(next.begin(), next.end(),
                                      [&old](const QPointer<QWidget>& entry) { return entry.data() == old.data(); });
        if (!kept) old->removeEventFilter(this);
    }
    // For a window that was already watched, Qt moves the existing filter and does not add a
    // second one.
    for (const QPointer<QWidget>& window : next) window->installEventFilter(this);
    watched_ = std::move(next);
}

QAbstractAnimation* MotionLifecycleController::watch_animation(QAbstractAnimation* animation, Action settle) {
    if (animation == nullptr) return animation;
    for (const WatchedAnimation& entry : animations_) {
        // A repeated registration keeps the first settle action, whereas watch_timer() replaces
        // its predicate.
        if (entry.animation.data() == animation) return animation;
    }
    if (!settle) {
        // The weak pointer lets the stored action outlive the animation. The end time exists only
        // for finite animations, and apply_sync() settles only those.
        QPointer<QAbstractAnimation> weak(animation);
        settle = [weak] {
            if (weak) weak->setCurrentTime(weak->totalDuration());
        };
    }
    // A looping animation its owner has already started resumes like one
    // started after registering.
    const bool running_loop = animation->loopCount() < 0 && animation->state() != QAbstractAnimation::Stopped;
    animations_.push_back({QPointer<QAbstractAnimation>(animation), std::move(settle), running_loop});
    connect(animation, &QAbstractAnimation::stateChanged, this,
            guarded("motion animation state", [this, animation](QAbstractAnimation::State state,
                                                                QAbstractAnimation::State) {
                animation_state_changed(animation, state);
            }));
    // QPointer entries are already null when destroyed is emitted, so the null test finds the
    // right one.
    connect(animation, &QObject::destroyed, this, [this] {
        std::erase_if(animations_, [](const WatchedAnimation& entry) { return entry.animation.isNull(); });
    });
    return animation;
}

QTimer* MotionLifecycleController::watch_timer(QTimer* timer, Predicate wanted) {
    if (timer == nullptr) return timer;
    auto found = std::find_if(timers_.begin(), timers_.end(),
                              [timer](const WatchedTimer& entry) { return entry.timer.data() == timer; });
    if (found != timers_.end()) {
        // Only the predicate changes, so each timer keeps a single destroyed connection.
        found->wanted = std::move(wanted);
    } else {
        timers_.push_back({QPointer<QTimer>(timer), std::move(wanted)});
        connect(timer, &QObject::destroyed, this, [this] {
            std::erase_if(timers_, [](const WatchedTimer& entry) { return entry.timer.isNull(); });
        });
    }
    sync();
    return timer;
}

bool MotionLifecycleController::wanted(const WatchedTimer& entry) const { return !entry.wanted || entry.wanted(); }

void MotionLifecycleController::restart_timer(QTimer* timer) {
    auto found = std::find_if(timers_.begin(), timers_.end(), [timer](const WatchedTimer& entry) {
        return timer != nullptr && entry.timer.data() == timer;
    });
    // A null timer ends here too, since the search never matches it.
    if (found == timers_.end()) throw MissingKeyError(TIMER_NOT_OWNED);
    if (is_active() && wanted(*found)) {
        // start() on a running timer begins its interval again, which apply_sync() takes care not
        // to do.
        timer->start();
    } else {
        timer->stop();
    }
}

void MotionLifecycleController::sync() {
    if (syncing_) return;
    syncing_ = true;
    // Clears the flag even when a callback throws; left set, it would turn every later sync into a
    // no-op.
    const auto clear = qScopeGuard([this] { syncing_ = false; });
    apply_sync();
}

void MotionLifecycleController::apply_sync() {
    const bool active = is_active();
    const bool was_active = active_;
    active_ = active;
    // Fires only on the change from active to inactive. active_ starts false, so a controller that
    // begins inactive does not call it.
    if (was_active && !active && on_inactive_) on_inactive_();

    // Copied because predicates and callbacks may register or destroy entries during the loop.
    const std::vector<WatchedTimer> timers = timers_;
    for (const WatchedTimer& entry : timers) {
        if (!entry.timer) continue;
        if (active && wanted(entry)) {
            // A running timer is left alone: one with 900 of its 1000 ms gone still fires in 100
            // ms, however often sync() is called.
            if (!entry.timer->isActive()) entry.timer->start();
        } else {
            entry.timer->stop();
        }
    }

    const std::vector<WatchedAnimation> animations = animations_;
    for (const WatchedAnimation& entry : animations) {
        QAbstractAnimation* animation = entry.animation.data();
        if (animation == nullptr) continue;
        const bool loops = animation->loopCount() < 0;
        if (active) {
            // resume is false for a loop its owner stopped, so only loops interrupted here, or
            // started while inactive, come back.
            if (loops && entry.resume && animation->state() == QAbstractAnimation::Stopped) animation->start();
        } else if (animation->state() != QAbstractAnimation::Stopped) {
            animation->stop();
            // A finite animation jumps to its end after the stop, while a loop stays where it was
            // until it starts again.
            if (!loops && entry.settle) entry.settle();
        }
    }
}

void MotionLifecycleController::animation_state_changed(QAbstractAnimation* animation,
                                                        QAbstractAnimation::State state) {
    // Changes made by apply_sync() must not touch resume, or stopping a loop for a hidden window
    // would look like the owner's wish.
    if (syncing_) return;
    if (animation->loopCount() < 0) {
        for (WatchedAnimation& entry : animations_) {
            if (entry.animation.data() == animation) entry.resume = state != QAbstractAnimation::Stopped;
        }
    }
    // An animation started while inactive is stopped at once. A loop has just had resume set, so
    // it starts when motion is allowed; a finite one settles.
    if (state == QAbstractAnimation::Running && !is_active()) sync();
}

bool MotionLifecycleController::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::ShowToParent:
        case QEvent::ParentChange: {
            auto body = [&] {
                sync();
                // The surface may now sit under other windows, so the list is rebuilt later; the
                // sync above still used the old one.
                if (watched == surface_.data()) Q_EMIT _structureChanged();
            };
            run_guarded("motion show", body);
            break;
        }
        case QEvent::Hide:
        case QEvent::HideToParent:
        case QEvent::WindowStateChange: {
            auto body = [&] { sync(); };
            run_guarded("motion hide", body);
            break;
        }
        default: break;
    }
    // The filter only observes; the base class returns false and the event goes on.
    return QObject::eventFilter(watched, event);
}

}  // namespace lorvane::ui
