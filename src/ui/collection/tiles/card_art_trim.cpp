#include "ui/collection/tiles/card_art_trim.h"

#include <QBitmap>
#include <QRegion>

namespace lorvane::ui {

QPixmap trim_card_art(const QPixmap& pixmap) {
    if (pixmap.isNull() || !pixmap.hasAlphaChannel()) return pixmap;
    const QRect box = QRegion(pixmap.mask()).boundingRect();
    if (box.isEmpty()) return pixmap;
    return pixmap.copy(box);
}

}  // namespace lorvane::ui
