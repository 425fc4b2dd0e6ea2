#pragma once

// AspectCanvas: the graphics view that shows the whole shell view on the
// fixed 1600x900 design canvas, scaled uniformly to its viewport. The design
// widget sits in the scene at the origin through one proxy, so scene and
// canvas-widget coordinates are the same; all scaling is the view transform.

#include <QGraphicsView>
#include <QPointer>
#include <QSize>

#include <optional>
#include <vector>

class QAbstractScrollArea;
class QGraphicsProxyWidget;
class QGraphicsScene;

namespace lorvane::ui {

class ScrollInputRouter;

inline constexpr const char* ASPECT_CANVAS_STYLE = "QGraphicsView#aspectCanvas{background:#080f19;border:0;}";
inline constexpr const char* ASPECT_CANVAS_BACKGROUND = "#080f19";

// A window size snapped to whole 16:9 units (see shell::aspect_dimensions).
[[nodiscard]] QSize aspect_size(int width, int height, int previous_width = 1600, int previous_height = 900,
                                std::optional<QSize> bounds = {});

class AspectCanvas : public QGraphicsView {
    Q_OBJECT

public:
    // Embeds design_widget at once; the scene's proxy owns it from then on.
    AspectCanvas(QWidget* design_widget, QWidget* parent = nullptr);

    // Refits the canvas to the viewport's current size and the window's
    // maximized state.
    void _fit_canvas();

    QPointer<QWidget> canvas_widget;
    QGraphicsScene* graphics_scene = nullptr;
    QPointer<QGraphicsProxyWidget> proxy;
    double scale_factor = 1.0;
    // The scroll areas that take wheel input first, in order of claim.
    std::vector<QPointer<QAbstractScrollArea>> wheel_scroll_areas;
    ScrollInputRouter* scroll_router = nullptr;

protected:
    // Tab and Shift+Tab walk the design widget's controls in reading order
    // (reading_focus.h), whatever the focused control would do with them.
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    bool show_canvas_tool_tip(QEvent* event);
};

}  // namespace lorvane::ui
