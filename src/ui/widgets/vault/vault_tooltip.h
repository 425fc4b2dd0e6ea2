#pragma once

// VaultTooltip: the illustrated card tooltip of the vault pages, a
// frameless, input-transparent window that never takes focus.

#include <QFrame>
#include <QPoint>

#include "base/value.h"

class QLabel;

namespace lorvane::ui {

class VaultTooltip : public QFrame {
    Q_OBJECT

public:
    explicit VaultTooltip(QWidget* parent = nullptr);

    // Fills the four lines from the card record and its ownership, then
    // shows the tooltip beside the global position inside its screen.
    void present(const Value& card, const Value& ownership, const QPoint& global_position);

    [[nodiscard]] QLabel* title_label() const noexcept { return title_; }
    [[nodiscard]] QLabel* meta_label() const noexcept { return meta_; }
    [[nodiscard]] QLabel* rules_label() const noexcept { return rules_; }
    [[nodiscard]] QLabel* owned_label() const noexcept { return owned_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_ = nullptr;
    QLabel* meta_ = nullptr;
    QLabel* rules_ = nullptr;
    QLabel* owned_ = nullptr;
};

}  // namespace lorvane::ui
