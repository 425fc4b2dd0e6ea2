// "overlay-glyphs": the overlay's drawing vocabulary on a dark backdrop: the
// glass frame at three opacities and plain, the anchor at three sizes, the
// two card state marks, vector mana gems and elided text lines.
#include <QColor>
#include <QPaintEvent>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <memory>

#include "tool/screenshots.h"
#include "ui/overlay/overlay_glyphs.h"

namespace {

using namespace lorvane::ui;

// Paints everything at fixed coordinates and sets no size itself. The drawing reaches 1440 to the
// right (1110 + 330) and 610 down (580 + 30), so a smaller widget cuts off part of the sheet.
class OverlayGlyphSheet : public QWidget {
public:
    OverlayGlyphSheet() {
        setObjectName(QStringLiteral("overlayGlyphSheet"));
        setAccessibleName(QStringLiteral("Overlay glyph sheet"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(28, 34, 40));
        const double opacities[] = {0.0, 0.5, 0.9};
        for (int i = 0; i < 3; ++i) {
            // Frames start at 30, 390 and 750 and are 330 wide, which leaves gaps of 30; the plain
            // frame at 1110 continues the same row.
            frame(p, QRectF(30 + i * 360, 30, 330, 300), opacities[i]);
            text(p, QRectF(50 + i * 360, 40, 290, 30), QString("Frame at %1").arg(opacities[i]), 16, TEXT_COLOUR,
                 {.bold = true, .serif = true});
        }
        frame(p, QRectF(1110, 30, 330, 300), 0.9, false);
        text(p, QRectF(1130, 40, 290, 30), "Plain frame", 16);

        const double sizes[] = {12, 20, 48};
        for (int i = 0; i < 3; ++i) anchor_mark(p, QPointF(80 + i * 90, 420), sizes[i]);
        card_state_mark(p, QRectF(380, 395, 40, 40), STATE_DEAD);
        card_state_mark(p, QRectF(450, 395, 40, 40), STATE_BURNED);
        card_state_mark(p, QRectF(520, 395, 40, 40), "Played");

        const char* costs[] = {"0", "3", "10", "?"};
        // The labels cover one digit, two digits and a non-number. The loop bound has to match the
        // length of the array.
        for (int i = 0; i < 4; ++i) mana_gem(p, QRectF(620 + i * 60, 392, 36, 40), costs[i]);

        const QString name = "Shadowflame Archivist of the Long Night";
        const double widths[] = {400, 200, 90};
        for (int i = 0; i < 3; ++i) {
            const QRectF line(40, 500 + i * 40, widths[i], 30);
            // Pen and brush are set again for each line because the painter is shared with the
            // text call. The outline marks the width available, which shows where the same name
            // has to be shortened at 400, 200 and 90.
            p.setPen(QColor(90, 90, 90));
            p.setBrush(Qt::NoBrush);
            p.drawRect(line);
            text(p, line, name, 15);
        }
    }
};

std::unique_ptr<QWidget> make_glyphs(lorvane::tool::ScreenshotContext& context) {
    context.own_window = true;
    return std::make_unique<OverlayGlyphSheet>();
}

}  // namespace

LORVANE_SCREENSHOT("overlay-glyphs", make_glyphs);
