#pragma once

// Small facts about the running process that the profile layout needs.

#include <filesystem>

namespace lorvane::runtime {

// The folder of the running program's code: the executable's folder (on macOS
// the application bundle's Contents/Resources), as an absolute path.
[[nodiscard]] std::filesystem::path executable_directory();

}  // namespace lorvane::runtime
