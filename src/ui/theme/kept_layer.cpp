#include "ui/theme/kept_layer.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>
#include <QWidget>

#include <algorithm>
#include <utility>

#include "ui/theme/kept_background.h"

namespace lorvane::ui {

namespace {

bool kept_layer_format(const QImage& image) {
    switch (image.format()) {
        case QImage::Format_ARGB32_Premultiplied:
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
            return true;
        default:
            return false;
    }
}

// Whether a paint through `painter` reaches every pixel of `pixels` (device
// coordinates): neither the engine's system clip nor the painter's own clip
// leaves any of them out.
bool kept_layer_reaches(QPainter& painter, const QRect& pixels) {
    const QRegion whole(pixels);
    if (QPaintEngine* engine = painter.paintEngine()) {
        const QRegion system = engine->systemClip();
        if (!system.isEmpty() && !(whole - system).isEmpty()) return false;
    }
    if (painter.hasClipping()) {
        const QRegion clip = painter.deviceTransform().map(painter.clipRegion());
        if (!(whole - clip).isEmpty()) return false;
    }
    return true;
}

}  // namespace

void KeptLayer::forget() { kept_.clear(); }

void KeptLayer::paint(QWidget& widget, QPainter& painter, std::uint64_t picture, const Paint& paint) {
    const int scale = kept_whole_scale(painter);
    QPaintEngine* engine = painter.paintEngine();
    QImage* device = engine != nullptr ? dynamic_cast<QImage*>(engine->paintDevice()) : nullptr;
    if (scale == 0 || device == nullptr || !kept_layer_format(*device) || widget.width() <= 0 ||
        widget.height() <= 0) {
        forget();
        paint(painter);
        return;
    }
    const QTransform transform = painter.deviceTransform();
    const QPoint at(static_cast<int>(transform.dx()), static_cast<int>(transform.dy()));
    const QRect pixels = QRect(at, widget.size() * scale) & device->rect();
    if (pixels.isEmpty()) {
        paint(painter);
        return;
    }
    // What lies beneath within the widget's rectangle now: the parts painted
    // for this paint and, outside its clip, what the device last showed.
    QImage beneath = device->copy(pixels);
    for (auto entry = kept_.begin(); entry != kept_.end(); ++entry) {
        if (entry->picture != picture || entry->pixels != pixels || entry->scale != scale ||
            entry->device != device->size() || !(entry->beneath == beneath)) {
            continue;
        }
        painter.save();
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPointF(QPointF(pixels.topLeft() - at) / scale), entry->result);
        painter.restore();
        std::rotate(entry, entry + 1, kept_.end());
        ++copies_;
        return;
    }
    const bool whole = kept_layer_reaches(painter, pixels);
    paint(painter);
    if (!whole) return;
    Kept entry{std::move(beneath), device->copy(pixels), pixels, device->size(), scale, picture};
    entry.result.setDevicePixelRatio(scale);
    // A picture kept over other pixels beneath is replaced.
    std::erase_if(kept_, [&](const Kept& old) { return old.picture == picture; });
    if (kept_.size() >= KEPT) kept_.erase(kept_.begin());
    kept_.push_back(std::move(entry));
    ++renders_;
}

}  // namespace lorvane::ui
