#pragma once

// Reading a whole file, with the system's error number instead of an
// exception, so each caller words its own failure.

#include <filesystem>
#include <string>

namespace lorvane {

struct FileContent {
    std::string bytes;
    // 0 on success, else the errno value of the failed open or read.
    int error = 0;
    [[nodiscard]] bool ok() const noexcept { return error == 0; }
};

[[nodiscard]] FileContent read_whole_file(const std::filesystem::path& path);

}  // namespace lorvane
