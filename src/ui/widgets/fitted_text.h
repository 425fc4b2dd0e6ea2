#pragma once

// Text written into a fixed box of a painted page: at its own size where it
// fits, else a little smaller (a substitute for a missing family is often
// wider than the family the page was drawn for), and elided only when even
// the smallest size does not fit.

#include <QFont>
#include <QString>
#include <QStringList>

namespace lorvane::ui {

// `font` at its own pixel size when `text` fits `width`, else at the largest
// pixel size down to `smallest` at which it fits, else at `smallest`.
[[nodiscard]] QFont fitted_font(QFont font, const QString& text, double width, int smallest);

// A name for a box `width` wide and `height` high: one line at its own size
// or up to two pixels smaller where that fits the width; else two lines broken at the
// blank that leaves the narrower wider line, at the largest size down to
// `smallest` whose two lines fit both the width and the height; else at
// `smallest`, each line elided. A name without a blank that fits no size is
// one elided line.
struct FittedLines {
    QFont font;
    QStringList lines;
};
[[nodiscard]] FittedLines fitted_lines(QFont font, const QString& text, double width, double height, int smallest);

}  // namespace lorvane::ui
