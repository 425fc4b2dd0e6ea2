/*
 * Reads a file into memory as raw bytes and reports failure through an errno value in the result.
 * One of two implementations is compiled: a stream reader on Windows, a descriptor loop elsewhere.
 */
#include "base/file_read.h"

#include <cerrno>

#if defined(_WIN32)
#include <fstream>
#include <iterator>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lorvane {

#if defined(_WIN32)

FileContent read_whole_file(const std::filesystem::path& path) {
    FileContent content;
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        content.error = EISDIR;
        return content;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        content.error = errno != 0 ? errno : ENOENT;
        return content;
    }
    content.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) content.error = EIO;
    return content;
}

#else

FileContent read_whole_file(const std::filesystem::path& path) {
    FileContent content;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        content.error = errno;
        return content;
    }
    struct stat info {};
    // The size only reserves memory. The loop below still runs to end of file, so a file that
    // grows, or one that reports size 0, is read in full.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) content.bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal can interrupt a read before data arrives; the same read is then tried
            // again.
            if (errno == EINTR) continue;
            content.error = errno;  // EISDIR for a folder
            // A failed read drops the bytes gathered so far, so a partial file is not handed on.
            content.bytes.clear();
            break;
        }
        if (n == 0) break;
        content.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

#endif

}  // namespace lorvane
