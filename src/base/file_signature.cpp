#include "base/file_signature.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace lorvane {

#if defined(_WIN32)

std::optional<FileSignature> file_signature(const std::filesystem::path& path) noexcept {
    // Backup semantics lets the call open folders too; no access right is
    // asked for, so a file another program holds open is still examined.
    const HANDLE handle = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = ::GetFileInformationByHandle(handle, &info);
    ::CloseHandle(handle);
    if (!ok) return std::nullopt;
    const auto join = [](DWORD high, DWORD low) {
        return (static_cast<std::uint64_t>(high) << 32) | static_cast<std::uint64_t>(low);
    };
    FileSignature signature;
    signature.device = info.dwVolumeSerialNumber;
    signature.inode = join(info.nFileIndexHigh, info.nFileIndexLow);
    // FILETIME counts 100 ns steps.
    signature.mtime_ns =
        static_cast<std::int64_t>(join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)) * 100;
    signature.size = join(info.nFileSizeHigh, info.nFileSizeLow);
    return signature;
}

#else

std::optional<FileSignature> file_signature(const std::filesystem::path& path) noexcept {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
#if defined(__APPLE__)
    const struct timespec& modified = info.st_mtimespec;
#else
    const struct timespec& modified = info.st_mtim;
#endif
    FileSignature signature;
    signature.device = static_cast<std::uint64_t>(info.st_dev);
    signature.inode = static_cast<std::uint64_t>(info.st_ino);
    signature.mtime_ns = static_cast<std::int64_t>(modified.tv_sec) * 1000000000 + modified.tv_nsec;
    signature.size = static_cast<std::uint64_t>(info.st_size);
    return signature;
}

#endif

}  // namespace lorvane
