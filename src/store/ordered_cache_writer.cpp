#include "store/ordered_cache_writer.h"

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

struct OrderedCacheWriter::State {
    std::shared_ptr<PersistentDataManager> store;
    std::string thread_name;

    mutable std::mutex lock;
    std::condition_variable work;
    std::condition_variable settled;
    // Guarded by lock.
    struct Item {
        std::string key;
        Value value;
        // Nonzero: the store holds the value under this ticket.
        std::uint64_t ticket = 0;
    };
    std::deque<Item> waiting;
    bool writing = false;
    bool started = false;
    bool stopping = false;
    bool ended = false;
    std::int64_t written = 0;
    std::vector<std::string> errors;

    // Writes one value; the outcome is counted under the lock by the caller.
    std::string write(const Item& item) noexcept {
        const std::string& key = item.key;
        try {
            if (item.ticket != 0) {
                (void)store->write_held_cache(key, item.ticket);
            } else {
                (void)store->cache(key, item.value);
            }
            return {};
        } catch (...) {
            runtime::report_uncaught("cache write " + key, std::current_exception());
            std::string text = runtime::error_text(std::current_exception());
            return text.empty() ? std::string("cache write failed") : text;
        }
    }

    void run() noexcept {
        std::unique_lock<std::mutex> guard(lock);
        while (true) {
            work.wait(guard, [this] { return !waiting.empty() || stopping; });
            if (waiting.empty()) break;
            Item item = std::move(waiting.front());
            waiting.pop_front();
            writing = true;
            guard.unlock();
            std::string error = write(item);
            // The value is let go here, off the lock.
            item = {};
            guard.lock();
            writing = false;
            if (error.empty()) {
                ++written;
            } else {
                errors.push_back(std::move(error));
            }
            settled.notify_all();
        }
        ended = true;
        settled.notify_all();
    }
};

OrderedCacheWriter::OrderedCacheWriter(std::shared_ptr<PersistentDataManager> store, std::string thread_name)
    : state_(std::make_shared<State>()) {
    state_->store = std::move(store);
    state_->thread_name = std::move(thread_name);
}

OrderedCacheWriter::~OrderedCacheWriter() {
    std::unique_lock<std::mutex> guard(state_->lock);
    state_->stopping = true;
    state_->work.notify_all();
    if (state_->started) state_->settled.wait(guard, [this] { return state_->ended; });
}

void OrderedCacheWriter::submit(std::string key, Value value) { enqueue(std::move(key), std::move(value), 0); }

void OrderedCacheWriter::submit_held(std::string key, std::uint64_t ticket) {
    enqueue(std::move(key), Value(), ticket);
}

void OrderedCacheWriter::enqueue(std::string key, Value value, std::uint64_t ticket) {
    std::unique_lock<std::mutex> guard(state_->lock);
    for (auto it = state_->waiting.begin(); it != state_->waiting.end(); ++it) {
        if (it->key == key) {
            state_->waiting.erase(it);
            break;
        }
    }
    state_->waiting.push_back(State::Item{std::move(key), std::move(value), ticket});
    if (!state_->started) {
        try {
            runtime::start_named_thread(state_->thread_name, [state = state_] { state->run(); });
            state_->started = true;
        } catch (const std::system_error&) {
            // No thread: what waits is written here, in order.
            while (!state_->waiting.empty()) {
                State::Item item = std::move(state_->waiting.front());
                state_->waiting.pop_front();
                std::string error = state_->write(item);
                if (error.empty()) {
                    ++state_->written;
                } else {
                    state_->errors.push_back(std::move(error));
                }
            }
            return;
        }
    }
    state_->work.notify_all();
}

void OrderedCacheWriter::flush() {
    std::unique_lock<std::mutex> guard(state_->lock);
    state_->settled.wait(guard, [this] { return (state_->waiting.empty() && !state_->writing) || state_->ended; });
}

void OrderedCacheWriter::discard() {
    std::deque<State::Item> dropped;
    std::unique_lock<std::mutex> guard(state_->lock);
    dropped.swap(state_->waiting);
    state_->settled.wait(guard, [this] { return !state_->writing || state_->ended; });
    guard.unlock();
}

bool OrderedCacheWriter::idle() const {
    const std::lock_guard<std::mutex> guard(state_->lock);
    return state_->waiting.empty() && !state_->writing;
}

std::int64_t OrderedCacheWriter::written() const {
    const std::lock_guard<std::mutex> guard(state_->lock);
    return state_->written;
}

std::vector<std::string> OrderedCacheWriter::errors() const {
    const std::lock_guard<std::mutex> guard(state_->lock);
    return state_->errors;
}

}  // namespace lorvane::store
