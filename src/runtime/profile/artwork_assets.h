#pragma once

// Files shipped with the application (artwork, fonts, data files, the CA
// bundle) are found by name below one assets folder.

#include <filesystem>
#include <optional>
#include <string_view>

namespace lorvane::runtime {

inline constexpr std::string_view ASSET_OUTSIDE_FOLDER = "Asset name must stay inside the assets folder";

// The folder "assets" beside the running program (inside the bundle's
// Resources on macOS), resolved to an absolute path once. The working
// directory is never consulted.
[[nodiscard]] const std::filesystem::path& package_assets_folder();

// The assets folder (the given root, else the package assets folder) joined
// with the name. An absolute name or one with a ".." component is a
// ValueError, so a name built from outside data never leaves the folder.
[[nodiscard]] std::filesystem::path asset_path(std::string_view name,
                                               const std::optional<std::filesystem::path>& root = std::nullopt);

}  // namespace lorvane::runtime
