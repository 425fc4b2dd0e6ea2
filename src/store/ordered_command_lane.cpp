#include "store/ordered_command_lane.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

#include "runtime/error_report.h"
#include "runtime/error_text.h"
#include "runtime/named_thread.h"
#include "store/persistent_data.h"

namespace lorvane::store {

struct OrderedCommandLane::State {
    std::shared_ptr<PersistentDataManager> store;
    std::string thread_name;

    mutable std::mutex lock;
    std::condition_variable work;
    std::condition_variable settled;
    // Guarded by lock.
    struct Item {
        std::string name;
        Command command;
        Done done;
    };
    std::deque<Item> waiting;
    bool running = false;
    bool started = false;
    bool stopping = false;
    bool ended = false;
    std::int64_t completed = 0;
    std::vector<std::string> errors;

    // Runs one command and its `done`; the outcome is counted under the lock
    // by the caller.
    std::string run_one(const Item& item) noexcept {
        std::string error;
        try {
            item.command(*store);
        } catch (...) {
            runtime::report_uncaught(item.name, std::current_exception());
            error = runtime::error_text(std::current_exception());
            if (error.empty()) error = item.name + " failed";
        }
        if (item.done) {
            try {
                item.done(error);
            } catch (...) {
                runtime::report_uncaught(item.name, std::current_exception());
            }
        }
        return error;
    }

    void count(std::string error) {
        if (error.empty()) {
            ++completed;
        } else {
            errors.push_back(std::move(error));
        }
    }

    void run() noexcept {
        std::unique_lock<std::mutex> guard(lock);
        while (true) {
            work.wait(guard, [this] { return !waiting.empty() || stopping; });
            if (waiting.empty()) break;
            Item item = std::move(waiting.front());
            waiting.pop_front();
            running = true;
            guard.unlock();
            std::string error = run_one(item);
            // What the command held is let go here, off the lock.
            item = {};
            guard.lock();
            running = false;
            count(std::move(error));
            settled.notify_all();
        }
        ended = true;
        settled.notify_all();
    }
};

OrderedCommandLane::OrderedCommandLane(std::shared_ptr<PersistentDataManager> store, std::string thread_name)
    : state_(std::make_shared<State>()) {
    state_->store = std::move(store);
    state_->thread_name = std::move(thread_name);
}

OrderedCommandLane::~OrderedCommandLane() {
    std::unique_lock<std::mutex> guard(state_->lock);
    state_->stopping = true;
    state_->work.notify_all();
    if (state_->started) state_->settled.wait(guard, [this] { return state_->ended; });
}

void OrderedCommandLane::submit(std::string name, Command command, Done done) {
    std::unique_lock<std::mutex> guard(state_->lock);
    state_->waiting.push_back(State::Item{std::move(name), std::move(command), std::move(done)});
    if (!state_->started) {
        try {
            runtime::start_named_thread(state_->thread_name, [state = state_] { state->run(); });
            state_->started = true;
        } catch (const std::system_error&) {
            // No thread: what waits runs here, in order.
            while (!state_->waiting.empty()) {
                State::Item item = std::move(state_->waiting.front());
                state_->waiting.pop_front();
                state_->running = true;
                guard.unlock();
                std::string error = state_->run_one(item);
                item = {};
                guard.lock();
                state_->running = false;
                state_->count(std::move(error));
            }
            return;
        }
    }
    state_->work.notify_all();
}

void OrderedCommandLane::flush() {
    std::unique_lock<std::mutex> guard(state_->lock);
    state_->settled.wait(guard, [this] { return (state_->waiting.empty() && !state_->running) || state_->ended; });
}

bool OrderedCommandLane::idle() const {
    const std::lock_guard<std::mutex> guard(state_->lock);
    return state_->waiting.empty() && !state_->running;
}

std::int64_t OrderedCommandLane::completed() const {
    const std::lock_guard<std::mutex> guard(state_->lock);
    return state_->completed;
}

std::vector<std::string> OrderedCommandLane::errors() const {
    const std::lock_guard<std::mutex> guard(state_->lock);
    return state_->errors;
}

}  // namespace lorvane::store
