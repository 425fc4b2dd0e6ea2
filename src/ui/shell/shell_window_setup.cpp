/*
 * Sets the window's title, icon and style sheet, then its geometry, with measuring, sizing and
 * file lookup supplied by the caller as callables. The work area is measured once, so the first
 * size and the minimum are fitted to the same bound.
 */
#include "ui/shell/shell_window_setup.h"

#include <QPixmap>
#include <QWidget>

#include "features/shell/canvas_geometry.h"

namespace lorvane::ui {

void configure_shell_window(QWidget& window, const QString& style_sheet, const ShellWindowMeasure& measure,
                            const ShellWindowAspect& aspect, std::pair<int, int> minimum,
                            const ShellIconFactory& icon_factory, const ShellAssetResolver& asset) {
    window.setWindowTitle(QStringLiteral("Lorvane"));
    const QIcon icon = icon_factory(QString::fromStdString(asset("lorvane_mark.png").string()));
    // With a null icon the window keeps the one it already has.
    if (!icon.isNull()) window.setWindowIcon(icon);
    window.setStyleSheet(style_sheet);
    const std::optional<QSize> bounds = measure(window);
    window.resize(aspect(shell::DESIGN_WIDTH, shell::DESIGN_HEIGHT, bounds));
    window.setMinimumSize(aspect(minimum.first, minimum.second, bounds));
}

QIcon icon_from_file(const QString& path) {
    const QPixmap picture(path);
    return picture.isNull() ? QIcon() : QIcon(picture);
}

}  // namespace lorvane::ui
