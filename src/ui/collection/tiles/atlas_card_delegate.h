#pragma once

// The atlas book's card tile: the card's whole picture cropped to its
// outline, lit when selected or hovered, above a seal with the owned count.

#include <QPixmap>
#include <QStyledItemDelegate>

#include <cstdint>
#include <map>
#include <utility>

namespace lorvane::ui {

class AtlasCardDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // What a decoration is remembered by: its kind (0 none, 1 icon, 2 bare
    // picture) and Qt's cache key of the picture it gives for a tile.
    using ArtKey = std::pair<int, qint64>;
    static constexpr std::size_t ART_CACHE_LIMIT = 65;

    explicit AtlasCardDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Decoration → trimmed picture (null for a tile without art).
    [[nodiscard]] const std::map<ArtKey, QPixmap>& art_cache() const noexcept { return art_cache_; }

private:
    void paint_tile(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    const QPixmap& trimmed_art(const QModelIndex& index, qreal device_pixel_ratio) const;

    mutable std::map<ArtKey, QPixmap> art_cache_;
};

}  // namespace lorvane::ui
