/*
 * Paints a source button entirely by hand: paintEvent never calls the base class, so neither the
 * platform style nor a style sheet shapes it. The setters store texts and flags and request a
 * repaint, which reads them together with the button's checked, enabled and focus state. The focus
 * handlers remember how focus arrived, because the dotted ring is drawn for keyboard users alone.
 */
#include "ui/onboarding/source_button.h"

#include <QFocusEvent>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace lorvane::ui {

namespace {

QFont source_button_font(int points, int weight) {
    QFont font(QStringLiteral("Segoe UI"));
    font.setPointSize(points);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// One card of the fan around the painter's origin; the middle one carries the
// mark in `mark_font`.
void paint_source_card(QPainter& painter, bool middle, const QFont& mark_font) {
    const QColor outline = middle ? QColor(QStringLiteral("#d5b677")) : QColor(QStringLiteral("#607594"));
    const QColor fill = middle ? QColor(QStringLiteral("#304665")) : QColor(QStringLiteral("#1b2d48"));
    painter.setPen(QPen(outline, 1));
    painter.setBrush(fill);
    // The card is centred on the origin, so the caller's rotation turns it about its own middle.
    // The inner border sits 4 units inside on all sides.
    painter.drawRoundedRect(QRectF(-17, -25, 34, 50), 5, 5);
    painter.setPen(QPen(QColor(QStringLiteral("#b89d6880")), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(-13, -21, 26, 42), 3, 3);
    if (middle) {
        painter.setPen(QColor(QStringLiteral("#edd5a4")));
        painter.setFont(mark_font);
        painter.drawText(QRectF(-16, -22, 32, 44), Qt::AlignCenter, QStringLiteral("\u2726"));
    }
}

}  // namespace

// The count and detail texts are placeholders until set_count and set_detail replace them.
SourceButton::SourceButton(const QString& title, const QColor& accent, QWidget* parent)
    : QPushButton(parent),
      title_(title),
      accent_(accent),
      count_(QStringLiteral("Searching\u2026")),
      detail_(QStringLiteral("Current period")),
      caption_font_(source_button_font(9, QFont::Normal)),
      count_font_(source_button_font(15, QFont::DemiBold)),
      mark_font_(source_button_font(18, QFont::Normal)) {
    setCheckable(true);
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    // The lowest text row ends at y = 94, so it fits this height; a later height change must leave
    // room for it.
    setFixedHeight(108);
    setAccessibleName(title);
}

void SourceButton::set_count(const QString& count) {
    count_ = count;
    update();
}

void SourceButton::set_detail(const QString& detail) {
    detail_ = detail;
    update();
}

void SourceButton::set_multiple(bool multiple) {
    multiple_ = multiple;
    update();
}

void SourceButton::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    // Focus by mouse click, by setFocus with another reason or by returning to the window does not
    // count as keyboard focus. The flag is set before the base class handles the event.
    keyboard_focus_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                      reason == Qt::ShortcutFocusReason;
    QPushButton::focusInEvent(event);
}

void SourceButton::focusOutEvent(QFocusEvent* event) {
    keyboard_focus_ = false;
    QPushButton::focusOutEvent(event);
}

void SourceButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The inset keeps the one-pixel outline from being clipped at the widget's edge.
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal w = width();
    if (multiple_) {
        const bool checked = isChecked();
        painter.setPen(QPen(QColor(checked ? QStringLiteral("#697e9e") : QStringLiteral("#34435a")), 1));
        painter.setBrush(QColor(checked ? QStringLiteral("#23334b") : QStringLiteral("#142138")));
        painter.drawRoundedRect(frame, 10, 10);
    }
    // Set after the frame is drawn, so a disabled button fades its contents while the frame keeps
    // full strength.
    painter.setOpacity(isEnabled() ? 1.0 : 0.58);

    painter.setPen(QColor(QStringLiteral("#cad5e5")));
    painter.setFont(caption_font_);
    // The title ends at w - 33, ten pixels short of the selection marker, whose left edge is at w
    // - 23.
    painter.drawText(QRectF(12, 8, w - 45, 22), Qt::AlignLeft | Qt::AlignVCenter, title_);

    struct Fan {
        qreal angle;
        qreal shift;
        bool middle;
    };
    // The middle card comes last so that it covers the two tilted ones, centred at x = 33 and x =
    // 53. Saving and restoring keeps one card's transform from adding to the next.
    for (const Fan fan : {Fan{-14, -10, false}, Fan{14, 10, false}, Fan{0, 0, true}}) {
        painter.save();
        painter.translate(43 + fan.shift, 68);
        painter.rotate(fan.angle);
        paint_source_card(painter, fan.middle, mark_font_);
        painter.restore();
    }

    painter.setPen(QColor(QStringLiteral("#fff1d5")));
    painter.setFont(count_font_);
    painter.drawText(QRectF(91, 41, w - 100, 28), Qt::AlignLeft | Qt::AlignVCenter, count_);
    painter.setPen(QColor(QStringLiteral("#b5c0d2")));
    painter.setFont(caption_font_);
    painter.drawText(QRectF(91, 72, w - 100, 22), Qt::AlignLeft | Qt::AlignVCenter, detail_);

    if (multiple_) {
        painter.setPen(QPen(accent_, 1));
        // The marker is filled when checked and hollow otherwise.
        painter.setBrush(isChecked() ? QBrush(accent_) : QBrush(Qt::NoBrush));
        painter.drawEllipse(QPointF(w - 19, 19), 4, 4);
    }
    if (hasFocus() && keyboard_focus_) {
        QPen ring(accent_, 1, Qt::DotLine);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame.adjusted(8, 8, -8, -8), 8, 8);
    }
}

}  // namespace lorvane::ui
