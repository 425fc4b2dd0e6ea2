/*
 * Draws the decorated parts of the history tab with fixed pixel geometry and one handwriting face.
 * The delegate paints a tilted stamp from an item's check state and writes that state back through
 * the model, so the model holds the only copy of it. The banner starts decoding its picture in its
 * constructor and composes picture, shade and border at paint time, while the surface styles its
 * child widgets through one style sheet and paints its own frame. A picture that cannot be found
 * or decoded costs only that picture.
 */
#include "ui/history/scene/history_scene.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>

#include "features/history/atlas_geometry.h"
#include "features/history/history_view_model.h"
#include "ui/theme/fonts.h"
#include "ui/theme/style.h"

namespace lorvane::ui {

namespace {

// Returns a QImage rather than a QPixmap because the banner runs this away from the GUI thread. A
// failed lookup that throws and a file that does not decode both end in a null image, so callers
// test for null and need no handler.
QImage scene_load_image(std::string_view name, const std::optional<std::filesystem::path>& root) {
    try {
        const std::filesystem::path path = package_asset(name, root);
        QImage image;
        if (image.load(QString::fromStdString(path.string()))) return image;
    } catch (const std::exception&) {
    }
    return {};
}

// The text is forced to plain so that markup characters in it show literally. The colour is pasted
// into a style sheet and must be in a form that accepts, such as #efd194. The parent owns the
// label.
QLabel* scene_caption(const QString& text, int size, const QString& colour, QWidget* parent) {
    auto* caption = new QLabel(text, parent);
    caption->setTextFormat(Qt::PlainText);
    QFont font(QStringLiteral("Segoe Print"));
    font.setPixelSize(size);
    caption->setFont(font);
    caption->setStyleSheet(QStringLiteral("color:%1;background:transparent;border:0;").arg(colour));
    caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return caption;
}

}  // namespace

void load_handwriting_font() {
    // The thread check comes first so that a call from the wrong thread fails before any font is
    // touched. The family name must stay the same as the one in the captions, the stamp and the
    // style sheet.
    check_font_thread();
    ensure_system_fonts({FontSpec{QStringLiteral("Segoe Print"), {QStringLiteral("segoepr.ttf")}}});
}

// Active wins over hovered: a checked stamp has alpha 225 either way, while an unchecked one rises
// from 85 to 175 under the mouse.
QColor history_stamp_ink(bool active, bool hovered) {
    QColor ink = active ? QColor(0xd5, 0x82, 0x75) : QColor(0x9b, 0x8b, 0x71);
    ink.setAlpha(active ? 225 : (hovered ? 175 : 85));
    return ink;
}

HistoryStampDelegate::HistoryStampDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Painting and hit testing both go through this, so the stamp is clicked where it is drawn. The
// result is the upright rectangle; the tilt is added only in paint().
QRect HistoryStampDelegate::stamp_rect(const QRect& cell) {
    const shell::Rect r = history::stamp_rect({cell.x(), cell.y(), cell.width(), cell.height()});
    return {r.x, r.y, r.width, r.height};
}

void HistoryStampDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    // The option is const and shared with the view, so a copy is changed. Only the item panel is
    // drawn from it, which keeps the view's background and selection under the stamp without its
    // text or check box.
    QStyleOptionViewItem panel(option);
    initStyleOption(&panel, index);
    panel.text.clear();
    panel.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);

    const bool active = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    const bool hovered = (option.state & QStyle::State_MouseOver) != 0;
    const QColor ink = history_stamp_ink(active, hovered);
    // Only the centre is used below. As a QRectF it is exact: a stamp 26 high at y 0 centres on
    // 13, where QRect::center() would give 12.
    const QRectF stamp = stamp_rect(option.rect);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // With the origin at the stamp's centre the rotation tilts it in place, 5 degrees
    // anticlockwise. This is why the frame below runs from -49 to 49 and from -13 to 13.
    painter->translate(stamp.center());
    painter->rotate(-5);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(ink, active ? 1.5 : 1.0));
    const QRectF outer(-49, -13, 98, 26);
    painter->drawRoundedRect(outer, 2, 2);
    painter->drawRoundedRect(outer.adjusted(3, 3, -3, -3), 1, 1);
    QFont font(QStringLiteral("Segoe Print"));
    font.setPixelSize(13);
    font.setBold(true);
    painter->setFont(font);
    painter->drawText(outer, Qt::AlignCenter, QString::fromUtf8(history::CANCELLED_STAMP.data(),
                                                                static_cast<qsizetype>(history::CANCELLED_STAMP.size())));
    // Short dark strokes over the top, bottom and right edges of the frame look like gaps in the
    // ink, and two dots add stray ink. The points lie on the frame's edges, so they must move with
    // its size.
    if (active) {
        painter->setPen(QPen(QColor(0x13, 0x21, 0x32), 2));
        for (const QPointF point : {QPointF(-30, -13), QPointF(20, 13), QPointF(49, 3)}) {
            painter->drawLine(point + QPointF(-1, 0), point + QPointF(2, 0));
        }
        painter->setPen(QPen(ink, 1));
        painter->drawPoint(QPointF(-45, -8));
        painter->drawPoint(QPointF(43, 9));
    }
    // The view goes on painting other cells with this painter, so the shift, tilt, pen and font
    // must not leak out.
    painter->restore();
}

// The same for every item. The 98 by 26 frame tilted by 5 degrees spans about 100 by 35, which
// fits into 118 by 48.
QSize HistoryStampDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {118, 48};
}

// Returning true tells the view that the event was used. A left press or double click anywhere in
// the cell is taken without a change; the toggle waits for a left release inside the stamp, or for
// Space, Return or Enter, which need no position.
bool HistoryStampDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
    if (event == nullptr || model == nullptr || !index.isValid()) return false;
    bool toggle = false;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            toggle = mouse->button() == Qt::LeftButton &&
                     stamp_rect(option.rect).contains(mouse->position().toPoint());
            break;
        }
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            toggle = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
            break;
        }
        default:
            break;
    }
    if (!toggle) return false;
    // Anything but Checked, a partial state or missing data included, becomes Checked. The stamp
    // is not repainted here: that follows from the model announcing its change.
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    return true;
}

// The loader copies assets_root because it can run after the caller's reference has gone. The
// final stretch takes up the spare height, so the three captions stay at the top of the banner.
HistoryHero::HistoryHero(QWidget* parent, const std::optional<std::filesystem::path>& assets_root)
    : QWidget(parent) {
    load_handwriting_font();
    setFixedHeight(268);
    setAccessibleName(QStringLiteral("Brannoc Ironledger, keeper of your match history"));
    // The tab is made to be shown: the banner is decoded meanwhile, off the
    // GUI thread, so that the first paint finds it.
    artwork_ = DeferredPixmap([assets_root] { return scene_load_image("history_brannoc_banner_v2.png", assets_root); });
    artwork_.read_ahead("Lorvane banner");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 20, 30, 15);
    layout->setSpacing(3);
    layout->addWidget(scene_caption(QStringLiteral("MATCH HISTORY"), 27, QStringLiteral("#efd194"), this));
    layout->addWidget(scene_caption(QStringLiteral("Brannoc Ironledger"), 22, QStringLiteral("#fff0cd"), this));
    layout->addWidget(scene_caption(QStringLiteral("Nothing slips past the ledger."), 12, QStringLiteral("#c5d4e1"), this));
    layout->addStretch(1);
}

const QPixmap& HistoryHero::artwork() const { return artwork_.get(); }

void HistoryHero::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 10, 10);
    painter.setClipPath(clip);
    painter.fillRect(rect(), QColor(0x0c, 0x19, 0x28));
    const QPixmap& artwork = this->artwork();
    // With a null picture both it and the shade are skipped, leaving the dark fill, the border and
    // the captions.
    if (!artwork.isNull()) {
        // hero_band() is given logical sizes, but drawPixmap() takes its source rectangle in the
        // pixmap's own pixels, hence the division and the multiplication back. At ratio 2 a
        // picture 2000 pixels wide counts as 1000, and a source x of 100 becomes pixel 200.
        const double ratio = artwork.devicePixelRatioF();
        const history::ArtPlacement band = history::hero_band(artwork.width() / ratio, artwork.height() / ratio,
                                                              width(), height());
        const QRectF source(band.source.x * ratio, band.source.y * ratio, band.source.width * ratio,
                            band.source.height * ratio);
        painter.drawPixmap(QRectF(band.target.x, band.target.y, band.target.width, band.target.height), artwork,
                           source);
        // Darkens the left side, behind the captions. In a banner 1000 wide the gradient ends at
        // 360, with alpha 95 at 234; beyond its end the last colour, fully transparent, carries
        // on, so filling the whole rectangle leaves the rest as it was.
        QLinearGradient shade(0, 0, width() * 0.36, 0);
        shade.setColorAt(0, QColor(6, 16, 29, 165));
        shade.setColorAt(0.65, QColor(6, 16, 29, 95));
        shade.setColorAt(1, QColor(6, 16, 29, 0));
        painter.fillRect(rect(), shade);
    }
    // The border is drawn unclipped, so the clip path cannot shave its smooth edge, and is inset
    // by 1 to keep the pen inside the widget.
    painter.setClipping(false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0xb4, 0x98, 0x5c), 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
}

HistorySurface::HistorySurface(QWidget* parent, const std::optional<std::filesystem::path>& assets_root)
    : QFrame(parent) {
    load_handwriting_font();
    // Each rule in the style sheet below selects by this name, so a change here has to be made
    // there too.
    setObjectName(QStringLiteral("historyArchive"));
    QString check;
    try {
        // Forward slashes are needed because a backslash starts an escape in a style sheet.
        check = QString::fromStdString(package_asset("history_check.svg", assets_root).generic_string());
    } catch (const std::exception&) {
    }
    // %1 is the sheet's only place marker and takes the check picture's path; another marker would
    // need its own arg().
    setStyleSheet(QStringLiteral(
        "QFrame#historyArchive QWidget{font-family:'Segoe Print';font-size:13px;}"
        "QFrame#historyArchive QTableView,QFrame#historyArchive QTableWidget{font-family:'Segoe Print';"
        "font-size:14px;background:#0c1724;alternate-background-color:#142438;border:1px solid #685b42;"
        "border-radius:8px;gridline-color:transparent;}"
        "QFrame#historyArchive QTableView::indicator{width:16px;height:16px;border:1px solid #8592a4;"
        "border-radius:4px;background:#101e2d;}"
        "QFrame#historyArchive QTableView::indicator:hover{border:1px solid #e1c07c;}"
        "QFrame#historyArchive QTableView::indicator:checked{background:#c8ae72;border:1px solid #f2d696;"
        "image:url(\"%1\");}"
        "QFrame#historyArchive QHeaderView::section{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,"
        "stop:0 #1c3147,stop:1 #0e1c2b);color:#d4e0ee;border:0;border-right:1px solid #665b44;"
        "border-bottom:1px solid #89734c;padding:8px 11px;font-family:'Segoe Print';font-size:13px;"
        "font-weight:600;}"
        "QFrame#historyArchive QPushButton{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #1a2c40,"
        "stop:1 #0c1826);border:1px solid #88744c;border-radius:9px;color:#e1e9f2;padding:6px 14px;"
        "min-height:22px;}"
        "QFrame#historyArchive QPushButton:hover{border-color:#e4c27e;background:#20374a;color:#fff0cd;}"
        "QFrame#historyArchive QPushButton:disabled{border-color:#364153;color:#6d7c90;background:#101b2a;}")
                      .arg(check));
}

void HistorySurface::paintEvent(QPaintEvent* event) {
    // The base paints first and the filled panel then covers its inside. Child widgets paint
    // later, on top of both.
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(QPen(QColor(0x88, 0x75, 0x4d), 1));
    painter.setBrush(QColor(0x0b, 0x18, 0x27));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    painter.setPen(QPen(QColor(0xd7, 0xb7, 0x76), 1.3));
    const double w = width();
    const double h = height();
    // Each corner: (corner x, corner y, inward x sign, inward y sign).
    const double corners[4][4] = {{0, 0, 1, 1}, {w, 0, -1, 1}, {0, h, 1, -1}, {w, h, -1, -1}};
    for (const auto& c : corners) {
        // Turns distances measured inward from a corner into widget coordinates, so one bracket
        // serves all four. At the top right of a surface 400 wide, at(21, 6) is (379, 6).
        const auto at = [&](double along_x, double along_y) {
            return QPointF(c[0] + c[2] * along_x, c[1] + c[3] * along_y);
        };
        painter.drawLine(at(21, 6), at(6, 6));
        painter.drawLine(at(6, 21), at(6, 6));
        painter.drawLine(at(9, 9), at(13, 13));
    }
}

}  // namespace lorvane::ui
