#include "ui/collection/tiles/card_art_trim.h"

#include <QImage>
#include <QRect>

namespace lorvane::ui {
namespace {

// The bounding box of the pixels whose alpha is above zero, the pixels that
// Qt's alpha mask of a picture sets; empty when there is none. Read straight
// from the picture's rows, without making the mask and a region of it.
QRect opaque_box(const QImage& picture) {
    const bool direct =
        picture.format() == QImage::Format_ARGB32 || picture.format() == QImage::Format_ARGB32_Premultiplied;
    const QImage image = direct ? picture : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = image.width();
    int left = width;
    int right = -1;
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int first = 0;
        while (first < width && qAlpha(row[first]) == 0) ++first;
        if (first == width) continue;
        int last = width - 1;
        while (last > first && qAlpha(row[last]) == 0) --last;
        if (top < 0) top = y;
        bottom = y;
        if (first < left) left = first;
        if (last > right) right = last;
    }
    if (top < 0) return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

QPixmap trim_card_art(const QPixmap& pixmap) {
    if (pixmap.isNull() || !pixmap.hasAlphaChannel()) return pixmap;
    const QRect box = opaque_box(pixmap.toImage());
    if (box.isEmpty()) return pixmap;
    return pixmap.copy(box);
}

}  // namespace lorvane::ui
