/*
 * Wraps one file descriptor and reads from it at given offsets, with a separate low-level read for
 * Windows and for POSIX systems. The object owns the descriptor: -1 means it holds none, and
 * moving hands it over. The low-level helpers report failure through errno, which the methods turn
 * into exceptions naming the path.
 */
#include "capture/logs/log_file.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

#include "capture/logs/log_errors.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace lorvane::capture {

namespace {

#if defined(_WIN32)

int open_for_reading(const std::filesystem::path& path) { return ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY); }
void close_descriptor(int descriptor) { ::_close(descriptor); }

// One positional read through the descriptor's handle; -1 with errno set on
// failure, 0 at the end of the file.
long long read_once(int descriptor, char* out, std::size_t count, std::int64_t offset) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
    OVERLAPPED at{};
    // The 64-bit offset travels in two halves: 0x100000005 becomes Offset 5 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xffffffffU);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD got = 0;
    // ReadFile counts in 32 bits, so one call asks for at most 1 GiB; the loop in read_at fetches
    // the rest.
    const DWORD wanted = count > 0x40000000U ? 0x40000000U : static_cast<DWORD>(count);
    if (::ReadFile(handle, out, wanted, &got, &at)) return got;
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    // ReadFile does not report through errno, which read_at uses for its message.
    errno = EIO;
    return -1;
}

#else

int open_for_reading(const std::filesystem::path& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }
void close_descriptor(int descriptor) { ::close(descriptor); }

long long read_once(int descriptor, char* out, std::size_t count, std::int64_t offset) {
    return ::pread(descriptor, out, count, static_cast<off_t>(offset));
}

#endif

}  // namespace

LogFile::LogFile(std::filesystem::path path) : path_(std::move(path)) {
    descriptor_ = open_for_reading(path_);
    if (descriptor_ < 0) throw file_error(path_, errno);
}

std::optional<LogFile> LogFile::open_if_exists(std::filesystem::path path) {
    // Starts with descriptor -1, so if the throw below unwinds, the destructor has nothing to
    // close.
    LogFile file(Unopened{}, std::move(path));
    file.descriptor_ = open_for_reading(file.path_);
    if (file.descriptor_ >= 0) return file;
    if (errno == ENOENT) return std::nullopt;
    throw file_error(file.path_, errno);
}

// The source is left with -1; otherwise both destructors would close the same descriptor.
LogFile::LogFile(LogFile&& other) noexcept
    : path_(std::move(other.path_)), descriptor_(std::exchange(other.descriptor_, -1)) {}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
    // Without this check, a self-move would close the descriptor the object still needs.
    if (this != &other) {
        if (descriptor_ >= 0) close_descriptor(descriptor_);
        path_ = std::move(other.path_);
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

LogFile::~LogFile() {
    if (descriptor_ >= 0) close_descriptor(descriptor_);
}

FileSignature LogFile::signature() const {
    // Cleared first so that an old error is not reported; a failure that leaves errno at 0 is
    // shown as EIO.
    errno = 0;
    const auto signature = file_signature(descriptor_);
    if (!signature) throw file_error(path_, errno != 0 ? errno : EIO);
    return *signature;
}

std::size_t LogFile::read_at(char* out, std::size_t count, std::int64_t offset) const {
    std::size_t done = 0;
    // One read may return less than asked. If 100 bytes are wanted and 60 arrive, the next round
    // asks for 40 at offset + 60.
    while (done < count) {
        const long long got = read_once(descriptor_, out + done, count - done, offset + static_cast<std::int64_t>(done));
        if (got < 0) {
            // A signal interrupted the read before any data came, so the same range is tried
            // again.
            if (errno == EINTR) continue;
            throw file_error(path_, errno);
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

}  // namespace lorvane::capture
