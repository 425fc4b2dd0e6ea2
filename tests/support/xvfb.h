#pragma once

// A private X server for tests: `Xvfb -displayfd N -screen 0 1920x1080x24
// -nolisten tcp -noreset` (or another screen) as a child process, stopped and reaped
// by the destructor.

#include <string>
#include <vector>

#include <sys/types.h>

namespace lorvane::test {

class Xvfb {
public:
    // Starts the server and waits (at most 15 s) for its display number.
    explicit Xvfb(const std::string& screen = "1920x1080x24");
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // True when an Xvfb program is on the PATH.
    [[nodiscard]] static bool installed();
    // ":N", or empty when the server did not start.
    [[nodiscard]] const std::string& display() const noexcept { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Our environment for a Qt program on the display: DISPLAY names it,
// QT_QPA_PLATFORM is "xcb" and no Wayland display is named.
[[nodiscard]] std::vector<std::string> xcb_client_environment(const std::string& display);

}  // namespace lorvane::test
