#pragma once

// ArtButton: a transparent click area over the tactical dossier's artwork.
// It keeps its design rectangle (reference pixels), reports the pointer
// entering and leaving, and paints only a focus ring while it has focus.

#include <QPushButton>
#include <QString>

#include "features/catalog/tactical/design_rect.h"

namespace lorvane::ui {

class ArtButton : public QPushButton {
    Q_OBJECT

public:
    ArtButton(const QString& label, QWidget* parent, catalog::DesignRect design_rect);

    catalog::DesignRect design_rect;

Q_SIGNALS:
    void entered();
    void left();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace lorvane::ui
