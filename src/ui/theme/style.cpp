/*
 * Supplies the style sheet text and makes the image names inside it resolvable. The sheet refers
 * to its images through a Qt search-path prefix, so the prefix has to point at the theme folder
 * before a widget loads them. Asking for the sheet does this on the first request, while a direct
 * registration can redirect the prefix to another root.
 */
#include "ui/theme/style.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include "runtime/profile/artwork_assets.h"

namespace lorvane::ui {

std::filesystem::path package_asset(std::string_view name, const std::optional<std::filesystem::path>& root) {
    return runtime::asset_path(name, root);
}

void register_theme_art(const std::optional<std::filesystem::path>& root) {
    const QString folder = QString::fromStdString(package_asset("theme", root).generic_string());
    // setSearchPaths replaces the prefix's whole list, so the latest registration wins. The length
    // is passed because a string_view does not promise a terminating zero.
    QDir::setSearchPaths(QString::fromLatin1(THEME_ART_PREFIX.data(), static_cast<qsizetype>(THEME_ART_PREFIX.size())),
                         QStringList{folder});
}

QString application_style_sheet() {
    // The static initializer runs once, even with concurrent first calls, and runs again on the
    // next call if it threw. A custom root must be registered after the first call here, since
    // that call would replace it with the package folder.
    static const bool registered = [] {
        register_theme_art();
        return true;
    }();
    (void)registered;
    return QString::fromUtf8(QSS.data(), static_cast<qsizetype>(QSS.size()));
}

}  // namespace lorvane::ui
