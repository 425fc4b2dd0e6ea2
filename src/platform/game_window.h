#pragma once

// Where the game's drawing area is, and only while the game is the window in
// front. The locator reads window and monitor geometry and the image name of
// the foreground process through a ForegroundWindowSource; it installs no
// hooks and reads nothing of the game's memory. Every failed query answers
// nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/geometry.h"

namespace lorvane::platform {

inline constexpr std::string_view GAME_IMAGE_NAME = "hearthstone.exe";
// The process verdict stands this long (seconds) while the same process stays in front.
inline constexpr double PROCESS_CHECK_INTERVAL = 5.0;

// Physical screen pixels of the virtual desktop.
struct GameWindowGeometry {
  // The client area's origin in screen coordinates and its size.
  geometry::Rect client;
  // The top-left corner of the monitor that holds it.
  geometry::Point monitor_corner;
  std::string monitor_name;
  // The game's window, for keep_above.
  std::uint64_t window = 0;
  friend bool operator==(const GameWindowGeometry&, const GameWindowGeometry&) = default;
};

using ClientArea = geometry::Rect;

struct MonitorInfo {
  geometry::Point corner;  // top left
  std::string name;
};

using WindowHandle = std::uint64_t;
using ProcessId = std::uint64_t;

// The platform's window queries. Each answers nothing when it fails.
class ForegroundWindowSource {
 public:
  virtual ~ForegroundWindowSource() = default;
  virtual std::optional<WindowHandle> foreground_window() = 0;
  virtual bool minimised(WindowHandle window) = 0;
  virtual std::optional<ProcessId> owning_process(WindowHandle window) = 0;
  virtual std::optional<std::string> image_path(ProcessId process) = 0;
  // The client area's origin in screen coordinates and its size.
  virtual std::optional<ClientArea> client_area(WindowHandle window) = 0;
  virtual std::optional<MonitorInfo> nearest_monitor(WindowHandle window) = 0;
  // Keeps the overlay's window stacked above the game's, full-screen or not,
  // without giving it the focus; nothing where the platform needs no help.
  virtual void keep_above(WindowHandle overlay, WindowHandle game) {
    (void)overlay;
    (void)game;
  }
};

// The running platform's source: the Windows desktop, the X11 display named
// by DISPLAY on Linux (connected at the first query, and again after the
// connection broke); one that answers nothing where the platform has no
// window queries of its own.
[[nodiscard]] std::shared_ptr<ForegroundWindowSource> default_foreground_source();

// Seconds on a monotonic clock.
using MonotonicClock = std::function<double()>;
[[nodiscard]] MonotonicClock steady_seconds();

// The last path component (after the last backslash or slash), case-folded,
// is the game's executable.
[[nodiscard]] bool is_game_image(std::string_view path);

class HearthstoneWindow {
 public:
  explicit HearthstoneWindow(std::shared_ptr<ForegroundWindowSource> source = default_foreground_source(),
                             MonotonicClock clock = steady_seconds());

  // The game's client area and its monitor, or nothing when the game is not
  // the usable foreground window or a query fails.
  [[nodiscard]] std::optional<GameWindowGeometry> foreground() noexcept;
  // Keeps the overlay's window above the located game's window; nothing
  // happens when a query fails.
  void keep_above(WindowHandle overlay, const GameWindowGeometry& game) noexcept;

 private:
  std::optional<GameWindowGeometry> locate();

  std::shared_ptr<ForegroundWindowSource> source_;
  MonotonicClock clock_;
  std::optional<ProcessId> pid_;
  double checked_ = 0.0;
  bool valid_ = false;
};

}  // namespace lorvane::platform
