/*
 * Paints a card image whose size and opacity follow one progress value from 0 to 1. A new pixmap
 * restarts the animation that drives it; hiding, or motion being off, puts it straight to 1 so
 * that no half-revealed image is left behind.
 */
#include "ui/widgets/vault/card_artwork.h"

#include <QHideEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QVariantAnimation>

#include "ui/canvas/motion_lifecycle.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {

CardArtwork::CardArtwork(const QString& text, QWidget* parent) : QLabel(text, parent) {
    reveal_ = new QVariantAnimation(this);
    reveal_->setDuration(220);
    reveal_->setEasingCurve(QEasingCurve::OutCubic);
    reveal_->setStartValue(0.0);
    reveal_->setEndValue(1.0);
    connect(reveal_, &QVariantAnimation::valueChanged, this, guarded("card artwork reveal", [this](const QVariant& value) {
                progress_ = value.toDouble();
                update();
            }));
    motion_ = new MotionLifecycleController(this, [this] { return motion_enabled_; });
    motion_->watch_animation(reveal_, [this] {
        progress_ = 1;
        update();
    });
}

void CardArtwork::set_motion_enabled(bool enabled) {
    // Stored before the sync, because the controller sees the switch only through the callback
    // given in the constructor.
    motion_enabled_ = enabled;
    motion_->sync();
}

// QLabel's setPixmap is not virtual, so a call through a QLabel pointer sets the image without a
// reveal.
void CardArtwork::setPixmap(const QPixmap& pixmap) {
    QLabel::setPixmap(pixmap);
    reveal_->stop();
    if (motion_enabled_ && isVisible()) {
        progress_ = 0;
        reveal_->start();
    } else {
        progress_ = 1;
    }
    update();
}

void CardArtwork::hideEvent(QHideEvent* event) {
    reveal_->stop();
    progress_ = 1;
    QLabel::hideEvent(event);
}

void CardArtwork::paintEvent(QPaintEvent* event) {
    const QPixmap shown = pixmap();
    if (shown.isNull()) {
        // Without an image the label paints its text as usual.
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area(rect());
    QRadialGradient glow(area.center(), 0.48 * area.height());
    glow.setColorAt(0, QColor(49, 124, 170, 110));
    glow.setColorAt(1, QColor(15, 18, 30, 0));
    painter.fillRect(area, glow);
    // A 100 by 200 image in a label of 212 by 308 fits a 200 by 300 box as 150 by 300. At progress
    // 0 it is drawn at 142.5 by 285 with opacity 0.35.
    QSizeF size = QSizeF(shown.size()).scaled(QSizeF(width() - 12, height() - 8), Qt::KeepAspectRatio);
    size *= 0.95 + 0.05 * progress_;
    const QRectF target(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                        size.height());
    painter.setOpacity(0.35 + 0.65 * progress_);
    painter.drawPixmap(target, shown, QRectF(shown.rect()));
}

CardArtwork::~CardArtwork() {
    // Deleting it here also takes it off the child list, so the base destructor does not delete it
    // again.
    delete motion_;
    motion_ = nullptr;
}

}  // namespace lorvane::ui
