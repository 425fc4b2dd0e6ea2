/*
 * Refits a drop-down's popup each time it opens and paints its entries as rounded cards. The base
 * class opens the framed list first; then the popup gets its delegate, style, size and position,
 * in that order. The delegate asks the combo box for its current index while painting, so a
 * changed choice needs no copy of the state here.
 */
#include "ui/observer/observer_select.h"

#include <QAbstractItemView>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QListView>
#include <QPainter>
#include <QScreen>

#include <algorithm>

#include "ui/canvas/window_geometry.h"

namespace lorvane::ui {

namespace {

constexpr int OBSERVER_OPTION_WIDTH = 240;
constexpr int OBSERVER_OPTION_HEIGHT = 42;
constexpr int OBSERVER_POPUP_ROWS = 9;
constexpr int OBSERVER_POPUP_EXTRA = 20;
constexpr int OBSERVER_POPUP_MIN_WIDTH = 260;
constexpr int OBSERVER_SCREEN_INSET = 8;

}  // namespace

MoonlightOption::MoonlightOption(QComboBox* select, QObject* parent) : QStyledItemDelegate(parent), select_(select) {}

QSize MoonlightOption::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {OBSERVER_OPTION_WIDTH, OBSERVER_OPTION_HEIGHT};
}

void MoonlightOption::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The inset leaves a 4 pixel gap between neighbouring cards: 2 under one entry and 2 above the
    // next.
    const QRectF rect = QRectF(option.rect).adjusted(3, 2, -3, -2);
    // The current index decides, not the view's own selection, so the gold card stays on the
    // chosen entry while the pointer moves over others. The combo box may be gone by now, hence
    // the check.
    const bool selected = select_ && index.row() == select_->currentIndex();
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    QColor fill(QStringLiteral("#0b2031"));
    QColor outline(QStringLiteral("#0b2031"));
    if (selected) {
        fill = QColor(QStringLiteral("#253c4b"));
        outline = QColor(QStringLiteral("#c6a564"));
    } else if (hovered) {
        fill = QColor(QStringLiteral("#162e40"));
        outline = QColor(QStringLiteral("#334957"));
    }
    painter->setPen(QPen(outline, 1));
    painter->setBrush(fill);
    painter->drawRoundedRect(rect, 5, 5);
    const QRectF dot(rect.left() + 12, rect.center().y() - 3, 6, 6);
    if (selected) {
        painter->setPen(QPen(QColor(QStringLiteral("#dfc187")), 1.2));
        painter->setBrush(QColor(QStringLiteral("#d8b773")));
    } else {
        painter->setPen(QPen(QColor(QStringLiteral("#5a7180")), 1.2));
        painter->setBrush(Qt::NoBrush);
    }
    painter->drawEllipse(dot);
    QFont font(QStringLiteral("Georgia"));
    font.setPixelSize(14);
    painter->setFont(font);
    painter->setPen(QColor(selected ? QStringLiteral("#f0dfbd") : QStringLiteral("#d1dce3")));
    // The text area below is the card less 42 pixels (30 left, 12 right); 45 leaves 3 to spare.
    const QString text = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                        std::max(0, static_cast<int>(rect.width()) - 45));
    painter->drawText(rect.adjusted(30, 0, -12, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter->restore();
}

ObserverSelect::ObserverSelect(QWidget* parent) : CanvasSelect(parent) {}

void ObserverSelect::showPopup() {
    CanvasSelect::showPopup();
    QWidget* popup = framed_popup();
    QListView* list = popup_list();
    if (!popup || !list || !popup->isVisible()) return;
    // Made once and owned by the list; later openings reuse it.
    if (!option_) {
        option_ = new MoonlightOption(this, list);
        list->setItemDelegate(option_);
    }
    popup->setStyleSheet(QStringLiteral(
        "QFrame#catalogDropdown{background:#091b2a;border:1px solid #b69a60;border-radius:8px;}"
        "QListView{background:transparent;border:0;outline:0;padding:4px;}"));
    list->setStyleSheet(QString());
    const QWidget* host = native_dialog_parent(this);
    QScreen* screen = host ? host->screen() : this->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect bounds = screen ? screen->availableGeometry().adjusted(OBSERVER_SCREEN_INSET, OBSERVER_SCREEN_INSET,
                                                                       -OBSERVER_SCREEN_INSET, -OBSERVER_SCREEN_INSET)
                                : QRect(popup->pos(), popup->size());
    // The screen width wins over the 260 minimum, so the popup never exceeds the bounds.
    const int width = std::min(std::max(OBSERVER_POPUP_MIN_WIDTH, popup->width()), bounds.width());
    // Three entries give 3 * 42 + 20 = 146 pixels; nine or more give 398 and scroll.
    const int height =
        std::min(std::min(OBSERVER_POPUP_ROWS, count()) * OBSERVER_OPTION_HEIGHT + OBSERVER_POPUP_EXTRA, bounds.height());
    // QRect::right() is the last pixel inside, so the 1 is added back. If nothing is left to
    // shift, the left edge wins.
    const int x = std::clamp(popup->x(), bounds.left(), std::max(bounds.left(), bounds.right() + 1 - width));
    const int y = std::clamp(popup->y(), bounds.top(), std::max(bounds.top(), bounds.bottom() + 1 - height));
    popup->setGeometry(x, y, width, height);
    // Done after the resize, because the height decides which rows are in view.
    list->scrollTo(model()->index(currentIndex(), modelColumn(), rootModelIndex()));
}

}  // namespace lorvane::ui
