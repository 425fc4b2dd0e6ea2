// The scaled design canvas with real views, scenes and proxies offscreen:
// its construction, its fit in a host window, tool tips through the scale,
// the real host of an embedded widget and the window's 16:9 resize rule.
#include "ui/canvas/aspect_canvas.h"

#include <QApplication>
#include <QGraphicsItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QHelpEvent>
#include <QLabel>
#include <QImage>
#include <QMainWindow>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

#include "features/shell/canvas_geometry.h"
#include "ui/canvas/dropdown_toggle_guard.h"
#include "ui/canvas/scroll_input_router.h"
#include "ui/canvas/window_geometry.h"

namespace lorvane::ui {
namespace {

// The same colour is spelled #080f19 in the style sheet text that the first test expects, so a
// change here has to be made there too.
const QColor CANVAS_TEST_BACKGROUND(0x08, 0x0f, 0x19);
// It has to differ from the background, because the bar test tells the design from the bars by
// single pixels.
const QColor CANVAS_TEST_DESIGN(0x2a, 0x6f, 0x4c);

// A design widget painted in one colour.
QWidget* canvas_test_design() {
    // No parent is set, because a graphics proxy can only embed a top-level widget. Once embedded,
    // the proxy and the widget share one lifetime, so no test deletes the design itself.
    auto* design = new QWidget;
    QPalette palette = design->palette();
    palette.setColor(QPalette::Window, CANVAS_TEST_DESIGN);
    design->setPalette(palette);
    // With this flag Qt fills the widget with its Window colour before any paint event, which
    // makes the colour set above visible.
    design->setAutoFillBackground(true);
    return design;
}

// A main window whose central widget is the canvas.
struct CanvasHost {
    // The order of the members matters: initialisers run in declaration order, and the canvas
    // takes both the design and the address of the window. The canvas is a child of the window and
    // is deleted with it.
    QMainWindow window;
    QWidget* design = canvas_test_design();
    AspectCanvas* canvas = new AspectCanvas(design, &window);

    CanvasHost() { window.setCentralWidget(canvas); }
    // The window has no menu, tool or status bar, so the canvas gets the whole client area and the
    // size given here is also the viewport size. The wait makes sure layout and first fit are done
    // before a test reads the scale.
    void show(int width, int height) {
        window.resize(width, height);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

// A window that applies the 16:9 rule, as the main window does.
class AspectRuleWindow : public QMainWindow {
public:
    // Passed by reference to the rule, which raises it while it resizes the window and lowers it
    // again when done.
    bool resizing = false;
    bool resizing_seen_inside = false;

protected:
    // The flag is read before the rule is called. A true value therefore means that this event was
    // delivered inside an outer call of the rule, or that a test raised the flag by hand.
    void resizeEvent(QResizeEvent* event) override {
        QMainWindow::resizeEvent(event);
        resizing_seen_inside = resizing_seen_inside || resizing;
        aspect_resize_rule(*this, *event, resizing);
    }
};

TEST(AspectCanvas, ConstructsTheDesignCanvasAndFitsItOnce) {
    auto* design = new QWidget;
    AspectCanvas canvas(design);
    EXPECT_EQ(canvas.objectName(), "aspectCanvas");
    EXPECT_EQ(canvas.styleSheet(), "QGraphicsView#aspectCanvas{background:#080f19;border:0;}");
    EXPECT_EQ(canvas.frameShape(), QFrame::NoFrame);
    EXPECT_EQ(canvas.viewport()->palette().color(QPalette::Window), CANVAS_TEST_BACKGROUND);
    EXPECT_EQ(canvas.viewport()->palette().color(QPalette::Base), CANVAS_TEST_BACKGROUND);
    EXPECT_TRUE(canvas.viewport()->autoFillBackground());
    EXPECT_EQ(canvas.backgroundBrush().color(), CANVAS_TEST_BACKGROUND);
    EXPECT_EQ(canvas.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(canvas.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(canvas.alignment(), Qt::AlignCenter);
    EXPECT_TRUE(canvas.hasMouseTracking());
    EXPECT_TRUE(canvas.viewport()->hasMouseTracking());
    for (QPainter::RenderHint hint :
         {QPainter::Antialiasing, QPainter::TextAntialiasing, QPainter::SmoothPixmapTransform}) {
        EXPECT_TRUE(canvas.renderHints().testFlag(hint)) << hint;
    }
    EXPECT_EQ(canvas.viewportUpdateMode(), QGraphicsView::MinimalViewportUpdate);
    // While this flag is off, the view saves and restores the painter around each item, so pen or
    // transform changes of one item do not leak into the next.
    EXPECT_FALSE(canvas.optimizationFlags().testFlag(QGraphicsView::DontSavePainterState));

    EXPECT_EQ(canvas.canvas_widget.data(), design);
    ASSERT_NE(canvas.proxy, nullptr);
    EXPECT_EQ(canvas.proxy->widget(), design);
    EXPECT_EQ(canvas.proxy->scene(), canvas.graphics_scene);
    EXPECT_EQ(canvas.scene(), canvas.graphics_scene);
    EXPECT_EQ(canvas.graphics_scene->parent(), &canvas);
    EXPECT_EQ(canvas.proxy->pos(), QPointF(0, 0));
    // Size, minimum and maximum are equal, which pins the design at 1600x900 whatever a layout
    // asks for; only the view transform scales it.
    EXPECT_EQ(design->size(), QSize(1600, 900));
    EXPECT_EQ(design->minimumSize(), QSize(1600, 900));
    EXPECT_EQ(design->maximumSize(), QSize(1600, 900));
    EXPECT_EQ(canvas.graphics_scene->sceneRect(), QRectF(0, 0, 1600, 900));
    // The canvas is never shown or resized here, so the scale must already have been set during
    // construction. The expected value is computed from the viewport's actual size, since Qt picks
    // the size of an unshown widget.
    const shell::CanvasGeometry fit = shell::canvas_geometry(canvas.viewport()->width(), canvas.viewport()->height());
    EXPECT_EQ(canvas.scale_factor, fit.scale);
    EXPECT_TRUE(canvas.wheel_scroll_areas.empty());
    EXPECT_EQ(canvas.findChildren<ScrollInputRouter*>().size(), 1);
    EXPECT_EQ(canvas.scroll_router->parent(), &canvas);

    // The toggle guard is a direct child of the application and shared by all canvases, so
    // building a second canvas must not add another one.
    AspectCanvas second(new QWidget);
    EXPECT_EQ(qApp->findChildren<DropdownToggleGuard*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    // Installing again returns the guard that is already there, which makes the call harmless to
    // repeat.
    EXPECT_EQ(install_dropdown_toggle_guard(),
              qApp->findChild<DropdownToggleGuard*>(QString(), Qt::FindDirectChildrenOnly));
    EXPECT_EQ(qApp->findChildren<DropdownToggleGuard*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}

TEST(AspectCanvas, FitsItsHostNormalAndMaximized) {
    CanvasHost host;
    host.show(1280, 720);
    ASSERT_EQ(host.canvas->viewport()->size(), QSize(1280, 720));
    // 1280 / 1600 and 720 / 900 are both 0.8, so the design fills this viewport without bars.
    EXPECT_DOUBLE_EQ(host.canvas->scale_factor, 0.8);
    EXPECT_DOUBLE_EQ(host.canvas->transform().m11(), 0.8);
    EXPECT_DOUBLE_EQ(host.canvas->transform().m22(), 0.8);
    EXPECT_EQ(host.design->size(), QSize(1600, 900));

    host.window.showMaximized();
    // A change of window state may arrive asynchronously from the window system, hence the wait
    // before the events of the new size are processed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.window.isMaximized(); }, 5000));
    QCoreApplication::processEvents();
    const QSize viewport = host.canvas->viewport()->size();
    // The maximized size depends on the screen, so the expectation comes from the geometry
    // function, with its last argument true for a maximized window. The widget and the proxy
    // follow its size while the scene rectangle follows its scene, two results that need not be
    // equal.
    const shell::CanvasGeometry fit = shell::canvas_geometry(viewport.width(), viewport.height(), true);
    EXPECT_EQ(host.canvas->scale_factor, fit.scale) << viewport.width() << "x" << viewport.height();
    EXPECT_EQ(host.design->size(), QSize(fit.size.width, fit.size.height));
    EXPECT_EQ(host.canvas->graphics_scene->sceneRect(), QRectF(0, 0, fit.scene.width, fit.scene.height));
    EXPECT_EQ(host.canvas->proxy->size(), QSizeF(fit.size.width, fit.size.height));

    host.window.showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.window.isMaximized(); }, 5000));
    // The explicit size makes the result independent of the geometry the system restores. The
    // design must return to 1600x900 at 0.8, with nothing left over from the maximized fit.
    host.window.resize(1280, 720);
    QCoreApplication::processEvents();
    EXPECT_EQ(host.design->size(), QSize(1600, 900));
    EXPECT_EQ(host.canvas->graphics_scene->sceneRect(), QRectF(0, 0, 1600, 900));
    EXPECT_DOUBLE_EQ(host.canvas->scale_factor, 0.8);
}

TEST(AspectCanvas, AnEmptyViewportChangesOnlyTheScale) {
    CanvasHost host;
    host.show(1280, 720);
    host.canvas->resize(0, 0);
    // With no area to fit, the stored scale becomes 0 but the view keeps its last transform of
    // 0.8, and the design keeps its size. Code that reads the scale must therefore expect 0 and
    // not divide by it unchecked.
    host.canvas->_fit_canvas();
    EXPECT_EQ(host.canvas->scale_factor, 0.0);
    EXPECT_DOUBLE_EQ(host.canvas->transform().m11(), 0.8);
    EXPECT_EQ(host.design->size(), QSize(1600, 900));
}

TEST(AspectCanvas, ShowsBarsOfTheBackgroundAroundTheDesign) {
    CanvasHost host;
    // The width is the limit here: 1200 / 1600 gives 0.75, against about 0.89 for the height. The
    // design is then 675 pixels high in a window of 800, which leaves bars of about 62 pixels
    // above and below.
    host.show(1200, 800);
    QCoreApplication::processEvents();
    const QImage image = host.window.grab().toImage();
    ASSERT_EQ(image.size(), QSize(1200, 800) * host.window.devicePixelRatioF());
    // Row 5 lies in the upper bar, and the point checked next is the middle of the design.
    EXPECT_EQ(image.pixelColor(600, 5), CANVAS_TEST_BACKGROUND);
    EXPECT_EQ(image.pixelColor(600, 400), CANVAS_TEST_DESIGN);
}

TEST(AspectCanvas, ShowsTheToolTipOfTheWidgetUnderTheScaledPoint) {
    CanvasHost host;
    // The label sits inside a scroll area inside the design, so the tip is found only if the
    // lookup descends through nested children and not just the first level.
    auto* layout = new QVBoxLayout(host.design);
    auto* scroll = new QScrollArea(host.design);
    scroll->setFixedSize(600, 400);
    auto* label = new QLabel(QStringLiteral("Tipped"));
    label->setToolTip(QStringLiteral("The tip of the label"));
    label->setFixedSize(200, 40);
    scroll->setWidget(label);
    layout->addWidget(scroll, 0, Qt::AlignLeft | Qt::AlignTop);
    host.show(1280, 720);
    QCoreApplication::processEvents();
    ASSERT_DOUBLE_EQ(host.canvas->scale_factor, 0.8);

    // The tool tip is one per application, so a tip left visible by earlier code would make the
    // checks below pass or fail wrongly.
    QToolTip::hideText();
    // The proxy sits at (0, 0), so design coordinates are also scene coordinates. The view then
    // maps them to the viewport by the scale: a design point at x = 100 lands at x = 80.
    const QPoint label_centre = label->mapTo(host.design, label->rect().center());
    const QPoint viewport_point = host.canvas->mapFromScene(QPointF(label_centre));
    QHelpEvent tip(QEvent::ToolTip, viewport_point, host.canvas->viewport()->mapToGlobal(viewport_point));
    QApplication::sendEvent(host.canvas->viewport(), &tip);
    EXPECT_TRUE(tip.isAccepted());
    EXPECT_EQ(QToolTip::text(), "The tip of the label");
    EXPECT_TRUE(QToolTip::isVisible());

    // Over no child the default handling runs and shows nothing.
    QToolTip::hideText();
    (void)QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000);
    // This point is inside the design but far from the 600x400 scroll area in the upper left
    // corner. At 0.8 it is (1200, 680), still within the viewport.
    const QPoint empty = host.canvas->mapFromScene(QPointF(1500, 850));
    QHelpEvent none(QEvent::ToolTip, empty, host.canvas->viewport()->mapToGlobal(empty));
    QApplication::sendEvent(host.canvas->viewport(), &none);
    EXPECT_FALSE(QToolTip::isVisible());
}

// A widget that counts the resize events it got and paints its own size.
class SizedPanel : public QWidget {
public:
    explicit SizedPanel(QWidget* parent) : QWidget(parent) {}
    int resizes = 0;
    QSize last;

protected:
    void resizeEvent(QResizeEvent* event) override {
        ++resizes;
        last = event->size();
        QWidget::resizeEvent(event);
    }
    // The text comes from the current size, so a panel left unpainted after a resize still shows
    // its old numbers and differs from a fresh paint.
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x70, 0x3a, 0x22));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QString::number(width()) + QLatin1Char('x') + QString::number(height()));
    }
};

// What the screen shows after repaints of parts of the design widget, at the
// design size and through a scale, is what a full paint of the window gives;
// at the design size that is the design widget's own picture.
TEST(AspectCanvas, RepaintsShowWhatAFullPaintOfTheDesignGives) {
    for (const QSize size : {QSize(shell::DESIGN_WIDTH, shell::DESIGN_HEIGHT), QSize(1280, 720)}) {
        CanvasHost host;
        auto* label = new QLabel(QStringLiteral("first"), host.design);
        label->setGeometry(40, 30, 300, 40);
        auto* panel = new SizedPanel(host.design);
        panel->setGeometry(400, 200, 300, 120);
        host.show(size.width(), size.height());
        auto settle = [] {
            // One pass is not enough: an update in an embedded widget goes through the proxy and
            // the scene to the view, and each step may post events that only a later round
            // delivers.
            for (int round = 0; round < 20; ++round) {
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            }
        };
        settle();
        const auto shown = [&] {
            // This reads what is on the screen, while the grab below renders the widgets anew. A
            // place that was not repainted shows up as a difference between the two. Both are
            // converted to one format so that only pixels are compared.
            return host.window.screen()->grabWindow(host.window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        };
        const auto painted = [&] { return host.window.grab().toImage().convertToFormat(QImage::Format_RGB32); };
        label->setText(QStringLiteral("second, longer"));
        // The old and new places overlap, so the repaint has to uncover the design at the old
        // place as well as draw the panel at the new one.
        panel->move(520, 260);
        settle();
        label->setText(QStringLiteral("third"));
        // From 300x120 to 260x150 the panel gets narrower and taller: a strip at the right must be
        // cleared and one at the bottom drawn.
        panel->resize(260, 150);
        settle();
        EXPECT_EQ(shown(), painted()) << size.width();
        // Only at scale 1 can the pixels be compared directly with the design's own picture;
        // scaled drawing resamples them.
        if (size.width() == shell::DESIGN_WIDTH) {
            const QImage design = host.design->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QPoint at = host.canvas->mapTo(&host.window, host.canvas->mapFromScene(QPointF(0, 0)));
            EXPECT_EQ(painted().copy(QRect(at, design.size())), design);
        }
    }
}

// A panel in one colour that keeps what it was asked to paint.
class PaintedPanel : public QWidget {
public:
    PaintedPanel(QWidget* parent, QColor colour) : QWidget(parent), colour(colour) {}
    QColor colour;
    int paints = 0;
    QRegion painted;

protected:
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        // The region adds up over several paint events, in the panel's own coordinates, until a
        // test resets it.
        painted += event->region();
        QPainter painter(this);
        painter.fillRect(rect(), colour);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, colour.name());
    }
};

// The design widget itself, keeping the region of its own paints.
class PaintedDesign : public QWidget {
public:
    QRegion painted;

protected:
    void paintEvent(QPaintEvent* event) override {
        // The exact region is kept, though the fill uses its bounding rectangle; Qt clips the
        // painting to the region, so no more than that is drawn.
        painted += event->region();
        QPainter painter(this);
        painter.fillRect(event->rect(), CANVAS_TEST_DESIGN);
    }
};

// Keeps the regions of a widget's paint events.
class PaintRegions : public QObject {
public:
    QRegion painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The event is only recorded. The base class returns false, so the viewport still gets it
        // and paints as usual.
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        return QObject::eventFilter(watched, event);
    }
};

qint64 region_area(const QRegion& region) {
    qint64 area = 0;
    // The rectangles of a region never overlap, so the plain sum is its exact area: two separate
    // 10x10 parts give 200.
    for (const QRect& part : region) area += static_cast<qint64>(part.width()) * part.height();
    return area;
}

// Runs the posted events and the loop until a repaint has settled.
void settle_repaints() {
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Shows `design` in a canvas of `window` at `size`, settled.
AspectCanvas* show_in_canvas(QMainWindow& window, QWidget* design, QSize size) {
    auto* canvas = new AspectCanvas(design, &window);
    window.setCentralWidget(canvas);
    window.resize(size);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Settling here lets the first full paint finish, so a caller that resets its counters
    // afterwards sees only the repaints it causes. The returned canvas belongs to the window and
    // must not outlive it.
    settle_repaints();
    return canvas;
}

// Two changes far apart repaint the two places and nothing between them: the
// view repaints the union of their rectangles, the design widget paints only
// that, and a child between them is not painted at all. What the screen then
// shows is what a whole paint of the window gives, at the design size and
// through a fractional scale.
TEST(AspectCanvas, SeparateChangesRepaintOnlyTheirOwnPlaces) {
    // The scales are 1, 0.8 and 0.69. The last puts edges between pixels, as 40 * 0.69 = 27.6,
    // which is where rounding could leave a stale or missing line.
    for (const QSize size : {QSize(shell::DESIGN_WIDTH, shell::DESIGN_HEIGHT), QSize(1280, 720), QSize(1104, 621)}) {
        QMainWindow window;
        auto* design = new PaintedDesign;
        auto* first = new PaintedPanel(design, QColor(0x70, 0x3a, 0x22));
        first->setGeometry(40, 30, 220, 50);
        auto* between = new PaintedPanel(design, QColor(0x22, 0x3a, 0x70));
        between->setGeometry(600, 350, 400, 200);
        auto* second = new PaintedPanel(design, QColor(0x3a, 0x70, 0x22));
        second->setGeometry(1320, 820, 240, 60);
        auto* canvas = show_in_canvas(window, design, size);
        PaintRegions viewport_paints;
        canvas->viewport()->installEventFilter(&viewport_paints);
        for (PaintedPanel* panel : {first, between, second}) {
            panel->paints = 0;
            panel->painted = QRegion();
        }
        design->painted = QRegion();

        // New colours make a missed repaint visible in the screen comparison; updates without a
        // change would leave the same picture either way.
        first->colour = QColor(0xc0, 0x50, 0x30);
        first->update();
        second->colour = QColor(0x30, 0xc0, 0x50);
        second->update();
        settle_repaints();

        const int width = size.width();
        EXPECT_GE(first->paints, 1) << width;
        // Equality checks both directions: every part of the panel was repainted, and nothing
        // outside its rectangle was asked for.
        EXPECT_EQ(first->painted, QRegion(first->rect())) << width;
        EXPECT_GE(second->paints, 1) << width;
        EXPECT_EQ(second->painted, QRegion(second->rect())) << width;
        EXPECT_EQ(between->paints, 0) << width;
        // The design widget paints around the two places only, a few pixels
        // of rounding through the scale included.
        const QRegion near_both = QRegion(first->geometry().adjusted(-6, -6, 6, 6)) +
                                  QRegion(second->geometry().adjusted(-6, -6, 6, 6));
        // Subtracting the permitted zones leaves whatever was painted elsewhere. For the first
        // panel the zone starts at (34, 24) and is 232x62 design units.
        EXPECT_TRUE((design->painted - near_both).isEmpty()) << width;
        EXPECT_FALSE(design->painted.intersects(between->geometry())) << width;
        // The view repaints two small rectangles, not the box around both.
        const QRect between_on_view = canvas->mapFromScene(QRectF(between->geometry())).boundingRect();
        EXPECT_FALSE(viewport_paints.painted.isEmpty()) << width;
        EXPECT_FALSE(viewport_paints.painted.intersects(between_on_view)) << width;
        // At the design size a twentieth of the view is 72,000 pixels. The two panels need 25,400,
        // while the box around both would cover 1,292,000, so the limit leaves room for rounding
        // but not for a merged repaint.
        EXPECT_LT(region_area(viewport_paints.painted), region_area(QRegion(canvas->viewport()->rect())) / 20) << width;
        EXPECT_EQ(canvas->proxy->cacheMode(), QGraphicsItem::NoCache) << width;

        const QImage shown =
            window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage whole = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shown, whole) << width;
        canvas->viewport()->removeEventFilter(&viewport_paints);
    }
}

// Changes close together repaint as their box: one rectangle of the view,
// the small gap between them included.
TEST(AspectCanvas, ChangesCloseTogetherRepaintAsOneBox) {
    QMainWindow window;
    auto* design = new PaintedDesign;
    auto* upper = new PaintedPanel(design, QColor(0x70, 0x3a, 0x22));
    // This panel covers rows 100 to 139 and the next one rows 150 to 189, which leaves a gap of
    // ten rows and a common box of 300x90.
    upper->setGeometry(100, 100, 300, 40);
    auto* lower = new PaintedPanel(design, QColor(0x22, 0x3a, 0x70));
    lower->setGeometry(100, 150, 300, 40);
    auto* canvas = show_in_canvas(window, design, QSize(shell::DESIGN_WIDTH, shell::DESIGN_HEIGHT));
    PaintRegions viewport_paints;
    canvas->viewport()->installEventFilter(&viewport_paints);
    design->painted = QRegion();
    upper->update();
    lower->update();
    for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
    const QRect box = canvas->mapFromScene(QRectF(100, 100, 300, 90)).boundingRect();
    EXPECT_EQ(viewport_paints.painted.rectCount(), 1);
    EXPECT_TRUE(viewport_paints.painted.boundingRect().contains(box));
    // The gap belongs to neither panel, so the design paints it only if the two changes were
    // merged into their box.
    EXPECT_TRUE(design->painted.contains(QRect(100, 140, 300, 10)));
    canvas->viewport()->removeEventFilter(&viewport_paints);
}

// A change of the whole design widget after separate small ones, in the same
// round, still repaints all of it.
TEST(AspectCanvas, AWholeUpdateAfterSmallOnesRepaintsEverything) {
    QMainWindow window;
    auto* design = new PaintedDesign;
    auto* first = new PaintedPanel(design, QColor(0x70, 0x3a, 0x22));
    first->setGeometry(40, 30, 220, 50);
    auto* between = new PaintedPanel(design, QColor(0x22, 0x3a, 0x70));
    between->setGeometry(600, 350, 400, 200);
    auto* canvas = show_in_canvas(window, design, QSize(1280, 720));
    between->paints = 0;
    first->update();
    canvas->proxy->update();
    // The colour changes without an update call of its own, so the new colour reaches the screen
    // only if the update of the whole proxy is not lost behind the small one before it.
    between->colour = QColor(0x90, 0x20, 0x20);
    for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
    EXPECT_GE(between->paints, 1);
    EXPECT_EQ(window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32),
              window.grab().toImage().convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(canvas->proxy->cacheMode(), QGraphicsItem::NoCache);
}

// A widget resized while hidden gets its resize event no later than when it
// shows, repaints of the canvas in between or not.
TEST(AspectCanvas, AHiddenWidgetGetsItsResizeWhenItShows) {
    CanvasHost host;
    auto* panel = new SizedPanel(host.design);
    panel->setGeometry(100, 100, 200, 100);
    host.show(1280, 720);
    panel->hide();
    const int before = panel->resizes;
    // Qt holds back the resize event of a hidden widget until it is shown; the immediate repaint
    // below must not make the canvas lose it.
    panel->resize(240, 90);
    host.canvas->viewport()->repaint();
    panel->show();
    // Only an increase is required, since the number of events is not fixed; the last one must
    // carry the final size.
    EXPECT_GT(panel->resizes, before);
    EXPECT_EQ(panel->last, QSize(240, 90));
    for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
    EXPECT_EQ(host.window.screen()->grabWindow(host.window.winId()).toImage().convertToFormat(QImage::Format_RGB32),
              host.window.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

TEST(NativeDialogParent, IsTheWindowThatReallyShowsTheWidget) {
    CanvasHost host;
    auto* inner = new QLabel(host.design);
    // The label's top-level widget is the embedded design, which is not a window on the screen.
    // The answer has to be the window that holds the view.
    EXPECT_EQ(native_dialog_parent(inner), &host.window);
    EXPECT_EQ(native_dialog_parent(host.design), &host.window);

    QWidget free_top;
    auto* free_child = new QWidget(&free_top);
    EXPECT_EQ(native_dialog_parent(free_child), &free_top);

    QGraphicsScene viewless;
    auto* embedded = new QWidget;
    auto* embedded_child = new QWidget(embedded);
    viewless.addWidget(embedded);
    // A scene without a view has no window to offer, so the result falls back to the embedded
    // widget at the top of the child's own tree.
    EXPECT_EQ(native_dialog_parent(embedded_child), embedded);
    EXPECT_EQ(native_dialog_parent(nullptr), nullptr);
}

TEST(WindowGeometry, HasNoWorkAreaOffscreenAndKeepsTheWindowInPlace) {
    QWidget window;
    window.move(5000, 5000);
    EXPECT_EQ(window_work_area(window), std::nullopt);
    EXPECT_EQ(available_content_size(window), std::nullopt);
    // Without a known work area there is nothing to move the window into, so even this far
    // position is kept.
    keep_window_in_work_area(window);
    EXPECT_EQ(window.pos(), QPoint(5000, 5000));
    EXPECT_FALSE(window_is_maximized(window));
    // Full screen counts as maximized too, although the window is never shown here.
    window.setWindowState(Qt::WindowFullScreen);
    EXPECT_TRUE(window_is_maximized(window));
    // Off Windows no native message is ever taken.
    int message = static_cast<int>(shell::WM_SIZING_MESSAGE);
    EXPECT_FALSE(native_aspect_resize(window, &message));
    EXPECT_FALSE(native_aspect_resize(window, nullptr));
    // The limit holds 85 whole units of 16 across but only 80 of 9 down, and the smaller count
    // wins: 80 units are 1280x720.
    EXPECT_EQ(aspect_size(1600, 900, 1600, 900, QSize(1366, 728)), QSize(1280, 720));
    EXPECT_EQ(aspect_size(968, 545), QSize(960, 540));
}

TEST(AspectResizeRule, KeepsTheWindowAtWholeUnitsOf16By9) {
    AspectRuleWindow window;
    window.resize(1600, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    EXPECT_EQ(window.size(), QSize(1600, 900));
    EXPECT_EQ(window.minimumSize(), QSize(960, 540));

    window.resize(1600, 1000);
    QCoreApplication::processEvents();
    // The height was the side that changed: 1000 / 9 gives 111 whole units, so the window becomes
    // 999 high and 16 * 111 = 1776 wide.
    EXPECT_EQ(window.size(), QSize(1776, 999));
    EXPECT_FALSE(window.resizing);

    window.resize(968, 545);
    QCoreApplication::processEvents();
    // Both sides round down to 60 units, 968 / 16 = 60.5 and 545 / 9 = 60.6, which is also the
    // minimum size checked above.
    EXPECT_EQ(window.size(), QSize(960, 540));
    EXPECT_FALSE(window.resizing);
    // The nested resize found the rule running and left it alone.
    EXPECT_TRUE(window.resizing_seen_inside);

    // While the rule runs, a resize is left alone.
    window.resizing = true;
    // The flag raised by hand stands for a running rule, so a size that is not 16:9 stays as it
    // is. It must be lowered afterwards, or the rule would ignore every later resize.
    window.resize(1000, 1000);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.size(), QSize(1000, 1000));
    window.resizing = false;

    window.showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isMaximized(); }, 5000));
    QCoreApplication::processEvents();
    const QSize maximized = window.size();
    // The event is made by hand and given straight to the rule, with a size that is not 16:9. A
    // maximized window must keep its size all the same, and the flag must not stay raised.
    QResizeEvent odd(QSize(1001, 1001), maximized);
    aspect_resize_rule(window, odd, window.resizing);
    EXPECT_EQ(window.size(), maximized);
    EXPECT_FALSE(window.resizing);
}

}  // namespace
}  // namespace lorvane::ui
