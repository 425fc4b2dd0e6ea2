/*
 * Asks the operating system where the running executable lies and returns its folder; the branch
 * is chosen at compile time, so neither the working directory nor the command line has a say.
 */
#include "runtime/platform_paths.h"

#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>

#include <vector>
#endif

namespace lorvane::runtime {

std::filesystem::path executable_directory() {
#if defined(_WIN32)
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    return std::filesystem::path(std::wstring(buffer, length)).parent_path();
#elif defined(__APPLE__)
    uint32_t size = 0;
    // With a null buffer and size 0 the call fails but writes the needed length into size, which
    // the second call relies on.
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
    return error ? std::filesystem::path() : exe.parent_path();
#endif
}

}  // namespace lorvane::runtime
