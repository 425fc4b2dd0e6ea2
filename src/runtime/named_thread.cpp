#include "runtime/named_thread.h"

#include <atomic>
#include <exception>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

#include "contract/zone_database.h"
#include "runtime/error_report.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace lorvane::runtime {

namespace {

struct TrackedThread {
    std::thread thread;
    // Set by the thread as its very last step, after the body and everything
    // it captured are gone; joining it then only waits for the thread's exit.
    std::atomic<bool> done{false};
};

void run_body(const std::string& name, std::function<void()>& body, std::atomic<bool>& done) noexcept {
    set_current_thread_name(name);
    try {
        // Moved out so the body's captures are released inside the guard,
        // before the thread counts as done.
        std::function<void()> work = std::move(body);
        work();
    } catch (...) {
        report_uncaught(name, std::current_exception());
    }
    done.store(true, std::memory_order_release);
}

// List nodes never move, so a running thread may keep a reference to its own
// `done` flag while other nodes come and go.
class Tracker {
public:
    Tracker() = default;
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;
    // The backstop at process exit for threads the application did not join.
    ~Tracker() { join_all(); }

    void start(std::string name, std::function<void()> body) {
        // Finished threads are joined outside the lock, and also when the new
        // thread cannot start: a joinable std::thread must never be dropped.
        std::list<TrackedThread> finished;
        try {
            std::lock_guard lock(mutex_);
            for (auto it = threads_.begin(); it != threads_.end();) {
                auto next = std::next(it);
                if (it->done.load(std::memory_order_acquire)) finished.splice(finished.end(), threads_, it);
                it = next;
            }
            TrackedThread& entry = threads_.emplace_back();
            try {
                entry.thread = std::thread([name = std::move(name), body = std::move(body),
                                            &done = entry.done]() mutable noexcept { run_body(name, body, done); });
            } catch (...) {
                threads_.pop_back();
                throw;
            }
        } catch (...) {
            join(finished);
            throw;
        }
        join(finished);
    }

    void join_all() noexcept {
        const std::thread::id self = std::this_thread::get_id();
        for (;;) {
            std::list<TrackedThread> batch;
            {
                std::lock_guard lock(mutex_);
                for (auto it = threads_.begin(); it != threads_.end();) {
                    auto next = std::next(it);
                    if (it->thread.get_id() != self) batch.splice(batch.end(), threads_, it);
                    it = next;
                }
            }
            if (batch.empty()) return;
            join(batch);
        }
    }

    [[nodiscard]] std::size_t count() const {
        std::lock_guard lock(mutex_);
        return threads_.size();
    }

private:
    static void join(std::list<TrackedThread>& threads) noexcept {
        for (TrackedThread& tracked : threads) {
            if (!tracked.thread.joinable()) continue;
            try {
                tracked.thread.join();
            } catch (...) {
                report_uncaught("join_named_threads", std::current_exception());
            }
        }
        threads.clear();
    }

    mutable std::mutex mutex_;
    std::list<TrackedThread> threads_;  // guarded by mutex_
};

// The process-wide state of the libraries below that any thread may reach
// and that no static of ours can keep alive is made before the tracker: exit
// destroys statics in the reverse order of their construction, so these go
// only after the tracker's destructor has joined the threads still running
// (a process ending through exit() while workers run).
bool load_worker_libraries() noexcept {
    try {
        contract::load_zone_database();
    } catch (...) {
        // Without a database every zone lookup fails on its own later.
    }
    return true;
}

Tracker& tracker() {
    static const bool libraries_first = load_worker_libraries();
    (void)libraries_first;
    static Tracker instance;
    return instance;
}

}  // namespace

void start_named_thread(std::string name, std::function<void()> body) {
    tracker().start(std::move(name), std::move(body));
}

void join_named_threads() { tracker().join_all(); }

std::size_t named_thread_count() { return tracker().count(); }

std::string thread_name_prefix(std::string_view name, std::size_t limit) {
    if (name.size() <= limit) return std::string(name);
    std::size_t cut = limit;
    // Back off over continuation bytes (10xxxxxx) so no sequence is split.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0U) == 0x80U) --cut;
    return std::string(name.substr(0, cut));
}

void set_current_thread_name(std::string_view name) noexcept {
    try {
#if defined(__APPLE__)
        // Darwin takes up to 63 bytes and names only the calling thread.
        (void)pthread_setname_np(thread_name_prefix(name, 63).c_str());
#elif defined(_WIN32)
        const std::string text(name);
        const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
        if (length <= 0) return;
        std::wstring wide(static_cast<std::size_t>(length), L'\0');
        if (MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length) <= 0) return;
        (void)SetThreadDescription(GetCurrentThread(), wide.c_str());
#else
        // Longer names fail with ERANGE, so the name is cut first.
        (void)pthread_setname_np(pthread_self(), thread_name_prefix(name).c_str());
#endif
    } catch (...) {
        // A name is cosmetic: failing to set one never fails the thread.
    }
}

}  // namespace lorvane::runtime
