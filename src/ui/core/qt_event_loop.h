#pragma once

// QtEventLoop: the event loop of the GUI thread as the Qt-free controllers
// see it (runtime::EventLoop), bound to one context object that lives on
// that thread. The window hands one to every controller that stands in for
// it; a task posted for a context that is gone is dropped.
//
// `post` may come from any thread. It goes through a receiver shared with
// the context's `destroyed` connection: under the receiver's lock it queues
// the task on the context (QMetaObject::invokeMethod, queued), and the
// receiver is emptied under the same lock when the context is destroyed or
// the loop is. A worker therefore never queues onto a destroyed object and
// never reads a QPointer; Qt drops the tasks still queued for a context when
// it is destroyed. Delayed tasks and timers belong to the context too, so
// they stop with it.
//
// Every task and timer callback runs through run_guarded: one that throws is
// reported as an "event loop task" and the next one still runs.

#include <QMetaObject>

#include <chrono>
#include <memory>
#include <mutex>

#include "runtime/event_loop.h"

class QObject;

namespace lorvane::ui {

class QtEventLoop final : public runtime::EventLoop {
public:
    // GUI thread; `context` must live on it (null gives a loop that drops
    // everything).
    explicit QtEventLoop(QObject* context);
    ~QtEventLoop() override;

    // Any thread: the task runs later on the context's thread, never inside
    // this call; dropped once the context is gone.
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
        QObject* context = nullptr;  // guarded by lock
    };

    const std::shared_ptr<Receiver> receiver_;
    QMetaObject::Connection destroyed_;
};

}  // namespace lorvane::ui
