/*
 * Paints a cell in two passes: the base delegate draws the caption in a raised rectangle, then a
 * rounded bar is laid over the cell's lower right corner.
 */
#include "ui/observer/field_share_delegate.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace lorvane::ui {

void FieldShareDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem raised(option);
    raised.rect = option.rect.translated(0, -3);
    QStyledItemDelegate::paint(painter, raised, index);

    QString text = index.data(Qt::DisplayRole).toString().trimmed();
    if (text.endsWith(QLatin1Char('%'))) text.chop(1);
    // Text that is not a number leaves the empty track.
    bool parsed = false;
    const double share = text.trimmed().toDouble(&parsed);

    const QRectF track(option.rect.right() - 55, option.rect.bottom() - 8, 48, 3);
    // The view's painter is shared between cells, so its state is restored afterwards.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(QStringLiteral("#233c4c")));
    painter->drawRoundedRect(track, 1.5, 1.5);
    if (parsed) {
        // A share of 25 fills 12 of the 48 px; 130 is held at 100 and fills them all.
        const double fill = track.width() * std::clamp(share, 0.0, 100.0) / 100.0;
        if (fill > 0) {
            const QString named = index.data(Qt::UserRole).toString();
            const QColor colour(named.isEmpty() ? QStringLiteral("#789aaa") : named);
            // An unreadable colour name falls back to the default.
            painter->setBrush(colour.isValid() ? colour : QColor(QStringLiteral("#789aaa")));
            painter->drawRoundedRect(QRectF(track.left(), track.top(), fill, track.height()), 1.5, 1.5);
        }
    }
    painter->restore();
}

}  // namespace lorvane::ui
