#include "ui/overlay/overlay_controller.h"

#include "ui/shell/window.h"

namespace lorvane::ui {

OverlayController::OverlayController(Window& window) : QObject(&window) {
    setObjectName(QStringLiteral("trackingOverlay"));
}

void OverlayController::show_snapshot(const std::shared_ptr<const capture::OverlaySnapshot>& /*snapshot*/) {
    if (closed_) return;
    ++snapshots_seen_;
}

void OverlayController::close() { closed_ = true; }

}  // namespace lorvane::ui
