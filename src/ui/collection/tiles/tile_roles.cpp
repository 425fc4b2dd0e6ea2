/*
 * Reads a list item's role data for the tile delegates and turns whatever is stored there,
 * including nothing, into a map or a picture, so callers need no type checks of their own.
 */
#include "ui/collection/tiles/tile_roles.h"

#include <QVariant>

#include "ui/core/value_metatype.h"

namespace lorvane::ui {

Value tile_role_map(const QModelIndex& index, int role) {
    const QVariant data = index.data(role);
    if (data.isValid() && data.metaType() == QMetaType::fromType<Value>()) {
        Value value = qvariant_cast<Value>(data);
        if (value.is_map()) return value;
    }
    return Value::map({});
}

TileDecoration tile_decoration(const QModelIndex& index) { return tile_decoration(index.data(Qt::DecorationRole)); }

TileDecoration tile_decoration(const QVariant& data) {
    TileDecoration decoration;
    // The stored type must match exactly. A null icon or pixmap passes here but fails is_icon and
    // is_pixmap, so tile_picture returns a null picture for it.
    if (data.metaType() == QMetaType::fromType<QIcon>()) {
        decoration.icon = qvariant_cast<QIcon>(data);
    } else if (data.metaType() == QMetaType::fromType<QPixmap>()) {
        decoration.pixmap = qvariant_cast<QPixmap>(data);
    }
    return decoration;
}

QPixmap tile_picture(const TileDecoration& decoration, const QSize& size, qreal device_pixel_ratio) {
    if (decoration.is_icon()) return decoration.icon.pixmap(size, device_pixel_ratio);
    if (decoration.is_pixmap()) return decoration.pixmap;
    return {};
}

}  // namespace lorvane::ui
