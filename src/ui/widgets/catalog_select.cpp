/*
 * Draws combo boxes with a themed face and opens their entries in a framed popup window instead of
 * Qt's built-in list. Opening builds the popup once, lends it the combo's own model, and sizes and
 * places it from the select's measured position on screen. A click, an activation or Enter goes
 * through one method that closes the list before it changes the index. The popup's visibility also
 * feeds back into the face, so opening and closing both ask for a repaint. The derived select
 * keeps this popup but paints the style's standard face and can hold a fitted width.
 */
#include "ui/widgets/catalog_select.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>

#include "features/shell/catalog_geometry.h"
#include "features/shell/popup_geometry.h"
#include "ui/core/slot_guard.h"
#include "ui/widgets/catalog_panels.h"

namespace lorvane::ui {
namespace {

QRect catalog_select_region(const shell::Rect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

// Top colour of the face's gradient. Navy leaves the switch and shares the final return, so the
// function has a result whatever value it is given.
QColor catalog_select_tone_colour(SpineTone tone) {
    switch (tone) {
        case SpineTone::wine:
            return QColor(0x35, 0x23, 0x29);
        case SpineTone::teal:
            return QColor(0x15, 0x34, 0x3e);
        case SpineTone::navy:
            break;
    }
    return QColor(0x23, 0x34, 0x44);
}

}  // namespace

CatalogSelect::CatalogSelect(QWidget* parent, const std::optional<std::filesystem::path>& assets_root)
    : QComboBox(parent) {
    install_dropdown_toggle_guard();
    ensure_catalog_fonts();
    // The loader runs at the first paint, after the constructor has returned, so it captures its
    // own copy of assets_root and not the caller's reference.
    symbols_ = DeferredPicture<std::array<QPixmap, 3>>([assets_root] {
        // The order must stay navy, wine, teal: paintEvent uses the SpineTone value as the index
        // into this array.
        return std::array<QPixmap, 3>{glass_art(catalog_select_region(shell::GLASS_REGIONS.navy_symbol), assets_root),
                                      glass_art(catalog_select_region(shell::GLASS_REGIONS.wine_symbol), assets_root),
                                      glass_art(catalog_select_region(shell::GLASS_REGIONS.teal_symbol), assets_root)};
    });
}

// Null until the list has been opened for the first time.
QWidget* CatalogSelect::framed_popup() const { return popup_.data(); }

void CatalogSelect::make_popup() {
    // The select is the parent, so the popup is destroyed with it. The proxy bypass flag keeps it
    // a real window when the select is embedded in a graphics scene; without it the popup would be
    // drawn inside the scene and scaled with it.
    popup_ = new QFrame(this, Qt::Popup | Qt::FramelessWindowHint | Qt::BypassGraphicsProxyWidget);
    popup_->setObjectName(QStringLiteral("catalogDropdown"));
    auto* layout = new QVBoxLayout(popup_);
    layout->setContentsMargins(3, 3, 3, 3);
    list_ = new QListView(popup_);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setMouseTracking(true);
    layout->addWidget(list_);
    connect(list_, &QListView::clicked, this,
            guarded("CatalogSelect.clicked", [this](const QModelIndex& index) { choose(index.row()); }));
    connect(list_, &QListView::activated, this,
            guarded("CatalogSelect.activated", [this](const QModelIndex& index) { choose(index.row()); }));
    // The list holds the keyboard focus while it is open, so its key presses reach the select only
    // through this filter.
    list_->installEventFilter(this);
}

// Replaces QComboBox's opening entirely; the base method is not called. With no entries nothing
// opens, which also guarantees that row 0 exists when it is measured below.
void CatalogSelect::showPopup() {
    if (count() == 0) return;
    if (!popup_) make_popup();
    // The popup is reused, so model, column and root are handed over at each opening in case the
    // combo was given others since the last one.
    list_->setModel(model());
    list_->setModelColumn(modelColumn());
    list_->setRootIndex(rootModelIndex());

    // Both corners are mapped so that their distance shows the zoom. QRect's right edge is
    // inclusive, hence the 1: an unscaled select 200 wide maps to 0 and 199, giving 200 and not
    // 199.
    const QPoint top_left = mapToGlobal(rect().topLeft());
    const QPoint bottom_right = mapToGlobal(rect().bottomRight());
    const int on_screen_width = bottom_right.x() - top_left.x() + 1;
    const double scale = shell::dropdown_scale(on_screen_width, width());
    const shell::DropdownMetrics metrics = shell::dropdown_metrics(scale);
    // The 4 is the 2px padding above and below an item. A metrics.row of 30 gives a min-height of
    // 26, and the padding brings it back to 30; the maximum keeps the style sheet from receiving a
    // negative height.
    popup_->setStyleSheet(QStringLiteral(
        "QFrame#catalogDropdown{background:#132236;border:1px solid #756548;border-radius:8px;}"
        "QListView{background:#132236;color:#e4eaf2;border:0;outline:0;padding:3px;font-size:%1px;}"
        // The row's least height includes its padding.
        "QListView::item{min-height:%2px;padding:2px 7px;}"
        // A row of a state with its own background takes the side padding
        // once more when its text is placed: the state rules give none, so
        // every row's text starts at the same place.
        "QListView::item:selected{background:#354657;color:#f3e4c0;padding:2px 0px;}"
        "QListView::item:hover{background:#293c52;padding:2px 0px;}")
                              .arg(metrics.font_pixels)
                              .arg(std::max(0, metrics.row - 4)));
    QFont font = list_->font();
    font.setPixelSize(metrics.font_pixels);
    list_->setFont(font);
    list_->setIconSize(QSize(metrics.icon, metrics.icon));
    // Applies the style sheet now, while the list may still be hidden, so that the row hint below
    // includes its font and padding.
    list_->ensurePolished();

    const int hint = list_->sizeHintForRow(0);
    const shell::Size size = shell::dropdown_size(count(), hint, on_screen_width);
    // The corner can lie outside every screen when the window is partly dragged away; then the
    // select's own screen is used, and a fixed area if there is none either.
    QScreen* screen = QGuiApplication::screenAt(top_left);
    if (!screen) screen = this->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1600, 900);
    const shell::Rect placed = shell::dropdown_placement(
        {top_left.x(), top_left.y(), on_screen_width, bottom_right.y() - top_left.y() + 1}, size,
        {available.x(), available.y(), available.width(), available.height()});
    popup_->setGeometry(placed.x, placed.y, placed.width, placed.height);
    const QModelIndex current = model()->index(currentIndex(), modelColumn(), rootModelIndex());
    list_->setCurrentIndex(current);
    // The list is shown before it scrolls, so the scroll works on the final geometry. Focus then
    // goes to the list so that arrow keys, Enter and Escape act on it.
    popup_->show();
    list_->scrollTo(current);
    list_->setFocus(Qt::PopupFocusReason);
    update();
}

// Also works before the first opening, when there is no popup yet. The update lets the face drop
// its active border.
void CatalogSelect::hidePopup() {
    if (popup_) popup_->hide();
    QComboBox::hidePopup();
    update();
}

// Rows out of range, including the -1 of a list without a current row, are ignored and leave the
// list open. Choosing the current row again changes no index, so setCurrentIndex stays silent, but
// activated is still emitted as users of a combo box expect.
void CatalogSelect::choose(int row) {
    if (row < 0 || row >= count()) return;
    hidePopup();
    setCurrentIndex(row);
    Q_EMIT activated(row);
}

// Enter and Escape are consumed here. Were Enter passed on, the list could emit its own activated
// signal and choose the row a second time. Other keys reach the list for normal navigation.
bool CatalogSelect::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            auto choose_current = [this] { choose(list_->currentIndex().row()); };
            run_guarded("CatalogSelect.enter", choose_current);
            return true;
        }
        if (key == Qt::Key_Escape) {
            auto close_list = [this] { hidePopup(); };
            run_guarded("CatalogSelect.escape", close_list);
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void CatalogSelect::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Inset by one pixel so that the border's stroke, centred on this edge, is not clipped by the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const bool active = hasFocus() || (popup_ && popup_->isVisible());
    // Read afresh at each paint, so a changed property shows at the next repaint; an unset one
    // gives navy.
    const SpineTone tone = spine_tone(property("spineTone"));

    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, catalog_select_tone_colour(tone));
    fill.setColorAt(0.45, QColor(0x10, 0x20, 0x2d));
    fill.setColorAt(1, QColor(0x0c, 0x18, 0x24));
    painter.setPen(QPen(active || underMouse() ? QColor(0xc3, 0xac, 0x7e) : QColor(0x7f, 0x89, 0x90), 0.8));
    painter.setBrush(fill);
    painter.drawRoundedRect(r, 7, 7);

    const QPixmap& symbol = symbols_.get()[static_cast<std::size_t>(tone)];
    // A missing symbol leaves its space empty; the text does not move left.
    if (!symbol.isNull()) painter.drawPixmap(QRectF(r.left() + 5, r.center().y() - 13, 35, 26), symbol, symbol.rect());

    // Leaves room for the symbol on the left and the arrow on the right. For a select 200 wide, r
    // runs from 1 to 199 and the text from 48 to 172; an entry icon takes 18 plus a gap of 7,
    // moving the start to 73.
    QRectF text_area = r.adjusted(47, 0, -27, 0);
    const QIcon icon = itemIcon(currentIndex());
    if (!icon.isNull()) {
        icon.paint(&painter, QRectF(text_area.left(), r.center().y() - 9, 18, 18).toRect());
        text_area.setLeft(text_area.left() + 25);
    }
    QFont font(QStringLiteral("Bahnschrift"));
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(QColor(0xe2, 0xe9, 0xf0));
    // On a very narrow select the text area can have a negative width, so elision gets at least
    // one pixel.
    const QString text = QFontMetrics(font).elidedText(currentText(), Qt::ElideRight,
                                                         std::max(1, static_cast<int>(text_area.width())));
    painter.drawText(text_area, Qt::AlignCenter, text);

    const double x = r.right() - 14;
    const double y = r.center().y();
    painter.setPen(QPen(QColor(0xd7, 0xbf, 0x87), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(QPolygonF({QPointF(x - 4, y - 2), QPointF(x, y + 2), QPointF(x + 4, y - 2)}));
}

CanvasSelect::CanvasSelect(QWidget* parent) : CatalogSelect(parent) {}

// The width is remembered so that changeEvent can fit it again later.
void CanvasSelect::fit_width_to_entries(int design) {
    design_width_ = design;
    apply_fitted_width();
}

// A negative design width means no fitting was asked for. Polishing first makes the hint reflect
// the style sheet: design 120 with a hint of 150 gives 150, with a hint of 90 it gives 120. An
// unchanged width is not set again, which avoids a needless layout pass.
void CanvasSelect::apply_fitted_width() {
    if (design_width_ < 0) return;
    ensurePolished();
    const int wanted = std::max(design_width_, sizeHint().width());
    if (minimumWidth() != wanted || maximumWidth() != wanted) setFixedWidth(wanted);
}

void CanvasSelect::changeEvent(QEvent* event) {
    // The base class handles the change first, so the width is measured afterwards.
    CatalogSelect::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        auto body = [this] { apply_fitted_width(); };
        run_guarded("canvas select width", body);
    }
}

// QComboBox's own painting, with the current text elided at the right when
// it is wider than the face's text area (Qt would cut it off mid-letter).
void CanvasSelect::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (currentIndex() < 0 && !placeholderText().isEmpty()) {
        option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
        option.currentText = placeholderText();
    }
    // The style decides where the text field lies, so the room follows the style sheet's arrow and
    // padding. A field of 100 with a 16 pixel icon leaves 80 after the gap of 4.
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    int room = field.width();
    if (!option.currentIcon.isNull()) room -= option.iconSize.width() + 4;
    // Measured in whole pixels as the face's own size hint is, so that a text
    // the hint made room for is never elided by a fraction of a pixel.
    if (option.fontMetrics.horizontalAdvance(option.currentText) > room) {
        // Only the style option's copy is shortened; currentText() keeps the full entry.
        option.currentText = option.fontMetrics.elidedText(option.currentText, Qt::ElideRight, std::max(1, room));
    }
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace lorvane::ui
