#pragma once

// Files that matter are replaced whole: the content goes to a temporary file
// in the target's folder, which is then renamed over the target. A reader
// sees the old file or the new one, never a mixture.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace lorvane {

// A failure of the file system, with the operation, the path and the system's text.
class FileError : public Error {
public:
    using Error::Error;
    [[nodiscard]] std::string_view kind() const noexcept override { return "FileError"; }
};

struct AtomicWriteOptions {
    // Name of the temporary file before its random part (8 characters of
    // [a-z0-9]) and ".tmp"; by default "." + the target's file name + "-".
    std::optional<std::string> temp_prefix;
    // POSIX mode of the new file (created exclusively); by default 0666 less
    // the process umask.
    std::optional<unsigned> mode;
    // Flush the content to the disk before the rename (and, on POSIX, the
    // folder after it), so that a crash cannot leave the new name on a file
    // whose data never reached the disk.
    bool sync = true;
    // Create the target's missing parent folders first.
    bool create_parents = false;
};

// Receives the content in pieces.
using ChunkSink = std::function<void(std::string_view)>;

// Writes the bytes to a temporary file next to the target and renames it over
// the target. On any failure the temporary file is removed and a FileError
// (or the writer's own error) reaches the caller; the target is untouched.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                           const AtomicWriteOptions& options = {});

// The same, with the content streamed by a writer that calls the sink.
void write_file_atomically(const std::filesystem::path& target, const std::function<void(const ChunkSink&)>& writer,
                           const AtomicWriteOptions& options = {});

}  // namespace lorvane
