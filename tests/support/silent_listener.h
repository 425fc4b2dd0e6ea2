#pragma once

// A TCP socket on 127.0.0.1 that accepts connections and then never reads or
// writes: the peer of idle time-out and stalled TLS handshake tests.

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lorvane::test {

class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    [[nodiscard]] int port() const noexcept { return port_; }
    // "<scheme>://127.0.0.1:<port><path>".
    [[nodiscard]] std::string url(std::string_view scheme = "http", std::string_view path = "/") const;
    [[nodiscard]] std::size_t accepted() const noexcept { return accepted_.load(); }

private:
    void run() noexcept;

    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<std::size_t> accepted_{0};
    std::vector<int> connections_;
    std::thread thread_;
};

}  // namespace lorvane::test
