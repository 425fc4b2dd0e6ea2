/*
 * Paints the widget's whole rectangle as one panel with a 35-pixel frame margin, and signals when
 * the filter panel is hidden.
 */
#include "ui/widgets/vault/vault_surface.h"

#include <QHideEvent>
#include <QPainter>

#include <utility>

#include "ui/core/slot_guard.h"
#include "ui/widgets/vault/vault_painting.h"

namespace lorvane::ui {

VaultSurface::VaultSurface(QWidget* parent, std::optional<std::filesystem::path> assets_root)
    : QFrame(parent), assets_root_(std::move(assets_root)) {}

void VaultSurface::paintEvent(QPaintEvent*) {
    auto body = [this] {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        vault::draw_panel(painter, QRectF(rect()), vault::VAULT_FRAME, 35, assets_root_);
    };
    run_guarded("vault surface paint", body);
}

void VaultFilterPanel::hideEvent(QHideEvent* event) {
    // Qt also sends a hide event when a parent is hidden, so the signal is not limited to a direct
    // hide().
    Q_EMIT dismissed();
    VaultSurface::hideEvent(event);
}

}  // namespace lorvane::ui
