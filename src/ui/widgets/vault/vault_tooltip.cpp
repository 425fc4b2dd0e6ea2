/*
 * Builds the tooltip window once, with four stacked labels, and refills them for each card.
 * present gets the wording from shell::vault_tooltip_text, fits the window to it, and moves it
 * into place before showing it. The gallery owns one and hides it when the pointer changes row or
 * the list scrolls.
 */
#include "ui/widgets/vault/vault_tooltip.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "features/shell/vault_rules.h"
#include "ui/core/slot_guard.h"
#include "ui/widgets/vault/vault_painting.h"

namespace lorvane::ui {
namespace {

QLabel* vault_tooltip_label(QWidget* parent, const char* style) {
    auto* label = new QLabel(parent);
    // Plain text shows markup characters in card data as they are instead of rendering them.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QString::fromLatin1(style));
    return label;
}

}  // namespace

VaultTooltip::VaultTooltip(QWidget* parent) : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint) {
    vault::ensure_vault_fonts();
    // Without this the corners outside the rounded panel, and the backdrop behind its partly
    // transparent fill, would be opaque.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Card details"));
    // The fixed width less two margins of 14 leaves 282 pixels for wrapped text, so longer text
    // makes the window taller, not wider.
    setFixedWidth(310);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(9);
    title_ = vault_tooltip_label(
        this, "background:transparent;color:#f5d58f;font-family:'Bahnschrift';font-weight:bold;font-size:18px;");
    meta_ = vault_tooltip_label(this, "background:transparent;color:#91c7c9;font-size:11px;");
    rules_ = vault_tooltip_label(this, "background:transparent;color:#ebe3d3;font-size:13px;");
    owned_ = vault_tooltip_label(this, "background:transparent;color:#c9af7e;font-size:11px;");
    for (QLabel* label : {title_, meta_, rules_, owned_}) layout->addWidget(label);
}

void VaultTooltip::present(const Value& card, const Value& ownership, const QPoint& global_position) {
    const shell::VaultTooltipText text = shell::vault_tooltip_text(card, ownership);
    title_->setText(QString::fromStdString(text.title));
    meta_->setText(QString::fromStdString(text.meta));
    rules_->setText(QString::fromStdString(text.rules));
    owned_->setText(QString::fromStdString(text.owned));
    // The size must be settled first, since width() and height() go into the placement below.
    adjustSize();
    QScreen* screen = QGuiApplication::screenAt(global_position);
    // screenAt gives null for a point on no screen. Should there be no primary screen either, the
    // plain offset stands: (100, 100) gives (122, 116).
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    QPoint place = global_position + QPoint(22, 16);
    if (screen != nullptr) {
        const QRect area = screen->availableGeometry();
        const shell::Point corner = shell::vault_tooltip_position(
            {global_position.x(), global_position.y()}, {width(), height()},
            {area.x(), area.y(), area.width(), area.height()});
        place = QPoint(corner.x, corner.y);
    }
    move(place);
    show();
}

void VaultTooltip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(8, 13, 21, 150));
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

}  // namespace lorvane::ui
