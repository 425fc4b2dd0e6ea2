/*
 * Shrinks a font pixel by pixel until a text fits, and breaks a text that is still too wide into
 * two lines, eliding as the last resort. Fonts sized in points come back unchanged, since their
 * pixelSize is -1.
 */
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

FittedLines fitted_lines(QFont font, const QString& text, double width, double height, int smallest) {
    const int own = font.pixelSize();
    if (own <= 0) return {font, {text}};
    const int lowest = std::min(own, smallest);
    // One line gives up at most 2 pixels: from 14 with a smallest of 10 it tries 14, 13 and 12.
    // Two lines then start again at 14 and may go down to 10.
    font = fitted_font(font, text, width, std::max(lowest, own - 2));
    if (QFontMetricsF(font).horizontalAdvance(text) <= width) return {font, {text}};
    const qsizetype cut = balanced_blank(QFontMetricsF(font), text);
    if (cut <= 0) return {font, {QFontMetricsF(font).elidedText(text, Qt::ElideRight, width)}};
    const QString first = text.left(cut);
    // The blank at the cut goes to neither line.
    const QString second = text.mid(cut + 1);
    for (int pixels = own; pixels >= lowest; --pixels) {
        font.setPixelSize(pixels);
        const QFontMetricsF sized(font);
        if (2 * sized.height() <= height &&
            std::max(sized.horizontalAdvance(first), sized.horizontalAdvance(second)) <= width)
            return {font, {first, second}};
    }
    const QFontMetricsF sized(font);
    return {font, {sized.elidedText(first, Qt::ElideRight, width), sized.elidedText(second, Qt::ElideRight, width)}};
}

}  // namespace lorvane::ui
