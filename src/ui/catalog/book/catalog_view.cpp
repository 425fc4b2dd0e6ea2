/*
 * Builds the widgets of the catalog book page and fills them from models worked out elsewhere.
 * User actions leave as signals such as classRequested or variantRequested, and the set_..._model
 * methods bring the answers back into the same widgets. The hidden class and archetype combo boxes
 * hold the current choice: chips, arrow buttons and open_archetype move the archetype box, and the
 * chips then take their checked state from it. Refilling a box is done with its signals blocked,
 * so a model update does not come back as a new request. The operations near the end go to the
 * attached controller, so attach_controller must run before them.
 */
#include "ui/catalog/book/catalog_view.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/error.h"
#include "base/rounding.h"
#include "base/text.h"
#include "cards/metadata/card_collection.h"
#include "contract/timeline.h"
#include "engine/catalog/recorded_results.h"
#include "features/catalog/book/book_geometry.h"
#include "features/catalog/book/parchment_ink.h"
#include "publications/archetype_labels.h"
#include "ui/advisor/card_preview_popup.h"
#include "ui/advisor/rows/track_deck_button.h"
#include "ui/canvas/window_geometry.h"
#include "ui/catalog/book/catalog_scene.h"
#include "ui/catalog/dossier/manual_controls.h"
#include "ui/catalog/dossier/matchup_dossier.h"
#include "ui/collection/card_data_signals.h"
#include "ui/core/slot_guard.h"
#include "ui/core/value_metatype.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/theme/style.h"
#include "ui/widgets/class_icons.h"
#include "ui/widgets/help_controls.h"

namespace lorvane::ui {
namespace {

// QColor::name() gives the "#rrggbb" form, which fits both a style sheet and the QColor string
// constructor. For example, the ink (120, 92, 52) becomes "#785c34".
QString ink_name(catalog::Rgb ink) { return QColor(ink.r, ink.g, ink.b).name(); }

// The card list's page: its ruled lines run in the gaps between the rows of
// bubbles, so the names written under the bubbles sit clear of them.
class RuledCardList : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        auto body = [this] {
            // The inset is at least 3 px on both sides, so a page 8 px wide would leave a line of
            // 2 px, and one narrower than 6 px would have its end points the wrong way round.
            if (width() <= 8) return;
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor(120, 92, 52, 80), 2));
            // The inset is two percent of the width but never under 3 px: a page 400 px wide gets
            // 8 px, while one 100 px wide would get 2 px and is raised to 3.
            const double inset = std::max(3.0, width() * 0.02);
            for (const double y : catalog::card_list_rules(height()))
                painter.drawLine(QPointF(inset, y), QPointF(width() - inset, y));
        };
        run_guarded("RuledCardList.paint", body);
    }
};

// The deck title in the class accent, darkened until it reads on the parchment.
QString title_style(const std::string& accent) {
    // An empty accent takes a fixed reddish colour, so a page without an entry still has a title
    // style. The chosen colour is then passed through ink_against with the header parchment, and
    // the result, not the raw accent, goes into the sheet.
    const catalog::Rgb given = catalog::parse_rgb(accent.empty() ? "#dc5c59" : accent.c_str());
    return QStringLiteral("background:transparent;color:%1;font-size:20px;font-weight:600;font-family:Bahnschrift;")
        .arg(ink_name(catalog::ink_against(given, catalog::PARCHMENT_HEADER)));
}

// Shared by the page and the revision dialog. The rules with a # pick widgets by object name, so
// catalogPrimary and catalogConstellation must match the setObjectName calls below. The combo box
// arrow is switched off because CatalogFilter draws its own; a plain combo box under this sheet
// needs its arrow given back, as show_revision_model does.
constexpr const char* CATALOG_BOOK_STYLE =
    "QWidget{background:transparent;}"
    "QComboBox,QLineEdit{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #17273a,stop:1 #101d2d);"
    "border:1px solid #354a62;border-radius:8px;padding:7px 10px;color:#dce4ee;}"
    "QComboBox{padding-right:28px;}"
    "QComboBox::drop-down{width:25px;border:0;}QComboBox::down-arrow{image:none;}"
    "QComboBox:hover,QLineEdit:focus{border-color:#69809a;}"
    "QComboBox QAbstractItemView{background:#142236;color:#e3eaf3;selection-background-color:#2b4059;}"
    "QPushButton{background:#192a3e;border:1px solid #465772;border-radius:8px;padding:5px 10px;color:#cdd8e7;}"
    "QPushButton:hover{background:#263c53;border-color:#938264;color:#f0dfba;}"
    "QPushButton#catalogPrimary{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #958258,stop:1 #5e523a);"
    "border-color:#b59b65;color:#fff0cf;font-weight:600;}"
    "QPushButton#catalogPrimary:hover{background:#8c7852;}"
    "QScrollArea{border:0;}"
    "QScrollBar:vertical{width:5px;margin:3px 0 3px 0;background:transparent;border:0;}"
    "QScrollBar::handle:vertical{background:#40526b;border-radius:2px;min-height:28px;}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}"
    "QFrame#catalogDeckManual QPushButton{background:#162538;border:1px solid #a47e43;border-radius:5px;"
    "color:#edd6a4;font-family:Bahnschrift;}"
    "QFrame#catalogDeckManual QPushButton:hover{background:#27364a;border-color:#d0aa60;color:#fff0c1;}"
    "QFrame#catalogDeckManual QPushButton#catalogPrimary{background:#17263a;border-color:#b49052;color:#f2d49a;}"
    "QFrame#catalogDeckManual QScrollBar::handle:vertical{background:#aa8651;}"
    "QPushButton#catalogConstellation{background:transparent;border:1px solid transparent;border-radius:8px;"
    "padding:0;}"
    "QPushButton#catalogConstellation:hover,QPushButton#catalogConstellation:checked{"
    "background:rgba(230,195,100,35);border:1px solid #b99a58;}";

// A string_view need not end in a zero byte, so its length is passed along with the pointer. The
// bytes are read as UTF-8.
QString book_text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Strings pass unchanged, null becomes empty text, and other values go through text_form, so a
// numeric cost or copy count can be drawn the same way as a name.
QString book_value_text(const Value& value) {
    if (value.is_string()) return QString::fromStdString(value.as_string());
    if (value.is_null()) return {};
    return QString::fromStdString(text_form(value));
}

// Anything that is not a sequence gives one shared empty list, so callers can loop without
// checking the type first. The result is a reference, so the value must stay alive while the loop
// runs.
const Value::Items& book_items(const Value& value) {
    static const Value::Items none;
    return value.is_sequence() ? value.items() : none;
}

// The size is in pixels, not points, because the text goes into boxes measured in pixels, and a
// point size would grow or shrink with the screen's resolution setting.
QFont book_font(const char* family, int px, bool bold = false) {
    QFont font{QString::fromLatin1(family)};
    font.setPixelSize(px);
    font.setBold(bold);
    return font;
}

// Empties a layout so it can be filled again. Widgets are hidden at once because deleteLater
// leaves them alive until the event loop runs, and they would otherwise show among the new ones.
// takeAt hands over the layout item, so it is deleted here. Widgets inside a nested layout are not
// reached; the two grids cleared with this function hold their widgets directly.
void book_clear_layout(QLayout* layout) {
    if (layout == nullptr) return;
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

}  // namespace

namespace book {

// The colour goes into the style sheet as text, so it must be in a form that style sheets accept,
// such as "#d5bc83". A label made without a parent gets one when it is added to a layout that is
// installed on a widget.
QLabel* label(const QString& text, const QString& colour, int px, QWidget* parent) {
    auto* made = new QLabel(text, parent);
    made->setWordWrap(true);
    made->setStyleSheet(QStringLiteral("background:transparent;color:%1;font-size:%2px;").arg(colour).arg(px));
    return made;
}

// ManaCurve

ManaCurve::ManaCurve(QWidget* parent) : QWidget(parent) {
    // A default height, which build_deck_page replaces with 72. Painting works from the actual
    // height, so the bars follow either value.
    setFixedHeight(68);
    setAccessibleName(QStringLiteral("Mana curve"));
}

// Takes the counts as given and does not compare them with the cards; use set_cards to have them
// computed from the list. update() only schedules a repaint, so several calls in a row need not
// paint several times.
void ManaCurve::set_model(const engine::ManaCounts& counts, const Value& cards) {
    counts_ = counts;
    cards_ = cards;
    update();
}

void ManaCurve::set_cards(const Value& cards) { set_model(engine::catalog_mana_counts(cards), cards); }

// The bar geometry is worked out again at each paint from the counts and the current size. Nothing
// is cached, so a resize needs no extra step to keep the bars right.
void ManaCurve::paintEvent(QPaintEvent*) {
    auto body = [this] {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(book_font("Bahnschrift", 10));
        const catalog::CurveLayout layout = catalog::mana_curve_bars(counts_, width(), height());
        painter.setPen(QPen(QColor(QStringLiteral("#41576a")), 1));
        painter.drawLine(QPointF(3, layout.baseline), QPointF(width() - 3, layout.baseline));
        for (const catalog::CurveBar& bar : layout.bars) {
            // An empty bar is left out because its outline would still show as a thin line on the
            // baseline. Its count and label are drawn all the same, so the axis stays complete.
            if (bar.bar.height > 0) {
                const QRectF r(bar.bar.x, bar.bar.y, bar.bar.width, bar.bar.height);
                QLinearGradient fill(r.topLeft(), r.bottomLeft());
                fill.setColorAt(0, QColor(QStringLiteral("#91c2d0")));
                fill.setColorAt(0.35, QColor(QStringLiteral("#648fa2")));
                fill.setColorAt(1, QColor(QStringLiteral("#304c61")));
                painter.setBrush(fill);
                painter.setPen(QPen(QColor(QStringLiteral("#7798ab")), 0.7));
                painter.drawRoundedRect(r, 3, 3);
            }
            painter.setPen(QColor(ink_name(catalog::INK)));
            painter.drawText(QRectF(bar.count_box.x, bar.count_box.y, bar.count_box.width, bar.count_box.height),
                             Qt::AlignCenter, QString::number(bar.count));
            painter.setPen(QColor(ink_name(catalog::INK_SOFT)));
            painter.drawText(QRectF(bar.label_box.x, bar.label_box.y, bar.label_box.width, bar.label_box.height),
                             Qt::AlignCenter, QString::fromStdString(bar.label));
        }
    };
    run_guarded("ManaCurve.paint", body);
}

// GoldCard

GoldCard::GoldCard(Value card, cards::HearthstoneJsonCache& cache, CardDataSignals* signals, CardPreviewPopup* popup,
                   QWidget* parent)
    : QWidget(parent), card_(std::move(card)), cache_(cache), popup_(popup) {
    // The id is kept as plain text because it names the art file, goes into the art request and is
    // compared with the id of each arrival. It is empty when the card has a null id, and load_art
    // then does nothing.
    id_ = book_value_text(card_["card_id"]).toStdString();
    setFixedHeight(35);
    setMinimumWidth(105);
    setMouseTracking(true);
    setAccessibleName(book_value_text(card_["name"]) + QStringLiteral(", mana ") + book_value_text(card_["cost"]) +
                      QStringLiteral(", ") + book_value_text(card_["copies"]) + QStringLiteral(" copies"));
    // Without the signals object the row still shows art that is already on disk, but it will not
    // change when a picture arrives later.
    if (signals != nullptr) {
        watch_art_arrivals(*signals);
        // The signal reports the art of any card, so other ids are dropped. The reload passes
        // false: if the file that arrived cannot be read, the row stays without a picture instead
        // of asking again, which could go round in a loop.
        connect(signals, &CardDataSignals::art_ready, this, guarded("GoldCard.art", [this](const QString& id, const QString&) {
                    if (id.toStdString() != id_) return;
                    load_art(false);
                    update();
                }));
    }
    // Comes after the connection, so an answer to this request cannot arrive before the row is
    // listening.
    load_art(true);
}

// Takes the picture from the shared pixmap cache if its file exists and can be decoded. Otherwise
// it requests the picture when ask is true and leaves art_ as it was. The constructor asks; the
// arrival handler does not.
void GoldCard::load_art(bool ask) {
    if (id_.empty()) return;
    const std::optional<QPixmap> file = shared_pixmap_cache().existing_file(cache_.art_path(id_).string());
    if (file && !file->isNull()) {
        art_ = *file;
    } else if (ask) {
        (void)cache_.request_art(id_);
    }
}

void GoldCard::enterEvent(QEnterEvent* event) {
    auto body = [this] {
        if (!popup_) return;
        const std::filesystem::path path = cache_.art_path(id_);
        std::error_code error;
        std::optional<std::filesystem::path> art;
        // The form with an error code returns false when the lookup fails instead of throwing, so
        // the preview still opens, just without a picture path.
        if (std::filesystem::is_regular_file(path, error)) art = path;
        popup_->show_card(card_, art, mapToGlobal(rect().topRight()));
    };
    run_guarded("GoldCard.enter", body);
    QWidget::enterEvent(event);
}

void GoldCard::leaveEvent(QEvent* event) {
    auto body = [this] {
        if (popup_) popup_->hide_preview();
    };
    run_guarded("GoldCard.leave", body);
    QWidget::leaveEvent(event);
}

void GoldCard::paintEvent(QPaintEvent*) {
    auto body = [this] {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The border is 1.5 px wide and centred on this rectangle's edge, so it reaches 0.75 px
        // outwards. The 1 px inset keeps that part inside the widget, where it is not cut off.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        QPainterPath shape;
        shape.addRoundedRect(r, 4, 4);
        // The clip rounds the corners of the background, the art and the shade. It is undone by
        // restore() before the border is drawn, or the outer half of the border would be cut away.
        painter.save();
        painter.setClipPath(shape);
        painter.fillRect(r, QColor(QStringLiteral("#182434")));
        if (!art_.isNull()) {
            // Takes the part of the picture from 18 to 52 percent of its height, over the full
            // width. For art 100 px high that is y 18 to 52. The strip is stretched over the row,
            // so its proportions change with the row's width.
            const QRectF band(0, 0.18 * art_.height(), art_.width(), 0.34 * art_.height());
            painter.drawPixmap(r, art_, band);
        }
        // Darkest on the left behind the cost and the start of the name, lightest at three
        // quarters of the width, and dark again on the right behind the copies, so the text stays
        // readable over bright art.
        QLinearGradient shade(r.topLeft(), r.topRight());
        shade.setColorAt(0, QColor(8, 15, 26, 245));
        shade.setColorAt(0.75, QColor(8, 15, 26, 130));
        shade.setColorAt(1, QColor(8, 15, 26, 220));
        painter.fillRect(r, shade);
        painter.restore();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(QStringLiteral("#d7b365")), 1.5));
        painter.drawRoundedRect(r, 4, 4);
        painter.setPen(QColor(QStringLiteral("#c6e9ff")));
        painter.drawText(QRectF(3, 0, 25, height()), Qt::AlignCenter, book_value_text(card_["cost"]));
        // The cost above is drawn in the widget's own font. From here on the 11 px font stays set,
        // so it also applies to the copies.
        QFont name_font = painter.font();
        name_font.setPixelSize(11);
        painter.setFont(name_font);
        painter.setPen(QColor(QStringLiteral("#fff5de")));
        // The name starts at x 30 and the copies box at width - 29, so a room of width - 62 leaves
        // a gap of 3 px between them. At the minimum width of 105 the name has 43 px. The lower
        // bound of 0 keeps the room from going negative.
        const int room = std::max(0, width() - 62);
        painter.drawText(QRectF(30, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(name_font).elidedText(book_value_text(card_["name"]), Qt::ElideRight, room));
        painter.setPen(QColor(QStringLiteral("#eacb86")));
        painter.drawText(QRectF(width() - 3 - 26, 0, 26, height()), Qt::AlignCenter,
                         QStringLiteral("\u00d7") + book_value_text(card_["copies"]));
    };
    run_guarded("GoldCard.paint", body);
}

// ArchetypeChoices

ArchetypeChoices::ArchetypeChoices(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Archetypes"));
}

// Replaces the chips with one for each entry, in entry order. A missing caption falls back to the
// entry's name, so captions may be shorter than entries. The new chips start unchecked; the caller
// marks the current one with set_selected.
void ArchetypeChoices::set_model(const Value& entries, const std::vector<std::string>& captions) {
    for (ManualChoice* chip : chips_) {
        chip->hide();
        // deleteLater keeps an old chip alive until control is back in the event loop, so a
        // rebuild set off by a chip's own click does not destroy the sender in the middle of its
        // signal.
        chip->deleteLater();
    }
    chips_.clear();
    const QFontMetrics metrics(book_font("Bahnschrift", 10));
    int position = 0;
    for (const Value& entry : book_items(entries)) {
        const QString caption = static_cast<std::size_t>(position) < captions.size()
                                    ? QString::fromStdString(captions[static_cast<std::size_t>(position)])
                                    : book_value_text(entry["name"]);
        auto* chip = new ManualChoice(caption, this);
        chip->setCheckable(true);
        chip->outlined = true;
        chip->scale = 1.0;
        chip->setAccessibleName(QStringLiteral("Select deck: ") + book_value_text(entry["name"]));
        chip->setFixedSize(catalog::chip_width(metrics.horizontalAdvance(caption)), 25);
        // The position is captured by value because the loop goes on changing it. It is the
        // entry's index in the list, which set_class_model also uses as the row in the archetype
        // box.
        connect(chip, &QPushButton::clicked, this,
                guarded("ArchetypeChoices.chip", [this, position](bool) { Q_EMIT selected(position); }));
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        chip->show();
        chips_.push_back(chip);
        ++position;
    }
    // New chips do not cause a resize event for this widget, so they have to be placed here;
    // otherwise they would all lie at the top left corner.
    arrange();
}

// Builds the captions from each entry's name and class, for callers that have no ready captions,
// then follows the same path as set_model.
void ArchetypeChoices::set_entries(const Value& entries) {
    std::vector<std::string> captions;
    for (const Value& entry : book_items(entries)) {
        captions.push_back(publications::presentation_name(book_value_text(entry["name"]).toStdString(),
                                                           book_value_text(entry["cls"]).toStdString()));
    }
    set_model(entries, captions);
}

// Checks the chip at the position and unchecks the others. A position outside the list, such as
// the -1 of an empty combo box, leaves no chip checked.
void ArchetypeChoices::set_selected(int position) {
    for (std::size_t i = 0; i < chips_.size(); ++i) chips_[i]->setChecked(static_cast<int>(i) == position);
}

// Lays the chips out for the current width. The flow must return one rectangle for each size
// passed in, in the same order, because the results are matched by index. Only the positions are
// used; the chips keep their fixed sizes. The minimum height makes the surrounding scroll area
// scroll when the rows do not fit.
void ArchetypeChoices::arrange() {
    std::vector<catalog::ChipSize> sizes;
    for (ManualChoice* chip : chips_) sizes.push_back({chip->width(), chip->height()});
    const catalog::ChipFlow flow = catalog::chip_flow(sizes, width());
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        const catalog::PixelRect& r = flow.rects[i];
        chips_[i]->move(r.x, r.y);
    }
    setMinimumHeight(flow.height);
}

void ArchetypeChoices::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    auto body = [this] { arrange(); };
    run_guarded("ArchetypeChoices.resize", body);
}

// CatalogFilter

CatalogFilter::CatalogFilter(QWidget* parent) : CanvasSelect(parent) {}

void CatalogFilter::paintEvent(QPaintEvent* event) {
    // The base class paints first, so the chevron lies on top of the box.
    CanvasSelect::paintEvent(event);
    auto body = [this] {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor(QStringLiteral("#d7bf87")), 1.4);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // The chevron is centred 16 px from the right edge, at half the height. In a box of 120 by
        // 28 the centre is (104, 14), and the line runs from (100, 12) down to (104, 16) and up to
        // (108, 12).
        const double x = width() - 16;
        const double y = height() / 2.0;
        const QPointF points[3] = {{x - 4, y - 2}, {x, y + 2}, {x + 4, y - 2}};
        painter.drawPolyline(points, 3);
    };
    run_guarded("CatalogFilter.paint", body);
}

BookSurface::BookSurface(QWidget* parent) : NavyPanel(parent) {}

}  // namespace book

// CatalogView

CatalogView::CatalogView(cards::HearthstoneJsonCache& art_cache, CardDataSignals* art_signals,
                         CardPreviewPopup& popup, QWidget* parent)
    : CatalogPage(parent), art_cache_(art_cache), art_signals_(art_signals), popup_(&popup) {
    ensure_catalog_fonts();
    load_manual_fonts();
    setObjectName(QStringLiteral("catalogBook"));
    setAccessibleName(QStringLiteral("Catalog book"));
    build();
}

CatalogView::~CatalogView() {
    // The dialog's parent comes from native_dialog_parent and need not be this view, so it is not
    // left to the parent to delete. Closing does not free it, since delete-on-close is switched
    // off, hence the explicit delete.
    if (diff_dialog_) {
        diff_dialog_->close();
        delete diff_dialog_.data();
    }
}

void CatalogView::build() {
    setMinimumHeight(715);
    setStyleSheet(QString::fromLatin1(CATALOG_BOOK_STYLE));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(6);

    cover_ = new MerchantCover(this);
    edition_picker_ = new EditionSpineButton();
    edition_picker_->setAccessibleName(QStringLiteral("Open latest Hearthstone Archetypes book"));
    extended_picker_ = new EditionSpineButton();
    extended_picker_->book_title = QStringLiteral("Published Decks");
    extended_picker_->edition_skin = scene_asset(EXTENDED_SPINE_SKIN);
    extended_picker_->setAccessibleName(QStringLiteral("Open latest published deck lists"));
    cover_->attach_edition_picker(edition_picker_);
    cover_->attach_extended_picker(extended_picker_);
    connect(edition_picker_, &QPushButton::clicked, this,
            guarded("CatalogView.archetypes book", [this](bool) { Q_EMIT bookRequested(QStringLiteral("archetypes")); }));
    connect(extended_picker_, &QPushButton::clicked, this,
            guarded("CatalogView.extended book", [this](bool) { Q_EMIT bookRequested(QStringLiteral("extended")); }));
    root->addWidget(cover_);

    auto* panels = new QHBoxLayout();
    panels->setSpacing(11);
    // The stretch factors 53 and 30 share the width only until fit_matchup_panel gives the matchup
    // panel a fixed width. After that the deck page takes whatever is left.
    panels->addWidget(build_deck_page(), 53);
    matchup_panel_ = new QWidget(this);
    matchup_panel_->setObjectName(QStringLiteral("catalogMatchupPanel"));
    matchup_panel_->setMinimumWidth(310);
    auto* matchup = new QVBoxLayout(matchup_panel_);
    matchup->setContentsMargins(0, 0, 0, 0);
    dossier_ = new MatchupDossier(matchup_panel_);
    dossier_->fit_width = true;
    matchup->addWidget(dossier_);
    // The signal carries no text, so whoever handles it reads the current query from search().
    connect(dossier_->search(), &QLineEdit::textChanged, this,
            guarded("CatalogView.search", [this](const QString&) { Q_EMIT opponentFilterRequested(); }));
    panels->addWidget(matchup_panel_, 30);
    root->addLayout(panels, 1);

    // The hidden filter row: the class and archetype selectors and the
    // differences button.
    auto* hidden = new QWidget(this);
    // Hidden, but still in use: these boxes hold the class and the archetype that the visible
    // bookmarks, chips and arrow buttons work with. Removing the row would take away the page's
    // record of the current selection.
    hidden->hide();
    auto* row = new QHBoxLayout(hidden);
    auto* class_label = book::label(QStringLiteral("Class"), QStringLiteral("#d5bc83"), 11, hidden);
    row->addWidget(class_label);
    class_select_ = new CatalogSelect(hidden);
    class_select_->setProperty("spineTone", QStringLiteral("wine"));
    for (const std::string_view cls : contract::CLASS_NAMES) {
        // The class key is stored as item data, and both set_class_model and the signal below use
        // that key, so the visible caption can change without breaking the lookup.
        class_select_->addItem(QIcon(class_icon_pixmap(cls)), QString::fromStdString(title_case(cls)),
                               book_text(cls));
    }
    row->addWidget(class_select_);
    row->addWidget(book::label(QStringLiteral("Archetype"), QStringLiteral("#d5bc83"), 11, hidden));
    archetype_ = new CatalogSelect(hidden);
    archetype_->setProperty("spineTone", QStringLiteral("teal"));
    row->addWidget(archetype_);
    differences_ = new QPushButton(QStringLiteral("Check differences"), hidden);
    differences_->setObjectName(QStringLiteral("catalogPrimary"));
    differences_->setEnabled(false);
    row->addWidget(differences_);
    // Connected after the classes are added, because the first item put into an empty combo box
    // moves its index from -1 to 0 and would ask for a class while the page is still being built.
    connect(class_select_, &QComboBox::currentIndexChanged, this, guarded("CatalogView.class", [this](int index) {
                if (index >= 0) Q_EMIT classRequested(class_select_->itemData(index).toString());
            }));
    // Unlike the class handler, this one passes every index on, so a receiver must be ready for -1
    // when the box has no current item.
    connect(archetype_, &QComboBox::currentIndexChanged, this,
            guarded("CatalogView.archetype", [this](int index) { Q_EMIT archetypeRequested(index); }));
    connect(differences_, &QPushButton::clicked, this,
            guarded("CatalogView.differences", [this](bool) { Q_EMIT revisionRequested(); }));
}

QWidget* CatalogView::build_deck_page() {
    deck_panel_ = new ParchmentPanel(this);
    deck_panel_->setMinimumWidth(360);
    auto* column = new QVBoxLayout(deck_panel_);
    column->setContentsMargins(30, 32, 30, 23);
    column->setSpacing(8);

    // Bookmarks, placed by the panel.
    auto* bar = new QWidget(deck_panel_);
    bar->setObjectName(QStringLiteral("catalogBookmarks"));
    bar->setFixedHeight(60);
    auto* marks = new QHBoxLayout(bar);
    marks->setContentsMargins(0, 0, 0, 0);
    marks->setSpacing(2);
    marks->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (const std::string_view cls : catalog::BOOKMARKS) {
        auto* mark = new ManualChoice(QString(), bar);
        mark->setCheckable(true);
        // set_class_model reads this optional without testing it, so a bookmark added to
        // bookmarks_ must have its class set.
        mark->deck_class = std::string(cls);
        mark->class_icon = class_icon_pixmap(cls);
        mark->setFixedSize(40, 58);
        const QString name = QString::fromStdString(catalog::class_bookmark_name(cls));
        mark->setAccessibleName(QStringLiteral("Deck class: ") + name);
        explain(*mark, name, QStringLiteral("Browse the catalog decks for this class."));
        const QString key = book_text(cls);
        connect(mark, &QPushButton::clicked, this,
                guarded("CatalogView.bookmark", [this, key](bool) { Q_EMIT classRequested(key); }));
        marks->addWidget(mark);
        bookmarks_.push_back(mark);
    }
    deck_panel_->set_bookmark_bar(bar);
    // The bookmark bar is not part of this column, so the gap has to keep the header row clear of
    // it. With the top margin of 32 it leaves 76 px above the header.
    column->addSpacing(44);

    period_ = new book::CatalogFilter(deck_panel_);
    period_->setAccessibleName(QStringLiteral("Catalog publication period"));
    for (const auto& [caption, key] : {std::pair{"Past 24 hours", "24h"}, std::pair{"Last 3 days", "3d"},
                                       std::pair{"Expansion", "expansion"}}) {
        period_->addItem(QString::fromUtf8(caption), QString::fromLatin1(key));
    }
    // Row 1 is "Last 3 days". It is chosen before the handler is connected, so the default does
    // not go out as a request. The signal carries the row and not the key, so changing the order
    // of the rows changes what the receiver gets.
    period_->setCurrentIndex(1);
    deck_panel_->set_period_picker(period_);
    rank_ = new book::CatalogFilter(deck_panel_);
    rank_->setAccessibleName(QStringLiteral("Catalog minimum rank"));
    for (const engine::recorded::Choice& choice : engine::recorded::GLOBAL_RANKS) {
        rank_->addItem(book_text(choice.caption), book_text(choice.key));
    }
    // Starts on the second rank of the list, again before the handler is connected, so building
    // the page asks for nothing.
    rank_->setCurrentIndex(1);
    deck_panel_->set_rank_picker(rank_);
    connect(period_, &QComboBox::currentIndexChanged, this,
            guarded("CatalogView.period", [this](int row) { Q_EMIT periodRequested(row); }));
    connect(rank_, &QComboBox::currentIndexChanged, this,
            guarded("CatalogView.rank", [this](int row) { Q_EMIT rankRequested(row); }));

    // Header row.
    auto* header = new QHBoxLayout();
    header->setSpacing(9);
    auto* identity = new ParchmentInset(deck_panel_);
    identity->setFixedHeight(156);
    // The header row anchors the parchment's header zone and ends the
    // bookmark band above it, so the band never runs under the deck's title.
    deck_panel_->set_header_frame(identity);
    auto* identity_row = new QHBoxLayout(identity);
    identity_row->setContentsMargins(12, 8, 12, 8);
    identity_row->setSpacing(9);
    auto* icon = new ClassIconLabel(&art_cache_, "ROGUE", identity);
    icon->setFixedSize(62, 62);
    class_icon_ = icon;
    identity_row->addWidget(icon, 0, Qt::AlignTop);
    auto* facts = new QVBoxLayout();
    facts->setSpacing(2);
    auto* title_row = new QHBoxLayout();
    title_ = new QLabel(QStringLiteral("No catalog loaded"), identity);
    title_->setWordWrap(true);
    title_->setStyleSheet(title_style({}));
    title_row->addWidget(title_, 1, Qt::AlignTop);
    auto* dust = new QLabel(identity);
    dust->setFixedSize(22, 22);
    const QPixmap dust_art = scene_asset("arcane_dust.png");
    if (!dust_art.isNull()) dust->setPixmap(dust_art.scaled(22, 22, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    dust->setToolTip(QStringLiteral("Arcane Dust crafting cost for this deck"));
    title_row->addWidget(dust, 0, Qt::AlignTop);
    cost_ = new QLabel(QStringLiteral("\u2014"), identity);
    cost_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cost_->setStyleSheet(
        QStringLiteral("background:transparent;color:%1;font-size:12px;").arg(ink_name(catalog::INK_GILT)));
    title_row->addWidget(cost_, 0, Qt::AlignTop);
    facts->addLayout(title_row);
    anchor_ = new QLabel(identity);
    anchor_->setTextFormat(Qt::RichText);
    // With external links off, a click is reported through linkActivated instead of being opened
    // by Qt. The handler ignores the link's own address and uses anchor_target_, which
    // set_entry_model keeps in step with the text.
    anchor_->setOpenExternalLinks(false);
    anchor_->setStyleSheet(
        QStringLiteral("background:transparent;color:%1;font-size:11px;").arg(ink_name(catalog::INK_GILT)));
    anchor_->hide();
    connect(anchor_, &QLabel::linkActivated, this, guarded("CatalogView.anchor", [this](const QString&) {
                if (!anchor_target_.empty()) Q_EMIT anchorRequested(QString::fromStdString(anchor_target_));
            }));
    facts->addWidget(anchor_);
    auto* curve_frame = new QWidget(identity);
    // Of the 88 px, 3 go to the top margin and 72 to the curve, which leaves 13 px for the line
    // with the average.
    curve_frame->setFixedHeight(88);
    auto* curve_column = new QVBoxLayout(curve_frame);
    curve_column->setContentsMargins(0, 3, 0, 0);
    curve_column->setSpacing(0);
    average_ = new QLabel(QStringLiteral("Avg \u2014"), curve_frame);
    average_->setAlignment(Qt::AlignRight);
    average_->setStyleSheet(
        QStringLiteral("background:transparent;color:%1;font-size:10px;").arg(ink_name(catalog::INK_SOFT)));
    curve_column->addWidget(average_);
    curve_ = new book::ManaCurve(curve_frame);
    curve_->setFixedHeight(72);
    curve_column->addWidget(curve_);
    facts->addWidget(curve_frame);
    facts->addStretch(1);
    identity_row->addLayout(facts, 1);
    header->addWidget(identity, 1);

    auto* choices = new ParchmentInset(deck_panel_);
    choices->setFixedHeight(156);
    auto* choice_column = new QVBoxLayout(choices);
    choice_column->setContentsMargins(12, 7, 12, 7);
    choice_column->setSpacing(4);
    auto* heading_row = new QHBoxLayout();
    heading_ = new QLabel(QStringLiteral("ARCHETYPES"), choices);
    heading_->setStyleSheet(
        QStringLiteral("background:transparent;color:%1;font-size:10px;").arg(ink_name(catalog::INK_SOFT)));
    heading_row->addWidget(heading_, 1);
    heading_row->addWidget(new HelpButton(
        QStringLiteral("Catalogs"),
        QStringLiteral("Choose a class and archetype to inspect a published deck. Editions preserve saved lists; "
                       "matchup estimates use current evidence."),
        QString(), choices));
    choice_column->addLayout(heading_row);
    auto* chip_scroll = new QScrollArea(choices);
    // The scroll area gives the chips its own width, their resize handler lays them out for it,
    // and the minimum height they then set decides whether it scrolls vertically.
    chip_scroll->setWidgetResizable(true);
    chip_scroll->setFrameShape(QFrame::NoFrame);
    chip_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chip_scroll->viewport()->setAutoFillBackground(false);
    chips_ = new book::ArchetypeChoices();
    chip_scroll->setWidget(chips_);
    choice_column->addWidget(chip_scroll, 1);
    connect(chips_, &book::ArchetypeChoices::selected, this,
            guarded("CatalogView.chip", [this](int position) { choose_archetype(position); }));

    strip_ = new QWidget(choices);
    auto* strip = new QHBoxLayout(strip_);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(0);
    for (const std::string_view cls : CONSTELLATION_STRIP) {
        auto* button = new QPushButton(strip_);
        button->setObjectName(QStringLiteral("catalogConstellation"));
        button->setCheckable(true);
        button->setFixedHeight(40);
        button->setMinimumWidth(0);
        // With this policy and no minimum width, the buttons share the strip equally and can
        // become narrower than their 36 px icons would otherwise allow.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        button->setIconSize(QSize(36, 36));
        button->setIcon(constellation_icon(cls, true));
        button->setEnabled(false);
        button->setAccessibleName(QString::fromStdString(title_case(cls)) + QStringLiteral(" constellation"));
        const QString key = book_text(cls);
        connect(button, &QPushButton::clicked, this,
                guarded("CatalogView.constellation", [this, key](bool) { Q_EMIT constellationRequested(key); }));
        strip->addWidget(button, 1);
        // The order must stay that of CONSTELLATION_STRIP, because set_variant_model finds a
        // button's class by its index.
        constellations_.push_back(button);
    }
    choice_column->addWidget(strip_);
    variant_picker_ = new book::CatalogFilter(choices);
    variant_picker_->setFixedHeight(28);
    variant_picker_->setAccessibleName(QStringLiteral("Published deck variant"));
    connect(variant_picker_, &QComboBox::currentIndexChanged, this,
            guarded("CatalogView.variant", [this](int row) { Q_EMIT variantRequested(row); }));
    choice_column->addWidget(variant_picker_);
    strip_->hide();
    variant_picker_->hide();
    header->addWidget(choices, 1);
    column->addLayout(header);

    // Card list.
    card_scroll_ = new QScrollArea(deck_panel_);
    card_scroll_->setWidgetResizable(true);
    card_scroll_->setFrameShape(QFrame::NoFrame);
    card_scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    card_scroll_->viewport()->setAutoFillBackground(false);
    auto* grid_host = new RuledCardList();
    grid_host->setObjectName(QStringLiteral("catalogCardGrid"));
    card_grid_ = new QGridLayout(grid_host);
    card_grid_->setContentsMargins(catalog::CARD_GRID_MARGIN, catalog::CARD_GRID_MARGIN, catalog::CARD_GRID_MARGIN,
                                   catalog::CARD_GRID_MARGIN);
    card_grid_->setHorizontalSpacing(6);
    card_grid_->setVerticalSpacing(catalog::CARD_GRID_ROW_SPACING);
    // Keeps the rows together at the top. Without it, a short deck in a tall page would have its
    // rows spread over the whole height.
    card_grid_->setAlignment(Qt::AlignTop);
    // Equal stretch on all the columns, empty ones included, keeps the bubbles the same width even
    // when a row is not full.
    for (int i = 0; i < catalog::GRID_COLUMNS; ++i) card_grid_->setColumnStretch(i, 1);
    card_scroll_->setWidget(grid_host);
    column->addWidget(card_scroll_, 1);

    // Navigation.
    auto* nav = new QHBoxLayout();
    auto* previous = new QPushButton(QStringLiteral("\u2039"), deck_panel_);
    auto* next = new QPushButton(QStringLiteral("\u203a"), deck_panel_);
    previous->setAccessibleName(QStringLiteral("Previous archetype"));
    next->setAccessibleName(QStringLiteral("Next archetype"));
    for (QPushButton* button : {previous, next}) button->setFixedWidth(28);
    connect(previous, &QPushButton::clicked, this, guarded("CatalogView.previous", [this](bool) { browse(-1); }));
    connect(next, &QPushButton::clicked, this, guarded("CatalogView.next", [this](bool) { browse(+1); }));
    nav->addWidget(previous);
    nav->addWidget(next);
    nav->addStretch(1);
    // The callback reads tracking_ when it is called, so the button gets the deck of the entry
    // shown at that moment. It returns nothing when there is no tracking map.
    track_ = new TrackDeckButton(
        [this]() -> std::optional<Value> {
            if (!tracking_.is_map()) return std::nullopt;
            return freeze(thaw(tracking_));
        },
        deck_panel_);
    nav->addWidget(track_);
    copy_ = new QPushButton(QString::fromLatin1(COPY_DECK_CODE_TEXT), deck_panel_);
    copy_->setObjectName(QStringLiteral("catalogPrimary"));
    copy_->setEnabled(false);
    copy_->setToolTip(QString::fromLatin1(COPY_DECK_CODE_UNAVAILABLE));
    connect(copy_, &QPushButton::clicked, this, guarded("CatalogView.copy", [this](bool) { Q_EMIT copyRequested(); }));
    nav->addWidget(copy_);
    column->addLayout(nav);
    // Puts the normal caption back after a message on the copy button. set_entry_model stops it,
    // since it resets the caption itself.
    copy_feedback_ = new QTimer(this);
    copy_feedback_->setSingleShot(true);
    connect(copy_feedback_, &QTimer::timeout, this,
            guarded("CatalogView.copy feedback", [this] { copy_->setText(QString::fromLatin1(COPY_DECK_CODE_TEXT)); }));
    return deck_panel_;
}

// Stores a plain pointer and takes no ownership. The controller must stay alive for as long as the
// page operations may be called.
void CatalogView::attach_controller(CatalogBookController* controller) { controller_ = controller; }

// Turns a call made before attach_controller into a StateError instead of a null dereference.
CatalogBookController& CatalogView::controller() const {
    if (controller_ == nullptr) throw StateError(NO_CATALOG_CONTROLLER);
    return *controller_;
}

QLineEdit* CatalogView::search() const { return dossier_->search(); }
QLabel* CatalogView::evidence_note() const { return dossier_->evidence_note(); }

// Reads the bubbles from the grid in the order they were added, which is the card order of the
// entry. The cast skips the label shown in place of an empty card list.
std::vector<CardBubble*> CatalogView::card_bubbles() const {
    std::vector<CardBubble*> bubbles;
    for (int i = 0; i < card_grid_->count(); ++i) {
        if (auto* bubble = qobject_cast<CardBubble*>(card_grid_->itemAt(i)->widget())) bubbles.push_back(bubble);
    }
    return bubbles;
}

// Shows a class: marks its bookmark, enables the bookmarks of the classes that have entries, and
// refills the archetype box and the chips from the same list, so row and chip position agree. It
// does not show an entry; that takes a separate call to set_entry_model, which also checks the
// current chip.
void CatalogView::set_class_model(const std::string& class_key, const engine::CatalogClassModel& page) {
    for (ManualChoice* mark : bookmarks_) {
        const std::string& cls = *mark->deck_class;
        mark->setChecked(cls == class_key);
        mark->setEnabled(std::find(page.available.begin(), page.available.end(), cls) != page.available.end());
    }
    // Clearing and refilling the boxes changes their index. Without the blockers those changes
    // would go out as classRequested and archetypeRequested, as if the user had made a choice.
    const QSignalBlocker block_class(class_select_);
    const QSignalBlocker block_archetype(archetype_);
    const int index = class_select_->findData(QString::fromStdString(class_key));
    // A key that is not in the box leaves the current class as it is, rather than clearing it with
    // -1.
    if (index >= 0) class_select_->setCurrentIndex(index);
    archetype_->clear();
    const Value::Items& entries = book_items(page.entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const QString caption =
            i < page.captions.size() ? QString::fromStdString(page.captions[i]) : book_value_text(entries[i]["name"]);
        archetype_->addItem(caption, QVariant::fromValue(entries[i]));
    }
    chips_->set_model(page.entries, page.captions);
    heading_->setText(QString::fromStdString(page.heading));
}

void CatalogView::choose_archetype(int position) {
    // Changing the row emits archetypeRequested through the box's handler. A position outside the
    // list or the row already chosen skips this, so a second click on the same chip does not
    // request the entry again.
    if (position >= 0 && position < archetype_->count() && archetype_->currentIndex() != position) {
        archetype_->setCurrentIndex(position);
    }
    // Needed even when the row did not change: clicking a checked chip unchecks it. With row 2
    // current, a click on chip 2 switches it off, and this line switches it on again.
    chips_->set_selected(archetype_->currentIndex());
}

void CatalogView::browse(int step) {
    // The box's current row is -1 when it is empty. No result means there is no row to move to,
    // and the selection stays as it is.
    const std::optional<int> row = catalog::browse(archetype_->currentIndex(), step, archetype_->count());
    if (!row) return;
    archetype_->setCurrentIndex(*row);
    chips_->set_selected(archetype_->currentIndex());
}

// Shows one entry, or the empty state when page.entry is not a map. What the previous entry left
// behind, such as its cards, link and copy message, is cleared before the two early returns, so
// neither of them can leave old content on the page.
void CatalogView::set_entry_model(const engine::CatalogEntryModel& page, const std::string& class_key,
                                  const engine::CatalogVariantModel& variants, const Value& tracking) {
    // The bubble under the mouse is about to be removed, so its preview is closed here instead of
    // waiting for the mouse to leave it.
    if (popup_) popup_->hide_preview();
    // Stored before track_->refresh() below, so that the button's callback already returns the new
    // deck if the refresh calls it.
    tracking_ = tracking;
    chips_->set_selected(archetype_->currentIndex());
    book_clear_layout(card_grid_);

    const Value& entry = page.entry;
    // The checks run from left to right: the entry must be a map before its code is looked up, and
    // the code must be a string before it is read. A code that is null or empty disables the copy
    // button.
    const bool has_code = entry.is_map() && entry["code"].is_string() && !entry["code"].as_string().empty();
    // A timer still running from an earlier copy would otherwise fire after the entry has changed.
    copy_feedback_->stop();
    copy_->setText(QString::fromLatin1(COPY_DECK_CODE_TEXT));
    copy_->setEnabled(has_code);
    copy_->setToolTip(QString::fromLatin1(has_code ? COPY_DECK_CODE_TOOLTIP : COPY_DECK_CODE_UNAVAILABLE));
    track_->refresh();
    set_variant_model(variants, entry.is_map() ? book_value_text(entry["key"]).toStdString() : std::string());

    // The cast relies on build_deck_page storing a ClassIconLabel in class_icon_; another kind of
    // widget there would make it invalid.
    static_cast<ClassIconLabel*>(class_icon_)->set_card_class(class_key);
    anchor_->hide();
    anchor_target_.clear();
    title_->setText(QString::fromStdString(page.title));
    cost_->setText(QString::fromStdString(page.cost));
    average_->setText(QString::fromStdString(page.average));
    // With no entry, the title, cost and average still come from the page model, while the accent
    // falls back to the default, the curve gets an empty card list and the grid stays empty.
    if (!entry.is_map()) {
        title_->setStyleSheet(title_style({}));
        curve_->set_model(page.mana_counts, Value::list({}));
        return;
    }
    if (!page.anchor_target.empty()) {
        anchor_target_ = page.anchor_target;
        anchor_->setText(QString::fromStdString(page.anchor_text));
        anchor_->setToolTip(QString::fromStdString(page.anchor_help));
        anchor_->show();
    }
    title_->setStyleSheet(title_style(page.accent));
    explain(*cost_, QStringLiteral("Full deck crafting cost"), QString::fromStdString(page.cost_help));
    curve_->set_model(page.mana_counts, entry["cards"]);

    const Value::Items& cards = book_items(entry["cards"]);
    if (cards.empty()) {
        card_grid_->addWidget(book::label(QString::fromLatin1(CARD_LIST_UNAVAILABLE), ink_name(catalog::INK_SOFT), 12),
                              0, 0, 1, catalog::GRID_COLUMNS);
        return;
    }
    int position = 0;
    for (const Value& card : cards) {
        // A bubble keeps references to the art cache and the popup, so both must outlive the
        // bubbles in the grid.
        auto* bubble = new CardBubble(card, art_cache_, art_signals_, *popup_);
        // Fills the grid row by row. If there were five columns, the card at position 7 would go
        // to row 1, column 2.
        card_grid_->addWidget(bubble, position / catalog::GRID_COLUMNS, position % catalog::GRID_COLUMNS);
        ++position;
    }
}

// Updates the constellation buttons and the variant picker together. A button is enabled when its
// class has a target, and checked when that target's key is the selected one. The test for an
// empty key keeps a page without an entry from matching a target that has no key.
void CatalogView::set_variant_model(const engine::CatalogVariantModel& variants, const std::string& selected_key) {
    strip_->setVisible(variants.visible);
    variant_picker_->setVisible(variants.visible);
    for (std::size_t i = 0; i < constellations_.size(); ++i) {
        const std::string cls(CONSTELLATION_STRIP[i]);
        const auto target = variants.targets.find(cls);
        const bool has = target != variants.targets.end();
        QPushButton* button = constellations_[i];
        button->setEnabled(has);
        button->setIcon(constellation_icon(cls, !has));
        button->setChecked(has && !selected_key.empty() && book_value_text(target->second["key"]).toStdString() == selected_key);
    }
    // Refilling the picker would otherwise send variantRequested while the model is being shown.
    const QSignalBlocker block(variant_picker_);
    variant_picker_->clear();
    // Takes row 0, so variant i stands at row i + 1. Whoever receives variantRequested must allow
    // for this shift.
    variant_picker_->addItem(QStringLiteral("Whole archetype"));
    const Value::Items& entries = book_items(variants.entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const QString caption = i < variants.captions.size() ? QString::fromStdString(variants.captions[i])
                                                             : book_value_text(entries[i]["name"]);
        variant_picker_->addItem(caption, QVariant::fromValue(entries[i]));
    }
    // Row 0 is always there, so the upper bound is never negative. With three variants the box has
    // four rows: an index of 7 becomes 3, and -1 becomes 0, the whole archetype.
    variant_picker_->setCurrentIndex(std::clamp(variants.selected_index, 0, variant_picker_->count() - 1));
}

void CatalogView::set_opponent_model(const engine::CatalogOpponentModel& opponents, const QString& search) {
    // The dossier's entries are rebuilt when the signature changes, or on the first call, when
    // none is stored yet. Typing in the search field therefore does not rebuild an unchanged list.
    // The signature has to change whenever the entries do, or the dossier keeps the old ones.
    if (!opponent_signature_ || *opponent_signature_ != opponents.signature) {
        std::vector<catalog::DossierEntry> entries;
        for (const Value& entry : book_items(opponents.entries)) {
            entries.push_back({book_value_text(entry["key"]).toStdString(), book_value_text(entry["name"]).toStdString(),
                               book_value_text(entry["cls"]).toStdString()});
        }
        dossier_->set_entries(std::move(entries));
        opponent_signature_ = opponents.signature;
    }
    dossier_->set_query(search);
}

void CatalogView::set_votes(std::map<std::string, Value> votes, const QString& note) {
    dossier_->set_votes(std::move(votes));
    evidence_note()->setText(note);
}

// The three getters belong to the last report shown. After a report without changes, the chapter
// box and the gallery are null, while the browser is set for any report.
QTextBrowser* CatalogView::revision_browser() const { return diff_browser_; }
QComboBox* CatalogView::revision_chapters() const { return diff_chapters_; }
QGridLayout* CatalogView::revision_gallery() const { return diff_gallery_; }

void CatalogView::show_revision_model(const engine::CatalogRevisionModel& report) {
    if (diff_dialog_) {
        QDialog* old = diff_dialog_;
        // Cleared before close(), so that code run by the closing does not take the old dialog for
        // the current one.
        diff_dialog_ = nullptr;
        old->close();
        old->deleteLater();
    }
    auto* dialog = new QDialog(native_dialog_parent(this));
    // Closing the dialog only hides it. It is freed when the next report is shown or when the view
    // is destroyed.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setWindowTitle(QString::fromUtf8(REVISION_DIALOG_TITLE));
    dialog->setStyleSheet(QString::fromLatin1(CATALOG_BOOK_STYLE));
    dialog->resize(780, 600);
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* surface = new book::BookSurface(dialog);
    outer->addWidget(surface);
    auto* column = new QVBoxLayout(surface);
    column->setContentsMargins(50, 30, 45, 35);
    auto* heading = new QLabel(QStringLiteral("RIRAZ\u2019S REVISION LEDGER"), surface);
    heading->setStyleSheet(QStringLiteral("background:transparent;color:#efd49b;font-size:17px;"));
    column->addWidget(heading);
    auto* browser = new QTextBrowser(surface);
    browser->setStyleSheet(QStringLiteral(
        "QTextBrowser{background:rgba(10,20,32,190);border:0;color:#dbe3ee;font-size:13px;padding:10px;}"));
    browser->setHtml(QString::fromStdString(report.html));
    // Without changes the browser takes all the free height. With changes it gets none of the
    // stretch and is held to 200 px, so the gallery below can grow.
    column->addWidget(browser, report.changes.size() > 0 ? 0 : 1);
    diff_browser_ = browser;
    diff_chapters_ = nullptr;
    diff_gallery_ = nullptr;
    // Kept in the view because the chapter handler runs long after this call, when the report
    // passed in may be gone.
    diff_changes_ = report.changes;
    if (report.changes.size() > 0) {
        browser->setMaximumHeight(200);
        auto* chapters = new QComboBox(surface);
        chapters->setAccessibleName(QStringLiteral("Changed chapter"));
        // The book's sheet leaves its painted pickers without an arrow; this
        // plain drop-down keeps the theme's.
        chapters->setStyleSheet(
            QString::fromLatin1(THEME_COMBO_ARROW.data(), static_cast<qsizetype>(THEME_COMBO_ARROW.size())));
        for (const Value& change : report.changes.items()) {
            chapters->addItem(book_value_text(change["kind"]) + QStringLiteral(" \u00b7 ") +
                              book_value_text(change["entry"]["name"]));
        }
        column->addWidget(chapters);
        auto* scroll = new QScrollArea(surface);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->viewport()->setStyleSheet(QStringLiteral("background:transparent;"));
        auto* host = new QWidget();
        host->setObjectName(QStringLiteral("revisionGallery"));
        auto* grid = new QGridLayout(host);
        grid->setContentsMargins(8, 12, 8, 12);
        grid->setHorizontalSpacing(25);
        scroll->setWidget(host);
        column->addWidget(scroll, 1);
        // Both pointers are set before the first fill, because fill_revision_gallery returns at
        // once while diff_gallery_ is null.
        diff_chapters_ = chapters;
        diff_gallery_ = grid;
        connect(chapters, &QComboBox::currentIndexChanged, this, guarded("CatalogView.chapter", [this](int row) {
                    if (row >= 0 && static_cast<std::size_t>(row) < diff_changes_.size()) {
                        fill_revision_gallery(diff_changes_.at(static_cast<std::size_t>(row)));
                    }
                }));
        // The handler was connected after the chapters were added, so it has not run for the first
        // one, and the first change has to be filled in here.
        fill_revision_gallery(report.changes.at(0));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, surface);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    column->addWidget(buttons);
    // The handlers hold their own guarded pointer to the popup and use no members of the view,
    // which matters when the dialog is deleted from the view's destructor. One signal covers
    // closing, the other covers a dialog deleted without being closed.
    QPointer<CardPreviewPopup> popup = popup_;
    const auto hide_popup = [popup] {
        if (popup) popup->hide_preview();
    };
    connect(dialog, &QDialog::finished, this, guarded("CatalogView.revision finished", [hide_popup](int) { hide_popup(); }));
    connect(dialog, &QObject::destroyed, this, guarded("CatalogView.revision gone", [hide_popup](QObject*) { hide_popup(); }));
    diff_dialog_ = dialog;
    dialog->show();
}

void CatalogView::fill_revision_gallery(const Value& change) {
    if (!diff_gallery_) return;
    if (popup_) popup_->hide_preview();
    QGridLayout* grid = diff_gallery_;
    book_clear_layout(grid);
    // A grid layout keeps its row count and stretch factors after its items are gone. If the last
    // change ended at row 2, row 3 still has the stretch, and a longer list would get one card row
    // pulled tall.
    for (int row = 0; row < grid->rowCount(); ++row) grid->setRowStretch(row, 0);
    QWidget* host = grid->parentWidget();
    auto* removed = book::label(QStringLiteral("REMOVED"), QStringLiteral("#eb9393"), 14, host);
    auto* added = book::label(QStringLiteral("ADDED"), QStringLiteral("#84dbb6"), 14, host);
    grid->addWidget(removed, 0, 0);
    grid->addWidget(added, 0, 1);
    int longest = 0;
    int column = 0;
    // The order matches the headings above: removed cards go into column 0 and added ones into
    // column 1. The two names are also the keys read from the change.
    for (const char* side : {"removed", "added"}) {
        const Value::Items& cards = book_items(change[side]);
        if (cards.empty()) {
            grid->addWidget(book::label(QString::fromLatin1(NO_CARD_CHANGES), QStringLiteral("#b8cede"), 12, host), 1,
                            column);
            // The message takes up row 1, so it counts as one card. Otherwise the stretch row
            // could land on it when both sides are empty.
            longest = std::max(longest, 1);
        }
        int row = 1;
        for (const Value& card : cards) {
            grid->addWidget(new book::GoldCard(card, art_cache_, art_signals_, popup_, host), row++, column);
        }
        longest = std::max(longest, static_cast<int>(cards.size()));
        ++column;
    }
    // Row 0 holds the headings and the cards start at row 1. With three removed cards and one
    // added, the last card is in row 3, and the stretch goes to row 4, pushing everything to the
    // top.
    grid->setRowStretch(longest + 1, 1);
}

void CatalogView::set_revision_error() {
    // A closed dialog still exists but is hidden, so visibility is tested as well. The message
    // replaces the text in the browser; the chapter box and the gallery stay as they are.
    if (diff_dialog_ && diff_dialog_->isVisible() && diff_browser_) {
        diff_browser_->setPlainText(QString::fromLatin1(REVISION_LOAD_ERROR));
    }
}

void CatalogView::fit_matchup_panel() {
    // Keeps the panel's width at 412/476 of the deck page's height, but at least 310. A height of
    // 595 gives 515; at 358 or less the lower bound applies.
    const int wanted = std::max(
        310, static_cast<int>(round_half_even(static_cast<double>(deck_panel_->height()) * 412.0 / 476.0)));
    // Setting a width makes the layout run again, so this is skipped when the panel already has
    // it.
    if (matchup_panel_->minimumWidth() != wanted || matchup_panel_->maximumWidth() != wanted) {
        matchup_panel_->setFixedWidth(wanted);
    }
}

void CatalogView::resizeEvent(QResizeEvent* event) {
    CatalogPage::resizeEvent(event);
    QPointer<CatalogView> self(this);
    // Waits for the next turn of the event loop, so the deck page's height is read and the panel's
    // width changed outside the handling of the resize itself. The guarded pointer covers a view
    // destroyed in between.
    QTimer::singleShot(0, this, guarded("CatalogView.fit", [self] {
                           if (self) self->fit_matchup_panel();
                       }));
}

void CatalogView::showEvent(QShowEvent* event) {
    CatalogPage::showEvent(event);
    Q_EMIT shown();
}

void CatalogView::closeEvent(QCloseEvent* event) {
    // Listeners are told first, but the event is accepted whatever they do, so they cannot keep
    // the page open.
    Q_EMIT closeRequested();
    event->accept();
}

// The page operations.

void CatalogView::set_registry(const Value& registry) { controller().set_registry(registry); }
void CatalogView::reset() { controller().reset(); }
void CatalogView::set_global_snapshot(const Value& snapshot, const std::optional<runtime::CalculationContext>& context) {
    controller().set_global_snapshot(snapshot, context);
}
void CatalogView::set_local_evidence(const LocalEvidenceInputs& inputs) { controller().set_local_evidence(inputs); }
void CatalogView::set_recipe(const Value& result, ExactQuery exact_query) {
    controller().set_recipe(result, std::move(exact_query));
}
void CatalogView::set_deck_publication(const Value& payload) { controller().set_deck_publication(payload); }
bool CatalogView::open_global_deck(const Value& request) { return controller().open_global_deck(request); }
ArchetypeOpening CatalogView::open_archetype(const std::string& class_key, const std::string& name) {
    // The book has no archetype navigation of its own: its latest archetypes
    // book at the class, on the first picker entry of that name.
    if (controller_ == nullptr) return {};
    // Both calls must come before the search, which goes through the archetype box and needs it
    // filled for the latest book and the wanted class.
    controller_->open_latest_book(engine::ARCHETYPES_VOLUME);
    controller_->select_class(class_key);
    const Value wanted(name);
    for (int row = 0; row < archetype_->count(); ++row) {
        const QVariant data = archetype_->itemData(row);
        // Items without a stored entry are passed over. The name must be equal to the wanted one,
        // and the first match wins.
        if (data.canConvert<Value>() && data.value<Value>()["name"] == wanted) {
            // Goes through choose_archetype, so the chips follow and the entry is requested just
            // as after a click.
            choose_archetype(row);
            return {.opened = true, .matched = true};
        }
    }
    // The book is open at the class, but no entry has that name. This differs from the empty
    // result above, which means that nothing was opened.
    return {.opened = true};
}
void CatalogView::select_class(const std::string& class_key) { controller().select_class(class_key); }
void CatalogView::render_matchup() { controller().render_matchup(); }
void CatalogView::open_latest_book() {
    CatalogBookController& owner = controller();
    // Opens the latest book of the volume the controller is already in, so it does not switch
    // between the archetypes and the published decks.
    owner.open_latest_book(owner.catalog_mode());
}
void CatalogView::close_calculations() { controller().close_calculations(); }
Value CatalogView::editions() const { return controller().editions(); }
void CatalogView::set_editions(const Value& editions) { controller().set_editions(editions); }
std::string CatalogView::global_rank() const { return controller().global_rank(); }
void CatalogView::set_global_rank(const std::string& rank_key) { controller().set_global_rank(rank_key); }
LatestCalculation* CatalogView::vote_calculation() const { return controller().vote_calculation(); }
engine::CatalogEditionStore& CatalogView::edition_store() const { return controller().edition_store(); }
QWidget* CatalogView::deck_panel() const { return deck_panel_; }

}  // namespace lorvane::ui
