/*
 * Draws one card tile of a list view: the trimmed card picture, a glow behind it when selected or
 * hovered, and a seal with the owned count over the lower edge. Each paint call goes through a
 * guarded wrapper into the drawing routine, which takes its picture from a cache shared by the
 * tiles of this delegate. Trimming happens only when the cache lacks the picture. Tile size is not
 * computed here but read from the parent view's grid.
 */
#include "ui/collection/tiles/atlas_card_delegate.h"

#include <QListView>
#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <exception>

#include "features/collection/tile_texts.h"
#include "ui/collection/collection_fonts.h"
#include "ui/collection/tiles/card_art_trim.h"
#include "ui/collection/tiles/tile_roles.h"

namespace lorvane::ui {
namespace {

QSize atlas_grid_size(const QObject* parent) {
    // The delegate must be parented to the list view itself; with another parent the hint is an
    // invalid size.
    if (const auto* view = qobject_cast<const QListView*>(parent)) return view->gridSize();
    return {};
}

qreal atlas_pixel_ratio(const QPainter& painter, const QStyleOptionViewItem& option) {
    if (option.widget != nullptr) return option.widget->devicePixelRatioF();
    return painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
}

}  // namespace

AtlasCardDelegate::AtlasCardDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize AtlasCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return atlas_grid_size(parent());
}

const QPixmap& AtlasCardDelegate::trimmed_art(const QModelIndex& index, qreal device_pixel_ratio) const {
    const TileDecoration decoration = tile_decoration(index);
    // Remembered by the picture, not by the icon that carries it: a page
    // built again gives each tile a new icon of the same picture.
    const QPixmap picture = tile_picture(decoration, QSize(450, 620), device_pixel_ratio);
    // Tiles without art share the key {0, 0}, whose entry is a null pixmap, so the caller skips
    // the picture.
    ArtKey key{0, 0};
    if (decoration.is_icon()) {
        key = {1, picture.cacheKey()};
    } else if (decoration.is_pixmap()) {
        key = {2, picture.cacheKey()};
    }
    const auto found = art_cache_.find(key);
    if (found != art_cache_.end()) return found->second;
    // The whole cache is dropped once it holds 65 entries and a new key arrives. That invalidates
    // references returned earlier, so use the result before calling this again.
    if (art_cache_.size() > ART_CACHE_LIMIT - 1) art_cache_.clear();
    QPixmap trimmed;
    if (key.first != 0) trimmed = trim_card_art(picture);
    return art_cache_.emplace(key, std::move(trimmed)).first->second;
}

void AtlasCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (painter == nullptr) return;
    painter->save();
    // Catching here lets the restore below balance the save, so a failed tile leaves no pen, font
    // or hint behind for the next one.
    try {
        paint_tile(*painter, option, index);
    } catch (const std::exception&) {
        // A tile that cannot be drawn stays blank; the view keeps painting.
    }
    painter->restore();
}

void AtlasCardDelegate::paint_tile(QPainter& painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    const QRectF tile = QRectF(option.rect).adjusted(4, 3, -4, -5);
    if (tile.width() <= 0 || tile.height() <= 0) return;
    ensure_collection_fonts();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The bottom 25 pixels are kept for the seal: a 100 x 150 item gives a 92 x 142 tile and an 88
    // x 116 art area.
    const QRectF art_area = tile.adjusted(2, 1, -2, -25);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);

    const QPixmap& art = trimmed_art(index, atlas_pixel_ratio(painter, option));
    if (!art.isNull() && art_area.width() > 0 && art_area.height() > 0) {
        // Size in logical pixels, so a 900 x 1240 picture at ratio 2 counts as 450 x 620. The
        // source rectangle in the draw call below stays in device pixels.
        const QSizeF natural = QSizeF(art.size()) / art.devicePixelRatio();
        const QSizeF fitted = natural.scaled(art_area.size(), Qt::KeepAspectRatio);
        const QRectF target(art_area.center().x() - fitted.width() / 2, art_area.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
        if (selected || hovered) {
            const QRectF glow = target.adjusted(1, 1, -1, -1);
            const std::array<std::pair<double, int>, 3> rings =
                selected ? std::array<std::pair<double, int>, 3>{{{10, 18}, {6, 35}, {2, 220}}}
                         : std::array<std::pair<double, int>, 3>{{{10, 9}, {6, 17}, {2, 110}}};
            painter.setBrush(Qt::NoBrush);
            // Widest and faintest first, so the thin bright ring ends on top; the picture, drawn
            // afterwards, covers the inner part of the glow.
            for (const auto& [width, alpha] : rings) {
                QColor colour(0xf3, 0xcb, 0x6b);
                colour.setAlpha(alpha);
                painter.setPen(QPen(colour, width));
                painter.drawRoundedRect(glow, 10, 10);
            }
        }
        painter.drawPixmap(target, art, QRectF(art.rect()));
    }

    const collection::TileOwnership ownership = collection::tile_ownership(tile_role_map(index, TILE_STATE_ROLE));
    // Starts 3 pixels below the art area, and is drawn even when the tile has no picture.
    const QRectF seal(tile.center().x() - 24, tile.bottom() - 22, 48, 21);
    painter.setPen(QPen(QColor(0xc4, 0xa4, 0x69), 1));
    painter.setBrush(QColor(0x09, 0x1b, 0x2b));
    painter.drawRoundedRect(seal, 10, 10);
    QFont font(QStringLiteral("Georgia"));
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(QColor(0xf1, 0xdc, 0xaa));
    painter.drawText(seal, Qt::AlignCenter,
                     QString::fromStdString(collection::seal_text(ownership.known, ownership.owned)));
}

}  // namespace lorvane::ui
