/*
 * Draws each overlay glyph onto a small transparent image and judges it by comparing whole images
 * or scanning pixels for paint, so no stored reference pictures are needed. Most cases pass a
 * drawing callback to glyph_drawn, which gives it a fresh painter; the painter-state case keeps
 * one painter across several glyphs, because what each leaves behind is the thing under test. Font
 * rounding is read straight from the font object.
 */
#include "ui/overlay/overlay_glyphs.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace lorvane::ui {
namespace {

template <typename Draw>
QImage glyph_drawn(Draw draw, QSize size = {120, 90}) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  draw(painter);
  // Ended by hand because the return value is formed before the locals are destroyed, and the
  // image must not be handed over with a painter still active on it.
  painter.end();
  return image;
}

TEST(OverlayGlyphs, FrameClampsItsOpacity) {
  const QRectF rect(4, 4, 110, 80);
  const auto at = [&](double opacity) { return glyph_drawn([&](QPainter& p) { frame(p, rect, opacity); }); };
  EXPECT_EQ(at(1.7), at(1.0));
  EXPECT_EQ(at(-0.5), at(0.0));
  // Without this, a frame that ignored its opacity would pass both clamp checks above.
  EXPECT_NE(at(0.0), at(1.0));
  // The plain frame leaves the corners' flourishes out.
  EXPECT_NE(glyph_drawn([&](QPainter& p) { frame(p, rect, 0.9, false); }), at(0.9));
}

TEST(OverlayGlyphs, StateMarksDrawOnlyDeadAndBurned) {
  const QRectF rect(10, 10, 40, 40);
  // The untouched canvas is the reference for states that must leave every pixel transparent.
  const QImage blank = glyph_drawn([](QPainter&) {});
  EXPECT_EQ(glyph_drawn([&](QPainter& p) { card_state_mark(p, rect, "Played"); }), blank);
  EXPECT_EQ(glyph_drawn([&](QPainter& p) { card_state_mark(p, rect, ""); }), blank);
  const QImage skull = glyph_drawn([&](QPainter& p) { card_state_mark(p, rect, STATE_DEAD); });
  const QImage flame = glyph_drawn([&](QPainter& p) { card_state_mark(p, rect, STATE_BURNED); });
  EXPECT_NE(skull, blank);
  EXPECT_NE(flame, blank);
  EXPECT_NE(skull, flame);
}

TEST(OverlayGlyphs, SavingGlyphsRestoreThePainterAndTheOthersLeaveTheirFont) {
  QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  const QPen pen(Qt::red, 3);
  painter.setPen(pen);
  painter.setBrush(Qt::green);
  const QTransform before = painter.transform();
  frame(painter, QRectF(2, 2, 50, 50));
  anchor_mark(painter, QPointF(30, 30), 30);
  card_state_mark(painter, QRectF(0, 0, 20, 20), STATE_DEAD);
  EXPECT_EQ(painter.pen(), pen);
  EXPECT_EQ(painter.brush().color(), QColor(Qt::green));
  EXPECT_EQ(painter.transform(), before);

  // Unlike the three glyphs above, these two leave their font and pen on the painter, so code that
  // draws after them has to set its own.
  mana_gem(painter, QRectF(10, 10, 30, 30), "3");
  EXPECT_EQ(painter.font().pixelSize(), 24);
  EXPECT_EQ(painter.pen().color(), QColor(0xf5, 0xfb, 0xff));
  text(painter, QRectF(0, 0, 50, 20), "x", 1.4, QColor(Qt::blue), {.bold = true});
  EXPECT_EQ(painter.font().pixelSize(), 1);
  EXPECT_EQ(painter.font().weight(), QFont::DemiBold);
  EXPECT_EQ(painter.pen().color(), QColor(Qt::blue));
}

TEST(OverlayGlyphs, FontSizesRoundHalfToEven) {
  // Rounding half up would give 13 for 12.5; half to even gives 12, while 13.5 goes up to 14.
  EXPECT_EQ(overlay_font(12.5, false, false).pixelSize(), 12);
  EXPECT_EQ(overlay_font(13.5, false, false).pixelSize(), 14);
  // 0.2 would round to 0, which Qt does not accept as a pixel size, so the result is held at 1.
  EXPECT_EQ(overlay_font(0.2, false, true).pixelSize(), 1);
  EXPECT_EQ(overlay_font(13, false, true).family(), QString("Times New Roman"));
  EXPECT_EQ(overlay_font(13, false, false).family(), QString("Segoe UI"));
}

TEST(OverlayGlyphs, TextIsCutWithAnEllipsisToTheWholeWidth) {
  const QString longer = "A very long card name that cannot fit";
  // Both images share the 400 by 20 canvas, so a difference can only come from the cut text, not
  // from the image size.
  const QImage wide = glyph_drawn([&](QPainter& p) { text(p, QRectF(0, 0, 400, 20), longer); }, {400, 20});
  const QImage narrow = glyph_drawn([&](QPainter& p) { text(p, QRectF(0, 0, 60.9, 20), longer); }, {400, 20});
  // Nothing of the cut line lies right of the rectangle's whole width.
  for (int y = 0; y < narrow.height(); ++y) {
    for (int x = 61; x < narrow.width(); ++x) ASSERT_EQ(qAlpha(narrow.pixel(x, y)), 0) << x << "," << y;
  }
  EXPECT_NE(wide, narrow);
}

TEST(OverlayGlyphs, AnchorMarkScalesWithItsSize) {
  const QImage small = glyph_drawn([](QPainter& p) { anchor_mark(p, QPointF(60, 45), 12); });
  const QImage large = glyph_drawn([](QPainter& p) { anchor_mark(p, QPointF(60, 45), 60); });
  // Counts columns from the leftmost to the rightmost painted one, both included: paint from
  // column 50 to 69 gives 20.
  const auto extent = [](const QImage& image) {
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(image.pixel(x, y)) != 0) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    }
    return right - left + 1;
  };
  // The sizes differ by a factor of 5; asking for more than 3 leaves room for antialiased edges,
  // which weigh more on the small mark.
  EXPECT_GT(extent(large), 3 * extent(small));
  EXPECT_LE(extent(large), 60);
}

}  // namespace
}  // namespace lorvane::ui
