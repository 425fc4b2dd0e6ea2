// Compiled into Windows builds only; elsewhere this file is empty.
#if defined(_WIN32)

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/game_window.h"

namespace lorvane::platform {

namespace {

// Counted in UTF-16 units, so the buffer takes 65536 bytes and lives on the heap.
constexpr DWORD IMAGE_BUFFER_CHARS = 32768;

// Converts in two passes, first measuring and then filling. The explicit length keeps a terminator
// out of the result; an empty input or a failed measurement gives an empty string.
std::string narrow(const wchar_t* text, int length) {
  if (length <= 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

HWND handle(WindowHandle window) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window)); }

// Keeps no state: each call asks Windows again, since a window can close between two calls. A
// failed query gives nullopt, except in minimised, which can only say false.
class Win32ForegroundSource final : public ForegroundWindowSource {
 public:
  std::optional<WindowHandle> foreground_window() override {
    HWND window = GetForegroundWindow();
    if (window == nullptr) return std::nullopt;
    return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(window));
  }

  bool minimised(WindowHandle window) override { return IsIconic(handle(window)) != 0; }

  std::optional<ProcessId> owning_process(WindowHandle window) override {
    // Stays 0 when the handle is no longer valid, which the test below turns into nullopt.
    DWORD pid = 0;
    GetWindowThreadProcessId(handle(window), &pid);
    if (pid == 0) return std::nullopt;
    return static_cast<ProcessId>(pid);
  }

  std::optional<std::string> image_path(ProcessId process) override {
    // The limited right is enough for the image name and is granted for more processes than full
    // query access.
    HANDLE opened = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process));
    if (opened == nullptr) return std::nullopt;
    std::vector<wchar_t> buffer(IMAGE_BUFFER_CHARS);
    // Goes in as the buffer's capacity and comes back as the characters written without the
    // terminator, the length narrow expects.
    DWORD size = IMAGE_BUFFER_CHARS;
    const BOOL ok = QueryFullProcessImageNameW(opened, 0, buffer.data(), &size);
    // Closed before the result is tested, so both outcomes release the handle.
    CloseHandle(opened);
    if (!ok) return std::nullopt;
    return narrow(buffer.data(), static_cast<int>(size));
  }

  std::optional<ClientArea> client_area(WindowHandle window) override {
    RECT rect{};
    if (!GetClientRect(handle(window), &rect)) return std::nullopt;
    // A client rectangle starts at 0,0, so right and bottom are already width and height, and only
    // the origin needs moving to screen coordinates. A 1280 by 720 area at 100,50 gives {100, 50,
    // 1280, 720}.
    POINT origin{0, 0};
    if (!ClientToScreen(handle(window), &origin)) return std::nullopt;
    return ClientArea{origin.x, origin.y, rect.right, rect.bottom};
  }

  std::optional<MonitorInfo> nearest_monitor(WindowHandle window) override {
    HMONITOR monitor = MonitorFromWindow(handle(window), MONITOR_DEFAULTTONEAREST);
    if (monitor == nullptr) return std::nullopt;
    MONITORINFOEXW info{};
    // Windows tells the extended structure from the plain one by this size, and fills szDevice
    // only for the extended one.
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info)) return std::nullopt;
    return MonitorInfo{{info.rcMonitor.left, info.rcMonitor.top},
                       narrow(info.szDevice, static_cast<int>(wcsnlen(info.szDevice, CCHDEVICENAME)))};
  }
};

}  // namespace

std::shared_ptr<ForegroundWindowSource> make_win32_foreground_source() {
  return std::make_shared<Win32ForegroundSource>();
}

}  // namespace lorvane::platform

#endif
