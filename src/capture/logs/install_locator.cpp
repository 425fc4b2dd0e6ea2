/*
 * Builds an ordered list of possible game folders and picks the first one that passes a check on
 * the file system. The list puts the user's own folder before the platform's defaults, and the
 * search relies on that order to tell the two kinds apart. Neither step changes the locator.
 */
#include "capture/logs/install_locator.h"

#include <string>
#include <system_error>
#include <utility>

#include "base/case_fold.h"
#include "base/text.h"

namespace lorvane::capture {

namespace {

constexpr std::string_view WINDOWS_FOLDERS[] = {
    "C:\\Program Files (x86)\\Hearthstone",
    "C:\\Program Files\\Hearthstone",
    "C:\\Hearthstone",
    "D:\\Hearthstone",
    "E:\\Hearthstone",
    "F:\\Hearthstone",
    "G:\\Hearthstone",
};

// The error_code overload keeps a missing or unreadable path from throwing; it simply counts as no
// folder.
bool is_folder(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::is_directory(path, ignored);
}

}  // namespace

HearthstoneInstallLocator::HearthstoneInstallLocator(runtime::Platform platform, std::filesystem::path home)
    : platform_(platform), home_(std::move(home)) {}

std::vector<std::filesystem::path> HearthstoneInstallLocator::candidates(std::string_view configured) const {
    std::vector<std::filesystem::path> found;
    std::vector<std::string> folded;
    const auto add = [&](std::filesystem::path candidate) {
        // Only the comparison key is folded; the path keeps its spelling. With "c:\hearthstone"
        // configured, the later "C:\Hearthstone" is dropped and the user's text stays first.
        std::string key = case_fold(candidate.string());
        for (const auto& known : folded) {
            if (known == key) return;
        }
        folded.push_back(std::move(key));
        found.push_back(std::move(candidate));
    };
    const std::string_view text = trim(configured);
    if (!text.empty()) add(std::filesystem::path(std::string(text)));
    if (platform_ == runtime::Platform::macos) {
        add("/Applications/Hearthstone");
        add(home_ / "Applications" / "Hearthstone");
    } else {
        for (const std::string_view folder : WINDOWS_FOLDERS) add(std::filesystem::path(std::string(folder)));
    }
    return found;
}

std::optional<std::filesystem::path> HearthstoneInstallLocator::locate(std::string_view configured) const {
    const bool has_configured = !trim(configured).empty();
    const auto all = candidates(configured);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& candidate = all[i];
        // Index 0 is the configured folder whenever there is one, because candidates() adds it
        // first, when no earlier key can drop it. If it fails, the defaults still get their turn.
        if (has_configured && i == 0) {
            if (is_folder(candidate)) return candidate;
            continue;
        }
        if (!candidate.is_absolute()) continue;
        if (is_folder(candidate / "Logs")) return candidate;
    }
    return std::nullopt;
}

}  // namespace lorvane::capture
