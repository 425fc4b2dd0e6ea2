#pragma once

// ImperialBackdrop: the painted background of the shell's content column, a
// deep navy gradient with three soft glows and a faint constellation. It is
// drawn whole on every paint in design coordinates and uses no image.

#include <QWidget>

class QPaintEvent;

namespace lorvane::ui {

class ImperialBackdrop : public QWidget {
    Q_OBJECT

public:
    explicit ImperialBackdrop(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace lorvane::ui
