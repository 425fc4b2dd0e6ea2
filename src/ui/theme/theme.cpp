/*
 * Applies the theme's colours in two ways: as a palette for the application and as the glass panel
 * painted behind content. The registry hands out the class colour tables kept by the cards code
 * and writes its role colours into the palette. The glass painter asks for a set of colours, which
 * depends only on the highlight flag, and lays them down from the body outwards to the thin lines.
 */
#include "ui/theme/theme.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>

#include "cards/classes/class_colors.h"

namespace lorvane::ui {

const ThemeRegistry THEME;

// Returns a reference to the table in the cards code, as the two accessors below also do, so
// nothing is copied into the registry.
const Value& ThemeRegistry::classes() const { return cards::HEARTHSTONE_CLASS_THEME; }

const Value& ThemeRegistry::neutral() const { return cards::NEUTRAL_CLASS_THEME; }

const Value& ThemeRegistry::class_theme(std::string_view card_class) const { return cards::class_theme(card_class); }

// Starts from the current application palette, so roles not listed in palette_roles keep the
// colours they had.
void ThemeRegistry::configure_palette(QApplication& application) const {
    QPalette palette = QApplication::palette();
    for (const auto& [role, colour] : palette_roles) {
        const QColor value(QString::fromLatin1(colour.data(), static_cast<qsizetype>(colour.size())));
        // Each listed role gets the same colour in all three groups, so the palette does not dim
        // disabled widgets through these roles.
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, role, value);
        }
    }
    application.setPalette(palette);
}

void configure_application_palette(QApplication& application) { THEME.configure_palette(application); }

// Highlighting changes two values only: the opacity of the first fill stop rises from 205 to 230
// and that of the border from 48 to 120. The first number of each stop is its position along the
// gradient, from 0 to 1.
GlassColours glass_colours(bool highlighted) {
    return GlassColours{
        .fill = {{{0.0, qRgba(31, 43, 62, highlighted ? 230 : 205)},
                  {0.6, qRgba(18, 29, 45, 222)},
                  {1.0, qRgba(11, 18, 29, 235)}}},
        .sheen = {{{0.0, qRgba(226, 237, 231, 26)}, {0.35, qRgba(226, 237, 231, 4)}, {1.0, qRgba(226, 237, 231, 0)}}},
        .border = qRgba(216, 195, 151, highlighted ? 120 : 48),
        .hairline = qRgba(226, 237, 231, 18),
    };
}

// The layers are translucent and their order matters: fill, sheen, border, then the inner
// hairline, each blending over the ones before. On return the painter has no brush and the
// hairline pen, so a caller that needs its own settings must save and restore them.
void paint_glass(QPainter& painter, const QRectF& bounds, bool highlighted, double radius) {
    const GlassColours colours = glass_colours(highlighted);
    // Half a pixel inward puts the centre of the 1-wide border on pixel centres. Bounds of 100 x
    // 60 at the origin give edges at 0.5 and 99.5 across, so the line fills pixel columns 0 and 99
    // and stays inside the bounds.
    const QRectF panel = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(panel, radius, radius);

    QLinearGradient fill(panel.topLeft(), panel.bottomRight());
    // fromRgba keeps the alpha of the stop; building a QColor directly from a QRgb would ignore it
    // and make the panel opaque.
    for (const auto& [at, colour] : colours.fill) fill.setColorAt(at, QColor::fromRgba(colour));
    painter.fillPath(outline, fill);

    // The sheen runs straight down, while the fill above runs from corner to corner.
    QLinearGradient sheen(panel.topLeft(), panel.bottomLeft());
    for (const auto& [at, colour] : colours.sheen) sheen.setColorAt(at, QColor::fromRgba(colour));
    painter.fillPath(outline, sheen);

    // Without this, drawPath and drawRoundedRect would also fill their shapes with whatever brush
    // the caller had set.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgba(colours.border), 1));
    painter.drawPath(outline);

    painter.setPen(QPen(QColor::fromRgba(colours.hairline), 1));
    // The hairline lies 2 inside the border, so its radius shrinks by the same 2 to keep the
    // corners concentric: 18 outside gives 16 inside.
    const double inner = radius - 2;
    painter.drawRoundedRect(panel.adjusted(2, 2, -2, -2), inner, inner);
}

}  // namespace lorvane::ui
