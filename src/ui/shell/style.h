#pragma once

// The application's shipped look: files of the assets folder by name and the
// style sheet every window carries.

#include <filesystem>
#include <optional>
#include <string_view>

class QString;

namespace lorvane::ui {

// The application's style sheet. Its rules for the style names (object
// names such as "muted", "eyebrow" or "primary") come with the shell's theme.
inline constexpr std::string_view QSS = "";

// The path of a shipped file: runtime::asset_path below `root`, else below
// the package assets folder. A name that would leave the folder is a
// ValueError.
[[nodiscard]] std::filesystem::path package_asset(std::string_view name,
                                                  const std::optional<std::filesystem::path>& root = std::nullopt);

// QSS as a QString.
[[nodiscard]] QString application_style_sheet();

}  // namespace lorvane::ui
