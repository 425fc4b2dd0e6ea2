#include "ui/core/qt_event_loop.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <utility>

#include "ui/core/slot_guard.h"

namespace lorvane::ui {

namespace {

using runtime::LOOP_TASK_WHERE;

int timer_interval(std::chrono::milliseconds interval) {
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(interval.count(), 0, INT_MAX));
}

// A QTimer of the context behind the LoopTimer port. The context may delete
// the timer first (as its child); the QPointer, read on the GUI thread only,
// sees that.
class QtLoopTimer final : public runtime::LoopTimer {
public:
    QtLoopTimer(QObject* context, runtime::LoopTask on_timeout) {
        if (context == nullptr) return;
        timer_ = new QTimer(context);
        QObject::connect(timer_, &QTimer::timeout, timer_, guarded(LOOP_TASK_WHERE, std::move(on_timeout)));
    }
    ~QtLoopTimer() override { delete timer_.data(); }

    void start(std::chrono::milliseconds interval, bool repeating) override {
        if (timer_.isNull()) return;
        timer_->setSingleShot(!repeating);
        timer_->start(timer_interval(interval));
    }
    void stop() override {
        if (!timer_.isNull()) timer_->stop();
    }
    [[nodiscard]] bool active() const override { return !timer_.isNull() && timer_->isActive(); }

private:
    QPointer<QTimer> timer_;
};

}  // namespace

QtEventLoop::QtEventLoop(QObject* context) : receiver_(std::make_shared<Receiver>()) {
    if (context == nullptr) return;
    receiver_->context = context;
    // No context object: the connection is direct, so the receiver is emptied
    // inside the context's destructor, before Qt drops its queued tasks.
    destroyed_ = QObject::connect(context, &QObject::destroyed, guarded("event loop context", [receiver = receiver_] {
                                      const std::lock_guard hold(receiver->lock);
                                      receiver->context = nullptr;
                                  }));
}

QtEventLoop::~QtEventLoop() {
    {
        const std::lock_guard hold(receiver_->lock);
        receiver_->context = nullptr;
    }
    QObject::disconnect(destroyed_);
}

void QtEventLoop::post(runtime::LoopTask task) {
    {
        const std::lock_guard hold(receiver_->lock);
        if (receiver_->context != nullptr) {
            QMetaObject::invokeMethod(receiver_->context, guarded(LOOP_TASK_WHERE, std::move(task)),
                                      Qt::QueuedConnection);
            return;
        }
    }
    // Dropped: the task's captures go with the parameter, outside the lock.
}

void QtEventLoop::post_after(std::chrono::milliseconds delay, runtime::LoopTask task) {
    QObject* const target = context();
    if (target == nullptr) return;
    QTimer::singleShot(timer_interval(delay), target, guarded(LOOP_TASK_WHERE, std::move(task)));
}

std::unique_ptr<runtime::LoopTimer> QtEventLoop::make_timer(runtime::LoopTask on_timeout) {
    return std::make_unique<QtLoopTimer>(context(), std::move(on_timeout));
}

double QtEventLoop::monotonic() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QObject* QtEventLoop::context() const {
    const std::lock_guard hold(receiver_->lock);
    return receiver_->context;
}

}  // namespace lorvane::ui
