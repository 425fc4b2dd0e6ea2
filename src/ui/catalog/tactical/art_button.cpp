/*
 * Hands enter and leave events to QPushButton first, then emits the matching signal inside
 * run_guarded. Painting does not call the base class, so neither a caption nor the checked state
 * is drawn here.
 */
#include "ui/catalog/tactical/art_button.h"

#include <QEnterEvent>
#include <QPainter>

#include "ui/core/slot_guard.h"

namespace lorvane::ui {

ArtButton::ArtButton(const QString& label, QWidget* parent, catalog::DesignRect rect)
    : QPushButton(parent), design_rect(rect) {
    setCursor(Qt::PointingHandCursor);
    setCheckable(true);
    // The label goes to assistive technology alone; it is not set as the button's text.
    setAccessibleName(label);
    setStyleSheet(QStringLiteral(
        "QPushButton{background:transparent;border:none;padding:0;margin:0;min-width:0;min-height:0;}"));
}

void ArtButton::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    auto body = [&] { Q_EMIT entered(); };
    run_guarded("ArtButton.enter", body);
}

void ArtButton::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    auto body = [&] { Q_EMIT left(); };
    run_guarded("ArtButton.leave", body);
}

void ArtButton::paintEvent(QPaintEvent*) {
    if (!hasFocus()) return;
    auto body = [&] {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0xf0, 0xd3, 0x91), 1));
        p.setBrush(Qt::NoBrush);
        // On a 100 by 40 button the ring runs from x 2 to 97 and y 2 to 37.
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -3, -3), 5, 5);
    };
    run_guarded("ArtButton.paint", body);
}

}  // namespace lorvane::ui
