/*
 * Cuts frames out of artwork and paints the dossier's panels, list rows, button and portraits with
 * them. A TacticalPicture holds one reading, filled on demand and shared by its copies; the
 * painting code fetches it and passes it to frame(), which draws the slices. The panel and the
 * portraits keep a plain, possibly null pointer to a TacticalView, which must outlive their use of
 * it, and ask it for classes, rows and rate text on every paint. Widget painting runs inside
 * run_guarded, while the row delegate paints directly.
 */
#include "ui/catalog/tactical/dossier_art_panels.h"

#include <QFont>
#include <QFontMetrics>
#include <QApplication>
#include <QPainter>
#include <QResizeEvent>

#include "cards/classes/class_colors.h"
#include "ui/core/slot_guard.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/theme/style.h"
#include "ui/widgets/fitted_text.h"

namespace lorvane::ui {

namespace {

QRectF art_panel_qrect(const catalog::DesignRect& r) { return {r.x, r.y, r.width, r.height}; }

catalog::DesignRect art_panel_design(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

QFont art_panel_font(int px) {
    QFont font(QStringLiteral("Georgia"));
    font.setPixelSize(px);
    return font;
}

// Fits the text in two steps. fitted_font gets the width and four fifths of the nominal size, so
// 20 pixels goes with 16; whatever is still too wide is cut with an ellipsis. The cut must be
// measured with the returned font, since that is the one drawn.
void art_panel_text(QPainter& p, const catalog::CardText& text) {
    const QRectF rect = art_panel_qrect(text.rect);
    const QString value = QString::fromStdString(text.text);
    const QFont font = fitted_font(art_panel_font(text.px), value, rect.width(), text.px * 4 / 5);
    p.setFont(font);
    p.setPen(QColor(QString::fromStdString(text.colour)));
    const QString elided = QFontMetrics(font).elidedText(value, Qt::ElideRight, static_cast<int>(rect.width()));
    p.drawText(rect, Qt::AlignCenter, elided);
}

void art_panel_piece(QPainter& p, const QPixmap& pixmap, const catalog::FramePiece& piece) {
    frame(p, pixmap, art_panel_qrect(piece.source), art_panel_qrect(piece.target), piece.margins, piece.scale,
          piece.left_crop);
}

}  // namespace

// An exception from finding or loading the file ends as a null pixmap, which frame() skips, so a
// missing asset costs the frame but not the text and icons painted over it.
QPixmap tactical_picture(std::string_view name, const std::optional<std::filesystem::path>& root) {
    try {
        return shared_pixmap_cache().from_file(package_asset(name, root).string());
    } catch (const std::exception&) {
        return {};
    }
}

// The pixmap is set from the start, so file() gives nothing and adopt() changes nothing. This
// holds for a null pixmap too, as it still counts as read.
TacticalPicture::TacticalPicture(QPixmap pixmap)
    : source_(std::make_shared<Source>(Source{.name = {}, .root = std::nullopt, .pixmap = std::move(pixmap)})) {}

// Stores the name and root alone; the picture is read on the first call to pixmap() unless adopt()
// fills it before.
TacticalPicture::TacticalPicture(std::string_view name, std::optional<std::filesystem::path> root)
    : source_(std::make_shared<Source>(Source{.name = std::string(name), .root = std::move(root), .pixmap = {}})) {}

const QPixmap& TacticalPicture::pixmap() const {
    // Allocated once and never deleted, so no QPixmap destructor runs for it at program exit, when
    // the application object may already be gone.
    static const QPixmap& none = *new QPixmap();
    if (!source_) return none;
    // The first call through any copy fills the shared source for all of them. A failed read
    // stores a null pixmap, which still counts as a value, so the file is not tried again. There
    // is no lock, and QPixmap belongs to the GUI thread, so call this there.
    if (!source_->pixmap) source_->pixmap = tactical_picture(source_->name, source_->root);
    return *source_->pixmap;
}

std::optional<std::string> TacticalPicture::file() const {
    // Once pixmap() or adopt() has filled the source, the answer is none even for a picture made
    // from a name. A caller that wants the path must ask before that.
    if (!source_ || source_->pixmap) return std::nullopt;
    try {
        return package_asset(source_->name, source_->root).string();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void TacticalPicture::adopt(const QImage& image) const {
    if (!source_ || source_->pixmap) return;
    // A null image is stored as a null pixmap instead of being left unset, so a failed background
    // read is not repeated by pixmap(). The method is const yet writes through the shared pointer,
    // so every copy sees the result. QPixmap::fromImage belongs on the GUI thread.
    source_->pixmap = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

// A class that is present but empty falls through to the selected opponent, just as a missing one
// does. With neither, the result is empty, and the painters here leave out the opposing icon.
std::string opposing_side_class(const TacticalView& view) {
    if (const auto cls = view.opposing_class(); cls && !cls->empty()) return *cls;
    if (const auto opponent = view.selected_opponent()) return cards::class_from_label(*opponent);
    return {};
}

void frame(QPainter& painter, const QPixmap& pixmap, const QRectF& source, const QRectF& target,
           const catalog::Margins& margins, qreal scale, qreal left_crop) {
    if (pixmap.isNull()) return;
    for (const catalog::SliceCell& cell :
         catalog::nine_slice(art_panel_design(source), art_panel_design(target), margins, scale, left_crop)) {
        // Slices can collapse to no area. Qt reads an empty source or target size as a request for
        // the pixmap's own extent, so such a cell would be painted as a large stray piece if it
        // were not skipped.
        if (cell.target.width <= 0 || cell.target.height <= 0 || cell.source.width <= 0 || cell.source.height <= 0) continue;
        painter.drawPixmap(art_panel_qrect(cell.target), pixmap, art_panel_qrect(cell.source));
    }
}

DossierArtPanel::DossierArtPanel(TacticalPicture skin, Kind kind, TacticalView* view, QWidget* parent)
    : QFrame(parent), skin_(std::move(skin)), kind_(kind), view_(view) {
    setFrameShape(QFrame::NoFrame);
    // The name must be set before the style sheet, which is built from objectName() and limits the
    // transparent background to the frame with that name.
    setObjectName(kind == Kind::archetypes ? QStringLiteral("dossierArchetypesPanel")
                                           : QStringLiteral("dossierMatchupCard"));
    // The frames' centres are left open over the dossier's art.
    setStyleSheet(QStringLiteral("QFrame#%1 { background: transparent; }").arg(objectName()));
}

catalog::MatchupTransform DossierArtPanel::matchup_transform() const noexcept {
    return catalog::matchup_transform(width(), height());
}

void DossierArtPanel::paintEvent(QPaintEvent*) {
    auto body = [&] {
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        if (kind_ == Kind::archetypes)
            paint_archetypes(painter);
        else
            paint_matchup(painter);
    };
    run_guarded("DossierArtPanel.paint", body);
}

void DossierArtPanel::paint_archetypes(QPainter& p) {
    // These pieces are laid out in widget pixels from the current size, with no painter transform;
    // the matchup card instead keeps fixed card units and scales the painter.
    for (const catalog::FramePiece& piece : catalog::archetypes_panel_frames(width(), height()))
        art_panel_piece(p, skin_.pixmap(), piece);
}

void DossierArtPanel::paint_matchup(QPainter& p) {
    const catalog::MatchupTransform t = matchup_transform();
    // From here on, coordinates are card units. Shifting before scaling keeps t.dx and t.dy in
    // widget pixels. The frames go first because the icons and texts lie over them.
    p.translate(t.dx, t.dy);
    p.scale(t.k, t.k);
    for (const catalog::FramePiece& piece : catalog::matchup_card_frames()) art_panel_piece(p, skin_.pixmap(), piece);
    if (view_ == nullptr) return;
    view_->paint_class_icon(p, view_->own_class(), art_panel_qrect(catalog::CARD_OWN_ICON));
    const std::string opposing = opposing_side_class(*view_);
    if (!opposing.empty()) view_->paint_class_icon(p, opposing, art_panel_qrect(catalog::CARD_OPPOSING_ICON));

    catalog::MatchupCardValues values;
    values.display_archetype = view_->display_archetype();
    values.selected_opponent = view_->selected_opponent();
    values.comparison_active = view_->comparison_active();
    // The baseline stays at 0 to 0 when no opponent is selected or the whole archetype has no row
    // for it. In the same way, a missing shown row leaves wins and losses as MatchupCardValues
    // starts them; the rate text is requested in either case.
    engine::WinLossTotal baseline{0, 0};
    if (values.selected_opponent) {
        const auto& rows = view_->lookup();
        if (const auto found = rows.find(*values.selected_opponent); found != rows.end()) {
            values.wins = found->second.wins;
            values.losses = found->second.losses;
        }
        const auto& base = view_->base_lookup();
        if (const auto found = base.find(*values.selected_opponent); found != base.end())
            baseline = {found->second.wins, found->second.losses};
    }
    values.rate = view_->rate_display(values.wins, values.losses, baseline);
    const auto texts = catalog::matchup_card_texts(values);
    // matchup_card_texts must give at least seven entries: six are painted here, and texts[6]
    // follows once the bar's fills can no longer cover it.
    for (std::size_t i = 0; i < 6; ++i) art_panel_text(p, texts[i]);
    // The bar comes after the games text, then the record.
    const catalog::ResultsBar bar = catalog::results_bar(values.wins, values.losses);
    const QRectF bar_rect = art_panel_qrect(bar.rect);
    p.setPen(Qt::NoPen);
    p.fillRect(bar_rect, QColor(12, 32, 43, 140));
    // Without games, only the dark ground shows. Otherwise red takes exactly what green leaves: a
    // bar 200 wide with a green_width of 120 gets 80 of red.
    if (bar.any_games) {
        p.fillRect(QRectF(bar_rect.x(), bar_rect.y(), bar.green_width, bar_rect.height()), QColor(0x6f, 0xbc, 0x88));
        p.fillRect(QRectF(bar_rect.x() + bar.green_width, bar_rect.y(), bar_rect.width() - bar.green_width,
                          bar_rect.height()),
                   QColor(0xbb, 0x63, 0x5a));
    }
    art_panel_text(p, texts[6]);
}

void DossierArtPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    if (kind_ != Kind::matchup || view_ == nullptr) return;
    auto body = [&] {
        DossierPublishedButton* button = view_->published();
        // The view may have no button; nothing is placed then, and a later resize tries again.
        if (button == nullptr) return;
        const catalog::PixelRect r = catalog::published_button_rect(width(), height());
        // The rectangle is measured from this panel's corner, while setGeometry counts from the
        // button's parent, so the two agree when the parent is this panel or shares its origin.
        button->setGeometry(r.x, r.y, r.width, r.height);
    };
    run_guarded("DossierArtPanel.resize", body);
}

// Builds the inactive picture from its name, which gives this delegate a reading state of its own;
// the other constructor shares the caller's.
DossierRowDelegate::DossierRowDelegate(TacticalPicture skin, QObject* parent,
                                       const std::optional<std::filesystem::path>& assets_root)
    : QStyledItemDelegate(parent),
      skin_(std::move(skin)),
      inactive_(TACTICAL_INACTIVE_PICTURE, assets_root) {}

DossierRowDelegate::DossierRowDelegate(TacticalPicture skin, TacticalPicture inactive, QObject* parent)
    : QStyledItemDelegate(parent), skin_(std::move(skin)), inactive_(std::move(inactive)) {}

void DossierRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const catalog::DesignRect target = catalog::row_frame_target(art_panel_design(QRectF(option.rect)));
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    // The saved state keeps the smoothing hint set for the frame from carrying over to the item
    // text and to rows painted later with the same painter.
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    frame(*painter, selected ? skin_.pixmap() : inactive_.pixmap(), art_panel_qrect(catalog::ROW_FRAME_SOURCE),
          art_panel_qrect(target), catalog::ROW_FRAME_MARGINS, catalog::row_frame_scale(target),
          catalog::ROW_FRAME_LEFT_CROP);
    painter->restore();
    QStyleOptionViewItem plain(option);
    // The frame already shows the selection, so these states are cleared in the copy; otherwise
    // the style could paint its own highlight or focus mark over the artwork.
    plain.state &= ~(QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus);
    // The qualified call fills in the text, font and icon from the index and bypasses an override
    // in a subclass. It must come before the wrap and elide settings, which adjust the filled
    // option.
    QStyledItemDelegate::initStyleOption(&plain, index);
    // A row is its name over its figures: a long name ends in an ellipsis on
    // its own line instead of wrapping the figures out of the row.
    plain.features &= ~QStyleOptionViewItem::WrapText;
    plain.textElideMode = Qt::ElideRight;
    const QStyle* style = plain.widget != nullptr ? plain.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &plain, painter, plain.widget);
}

DossierPublishedButton::DossierPublishedButton(QWidget* parent,
                                               const std::optional<std::filesystem::path>& assets_root)
    : DossierPublishedButton(TacticalPicture(TACTICAL_REFERENCE_PICTURE, assets_root), parent) {}

// The caption given to the base class is what paintEvent reads back through text(), so setText()
// changes what is drawn.
DossierPublishedButton::DossierPublishedButton(TacticalPicture reference, QWidget* parent)
    : QPushButton(QStringLiteral("Published decks"), parent), reference_(std::move(reference)) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Published decks"));
    // The frame's centre is left open: what lies beneath shows through, not
    // the window's background.
    setStyleSheet(QStringLiteral("background: transparent;"));
}

void DossierPublishedButton::paintEvent(QPaintEvent*) {
    auto body = [&] {
        QPainter p(this);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        // The frame scale, font and text margins all follow the height, with 56 as scale 1. At a
        // height of 84, k is 1.5: the text area starts at x 90 and is 162 narrower than the
        // button, which leaves 72 free on the right.
        const double k = height() / 56.0;
        frame(p, reference_.pixmap(), art_panel_qrect(catalog::PUBLISHED_SOURCE), QRectF(rect()), catalog::PUBLISHED_MARGINS,
              k);
        p.setFont(art_panel_font(catalog::published_text_px(k)));
        p.setPen(QColor(0xef, 0xd6, 0xa1));
        p.drawText(QRectF(60 * k, 0, width() - 108 * k, height()), Qt::AlignCenter, text());
    };
    run_guarded("DossierPublishedButton.paint", body);
}

MatchupPortraits::MatchupPortraits(TacticalView* view, QWidget* parent) : QFrame(parent), view_(view) {
    setFrameShape(QFrame::NoFrame);
}

void MatchupPortraits::paintEvent(QPaintEvent*) {
    auto body = [&] {
        // Without a view the strip stays blank, as QFrame's own painting is not called either.
        if (view_ == nullptr) return;
        QPainter p(this);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        const catalog::PortraitRects rects = catalog::portrait_rects(width(), height());
        view_->paint_class_icon(p, view_->own_class(), art_panel_qrect(rects.own));
        const std::string opposing = opposing_side_class(*view_);
        if (!opposing.empty()) view_->paint_class_icon(p, opposing, art_panel_qrect(rects.opposing));
        // paint_class_icon is handed the same painter, so the font and pen for the letters are set
        // after the icons.
        p.setFont(art_panel_font(14));
        p.setPen(QColor(0xe9, 0xcd, 0x8b));
        p.drawText(art_panel_qrect(rects.vs), Qt::AlignCenter, QStringLiteral("VS"));
    };
    run_guarded("MatchupPortraits.paint", body);
}

}  // namespace lorvane::ui
