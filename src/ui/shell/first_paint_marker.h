#pragma once

// The moment the main window first reaches the screen, for start-up
// measurements: a development build asked through LORVANE_DEV_FIRST_PAINT_FILE
// appends one line "painted <steady-clock nanoseconds>" to that file right
// after the first paint of the watched widget (the clock is the system's
// monotonic one, which the measuring process reads too).

#include <filesystem>

class QWidget;

namespace lorvane::ui {

inline constexpr const char* FIRST_PAINT_MARKER_VARIABLE = "LORVANE_DEV_FIRST_PAINT_FILE";

// Watches the widget until its first paint has been done, then writes the
// line once and stops watching.
void mark_first_paint(QWidget& watched, std::filesystem::path file);

}  // namespace lorvane::ui
