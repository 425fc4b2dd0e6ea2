#pragma once

// The physical side of the design canvas: the real window that hosts a
// widget, the screen's work area, the 16:9 resize rule of the main window and
// the Windows drag-sizing message.

#include <QRect>
#include <QSize>

#include <optional>

class QResizeEvent;
class QWidget;

namespace lorvane::ui {

// The top-level window that really shows the widget on screen: for a widget
// inside the canvas, the window of the scene's first view.
[[nodiscard]] QWidget* native_dialog_parent(QWidget* widget);

// The available geometry of the window's screen; none without a screen and
// under the "offscreen" platform.
[[nodiscard]] std::optional<QRect> window_work_area(const QWidget& window);

// The largest client size that fits the work area with the window's frame.
[[nodiscard]] std::optional<QSize> available_content_size(const QWidget& window);

// Moves the window when its frame sticks out of the work area.
void keep_window_in_work_area(QWidget& window);

// True for a maximized or full-screen window.
[[nodiscard]] bool window_is_maximized(const QWidget& window);

// Constrains a Windows drag-sizing message to 16:9; true when it did. Off
// Windows it never does.
bool native_aspect_resize(QWidget& window, void* message);

// The 16:9 rule after a resize of a window that is not maximized: snaps the
// new size, bounds the minimum and keeps the frame in the work area.
// `resizing` is set while the rule runs and guards against its own resize.
void aspect_resize_rule(QWidget& window, const QResizeEvent& event, bool& resizing);

}  // namespace lorvane::ui
