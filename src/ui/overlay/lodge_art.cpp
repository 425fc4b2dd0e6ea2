/*
 * Draws the overlay's panels, banners, emblems, marks and cost gems with a QPainter, from pictures
 * read on demand. The four shared pictures are read together on first need and then kept. Class
 * pictures and rendered skins have caches of their own. Each drawing method tests for null
 * pictures as it runs and picks its source then, so a picture that failed to load needs no other
 * handling. Having a skin outranks the sheet: has_sheet() is false while a skin is loaded, which
 * changes what the banner, ornaments and emblem draw.
 */
#include "ui/overlay/lodge_art.h"

#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>

#include "ui/overlay/overlay_glyphs.h"
#include "ui/theme/style.h"
#include "ui/widgets/class_icons.h"

namespace lorvane::ui {

namespace {

// Pieces of the reference sheet (sheet pixels).
constexpr QRect BANNER_OWN(2, 30, 330, 97);
constexpr QRect BANNER_OPPONENT(1338, 12, 330, 115);
// Each side strip ends on the sheet where its bottom strip begins: 132 + 588 = 720 for the own
// panel and 128 + 530 = 658 for the opponent's. Change a strip and its bottom piece together.
constexpr QRect LEFT_EDGE_OWN(2, 132, 10, 588);
constexpr QRect LEFT_EDGE_OPPONENT(1338, 128, 9, 530);
constexpr QRect RIGHT_EDGE_OWN(326, 132, 4, 588);
constexpr QRect RIGHT_EDGE_OPPONENT(1658, 128, 9, 530);
constexpr QRect BOTTOM_OWN(2, 720, 330, 40);
constexpr QRect BOTTOM_OPPONENT(1338, 658, 329, 40);
constexpr QRect LOWER_BACKDROP(1351, 515, 300, 145);
constexpr QRect ORNAMENT(7, 4, 55, 58);
constexpr QRect EMBLEM_BACKDROP(23, 128, 70, 68);
constexpr QRect SECTION_MARK(17, 557, 27, 27);
constexpr QRect ESTIMATED_MARK(1360, 494, 24, 25);

// A path lookup that throws and a file that cannot be decoded both end as a null image, so callers
// have one failure to test for.
QImage load(std::string_view name, const std::optional<std::filesystem::path>& assets) {
  try {
    const auto path = package_asset(name, assets);
    QImage image(QString::fromStdString(path.string()));
    return image;
  } catch (...) {
    return {};
  }
}

// Drops spaces and upper-cases ASCII letters by hand, without the locale: "Demon Hunter" becomes
// "DEMONHUNTER". Other bytes pass through unchanged. The result is the key for both the class
// cache and the icon table.
std::string normalised_class(std::string_view player_class) {
  std::string key;
  for (char c : player_class) {
    if (c == ' ') continue;
    key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return key;
}

}  // namespace

LodgeArt::LodgeArt(std::optional<std::filesystem::path> assets) : assets_(std::move(assets)) {
  // An empty class name finds this null picture at once, so the icon table is not searched and
  // emblem() draws the anchor.
  classes_[""] = QImage();
}

// Fills the mutable cache from a const method. A picture that failed to load stays null and is not
// tried again by this object. The returned reference stays good because the cache is not reset
// once filled.
const LodgeArt::Pictures& LodgeArt::pictures() const {
  if (!pictures_) {
    pictures_ = Pictures{.harbor = load(HEADER_FILE, assets_),
                         .reference = load(REFERENCE_FILE, assets_),
                         .mana = load(CRYSTAL_FILE, assets_),
                         .night_skin = trimmed(load(SKIN_FILE, assets_))};
  }
  return *pictures_;
}

QImage LodgeArt::trimmed(const QImage& image) {
  if (image.isNull() || !image.hasAlphaChannel()) return image;
  const QImage mask = image.createAlphaMask();
  // The bounds start inverted, so the first opaque pixel sets all four of them, and right stays -1
  // when there is none.
  int left = mask.width();
  int top = mask.height();
  int right = -1;
  int bottom = -1;
  for (int y = 0; y < mask.height(); ++y) {
    for (int x = 0; x < mask.width(); ++x) {
      if (mask.pixelIndex(x, y) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return image;
  // A QRect made from two points includes both corners: left 3 and right 7 give a width of 5.
  return image.copy(QRect(QPoint(left, top), QPoint(right, bottom)));
}

// A height of 30 gives 21.6, rounded to 22; a height of 40 gives 29, cut to 28.
int LodgeArt::gem_text_size(double height) noexcept { return std::clamp(half_even(0.72 * height), 6, 28); }

// The rendered skin over its rectangle. It was rendered at the rectangle's
// device size, so under a plain scale and offset at device ratio 1 it is
// copied pixel for pixel to the rectangle's rounded device corner instead of
// being resampled.
void LodgeArt::draw_skin(QPainter& painter, const QRectF& rect, const QImage& picture) {
  const QTransform transform = painter.transform();
  const double device = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
  // Transform types are ordered, so this admits none, translation and scale but no rotation or
  // shear. The positive factors also rule out mirroring.
  if (device == 1.0 && transform.type() <= QTransform::TxScale && transform.m11() > 0 && transform.m22() > 0) {
    const QRectF target = transform.mapRect(rect);
    // The sizes differ when the painter scales down, because panel() does not render below ratio
    // 1. Such a picture is resampled by the last line.
    if (half_even(target.width()) == picture.width() && half_even(target.height()) == picture.height()) {
      PainterStateGuard guard(painter);
      painter.resetTransform();
      painter.drawImage(QPoint(half_even(target.x()), half_even(target.y())), picture);
      return;
    }
  }
  painter.drawImage(rect, picture);
}

// Bakes the opacity into the picture, which is why it is part of the key. The painter is scaled by
// the ratio, so the slice positions below are in the panel's logical units.
QImage LodgeArt::render_skin(const SkinKey& key, double ratio, const QRectF& rect, double opacity) const {
  // A zero-sized QImage would be null and could not be painted on, hence the minimum of one pixel.
  QImage picture(std::max(1, std::get<0>(key)), std::max(1, std::get<1>(key)), QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.scale(ratio, ratio);
  p.setOpacity(opacity);
  const double w = pictures().night_skin.width();
  const double h = pictures().night_skin.height();
  const double W = rect.width();
  const double H = rect.height();
  // Cut lines of the nine slices. The 24-pixel borders of the skin shrink to 12 units and its
  // 190-pixel top band to 32, while the middle takes the rest: a panel 300 wide is cut at 0, 12,
  // 288 and 300.
  const double sx[] = {0, 24, w - 24, w};
  const double sy[] = {0, 190, h - 24, h};
  const double dx[] = {0, 12, W - 12, W};
  const double dy[] = {0, 32, H - 12, H};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const QRectF source(sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]);
      const QRectF target(dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]);
      // A panel narrower than 24 makes the middle column negative (width 20 gives cuts at 12 and
      // 8), and that slice is left out.
      if (source.width() <= 0 || source.height() <= 0 || target.width() <= 0 || target.height() <= 0) continue;
      p.drawImage(target, pictures().night_skin, source);
    }
  }
  // The return value is made before the locals are destroyed, so the painter has to finish with
  // the picture first.
  p.end();
  return picture;
}

// The opponent flag matters only when the sheet is used; the skin and the glass frame look the
// same for both sides.
void LodgeArt::panel(QPainter& painter, const QRectF& rect, double opacity, bool opponent) {
  if (has_skin()) {
    const double device = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const double ratio = std::max(1.0, device * std::abs(painter.transform().m11()));
    // A 200 by 300 panel at ratio 1.5 and opacity 0.9 has the key (300, 450, 90). Position is not
    // part of it, so a panel being dragged keeps its picture.
    const SkinKey key{half_even(rect.width() * ratio), half_even(rect.height() * ratio), half_even(opacity * 100)};
    const auto found = std::find_if(skin_cache_.begin(), skin_cache_.end(),
                                    [&](const auto& entry) { return entry.first == key; });
    if (found != skin_cache_.end()) {
      draw_skin(painter, rect, found->second);
      return;
    }
    QImage picture = render_skin(key, ratio, rect, opacity);
    ++skin_renders_;
    // Makes room before adding, so the cache holds at most SKIN_CACHE_SIZE pictures. A hit does
    // not move its entry, so the one dropped is the oldest rendered, not the least recently used.
    if (skin_cache_.size() >= SKIN_CACHE_SIZE) skin_cache_.erase(skin_cache_.begin());
    skin_cache_.emplace_back(key, picture);
    draw_skin(painter, rect, picture);
    return;
  }
  if (pictures().reference.isNull()) {
    frame(painter, rect, opacity, true);
    return;
  }
  PainterStateGuard guard(painter);
  // Heights of the lower right (b1) and lower left (b2) corners above the bottom. They make the
  // clip's lower edge slant, rising to the right for the own panel and to the left for the
  // opponent's.
  const double b1 = opponent ? 2 : 29;
  const double b2 = opponent ? 33 : 2;
  const double left = rect.left();
  const double top = rect.top();
  const double right = rect.right();
  const double bottom = rect.bottom();
  QPainterPath clip;
  clip.addPolygon(QPolygonF{QPointF(left + 2, top + 12), QPointF(left + 14, top + 2), QPointF(right - 15, top + 2),
                            QPointF(right - 1, top + 13), QPointF(right - 1, bottom - b1),
                            QPointF(left + 2, bottom - b2)});
  clip.closeSubpath();
  painter.setClipPath(clip);
  // The fill's alpha runs from 170 to 247, so the panel stays readable at opacity 0; 0.9 gives
  // 239.
  painter.fillRect(rect, QColor(4, 21, 27, half_even(170 + 77 * std::clamp(opacity, 0.0, 1.0))));
  // The backdrop is dimmed relative to the caller's opacity, which is then put back so that the
  // edge strips are not dimmed too.
  const double base_opacity = painter.opacity();
  painter.setOpacity(base_opacity * 0.48 * opacity);
  painter.drawImage(QRectF(left + 5, bottom - 163, rect.width() - 10, 158), pictures().reference, LOWER_BACKDROP);
  painter.setOpacity(base_opacity);
  const double e = opponent ? 10 : 4;
  // The side strips run from 90 below the top to 20 above the bottom. The bottom strip is 40 high
  // and drawn last, so it covers their ends.
  painter.drawImage(QRectF(left, top + 90, 10, rect.height() - 110), pictures().reference,
                    opponent ? LEFT_EDGE_OPPONENT : LEFT_EDGE_OWN);
  painter.drawImage(QRectF(right - e, top + 90, e, rect.height() - 110), pictures().reference,
                    opponent ? RIGHT_EDGE_OPPONENT : RIGHT_EDGE_OWN);
  painter.drawImage(QRectF(left, bottom - 40, rect.width(), 40), pictures().reference, opponent ? BOTTOM_OPPONENT : BOTTOM_OWN);
}

void LodgeArt::ornaments(QPainter& painter, const QRectF& rect, bool opponent) {
  if (!has_sheet() || opponent) return;
  PainterStateGuard guard(painter);
  // The ornament reaches 26 above the panel, so the caller needs free space there.
  const QRectF target(rect.left() + 5, rect.top() - 26, 55, 58);
  QPainterPath clip;
  clip.addEllipse(target);
  painter.setClipPath(clip);
  painter.drawImage(target, pictures().reference, ORNAMENT);
}

void LodgeArt::banner(QPainter& painter, const QRectF& rect, bool opponent) {
  // With a skin neither the banner nor its bottom line is drawn.
  if (has_skin()) return;
  if (!pictures().reference.isNull()) {
    PainterStateGuard guard(painter);
    painter.drawImage(rect, pictures().reference, opponent ? BANNER_OPPONENT : BANNER_OWN);
    return;
  }
  {
    PainterStateGuard guard(painter);
    QPainterPath clip;
    clip.addRoundedRect(rect, 9, 9);
    painter.setClipPath(clip);
    if (pictures().harbor.isNull()) {
      painter.fillRect(rect, QColor(0x15, 0x3d, 0x44));
    } else {
      // Takes 60% of the header's width and as much height as keeps the banner's proportions. For
      // a 1000 by 400 picture and a 300 by 80 banner that is 600 by 160, starting at row 52. The
      // opponent gets the right-hand part, the own side the left.
      const double crop_w = 0.6 * pictures().harbor.width();
      const double crop_h =
          std::min<double>(pictures().harbor.height(), rect.width() > 0 ? crop_w * rect.height() / rect.width() : 0);
      const double crop_x = opponent ? pictures().harbor.width() - crop_w : 0;
      painter.drawImage(rect, pictures().harbor, QRectF(crop_x, 0.13 * pictures().harbor.height(), crop_w, crop_h));
    }
    QLinearGradient shade(rect.topLeft(), rect.bottomLeft());
    shade.setColorAt(0, QColor(3, 14, 20, 25));
    shade.setColorAt(1, QColor(3, 18, 24, 165));
    painter.fillRect(rect, shade);
  }
  // Drawn after the guarded block, since the rounded clip would cut off both ends of the line.
  painter.setPen(QPen(QColor(0xc7, 0xa4, 0x6a), 1));
  painter.drawLine(QPointF(rect.left(), rect.bottom()), QPointF(rect.right(), rect.bottom()));
}

// A key without an icon is stored as a null picture, so each key is looked up and loaded once.
// References stay valid as the map grows, because std::map does not move its entries.
const QImage& LodgeArt::class_picture(const std::string& key) {
  const auto found = classes_.find(key);
  if (found != classes_.end()) return found->second;
  QImage picture;
  for (const auto& [name, file] : CLASS_ICON_FILENAMES) {
    if (name == key) picture = load(std::string("class_icons/") + std::string(file), assets_);
  }
  return classes_.emplace(key, std::move(picture)).first->second;
}

void LodgeArt::emblem(QPainter& painter, const QRectF& rect, std::string_view player_class) {
  const QImage& picture = class_picture(normalised_class(player_class));
  painter.setPen(QPen(QColor(0xc4, 0xa4, 0x6c), 1.8));
  painter.setBrush(QColor(0x07, 0x1a, 0x22));
  painter.drawEllipse(rect);
  // While a skin is loaded the disc keeps its plain dark fill, even if the sheet loaded as well.
  if (has_sheet()) {
    PainterStateGuard guard(painter);
    QPainterPath clip;
    clip.addEllipse(rect);
    painter.setClipPath(clip);
    painter.drawImage(rect, pictures().reference, EMBLEM_BACKDROP);
  }
  if (picture.isNull()) {
    anchor_mark(painter, rect.center(), 0.52 * rect.width());
    return;
  }
  PainterStateGuard guard(painter);
  const QRectF inner = rect.adjusted(5, 5, -5, -5);
  QPainterPath clip;
  clip.addEllipse(inner);
  painter.setClipPath(clip);
  painter.drawImage(inner, picture);
}

void LodgeArt::mark(QPainter& painter, const QRectF& rect, MarkKind kind) {
  // Tests the sheet itself and not has_sheet(), so marks still come from the sheet when a skin
  // draws the panels.
  if (pictures().reference.isNull()) {
    anchor_mark(painter, rect.center(), rect.width());
    return;
  }
  PainterStateGuard guard(painter);
  painter.drawImage(rect, pictures().reference, kind == MarkKind::estimated ? ESTIMATED_MARK : SECTION_MARK);
}

void LodgeArt::gem(QPainter& painter, const QRectF& rect, const QString& value) {
  if (pictures().mana.isNull()) {
    mana_gem(painter, rect, value);
    return;
  }
  painter.drawImage(rect, pictures().mana);
  painter.setFont(fitted_number_font(gem_text_size(rect.height()), value, CRYSTAL_FACE_SHARE * rect.width()));
  painter.setPen(QColor(0x06, 0x35, 0x5c));
  // Four dark copies, one unit off along the diagonals, form an outline. The light number has to
  // come last to lie on top of them.
  for (const QPointF offset : {QPointF(-1, -1), QPointF(1, -1), QPointF(-1, 1), QPointF(1, 1)}) {
    painter.drawText(rect.translated(offset), Qt::AlignCenter, value);
  }
  painter.setPen(QColor(0xff, 0xfe, 0xf5));
  painter.drawText(rect, Qt::AlignCenter, value);
}

}  // namespace lorvane::ui
