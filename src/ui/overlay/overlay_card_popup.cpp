/*
 * Shows a card preview in a frameless tooltip window placed beside an anchor. present() works out
 * the texts, the usable screen area and the scale, then takes one of two routes: a plain popup
 * measured by Qt layouts, or, for a related pool with both a title and cards, a reference popup
 * with every child placed by hand. Both set the window's size before place() moves and shows it.
 * The mode flags they leave behind tell paintEvent() which background and texts to draw. The last
 * reference arguments are kept so the same popup can be presented again with other art.
 */
#include "ui/overlay/overlay_card_popup.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "capture/live/overlay_snapshot.h"
#include "features/overlay/overlay_hover.h"
#include "features/overlay/panel_geometry.h"
#include "features/overlay/related_pane_layout.h"
#include "ui/core/slot_guard.h"
#include "ui/overlay/overlay_glyphs.h"
#include "ui/overlay/related_card_pane.h"
#include "ui/theme/fonts.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/theme/style.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace lorvane::ui {

namespace {

QString popup_text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Missing metadata, an unknown card, a missing field and a value that is not a string all give an
// empty string, so callers test only for emptiness.
std::string popup_field(const Value& metadata, const std::string& card_id, std::string_view field) {
  const Value* card = metadata.is_map() ? metadata.find(card_id) : nullptr;
  if (card == nullptr || !card->is_map()) return {};
  const Value* value = card->find(field);
  return value != nullptr && value->is_string() ? value->as_string() : std::string();
}

// The unknown-card id is answered before the metadata is consulted. A card whose name is missing
// or empty gets the same placeholder.
QString popup_name(const Value& metadata, const std::string& card_id) {
  if (card_id == capture::UNKNOWN_CARD_ID) return popup_text(overlay::UNKNOWN_CARD_NAME);
  const std::string name = popup_field(metadata, card_id, "name");
  return popup_text(name.empty() ? std::string(overlay::UNKNOWN_CARD_NAME) : name);
}

overlay::PixelRect popup_pixels(const QRect& r) { return overlay::PixelRect{r.x(), r.y(), r.width(), r.height()}; }

// The pixel size fills the first placeholder, then the two strings fill the others in one pass.
// The family is quoted because names such as Segoe UI contain a space. A weight of 0 leaves the
// label's weight unset.
QString popup_label_style(int pixels, std::string_view family, std::string_view colour, int weight = 0) {
  QString style = QStringLiteral("font-size: %1px; font-family: \"%2\"; color: %3;")
                      .arg(pixels)
                      .arg(popup_text(family), popup_text(colour));
  if (weight > 0) style += QStringLiteral(" font-weight: %1;").arg(weight);
  return style;
}

// Fits the art inside the box without distorting it: 200 by 400 in a box of 100 by 100 becomes 50
// by 100. The minimum of 1 keeps an empty box from giving a null pixmap.
QPixmap popup_fitted(const QPixmap& art, int width, int height) {
  if (art.isNull()) return {};
  return art.scaled(std::max(1, width), std::max(1, height), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// A small scroll of the glass plate's corner, drawn for the top-left corner
// and mirrored for the others.
void popup_curl(QPainter& painter, QPointF corner, double sx, double sy, double s) {
  PainterStateGuard guard(painter);
  painter.translate(corner);
  // The signs mirror the scroll: -1 for sx turns it to the left and -1 for sy turns it upwards,
  // always away from the given corner into the plate.
  painter.scale(sx * s, sy * s);
  QPainterPath path(QPointF(4, 30));
  path.cubicTo(QPointF(4, 14), QPointF(14, 4), QPointF(30, 4));
  path.moveTo(QPointF(9, 22));
  path.cubicTo(QPointF(9, 14), QPointF(14, 9), QPointF(22, 9));
  path.cubicTo(QPointF(16, 12), QPointF(12, 16), QPointF(13, 19));
  QPen pen(QColor(0xbd, 0xa0, 0x68), 0.9 / std::max(0.01, s));
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xe0, 0xc4, 0x8c));
  // The dot sits on the point where the inner curve ends.
  painter.drawEllipse(QPointF(13, 19), 1.6, 1.6);
}

}  // namespace

// The window has no Qt parent, so its owner must delete it; GlassOverlay does so through a
// unique_ptr. The child widgets belong to the window.
OverlayCardPopup::OverlayCardPopup(std::optional<std::filesystem::path> assets)
    : QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::BypassGraphicsProxyWidget) {
  setObjectName(QStringLiteral("overlayCardPopup"));
  setAccessibleName(QStringLiteral("Card preview"));
  // Together with the window flag that refuses focus, this lets the popup appear without taking
  // activation from the game.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
  std::vector<FontSpec> fonts;
  // Picks out just the specs of three font families to ensure, not the whole application list.
  for (const auto& spec : application_font_specs()) {
    if (spec.family == QLatin1String("Segoe UI") || spec.family == QLatin1String("Georgia") ||
        spec.family == QLatin1String("Times New Roman")) {
      fonts.push_back(spec);
    }
  }
  ensure_system_fonts(fonts);
  // The lambda copies the assets path, so it does not depend on the constructor's argument. A
  // failed load gives a null pixmap, and paintEvent() then draws the glass plate.
  navy_frame_ = DeferredPicture<QPixmap>([assets] {
    try {
      return QPixmap(QString::fromStdString(package_asset(NAVY_FRAME_FILE, assets).string()));
    } catch (...) {
      return QPixmap();
    }
  });
  // A starting width only; each presentation replaces it with a size from its layout.
  setFixedWidth(244);
  setStyleSheet(QStringLiteral("QFrame { background: transparent; border: none; }"
                               "QLabel { color: #f0ead8; background: transparent; border: none; }"));
  outer_ = new QVBoxLayout(this);
  outer_->setContentsMargins(12, 10, 12, 12);
  outer_->setSpacing(8);
  primary_ = new QWidget(this);
  primary_->setFocusPolicy(Qt::NoFocus);
  primary_layout_ = new QVBoxLayout(primary_);
  primary_layout_->setContentsMargins(0, 0, 0, 0);
  primary_layout_->setSpacing(5);
  art_ = new QLabel(primary_);
  art_->setAlignment(Qt::AlignCenter);
  art_->setMinimumHeight(300);
  name_ = new QLabel(primary_);
  // Names and details are shown literally, so characters such as angle brackets are not taken as
  // markup.
  name_->setTextFormat(Qt::PlainText);
  name_->setWordWrap(true);
  detail_ = new QLabel(primary_);
  detail_->setTextFormat(Qt::PlainText);
  detail_->setWordWrap(true);
  for (QLabel* label : {art_, name_, detail_}) {
    label->setFocusPolicy(Qt::NoFocus);
    primary_layout_->addWidget(label);
  }
  pane_ = new RelatedCardPane(this);
  pane_->hide();
  outer_->addWidget(primary_, 0, Qt::AlignHCenter);
  outer_->addWidget(pane_, 0, Qt::AlignHCenter);
}

// Tries the screen under the anchor's centre, then the popup's own, then the primary one, and at
// last a fixed 1920 by 1080 area. The available geometry leaves out space taken by the taskbar,
// and the inset keeps the popup off the edges.
QRect OverlayCardPopup::area_for(const QRect& anchor) const {
  QScreen* screen = QGuiApplication::screenAt(anchor.center());
  if (screen == nullptr) screen = this->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
  const int inset = overlay::POPUP_AREA_INSET;
  return available.adjusted(inset, inset, -inset, -inset);
}

// Uses the window's current width and height, so the caller must have set the final size. Moving
// before showing keeps the popup from flashing at its previous position.
void OverlayCardPopup::place(const QRect& anchor, const QRect& area, int gap) {
  const overlay::PixelRect placed = overlay::popup_geometry(popup_pixels(anchor), {width(), height()},
                                                            popup_pixels(area), gap);
  move(placed.x, placed.y);
  show();
  raise();
  update();
}

// Settles everything both popup styles share, then hands over to present_reference() or lays out
// the plain popup itself. The pool and the art source are moved into the pane on either route.
void OverlayCardPopup::present(const Value& metadata, const std::string& card_id, const QPixmap& art,
                               const QString& detail, Anchor anchor, double scale,
                               std::optional<overlay::RelatedPool> related, ArtSource related_art) {
  const QString name = popup_name(metadata, card_id);
  const QString description = popup_text(overlay::card_description(popup_field(metadata, card_id, "text")));
  QString detail_text = detail;
  // The description is added only when there is no art to show.
  if (!description.isEmpty() && art.isNull()) detail_text += QLatin1Char('\n') + description;
  // A point anchor becomes a rectangle of one pixel, so the placement below handles a single kind
  // of anchor.
  const QRect anchor_rect =
      std::holds_alternative<QRect>(anchor) ? std::get<QRect>(anchor) : QRect(std::get<QPoint>(anchor), QSize(1, 1));
  const QRect area = area_for(anchor_rect);
  const double s = overlay::popup_scale(scale, {area.width(), area.height()});
  // A pool with a title but no cards does not qualify; it goes on to the plain popup, where the
  // pane is still shown.
  if (related && !related->title.empty() && !related->cards.empty()) {
    present_reference(metadata, card_id, art, std::move(*related), std::move(related_art), anchor_rect, area, s);
    return;
  }
  // The info entry gets a painted frame behind its text. For any other card card_only_ is true and
  // the plain popup paints no background.
  const bool info = card_id == overlay::INFO_CARD_ID;
  reference_glass_ = false;
  glass_related_ = false;
  // From here the plain route undoes what a previous reference popup may have left on this reused
  // window: disabled layouts, hidden labels and other size limits.
  outer_->setEnabled(true);
  primary_layout_->setEnabled(true);
  primary_->setMinimumHeight(0);
  primary_->setMaximumHeight(QWIDGETSIZE_MAX);
  art_->setMinimumHeight(0);
  preview_scale_ = s;
  card_only_ = !info;
  const overlay::PlainPopupLayout layout = overlay::plain_popup_layout(s, info);
  outer_->setContentsMargins(layout.margins.left, layout.margins.top, layout.margins.right, layout.margins.bottom);
  outer_->setSpacing(0);
  // The width has to be fixed before the block is measured, since the wrapped labels' height
  // depends on it.
  primary_->setFixedWidth(layout.block_width);
  const bool pane_shown = related && !related->title.empty();
  name_->setStyleSheet(popup_label_style(layout.name_pixels, "Georgia", "#f2dcac", 600));
  detail_->setStyleSheet(popup_label_style(layout.detail_pixels, "Segoe UI", "#e7e6dc"));
  name_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  name_->setText(name);
  detail_->setText(detail_text);
  art_->setFixedSize(layout.block_width, layout.art_fit.height);
  art_->setPixmap(popup_fitted(art, layout.art_fit.width, layout.art_fit.height));
  art_->setVisible(!art.isNull());
  // The name stands in for missing art, so exactly one of the two is visible.
  name_->setVisible(art.isNull());
  detail_->setVisible(!detail_text.isEmpty());
  // Drops the cached sizes of the previous card; otherwise the height below could be measured from
  // old texts.
  primary_layout_->invalidate();
  primary_layout_->activate();
  // Wrapped labels make the layout's height depend on its width, so it is asked for the height at
  // the block's width. The size hint serves when that is not supported or gives nothing usable.
  int block_height = primary_layout_->hasHeightForWidth() ? primary_layout_->totalHeightForWidth(layout.block_width)
                                                          : primary_->sizeHint().height();
  if (block_height <= 0) block_height = primary_->sizeHint().height();
  primary_->setFixedHeight(std::max(0, block_height));
  const overlay::PixelSize room{area.width(), area.height()};
  std::optional<overlay::PixelSize> pane_size;
  if (pane_shown) {
    // The pane's limits depend on the measured block height, and the window's size depends in turn
    // on the pane's resulting size. That fixes the order: block, pane, window.
    const overlay::PixelSize limits = layout.pane_limits(room, block_height);
    pane_->configure(std::move(*related), metadata, std::move(related_art), limits.width, limits.height, s);
    pane_->show();
    pane_size = overlay::PixelSize{pane_->width(), pane_->height()};
  } else {
    pane_->hide();
  }
  const overlay::PixelSize size = layout.size(room, block_height, pane_size);
  setFixedSize(size.width, size.height);
  // Lays the children out for the new size now, before place() shows the window.
  outer_->invalidate();
  outer_->activate();
  place(anchor_rect, area, layout.gap);
}

void OverlayCardPopup::present_reference(const Value& metadata, const std::string& card_id, const QPixmap& art,
                                         overlay::RelatedPool pool, ArtSource art_source, QRect anchor, QRect area,
                                         double scale) {
  const overlay::ReferencePopupLayout layout =
      overlay::reference_popup_layout(scale, {area.width(), area.height()});
  // Stored as copies before the pool and the art source are moved into the pane below, so
  // present_reference_again() has complete arguments.
  reference_args_ = ReferenceArgs{metadata, card_id, pool, art_source, anchor, area, scale};
  reference_card_ = card_id;
  preview_scale_ = layout.s;
  reference_glass_ = true;
  glass_related_ = true;
  card_only_ = true;
  // With the layouts switched off the children keep the geometry set by hand below; an active
  // layout would move them again.
  outer_->setEnabled(false);
  primary_layout_->setEnabled(false);
  setFixedSize(layout.size.width, layout.size.height);
  // The plain route leaves fixed sizes on these widgets, and setGeometry() would be held to them,
  // so the limits are lifted first.
  primary_->setMinimumSize(0, 0);
  primary_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  primary_->setGeometry(layout.block.x, layout.block.y, layout.block.width, layout.block.height);
  art_->setMinimumSize(0, 0);
  art_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  art_->setGeometry(0, 0, layout.block.width, layout.block.height);
  // The name takes the same rectangle as the art and is visible only when the art is missing.
  name_->setGeometry(0, 0, layout.block.width, layout.block.height);
  name_->setAlignment(Qt::AlignCenter);
  name_->setStyleSheet(popup_label_style(layout.name_pixels, "Georgia", "#f0d6a0"));
  name_->setText(popup_name(metadata, card_id));
  name_->setVisible(art.isNull());
  const QPixmap trimmed = art.isNull() ? QPixmap() : trimmed_card(art);
  art_->setPixmap(popup_fitted(trimmed, layout.art_fit.width, layout.art_fit.height));
  art_->setVisible(!art.isNull());
  detail_->hide();
  pane_->configure_reference(std::move(pool), metadata, std::move(art_source), layout.s);
  pane_->move(layout.pane.x, layout.pane.y);
  pane_->show();
  place(anchor, area, layout.gap);
}

// Does nothing until a reference popup has been presented. Everything but the art is reused,
// including the old anchor and area, so the popup stays where it was.
void OverlayCardPopup::present_reference_again(const QPixmap& art) {
  if (!reference_args_) return;
  // A copy is needed because present_reference() takes the metadata and card id by reference and
  // assigns reference_args_ itself; passing the stored members would have it read from the object
  // it is replacing.
  const ReferenceArgs args = *reference_args_;
  present_reference(args.metadata, args.card_id, art, args.pool, args.art_source, args.anchor, args.area, args.scale);
}

void OverlayCardPopup::paintEvent(QPaintEvent*) {
  auto paint = [this] {
    // Rebuilt at each paint, so the list matches what the window shows now, and it is empty when
    // no text was painted.
    drawn_texts_.clear();
    // A plain card paints nothing here; only its child labels show on the translucent window.
    if (card_only_ && !glass_related_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!glass_related_) {
      frame(painter, QRectF(rect()).adjusted(2, 2, -2, -2), 1.0, false);
      return;
    }
    const double s = preview_scale_;
    // The frame picture is stretched over the whole window. Without it the plate is drawn by code,
    // and the texts go on top in both cases.
    if (!navy_frame_.isNull()) {
      painter.drawPixmap(QRectF(rect()), navy_frame_.get(), QRectF(NAVY_FRAME_SOURCE));
    } else {
      paint_glass(painter, s);
    }
    paint_reference_texts(painter, s);
  };
  run_guarded("card popup paint", paint);
}

void OverlayCardPopup::paint_glass(QPainter& painter, double s) {
  // The plate starts 18 * s below the window's top to leave room for the round badge, which is
  // centred at 25 * s with a radius of 23 * s. The badge therefore begins at 2 * s and stands 16 *
  // s above the plate.
  const QRectF plate = QRectF(rect()).adjusted(2, 18 * s, -2, -2);
  QLinearGradient fill(plate.topLeft(), plate.bottomRight());
  fill.setColorAt(0, QColor(10, 25, 48, 238));
  fill.setColorAt(0.5, QColor(8, 19, 37, 228));
  fill.setColorAt(1, QColor(5, 15, 29, 242));
  painter.setBrush(fill);
  painter.setPen(QPen(QColor(0xb9, 0x9d, 0x61), 1.2));
  painter.drawRoundedRect(plate, 10, 10);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(222, 193, 131, 100), 0.6));
  painter.drawRoundedRect(plate.adjusted(4, 4, -4, -4), 7, 7);
  const QPointF centre(width() / 2.0, 25 * s);
  painter.setBrush(QColor(0x0c, 0x20, 0x35));
  painter.setPen(QPen(QColor(0xd6, 0xb6, 0x79), 1.3));
  painter.drawEllipse(centre, 23 * s, 23 * s);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(0x8a, 0x78, 0x4e), 0.6));
  painter.drawEllipse(centre, 20 * s, 20 * s);
  anchor_mark(painter, centre, 29 * s, QColor(0xe8, 0xcd, 0x92));
  popup_curl(painter, plate.topLeft(), 1, 1, s);
  popup_curl(painter, plate.topRight(), -1, 1, s);
  popup_curl(painter, plate.bottomLeft(), 1, -1, s);
  popup_curl(painter, plate.bottomRight(), -1, -1, s);
  // Written only on the drawn plate, in a band that ends 5 * s above the window's bottom.
  const QString brand = QStringLiteral("Lorvane");
  text(painter, QRectF(0, height() - 25 * s, width(), 20 * s), brand, 13 * s, QColor(0xdb, 0xc0, 0x86),
       {.alignment = Qt::AlignCenter, .serif = true});
  drawn_texts_ << brand;
}

// Needs a pane that has been configured: the title uses its card count and the hint its scroll
// range. Without a pool nothing is written.
void OverlayCardPopup::paint_reference_texts(QPainter& painter, double s) {
  if (!pane_->pool()) return;
  const overlay::RelatedPool& pool = *pane_->pool();
  // Computed from the same scale and area as in present_reference(), so font sizes and text widths
  // agree with the placed children. The window's own size stands in when no arguments are stored.
  const overlay::ReferencePopupLayout layout =
      overlay::reference_popup_layout(reference_args_ ? reference_args_->scale : 1.0,
                                      reference_args_ ? overlay::PixelSize{reference_args_->area.width(),
                                                                           reference_args_->area.height()}
                                                      : overlay::PixelSize{width(), height()});
  const QColor gold(0xed, 0xce, 0x8f);
  QFont font(popup_text(FONT_SERIF));
  painter.setPen(gold);

  font.setPixelSize(layout.title_pixels);
  // Set before the title is shortened, because the spacing widens the text and the metrics have to
  // count it.
  font.setLetterSpacing(QFont::AbsoluteSpacing, 2 * s);
  painter.setFont(font);
  const QString title = QFontMetricsF(font).elidedText(
      popup_text(overlay::popup_title(pool.title, pane_->cards().size())), Qt::ElideRight, layout.title_elide);
  // Positions are in layout units multiplied by s: at s = 0.5 this box starts at (87.5, 239) and
  // measures 301 by 14.
  painter.drawText(QRectF(175 * s, 478 * s, 602 * s, 28 * s), Qt::AlignCenter, title);
  drawn_texts_ << title;

  // The same font object goes on to the hint and the note, which are written without extra
  // spacing.
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
  if (const auto hint = overlay::popup_hint(pool.complete, pane_->max_offset())) {
    font.setPixelSize(layout.hint_pixels);
    painter.setFont(font);
    painter.drawText(QRectF(315 * s, 504 * s, 322 * s, 18 * s), Qt::AlignCenter, popup_text(*hint));
    drawn_texts_ << popup_text(*hint);
  }
  font.setPixelSize(layout.note_pixels);
  painter.setFont(font);
  // The note is cut to note_elide as if it were one line, and only then wrapped inside its box.
  const QString note = QFontMetricsF(font).elidedText(popup_text(pool.note), Qt::ElideRight, layout.note_elide);
  painter.drawText(QRectF(75 * s, 1238 * s, 802 * s, 36 * s), Qt::AlignCenter | Qt::TextWordWrap, note);
  drawn_texts_ << note;
}

void OverlayCardPopup::wheelEvent(QWheelEvent* event) {
  auto handle = [this, event] {
    // With no pane to scroll, the event is left unaccepted so that Qt can offer it elsewhere.
    if (!pane_->isVisible()) {
      event->ignore();
      return;
    }
    // Both deltas are passed on because touchpads may report pixels while ordinary wheels report
    // angles. The pane's scale goes with them so the step can suit its size.
    pane_->scroll(overlay::wheel_scroll(event->pixelDelta().y(), event->angleDelta().y(), pane_->measures().scale));
    event->accept();
  };
  run_guarded("card popup wheel", handle);
}

#ifdef Q_OS_WIN
bool OverlayCardPopup::nativeEvent(const QByteArray& type, void* message, qintptr* result) {
  const auto* msg = static_cast<MSG*>(message);
  // Message 33 is answered here: returning true stops Qt's own handling, and the value in result
  // goes back to Windows as the reply. Other messages take the normal QFrame route.
  if (msg != nullptr && msg->message == 33) {
    *result = 3;
    return true;
  }
  return QFrame::nativeEvent(type, message, result);
}
#endif

}  // namespace lorvane::ui
