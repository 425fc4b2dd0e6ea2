/*
 * Lays out and paints a scrollable set of card images. Both configure calls differ only in how
 * they measure; they meet in apply, which stores the pool, metadata, art source and measures,
 * sizes the widget and asks for art through art_needed. Scrolling only changes offset_, which art
 * requests and painting both read, so the two stay in step. Painting looks each picture up again
 * through the art source and writes the card's name where no picture comes back.
 */
#include "ui/overlay/related_card_pane.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "ui/core/slot_guard.h"
#include "ui/overlay/overlay_glyphs.h"
#include "ui/theme/pixmap_cache.h"

namespace lorvane::ui {

namespace {

// The length is passed along because a string_view need not end in a null byte.
QString pane_text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void pane_diamond(QPainter& painter, QPointF centre, double half) {
  QPainterPath path(centre + QPointF(0, -half));
  path.lineTo(centre + QPointF(half, 0));
  path.lineTo(centre + QPointF(0, half));
  path.lineTo(centre + QPointF(-half, 0));
  path.closeSubpath();
  painter.setPen(QPen(QColor(0xd7, 0xb9, 0x78), 0.7));
  painter.setBrush(QColor(0xd7, 0xb9, 0x78));
  painter.drawPath(path);
}

}  // namespace

RelatedCardPane::RelatedCardPane(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  setObjectName(QStringLiteral("relatedCardPane"));
  setAccessibleName(QStringLiteral("Related cards"));
  setAttribute(Qt::WA_TranslucentBackground);
}

// The measures are taken first because the next line moves the pool away.
void RelatedCardPane::configure(overlay::RelatedPool pool, Value metadata, ArtSource art, int max_width,
                                int max_height, double scale) {
  auto measures = overlay::compact_pane_measures(pool, scale, max_width, max_height);
  apply(std::move(pool), std::move(metadata), std::move(art), std::move(measures));
}

void RelatedCardPane::configure_reference(overlay::RelatedPool pool, Value metadata, ArtSource art, double scale) {
  auto measures = overlay::reference_pane_measures(pool, scale);
  apply(std::move(pool), std::move(metadata), std::move(art), std::move(measures));
}

void RelatedCardPane::apply(overlay::RelatedPool pool, Value metadata, ArtSource art, overlay::PaneMeasures measures) {
  // Compared before cards_ is overwritten below. The pool_ test keeps a first call with an empty
  // pool from counting as the same cards, since cards_ starts out empty too.
  const bool same_cards = pool_ && pool.cards == cards_;
  offset_ = overlay::kept_offset(offset_, same_cards, measures.max_offset);
  // Copied out before pool is moved into pool_; the note on the next line is read early for the
  // same reason.
  cards_ = pool.cards;
  setAccessibleDescription(pane_text(pool.note));
  pool_ = std::move(pool);
  metadata_ = std::move(metadata);
  art_ = std::move(art);
  measures_ = std::move(measures);
  setFixedSize(measures_.size.width, measures_.size.height);
  request_art();
  update();
}

void RelatedCardPane::scroll(double delta) {
  offset_ = std::clamp(offset_ + delta, 0.0, measures_.max_offset);
  request_art();
  update();
}

// Emits again for cards already asked for, on each scroll and configure, so a receiver has to cope
// with repeated ids.
void RelatedCardPane::request_art() {
  if (!pool_) return;
  const auto [top, bottom] = overlay::art_window(offset_, measures_.size.height, measures_.pitch);
  const auto [first, last] = overlay::visible_run(measures_.tops, measures_.bottoms, top, bottom);
  // The run is half open: first 3 and last 6 ask for cards 3, 4 and 5. The size test also stops
  // the loop should the measures hold more entries than cards_.
  for (std::size_t i = first; i < last && i < cards_.size(); ++i) Q_EMIT art_needed(pane_text(cards_[i].first));
}

// Falls back to the raw id when the metadata is no map, has no entry for the card, or its name is
// missing, empty or not a string.
QString RelatedCardPane::card_name(const std::string& card_id) const {
  const Value* card = metadata_.is_map() ? metadata_.find(card_id) : nullptr;
  if (card != nullptr && card->is_map()) {
    const Value* name = card->find("name");
    if (name != nullptr && name->is_string() && !name->as_string().empty()) return pane_text(name->as_string());
  }
  return pane_text(card_id);
}

void RelatedCardPane::paintEvent(QPaintEvent*) {
  auto paint = [this] {
    // Reset before the pool test, so a paint without a pool reports zero cards.
    painted_cards_ = 0;
    if (!pool_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    paint_pane(painter);
  };
  run_guarded("related card pane paint", paint);
}

void RelatedCardPane::paint_pane(QPainter& painter) {
  const double s = measures_.scale;
  const double w = width();
  const double h = height();
  const double header = measures_.header;
  if (!measures_.reference) {
    // The quarter-width cap leaves room for the rule on both sides. At scale 1 and width 200, half
    // is 50 rather than 65: the title spans 50 to 150 and the lines run 0 to 50 and 150 to 200.
    const double half = std::min(65 * s, w / 4);
    const double mid = header / 2;
    const double cx = w / 2;
    painter.setPen(QPen(QColor(0xbf, 0xa3, 0x6b), 0.8));
    painter.drawLine(QPointF(0, mid), QPointF(cx - half, mid));
    painter.drawLine(QPointF(cx + half, mid), QPointF(w, mid));
    const std::string_view title = cards_.empty() ? std::string_view(pool_->title) : overlay::PANE_TITLE_WITH_CARDS;
    text(painter, QRectF(cx - half, 0, 2 * half, header), pane_text(title), 14 * s, QColor(0xe8, 0xcf, 0x97),
         {.alignment = Qt::AlignCenter, .serif = true});
    for (const double x : {2.0, cx - half - 3 * s, cx + half + 3 * s, w - 2}) pane_diamond(painter, QPointF(x, mid), 2 * s);
  }
  PainterStateGuard guard(painter);
  // Cards scrolled upwards would otherwise run over the header band.
  painter.setClipRect(QRectF(0, header, w, std::max(0.0, h - header)));
  QFont font(QString::fromUtf8(FONT_SANS.data(), static_cast<qsizetype>(FONT_SANS.size())));
  font.setPixelSize(std::max(8, half_even(11 * s)));
  painter.setFont(font);
  if (cards_.empty()) {
    painter.setPen(QColor(0xb9, 0xc8, 0xd9));
    painter.drawText(QRectF(8, header + 8, w - 16, h - header - 8), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     pane_text(pool_->note));
    return;
  }
  // Tops, bottoms and rects count from the top of the unscrolled content, header included. With
  // header 30, height 330 and offset 100 the visible strip is 130 to 430, and a card at y 150 is
  // drawn at 50.
  const auto [first, last] = overlay::visible_run(measures_.tops, measures_.bottoms, offset_ + header, offset_ + h);
  // Both sides stay at least one pixel, so a tiny scale never asks for an empty picture.
  const int fit_w = std::max(1, static_cast<int>(measures_.art_fit));
  const int fit_h = std::max(1, half_even(measures_.card_height));
  for (std::size_t i = first; i < last && i < cards_.size(); ++i) {
    const overlay::Box& box = measures_.rects[i];
    const QRectF card(box.x, box.y - offset_, box.width, box.height);
    const std::string& id = cards_[i].first;
    QPixmap image = art_ ? art_(id) : QPixmap();
    if (!image.isNull()) image = trimmed_card(image);
    // Tested a second time because trimming replaces the image, and an empty result must still
    // fall through to the name.
    if (!image.isNull()) {
      const QPixmap scaled = shared_pixmap_cache().scaled(image, fit_w, fit_h);
      // Centred by the size that came back, not the size asked for: a card centred at x 60 with a
      // picture 90 wide starts at 15.
      const QPointF corner(card.center().x() - scaled.width() / 2.0, card.center().y() - scaled.height() / 2.0);
      painter.drawPixmap(corner, scaled);
    } else {
      painter.setPen(QColor(0xd7, 0xc6, 0xa5));
      painter.drawText(card.adjusted(6, 6, -6, -6), Qt::AlignCenter | Qt::TextWordWrap, card_name(id));
    }
    // A null pointer means the pool holds no chance for this card, and nothing is written below
    // it.
    if (const double* p = overlay::offer_probability(*pool_, id)) {
      const auto lines = overlay::offer_text(*p);
      painter.setPen(QColor(0xea, 0xd6, 0xa5));
      painter.drawText(QRectF(card.left(), card.bottom() + 4 * s, card.width(), 36 * s), Qt::AlignHCenter | Qt::AlignTop,
                       pane_text(lines[0]) + QLatin1Char('\n') + pane_text(lines[1]));
    }
    ++painted_cards_;
  }
  if (measures_.max_offset > 0) {
    const auto thumb = overlay::scroll_thumb(h, header, measures_.content.height, offset_, measures_.max_offset);
    QPen pen(QColor(0xc8, 0xad, 0x74), 2.4);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawLine(QPointF(w - 2, thumb.top), QPointF(w - 2, thumb.top + thumb.length));
  }
}

void RelatedCardPane::wheelEvent(QWheelEvent* event) {
  auto handle = [this, event] {
    // Takes both the pixel and the angle delta, as many mice report only the latter. Accepting the
    // event keeps it from passing on to the parent widget.
    scroll(overlay::wheel_scroll(event->pixelDelta().y(), event->angleDelta().y(), measures_.scale));
    event->accept();
  };
  run_guarded("related card pane wheel", handle);
}

}  // namespace lorvane::ui
