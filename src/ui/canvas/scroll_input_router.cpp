/*
 * Decides which scroll area a wheel turn moves. The application-wide filter picks out wheel events
 * that belong to the host's canvas, converts their position to canvas pixels and passes them to
 * route, which tries the host's registered areas under the point; scroll_chain then moves the
 * first bar, from that area outwards, that still has room. An event that moved a bar is swallowed,
 * any other goes on to its normal receiver. The filter does not call fallback, which is a separate
 * entry that hands a copy of the event to the areas under the point.
 */
#include "ui/canvas/scroll_input_router.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsSceneWheelEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include "base/rounding.h"
#include "ui/canvas/aspect_canvas.h"
#include "ui/canvas/canvas_points.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {

namespace {

// The vertical movement of a wheel event: its pixel delta, and its angle in
// eighths of a degree.
struct WheelMovement {
    int pixel = 0;
    int angle = 0;
};

// The event must be one of the two wheel types: whatever is not a scene event is cast to
// QWheelEvent unchecked. A horizontal scene event yields an angle of 0.
WheelMovement vertical_movement(const QEvent& event) {
    if (event.type() == QEvent::GraphicsSceneWheel) {
        const auto& scene = static_cast<const QGraphicsSceneWheelEvent&>(event);
        return {scene.pixelDelta().y(), scene.orientation() == Qt::Vertical ? scene.delta() : 0};
    }
    const auto& wheel = static_cast<const QWheelEvent&>(event);
    return {wheel.pixelDelta().y(), wheel.angleDelta().y()};
}

}  // namespace

// The host is also the QObject parent, so the router is deleted with it.
ScrollInputRouter::ScrollInputRouter(AspectCanvas* host) : QObject(host), host_(host) {
    if (QCoreApplication* application = QCoreApplication::instance(); application != nullptr) {
        application->installEventFilter(this);
    }
}

ScrollInputRouter::~ScrollInputRouter() {
    if (QCoreApplication* application = QCoreApplication::instance(); application != nullptr) {
        application->removeEventFilter(this);
    }
}

bool ScrollInputRouter::hit(QAbstractScrollArea* area, QPoint canvas_point) const {
    if (area == nullptr || !host_ || !host_->canvas_widget) return false;
    QWidget* canvas = host_->canvas_widget.data();
    for (QWidget* part : {static_cast<QWidget*>(area->viewport()), static_cast<QWidget*>(area->verticalScrollBar())}) {
        // mapFrom needs the canvas to be an ancestor of the part, so an area outside the canvas is
        // skipped before its point is mapped.
        if (part == nullptr || !part->isVisible() || !canvas->isAncestorOf(part)) continue;
        if (part->rect().contains(part->mapFrom(canvas, canvas_point))) return true;
    }
    return false;
}

bool ScrollInputRouter::scroll_chain(QWidget* widget, QEvent& event, QPoint canvas_point) {
    QWidget* canvas = host_ ? host_->canvas_widget.data() : nullptr;
    for (QWidget* current = widget; current != nullptr && current != canvas; current = current->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(current);
        if (area == nullptr || !hit(area, canvas_point)) continue;
        QScrollBar* bar = area->verticalScrollBar();
        const WheelMovement movement = vertical_movement(event);
        // A pixel delta wins over the angle. One notch of 120 with a single step of 20 and 3 wheel
        // lines gives 120 / 120 * 20 * 3 = 60, which takes a bar from 200 to 140.
        const double delta = movement.pixel != 0 ? static_cast<double>(movement.pixel)
                                                 : movement.angle / 120.0 * bar->singleStep() *
                                                       QApplication::wheelScrollLines();
        const int previous = bar->value();
        if (delta != 0) bar->setValue(static_cast<int>(previous - round_half_even(delta)));
        // setValue clamps to the bar's range, so an unchanged value means the bar is at its end,
        // or the delta rounded to zero, and the next enclosing area gets its turn.
        if (bar->value() != previous) {
            event.accept();
            return true;
        }
    }
    return false;
}

bool ScrollInputRouter::route(QEvent& event, QPoint canvas_point) {
    if (!host_) return false;
    // A copy: scrolling may destroy nothing, but the list may be refilled.
    const std::vector<QPointer<QAbstractScrollArea>> areas = host_->wheel_scroll_areas;
    for (const QPointer<QAbstractScrollArea>& area : areas) {
        if (!area || !hit(area.data(), canvas_point)) continue;
        if (scroll_chain(area.data(), event, canvas_point)) return true;
    }
    return false;
}

bool ScrollInputRouter::fallback(QWheelEvent& event, QPoint canvas_point) {
    if (!host_ || !host_->canvas_widget) return false;
    QWidget* canvas = host_->canvas_widget.data();
    for (QWidget* current = canvas->childAt(canvas_point); current != nullptr && current != canvas;
         current = current->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(current);
        if (area == nullptr) continue;
        QWidget* viewport = area->viewport();
        QWheelEvent forwarded(QPointF(viewport->mapFrom(canvas, canvas_point)), event.globalPosition(),
                              event.pixelDelta(), event.angleDelta(), event.buttons(), event.modifiers(),
                              event.phase(), event.inverted(), event.source(), event.pointingDevice());
        // A Qt event starts out accepted; clearing the flag makes the check below depend on a
        // receiver having taken the copy.
        forwarded.setAccepted(false);
        QApplication::sendEvent(viewport, &forwarded);
        if (forwarded.isAccepted()) {
            event.accept();
            return true;
        }
    }
    return false;
}

bool ScrollInputRouter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel && event->type() != QEvent::GraphicsSceneWheel) {
        return QObject::eventFilter(watched, event);
    }
    // Stays false unless filter_wheel returns true, so a routing that does not finish swallows
    // nothing.
    bool consumed = false;
    auto body = [&] { consumed = filter_wheel(watched, event); };
    run_guarded("canvas wheel routing", body);
    return consumed || QObject::eventFilter(watched, event);
}

bool ScrollInputRouter::filter_wheel(QObject* watched, QEvent* event) {
    if (!host_) return false;
    if (event->type() == QEvent::GraphicsSceneWheel) {
        if (watched != host_->graphics_scene && watched != host_->proxy.data()) return false;
        if (!host_->isVisible()) return false;
        const auto* scene = static_cast<QGraphicsSceneWheelEvent*>(event);
        return route(*event, half_even_point(scene->scenePos()));
    }
    if (!watched->isWidgetType() || !host_->isVisible()) return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    QWidget* viewport = host_->viewport();
    QWidget* canvas = host_->canvas_widget.data();
    // Climbs from the receiving widget to see whether it lies in the host's viewport or canvas; a
    // wheel over some other part of the application is left alone.
    for (QWidget* current = static_cast<QWidget*>(watched); current != nullptr; current = current->parentWidget()) {
        if (current == viewport || (canvas != nullptr && current == canvas)) {
            const QPoint point = viewport->mapFromGlobal(half_even_point(wheel->globalPosition()));
            if (!viewport->rect().contains(point)) return false;
            return route(*event, half_even_point(host_->mapToScene(point)));
        }
        // Tested after the match above, so a canvas that is itself a window is still recognised.
        if (current->isWindow()) return false;
    }
    return false;
}

}  // namespace lorvane::ui
