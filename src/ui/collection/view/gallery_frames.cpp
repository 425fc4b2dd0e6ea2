#include "ui/collection/view/gallery_frames.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <map>
#include <string>
#include <utility>

#include "features/collection/gallery_geometry.h"
#include "features/collection/tile_texts.h"

namespace lorvane::ui {
namespace {

// The length is passed on because a string_view need not end in a zero byte.
QColor frame_colour(std::string_view hex) { return QColor(QString::fromUtf8(hex.data(), static_cast<int>(hex.size()))); }

}  // namespace

GalleryFrame::GalleryFrame(QWidget* parent) : QFrame(parent) {}

void GalleryFrame::paintEvent(QPaintEvent* /*event*/) {
    // A property that was never set reads as false, so the frame is painted by default. Setting a
    // dynamic property does not repaint by itself, so the caller must also trigger an update.
    if (property("atlasSurface").toBool()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the pen, which is centred on the path and would otherwise be cut
    // at the widget's edge.
    const QRectF outer = QRectF(rect()).adjusted(2, 2, -2, -2);
    QLinearGradient fill(outer.topLeft(), outer.bottomRight());
    fill.setColorAt(0, QColor(0x10, 0x2a, 0x3e));
    fill.setColorAt(0.3, QColor(0x08, 0x1b, 0x2c));
    fill.setColorAt(1, QColor(0x06, 0x14, 0x21));
    painter.setPen(QPen(QColor(0x9b, 0x85, 0x51), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(outer, 13, 13);
    painter.setPen(QPen(QColor(0x4f, 0x4b, 0x38), 1));
    // Without this the inner outline would be filled with the gradient again, over the one already
    // drawn.
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(outer.adjusted(5, 5, -5, -5), 10, 10);
}

InspectorFrame::InspectorFrame(QWidget* parent) : QFrame(parent) {}

void InspectorFrame::paintEvent(QPaintEvent* /*event*/) {
    if (property("atlasLeaf").toBool()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect()).adjusted(1, 1, -1, -1);
    QLinearGradient fill(outer.topLeft(), outer.bottomRight());
    fill.setColorAt(0, QColor(0x15, 0x2e, 0x40));
    fill.setColorAt(0.4, QColor(0x0a, 0x1e, 0x2e));
    fill.setColorAt(1, QColor(0x06, 0x14, 0x21));
    painter.setPen(QPen(QColor(0xae, 0x93, 0x5b), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(outer, 12, 12);
    painter.setPen(QPen(QColor(213, 188, 130, 40), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(outer.adjusted(4, 4, -4, -4), 9, 9);
}

namespace {

// Zero, negative and NaN ratios all fail the comparison and become 1.0. That also keeps NaN out of
// the frame map, whose ordering it would break.
qreal placeholder_ratio(qreal device_pixel_ratio) { return device_pixel_ratio > 0 ? device_pixel_ratio : 1.0; }

// A card that is not a map, has no rarity or holds one that is not a string gives an empty string,
// so such cards share one frame per ratio.
std::string placeholder_rarity(const Value& card) {
    const Value* rarity_value = card.is_map() ? card.find("rarity") : nullptr;
    return rarity_value != nullptr && rarity_value->is_string() ? rarity_value->as_string() : "";
}

// The transparent picture at the ratio, before anything is painted on it.
QPixmap placeholder_blank(qreal ratio) {
    // The casts cut off fractions: a ratio of 1.5 gives 384 by 537 pixels, and 1.25 gives 320 by
    // 447 from 447.5.
    QPixmap picture(QSize(static_cast<int>(256 * ratio), static_cast<int>(358 * ratio)));
    // From here painters work in 256 by 358 units at any ratio, which the fixed coordinates below
    // rely on.
    picture.setDevicePixelRatio(ratio);
    // A new pixmap has undefined content, and the area outside the card body is never painted
    // over.
    picture.fill(Qt::transparent);
    return picture;
}

void placeholder_hints(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
}

// What every card of one rarity shares: the lit body, its outline and the gem.
void paint_placeholder_frame(QPainter& painter, const std::string& rarity) {
    const collection::RarityColors colours = collection::rarity_colors(rarity);
    const QColor bright = frame_colour(colours.bright);
    const QColor deep = frame_colour(colours.deep);
    const QRectF body(13, 10, 230, 338);
    QPainterPath outline;
    outline.addRoundedRect(body, 28, 28);
    QLinearGradient fill(body.topLeft(), body.bottomRight());
    fill.setColorAt(0, deep);
    fill.setColorAt(0.42, QColor(0x18, 0x26, 0x3a));
    fill.setColorAt(1, QColor(0x08, 0x0e, 0x18));
    painter.fillPath(outline, fill);
    QRadialGradient glow(QPointF(128, 148), 105);
    glow.setColorAt(0, bright);
    glow.setColorAt(0.38, deep);
    // The last stop has zero alpha, so the glow fades into the body instead of ending in a visible
    // ring.
    glow.setColorAt(1, QColor(5, 10, 17, 0));
    painter.fillPath(outline, glow);
    painter.setPen(QPen(bright, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);

    const QRectF gem(94, 84, 68, 68);
    // The radius of 38 is larger than the gem's own 34, so the rim stops at about 0.89 of the
    // gradient, short of the darkest colour.
    QRadialGradient gem_fill(gem.center(), 38);
    gem_fill.setColorAt(0, QColor(0xd5, 0xc6, 0xff));
    gem_fill.setColorAt(0.42, QColor(0x74, 0x63, 0xb7));
    gem_fill.setColorAt(1, QColor(0x28, 0x20, 0x43));
    painter.setPen(QPen(QColor(0xe4, 0xca, 0x84), 2));
    painter.setBrush(gem_fill);
    painter.drawEllipse(gem);
}

// The card's own part, over the frame: its name and the caption.
void paint_placeholder_texts(QPainter& painter, const Value& card) {
    QFont name(QStringLiteral("Bahnschrift"));
    name.setPointSize(12);
    name.setBold(true);
    painter.setFont(name);
    painter.setPen(QColor(0xff, 0xf6, 0xdf));
    painter.drawText(QRectF(28, 185, 200, 78), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     QString::fromStdString(collection::placeholder_title(card)));
    QFont caption(QStringLiteral("Bahnschrift"));
    caption.setPointSize(8);
    caption.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    painter.setFont(caption);
    painter.setPen(QColor(0x92, 0xa2, 0xb8));
    painter.drawText(QRectF(28, 283, 200, 28), Qt::AlignCenter, QStringLiteral("SUMMONING ARTWORK"));
}

// The frames painted so far, one per rarity and ratio (a handful at most),
// kept to the end of the process.
const QPixmap& kept_placeholder_frame(const std::string& rarity, qreal ratio) {
    // Allocated and not deleted, so no pixmap is destroyed during static teardown, when the Qt
    // application may already be gone. Map nodes do not move, so returned references survive later
    // insertions.
    static auto* const frames = new std::map<std::pair<std::string, qreal>, QPixmap>;
    // A new key first gets a null pixmap, which the block below replaces; a known key leaves its
    // frame untouched. Ratios are compared exactly, so 1.25 and 1.5 keep separate frames.
    auto [found, added] = frames->try_emplace({rarity, ratio});
    if (added) {
        QPixmap frame = placeholder_blank(ratio);
        QPainter painter(&frame);
        placeholder_hints(painter);
        paint_placeholder_frame(painter, rarity);
        // The painter must let go of the pixmap before it is moved into the map.
        painter.end();
        found->second = std::move(frame);
    }
    return found->second;
}

}  // namespace

QPixmap paint_card_placeholder(const Value& card, qreal device_pixel_ratio) {
    const qreal ratio = placeholder_ratio(device_pixel_ratio);
    // The copy keeps this card's texts off the stored frame, which later cards of the same rarity
    // start from.
    QPixmap picture = kept_placeholder_frame(placeholder_rarity(card), ratio).copy();
    picture.setDevicePixelRatio(ratio);
    QPainter painter(&picture);
    placeholder_hints(painter);
    paint_placeholder_texts(painter, card);
    painter.end();
    return picture;
}

QPixmap paint_card_placeholder_whole(const Value& card, qreal device_pixel_ratio) {
    const qreal ratio = placeholder_ratio(device_pixel_ratio);
    QPixmap picture = placeholder_blank(ratio);
    QPainter painter(&picture);
    placeholder_hints(painter);
    paint_placeholder_frame(painter, placeholder_rarity(card));
    paint_placeholder_texts(painter, card);
    painter.end();
    return picture;
}

}  // namespace lorvane::ui
