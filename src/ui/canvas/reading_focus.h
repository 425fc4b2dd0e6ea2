#pragma once

// Keyboard focus in reading order over a widget tree (the shell on the
// design canvas): Tab stops at every enabled, shown control that takes Tab
// focus, walking the tree from the root with the children of each widget in
// the order a person reads them (shell::reading_order), and wraps at both
// ends. Plain scroll areas are passed through (their contents are the
// stops); a widget with a focus proxy gives way to its proxy. GUI thread.

#include <vector>

class QWidget;

namespace lorvane::ui {

// The stops under `root` in reading order.
[[nodiscard]] std::vector<QWidget*> reading_focus_chain(QWidget& root);

// Gives the next (or previous) stop after the root's focus widget the focus,
// with the Tab (or Backtab) reason, and scrolls it into view in every scroll
// area it sits in. Without a focus inside the root: the first (or last) stop.
// Returns false when the root has no stop.
bool move_reading_focus(QWidget& root, bool next);

}  // namespace lorvane::ui
