/*
 * Builds a file's signature from the metadata the system reports, by path or by open descriptor.
 * On each platform both overloads feed one shared conversion, so a signature taken from a path can
 * be compared with one taken from a descriptor of the same file. A failed system call gives
 * nullopt.
 */
#include "base/file_signature.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace lorvane {

#if defined(_WIN32)

namespace {

std::optional<FileSignature> handle_signature(HANDLE handle) noexcept {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
    // Windows splits 64-bit values into two 32-bit halves. The high half is widened before the
    // shift: high 1 and low 2 give 4294967298.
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

}  // namespace

std::optional<FileSignature> file_signature(const std::filesystem::path& path) noexcept {
    // Backup semantics lets the call open folders too; no access right is
    // asked for, so a file another program holds open is still examined.
    const HANDLE handle = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // CreateFileW signals failure with INVALID_HANDLE_VALUE, not with null.
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    auto signature = handle_signature(handle);
    ::CloseHandle(handle);
    return signature;
}

std::optional<FileSignature> file_signature(int descriptor) noexcept {
    // The handle still belongs to the C runtime descriptor, so it is not closed here, unlike the
    // one the path overload opens.
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    return handle_signature(handle);
}

#else

namespace {

FileSignature stat_signature(const struct stat& info) noexcept {
#if defined(__APPLE__)
    // Apple's stat structure has its own name for the nanosecond modification time.
    const struct timespec& modified = info.st_mtimespec;
#else
    const struct timespec& modified = info.st_mtim;
#endif
    FileSignature signature;
    signature.device = static_cast<std::uint64_t>(info.st_dev);
    signature.inode = static_cast<std::uint64_t>(info.st_ino);
    // The seconds are widened to 64 bits before scaling: 1 s and 5 ns give 1000000005.
    signature.mtime_ns = static_cast<std::int64_t>(modified.tv_sec) * 1000000000 + modified.tv_nsec;
    signature.size = static_cast<std::uint64_t>(info.st_size);
    return signature;
}

}  // namespace

std::optional<FileSignature> file_signature(const std::filesystem::path& path) noexcept {
    struct stat info {};
    // Uses stat and not lstat, so a link yields its target's signature and a dangling link yields
    // nullopt.
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return stat_signature(info);
}

std::optional<FileSignature> file_signature(int descriptor) noexcept {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) return std::nullopt;
    return stat_signature(info);
}

#endif

}  // namespace lorvane
