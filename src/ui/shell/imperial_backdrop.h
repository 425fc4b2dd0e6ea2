#pragma once

// ImperialBackdrop: the painted background of the shell's content column, a
// deep navy gradient with three soft glows and a faint constellation, drawn
// in design coordinates. It is kept as a picture per size (kept_background.h).

#include <QWidget>

#include "ui/theme/kept_background.h"

class QPainter;
class QPaintEvent;

namespace lorvane::ui {

// The backdrop of `widget`'s size, painted directly.
void paint_imperial_backdrop(QWidget& widget, QPainter& painter);

class ImperialBackdrop : public QWidget {
    Q_OBJECT

public:
    explicit ImperialBackdrop(QWidget* parent = nullptr);

    [[nodiscard]] const KeptBackground& picture() const noexcept { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KeptBackground picture_;
};

}  // namespace lorvane::ui
