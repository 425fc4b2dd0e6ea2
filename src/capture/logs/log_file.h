#pragma once

// One game log opened for reading, with positional reads: the capture reads
// what it needs at exact offsets of the file it opened, so a file renamed
// over the path while it reads cannot mix two files' bytes. Every failure is
// a LogFileError naming the path. Only ever reads.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/file_signature.h"

namespace lorvane::capture {

class LogFile {
public:
    // Opens the file; LogFileError when it cannot be opened.
    explicit LogFile(std::filesystem::path path);
    // Opens the file, or nothing when it does not exist; other failures are
    // LogFileError.
    [[nodiscard]] static std::optional<LogFile> open_if_exists(std::filesystem::path path);

    LogFile(LogFile&& other) noexcept;
    LogFile& operator=(LogFile&& other) noexcept;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile();

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
    // Identity, size and modification time of the open file.
    [[nodiscard]] FileSignature signature() const;
    // Reads up to `count` bytes at `offset`, fewer only at the end of the
    // file; answers the bytes read.
    [[nodiscard]] std::size_t read_at(char* out, std::size_t count, std::int64_t offset) const;

private:
    struct Unopened {};
    LogFile(Unopened, std::filesystem::path path) : path_(std::move(path)) {}

    std::filesystem::path path_;
    int descriptor_ = -1;
};

}  // namespace lorvane::capture
