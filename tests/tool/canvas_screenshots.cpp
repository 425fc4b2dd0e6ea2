// "design-canvas": a 1600x900 sample design (a gradient, a centred frame and
// the grid of 16:9 units) on the scaled canvas in a 1200x800 host, so the
// canvas background shows as bars above and below.
#include <QLinearGradient>
#include <QMainWindow>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QWidget>

#include <memory>

#include "tool/screenshots.h"
#include "ui/canvas/aspect_canvas.h"

namespace {

class CanvasSampleDesign : public QWidget {
public:
    CanvasSampleDesign() {
        setObjectName(QStringLiteral("canvasSampleDesign"));
        setAccessibleName(QStringLiteral("Design canvas sample"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(0, 0, width(), height());
        fill.setColorAt(0.0, QColor(0x14, 0x2a, 0x44));
        fill.setColorAt(1.0, QColor(0x3a, 0x24, 0x52));
        p.fillRect(rect(), fill);
        // Every tenth unit of 16 by 9 pixels.
        p.setPen(QPen(QColor(255, 255, 255, 40), 1));
        for (int x = 0; x <= width(); x += 160) p.drawLine(x, 0, x, height());
        for (int y = 0; y <= height(); y += 90) p.drawLine(0, y, width(), y);
        const QRect frame(400, 225, 800, 450);
        p.setPen(QPen(QColor(0xe2, 0xc4, 0x8a), 4));
        p.setBrush(QColor(8, 15, 25, 160));
        p.drawRoundedRect(frame, 18, 18);
        QFont font = p.font();
        font.setPixelSize(44);
        p.setFont(font);
        p.setPen(QColor(0xee, 0xe7, 0xd4));
        p.drawText(frame, Qt::AlignCenter, QStringLiteral("1600 x 900 design canvas"));
    }
};

std::unique_ptr<QWidget> make_design_canvas(lorvane::tool::ScreenshotContext&) {
    auto host = std::make_unique<QMainWindow>();
    host->setFixedSize(1200, 800);
    host->setCentralWidget(new lorvane::ui::AspectCanvas(new CanvasSampleDesign, host.get()));
    return host;
}

}  // namespace

LORVANE_SCREENSHOT("design-canvas", make_design_canvas);
