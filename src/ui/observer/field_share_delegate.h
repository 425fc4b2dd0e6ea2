#pragma once

// The Share column of the Spy Reports catalog: the caption raised by 3 px
// above a 48 px bar filled to the share in the row's colour.

#include <QStyledItemDelegate>

namespace lorvane::ui {

class FieldShareDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace lorvane::ui
