// "vault-panels": a 600x400 vault panel holding vault buttons at rest,
// hovered, checked and disabled, and a card artwork with stand-in art.
// "vault-tooltip": the card tooltip of a real card whose text carries
// markup, with 2 owned and 1,600 base dust.
// "vault-gallery": twelve real cards in a vault gallery with the second
// tile lifted under the pointer.
#include <QApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <memory>
#include <string>

#include "base/text.h"
#include "cards/real_card_data.h"
#include "tool/painted_texts.h"
#include "tool/screenshots.h"
#include "ui/core/value_metatype.h"
#include "ui/theme/style.h"
#include "ui/widgets/vault/card_artwork.h"
#include "ui/widgets/vault/vault_button.h"
#include "ui/widgets/vault/vault_gallery.h"
#include "ui/widgets/vault/vault_surface.h"
#include "ui/widgets/vault/vault_tooltip.h"

namespace {

using lorvane::Value;

// Stand-in card art: a gradient, a ring and the cost.
QPixmap vault_shot_art(const QString& cost) {
    QPixmap pixmap(256, 388);
    // A new pixmap has undefined contents, and the corners outside the rounded frame are not
    // painted later.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 256, 388);
    fill.setColorAt(0, QColor(0x6e, 0x9c, 0xc4));
    fill.setColorAt(0.6, QColor(0x3b, 0x3f, 0x7a));
    fill.setColorAt(1, QColor(0x1d, 0x16, 0x33));
    painter.setPen(QPen(QColor(0xd8, 0xbd, 0x7c), 6));
    painter.setBrush(fill);
    // The 6 pixel pen is centred on the edge, so the frame reaches from 3 to 253 across and is not
    // cut off by the 256 pixel width.
    painter.drawRoundedRect(QRectF(6, 6, 244, 376), 22, 22);
    painter.setPen(QPen(QColor(255, 244, 214, 160), 5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(128, 120), 56, 56);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(70);
    painter.setFont(font);
    painter.setPen(QColor(255, 248, 232));
    // The text box spans 68 to 188 across and 60 to 180 down, so its centre is the ring's centre
    // at (128, 120).
    painter.drawText(QRectF(68, 60, 120, 120), Qt::AlignCenter, cost);
    return pixmap;
}

const Value& vault_shot_card(std::string_view id) {
    for (const Value& row : lorvane::cards::test_support::real_cards().items())
        if (row["id"].as_string() == id) return row;
    // An id that is not in the data yields the first card instead of an error, so a picture can
    // show a different card than the one asked for.
    return lorvane::cards::test_support::real_cards().at(0);
}

// The margins leave 520 by 320 of the 600 by 400 surface. The artwork fills that height exactly,
// and after its 220 pixels and the 28 of spacing the button column gets the remaining 272.
std::unique_ptr<QWidget> make_vault_panels_shot(lorvane::tool::ScreenshotContext&) {
    auto surface = std::make_unique<lorvane::ui::VaultSurface>();
    surface->setFixedSize(600, 400);
    auto* outer = new QHBoxLayout(surface.get());
    outer->setContentsMargins(40, 40, 40, 40);
    outer->setSpacing(28);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(14);
    outer->addLayout(buttons, 1);

    auto* rest = new lorvane::ui::VaultButton(QStringLiteral("Craft missing cards"));
    auto* hovered = new lorvane::ui::VaultButton(QStringLiteral("Hovered"));
    // Motion goes off before the enter event, so the hovered look does not depend on how far an
    // animation has run when the picture is taken.
    hovered->set_motion_enabled(false);
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    // sendEvent delivers at once, before the event on the stack goes out of scope, and needs no
    // real pointer over the button.
    QApplication::sendEvent(hovered, &enter);
    auto* checked = new lorvane::ui::VaultButton(QStringLiteral("Checked"));
    // Qt ignores setChecked on a button that is not checkable, so this call has to come first.
    checked->setCheckable(true);
    checked->setChecked(true);
    auto* disabled = new lorvane::ui::VaultButton(QStringLiteral("Disabled"));
    disabled->setEnabled(false);
    // The buttons were made without a parent; adding them to a layout already nested in the
    // surface's layout gives them to the surface, which deletes them.
    for (auto* button : {rest, hovered, checked, disabled}) buttons->addWidget(button);
    buttons->addStretch(1);

    auto* artwork = new lorvane::ui::CardArtwork;
    artwork->set_motion_enabled(false);
    artwork->setFixedSize(220, 320);
    artwork->setPixmap(vault_shot_art(QStringLiteral("4")));
    outer->addWidget(artwork, 0, Qt::AlignCenter);
    return surface;
}

// Shows a picture of the tooltip, not the live one: the tooltip is a local of the constructor, and
// only its grabbed pixels stay in the label.
class VaultTooltipShot : public QWidget {
public:
    VaultTooltipShot() {
        setObjectName(QStringLiteral("vaultTooltipShot"));
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("QWidget#vaultTooltipShot{background:qlineargradient(x1:0,y1:0,x2:1,y2:1,"
                                     "stop:0 #1a2a40,stop:1 #0b1220);}"));
        lorvane::ui::VaultTooltip tooltip;
        tooltip.present(vault_shot_card("AV_113"), Value::map({{"owned", 2}, {"dust", 1600}}), QPoint(40, 40));
        auto* picture = new QLabel(this);
        picture->setPixmap(tooltip.grab());
        // The texts are noted while the tooltip still exists, as the label that replaces it holds
        // pixels and no text.
        lorvane::tool::note_shown_texts(tooltip);
        tooltip.hide();
        picture->adjustSize();
        // The tooltip's height follows the fonts that wrap its text; the
        // picture keeps one size and centres the tooltip in it.
        setFixedSize(370, 240);
        // A tooltip of 300 by 200, for example, lands at (35, 20). This relies on adjustSize and
        // setFixedSize having run, since both sizes are read here.
        picture->move((width() - picture->width()) / 2, (height() - picture->height()) / 2);
    }
};

std::unique_ptr<QWidget> make_vault_tooltip_shot(lorvane::tool::ScreenshotContext&) {
    return std::make_unique<VaultTooltipShot>();
}

// A tile per card that rises and lights up with its hover value.
class VaultShotTileDelegate : public QStyledItemDelegate {
public:
    // The gallery is also the QObject parent and so deletes the delegate; setItemDelegate does not
    // take ownership. The stored pointer therefore does not outlive the gallery in normal use.
    explicit VaultShotTileDelegate(lorvane::ui::VaultGallery* gallery) : QStyledItemDelegate(gallery), gallery_(gallery) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Hover values are keyed by row, and a row without an entry counts as fully at rest.
        const auto found = gallery_->hover_values().find(index.row());
        const double lift = found == gallery_->hover_values().end() ? 0 : found->second;
        const Value card = qvariant_cast<Value>(index.data(lorvane::ui::VAULT_CARD_ROLE));
        // The view uses one painter for all tiles, so the pen, brush, font and render hint set
        // here must be undone by the restore at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // A 124 by 112 cell gives a 114 by 100 tile. At lift 1 it moves up 6 pixels, which the 8
        // pixel top inset absorbs, leaving it 2 pixels below the cell's top.
        const QRectF tile = QRectF(option.rect).adjusted(5, 8, -5, -4).translated(0, -6 * lift);
        QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
        fill.setColorAt(0, QColor(0x1c, 0x2b, 0x42));
        fill.setColorAt(1, QColor(0x0e, 0x16, 0x24));
        // From lift 0 to 1 the border's alpha goes from 60 to 220 and its width from 1 to 2. Lift
        // values well above 1 would push the alpha past the 255 limit.
        painter->setPen(QPen(QColor(213, 188, 131, 60 + static_cast<int>(160 * lift)), 1 + lift));
        painter->setBrush(fill);
        painter->drawRoundedRect(tile, 9, 9);
        QFont cost(QStringLiteral("DejaVu Sans"));
        cost.setBold(true);
        cost.setPixelSize(18);
        painter->setFont(cost);
        painter->setPen(QColor(0xd7, 0xb6, 0x6f));
        painter->drawText(tile.adjusted(10, 8, -10, 0), Qt::AlignLeft | Qt::AlignTop,
                          QString::fromStdString(lorvane::text_form(card["cost"])));
        QFont name(QStringLiteral("DejaVu Sans"));
        name.setPixelSize(12);
        painter->setFont(name);
        painter->setPen(QColor(0xee, 0xf2, 0xf8));
        // The name starts below the cost and ends 24 pixels above the tile's bottom, which keeps
        // that strip free for the rarity. In a tile 100 high this leaves 42 pixels for wrapped
        // lines.
        painter->drawText(tile.adjusted(10, 34, -10, -24), Qt::AlignLeft | Qt::TextWordWrap,
                          QString::fromStdString(card["name"].as_string()));
        painter->setPen(QColor(0x91, 0xc7, 0xc9));
        name.setPixelSize(10);
        painter->setFont(name);
        // A rarity that is not a string is drawn as empty text, because as_string is called only
        // after the type check.
        painter->drawText(tile.adjusted(10, 0, -10, -8), Qt::AlignLeft | Qt::AlignBottom,
                          QString::fromStdString(lorvane::title_case(card["rarity"].is_string() ? card["rarity"].as_string() : "")));
        painter->restore();
    }
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {124, 112}; }

private:
    lorvane::ui::VaultGallery* gallery_;
};

std::unique_ptr<QWidget> make_vault_gallery_shot(lorvane::tool::ScreenshotContext&) {
    auto surface = std::make_unique<lorvane::ui::VaultSurface>();
    // The margins leave 532 by 372. Grid cells of 128 by 120 then fit four across, 512 wide, and
    // twelve cards make three rows, 360 high, so no scrolling is needed.
    surface->setFixedSize(600, 440);
    auto* layout = new QVBoxLayout(surface.get());
    layout->setContentsMargins(34, 34, 34, 34);
    auto* gallery = new lorvane::ui::VaultGallery;
    surface->setStyleSheet(lorvane::ui::application_style_sheet());
    gallery->setStyleSheet(QStringLiteral("QListWidget{background:transparent;border:0;}"));
    gallery->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gallery->setViewMode(QListView::IconMode);
    // Icon mode lets items be dragged about by default; Static keeps them in their grid cells.
    gallery->setMovement(QListView::Static);
    gallery->setResizeMode(QListView::Adjust);
    gallery->setGridSize(QSize(128, 120));
    gallery->setItemDelegate(new VaultShotTileDelegate(gallery));
    gallery->set_motion_enabled(false);
    const Value& rows = lorvane::cards::test_support::real_cards();
    for (int i = 0; i < 12; ++i) {
        // Steps of 53 spread the picks over the data, from row 1200 to row 1783, so the card list
        // needs at least 1784 rows.
        const Value& row = rows.at(static_cast<std::size_t>(1200 + 53 * i));
        auto* item = new QListWidgetItem;
        item->setData(lorvane::ui::VAULT_CARD_ROLE, QVariant::fromValue(row));
        // Owned counts run 0, 1, 2 and repeat.
        item->setData(lorvane::ui::VAULT_OWNERSHIP_ROLE, QVariant::fromValue(Value::map({{"owned", i % 3}})));
        gallery->addItem(item);
    }
    layout->addWidget(gallery);
    // The surface is shown and its events processed first, because the tile positions read below
    // are settled only after the layout has run.
    surface->show();
    QApplication::processEvents();
    const QPoint at = gallery->visualItemRect(gallery->item(1)).center();
    // Item views take mouse input on their viewport, and visualItemRect answers in viewport
    // coordinates, so the point needs mapping only for the global position.
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(gallery->viewport()->mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(gallery->viewport(), &move);
    return surface;
}

}  // namespace

LORVANE_SCREENSHOT("vault-panels", make_vault_panels_shot);
LORVANE_SCREENSHOT("vault-tooltip", make_vault_tooltip_shot);
LORVANE_SCREENSHOT("vault-gallery", make_vault_gallery_shot);
