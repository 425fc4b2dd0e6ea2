#pragma once

// QtEventLoop: the event loop of the GUI thread as the Qt-free controllers
// see it (runtime::EventLoop), bound to one context object that lives on
// that thread. The window hands one to every controller that stands in for
// it; a task posted for a context that is gone is dropped.
//
// `post` may come from any thread. It uses the receiver pattern of
// LatestCalculation: the task goes into a receiver shared with the context's
// `destroyed` connection, and under the receiver's lock a queued signal
// without arguments is emitted on a small relay object, a child of the
// context; its slot takes the oldest task on the GUI thread. The receiver is
// emptied under the same lock when the context is destroyed or the loop is,
// so a worker never touches a destroyed object and never reads a QPointer,
// and the tasks still waiting go with it. No task crosses threads inside Qt.
// Delayed tasks and timers belong to the context too, so they stop with it.
//
// Every task and timer callback runs through run_guarded: one that throws is
// reported as an "event loop task" and the next one still runs.

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>

#include "runtime/event_loop.h"

namespace lorvane::ui {

class QtEventLoop;

namespace detail {

// Runs the posted tasks of one QtEventLoop on its context's thread. Made and
// owned by the loop as a child of the context.
class LoopRelay : public QObject {
    Q_OBJECT

public:
    explicit LoopRelay(QObject* context) : QObject(context) {}

Q_SIGNALS:
    // A task waits in the receiver; connected queued to the loop's runner.
    void taskWaiting(QPrivateSignal);

    friend class ::lorvane::ui::QtEventLoop;
};

}  // namespace detail

class QtEventLoop final : public runtime::EventLoop {
public:
    // GUI thread; `context` must live on it (null gives a loop that drops
    // everything).
    explicit QtEventLoop(QObject* context);
    // Any thread: the tasks still waiting are dropped.
    ~QtEventLoop() override;

    // Any thread: the task runs later on the context's thread, never inside
    // this call, in the order posted; dropped once the context is gone.
    void post(runtime::LoopTask task) override;
    // GUI thread: a single shot of the context.
    void post_after(std::chrono::milliseconds delay, runtime::LoopTask task) override;
    // GUI thread: a stopped QTimer parented to the context. Destroying the
    // LoopTimer deletes it; once the context is gone the timer does nothing.
    [[nodiscard]] std::unique_ptr<runtime::LoopTimer> make_timer(runtime::LoopTask on_timeout) override;
    // std::chrono::steady_clock, in seconds.
    [[nodiscard]] double monotonic() const override;

    // The context while it lives, else null (any thread; the answer may be
    // outdated at once off the GUI thread).
    [[nodiscard]] QObject* context() const;

private:
    struct Receiver {
        std::mutex lock;
        QObject* context = nullptr;           // guarded by lock
        detail::LoopRelay* relay = nullptr;   // guarded by lock; a child of context
        std::deque<runtime::LoopTask> tasks;  // guarded by lock, oldest first

        // Empties the receiver; the waiting tasks are handed back, to be
        // dropped outside the lock.
        std::deque<runtime::LoopTask> detach();
        // GUI thread: runs the oldest waiting task.
        void run_next();
    };

    const std::shared_ptr<Receiver> receiver_;
    QMetaObject::Connection destroyed_;
    // The context's thread, where the connection may be undone.
    QThread* const thread_;
};

}  // namespace lorvane::ui
