/*
 * Paints a backdrop from small tables of glows, stars and links, laid over a diagonal gradient.
 * Positions are fractions of the widget's width and height, so the composition stretches with the
 * window, while the star dots keep their pixel size. The widget hands the paint function to
 * picture_, and paintEvent() draws only through picture_.
 */
#include "ui/shell/imperial_backdrop.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QRadialGradient>

#include <array>
#include <utility>

namespace lorvane::ui {

namespace {

struct BackdropGlow {
    double x;
    double y;
    double radius;  // a fraction of the width
    QColor colour;
};

struct BackdropStar {
    double x;
    double y;
    double size;
};

const std::array<BackdropGlow, 3> BACKDROP_GLOWS{{
    {0.12, 0.08, 0.68, QColor(65, 92, 132, 58)},
    {0.85, 0.90, 0.62, QColor(31, 54, 89, 58)},
    {0.52, 0.46, 0.46, QColor(216, 177, 92, 10)},
}};

constexpr std::array<BackdropStar, 10> BACKDROP_STARS{{
    {0.09, 0.18, 1.0},
    {0.18, 0.72, 0.7},
    {0.29, 0.34, 0.8},
    {0.37, 0.87, 0.6},
    {0.48, 0.12, 0.7},
    {0.58, 0.64, 1.0},
    {0.67, 0.27, 0.65},
    {0.76, 0.82, 0.75},
    {0.84, 0.17, 0.9},
    {0.93, 0.52, 0.7},
}};

// Each pair holds two indices into BACKDROP_STARS, whose lookup is unchecked, so they must stay
// within 0 to 9. The even stars form one chain (0-2-4-6-8) and the odd ones another (1-3-5-7-9).
constexpr std::array<std::pair<int, int>, 8> BACKDROP_LINKS{{
    {0, 2}, {2, 4}, {4, 6}, {6, 8}, {1, 3}, {3, 5}, {5, 7}, {7, 9},
}};

}  // namespace

ImperialBackdrop::ImperialBackdrop(QWidget* parent) : QWidget(parent), picture_(paint_imperial_backdrop) {
    setObjectName(QStringLiteral("appContent"));
    // Tells Qt not to clear the area first, so the painting must cover every pixel. The base
    // gradient does so with opaque colours.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ImperialBackdrop::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    picture_.paint(*this, painter);
}

void paint_imperial_backdrop(QWidget& widget, QPainter& painter) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double width = widget.width();
    const double height = widget.height();
    const QRectF area(0.0, 0.0, width, height);

    QLinearGradient base(area.topLeft(), area.bottomRight());
    base.setColorAt(0.0, QColor(QStringLiteral("#090f19")));
    base.setColorAt(0.55, QColor(QStringLiteral("#0b1320")));
    base.setColorAt(1.0, QColor(QStringLiteral("#0c1422")));
    painter.fillRect(area, base);

    for (const BackdropGlow& glow : BACKDROP_GLOWS) {
        // On a 1000 by 800 widget the first glow is centred at (120, 64) with a radius of 680.
        QRadialGradient light(QPointF(glow.x * width, glow.y * height), glow.radius * width);
        // The rim is the same colour at alpha 0, so the glow fades out without an edge, and
        // filling the whole area adds nothing beyond the radius.
        QColor rim = glow.colour;
        rim.setAlpha(0);
        light.setColorAt(0.0, glow.colour);
        light.setColorAt(1.0, rim);
        painter.fillRect(area, light);
    }

    auto point_of = [&](const BackdropStar& star) { return QPointF(star.x * width, star.y * height); };
    painter.setPen(QPen(QColor(158, 187, 197, 7), 1.0));
    for (const auto& [from, to] : BACKDROP_LINKS) {
        painter.drawLine(point_of(BACKDROP_STARS[static_cast<std::size_t>(from)]),
                         point_of(BACKDROP_STARS[static_cast<std::size_t>(to)]));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(239, 216, 164, 46));
    for (const BackdropStar& star : BACKDROP_STARS) {
        // In pixels, whatever the widget's size: a star of size 0.6 gets a radius of 0.72.
        const double radius = 1.2 * star.size;
        painter.drawEllipse(point_of(star), radius, radius);
    }
    painter.restore();
}

}  // namespace lorvane::ui
