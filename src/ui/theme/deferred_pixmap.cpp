/*
 * Makes a widget's pixmap in two stages: the reader handed to image_ also settles the pixel
 * format, so that work runs wherever the read runs, and get() turns the result into a QPixmap on
 * the GUI thread.
 */
#include "ui/theme/deferred_pixmap.h"

#include <utility>

namespace lorvane::ui {
namespace {

// The image must be in a 32-bit format, since each scan line is read as QRgb.
bool every_pixel_opaque(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 255) return false;
        }
    }
    return true;
}

}  // namespace

QImage pixmap_ready_image(QImage image) {
    const QImage::Format format = image.format();
    if (image.isNull() || (format != QImage::Format_ARGB32 && format != QImage::Format_ARGB32_Premultiplied)) {
        return image;
    }
    if (every_pixel_opaque(image)) {
        // Opaque pixels read the same in both formats.
        (void)image.reinterpretAsFormat(QImage::Format_RGB32);
    } else {
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    }
    return image;
}

DeferredPixmap::DeferredPixmap(std::function<QImage()> read)
    : image_([read = std::move(read)] { return pixmap_ready_image(read()); }) {}

void DeferredPixmap::read_ahead(std::string thread_name) { image_.read_ahead(std::move(thread_name)); }

const QPixmap& DeferredPixmap::get() const {
    // A null image still fills pixmap_, with a null pixmap, so later calls do not go through the
    // image again.
    if (!pixmap_) {
        const QImage& image = image_.get();
        pixmap_ = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    }
    return *pixmap_;
}

}  // namespace lorvane::ui
