#pragma once

// KeptBackground: a widget's own background kept as a picture, painted once
// per widget size, device scale and place on the device, then copied. A
// painter that maps the widget onto whole device pixels at a whole scale (the
// window at its design size, on any screen of whole pixel ratio) gets the
// copy, which holds the pixels of a whole direct paint there, whatever part
// is painted again; any other painter (a fractional scale, a rotation, an
// opacity) gets the direct paint. The background must depend on the widget's
// size only. GUI thread only.

#include <QImage>
#include <QPoint>
#include <QSize>

#include <cstddef>
#include <functional>
#include <vector>

class QPainter;
class QWidget;

namespace lorvane::ui {

// The painter's whole device scale when it maps logical onto device pixels
// by that scale and a whole, non-negative pixel shift only, at full opacity
// and in the plain composition mode; 0 otherwise.
[[nodiscard]] int kept_whole_scale(const QPainter& painter);

class KeptBackground {
public:
    using Paint = std::function<void(QWidget&, QPainter&)>;

    // Keeps the pictures of up to `kept` places (size, scale and place on
    // the device), the newest last: a widget shown in turns at two places
    // keeps both.
    explicit KeptBackground(Paint paint, std::size_t kept = 1);

    void paint(QWidget& widget, QPainter& painter);

    // How many times the picture was painted anew, and copied.
    [[nodiscard]] int renders() const noexcept { return renders_; }
    [[nodiscard]] int copies() const noexcept { return copies_; }

private:
    struct Picture {
        QImage image;
        QSize size;
        int scale = 0;
        QPoint at;
        QSize bounds;
    };
    Paint paint_;
    std::size_t kept_;
    std::vector<Picture> pictures_;
    int renders_ = 0;
    int copies_ = 0;
};

}  // namespace lorvane::ui
