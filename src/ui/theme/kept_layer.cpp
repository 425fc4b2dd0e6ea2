#include "ui/theme/kept_layer.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>
#include <QWidget>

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

void KeptLayer::forget() {
    beneath_ = QImage();
    result_ = QImage();
}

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
    if (!result_.isNull() && picture_ == picture && pixels_ == pixels && scale_ == scale &&
        device_ == device->size() && beneath_ == beneath) {
        painter.save();
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPointF(QPointF(pixels.topLeft() - at) / scale), result_);
        painter.restore();
        ++copies_;
        return;
    }
    const bool whole = kept_layer_reaches(painter, pixels);
    paint(painter);
    if (!whole) {
        forget();
        return;
    }
    beneath_ = std::move(beneath);
    result_ = device->copy(pixels);
    result_.setDevicePixelRatio(scale);
    pixels_ = pixels;
    device_ = device->size();
    scale_ = scale;
    picture_ = picture;
    ++renders_;
}

}  // namespace lorvane::ui
