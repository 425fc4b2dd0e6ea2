/*
 * Paints a widget's background into an image once and draws that image for later paints of the
 * same size, scale, place and device bounds. kept_whole_scale decides first: 0 sends the paint
 * straight to the callback, any other value leads to a search of the kept pictures. A miss renders
 * and stores a new one, and hit and miss then end in the same draw.
 */
#include "ui/theme/kept_background.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QRegion>
#include <QTransform>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace lorvane::ui {

int kept_whole_scale(const QPainter& painter) {
    if (painter.opacity() < 1.0 || painter.compositionMode() != QPainter::CompositionMode_SourceOver) return 0;
    // Only a move is let through here: a painter scaled by 2 on a device of ratio 1 would
    // otherwise pass for an unscaled one on a device of ratio 2.
    if (painter.worldTransform().type() > QTransform::TxTranslate) return 0;
    const QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxScale || device.m11() != device.m22()) return 0;
    const qreal scale = device.m11();
    const auto whole = [](qreal value) { return std::isfinite(value) && value == std::round(value); };
    if (!(scale >= 1.0) || !whole(scale) || !whole(device.dx()) || !whole(device.dy())) return 0;
    // The picture is painted on an image that starts at (0, 0), so a widget shifted to -5 would
    // lose its first pixels.
    if (device.dx() < 0.0 || device.dy() < 0.0) return 0;
    return static_cast<int>(scale);
}

// A count of 0 becomes 1, since paint() would otherwise erase from an empty vector.
KeptBackground::KeptBackground(Paint paint, std::size_t kept) : paint_(std::move(paint)), kept_(std::max<std::size_t>(1, kept)) {}

void KeptBackground::paint(QWidget& widget, QPainter& painter) {
    const int scale = kept_whole_scale(painter);
    if (scale == 0 || widget.width() <= 0 || widget.height() <= 0) {
        paint_(widget, painter);
        return;
    }
    const QTransform device = painter.deviceTransform();
    const QPoint at(static_cast<int>(device.dx()), static_cast<int>(device.dy()));
    // A 200 by 100 widget at scale 2, shifted by (30, 40), gives 400 by 200 pixels from (30, 40)
    // and bounds of at least 430 by 240.
    const QRect pixels(at, widget.size() * scale);
    // The rasterizer's lines depend on the device's bounds as well as the
    // clip: the picture is painted on a device of the same size.
    QSize bounds(pixels.right() + 1, pixels.bottom() + 1);
    if (QPaintEngine* engine = painter.paintEngine()) {
        QPaintDevice* target = engine->paintDevice();
        if (auto* surface = dynamic_cast<QImage*>(target)) {
            bounds = bounds.expandedTo(surface->size());
        } else if (auto* pixmap = dynamic_cast<QPixmap*>(target)) {
            bounds = bounds.expandedTo(pixmap->size());
        }
    }
    auto found = std::find_if(pictures_.begin(), pictures_.end(), [&](const Picture& kept) {
        return kept.size == widget.size() && kept.scale == scale && kept.at == at && kept.bounds == bounds;
    });
    if (found == pictures_.end()) {
        // Painted as a whole paint of the widget at this place on its device
        // paints it: the device clipped to the widget's rectangle, the widget
        // moved there.
        QImage image(bounds, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        image.setDevicePixelRatio(scale);
        image.paintEngine()->setSystemClip(QRegion(pixels));
        {
            QPainter picture(&image);
            picture.translate(QPointF(at) / scale);
            paint_(widget, picture);
        }
        image.paintEngine()->setSystemClip(QRegion());
        Picture made{image.copy(pixels), widget.size(), scale, at, bounds};
        made.image.setDevicePixelRatio(scale);
        // The picture made first goes first: a hit does not move its entry, so being used does not
        // keep it longer.
        if (pictures_.size() >= kept_) pictures_.erase(pictures_.begin());
        pictures_.push_back(std::move(made));
        found = std::prev(pictures_.end());
        ++renders_;
    }
    ++copies_;
    painter.drawImage(QPointF(0.0, 0.0), found->image);
}

}  // namespace lorvane::ui
