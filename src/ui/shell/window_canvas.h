#pragma once

// The main window's side of the design canvas: the canvas host over the
// shell view with the wheel areas in their order of claim, and the refit
// after a window-state change.

#include <vector>

class QAbstractScrollArea;
class QEvent;
class QMainWindow;
class QWidget;

namespace lorvane::ui {

class AspectCanvas;

// Makes the canvas host over the shell view, registers the wheel areas in
// the order given (null ones skipped) and makes it the central widget.
AspectCanvas* install_canvas_host(QMainWindow& window, QWidget* shell_view,
                                  const std::vector<QAbstractScrollArea*>& wheel_areas);

// On a window-state change, refits the canvas at once and again after 0 ms,
// when the new state's geometry has arrived.
void refit_after_state_change(QWidget& window, AspectCanvas* host, const QEvent& event);

}  // namespace lorvane::ui
