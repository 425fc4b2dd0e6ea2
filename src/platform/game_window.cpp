/*
 * Tells whether the foreground window belongs to the game and, if so, where it lies. foreground
 * wraps locate, which questions a ForegroundWindowSource step by step and gives nothing as soon as
 * an answer is absent. The answer of the image check is kept between calls in pid_, checked_ and
 * valid_, so it is not repeated on each poll.
 */
#include "platform/game_window.h"

#include <chrono>
#include <utility>

#include "base/case_fold.h"

namespace lorvane::platform {

namespace {

// Used where the build has no window source and when the constructor is given null. It reports no
// foreground window, so locate stops at its first question.
class SilentForegroundSource final : public ForegroundWindowSource {
 public:
  std::optional<WindowHandle> foreground_window() override { return std::nullopt; }
  bool minimised(WindowHandle) override { return false; }
  std::optional<ProcessId> owning_process(WindowHandle) override { return std::nullopt; }
  std::optional<std::string> image_path(ProcessId) override { return std::nullopt; }
  std::optional<ClientArea> client_area(WindowHandle) override { return std::nullopt; }
  std::optional<MonitorInfo> nearest_monitor(WindowHandle) override { return std::nullopt; }
};

}  // namespace

#if defined(_WIN32)
std::shared_ptr<ForegroundWindowSource> make_win32_foreground_source();
#elif defined(__linux__) && defined(LORVANE_HAVE_XCB)
std::shared_ptr<ForegroundWindowSource> make_x11_foreground_source();
#endif

std::shared_ptr<ForegroundWindowSource> default_foreground_source() {
#if defined(_WIN32)
  return make_win32_foreground_source();
#elif defined(__linux__) && defined(LORVANE_HAVE_XCB)
  return make_x11_foreground_source();
#else
  return std::make_shared<SilentForegroundSource>();
#endif
}

MonotonicClock steady_seconds() {
  // A steady clock is needed because locate subtracts two readings; setting the wall clock back
  // would delay the next check.
  return [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
}

bool is_game_image(std::string_view path) {
  // Both separators count, so "C:\G\x.exe" and "/g/x.exe" both give "x.exe", and a path without
  // one is taken whole. Only the name is folded, so GAME_IMAGE_NAME must already be in folded
  // form.
  const auto slash = path.find_last_of("\\/");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return case_fold(name) == GAME_IMAGE_NAME;
}

HearthstoneWindow::HearthstoneWindow(std::shared_ptr<ForegroundWindowSource> source, MonotonicClock clock)
    : source_(source ? std::move(source) : std::make_shared<SilentForegroundSource>()),
      clock_(clock ? std::move(clock) : steady_seconds()) {}

std::optional<GameWindowGeometry> HearthstoneWindow::foreground() noexcept {
  try {
    return locate();
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<GameWindowGeometry> HearthstoneWindow::locate() {
  const auto window = source_->foreground_window();
  if (!window || source_->minimised(*window)) return std::nullopt;
  const auto process = source_->owning_process(*window);
  if (!process) return std::nullopt;
  const double now = clock_();
  // The check is repeated for a new process and also after the interval, because the system may
  // give an ended process's id to another program. A negative answer is kept just as long as a
  // positive one.
  if (pid_ != process || now - checked_ > PROCESS_CHECK_INTERVAL) {
    pid_ = process;
    checked_ = now;
    // Cleared before the query so that an absent path or an exception leaves false and not the
    // answer for the previous process.
    valid_ = false;
    if (const auto path = source_->image_path(*process)) valid_ = is_game_image(*path);
  }
  if (!valid_) return std::nullopt;
  const auto client = source_->client_area(*window);
  if (!client) return std::nullopt;
  auto monitor = source_->nearest_monitor(*window);
  if (!monitor) return std::nullopt;
  return GameWindowGeometry{*client, monitor->corner, std::move(monitor->name), *window};
}

void HearthstoneWindow::keep_above(WindowHandle overlay, const GameWindowGeometry& game) noexcept {
  // A zero handle on either side means there is nothing to order. Exceptions from the source are
  // dropped, so the caller does not learn whether the overlay moved.
  if (overlay == 0 || game.window == 0) return;
  try {
    source_->keep_above(overlay, game.window);
  } catch (...) {
  }
}

}  // namespace lorvane::platform
