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

#include <functional>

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

    explicit KeptBackground(Paint paint);

    void paint(QWidget& widget, QPainter& painter);

    // How many times the picture was painted anew, and copied.
    [[nodiscard]] int renders() const noexcept { return renders_; }
    [[nodiscard]] int copies() const noexcept { return copies_; }

private:
    Paint paint_;
    QImage image_;
    QSize size_;
    int scale_ = 0;
    QPoint at_;
    QSize bounds_;
    int renders_ = 0;
    int copies_ = 0;
};

}  // namespace lorvane::ui
