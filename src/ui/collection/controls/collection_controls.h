#pragma once

// The small controls the Cards page shares between its renderer, gallery
// and atlas: its drop-down, its quiet action button, the metric tile that
// acts as a button, and the header band.

#include <QFrame>

#include "ui/widgets/catalog_select.h"
#include "ui/widgets/vault/vault_button.h"

namespace lorvane::ui {

// The catalog drop-down with its separate popup list, painted as an ordinary
// combo box under the page's style sheet.
class CollectionSelect : public CatalogSelect {
    Q_OBJECT

public:
    explicit CollectionSelect(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// The vault button's cursor and height, painted as an ordinary push button
// without the hover glow.
class CollectionAction : public VaultButton {
    Q_OBJECT

public:
    explicit CollectionAction(const QString& text = QString(), QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A metric tile that activates on a left click released inside it and on
// Return, Enter or Space.
class ReserveMetricFrame : public QFrame {
    Q_OBJECT

public:
    explicit ReserveMetricFrame(QWidget* parent = nullptr);

Q_SIGNALS:
    void activated();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// The header band: a gold hairline along its bottom edge. It never moves;
// set_motion only records the page's switch.
class CollectionHeroFrame : public QFrame {
    Q_OBJECT

public:
    explicit CollectionHeroFrame(QWidget* parent = nullptr);

    void set_motion(bool enabled);
    [[nodiscard]] bool motion() const noexcept { return motion_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool motion_ = true;
};

}  // namespace lorvane::ui
