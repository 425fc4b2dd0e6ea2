#pragma once

// What the card tile delegates read from a list item: the metadata map
// (Qt::UserRole + 1), the tile state map (Qt::UserRole + 2) and the art
// (Qt::DecorationRole, a QIcon or a bare QPixmap).

#include <QIcon>
#include <QModelIndex>
#include <QPixmap>
#include <QVariant>

#include "base/value.h"

namespace lorvane::ui {

inline constexpr int TILE_METADATA_ROLE = Qt::UserRole + 1;
inline constexpr int TILE_STATE_ROLE = Qt::UserRole + 2;

// The role's map; anything else (missing, another type) is the empty map.
[[nodiscard]] Value tile_role_map(const QModelIndex& index, int role);

struct TileDecoration {
    QIcon icon;      // set for an icon
    QPixmap pixmap;  // set for a bare picture
    [[nodiscard]] bool is_icon() const { return !icon.isNull(); }
    [[nodiscard]] bool is_pixmap() const { return !pixmap.isNull(); }
};
[[nodiscard]] TileDecoration tile_decoration(const QModelIndex& index);
// The same read from a decoration value.
[[nodiscard]] TileDecoration tile_decoration(const QVariant& data);

// The icon's picture at size (device-independent) for the ratio, the bare
// picture as it is, else a null picture.
[[nodiscard]] QPixmap tile_picture(const TileDecoration& decoration, const QSize& size, qreal device_pixel_ratio);

}  // namespace lorvane::ui
