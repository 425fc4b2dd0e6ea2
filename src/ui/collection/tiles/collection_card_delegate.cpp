/*
 * Draws a card as a tile on a fixed 202 by 306 canvas that is scaled and centred in the item's
 * cell, so the numbers in the drawing code are canvas units, not screen pixels. The view calls
 * paint, which protects the painter's state and hands over to paint_tile; that reads the item's
 * maps and art through the tile role helpers and paints from back to front: shadow, glow, surface,
 * art well, badge or pill, texts, border. The order matters because later layers cover earlier
 * ones. One hover amount from 0 to 1 drives the lift, the glow, the aura and the plain border.
 */
#include "ui/collection/tiles/collection_card_delegate.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <tuple>
#include <vector>

#include "features/collection/tile_texts.h"
#include "ui/collection/collection_fonts.h"
#include "ui/collection/tiles/tile_roles.h"
#include "ui/widgets/vault/vault_gallery.h"

namespace lorvane::ui {
namespace {

// The clamp keeps a computed alpha inside the 0 to 255 that QColor accepts.
QColor inventory_alpha(QColor colour, int alpha) {
    colour.setAlpha(std::clamp(alpha, 0, 255));
    return colour;
}

// A string_view need not end in a zero byte, so its length is passed along. Text that QColor
// cannot parse gives an invalid colour, not an exception.
QColor inventory_colour(std::string_view hex) { return QColor(QString::fromUtf8(hex.data(), static_cast<qsizetype>(hex.size()))); }

// The gallery's value is found by row and clamped, so the lift never leaves its range. A row
// without an entry, or a widget that is not a VaultGallery, falls back to the mouse-over flag,
// which gives 1 or 0 and nothing between.
double inventory_hover(const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (const auto* gallery = qobject_cast<const VaultGallery*>(option.widget)) {
        const auto found = gallery->hover_values().find(index.row());
        if (found != gallery->hover_values().end()) return std::clamp(found->second, 0.0, 1.0);
    }
    return option.state.testFlag(QStyle::State_MouseOver) ? 1.0 : 0.0;
}

}  // namespace

CollectionCardDelegate::CollectionCardDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// The size comes from the delegate's parent, not from the option's widget, so the delegate must be
// created with its list view as parent. With another parent the size is invalid.
QSize CollectionCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    if (const auto* view = qobject_cast<const QListView*>(parent())) return view->gridSize();
    return {};
}

QPixmap CollectionCardDelegate::icon_pixmap(const QVariant& value, const QSize& size, qreal device_pixel_ratio) {
    return tile_picture(tile_decoration(value), size, device_pixel_ratio);
}

// The save and restore sit outside the try block: when paint_tile throws halfway, its translation,
// scale or clip would otherwise carry over to the next item drawn with the same painter.
void CollectionCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    if (painter == nullptr) return;
    painter->save();
    try {
        paint_tile(*painter, option, index);
    } catch (const std::exception&) {
        // A tile that cannot be drawn stays blank; the view keeps painting.
    }
    painter->restore();
}

void CollectionCardDelegate::paint_tile(QPainter& painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    const QRectF cell(option.rect);
    // The smaller ratio makes the canvas fit both ways. A 156 by 235 cell gives min(0.772, 0.768)
    // = 0.768, so the canvas is about 155.1 pixels wide and starts 0.4 pixels in from the left. An
    // empty cell gives 0 and nothing is drawn.
    const double s = std::min(cell.width() / CANVAS_WIDTH, cell.height() / CANVAS_HEIGHT);
    if (!(s > 0)) return;
    ensure_collection_fonts();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(cell.left() + std::max(0.0, (cell.width() - CANVAS_WIDTH * s) / 2),
                      cell.top() + std::max(0.0, (cell.height() - CANVAS_HEIGHT * s) / 2));
    painter.scale(s, s);

    const Value metadata = tile_role_map(index, TILE_METADATA_ROLE);
    const collection::TileOwnership ownership = collection::tile_ownership(tile_role_map(index, TILE_STATE_ROLE));
    const collection::RarityColors rarity = collection::rarity_colors(collection::tile_rarity(metadata));
    const QColor bright = inventory_colour(rarity.bright);
    const QColor deep = inventory_colour(rarity.deep);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    const double hover = inventory_hover(option, index);

    // At hover 0 the tile spans y 5 to 300, at hover 1 y 2 to 297. The later shapes are placed
    // relative to it and rise with it. The shadow, 4 units lower, ends at 304 at most and so stays
    // on the canvas.
    const QRectF tile(6, 5 - 3 * hover, 190, 295);
    QPainterPath shape;
    shape.addRoundedRect(tile, 18, 18);

    painter.fillPath(shape.translated(0, 4), QColor(0, 0, 0, 82));

    // Two strokes along one outline add up to a soft edge: a broad faint one, then a narrower one
    // with twice the alpha. Half a hover gives alphas 6 and 12; a selected tile takes 12 and 24
    // whatever the hover.
    if (selected || hover > 0) {
        const QColor glow = selected ? QColor(0xe2, 0xc1, 0x7a) : bright;
        const int wide = selected ? 12 : static_cast<int>(std::floor(12 * hover));
        const int narrow = selected ? 24 : static_cast<int>(std::floor(24 * hover));
        painter.strokePath(shape, QPen(inventory_alpha(glow, wide), 8));
        painter.strokePath(shape, QPen(inventory_alpha(glow, narrow), 4));
    }

    QLinearGradient surface(tile.topLeft(), tile.bottomRight());
    // This colour follows the mouse-over flag, not the hover amount, so it switches in one step
    // even while the lift is between 0 and 1.
    surface.setColorAt(0, hovered ? QColor(0x15, 0x2b, 0x40) : QColor(0x0d, 0x1e, 0x30));
    surface.setColorAt(0.57, QColor(0x0d, 0x15, 0x21));
    surface.setColorAt(1, selected ? QColor(0x66, 0x50, 0x26) : deep.darker(205));
    painter.fillPath(shape, surface);

    QLinearGradient bevel(tile.topLeft(), tile.bottomLeft());
    bevel.setColorAt(0, QColor(209, 222, 231, 35));
    bevel.setColorAt(0.23, QColor(209, 222, 231, 0));
    bevel.setColorAt(1, QColor(0, 0, 0, 28));
    painter.fillPath(shape, bevel);

    if (hover > 0) {
        QRadialGradient aura(tile.center(), 0.8 * tile.width());
        aura.setColorAt(0, inventory_alpha(bright, static_cast<int>(std::floor(27 * hover))));
        aura.setColorAt(1, inventory_alpha(bright, 0));
        painter.fillPath(shape, aura);
    }

    const QRectF well(tile.left() + 5, tile.top() + 4, tile.width() - 10, 228);
    QPainterPath well_shape;
    well_shape.addRoundedRect(well, 14, 14);
    // The clip to the well must end with the matching restore, or the divider and the texts below
    // the well would be cut away.
    painter.save();
    painter.setClipPath(well_shape);
    QRadialGradient light(well.center(), 0.68 * well.width());
    light.setColorAt(0, bright);
    light.setColorAt(0.44, QColor(0x1a, 0x25, 0x34));
    light.setColorAt(1, QColor(0x08, 0x0d, 0x15));
    painter.fillPath(well_shape, light);

    const qreal ratio = option.widget != nullptr ? option.widget->devicePixelRatioF() : 1.0;
    const QPixmap art = icon_pixmap(index.data(Qt::DecorationRole), QSize(360, 500), ratio);
    if (!art.isNull()) {
        // The size is first turned into device-independent units, then fitted into 176 by 226. A
        // 360 by 500 picture is scaled by min(0.489, 0.452) to about 162.7 by 226. The source
        // rectangle given to drawPixmap is in the pixmap's own pixels, so it is not divided by the
        // ratio.
        const QSizeF natural = QSizeF(art.size()) / art.devicePixelRatio();
        const QSizeF fitted = natural.scaled(QSizeF(well.width() - 4, well.height() - 2), Qt::KeepAspectRatio);
        const QRectF target(well.center().x() - fitted.width() / 2, well.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
        // Art is dimmed only when ownership is known and no copy is owned; unknown ownership is
        // not shown as missing.
        painter.setOpacity(ownership.owned > 0 || !ownership.known ? 1.0 : 0.33);
        painter.drawPixmap(target, art, QRectF(art.rect()));
        painter.setOpacity(1.0);
    }
    QLinearGradient shade(well.topLeft(), well.bottomLeft());
    shade.setColorAt(0, QColor(4, 8, 14, 0));
    shade.setColorAt(0.62, QColor(4, 8, 14, 0));
    shade.setColorAt(1, QColor(4, 8, 14, 190));
    painter.fillRect(well, shade);
    painter.restore();

    const double divider_y = well.bottom() + 2;
    QLinearGradient divider(QPointF(tile.left() + 15, divider_y), QPointF(tile.right() - 15, divider_y));
    divider.setColorAt(0, QColor(197, 170, 110, 0));
    divider.setColorAt(0.5, QColor(197, 170, 110, selected ? 110 : 50));
    divider.setColorAt(1, QColor(197, 170, 110, 0));
    painter.setPen(QPen(QBrush(divider), 1));
    painter.drawLine(QPointF(tile.left() + 15, divider_y), QPointF(tile.right() - 15, divider_y));

    if (ownership.owned > 0) {
        const QRectF badge(tile.right() - 51, tile.top() + 12, 40, 27);
        QLinearGradient gold(badge.topLeft(), badge.bottomRight());
        gold.setColorAt(0, QColor(0xff, 0xe2, 0x9a));
        gold.setColorAt(1, QColor(0xb4, 0x8a, 0x46));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gold);
        painter.drawRoundedRect(badge, 13, 13);
        QFont font(QStringLiteral("Bahnschrift"));
        font.setPixelSize(17);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(QColor(0x10, 0x15, 0x1e));
        painter.drawText(badge, Qt::AlignCenter,
                         QString::fromStdString(collection::badge_text(ownership.known, ownership.owned)));
    } else {
        const QRectF pill(tile.left() + 18, well.bottom() - 34, tile.width() - 36, 24);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(8, 12, 19, 218));
        painter.drawRoundedRect(pill, 12, 12);
        QFont font(QStringLiteral("Bahnschrift"));
        font.setPointSizeF(7);
        font.setBold(true);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        painter.setFont(font);
        painter.setPen(QColor(0x89, 0x95, 0xa8));
        painter.drawText(pill, Qt::AlignCenter, QString::fromStdString(collection::pill_text(ownership.known)));
    }

    const QRectF content(tile.left() + 14, well.bottom() + 6, tile.width() - 28, tile.bottom() - well.bottom() - 11);
    QFont name_font(QStringLiteral("Bahnschrift"));
    name_font.setPixelSize(16);
    name_font.setBold(true);
    painter.setFont(name_font);
    painter.setPen(ownership.owned > 0 ? QColor(0xff, 0xfa, 0xf0) : QColor(0xaa, 0xb4, 0xc4));
    // The metrics use the font's size before the painter's scale, so text widths compare directly
    // with the content width in canvas units. The callback tells wrap_tile_name whether a
    // candidate line fits.
    const QFontMetricsF metrics(name_font);
    const std::vector<std::string> lines = collection::wrap_tile_name(
        collection::tile_name_words(collection::tile_name(metadata)), [&](std::string_view line) {
            return metrics.horizontalAdvance(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()))) <=
                   content.width();
        });
    // Lines after the second are dropped. Eliding handles a line that is still too wide, such as
    // one long word.
    for (std::size_t i = 0; i < lines.size() && i < 2; ++i) {
        const QString line = metrics.elidedText(QString::fromStdString(lines[i]), Qt::ElideRight, content.width());
        painter.drawText(QRectF(content.left(), content.top() + 17.0 * static_cast<double>(i), content.width(), 17),
                         Qt::AlignCenter, line);
    }

    QFont line_font(QStringLiteral("Segoe UI"));
    line_font.setPixelSize(13);
    painter.setFont(line_font);
    painter.setPen(QColor(0xbc, 0xca, 0xdb));
    painter.drawText(QRectF(content.left(), content.top() + 37, content.width(), 18), Qt::AlignCenter,
                     QString::fromStdString(
                         collection::ownership_line(ownership.known, ownership.owned, ownership.extras)));

    painter.setBrush(Qt::NoBrush);
    if (selected) {
        painter.strokePath(shape, QPen(QColor(0xf3, 0xd5, 0x8e, 235), 2));
        QPainterPath inner;
        inner.addRoundedRect(tile.adjusted(3, 3, -3, -3), 15, 15);
        painter.strokePath(inner, QPen(QColor(255, 231, 169, 70), 3));
        QPen mark(QColor(0xef, 0xd4, 0x9a), 1.4);
        painter.setPen(mark);
        const double l = tile.left() + 9;
        const double r = tile.right() - 9;
        const double t = tile.top() + 9;
        const double b = tile.bottom() - 9;
        // Each corner is paired with steps that point into the tile. At rest the top right one,
        // (187, 14) with -10 and 10, draws to (177, 14) and to (187, 24).
        for (const auto& [corner, dx, dy] : {std::tuple{QPointF(l, t), 10.0, 10.0}, std::tuple{QPointF(r, t), -10.0, 10.0},
                                             std::tuple{QPointF(l, b), 10.0, -10.0}, std::tuple{QPointF(r, b), -10.0, -10.0}}) {
            painter.drawLine(corner, corner + QPointF(dx, 0));
            painter.drawLine(corner, corner + QPointF(0, dy));
        }
    } else {
        // The border's alpha runs from 78 at rest to 178 at full hover; half a hover gives 128.
        painter.strokePath(shape, QPen(inventory_alpha(bright, static_cast<int>(std::floor(78 + 100 * hover))), 1.15));
    }
}

}  // namespace lorvane::ui
