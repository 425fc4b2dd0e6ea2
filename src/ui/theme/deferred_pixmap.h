#pragma once

// A packaged picture painted as a pixmap, decoded when it is first asked for
// or ahead on a thread of its own (DeferredPicture). The thread leaves the
// decoded image in the form a raster pixmap keeps it, so that making the
// pixmap on the GUI thread at the first paint neither converts nor copies
// the pixels. GUI thread only, as the widgets that hold one.

#include <QImage>
#include <QPixmap>

#include <functional>
#include <optional>
#include <string>

#include "ui/theme/deferred_picture.h"

namespace lorvane::ui {

// The image in the format QPixmap::fromImage gives it on a raster screen of
// 32-bit pixels: an image with an alpha channel whose every pixel is opaque
// as RGB32, one with translucent pixels premultiplied; others as they are.
// The pixels a pixmap made from it shows are those of one made from the
// image itself. Safe on any thread.
[[nodiscard]] QImage pixmap_ready_image(QImage image);

class DeferredPixmap {
public:
    DeferredPixmap() = default;
    // `read` decodes the picture (a null image when there is none); it may
    // run on another thread.
    explicit DeferredPixmap(std::function<QImage()> read);

    // Starts the decode on a thread of its own, once (DeferredPicture::read_ahead).
    void read_ahead(std::string thread_name = "Lorvane picture");
    // The pixmap of the decoded picture, made on the first call.
    [[nodiscard]] const QPixmap& get() const;
    [[nodiscard]] bool isNull() const { return get().isNull(); }
    [[nodiscard]] bool read_ahead_ready() const { return image_.read_ahead_ready(); }

private:
    DeferredPicture<QImage> image_;
    mutable std::optional<QPixmap> pixmap_;
};

}  // namespace lorvane::ui
