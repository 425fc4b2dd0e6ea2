#pragma once

// ImperialBackdrop: the painted background of the shell's content column, a
// deep navy gradient with three soft glows and a faint constellation, in
// design coordinates. Painted at the device's own pixels (no scale, a
// whole-pixel offset), the picture is painted once per size and kept, and
// each paint copies the exposed part of it; under any other transform it is
// painted directly. The two give the same pixels.

#include <QPixmap>
#include <QSize>
#include <QWidget>

class QPaintEvent;
class QPainter;

namespace lorvane::ui {

class ImperialBackdrop : public QWidget {
    Q_OBJECT

public:
    explicit ImperialBackdrop(QWidget* parent = nullptr);

    // Paints the backdrop of a widget of the given size.
    static void paint_backdrop(QPainter& painter, QSize size);
    // How many times the kept picture was painted.
    [[nodiscard]] int kept_paints() const noexcept { return kept_paints_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap kept_;
    int kept_paints_ = 0;
};

}  // namespace lorvane::ui
