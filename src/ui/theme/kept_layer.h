#pragma once

// KeptLayer: what a translucent widget's last few paints left on the device,
// each kept with the pixels it was painted over. A later paint of one of
// those pictures, at the
// same place and scale on a device of the same size, over the same pixels
// beneath, copies the kept pixels instead of painting; so a copy holds the
// pixels a direct paint leaves there. Any other paint is a direct paint, and
// one that covers the widget's whole rectangle on an image device is kept.
// Painters that do not map the widget onto whole device pixels at a whole
// scale (a fractional scale, a rotation, an opacity), and devices that are
// not images, always get the direct paint. GUI thread only.

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class QPainter;
class QWidget;

namespace lorvane::ui {

class KeptLayer {
public:
    using Paint = std::function<void(QPainter&)>;

    // The pictures kept at most: a selection made, cleared and made again
    // shows a kept one.
    static constexpr std::size_t KEPT = 3;

    // `picture` names what `paint` draws: the owner gives another value
    // whenever anything it paints may have changed.
    void paint(QWidget& widget, QPainter& painter, std::uint64_t picture, const Paint& paint);
    // Drops the kept pixels.
    void forget();

    // How many paints were kept, and how many were copies.
    [[nodiscard]] int renders() const noexcept { return renders_; }
    [[nodiscard]] int copies() const noexcept { return copies_; }
    [[nodiscard]] bool holds() const noexcept { return !kept_.empty(); }

private:
    struct Kept {
        QImage beneath;
        QImage result;
        QRect pixels;
        QSize device;
        int scale = 0;
        std::uint64_t picture = 0;
    };
    // The newest last.
    std::vector<Kept> kept_;
    int renders_ = 0;
    int copies_ = 0;
};

}  // namespace lorvane::ui
