#pragma once

// Where the game is installed: the configured folder, then the platform's
// standard install folders. The locator only looks at the file system; it
// keeps nothing between calls.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/profile/platform_paths.h"

namespace lorvane::capture {

class HearthstoneInstallLocator {
public:
    explicit HearthstoneInstallLocator(runtime::Platform platform = runtime::current_platform(),
                                       std::filesystem::path home = runtime::home_directory());

    // The candidate installation folders in order: the configured text (when
    // it is not blank after trimming), then on macOS "/Applications/Hearthstone"
    // and home/"Applications/Hearthstone", elsewhere the Windows folders
    // "C:\Program Files (x86)\Hearthstone", "C:\Program Files\Hearthstone" and
    // "Hearthstone" at the root of the drives C to G. A candidate whose text
    // equals an earlier one after case folding is dropped.
    [[nodiscard]] std::vector<std::filesystem::path> candidates(std::string_view configured) const;

    // The first candidate that fits: the configured folder when it is an
    // existing folder (even without "Logs"), any other candidate when it holds
    // a folder "Logs". A default that is not an absolute path on this system
    // (the Windows folders elsewhere) is passed over, so nothing is looked up
    // against the working directory.
    [[nodiscard]] std::optional<std::filesystem::path> locate(std::string_view configured) const;

private:
    runtime::Platform platform_;
    std::filesystem::path home_;
};

}  // namespace lorvane::capture
