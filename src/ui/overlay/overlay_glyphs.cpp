/*
 * Paints the overlay's text, frames and small vector shapes with direct QPainter calls, using
 * coordinates and colours fixed in the code. The text helpers choose a font first, then measure
 * the string with it, so that what is drawn fits its rectangle. The anchor and the card marks are
 * laid out on a small fixed grid, which the painter's transform moves and scales into place. The
 * frame is built from stacked strokes over a gradient, with one corner drawing mirrored four
 * times. Later shapes cover earlier ones, so the order of the draw calls is part of each picture.
 */
#include "ui/overlay/overlay_glyphs.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

#include "base/rounding.h"

namespace lorvane::ui {

// Ties go to the even neighbour: 12.5 gives 12 and 13.5 gives 14. The cast comes after rounding,
// so it has no fraction left to cut.
int half_even(double value) { return static_cast<int>(round_half_even(value)); }

namespace {

QString qstring(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The corner flourish in the top-left corner's own coordinates.
void flourish(QPainter& painter) {
  // The origin is the corner itself and positive coordinates point into the frame. Pen and brush
  // are changed without being saved, so the caller has to hold a guard around the call.
  const QPen pen(QColor(0xb4, 0x95, 0x60), 1.2);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  QPainterPath curve(QPointF(3, 31));
  curve.cubicTo(QPointF(17, 24), QPointF(3, 12), QPointF(24, 7));
  painter.drawPath(curve);
  painter.setBrush(QColor(0xde, 0xc3, 0x8a));
  painter.drawEllipse(QPointF(8, 10), 2, 2);
}

}  // namespace

QFont overlay_font(double size, bool bold, bool serif) {
  QFont font(qstring(serif ? FONT_SERIF : FONT_SANS));
  // Qt refuses a pixel size of zero or less, so a size such as 0.4, which rounds to 0, is raised
  // to 1.
  font.setPixelSize(std::max(1, half_even(size)));
  font.setWeight(bold ? QFont::DemiBold : QFont::Normal);
  return font;
}

QFont fitted_number_font(int pixels, const QString& value, double width) {
  QFont font = overlay_font(pixels, true, true);
  const double advance = QFontMetricsF(font).horizontalAdvance(value);
  // An empty value has no advance, and returning here keeps it out of the division below. A font
  // already at the minimum stays as it is, even when the value is too wide.
  if (advance <= width || advance <= 0 || pixels <= MIN_GEM_PIXELS) return font;
  // Shrinks in proportion to the overflow and rounds down, so the result doesn't creep past the
  // width: 24 pixels with an advance of 30 in a width of 24 gives floor(19.2), or 19.
  font.setPixelSize(std::max(MIN_GEM_PIXELS, static_cast<int>(std::floor(pixels * width / advance))));
  return font;
}

void text(QPainter& painter, const QRectF& rect, const QString& value, double size, const QColor& colour,
          TextOptions options) {
  const QFont font = overlay_font(size, options.bold, options.serif);
  painter.setFont(font);
  painter.setPen(colour);
  // The metrics take whole pixels, so the width is rounded down and a 40.9 wide box elides at 40.
  // A negative width counts as 0.
  const int width = std::max(0, static_cast<int>(std::floor(rect.width())));
  const QString shown = QFontMetrics(font).elidedText(value, Qt::ElideRight, width);
  painter.drawText(rect, static_cast<int>(options.alignment), shown);
}

void anchor_mark(QPainter& painter, QPointF centre, double size, const QColor& colour) {
  PainterStateGuard guard(painter);
  painter.translate(centre);
  // The shape is drawn around the origin on a grid of 24 units. The scale applies to the pen as
  // well: at size 20 the factor is about 0.83 and the 1.8 stroke comes out 1.5 wide.
  painter.scale(size / 24.0, size / 24.0);
  QPen pen(colour, 1.8);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QPointF(0, -8), 2.5, 2.5);
  painter.drawLine(QPointF(0, -5.5), QPointF(0, 10));
  painter.drawLine(QPointF(-5, -1), QPointF(5, -1));
  QPainterPath arms(QPointF(-9, 3));
  arms.cubicTo(QPointF(-8, 11), QPointF(-2, 12), QPointF(0, 10));
  arms.cubicTo(QPointF(2, 12), QPointF(8, 11), QPointF(9, 3));
  painter.drawPath(arms);
  painter.drawLine(QPointF(-9, 3), QPointF(-10, 7));
  painter.drawLine(QPointF(9, 3), QPointF(10, 7));
}

void card_state_mark(QPainter& painter, const QRectF& rect, std::string_view state) {
  const bool dead = state == STATE_DEAD;
  // An unknown state draws nothing and leaves before the painter is saved.
  if (!dead && state != STATE_BURNED) return;
  PainterStateGuard guard(painter);
  painter.translate(rect.topLeft());
  // Both marks are designed on a 20 by 20 grid and stretched separately in each direction, so a
  // rectangle that isn't square distorts them. A 16 by 16 rectangle scales by 0.8.
  painter.scale(rect.width() / 20.0, rect.height() / 20.0);
  painter.setPen(QPen(QColor(0x30, 0x27, 0x1b), 1));
  painter.setBrush(QColor(0xe7, 0xdc, 0xc1));
  if (dead) {
    painter.drawEllipse(QRectF(3, 1, 14, 13));
    // The jaw overlaps the lower edge of the head and must follow it, so that its fill hides the
    // outline there. The eyes and the tooth lines then go on top.
    painter.drawRoundedRect(QRectF(6, 11, 8, 7), 1, 1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x13, 0x21, 0x2a));
    painter.drawEllipse(QRectF(5, 6, 4, 4));
    painter.drawEllipse(QRectF(11, 6, 4, 4));
    painter.setPen(QPen(QColor(0x65, 0x5b, 0x47), 1));
    painter.drawLine(QPointF(9, 14), QPointF(9, 18));
    painter.drawLine(QPointF(12, 14), QPointF(12, 18));
    return;
  }
  // The path ends at its starting point (10, 1), so the outline closes without an extra segment.
  // The pale core is drawn last, over the orange body.
  QPainterPath flame(QPointF(10, 1));
  flame.cubicTo(QPointF(17, 8), QPointF(18, 10), QPointF(17, 14));
  flame.cubicTo(QPointF(14, 22), QPointF(1, 19), QPointF(3, 11));
  flame.cubicTo(QPointF(4, 8), QPointF(6, 8), QPointF(6, 5));
  flame.lineTo(QPointF(9, 9));
  flame.cubicTo(QPointF(12, 6), QPointF(11, 3), QPointF(10, 1));
  painter.setPen(QPen(QColor(0xff, 0xcf, 0x7b), 0.8));
  painter.setBrush(QColor(0xee, 0x8b, 0x3b));
  painter.drawPath(flame);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xff, 0xe6, 0xa8));
  painter.drawEllipse(QRectF(7, 11, 6, 7));
}

void frame(QPainter& painter, const QRectF& rect, double opacity, bool ornate) {
  PainterStateGuard guard(painter);
  // Opacity moves the alpha between a floor and a ceiling rather than from zero: the first stop
  // runs from 120 to 252, and 0.9 gives 238.8, rounded to 239. Without the clamp, larger values
  // could push the alpha past 255.
  const double o = std::clamp(opacity, 0.0, 1.0);
  QLinearGradient fill(rect.topLeft(), rect.bottomRight());
  fill.setColorAt(0.0, QColor(9, 33, 38, half_even(120 + 132 * o)));
  fill.setColorAt(0.55, QColor(5, 22, 28, half_even(100 + 150 * o)));
  fill.setColorAt(1.0, QColor(5, 18, 25, half_even(108 + 142 * o)));
  painter.setPen(QPen(QColor(0x77, 0x63, 0x3f), 3));
  painter.setBrush(fill);
  painter.drawRoundedRect(rect, 11, 11);
  // The fill is switched off before the inner outlines, as they would otherwise paint the gradient
  // again over the glass and make it denser.
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(0xd6, 0xb5, 0x78), 1.1));
  painter.drawRoundedRect(rect.adjusted(1.2, 1.2, -1.2, -1.2), 10, 10);
  painter.setPen(QPen(QColor(241, 220, 166, 50), 0.7));
  painter.drawRoundedRect(rect.adjusted(4, 4, -4, -4), 7, 7);
  if (!ornate) return;
  // Each corner's flourish, mirrored into that corner.
  const struct {
    double x;
    double y;
    double sx;
    double sy;
  } corners[] = {{rect.left(), rect.top(), 1, 1},
                 {rect.right(), rect.top(), -1, 1},
                 {rect.left(), rect.bottom(), 1, -1},
                 {rect.right(), rect.bottom(), -1, -1}};
  for (const auto& corner : corners) {
    // Each corner starts from the unshifted painter; without this guard the moves and flips would
    // add up. A negative scale mirrors the drawing about its corner, so in the top right the point
    // (3, 31) lands at right - 3, top + 31.
    PainterStateGuard inner(painter);
    painter.translate(corner.x, corner.y);
    painter.scale(corner.sx, corner.sy);
    flourish(painter);
  }
}

void mana_gem(QPainter& painter, const QRectF& rect, const QString& value) {
  const double cx = rect.center().x();
  const double cy = rect.center().y();
  const QPolygonF hexagon{QPointF(cx, rect.top()),
                          QPointF(rect.right() - 2, rect.top() + 5),
                          QPointF(rect.right(), rect.bottom() - 6),
                          QPointF(cx, rect.bottom()),
                          QPointF(rect.left(), rect.bottom() - 6),
                          QPointF(rect.left() + 2, rect.top() + 5)};
  QLinearGradient fill(rect.topLeft(), rect.bottomRight());
  fill.setColorAt(0.0, QColor(0xbf, 0xe8, 0xff));
  fill.setColorAt(0.35, QColor(0x4b, 0x9e, 0xd6));
  fill.setColorAt(0.7, QColor(0x14, 0x50, 0x83));
  fill.setColorAt(1.0, QColor(0x8b, 0xbf, 0xe7));
  painter.setBrush(fill);
  painter.setPen(QPen(QColor(0xac, 0xd7, 0xef), 0.9));
  painter.drawPolygon(hexagon);
  painter.setPen(QPen(QColor(224, 247, 255, 140), 0.8));
  painter.drawLine(QPointF(cx, rect.top() + 1), QPointF(cx - 5, cy));
  // The number may take 80 percent of the gem's width: a gem 36 wide leaves 28.8 for it.
  painter.setFont(fitted_number_font(24, value, VECTOR_GEM_FACE_SHARE * rect.width()));
  // The dark copy, shifted by one unit, goes first and serves as a shadow under the light number.
  painter.setPen(QColor(0x08, 0x32, 0x56));
  painter.drawText(rect.translated(1, 1), Qt::AlignCenter, value);
  painter.setPen(QColor(0xf5, 0xfb, 0xff));
  painter.drawText(rect, Qt::AlignCenter, value);
}

}  // namespace lorvane::ui
