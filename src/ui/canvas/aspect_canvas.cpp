#include "ui/canvas/aspect_canvas.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QColor>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QResizeEvent>
#include <QStyleOptionGraphicsItem>
#include <QTransform>
#include <QWheelEvent>
#include <QtWidgets/private/qwidget_p.h>

#include "features/shell/canvas_geometry.h"
#include "ui/canvas/canvas_points.h"
#include "ui/canvas/dropdown_toggle_guard.h"
#include "ui/canvas/reading_focus.h"
#include "ui/canvas/scroll_input_router.h"
#include "ui/canvas/window_geometry.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {
namespace {

// The design widget's proxy. Each paint renders the exposed part of the
// widget as the plain proxy does, but without first walking the widget's
// whole tree (every page, shown or not) to deliver pending move and resize
// events: a shown widget has none, and a hidden one gets its own when it is
// shown, as in a window of its own. The walk took about a millisecond of
// every repaint, however small.
class CanvasProxy final : public QGraphicsProxyWidget {
public:
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* view) override {
        QWidget* design = widget();
        if (design == nullptr || !design->isVisible() || painter == nullptr || painter->opacity() < 1.0) {
            QGraphicsProxyWidget::paint(painter, option, view);
            return;
        }
        const QRect exposed = (option->exposedRect & rect()).toAlignedRect();
        if (exposed.isEmpty()) return;
        QWidgetPrivate* d = QWidgetPrivate::get(design);
        if (!d->extra) d->createExtra();
        const PreparedRender prepared(*d->extra);
        design->render(painter, exposed.topLeft(), QRegion(exposed));
    }

private:
    // Marks the widget as inside a render for the scope, which is what lets
    // the render leave the pending events out.
    class PreparedRender {
    public:
        explicit PreparedRender(QWExtra& extra) : extra_(extra), nested_(extra.inRenderWithPainter) {
            extra_.inRenderWithPainter = true;
        }
        ~PreparedRender() { extra_.inRenderWithPainter = nested_; }
        PreparedRender(const PreparedRender&) = delete;
        PreparedRender& operator=(const PreparedRender&) = delete;

    private:
        QWExtra& extra_;
        bool nested_;
    };
};

}  // namespace

QSize aspect_size(int width, int height, int previous_width, int previous_height, std::optional<QSize> bounds) {
    std::optional<shell::Size> pair;
    if (bounds) pair = shell::Size{bounds->width(), bounds->height()};
    const shell::Size size = shell::aspect_dimensions(width, height, previous_width, previous_height, pair);
    return {size.width, size.height};
}

AspectCanvas::AspectCanvas(QWidget* design_widget, QWidget* parent) : QGraphicsView(parent) {
    const QColor background(QString::fromLatin1(ASPECT_CANVAS_BACKGROUND));
    setObjectName(QStringLiteral("aspectCanvas"));
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QString::fromLatin1(ASPECT_CANVAS_STYLE));
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Base, background);
    viewport()->setPalette(palette);
    viewport()->setAutoFillBackground(true);
    setBackgroundBrush(background);

    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignCenter);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);

    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    setOptimizationFlag(QGraphicsView::DontSavePainterState, false);

    graphics_scene = new QGraphicsScene(this);
    setScene(graphics_scene);
    canvas_widget = design_widget;
    // Only a top-level widget can be embedded: a design widget made as a
    // child of its window leaves it first.
    if (design_widget->parentWidget() != nullptr) design_widget->setParent(nullptr);
    design_widget->setFixedSize(shell::DESIGN_WIDTH, shell::DESIGN_HEIGHT);
    auto* canvas_proxy = new CanvasProxy;
    canvas_proxy->setWidget(design_widget);
    graphics_scene->addItem(canvas_proxy);
    proxy = canvas_proxy;
    proxy->setPos(0, 0);
    graphics_scene->setSceneRect(0, 0, shell::DESIGN_WIDTH, shell::DESIGN_HEIGHT);

    scale_factor = 1.0;
    wheel_scroll_areas.clear();
    _fit_canvas();

    scroll_router = new ScrollInputRouter(this);
    install_dropdown_toggle_guard();
}

void AspectCanvas::_fit_canvas() {
    const shell::CanvasGeometry geometry =
        shell::canvas_geometry(viewport()->width(), viewport()->height(), window_is_maximized(*window()));
    scale_factor = geometry.scale;
    if (!(geometry.scale > 0)) return;
    if (canvas_widget && canvas_widget->size() != QSize(geometry.size.width, geometry.size.height)) {
        const QSize size(geometry.size.width, geometry.size.height);
        canvas_widget->setFixedSize(size);
        if (proxy) {
            proxy->setMinimumSize(size);
            proxy->setMaximumSize(size);
            proxy->resize(size);
        }
    }
    graphics_scene->setSceneRect(0, 0, geometry.scene.width, geometry.scene.height);
    setTransform(QTransform::fromScale(geometry.scale, geometry.scale));
}

bool AspectCanvas::event(QEvent* event) {
    bool handled = false;
    auto body = [&] {
        if (event->type() == QEvent::KeyPress && canvas_widget) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
            const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
            if (plain && tab) {
                const bool next = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
                if (move_reading_focus(*canvas_widget, next)) {
                    event->accept();
                    handled = true;
                    return;
                }
            }
        }
        handled = QGraphicsView::event(event);
    };
    run_guarded("canvas event", body);
    return handled;
}

void AspectCanvas::resizeEvent(QResizeEvent* event) {
    auto body = [&] {
        QGraphicsView::resizeEvent(event);
        _fit_canvas();
    };
    run_guarded("canvas resize", body);
}

void AspectCanvas::wheelEvent(QWheelEvent* event) {
    auto body = [&] {
        const QPoint point = half_even_point(mapToScene(half_even_point(event->position())));
        if (scroll_router->route(*event, point)) return;
        event->setAccepted(false);
        QGraphicsView::wheelEvent(event);
        if (!event->isAccepted()) scroll_router->fallback(*event, point);
    };
    run_guarded("canvas wheel", body);
}

bool AspectCanvas::viewportEvent(QEvent* event) {
    bool handled = false;
    auto body = [&] {
        if (event->type() == QEvent::ToolTip && show_canvas_tool_tip(event)) {
            handled = true;
            return;
        }
        handled = QGraphicsView::viewportEvent(event);
    };
    run_guarded("canvas viewport event", body);
    return handled;
}

bool AspectCanvas::show_canvas_tool_tip(QEvent* event) {
    auto* help = static_cast<QHelpEvent*>(event);
    if (!canvas_widget) return false;
    const QPoint point = half_even_point(mapToScene(help->pos()));
    QWidget* child = canvas_widget->childAt(point);
    for (QWidget* widget = child; widget != nullptr && widget != canvas_widget; widget = widget->parentWidget()) {
        QHelpEvent tip(QEvent::ToolTip, widget->mapFrom(canvas_widget.data(), point), help->globalPos());
        tip.setAccepted(false);
        QApplication::sendEvent(widget, &tip);
        if (tip.isAccepted()) {
            event->accept();
            return true;
        }
    }
    return false;
}

}  // namespace lorvane::ui
