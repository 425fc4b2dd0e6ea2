#pragma once

// OrderedWorker: the queue and thread under the store's ordered writers.
// Items run one at a time on a thread of its own, in the order they were
// handed over; the thread starts with the first item, and when it cannot
// start, what waits runs on the submitting thread at once, in order. Running
// an item answers its error text (empty after a success); the worker counts
// the successes and keeps the error texts. Its owner's destructor calls
// stop(), which runs what still waits and then waits for the thread to end.
// The state is shared with the thread, so the thread may outlive nothing it
// reads.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "runtime/named_thread.h"

namespace lorvane::store {

template <typename Item>
class OrderedWorker {
public:
    // Runs one item on the worker's thread; never throws.
    using Run = std::function<std::string(const Item& item)>;

    OrderedWorker(std::string thread_name, Run run) : state_(std::make_shared<State>()) {
        state_->thread_name = std::move(thread_name);
        state_->run_item = std::move(run);
    }
    OrderedWorker(const OrderedWorker&) = delete;
    OrderedWorker& operator=(const OrderedWorker&) = delete;

    // Runs every item still waiting, then waits for the thread to end.
    void stop() {
        std::unique_lock<std::mutex> guard(state_->lock);
        state_->stopping = true;
        state_->work.notify_all();
        if (state_->started) state_->settled.wait(guard, [this] { return state_->ended; });
    }

    // Any thread: queues the item after every item handed over before it.
    // `replaces`, when given, drops the first waiting item it answers true
    // for (the new one takes its place at the end of the queue).
    void submit(Item item, const std::function<bool(const Item& waiting)>& replaces = {}) {
        std::unique_lock<std::mutex> guard(state_->lock);
        if (replaces) {
            for (auto it = state_->waiting.begin(); it != state_->waiting.end(); ++it) {
                if (replaces(*it)) {
                    state_->waiting.erase(it);
                    break;
                }
            }
        }
        state_->waiting.push_back(std::move(item));
        if (!state_->started) {
            try {
                runtime::start_named_thread(state_->thread_name, [state = state_] { state->run(); });
                state_->started = true;
            } catch (const std::system_error&) {
                // No thread: what waits runs here, in order.
                while (!state_->waiting.empty()) state_->run_front(guard);
                return;
            }
        }
        state_->work.notify_all();
    }

    // Any thread but the worker's: waits until every item handed over so far
    // has run.
    void flush() {
        std::unique_lock<std::mutex> guard(state_->lock);
        state_->settled.wait(guard, [this] { return (state_->waiting.empty() && !state_->running) || state_->ended; });
    }

    // Any thread but the worker's: drops the items still waiting and waits
    // for the one running. The dropped items are let go off the lock.
    void discard() {
        std::deque<Item> dropped;
        std::unique_lock<std::mutex> guard(state_->lock);
        dropped.swap(state_->waiting);
        state_->settled.wait(guard, [this] { return !state_->running || state_->ended; });
        guard.unlock();
    }

    // Nothing waits and nothing runs.
    [[nodiscard]] bool idle() const {
        const std::lock_guard<std::mutex> guard(state_->lock);
        return state_->waiting.empty() && !state_->running;
    }

    // How many items ran without an error.
    [[nodiscard]] std::int64_t completed() const {
        const std::lock_guard<std::mutex> guard(state_->lock);
        return state_->completed;
    }

    // The error texts of the items that failed, oldest first.
    [[nodiscard]] std::vector<std::string> errors() const {
        const std::lock_guard<std::mutex> guard(state_->lock);
        return state_->errors;
    }

private:
    struct State {
        std::string thread_name;
        Run run_item;

        mutable std::mutex lock;
        std::condition_variable work;
        std::condition_variable settled;
        // Guarded by lock.
        std::deque<Item> waiting;
        bool running = false;
        bool started = false;
        bool stopping = false;
        bool ended = false;
        std::int64_t completed = 0;
        std::vector<std::string> errors;

        // With `guard` held and an item waiting: runs the oldest off the lock
        // and counts its outcome.
        void run_front(std::unique_lock<std::mutex>& guard) {
            Item item = std::move(waiting.front());
            waiting.pop_front();
            running = true;
            guard.unlock();
            std::string error = run_item(item);
            // What the item held is let go here, off the lock.
            item = Item{};
            guard.lock();
            running = false;
            if (error.empty()) {
                ++completed;
            } else {
                errors.push_back(std::move(error));
            }
            settled.notify_all();
        }

        void run() noexcept {
            std::unique_lock<std::mutex> guard(lock);
            while (true) {
                work.wait(guard, [this] { return !waiting.empty() || stopping; });
                if (waiting.empty()) break;
                run_front(guard);
            }
            ended = true;
            settled.notify_all();
        }
    };

    const std::shared_ptr<State> state_;
};

}  // namespace lorvane::store
