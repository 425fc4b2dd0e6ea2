/*
 * Adapts inherited widgets to the look and input behaviour of one page. The drop-down and the
 * action button replace their base classes' painting with the style's stock drawing, so the style
 * sheet decides how they look. The metric frame turns mouse and key input into one activated
 * signal, and the hero frame draws a line and stores a flag.
 */
#include "ui/collection/controls/collection_controls.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace lorvane::ui {

CollectionSelect::CollectionSelect(QWidget* parent) : CatalogSelect(parent) {}

void CollectionSelect::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

// The base class handles the hover first; the repaint then lets initStyleOption pick up the new
// hover state for the style.
void CollectionSelect::enterEvent(QEnterEvent* event) {
    CatalogSelect::enterEvent(event);
    update();
}

void CollectionSelect::leaveEvent(QEvent* event) {
    CatalogSelect::leaveEvent(event);
    update();
}

CollectionAction::CollectionAction(const QString& text, QWidget* parent) : VaultButton(text, parent) {}

void CollectionAction::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_PushButton, option);
}

ReserveMetricFrame::ReserveMetricFrame(QWidget* parent) : QFrame(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void ReserveMetricFrame::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

// The release point is tested against rect(), so a press that is dragged off the tile and let go
// there does not activate it.
void ReserveMetricFrame::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        QFrame::mouseReleaseEvent(event);
        return;
    }
    Q_EMIT activated();
    event->accept();
}

void ReserveMetricFrame::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space) {
        QFrame::keyPressEvent(event);
        return;
    }
    Q_EMIT activated();
    event->accept();
}

CollectionHeroFrame::CollectionHeroFrame(QWidget* parent) : QFrame(parent) {}

void CollectionHeroFrame::set_motion(bool enabled) {
    motion_ = enabled;
    update();
}

void CollectionHeroFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(177, 153, 100, 85), 1));
    // One pixel up from the bottom, since y = height() lies past the last row: a height of 80
    // draws at 79.
    const double y = height() - 1;
    painter.drawLine(QPointF(0, y), QPointF(width(), y));
}

}  // namespace lorvane::ui
