#pragma once

// The inventory card tile: a framed tile on a 202 by 306 canvas with an art
// well lit in the rarity's colour, a copy badge or a missing pill, the
// card's name and its ownership line; it lifts with the gallery's hover.

#include <QPixmap>
#include <QStyledItemDelegate>
#include <QVariant>

namespace lorvane::ui {

class CollectionCardDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr double CANVAS_WIDTH = 202;
    static constexpr double CANVAS_HEIGHT = 306;

    explicit CollectionCardDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // An icon's picture at that size, a bare picture unchanged, anything
    // else a null picture.
    [[nodiscard]] static QPixmap icon_pixmap(const QVariant& value, const QSize& size, qreal device_pixel_ratio = 1.0);

private:
    void paint_tile(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

}  // namespace lorvane::ui
