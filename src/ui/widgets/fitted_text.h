#pragma once

// Text written into a fixed box of a painted page: at its own size where it
// fits, else a little smaller (a substitute for a missing family is often
// wider than the family the page was drawn for), and elided only when even
// the smallest size does not fit.

#include <QFont>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace lorvane::ui {

// `font` at its own pixel size when `text` fits `width`, else at the largest
// pixel size down to `smallest` at which it fits, else at `smallest`.
[[nodiscard]] QFont fitted_font(QFont font, const QString& text, double width, int smallest);

// Where a name breaks into two lines: the blank that leaves the narrower
// wider line (the first such blank), measured with `metrics`; -1 for a name
// without a blank.
template <class Metrics>
[[nodiscard]] qsizetype balanced_blank(const Metrics& metrics, const QString& text) {
    qsizetype cut = -1;
    decltype(metrics.horizontalAdvance(text)) widest = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char(' ')) continue;
        const auto wider = std::max(metrics.horizontalAdvance(text.left(i)), metrics.horizontalAdvance(text.mid(i + 1)));
        if (cut < 0 || wider < widest) {
            cut = i;
            widest = wider;
        }
    }
    return cut;
}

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
