/*
 * Works out the application's folders from the platform, the user's home and environment
 * variables. application_root and startup_log_directory take these as arguments, so the layout of
 * one platform can be computed on another; application_data_root feeds application_root the values
 * of the running process. An empty folder counts as missing in the fallbacks, and home_directory
 * gives an empty path when its own sources run out.
 */
#include "runtime/profile/platform_paths.h"

#include <cstdlib>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>

#include <iterator>
#else
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>
#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif
#endif

namespace lorvane::runtime {

namespace {

inline constexpr const char* APPLICATION_FOLDER = "Lorvane";

// A variable set to empty text can arrive as an engaged optional holding an empty path, so testing
// the optional alone would not be enough.
bool present(const std::optional<std::filesystem::path>& folder) { return folder && !folder->empty(); }

}  // namespace

Platform current_platform() noexcept {
#if defined(__APPLE__)
    return Platform::macos;
#elif defined(_WIN32)
    return Platform::windows;
#else
    return Platform::other;
#endif
}

std::filesystem::path application_root(Platform platform, const std::filesystem::path& home,
                                       const std::optional<std::filesystem::path>& local) {
    if (platform == Platform::macos) return home / "Library" / "Application Support" / APPLICATION_FOLDER;
    // An empty folder would make the root relative to the working directory.
    const std::filesystem::path base = present(local) ? *local : home / ".local" / "share";
    return base / APPLICATION_FOLDER;
}

std::filesystem::path application_data_root() {
    return application_root(current_platform(), home_directory(), environment_path("LOCALAPPDATA"));
}

std::filesystem::path startup_log_directory(Platform platform, const std::filesystem::path& home,
                                            const std::optional<std::filesystem::path>& local,
                                            const std::optional<std::filesystem::path>& roaming) {
    if (platform == Platform::macos) return application_root(platform, home, local) / "logs";
    // Without either folder the logs go to home/Lorvane/logs, not below the home/.local/share that
    // application_root falls back to.
    const std::filesystem::path base = present(local) ? *local : present(roaming) ? *roaming : home;
    return base / APPLICATION_FOLDER / "logs";
}

std::optional<std::filesystem::path> environment_path(const char* name) {
#if defined(_WIN32)
    // Widening char by char is right for ASCII names such as the ones used here.
    const std::wstring wide(name, name + std::char_traits<char>::length(name));
    const wchar_t* value = _wgetenv(wide.c_str());
#else
    const char* value = std::getenv(name);
#endif
    if (value == nullptr) return std::nullopt;
    return std::filesystem::path(value);
}

std::filesystem::path home_directory() {
#if defined(_WIN32)
    if (auto profile = environment_path("USERPROFILE"); present(profile)) return *profile;
    return {};
#else
    if (auto home = environment_path("HOME"); present(home)) return *home;
    // sysconf answers -1 when the system names no limit, hence the 16384 bytes.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the entry did not fit. The buffer doubles, for example from 16384 to 32768, and
    // the loop gives up once a try with at least 1 MiB has failed.
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1U << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    // pw_dir points into buffer, so the path is built from it before the buffer goes.
    if (found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0') return found->pw_dir;
    return {};
#endif
}

std::filesystem::path executable_directory() {
#if defined(_WIN32)
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    return std::filesystem::path(std::wstring(buffer, length)).parent_path();
#elif defined(__APPLE__)
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buffer(size + 1, '\0');
    _NSGetExecutablePath(buffer.data(), &size);
    std::error_code error;
    auto exe = std::filesystem::weakly_canonical(buffer.data(), error);
    // .../Lorvane.app/Contents/MacOS/Lorvane -> .../Lorvane.app/Contents/Resources
    auto macos = exe.parent_path();
    if (macos.filename() == "MacOS") return macos.parent_path() / "Resources";
    return macos;
#else
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    // A link that cannot be read gives an empty path.
    return error ? std::filesystem::path() : exe.parent_path();
#endif
}

}  // namespace lorvane::runtime
