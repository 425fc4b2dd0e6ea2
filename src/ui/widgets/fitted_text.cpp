#include "ui/widgets/fitted_text.h"

#include <QFontMetricsF>

#include <algorithm>

namespace lorvane::ui {

QFont fitted_font(QFont font, const QString& text, double width, int smallest) {
    const int own = font.pixelSize();
    if (own <= 0) return font;
    for (int pixels = own; pixels >= std::min(own, smallest); --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetricsF(font).horizontalAdvance(text) <= width) return font;
    }
    return font;
}

}  // namespace lorvane::ui
