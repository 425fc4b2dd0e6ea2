#include "ui/shell/window_canvas.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include "ui/canvas/aspect_canvas.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {

AspectCanvas* install_canvas_host(QMainWindow& window, QWidget* shell_view,
                                  const std::vector<QAbstractScrollArea*>& wheel_areas) {
    // On the canvas the shell view is a top level of its own, so it no longer
    // inherits the window's style sheet: it carries the sheet itself.
    if (shell_view != nullptr && shell_view->styleSheet().isEmpty()) shell_view->setStyleSheet(window.styleSheet());
    auto* host = new AspectCanvas(shell_view, &window);
    for (QAbstractScrollArea* area : wheel_areas) {
        if (area != nullptr) host->wheel_scroll_areas.emplace_back(area);
    }
    window.setCentralWidget(host);
    return host;
}

void refit_after_state_change(QWidget& window, AspectCanvas* host, const QEvent& event) {
    if (event.type() != QEvent::WindowStateChange || host == nullptr) return;
    host->_fit_canvas();
    QPointer<AspectCanvas> weak(host);
    QTimer::singleShot(0, &window, guarded("canvas state refit", [weak] {
                           if (weak) weak->_fit_canvas();
                       }));
}

}  // namespace lorvane::ui
