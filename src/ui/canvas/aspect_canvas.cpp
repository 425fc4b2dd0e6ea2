#include "ui/canvas/aspect_canvas.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QColor>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QPalette>
#include <QResizeEvent>
#include <QStyleOptionGraphicsItem>
#include <QTransform>
#include <QWheelEvent>
#include <QtWidgets/private/qgraphicsitem_p.h>
#include <QtWidgets/private/qwidget_p.h>

#include <cstddef>
#include <vector>

#include "features/shell/canvas_geometry.h"
#include "ui/canvas/canvas_points.h"
#include "ui/canvas/dropdown_toggle_guard.h"
#include "ui/canvas/reading_focus.h"
#include "ui/canvas/scroll_input_router.h"
#include "ui/canvas/window_geometry.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {
namespace {

// The design widget's proxy.
//
// Updates: the widget's own repaint bookkeeping hands every dirty rectangle
// of a sync to its proxy, one update each, and a scene item keeps only one
// dirty rectangle, so two small changes far apart (a list row and a label)
// would repaint everything between them. The proxy takes the widget's update
// request itself, collects the rectangles the sync hands over, and gives each
// to the scene as an update of its own; the view then repaints their union.
//
// Paints: each paint renders the exposed region of the widget (the view's
// paint region, not its bounding rectangle), so children outside it are not
// painted at all. It does so as the plain proxy does, but without first
// walking the widget's whole tree (every page, shown or not) to deliver
// pending move and resize events: a shown widget has none, and a hidden one
// gets its own when it is shown, as in a window of its own. The walk took
// about a millisecond of every repaint, however small.
class CanvasProxy final : public QGraphicsProxyWidget {
public:
    // The region of the view's paint under way, in viewport coordinates, and
    // the viewport it paints; none outside the view's own paint.
    const QRegion* view_region = nullptr;
    const QWidget* view_viewport = nullptr;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* view) override {
        QWidget* design = widget();
        if (design == nullptr || !design->isVisible() || painter == nullptr || painter->opacity() < 1.0) {
            QGraphicsProxyWidget::paint(painter, option, view);
            return;
        }
        const QRect exposed = (option->exposedRect & rect()).toAlignedRect();
        if (exposed.isEmpty()) return;
        const QRegion region = exposed_region(*painter, exposed, view);
        if (region.isEmpty()) return;
        QWidgetPrivate* d = QWidgetPrivate::get(design);
        if (!d->extra) d->createExtra();
        const PreparedRender prepared(*d->extra);
        design->render(painter, region.boundingRect().topLeft(), region);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        // A nested request (an item cache already collecting) goes its own way.
        if (event->type() != QEvent::UpdateRequest || object != widget() || scene() == nullptr ||
            cacheMode() != QGraphicsItem::NoCache) {
            return QGraphicsProxyWidget::eventFilter(object, event);
        }
        auto body = [&] { sync_apart(*object, *event); };
        run_guarded("canvas update request", body);
        return true;
    }

private:
    // The part of the design widget under the view's paint region, in whole
    // design pixels; the exposed rectangle alone outside the view's paint.
    QRegion exposed_region(const QPainter& painter, const QRect& exposed, const QWidget* view) const {
        if (view_region == nullptr || view == nullptr || view != view_viewport) return QRegion(exposed);
        bool invertible = false;
        const QTransform to_design = painter.worldTransform().inverted(&invertible);
        if (!invertible) return QRegion(exposed);
        QRegion region;
        for (const QRect& part : *view_region) region += to_design.mapRect(QRectF(part)).toAlignedRect();
        return region & exposed;
    }

    // Runs the widget's sync of its dirty parts with every rectangle it hands
    // to this item collected instead of merged, then updates the scene with
    // each.
    void sync_apart(QObject& design, QEvent& request) {
        QGraphicsItemPrivate* item = QGraphicsItemPrivate::get(this);
        const bool whole_pending = item->fullUpdatePending != 0U;
        // With an item cache, an update adds its rectangle to the cache's
        // list; with a whole update pending, it adds nothing else. Neither
        // changes what is shown, and both are undone right after the sync.
        setCacheMode(QGraphicsItem::DeviceCoordinateCache);
        QGraphicsItemCache* cache = item->extraItemCache();
        cache->allExposed = false;
        cache->exposed.clear();
        item->fullUpdatePending = 1U;
        QList<QRectF> parts;
        bool all = false;
        {
            const CollectionEnd end(*this, *item, whole_pending, parts, all);
            design.event(&request);
        }
        if (whole_pending || !isVisible()) return;
        if (all) {
            update();
            return;
        }
        for (const QRect& box : repaint_boxes(parts)) scene()->update(mapRectToScene(QRectF(box)));
    }

    // The rectangles of a sync, those close together taken as their box: a
    // paint clipped to many rectangles costs more in clipping than it saves
    // over their box, so two rectangles stay apart only when their box is
    // more than half as large again as the two together.
    static std::vector<QRect> repaint_boxes(const QList<QRectF>& parts) {
        std::vector<QRect> boxes;
        boxes.reserve(static_cast<std::size_t>(parts.size()));
        for (const QRectF& part : parts) {
            const QRect box = part.toAlignedRect();
            if (!box.isEmpty()) boxes.push_back(box);
        }
        auto area = [](const QRect& box) { return static_cast<qint64>(box.width()) * box.height(); };
        if (boxes.size() > MAX_APART) {
            QRect all;
            for (const QRect& box : boxes) all |= box;
            return {all};
        }
        for (bool merged = true; merged;) {
            merged = false;
            for (std::size_t i = 0; i < boxes.size() && !merged; ++i) {
                for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                    const QRect both = boxes[i] | boxes[j];
                    if (2 * area(both) > 3 * (area(boxes[i]) + area(boxes[j]))) continue;
                    boxes[i] = both;
                    boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                    break;
                }
            }
        }
        return boxes;
    }

    // Past this many rectangles in one sync, the sync repaints their box.
    static constexpr std::size_t MAX_APART = 64;

    // Takes the collected rectangles and restores the item, also when the
    // sync throws.
    class CollectionEnd {
    public:
        CollectionEnd(CanvasProxy& proxy, QGraphicsItemPrivate& item, bool whole_pending, QList<QRectF>& parts,
                      bool& all)
            : proxy_(proxy), item_(item), whole_pending_(whole_pending), parts_(parts), all_(all) {}
        ~CollectionEnd() {
            if (const QGraphicsItemCache* cache = item_.maybeExtraItemCache()) {
                parts_ = cache->exposed;
                all_ = cache->allExposed;
            }
            item_.fullUpdatePending = whole_pending_ ? 1U : 0U;
            proxy_.setCacheMode(QGraphicsItem::NoCache);
        }
        CollectionEnd(const CollectionEnd&) = delete;
        CollectionEnd& operator=(const CollectionEnd&) = delete;

    private:
        CanvasProxy& proxy_;
        QGraphicsItemPrivate& item_;
        bool whole_pending_;
        QList<QRectF>& parts_;
        bool& all_;
    };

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

// Points the proxy at the region of the view's paint for its scope.
class ViewPaintRegion {
public:
    ViewPaintRegion(QGraphicsProxyWidget* proxy, const QRegion& region, const QWidget* viewport)
        : proxy_(static_cast<CanvasProxy*>(proxy)) {
        if (proxy_ == nullptr) return;
        proxy_->view_region = &region;
        proxy_->view_viewport = viewport;
    }
    ~ViewPaintRegion() {
        if (proxy_ == nullptr) return;
        proxy_->view_region = nullptr;
        proxy_->view_viewport = nullptr;
    }
    ViewPaintRegion(const ViewPaintRegion&) = delete;
    ViewPaintRegion& operator=(const ViewPaintRegion&) = delete;

private:
    CanvasProxy* proxy_;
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
        if (event->type() == QEvent::Paint) {
            const QRegion region = static_cast<QPaintEvent*>(event)->region();
            const ViewPaintRegion painting(proxy.data(), region, viewport());
            handled = QGraphicsView::viewportEvent(event);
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
