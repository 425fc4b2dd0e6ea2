#pragma once

// Text written into a fixed box of a painted page: at its own size where it
// fits, else a little smaller (a substitute for a missing family is often
// wider than the family the page was drawn for), and elided only when even
// the smallest size does not fit.

#include <QFont>
#include <QString>

namespace lorvane::ui {

// `font` at its own pixel size when `text` fits `width`, else at the largest
// pixel size down to `smallest` at which it fits, else at `smallest`.
[[nodiscard]] QFont fitted_font(QFont font, const QString& text, double width, int smallest);

}  // namespace lorvane::ui
