#pragma once

#include <QPixmap>

namespace lorvane::ui {

// The picture cropped to the bounding box of the pixels Qt's default alpha
// mask counts as opaque; unchanged when it is null, has no alpha channel or
// no opaque pixel.
[[nodiscard]] QPixmap trim_card_art(const QPixmap& pixmap);

}  // namespace lorvane::ui
