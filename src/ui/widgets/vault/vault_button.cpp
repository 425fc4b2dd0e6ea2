/*
 * Draws a push button whose glow follows one number, hover_, from 0 at rest to 1 under the
 * pointer. Entering and leaving call move_hover, which eases that number on a single reused
 * animation, or sets it at once when motion is off. A change of the number requests a repaint, and
 * paintEvent reads it back for the glow and the label colour. The motion controller watches the
 * same animation and asks for motion_enabled_ through a callback.
 */
#include "ui/widgets/vault/vault_button.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QHideEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QVariantAnimation>

#include <algorithm>
#include <utility>

#include "features/shell/vault_rules.h"
#include "ui/canvas/motion_lifecycle.h"
#include "ui/core/slot_guard.h"
#include "ui/widgets/vault/vault_painting.h"

namespace lorvane::ui {
VaultButton::VaultButton(const QString& text, QWidget* parent, std::optional<std::filesystem::path> assets_root)
    : QPushButton(text, parent), assets_root_(std::move(assets_root)) {
    vault::ensure_vault_fonts();
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(42);
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(180);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, guarded("vault button hover", [this](const QVariant& value) {
                hover_ = value.toDouble();
                update();
            }));
    motion_ = new MotionLifecycleController(this, [this] { return motion_enabled_; });
    motion_->watch_animation(animation_);
}

void VaultButton::set_motion_enabled(bool enabled) {
    // The flag is stored before sync() because the controller reads it through the callback given
    // in the constructor.
    motion_enabled_ = enabled;
    motion_->sync();
}

void VaultButton::move_hover(double target) {
    animation_->stop();
    if (!motion_enabled_) {
        hover_ = target;
        update();
        return;
    }
    // The present hover_ becomes the start, so a pointer that leaves at 0.6 eases from 0.6 down to
    // 0 without a jump.
    animation_->setStartValue(hover_);
    animation_->setEndValue(target);
    animation_->start();
}

void VaultButton::enterEvent(QEnterEvent* event) {
    auto body = [this] { move_hover(1); };
    run_guarded("vault button enter", body);
    QPushButton::enterEvent(event);
}

void VaultButton::leaveEvent(QEvent* event) {
    auto body = [this] { move_hover(0); };
    run_guarded("vault button leave", body);
    QPushButton::leaveEvent(event);
}

void VaultButton::hideEvent(QHideEvent* event) {
    animation_->stop();
    QPushButton::hideEvent(event);
}

namespace {

// Shared by sizeHint and paintEvent, so the label is measured in the font it is drawn in.
QFont vault_button_font() {
    QFont font(QStringLiteral("Bahnschrift"));
    font.setPointSize(9);
    font.setBold(true);
    return font;
}

// The corner ornaments' width (the frame's margin) and the air beside the label.
constexpr int VAULT_BUTTON_CORNER = 16;
constexpr int VAULT_BUTTON_AIR = 14;

}  // namespace

QSize VaultButton::sizeHint() const {
    QSize hint = QPushButton::sizeHint();
    const int label = QFontMetrics(vault_button_font()).horizontalAdvance(text());
    // A label 100 pixels wide needs at least 100 + 2 * (16 + 14) = 160 pixels; the base hint wins
    // when it is wider.
    hint.setWidth(std::max(hint.width(), label + 2 * (VAULT_BUTTON_CORNER + VAULT_BUTTON_AIR)));
    return hint;
}

QSize VaultButton::minimumSizeHint() const {
    QSize hint = QPushButton::minimumSizeHint();
    // The minimum is raised to the preferred width, so a layout does not squeeze the label under
    // the corners.
    hint.setWidth(std::max(hint.width(), sizeHint().width()));
    return hint;
}

void VaultButton::paintEvent(QPaintEvent*) {
    auto body = [this] {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(isEnabled() ? 1.0 : 0.38);
        // The one-pixel inset leaves room for the pressed shift: at height 42 the panel spans 1 to
        // 41, and 2 to 42 while down.
        QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (isDown()) r.translate(0, 1);
        vault::draw_panel(painter, r, vault::VAULT_BUTTON_FRAME, VAULT_BUTTON_CORNER, assets_root_);

        // A checked button keeps its light even with hover_ at 0.
        if (hover_ > 0 || isChecked()) {
            const int alpha = shell::vault_glow_alpha(hover_, isChecked());
            QRadialGradient light(r.center(), 0.55 * r.width());
            light.setColorAt(0, QColor(235, 198, 109, alpha));
            light.setColorAt(1, QColor(235, 198, 109, 0));
            painter.fillRect(r.adjusted(8, 7, -8, -7), light);
        }

        const QString label = text();
        if (!label.isEmpty()) {
            painter.setFont(vault_button_font());
            painter.setPen(QColor(0x07, 0x0b, 0x10));
            // The dark copy, one pixel lower, goes first as a shadow; drawn after the label it
            // would cover it.
            painter.drawText(r.translated(0, 1), Qt::AlignCenter, label);
            painter.setPen(hover_ > 0 ? QColor(0xff, 0xf1, 0xcb) : QColor(0xdb, 0xc7, 0x98));
            painter.drawText(r, Qt::AlignCenter, label);
        }

        if (hasFocus()) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(QColor(0xf5, 0xd6, 0x89), 1, Qt::DotLine));
            painter.drawRoundedRect(r.adjusted(8, 8, -8, -8), 4, 4);
        }
    };
    run_guarded("vault button paint", body);
}

VaultButton::~VaultButton() {
    delete motion_;
    motion_ = nullptr;
}

}  // namespace lorvane::ui
