/*
 * Paints the register table's Fealt and Classes cells and the artwork panel, and turns clicks on a
 * Fealt cell into model changes. The delegates hold no row state: FealtAction looks the player up
 * in the catalog by row and reads the check state from the item, while ArchetypeMedallions reads a
 * list of class names from the item's Qt::UserRole. Whatever fills the table must therefore keep
 * the catalog's rows and the items in step. Each paint body runs inside run_guarded under its own
 * label.
 */
#include "ui/fealt/fealt_controls.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>

#include "base/value.h"
#include "features/fealt/directory/fealt_view_model.h"
#include "ui/core/slot_guard.h"
#include "ui/fealt/roster_scene.h"
#include "ui/widgets/class_icons.h"

namespace lorvane::ui {

namespace {

// Only a value equal to true marks the user's own row; any other value leaves the row open to
// clicks.
bool fealt_controls_own(const Value& player) { return player["is_self"] == Value(true); }

QString fealt_controls_text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// ---- FealtAction ----

FealtAction::FealtAction(RosterCatalog* catalog, QObject* parent) : QStyledItemDelegate(parent), catalog_(catalog) {}

// A cell 100 wide and 48 high gives a frame 90 by 22 that starts 5 to the right and 13 down.
QRectF FealtAction::frame_of(const QRect& cell) {
    return QRectF(cell).adjusted(FEALT_ACTION_INSET_X, FEALT_ACTION_INSET_Y, -FEALT_ACTION_INSET_X,
                                 -FEALT_ACTION_INSET_Y);
}

// The early returns come before painter->save(), so save and restore stay paired. A row without a
// player paints nothing at all, not even a background.
void FealtAction::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    auto body = [&] {
        if (catalog_ == nullptr) return;
        const std::optional<Value> player = catalog_->table_player(index.row());
        if (!player) return;
        // The state comes from the item, not from the player's record, so a flipped cell repaints
        // at once in its new state.
        const bool fealted = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        const QRectF frame = frame_of(option.rect);
        QPen pen(fealted ? QColor(0xa4, 0x89, 0xb3) : QColor(0x8a, 0x78, 0x5b));
        pen.setWidthF(0.8);
        painter->setPen(pen);
        painter->setBrush(fealted ? QBrush(QColor(92, 50, 117, 110)) : QBrush(Qt::NoBrush));
        painter->drawRoundedRect(frame, 3, 3);
        painter->setPen(fealted ? QColor(0xe0, 0xc8, 0xef) : QColor(0xde, 0xcb, 0xa6));
        painter->setFont(option.font);
        painter->drawText(frame, Qt::AlignCenter, fealt_controls_text(fealt::fealt_action_caption(*player, fealted)));
        painter->restore();
    };
    run_guarded("fealt action paint", body);
}

// Returning false for the user's own row, or for a row without a player, also keeps the base class
// from toggling it. The release position is not compared with the frame, so the whole cell reacts.
// Other events go to the base class, which toggles a user-checkable item on the space key.
bool FealtAction::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                              const QModelIndex& index) {
    if (catalog_ == nullptr) return false;
    const std::optional<Value> player = catalog_->table_player(index.row());
    if (!player || fealt_controls_own(*player)) return false;
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// ---- ArchetypeMedallions ----

ArchetypeMedallions::ArchetypeMedallions(const std::filesystem::path& assets, QObject* parent)
    : QStyledItemDelegate(parent) {
    // Files that fail to load are left out of the map, so paint finds no icon for that class and
    // draws the diamond sign instead.
    for (const auto& [key, file] : CLASS_ICON_FILENAMES) {
        QPixmap icon(QString::fromStdString((assets / "class_icons" / std::string(file)).string()));
        if (!icon.isNull()) icons_.emplace(std::string(key), std::move(icon));
    }
}

// The returned reference stays valid as the cache grows, because std::map does not move its
// entries. The cache has no eviction: each new side met while a column is resized adds one pixmap
// per class drawn.
const QPixmap& ArchetypeMedallions::fitted_icon(const std::string& class_key, int side) const {
    static const QPixmap none;
    const auto found = icons_.find(class_key);
    if (found == icons_.end()) return none;
    // One lookup serves both cases: try_emplace adds a null pixmap only for a new key, and the
    // scaling then runs just that once.
    auto [at, made] = fitted_.try_emplace({class_key, side});
    if (made) at->second = found->second.scaled(QSize(side, side), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return at->second;
}

// Divides the width so that three discs, 7 apart and starting 8 from the left, fit. A width of 100
// gives 84 / 3 - 6 = 22, and the last disc ends at 8 + 3 * 22 + 2 * 7 = 88. From a width of 136
// the result stays at 34, and below 61 it stays at 8.
int ArchetypeMedallions::diameter(int cell_width) noexcept {
    return std::clamp((cell_width - 16) / 3 - 6, 8, 34);
}

void ArchetypeMedallions::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    auto body = [&] {
        QStyleOptionViewItem plain(option);
        initStyleOption(&plain, index);
        // With the text cleared, the style draws only the item's background and selection, and the
        // medallions go on top.
        plain.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &plain, painter, widget);

        const QStringList classes = index.data(Qt::UserRole).toStringList();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        const QRect cell = option.rect;
        if (classes.isEmpty()) {
            painter->setPen(QColor(0x9e, 0xbb, 0xc5));
            painter->setFont(option.font);
            painter->drawText(cell.adjusted(8, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                              QString::fromLatin1(NOT_QUALIFIED_TEXT));
            painter->restore();
            return;
        }
        const int size = diameter(cell.width());
        const int top = cell.top() + (cell.height() - size) / 2;
        // Classes after the third are not drawn, since diameter() leaves room for three.
        for (int i = 0; i < std::min<int>(3, static_cast<int>(classes.size())); ++i) {
            const QRectF disc(cell.left() + 8 + i * (size + 7), top, size, size);
            painter->setPen(QPen(QColor(0xb7, 0xa0, 0x70), 1));
            painter->setBrush(QColor(0x19, 0x2b, 0x3c));
            painter->drawEllipse(disc);
            const QRectF inner = disc.adjusted(2, 2, -2, -2);
            // The icon is fitted inside the 2 pixel rim, so a disc of 34 asks for a side of 30.
            // Names are upper-cased to match the keys of the icon map.
            const QPixmap& scaled = fitted_icon(classes[i].toUpper().toStdString(), inner.size().toSize().width());
            if (!scaled.isNull()) {
                const QPointF at(inner.center().x() - scaled.width() / 2.0,
                                 inner.center().y() - scaled.height() / 2.0);
                painter->drawPixmap(at, scaled);
            } else {
                painter->setPen(QColor(0xd5, 0xbc, 0x83));
                painter->drawText(disc, Qt::AlignCenter, QStringLiteral("\u25c7"));
            }
        }
        painter->restore();
    };
    run_guarded("fealt medallions paint", body);
}

// ---- FealtArtwork ----

FealtArtwork::FealtArtwork(const std::filesystem::path& file, QWidget* parent)
    : QWidget(parent), image_([path = QString::fromStdString(file.string())] { return QPixmap(path); }) {}

// The opaque fill comes first, so the panel has a background when the image is null. The size
// checks guard the divisions by the image size and by the scale.
void FealtArtwork::paintEvent(QPaintEvent*) {
    auto body = [this] {
        QPainter painter(this);
        const QRect area = rect();
        painter.fillRect(area, QColor(0x0c, 0x19, 0x2b));
        const QPixmap& image = image_.get();
        if (!image.isNull() && area.width() > 0 && area.height() > 0) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            // The larger ratio makes the image cover the area, and the overhang is cut equally on
            // both sides. For an area of 200 by 100 and an image of 400 by 400 the scale is
            // max(0.5, 0.25) = 0.5, so the source is 400 by 200 starting at (0, 100).
            const double scale = std::max(static_cast<double>(area.width()) / image.width(),
                                          static_cast<double>(area.height()) / image.height());
            const double width = area.width() / scale;
            const double height = area.height() / scale;
            const QRectF source((image.width() - width) / 2.0, (image.height() - height) / 2.0, width, height);
            painter.drawPixmap(QRectF(area), image, source);
        }
        // The shade runs from nearly clear at the top to nearly opaque at the bottom, over the
        // image or the bare fill.
        QLinearGradient shade(0, 0, 0, area.height());
        shade.setColorAt(0, QColor(8, 16, 29, 10));
        shade.setColorAt(1, QColor(8, 16, 29, 200));
        painter.fillRect(area, shade);
    };
    run_guarded("fealt artwork paint", body);
}

}  // namespace lorvane::ui
