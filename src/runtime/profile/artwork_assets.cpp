#include "runtime/profile/artwork_assets.h"

#include <string>

#include "base/error.h"
#include "runtime/profile/platform_paths.h"

namespace lorvane::runtime {

const std::filesystem::path& package_assets_folder() {
    // Never destroyed: a worker thread (capture, card metadata) may still name
    // an asset while the process ends through exit() (Qt calls it when the
    // display connection breaks).
    static const std::filesystem::path& folder = *new std::filesystem::path(executable_directory() / "assets");
    return folder;
}

std::filesystem::path asset_path(std::string_view name, const std::optional<std::filesystem::path>& root) {
    const std::filesystem::path relative{std::string(name)};
    bool escapes = relative.is_absolute() || relative.has_root_name() || relative.has_root_directory();
    for (const auto& part : relative) {
        if (part == "..") escapes = true;
    }
    if (escapes) throw ValueError(std::string(ASSET_OUTSIDE_FOLDER));
    return (root ? *root : package_assets_folder()) / relative;
}

}  // namespace lorvane::runtime
