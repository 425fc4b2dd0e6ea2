/*
 * Links the design canvas to the real window around it and to the screen. The work area is the
 * base: the content bound and the repositioning both start from it and do nothing when there is
 * none. aspect_resize_rule corrects a size after Qt reports it, while native_aspect_resize
 * corrects the rectangle during a drag on Windows; both leave a maximized window alone and take
 * their bound from available_content_size.
 */
#include "ui/canvas/window_geometry.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QWidget>

#ifdef _WIN32
#include <windows.h>
#endif

#include "features/shell/canvas_geometry.h"
#include "ui/canvas/aspect_canvas.h"

namespace lorvane::ui {

namespace {

shell::Size shell_size(const QSize& size) { return {size.width(), size.height()}; }

}  // namespace

QWidget* native_dialog_parent(QWidget* widget) {
    if (widget == nullptr) return nullptr;
    QWidget* top = widget->window();
    if (QGraphicsProxyWidget* proxy = top->graphicsProxyWidget(); proxy != nullptr) {
        // A widget embedded in a scene has a top widget that is not on screen itself, so the
        // view's window stands in for it. Without a scene or a view the embedded top widget is
        // answered.
        if (QGraphicsScene* scene = proxy->scene(); scene != nullptr && !scene->views().isEmpty()) {
            return scene->views().first()->window();
        }
    }
    return top;
}

std::optional<QRect> window_work_area(const QWidget& window) {
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return std::nullopt;
    QScreen* screen = window.screen();
    if (screen == nullptr) return std::nullopt;
    return screen->availableGeometry();
}

std::optional<QSize> available_content_size(const QWidget& window) {
    const std::optional<QRect> area = window_work_area(window);
    if (!area) return std::nullopt;
    const shell::Size bound =
        shell::content_bound({area->x(), area->y(), area->width(), area->height()},
                             shell_size(window.frameGeometry().size()), shell_size(window.size()));
    return QSize(bound.width, bound.height);
}

void keep_window_in_work_area(QWidget& window) {
    const std::optional<QRect> area = window_work_area(window);
    if (!area) return;
    const QRect frame = window.frameGeometry();
    const std::optional<shell::Point> moved = shell::clamped_frame_position(
        {frame.x(), frame.y(), frame.width(), frame.height()}, {area->x(), area->y(), area->width(), area->height()});
    if (!moved) return;
    // Moves by the difference between the two frame positions, because pos and the frame rectangle
    // need not be used interchangeably here. A frame at x = -8 that belongs at 0 shifts the window
    // by +8.
    window.move(window.pos() + QPoint(moved->x - frame.x(), moved->y - frame.y()));
}

bool window_is_maximized(const QWidget& window) {
    if (window.isMaximized() || window.isFullScreen()) return true;
#ifdef _WIN32
    // winId creates a native window when there is none yet, so the handle is asked for only when
    // the window is visible on the windows platform.
    if (QGuiApplication::platformName() == QLatin1String("windows") && window.isVisible()) {
        return IsZoomed(reinterpret_cast<HWND>(window.winId())) != 0;
    }
#endif
    return false;
}

bool native_aspect_resize(QWidget& window, void* message) {
#ifdef _WIN32
    if (message == nullptr || window_is_maximized(window)) return false;
    auto* msg = static_cast<MSG*>(message);
    if (msg->message != shell::WM_SIZING_MESSAGE) return false;
    // The rectangle belongs to the message; writing the constrained edges back into it is how the
    // new size reaches Windows. The wParam passed on below tells which edge is dragged.
    auto* rect = reinterpret_cast<RECT*>(msg->lParam);
    if (rect == nullptr) return false;
    std::optional<shell::Size> bounds;
    if (const std::optional<QSize> content = available_content_size(window)) bounds = shell_size(*content);
    const shell::SizingRect constrained = shell::constrain_sizing_rect(
        {static_cast<int>(rect->left), static_cast<int>(rect->top), static_cast<int>(rect->right),
         static_cast<int>(rect->bottom)},
        static_cast<int>(msg->wParam), window.devicePixelRatioF(), shell_size(window.frameGeometry().size()),
        shell_size(window.size()), bounds);
    rect->left = constrained.left;
    rect->top = constrained.top;
    rect->right = constrained.right;
    rect->bottom = constrained.bottom;
    return true;
#else
    (void)window;
    (void)message;
    return false;
#endif
}

void aspect_resize_rule(QWidget& window, const QResizeEvent& event, bool& resizing) {
    // The flag lives with the caller. The resize further down triggers another resize event, which
    // must end here or the rule would run inside itself.
    if (window_is_maximized(window) || resizing) return;
    const std::optional<QSize> bounds = available_content_size(window);
    const QSize size = aspect_size(event.size().width(), event.size().height(), event.oldSize().width(),
                                   event.oldSize().height(), bounds);
    resizing = true;
    // Clears the flag on every way out, also when a call below throws; a flag left set would
    // switch the rule off for good.
    const auto clear = qScopeGuard([&resizing] { resizing = false; });
    // Raising the minimum can itself resize a smaller window, so it comes after the flag is set.
    window.setMinimumSize(aspect_size(shell::MIN_WIDTH, shell::MIN_HEIGHT, shell::DESIGN_WIDTH,
                                      shell::DESIGN_HEIGHT, bounds));
    if (size != event.size()) window.resize(size);
    keep_window_in_work_area(window);
}

}  // namespace lorvane::ui
