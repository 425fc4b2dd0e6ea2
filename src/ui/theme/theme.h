#pragma once

// The navy and gold theme: the registry of the look (style sheet, palette
// roles, named colours, game-class colours), the application palette and the
// glass panel that painted widgets draw.

#include <QPalette>
#include <QRgb>

#include <array>
#include <string_view>
#include <utility>

#include "base/value.h"
#include "ui/theme/style.h"

class QApplication;
class QPainter;
class QRectF;

namespace lorvane::ui {

inline constexpr std::string_view GOLD = "#d5bc83";
inline constexpr std::string_view TEXT = "#eef7f5";
inline constexpr std::string_view MUTED = "#9ebbc5";

using PaletteRole = std::pair<QPalette::ColorRole, std::string_view>;

inline constexpr std::array<PaletteRole, 9> PALETTE_ROLES{{
    {QPalette::Window, "#080d15"},
    {QPalette::Base, "#080d15"},
    {QPalette::AlternateBase, "#142033"},
    {QPalette::Button, "#142033"},
    {QPalette::WindowText, "#edf2fb"},
    {QPalette::Text, "#edf2fb"},
    {QPalette::ButtonText, "#edf2fb"},
    {QPalette::ToolTipBase, "#142033"},
    {QPalette::ToolTipText, "#edf2fb"},
}};

// The look of the application, fixed when it is made.
class ThemeRegistry {
public:
    ThemeRegistry() = default;

    const std::string_view key = "navy-gold";
    const std::string_view stylesheet = QSS;
    const std::string_view gold = GOLD;
    const std::string_view text = TEXT;
    const std::string_view muted = MUTED;
    const std::array<PaletteRole, 9> palette_roles = PALETTE_ROLES;

    // The colours (base, accent) of the eleven game classes, by class key.
    [[nodiscard]] const Value& classes() const;
    // The colours of anything that is not one of the classes.
    [[nodiscard]] const Value& neutral() const;
    [[nodiscard]] const Value& class_theme(std::string_view card_class) const;

    // Sets every palette role for all colour groups and installs the palette
    // on the application.
    void configure_palette(QApplication& application) const;
};

// The theme of the process.
extern const ThemeRegistry THEME;

// THEME.configure_palette: called once on a new application object, before
// any window exists.
void configure_application_palette(QApplication& application);

// The colours of a glass panel, as RGBA.
struct GlassColours {
    std::array<std::pair<double, QRgb>, 3> fill;
    std::array<std::pair<double, QRgb>, 3> sheen;
    QRgb border;
    QRgb hairline;
};

[[nodiscard]] GlassColours glass_colours(bool highlighted);

// Paints one navy glass panel into an open painter: a diagonal fill, a
// vertical sheen, a gold border and an inner hairline. The caller sets the
// render hints; the painter is left with no brush and the hairline pen.
void paint_glass(QPainter& painter, const QRectF& bounds, bool highlighted = false, double radius = 18);

}  // namespace lorvane::ui
