#pragma once

// ScrollInputRouter: gives the canvas's registered scroll areas first claim
// on every wheel event over the canvas, in their order, passes the wheel out
// to an enclosing scroll area when an inner one is at its end, and forwards
// an event nothing took to the innermost scroll area under the pointer.
// Points are canvas points: whole pixels of the canvas widget, which are the
// scene's coordinates.

#include <QObject>
#include <QPoint>
#include <QPointer>

class QAbstractScrollArea;
class QEvent;
class QWheelEvent;
class QWidget;

namespace lorvane::ui {

class AspectCanvas;

class ScrollInputRouter : public QObject {
    Q_OBJECT

public:
    // Filters the events of the whole application from now on.
    explicit ScrollInputRouter(AspectCanvas* host);
    ~ScrollInputRouter() override;

    // The area's viewport or vertical bar is shown and holds the point.
    [[nodiscard]] bool hit(QAbstractScrollArea* area, QPoint canvas_point) const;
    // Scrolls the first area from `widget` outwards that can move; `event` is
    // a widget or a scene wheel event.
    bool scroll_chain(QWidget* widget, QEvent& event, QPoint canvas_point);
    // Offers the event to the registered areas in order.
    bool route(QEvent& event, QPoint canvas_point);
    // Sends a copy of the event to the innermost scroll area under the point.
    bool fallback(QWheelEvent& event, QPoint canvas_point);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool filter_wheel(QObject* watched, QEvent* event);

    QPointer<AspectCanvas> host_;
};

}  // namespace lorvane::ui
