/*
 * Accepts loopback connections on a background thread and keeps them open, without reading or
 * writing, until the object is destroyed. The constructor binds the socket and makes a wake-up
 * pipe before it starts the thread; the destructor writes to that pipe, joins the thread and then
 * closes everything.
 */
#include "support/silent_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace lorvane::test {

SilentListener::SilentListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("Silent listener: no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the kernel choose a free port; getsockname below reads back which one.
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
        ::close(listener_);
        throw std::runtime_error("Silent listener cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

SilentListener::~SilentListener() {
    const char stop = 1;
    (void)::write(wake_[1], &stop, 1);
    // run() appends to connections_ without a lock, so the list may be read only after the join,
    // and no descriptor may close while poll still uses it.
    thread_.join();
    for (int connection : connections_) ::close(connection);
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::string SilentListener::url(std::string_view scheme, std::string_view path) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void SilentListener::run() noexcept {
    pthread_setname_np(pthread_self(), "lorvane-silent");
    try {
        while (true) {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Tested before the listener, so a stop request wins over a connection that is
            // waiting.
            if (fds[1].revents != 0) return;
            if ((fds[0].revents & POLLIN) != 0) {
                const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                // A failed accept is skipped and not counted; the loop goes on.
                if (connection >= 0) {
                    connections_.push_back(connection);
                    ++accepted_;
                }
            }
        }
    } catch (...) {
        // Nothing to report: the listener only holds connections open.
    }
}

}  // namespace lorvane::test
