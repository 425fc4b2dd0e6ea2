#pragma once

// The overlay's drawing vocabulary: one elided text line, the navy glass
// frame, the anchor glyph, the dead-minion and burn marks and the vector mana
// gem. Each draws with a painter the caller has begun and still owns.
// `frame`, `anchor_mark` and `card_state_mark` restore the painter's state;
// `text` and `mana_gem` leave their last pen, brush and font set.

#include <QColor>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <string_view>

namespace lorvane::ui {

// Rounds an overlay canvas measure to whole pixels, halves to even.
[[nodiscard]] int half_even(double value);

inline constexpr std::string_view FONT_SERIF = "Times New Roman";
inline constexpr std::string_view FONT_SANS = "Segoe UI";
inline constexpr std::string_view STATE_DEAD = "Dead minion";
inline constexpr std::string_view STATE_BURNED = "Burned";
inline constexpr double TEXT_SIZE = 13.0;
inline constexpr double ANCHOR_SIZE = 20.0;
inline constexpr double FRAME_OPACITY = 0.9;
inline const QColor TEXT_COLOUR{0xee, 0xe7, 0xd4};
inline const QColor ANCHOR_COLOUR{0xe2, 0xc4, 0x8a};

// Saves the painter's state for the guard's life.
class PainterStateGuard {
 public:
  explicit PainterStateGuard(QPainter& painter) : painter_(painter) { painter_.save(); }
  ~PainterStateGuard() { painter_.restore(); }
  PainterStateGuard(const PainterStateGuard&) = delete;
  PainterStateGuard& operator=(const PainterStateGuard&) = delete;

 private:
  QPainter& painter_;
};

struct TextOptions {
  bool bold = false;
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
  bool serif = false;
};

// The font `text` uses: pixel size rounded half to even, at least 1.
[[nodiscard]] QFont overlay_font(double size, bool bold, bool serif);

// The gems' number font: bold serif at `pixels`, made smaller (not below 6)
// when the value is wider than `width`, so that "10" stays on the gem's face.
inline constexpr int MIN_GEM_PIXELS = 6;
inline constexpr double VECTOR_GEM_FACE_SHARE = 0.8;
inline constexpr double CRYSTAL_FACE_SHARE = 0.6;
[[nodiscard]] QFont fitted_number_font(int pixels, const QString& value, double width);

void text(QPainter& painter, const QRectF& rect, const QString& value, double size = TEXT_SIZE,
          const QColor& colour = TEXT_COLOUR, TextOptions options = {});
void anchor_mark(QPainter& painter, QPointF centre, double size = ANCHOR_SIZE, const QColor& colour = ANCHOR_COLOUR);
void card_state_mark(QPainter& painter, const QRectF& rect, std::string_view state);
void frame(QPainter& painter, const QRectF& rect, double opacity = FRAME_OPACITY, bool ornate = true);
void mana_gem(QPainter& painter, const QRectF& rect, const QString& value);

}  // namespace lorvane::ui
