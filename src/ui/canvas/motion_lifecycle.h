#pragma once

// MotionLifecycleController: decorative motion (animations and recurring
// timers) of one widget runs only while that widget can be seen, its windows
// are not minimized and, unless the widget opts out, the application is the
// active one. An interrupted finite transition settles in its final state
// and never replays; recurring motion resumes by itself. The controller keeps
// no timer of its own: it reacts to events and to its owner's sync calls.

#include <QAbstractAnimation>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QTimer;
class QWidget;

namespace lorvane::ui {

inline constexpr const char* TIMER_NOT_OWNED = "Timer is not owned by this motion controller";

class MotionLifecycleController : public QObject {
    Q_OBJECT

public:
    using Predicate = std::function<bool()>;
    using Action = std::function<void()>;

    // The controller is a child of the surface; empty predicates answer true.
    explicit MotionLifecycleController(QWidget* surface, Predicate enabled = {}, bool require_app_active = true,
                                       Action on_inactive = {});

    [[nodiscard]] bool is_active() const;
    // Registers an animation once; the default settle moves it to its end.
    QAbstractAnimation* watch_animation(QAbstractAnimation* animation, Action settle = {});
    // Registers a timer, or replaces its wanted predicate, then syncs.
    QTimer* watch_timer(QTimer* timer, Predicate wanted = {});
    // Starts a registered timer afresh when it may run, else stops it.
    void restart_timer(QTimer* timer);
    // Applies the rules now.
    void sync();
    // The same, ignoring the arguments of the signal it is connected to.
    template <class First, class... Rest>
    void sync(First&&, Rest&&...) {
        sync();
    }

    [[nodiscard]] const std::vector<QPointer<QWidget>>& watched_windows() const noexcept { return watched_; }

Q_SIGNALS:
    void _structureChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct WatchedAnimation {
        QPointer<QAbstractAnimation> animation;
        Action settle;
        bool resume = false;
    };
    struct WatchedTimer {
        QPointer<QTimer> timer;
        Predicate wanted;
    };

    void rewatch();
    void apply_sync();
    void animation_state_changed(QAbstractAnimation* animation, QAbstractAnimation::State state);
    [[nodiscard]] bool wanted(const WatchedTimer& entry) const;

    QPointer<QWidget> surface_;
    Predicate enabled_;
    bool require_app_active_ = true;
    Action on_inactive_;
    std::vector<QPointer<QWidget>> watched_;
    std::vector<WatchedAnimation> animations_;
    std::vector<WatchedTimer> timers_;
    bool syncing_ = false;
    bool active_ = false;
};

}  // namespace lorvane::ui
