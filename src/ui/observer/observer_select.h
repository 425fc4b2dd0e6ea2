#pragma once

// The Spy Reports drop-down: the canvas-safe popup list of CanvasSelect,
// restyled as a dark gold-framed card of tall entries painted by
// MoonlightOption and kept inside the screen.

#include <QPointer>
#include <QStyledItemDelegate>

#include "ui/widgets/catalog_select.h"

namespace lorvane::ui {

class ObserverSelect;

// Paints one popup entry: a rounded card with a dot and the caption; the
// drop-down's current entry is the selected one.
class MoonlightOption : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit MoonlightOption(QComboBox* select, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QPointer<QComboBox> select_;
};

class ObserverSelect : public CanvasSelect {
    Q_OBJECT

public:
    explicit ObserverSelect(QWidget* parent = nullptr);

    void showPopup() override;

    [[nodiscard]] MoonlightOption* option_painter() const noexcept { return option_; }

private:
    MoonlightOption* option_ = nullptr;
};

}  // namespace lorvane::ui
