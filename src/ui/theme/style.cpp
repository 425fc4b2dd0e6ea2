#include "ui/theme/style.h"

#include <QString>

#include "runtime/profile/artwork_assets.h"

namespace lorvane::ui {

std::filesystem::path package_asset(std::string_view name, const std::optional<std::filesystem::path>& root) {
    return runtime::asset_path(name, root);
}

QString application_style_sheet() { return QString::fromUtf8(QSS.data(), static_cast<qsizetype>(QSS.size())); }

}  // namespace lorvane::ui
