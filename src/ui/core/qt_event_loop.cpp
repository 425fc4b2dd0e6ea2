#include "ui/core/qt_event_loop.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <utility>

#include "ui/core/slot_guard.h"

namespace lorvane::ui {

namespace {

using runtime::LOOP_TASK_WHERE;

int loop_timer_interval(std::chrono::milliseconds interval) {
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
    QtLoopTimer(const QtLoopTimer&) = delete;
    QtLoopTimer& operator=(const QtLoopTimer&) = delete;

    void start(std::chrono::milliseconds interval, bool repeating) override {
        if (timer_.isNull()) return;
        timer_->setSingleShot(!repeating);
        timer_->start(loop_timer_interval(interval));
    }
    void stop() override {
        if (!timer_.isNull()) timer_->stop();
    }
    [[nodiscard]] bool active() const override { return !timer_.isNull() && timer_->isActive(); }

private:
    QPointer<QTimer> timer_;
};

}  // namespace

std::deque<runtime::LoopTask> QtEventLoop::Receiver::detach() {
    const std::lock_guard hold(lock);
    context = nullptr;
    relay = nullptr;
    return std::exchange(tasks, {});
}

void QtEventLoop::Receiver::run_next() {
    runtime::LoopTask task;
    {
        const std::lock_guard hold(lock);
        if (tasks.empty()) return;
        task = std::move(tasks.front());
        tasks.pop_front();
    }
    run_guarded(LOOP_TASK_WHERE, task);
}

QtEventLoop::QtEventLoop(QObject* context)
    : receiver_(std::make_shared<Receiver>()), thread_(context != nullptr ? context->thread() : nullptr) {
    if (context == nullptr) return;
    auto* relay = new detail::LoopRelay(context);
    receiver_->context = context;
    receiver_->relay = relay;
    QObject::connect(relay, &detail::LoopRelay::taskWaiting, relay,
                     guarded(LOOP_TASK_WHERE, [receiver = receiver_] { receiver->run_next(); }),
                     Qt::QueuedConnection);
    // No context object: the connection is direct, so the receiver is emptied
    // inside the context's destructor, before its children (the relay) go.
    destroyed_ = QObject::connect(context, &QObject::destroyed, guarded("event loop context", [receiver = receiver_] {
                                      (void)receiver->detach();
                                  }));
}

QtEventLoop::~QtEventLoop() {
    std::deque<runtime::LoopTask> dropped;
    {
        // While the lock is held the context cannot get past its destroyed
        // signal, so the relay still lives. The loop may end on a worker (the
        // last holder of a lane's state) or inside one of its own tasks: the
        // relay is deleted later, on its own thread.
        const std::lock_guard hold(receiver_->lock);
        if (receiver_->relay != nullptr) receiver_->relay->deleteLater();
        receiver_->context = nullptr;
        receiver_->relay = nullptr;
        dropped = std::exchange(receiver_->tasks, {});
    }
    // Off the context's thread the connection stays: it only empties an
    // already empty receiver when the context goes.
    if (QThread::currentThread() == thread_) QObject::disconnect(destroyed_);
}

void QtEventLoop::post(runtime::LoopTask task) {
    const std::lock_guard hold(receiver_->lock);
    // Dropped when the context is gone: the task's captures go with the
    // parameter, after the lock is released.
    if (receiver_->relay == nullptr) return;
    receiver_->tasks.push_back(std::move(task));
    Q_EMIT receiver_->relay->taskWaiting(detail::LoopRelay::QPrivateSignal{});
}

void QtEventLoop::post_after(std::chrono::milliseconds delay, runtime::LoopTask task) {
    QObject* const target = context();
    if (target == nullptr) return;
    QTimer::singleShot(loop_timer_interval(delay), target, guarded(LOOP_TASK_WHERE, std::move(task)));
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
