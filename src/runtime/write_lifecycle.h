#pragma once

// WriteLifecycle: admission and draining of background writes. `close` stops
// admission at once; the idle flag reports when the last accepted write has
// finished. Each accepted write holds a WriteTicket, finished exactly once,
// optionally with an error text; the lifecycle keeps the last 16 texts.
//
// A ticket shares the lifecycle's core, so a worker can finish it after the
// owner is gone, and a ticket dropped unfinished (an exception path) finishes
// itself, so the lifecycle never stays busy for ever. The core's lock is a
// leaf: nothing else is locked or called while it is held.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::runtime {

inline constexpr std::size_t KEPT_WRITE_ERRORS = 16;

namespace detail {
struct WriteCore {
    mutable std::mutex lock;
    std::condition_variable became_idle;
    std::int64_t active = 0;
    bool closed = false;
    bool idle = true;  // exactly when active is 0
    std::deque<std::string> errors;
};
}  // namespace detail

// One accepted write. Move-only and used by one thread at a time; a
// moved-from ticket counts as finished.
class WriteTicket {
public:
    WriteTicket(WriteTicket&& other) noexcept = default;
    WriteTicket& operator=(WriteTicket&& other) noexcept;
    WriteTicket(const WriteTicket&) = delete;
    WriteTicket& operator=(const WriteTicket&) = delete;
    // An unfinished ticket finishes without error text.
    ~WriteTicket();

    // Ends the write; a non-empty error text is kept. Only the first call
    // counts: it answers true, later ones false.
    bool finish(std::string_view error = {});
    [[nodiscard]] bool finished() const;

private:
    friend class WriteLifecycle;
    explicit WriteTicket(std::shared_ptr<detail::WriteCore> core) : core_(std::move(core)) {}

    std::shared_ptr<detail::WriteCore> core_;  // null once finished or moved from
};

class WriteLifecycle {
public:
    WriteLifecycle();
    WriteLifecycle(const WriteLifecycle&) = delete;
    WriteLifecycle& operator=(const WriteLifecycle&) = delete;

    // A new ticket, or nothing once closed: then the caller starts nothing.
    [[nodiscard]] std::optional<WriteTicket> accept();
    // Stops admission for good; accepted tickets stay valid. Does not wait.
    void close();
    [[nodiscard]] bool closed() const;
    // The kept error texts, oldest first.
    [[nodiscard]] std::vector<std::string> errors() const;
    // True while no accepted ticket is unfinished.
    [[nodiscard]] bool idle() const;
    // Waits up to the timeout for idle; answers whether it is idle.
    [[nodiscard]] bool wait_idle(std::chrono::nanoseconds timeout) const;

private:
    std::shared_ptr<detail::WriteCore> core_;
};

}  // namespace lorvane::runtime
