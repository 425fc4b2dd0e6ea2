#pragma once

// A cheap change check for files: the identity and state the file system
// reports for a path, without reading the file. Two equal signatures mean the
// path still names the same file with the same size and modification time; a
// file replaced by a rename gets another inode even when size and time match.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace lorvane {

struct FileSignature {
    // POSIX: st_dev and st_ino. Windows: the volume serial number and the file index.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // Last modification, in nanoseconds of the platform's epoch.
    std::int64_t mtime_ns = 0;
    std::uint64_t size = 0;

    friend bool operator==(const FileSignature&, const FileSignature&) = default;
};

// The signature of the file the path names (links followed), or nothing when
// it cannot be examined (missing, no access).
[[nodiscard]] std::optional<FileSignature> file_signature(const std::filesystem::path& path) noexcept;

// The signature of an open file descriptor (POSIX fstat; on Windows the C
// runtime descriptor's handle), or nothing when it cannot be examined. The
// values then describe the file that was opened, even if the path has since
// been renamed over or removed.
[[nodiscard]] std::optional<FileSignature> file_signature(int descriptor) noexcept;

}  // namespace lorvane
