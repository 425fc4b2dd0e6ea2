#pragma once

// The main window's native set-up: its title, icon, style sheet and first
// size, 16:9 in whole units and bounded by the screen's work area.

#include <QIcon>
#include <QSize>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

class QWidget;

namespace lorvane::ui {

// The largest client size that fits the window's work area, or none.
using ShellWindowMeasure = std::function<std::optional<QSize>(const QWidget& window)>;
// A size snapped to 16:9 within the bound.
using ShellWindowAspect = std::function<QSize(int width, int height, std::optional<QSize> bounds)>;
using ShellIconFactory = std::function<QIcon(const QString& path)>;
using ShellAssetResolver = std::function<std::filesystem::path(std::string_view name)>;

// Title "Lorvane"; the icon of `lorvane_mark.png` unless it is null; the
// style sheet; then size 1600 by 900 and the minimum, both through `aspect`
// within the bound that `measure` gives.
void configure_shell_window(QWidget& window, const QString& style_sheet, const ShellWindowMeasure& measure,
                            const ShellWindowAspect& aspect, std::pair<int, int> minimum,
                            const ShellIconFactory& icon_factory, const ShellAssetResolver& asset);

// An icon of the image file; null when the file cannot be read.
[[nodiscard]] QIcon icon_from_file(const QString& path);

}  // namespace lorvane::ui
