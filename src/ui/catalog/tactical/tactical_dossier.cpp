/*
 * Shows a statistics page as one painted picture with click areas and a few list panels laid over
 * it. Input changes the selection or a hover preview; refresh_details() asks the engine for a
 * frame, and present_tactical() stores it, updates the panels, rebuilds the painted texts and
 * calls changed(). Painting has two cached stages: compose() keeps a picture in reference-canvas
 * units and paintEvent() keeps that picture at the target's pixels. Both compare keys, so
 * make_fields() has to run before changed(). place_controls() maps the design rectangles to widget
 * pixels, which keeps clicks over what is drawn.
 */
#include "ui/catalog/tactical/tactical_dossier.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QImageReader>

#include <memory>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <variant>

#include "cards/classes/class_colors.h"
#include "features/catalog/tactical/tactical_rules.h"
#include "ui/canvas/window_geometry.h"
#include "ui/catalog/dossier/manual_controls.h"
#include "ui/catalog/tactical/art_button.h"
#include "ui/catalog/tactical/astral_wheel.h"
#include "ui/catalog/tactical/friend_chooser.h"
#include "ui/core/jobs.h"
#include "ui/core/slot_guard.h"
#include "ui/widgets/catalog_select.h"
#include "ui/widgets/class_icons.h"
#include "ui/widgets/fitted_text.h"

namespace lorvane::ui {

namespace {

QString tactical_text(std::string_view text) {
    // The length is passed on because a string_view need not end in a null byte.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QRectF tactical_qrect(const catalog::DesignRect& r) { return {r.x, r.y, r.width, r.height}; }

QFont tactical_font(int px) {
    QFont font(QStringLiteral("Georgia"));
    font.setPixelSize(px);
    return font;
}

// Whether two pictures of one size and format hold the same pixels within
// `where`.
bool same_pixels(const QImage& a, const QImage& b, const QRegion& where) {
    // The row comparison below assumes four bytes a pixel, so pictures of another depth count as
    // different. A null picture matches nothing, not even another null one; the caller then draws
    // the icon instead of copying it.
    if (a.isNull() || a.size() != b.size() || a.format() != b.format() || a.depth() != 32) return false;
    for (const QRect& r : where & a.rect()) {
        // Only the bytes inside each rectangle are compared, since padding at the end of a scan
        // line may hold anything. A rectangle at x 3 with width 5 compares 20 bytes from byte 12
        // of each row. An empty region compares nothing and gives true.
        const std::size_t bytes = static_cast<std::size_t>(r.width()) * 4;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            if (std::memcmp(a.constScanLine(y) + r.x() * 4, b.constScanLine(y) + r.x() * 4, bytes) != 0) return false;
        }
    }
    return true;
}

void tactical_geometry(QWidget* widget, const catalog::PixelRect& r) {
    if (widget != nullptr) widget->setGeometry(r.x, r.y, r.width, r.height);
}

// The part of a picture of `size` that shows `rect` of the reference canvas.
QRectF tactical_source(QSize size, const QRectF& rect) {
    // The files need not have the reference size. For a picture twice as wide as the canvas, a
    // rectangle at x 100 with width 50 is read from x 200 with width 100.
    const double fx = size.width() / catalog::TACTICAL_WIDTH;
    const double fy = size.height() / catalog::TACTICAL_HEIGHT;
    return {rect.x() * fx, rect.y() * fy, rect.width() * fx, rect.height() * fy};
}

QRectF tactical_source(const QPixmap& pixmap, const QRectF& rect) { return tactical_source(pixmap.size(), rect); }

// The clean picture over `rect`, or its colour without the picture.
void paint_clean(QPainter& p, const QImage& skin, const QRectF& rect) {
    if (skin.isNull()) {
        p.fillRect(rect, QColor(0x09, 0x1b, 0x29));
        return;
    }
    p.drawImage(rect, skin, tactical_source(skin.size(), rect));
}

void tactical_write(QPainter& p, const QRectF& rect, const QString& text, int px, const QColor& colour,
                    Qt::Alignment align = Qt::AlignCenter) {
    // The last argument is four fifths of px in whole numbers, so 18 gives 14 and 22 gives 17.
    // Text that is still wider than the rectangle is shortened with an ellipsis, measured in the
    // font that is really used. Qt::TextDontClip lets glyphs reach past the rectangle, which is
    // why changed_areas() widens each written rectangle by 12 before it is painted again.
    const QFont font = fitted_font(tactical_font(px), text, rect.width(), px * 4 / 5);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(rect, static_cast<int>(align) | Qt::TextDontClip,
               QFontMetrics(font).elidedText(text, Qt::ElideRight, static_cast<int>(rect.width())));
}

// A class icon in its dark disc and ring.
template <class Picture>
void draw_class_icon(QPainter& painter, const Picture& picture, const QRectF& rect) {
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(rect);
    painter.setClipPath(circle, Qt::IntersectClip);
    painter.fillPath(circle, QColor(0x08, 0x17, 0x24));
    // compose_ahead() hands its job QImages, because Qt's pixmaps are meant for the GUI thread,
    // while painting in the dossier passes pixmaps. One body for both keeps an icon composed ahead
    // the same as one composed at a paint.
    if constexpr (std::is_same_v<Picture, QImage>)
        painter.drawImage(rect, picture, QRectF(picture.rect()));
    else
        painter.drawPixmap(rect, picture, QRectF(picture.rect()));
    // This drops the caller's clip as well as the circle, so that the whole ring is drawn; half of
    // its 1.5 wide pen lies outside the rectangle. compose_class_icon() has to allow for that when
    // only a part of the composition is painted. restore() brings the caller's clip back.
    painter.setClipping(false);
    painter.setPen(QPen(QColor(0xb9, 0x9a, 0x60), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(rect);
    painter.restore();
}

const QColor TACTICAL_GOLD_COLOUR(0xf4, 0xd2, 0x80);

// Where the composition shows the current class's icon.
constexpr std::array<catalog::DesignRect, 2> CURRENT_CLASS_ICONS{catalog::DesignRect{198, 202, 78, 78},
                                                                 catalog::DesignRect{711, 420, 104, 104}};

constexpr const char* TACTICAL_STYLE =
    "QWidget#tacticalDossier{background:transparent;}"
    "QFrame#tacticalVariantPanel{background:transparent;color:#dfd2b1;}"
    "QFrame#tacticalVariantPanel QLabel{background:transparent;color:#dfd2b1;font-family:Georgia;font-size:13px;}"
    "QListWidget#tacticalVariantList{background:transparent;color:#d9e6ef;font-family:Georgia;font-size:13px;"
    "border:0;outline:0;}"
    "QListWidget#tacticalVariantList::item{border:1px solid #344854;border-radius:6px;padding:9px 3px;"
    "margin-bottom:7px;}"
    "QListWidget#tacticalVariantList::item:hover{background:#203b49;border:1px solid #bda46c;}"
    "QListWidget#tacticalVariantList::item:selected{background:#243c46;border:1px solid #edcb83;color:#d9e6ef;}"
    "QFrame#dossierArchetypesPanel{background:transparent;}"
    "QFrame#dossierMatchupCard{background:transparent;}"
    "QLabel#tacticalArchetypesHeading{background:transparent;color:#e0edf7;font-family:Georgia;font-size:14px;}"
    "QListWidget#tacticalOpponentList{background:transparent;border:0;outline:0;color:#e0edf7;}"
    "QListWidget#tacticalOpponentList::item{padding:12px 5px;}"
    "QLabel#tacticalNotice{background:transparent;}";

// The closed pickers show no text of their own: header_state() passes their current text to the
// painted fields, and visible text here would appear twice. Only the opened list has colours.
constexpr const char* TACTICAL_PICKER_STYLE =
    "QComboBox{background:transparent;color:transparent;border:none;padding:0;margin:0;}"
    "QComboBox::drop-down{border:none;width:0;}"
    "QComboBox::down-arrow{image:none;width:0;height:0;}"
    "QComboBox QLineEdit{background:transparent;color:transparent;border:none;}"
    "QComboBox QAbstractItemView{background:#0c1d2d;color:#ead5aa;selection-background-color:#3b4140;}";

}  // namespace

// The base is initialised first, so it receives the path before the argument is moved into
// assets_root_. The numbered steps depend on their order: build_panels() hands the pictures to the
// widgets it makes, and refresh_picker() sets the state of buttons that build_controls() has made.
TacticalDossier::TacticalDossier(QWidget* parent, std::optional<std::filesystem::path> assets_root)
    : GlobalDossier(parent, assets_root), assets_root_(std::move(assets_root)) {
    // 1. Georgia.
    load_manual_fonts();
    // 2. The base's own layout stays hidden; its archetype list is the
    // picker's data source.
    if (class_rail() != nullptr) class_rail()->hide();
    if (picker_inset() != nullptr) picker_inset()->hide();
    if (details_inset() != nullptr) details_inset()->hide();
    // 3. Transparent everywhere.
    setObjectName(QStringLiteral("tacticalDossier"));
    setStyleSheet(QString::fromLatin1(TACTICAL_STYLE));
    // Every paint fills the whole widget first: nothing beneath it (the
    // window's backdrop) is painted again under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(768, 512);
    // 4. Pictures and initial state.
    art_ = TacticalPicture(TACTICAL_REFERENCE_PICTURE, assets_root_);
    skin_ = TacticalPicture(TACTICAL_CLEAN_PICTURE, assets_root_);
    inactive_ = TacticalPicture(TACTICAL_INACTIVE_PICTURE, assets_root_);
    wheel_skin_ = TacticalPicture(TACTICAL_WHEEL_PICTURE, assets_root_);
    read_pictures_ahead();
    // The composition has the canvas's size whatever the widget's size, so design rectangles are
    // used on it unscaled. compose_ahead() makes its image with the same size and format, which
    // lets that image replace this one, and the 32 bit format is what same_pixels() needs.
    composition_ = QImage(static_cast<int>(catalog::TACTICAL_WIDTH), static_cast<int>(catalog::TACTICAL_HEIGHT),
                          QImage::Format_ARGB32_Premultiplied);
    current_class = std::string(catalog::SAMPLE_CLASS);
    opponent_class = std::string("MAGE");
    // choose_friend() shows its dialog through this callable, so the way the dialog is run can be
    // replaced. If it is empty, the dialog's own exec() is used.
    dialog_runner = [](QDialog& dialog) { return dialog.exec(); };
    // 5. Click areas, the moved search and deck choice, the panels.
    build_controls();
    build_panels();
    // 6. Tooltips and preview ends, application-wide.
    qApp->installEventFilter(this);
    // 7. The first frame.
    refresh_picker();
    place_controls();
}

// Each ArtButton keeps its rectangle in design units and gets its real geometry from
// place_controls(). The handlers capture the class key or slot by value, because the loop
// variables are gone when a click arrives.
void TacticalDossier::build_controls() {
    class_buttons_.clear();
    for (std::size_t i = 0; i < catalog::RAIL.size(); ++i) {
        const std::string key(catalog::RAIL[i]);
        auto* button = new ArtButton(QStringLiteral("Select ") + QString::fromStdString(engine::class_name(key)), this,
                                     catalog::rail_rect(i));
        connect(button, &QPushButton::clicked, this,
                guarded("TacticalDossier.rail", [this, key](bool) { select_class(key); }));
        rail_[i] = button;
        class_buttons_.emplace_back(key, button);
    }
    opponent_buttons_.clear();
    for (std::size_t i = 0; i < catalog::NODES.size(); ++i) {
        const std::string key(catalog::NODES[i].card_class);
        auto* button = new ArtButton(QStringLiteral("Versus ") + QString::fromStdString(engine::class_name(key)),
                                     this, catalog::node_button_rect(i));
        connect(button, &QPushButton::clicked, this,
                guarded("TacticalDossier.node", [this, key](bool) { select_opponent(key); }));
        nodes_[i] = button;
        opponent_buttons_.emplace_back(key, button);
    }
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        auto* button = new ArtButton(tactical_text(engine::CHOOSE_ARCHETYPE), this, catalog::slot_rect(i));
        // The handlers keep the slot's position on the page, not an archetype. slot_member()
        // resolves it with the page shown at the time of the click, so the connections stay right
        // when the page turns.
        const int slot = static_cast<int>(i);
        connect(button, &QPushButton::clicked, this,
                guarded("TacticalDossier.slot", [this, slot](bool) { choose_archetype(slot); }));
        connect(button, &ArtButton::entered, this,
                guarded("TacticalDossier.slotEnter", [this, slot] { preview_archetype(slot); }));
        connect(button, &ArtButton::left, this, guarded("TacticalDossier.slotLeave", [this] { clear_preview(); }));
        slots_[i] = button;
    }
    previous_ = new ArtButton(QStringLiteral("Previous archetypes"), this, catalog::PREVIOUS_RECT);
    connect(previous_, &QPushButton::clicked, this, guarded("TacticalDossier.previous", [this](bool) { turn_page(-1); }));
    next_ = new ArtButton(QStringLiteral("Next archetypes"), this, catalog::NEXT_RECT);
    connect(next_, &QPushButton::clicked, this, guarded("TacticalDossier.next", [this](bool) { turn_page(1); }));
    centre_ = new ArtButton(QStringLiteral("All classes / overall record"), this, catalog::CENTRE_RECT);
    connect(centre_, &QPushButton::clicked, this,
            guarded("TacticalDossier.centre", [this](bool) { select_opponent(std::nullopt); }));

    // The base's search field and exact-deck choice move onto the canvas.
    search_->setParent(this);
    search_->setPlaceholderText(QString());
    // Qt hides a widget that is given a new parent, so the field has to be shown again.
    search_->show();
    deck_choice_->setParent(this);
    // The combo box stays hidden but remains the record of the chosen exact deck:
    // refresh_details(), sync_variants() and open_decks() read its index or text, and
    // choose_variant() sets it. open_decks() may open its popup.
    deck_choice_->hide();
}

// The variant list and the wheel share one layout, and sync_variants() shows one or the other. The
// wheel works through the list's items, so the list has to be filled even while it is hidden.
void TacticalDossier::build_panels() {
    // The variant panel.
    variant_panel_ = new QFrame(this);
    variant_panel_->setObjectName(QStringLiteral("tacticalVariantPanel"));
    variant_layout_ = new QVBoxLayout(variant_panel_);
    variant_layout_->setSpacing(10);
    variant_heading_ = new QLabel(QStringLiteral("DECK VARIANTS"), variant_panel_);
    variant_heading_->setWordWrap(true);
    variant_layout_->addWidget(variant_heading_);
    variant_note_ = new QLabel(variant_panel_);
    variant_note_->setWordWrap(true);
    variant_layout_->addWidget(variant_note_);
    variant_list_ = new QListWidget(variant_panel_);
    variant_list_->setObjectName(QStringLiteral("tacticalVariantList"));
    // Without mouse tracking, itemEntered comes only while a button is pressed, and hovering would
    // start no preview.
    variant_list_->setMouseTracking(true);
    variant_list_->setIconSize(QSize(36, 36));
    variant_list_->setWordWrap(true);
    variant_list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    variant_list_->setAccessibleName(QStringLiteral("Pilot deck variants \u00b7 hover to preview, click to select"));
    connect(variant_list_, &QListWidget::itemEntered, this,
            guarded("TacticalDossier.variantHover", [this](QListWidgetItem* item) { preview_variant(item); }));
    connect(variant_list_, &QListWidget::itemClicked, this,
            guarded("TacticalDossier.variantClick", [this](QListWidgetItem* item) { choose_variant(item); }));
    variant_layout_->addWidget(variant_list_, 1);
    wheel_ = new AstralWheel([this](const QString& key, bool disabled) { return affinity_icon_for(key, disabled); },
                             variant_panel_);
    // The wheel reports an index, which is taken as a row of variant_list_. For an index outside
    // the list item() gives null, and both preview_variant() and choose_variant() return on null.
    connect(wheel_, &AstralWheel::preview, this,
            guarded("TacticalDossier.wheelPreview", [this](int i) { preview_variant(variant_list_->item(i)); }));
    connect(wheel_, &AstralWheel::chosen, this,
            guarded("TacticalDossier.wheelChoose", [this](int i) { choose_variant(variant_list_->item(i)); }));
    connect(wheel_, &AstralWheel::cleared, this, guarded("TacticalDossier.wheelClear", [this] { clear_preview(); }));
    variant_layout_->addWidget(wheel_, 1);

    // The archetypes panel.
    archetypes_panel_ = new DossierArtPanel(skin_, DossierArtPanel::Kind::archetypes, this, this);
    auto* archetypes_layout = new QVBoxLayout(archetypes_panel_);
    archetypes_layout->setContentsMargins(10, 15, 10, 10);
    archetypes_heading_ = new QLabel(QStringLiteral("ALL ARCHETYPES"), archetypes_panel_);
    archetypes_heading_->setObjectName(QStringLiteral("tacticalArchetypesHeading"));
    archetypes_heading_->setAlignment(Qt::AlignCenter);
    archetypes_layout->addWidget(archetypes_heading_);
    opponent_list_ = new QListWidget(archetypes_panel_);
    opponent_list_->setObjectName(QStringLiteral("tacticalOpponentList"));
    opponent_list_->setAccessibleName(QStringLiteral("Opposing archetypes"));
    opponent_list_->setWordWrap(true);
    opponent_list_->setIconSize(QSize(32, 32));
    opponent_list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    opponent_list_->setItemDelegate(new DossierRowDelegate(skin_, inactive_, opponent_list_));
    connect(opponent_list_, &QListWidget::itemClicked, this,
            guarded("TacticalDossier.opponent", [this](QListWidgetItem* item) {
                if (item == nullptr) return;
                // The name is read from the item's data, where sync_matchup_panels() put it,
                // because the visible text may be the model's list text instead of the bare name.
                // refresh_details() sends the name to the engine and stores the selection that
                // comes back.
                selected_opponent_ = item->data(Qt::UserRole).toString().toStdString();
                refresh_details();
            }));
    archetypes_layout->addWidget(opponent_list_, 1);

    // The matchup card, its Published decks control and the hidden portraits.
    matchup_card_ = new DossierArtPanel(skin_, DossierArtPanel::Kind::matchup, this, this);
    published_ = new DossierPublishedButton(art_, matchup_card_);
    connect(published_, &QPushButton::clicked, this, guarded("TacticalDossier.published", [this](bool) { open_decks(); }));
    portraits_ = new MatchupPortraits(this, matchup_card_);
    portraits_->hide();
}

// ---- the host's header ----

void TacticalDossier::attach_header(QComboBox* source, QComboBox* rank, QComboBox* window, QAbstractButton* refresh,
                                    QLabel* notice) {
    // Any of these widgets may be null, and their later uses test for that. The source picker is
    // hidden below but still holds the choice: the buttons only set its index, and its change
    // signal leads to the repaint.
    source_ = source;
    rank_ = rank;
    window_ = window;
    refresh_ = refresh;
    notice_ = notice;
    header_controls_.clear();
    // A picker change only alters painted header texts here; no figures are requested.
    // header_state() reads the pickers afresh, and the fields have to be rebuilt first because
    // changed() compares them with those last composed.
    auto remake = [this] {
        make_fields();
        changed();
    };
    if (source != nullptr) {
        source->setParent(this);
        source->hide();
        connect(source, &QComboBox::currentIndexChanged, this, guarded("TacticalDossier.source", [remake](int) { remake(); }));
    }
    for (const auto& [picker, rect] : {std::pair{rank, catalog::RANK_PICKER_RECT}, std::pair{window, catalog::PERIOD_PICKER_RECT}}) {
        if (picker == nullptr) continue;
        picker->setParent(this);
        picker->setStyleSheet(QString::fromLatin1(TACTICAL_PICKER_STYLE));
        picker->show();
        header_controls_.emplace_back(picker, rect);
        connect(picker, &QComboBox::currentIndexChanged, this, guarded("TacticalDossier.picker", [remake](int) { remake(); }));
    }
    global_button_ = new ArtButton(QStringLiteral("Global statistics"), this, catalog::GLOBAL_BUTTON_RECT);
    connect(global_button_, &QPushButton::clicked, this, guarded("TacticalDossier.global", [this](bool) {
                // The picker's rows have set meanings: 0 is the global record, 1 the user's own,
                // and friends follow from 2, as choose_friend() reads them. The count is tested
                // because the picker may hold fewer rows. Setting the row that is already current
                // sends no signal, so a second click does nothing.
                if (source_ != nullptr && source_->count() > 0) source_->setCurrentIndex(0);
            }));
    own_button_ = new ArtButton(QStringLiteral("Your statistics"), this, catalog::YOUR_STATISTICS_RECT);
    connect(own_button_, &QPushButton::clicked, this, guarded("TacticalDossier.own", [this](bool) {
                if (source_ != nullptr && source_->count() > 1) source_->setCurrentIndex(1);
            }));
    friend_button_ =
        new ArtButton(QStringLiteral("Find friend \u00b7 search shared player records"), this, catalog::FIND_FRIEND_RECT);
    connect(friend_button_, &QPushButton::clicked, this, guarded("TacticalDossier.friend", [this](bool) { choose_friend(); }));
    refresh_button_ = new ArtButton(QStringLiteral("Refresh Global"), this, catalog::REFRESH_RECT);
    connect(refresh_button_, &QPushButton::clicked, this, guarded("TacticalDossier.refresh", [this](bool) {
                if (refresh_ != nullptr) refresh_->click();
            }));
    // These buttons may be made when the dossier is already visible, and Qt does not show a child
    // added to a visible parent until it is told to.
    for (ArtButton* button : {global_button_, own_button_, friend_button_, refresh_button_}) button->show();
    if (notice != nullptr) {
        notice->setParent(this);
        notice->setObjectName(QStringLiteral("tacticalNotice"));
        notice->hide();
        header_controls_.emplace_back(notice, catalog::NOTICE_RECT);
    }
    place_controls();
    make_fields();
    changed();
}

// ---- the selection ----

void TacticalDossier::set_model(engine::DossierSurfaceModel model) {
    // A preview may hold rows of the old model, and display_selection() would prefer them to the
    // new model's rows, so it is dropped before the base takes the model.
    preview_.reset();
    GlobalDossier::set_model(std::move(model));
}

void TacticalDossier::select_class(std::string_view class_key) {
    // The page and the chosen opponent belong to the class being left. They are reset before the
    // base acts, so that whatever it refreshes already starts from the first page with no opponent
    // chosen.
    arch_page_ = 0;
    selected_opponent_.reset();
    GlobalDossier::select_class(class_key);
    place_controls();
}

void TacticalDossier::select_opponent(const std::optional<std::string>& class_key) {
    // An empty class_key stands for all classes, as the centre button passes it. The opponent page
    // goes back to 0 because the list of opponents changes with the class.
    selected_opponent_.reset();
    opponent_page_ = 0;
    GlobalDossier::select_opponent(class_key);
}

void TacticalDossier::choose_item(QListWidgetItem* item) {
    preview_.reset();
    GlobalDossier::choose_item(item);
    // Hidden again after the base has acted, since the variant panel takes this field's place on
    // the canvas.
    deck_choice_->hide();
}

// Rebuilds the page of archetype slots from the base's list. members_ mirrors that list row by
// row, so a member index is also a row of list_; choose_archetype() and turn_page() depend on
// that.
void TacticalDossier::refresh_picker() {
    GlobalDossier::refresh_picker();
    members_.clear();
    for (int row = 0; row < list_->count(); ++row)
        members_.push_back(list_->item(row)->data(Qt::UserRole).toString().toStdString());
    page_ = engine::dossier_archetype_page(members_, selected.value_or(std::string()), arch_page_);
    // The page the engine settled on is kept, which may differ from the one asked for, for example
    // after the list became shorter. slot_member() uses arch_page_, so a stale value would make
    // clicks choose other archetypes than those shown.
    arch_page_ = page_.page;
    sync_slots();
    silence_tooltips();
    place_controls();
    make_fields();
    changed();
}

void TacticalDossier::sync_slots() {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const engine::DossierArchetypeSlot& slot = page_.slots[i];
        slots_[i]->setEnabled(slot.enabled);
        slots_[i]->setAccessibleName(QString::fromStdString(slot.name));
        // The enabled test keeps an empty slot unchecked even if its name should equal the
        // selection.
        slots_[i]->setChecked(slot.enabled && selected && *selected == slot.name);
    }
    previous_->setVisible(page_.has_previous);
    next_->setVisible(page_.has_next);
}

// Answers what is on show in three ways. Without a preview it is the base's selection; a previewed
// variant brings its own rows; a previewed archetype has only a name, and its rows are looked up
// in the model. Hovering therefore leaves the real selection untouched, and dropping preview_ is
// enough to return to it.
std::pair<std::string, engine::ResultRows> TacticalDossier::display_selection() const {
    if (!preview_) return GlobalDossier::display_selection();
    if (preview_->rows) return {preview_->archetype, *preview_->rows};
    return engine::dossier_selection(surface().rows, preview_->archetype, std::nullopt);
}

void TacticalDossier::refresh_details() {
    const engine::DossierDetailsModel details = prepare_details();
    const auto [archetype, rows] = display_selection();
    // A comparison with the baseline needs the rows of one exact deck. With a preview, that is the
    // case only if it carries rows, so hovering an archetype slot switches the comparison off even
    // while a deck is chosen. Without a preview, index 0 or no index counts as no exact deck.
    const bool comparison = preview_ ? preview_->rows.has_value() : deck_choice_->currentIndex() > 0;
    present_tactical(
        engine::dossier_tactical_frame(details, archetype, rows, opponent_page_, selected_opponent_, comparison));
}

// Takes over the frame's values before it touches the panels, because sync_matchup_panels() reads
// opponents_ and tactical_. The opponent page and the selected opponent are written back from the
// frame, so the engine's answer replaces a request it did not accept. The fields and changed()
// come last, when all the state they read is in place.
void TacticalDossier::present_tactical(const engine::DossierTacticalFrame& frame) {
    present_details(frame.details);
    display_archetype_ = frame.display_name.empty() ? std::nullopt : std::optional<std::string>(frame.display_name);
    comparison_active_ = frame.comparison_active;
    lookup_ = frame.details.lookup;
    base_lookup_ = frame.details.baseline_lookup;
    opponents_ = frame.details.opponents;
    tactical_ = frame.tactical;
    opponent_page_ = frame.tactical.opponent_page;
    selected_opponent_ = frame.tactical.selected_opponent;
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        nodes_[i]->setChecked(opponent_class && *opponent_class == catalog::NODES[i].card_class);
    // The selected archetype may have moved within the page.
    for (std::size_t i = 0; i < slots_.size(); ++i)
        slots_[i]->setChecked(page_.slots[i].enabled && selected && *selected == page_.slots[i].name);
    sync_variants();
    sync_matchup_panels();
    silence_tooltips();
    make_fields();
    changed();
}

// The choice is made by moving the current row of the base's list, and reacting to that is left to
// the base. The opponent and its page are reset first, so that a refresh caused by the new row
// does not use the old ones. A slot without a member is ignored.
void TacticalDossier::choose_archetype(int slot) {
    const auto member = catalog::slot_member(arch_page_, slot, static_cast<std::int64_t>(members_.size()));
    if (!member) return;
    selected_opponent_.reset();
    opponent_page_ = 0;
    list_->setCurrentRow(static_cast<int>(*member));
}

void TacticalDossier::preview_archetype(int slot) {
    const auto member = catalog::slot_member(arch_page_, slot, static_cast<std::int64_t>(members_.size()));
    if (!member) return;
    // A preview without rows marks a hovered archetype. display_selection() then looks up the
    // rows, and eventFilter() leaves such a preview alone; it ends with the slot's left signal.
    preview_ = Preview{members_[static_cast<std::size_t>(*member)], std::nullopt};
    refresh_details();
}

void TacticalDossier::clear_preview() {
    // Without a preview there is nothing to undo, and leaving a slot then costs no refresh.
    if (!preview_) return;
    preview_.reset();
    refresh_details();
}

void TacticalDossier::turn_page(int direction) {
    const catalog::PageTurn turn =
        catalog::turn_page(static_cast<std::int64_t>(members_.size()), arch_page_, direction);
    if (turn.choose) list_->setCurrentRow(static_cast<int>(*turn.choose));
    // The page is set after the row has changed, so that nothing run by the row change can replace
    // it. refresh_picker() then reads it and may still correct it.
    arch_page_ = turn.page;
    refresh_picker();
}

void TacticalDossier::turn_opponent_page(int direction) {
    // No bounds are tested here. The engine gets the page as it is, even below 0, and
    // present_tactical() stores the page that comes back.
    opponent_page_ += direction;
    selected_opponent_.reset();
    refresh_details();
}

void TacticalDossier::preview_variant(QListWidgetItem* entry) {
    if (entry == nullptr) return;
    // The item stores its position in variant_entries_, which sync_variants() replaces together
    // with the items. It is read before refresh_details(), because that call may rebuild the list
    // and destroy the entry.
    const int index = entry->data(Qt::UserRole).toInt();
    if (index < 0 || static_cast<std::size_t>(index) >= variant_entries_.size()) return;
    // display_selection() is evaluated while the previous preview still stands. Moving from one
    // variant to the next therefore keeps the archetype that is on show, and only the rows change.
    preview_ = Preview{display_selection().first, variant_entries_[static_cast<std::size_t>(index)].rows};
    refresh_details();
}

void TacticalDossier::choose_variant(QListWidgetItem* entry) {
    if (entry == nullptr) return;
    const int index = entry->data(Qt::UserRole).toInt();
    if (index < 0 || static_cast<std::size_t>(index) >= variant_entries_.size()) return;
    preview_.reset();
    // The variant and the deck choice are matched by label, because their positions need not
    // agree. A label that is not found gives -1, which becomes 0, the entry that counts as no
    // exact deck.
    const int found = deck_choice_->findText(QString::fromStdString(variant_entries_[static_cast<std::size_t>(index)].label));
    {
        // The signal is held back so that the change leads to just one refresh, the one below. The
        // block ends before it, and with it the blocker.
        const QSignalBlocker blocker(deck_choice_);
        deck_choice_->setCurrentIndex(found >= 0 ? found : 0);
    }
    refresh_details();
}

// Gathers the present choice and preview and lets catalog::open_decks() decide between three
// results: a request for one deck in the catalog, the popup of exact decks, or the published decks
// in general. Only one of them is carried out.
void TacticalDossier::open_decks() {
    catalog::OpenDecksInput input;
    input.global = global_affinities_;
    input.archetype = display_selection().first;
    input.choice_index = deck_choice_->currentIndex();
    input.choice_text = deck_choice_->currentText().toStdString();
    input.choice_count = deck_choice_->count();
    input.previewing = preview_.has_value();
    if (preview_) input.preview_rows = preview_->rows;
    // A pointer into the current model; the input lives no longer than this call, during which the
    // model stays as it is.
    input.exact_decks = &surface().exact_decks;
    const catalog::OpenDecksAnswer answer = catalog::open_decks(input);
    if (const auto* request = std::get_if<catalog::CatalogRequest>(&answer)) {
        Q_EMIT catalogDeckRequested(QString::fromStdString(request->archetype), QString::fromStdString(request->label));
        return;
    }
    // The popup opens where the hidden combo box lies, so its geometry is brought over the
    // Published decks control first.
    place_controls();
    if (std::holds_alternative<catalog::OpenDeckPopup>(answer)) {
        deck_choice_->showPopup();
        return;
    }
    Q_EMIT publishedDecksRequested();
}

void TacticalDossier::choose_friend() {
    std::vector<std::pair<QString, int>> friends;
    if (source_ != nullptr) {
        // Rows 0 and 1 of the picker are the global and the own record, so friends start at 2.
        // Each keeps its picker index: with five rows the dialog gets three names, with the
        // indexes 2, 3 and 4.
        for (int i = 2; i < source_->count(); ++i) friends.emplace_back(source_->itemText(i), i);
    }
    FriendChooser chooser(friends, native_dialog_parent(this));
    const int result = dialog_runner ? dialog_runner(chooser) : chooser.exec();
    if (result != QDialog::Accepted) return;
    const int index = chooser.chosen_index();
    // The dialog runs its own event loop, during which the picker can change or go away, so both
    // are tested again. An index of -1, when no visible friend was current, leaves the source as
    // it is.
    if (index >= 0 && source_ != nullptr && index < source_->count()) source_->setCurrentIndex(index);
}

// This setter and the three after it only store their value. Nothing on screen changes until a
// later refresh reads it, so a host can set several of them and refresh once.
void TacticalDossier::set_global_affinities(bool global) { global_affinities_ = global; }
void TacticalDossier::set_published_affinities(engine::AffinityAllocation allocation) {
    published_affinities_ = std::move(allocation);
}
void TacticalDossier::set_personal_affinities(std::optional<engine::AffinityAllocation> allocation) {
    personal_affinities_ = std::move(allocation);
}
void TacticalDossier::set_source_selection(std::string card_class, std::optional<std::string> archetype) {
    current_class = std::move(card_class);
    selected = std::move(archetype);
}

engine::RateText TacticalDossier::rate_display(std::int64_t wins, std::int64_t losses, engine::WinLossTotal baseline,
                                               std::string_view colour) const {
    // comparison_active_ comes from the last frame, so rates formatted here follow the same choice
    // as the figures in that frame.
    return engine::compared_rate(wins, losses, baseline, comparison_active_, colour);
}

// ---- panels ----

void TacticalDossier::sync_variants() {
    // Brings the variant list and the wheel in line with the archetype on show, which may be a
    // previewed one. It also runs for each hover, since preview_variant() leads to
    // refresh_details(), and so it must not disturb the item under the pointer.
    const std::string archetype = display_selection().first;
    const engine::DossierVariantModel model = engine::dossier_variant_model(
        surface().rows, surface().exact_decks, archetype, global_affinities_, published_affinities_,
        personal_affinities_ ? &*personal_affinities_ : nullptr);
    variant_note_->setVisible(model.note_visible);
    variant_note_->setText(QString::fromStdString(model.note));
    if (model.wheel_mode) {
        wheel_->show();
        variant_heading_->hide();
        variant_list_->hide();
        variant_layout_->setContentsMargins(0, 0, 0, 0);
    } else {
        wheel_->hide();
        variant_heading_->setText(QString::fromStdString(model.heading));
        variant_heading_->show();
        variant_list_->setVisible(model.list_visible);
        variant_layout_->setContentsMargins(8, 12, 8, 12);
    }
    // The items are made again only when the signature differs. Clearing the list on each refresh
    // would destroy the very item being hovered and lose the scroll position. The entries are
    // replaced in the same step, because each item holds an index into them.
    if (!variant_signature_ || !(*variant_signature_ == model.signature)) {
        variant_signature_ = model.signature;
        variant_entries_ = model.entries;
        const QSignalBlocker blocker(variant_list_);
        variant_list_->clear();
        for (std::size_t i = 0; i < model.entries.size(); ++i) {
            const engine::DossierVariantEntry& entry = model.entries[i];
            auto* item = new QListWidgetItem(QString::fromStdString(entry.text), variant_list_);
            item->setData(Qt::UserRole, static_cast<int>(i));
            if (entry.affinity) {
                item->setData(Qt::UserRole + 1, QString::fromStdString(*entry.affinity));
                item->setIcon(affinity_icon_for(QString::fromStdString(*entry.affinity)));
            }
            if (entry.accessible_text)
                item->setData(Qt::AccessibleTextRole, QString::fromStdString(*entry.accessible_text));
        }
    }
    // The row to mark comes from the deck choice and not from the preview, so hovering does not
    // move the selection. If no label matches, the current row stays as it was.
    const std::string current = deck_choice_->currentText().toStdString();
    {
        const QSignalBlocker blocker(variant_list_);
        for (std::size_t i = 0; i < variant_entries_.size(); ++i) {
            if (variant_entries_[i].label == current) {
                variant_list_->setCurrentRow(static_cast<int>(i));
                break;
            }
        }
    }
    // The wheel is given row 0 when the list has no current row, since currentRow() is then -1.
    wheel_->set_targets(model.targets, model.extra, std::max(0, variant_list_->currentRow()));
}

void TacticalDossier::sync_matchup_panels() {
    QScrollBar* bar = opponent_list_->verticalScrollBar();
    // Setting the current row below can scroll the list, so the position is noted here and put
    // back at the end. Otherwise each refresh could move the list under the user's pointer.
    const int scroll = bar->value();
    {
        const QSignalBlocker blocker(opponent_list_);
        // Items are thrown away only when the names or their order changed. Otherwise item i is
        // filled anew in place: with the same three names, three items are reused and none is
        // made. After a clear, item() gives null and a new item is added at the end, which is
        // again row i.
        if (opponents_ != listed_opponents_) {
            opponent_list_->clear();
            listed_opponents_ = opponents_;
        }
        const QFont font = tactical_font(catalog::opponent_list_font_px(canvas()));
        int current = -1;
        for (std::size_t i = 0; i < opponents_.size(); ++i) {
            const std::string& name = opponents_[i];
            QListWidgetItem* item = opponent_list_->item(static_cast<int>(i));
            if (item == nullptr) item = new QListWidgetItem(opponent_list_);
            const auto found = tactical_.opponents.find(name);
            // A name without figures gets the empty model, so it still has a row. That row shows
            // the plain name, and its icon is found from the name instead of the model's class.
            const engine::DossierOpponentModel& model =
                found != tactical_.opponents.end() ? found->second : engine::EMPTY_OPPONENT;
            item->setText(QString::fromStdString(found != tactical_.opponents.end() ? model.list_text : name));
            item->setFont(font);
            item->setData(Qt::UserRole, QString::fromStdString(name));
            item->setForeground(QColor(QString::fromStdString(model.rates[1].colour)));
            const QPixmap icon = class_pixmap(model.card_class.empty() ? cards::class_from_label(name) : model.card_class);
            item->setIcon(icon.isNull() ? QIcon() : QIcon(icon));
            if (selected_opponent_ && *selected_opponent_ == name) current = static_cast<int>(i);
        }
        // With no selected opponent this is -1, which leaves the list without a current row.
        opponent_list_->setCurrentRow(current);
        bar->setValue(scroll);
    }
    matchup_card_->update();
}

void TacticalDossier::silence_tooltips() {
    // Widgets taken over from the base may be given tooltips again at any refresh, so this runs
    // after each one. Items keep tooltips of their own and are cleared separately below.
    // eventFilter() stops the tooltip events themselves.
    for (QWidget* child : findChildren<QWidget*>()) {
        if (!child->toolTip().isEmpty()) child->setToolTip(QString());
    }
    for (QListWidget* list : {variant_list_, static_cast<QListWidget*>(list_)}) {
        if (list == nullptr) continue;
        for (int row = 0; row < list->count(); ++row) list->item(row)->setToolTip(QString());
    }
}

void TacticalDossier::make_fields() { fields_ = catalog::make_fields(canvas_state(), header_state()); }

// Collects the state that the composition and the fields are made from. Whatever new state the
// composition comes to paint has to be added here or in composition_key(); otherwise compose()
// would find equal keys and go on showing the old picture.
catalog::TacticalCanvasState TacticalDossier::canvas_state() const {
    catalog::TacticalCanvasState state;
    state.current_class = current_class;
    state.selected = selected;
    state.arch_page = arch_page_;
    state.members = members_;
    state.display_archetype = display_archetype_;
    state.overall_rate = tactical_.overall_rate;
    state.overall_count = tactical_.overall_count;
    state.previous_visible = page_.has_previous;
    state.next_visible = page_.has_next;
    return state;
}

std::optional<catalog::TacticalHeader> TacticalDossier::header_state() const {
    // Without a source picker there is no header, which is the state until attach_header() is
    // given one. The rank and period texts stay empty if their pickers are missing.
    if (source_ == nullptr) return std::nullopt;
    catalog::TacticalHeader header;
    if (rank_ != nullptr) {
        header.rank_key = rank_->currentData().toString().toStdString();
        header.rank_text = rank_->currentText().toStdString();
    }
    if (window_ != nullptr) header.period_text = window_->currentText().toStdString();
    header.source_index = source_->currentIndex();
    header.source_text = source_->currentText().toStdString();
    return header;
}

// ---- icons ----

QPixmap TacticalDossier::class_pixmap(const std::string& card_class) {
    // A null pixmap is remembered too, so a class without an icon is looked up once. Handing out
    // the same pixmap each time also keeps its cacheKey() the same, and compose_class_icon() needs
    // that to recognise an icon it has drawn before.
    const auto found = icon_cache_.find(card_class);
    if (found != icon_cache_.end()) return found->second;
    QPixmap pixmap = class_icon_pixmap(card_class, assets_root_);
    icon_cache_.emplace(card_class, pixmap);
    return pixmap;
}

void TacticalDossier::paint_class_icon(QPainter& painter, const std::string& card_class, const QRectF& rect) {
    const QPixmap pixmap = class_pixmap(card_class);
    if (pixmap.isNull()) return;
    draw_class_icon(painter, pixmap, rect);
}

// Draws an icon and, on the composition, saves drawing it again. Memory is kept by class and
// rectangle and holds for as long as the pixmap and the pixels beneath are the same. There are
// three ways through: a clipped composition, as compose() sets for a part; an unclipped one, which
// also fills the memory; and plain drawing for everything else. The area for a rectangle at 33,
// 110 of 66 by 66 is 31, 108 of 70 by 70.
void TacticalDossier::compose_class_icon(QPainter& painter, const std::string& card_class, const QRectF& rect) {
    // The icon's antialiased ring and clip reach less than a pixel past its
    // rectangle; what it leaves depends only on the pixels beneath it there.
    const QRect area = rect.toAlignedRect().adjusted(-2, -2, 2, 2) & composition_.rect();
    const QPixmap pixmap = class_pixmap(card_class);
    if (!area.isEmpty() && !pixmap.isNull() && painter.device() == &composition_ && painter.transform().isIdentity() &&
        painter.hasClipping()) {
        // The icon's ring is drawn past any clip; within a part of the
        // composition it is drawn on a copy of its place, of which only the
        // part is taken.
        const QRegion part = painter.clipRegion();
        QImage place = composition_.copy(area);
        // Each pixel the icon leaves depends on the pixel beneath it alone:
        // where the part's pixels beneath are those it was last drawn over,
        // it leaves the pixels it left then.
        const auto found = composed_icons_.find({card_class, {rect.x(), rect.y(), rect.width(), rect.height()}});
        // Only pixels inside the part are compared, shifted into the copy's own coordinates.
        // Outside the part the composition still shows the earlier icon, so a comparison of the
        // whole area would fail for no reason.
        if (remembers_icons_ && found != composed_icons_.end() && found->second.pixmap == pixmap.cacheKey() &&
            same_pixels(found->second.beneath, place, (part & area).translated(-area.topLeft()))) {
            painter.save();
            painter.setClipRegion(part & area);
            // The remembered pixels already include the background, so they replace what is there.
            // Blending them over it would count the antialiased edges twice.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(area.topLeft(), found->second.result);
            painter.restore();
            ++icons_copied_;
            return;
        }
        {
            // The hints and the offset are carried over so that the icon meets the pixel grid just
            // as it would on the composition. The inner block ends this painter before the copy is
            // drawn.
            QPainter q(&place);
            q.setRenderHints(painter.renderHints());
            q.translate(-area.x(), -area.y());
            paint_class_icon(q, card_class, rect);
        }
        painter.save();
        painter.setClipRegion(part & area);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(area.topLeft(), place);
        painter.restore();
        // This result is not remembered: outside the part, the copy had the earlier icon on it
        // before this one was drawn, so its pixels are not a true background.
        return;
    }
    if (!remembers_icons_ || area.isEmpty() || pixmap.isNull() || painter.device() != &composition_ ||
        !painter.transform().isIdentity() || painter.hasClipping()) {
        paint_class_icon(painter, card_class, rect);
        return;
    }
    // The background has to be copied before the icon is drawn, since it is what the next call
    // compares with.
    QImage beneath = composition_.copy(area);
    ComposedIcon& memory =
        composed_icons_[{card_class, {rect.x(), rect.y(), rect.width(), rect.height()}}];
    // A new map entry has a null result, so the first use always goes on to draw. An icon whose
    // pixmap or background changed is drawn too and overwrites its entry, which leaves one entry
    // for each class and rectangle.
    if (memory.pixmap == pixmap.cacheKey() && !memory.result.isNull() && memory.beneath == beneath) {
        const QPainter::CompositionMode mode = painter.compositionMode();
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(area.topLeft(), memory.result);
        painter.setCompositionMode(mode);
        ++icons_copied_;
        return;
    }
    paint_class_icon(painter, card_class, rect);
    memory = ComposedIcon{pixmap.cacheKey(), std::move(beneath), composition_.copy(area)};
}

// The enabled and the disabled icon of a class are cached apart. If making an icon throws, an
// empty one is used and cached as well, so the entry merely lacks its picture and the attempt is
// not repeated.
QIcon TacticalDossier::affinity_icon_for(const QString& card_class, bool disabled) {
    const std::pair<std::string, bool> key{card_class.toStdString(), disabled};
    const auto found = affinity_cache_.find(key);
    if (found != affinity_cache_.end()) return found->second;
    QIcon icon;
    try {
        icon = affinity_icon(key.first, disabled, assets_root_);
    } catch (const std::exception&) {
        icon = QIcon();
    }
    affinity_cache_.emplace(key, icon);
    return icon;
}

// ---- placement ----

catalog::CanvasTransform TacticalDossier::canvas() const noexcept {
    // A widget of zero width or height counts as one pixel, which keeps the scale from being
    // worked out from zero.
    return catalog::canvas_transform(std::max(1, width()), std::max(1, height()));
}

void TacticalDossier::place_controls() {
    // Until build_panels() has run, the panels placed below do not exist, so an earlier call does
    // nothing.
    if (variant_panel_ == nullptr) return;
    // One transform serves the painting, the click areas and the panels, which is what keeps them
    // aligned. Only direct ArtButton children are placed from their own rectangles, because those
    // rectangles are in this canvas's units; a control inside a panel uses the panel's
    // coordinates.
    const catalog::CanvasTransform t = canvas();
    // 1. Click areas and the host's controls.
    for (ArtButton* button : findChildren<ArtButton*>(Qt::FindDirectChildrenOnly))
        tactical_geometry(button, catalog::map_rect(t, button->design_rect));
    for (const auto& [widget, rect] : header_controls_) tactical_geometry(widget, catalog::map_rect(t, rect));
    // 2. The search field.
    tactical_geometry(search_, catalog::map_rect(t, catalog::SEARCH_RECT));
    // Setting a style sheet makes Qt restyle the widget, so it is done only when the font size in
    // pixels really changes and not at every step of a resize.
    if (const int px = catalog::search_font_px(t); px != search_px_) {
        search_px_ = px;
        search_->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;padding:0;margin:0;"
                                              "color:#c7d9e4;font-family:Georgia;font-size:%1px;}")
                                   .arg(px));
    }
    // 3. The right column.
    variant_panel_->show();
    const catalog::RightColumn column = catalog::right_column(t);
    tactical_geometry(variant_panel_, column.variant_px);
    tactical_geometry(archetypes_panel_, column.archetypes_px);
    tactical_geometry(matchup_card_, column.matchup_px);
    // 4. The heading.
    archetypes_heading_->setFixedHeight(catalog::archetypes_heading_height(t));
    // 5. The exact-deck choice lies over the Published decks control.
    const catalog::PixelRect button = catalog::published_button_rect(column.matchup_px.width, column.matchup_px.height);
    published_->setGeometry(button.x, button.y, button.width, button.height);
    // The button's rectangle is relative to the matchup card, but the deck choice is a child of
    // the dossier, so the card's position is added. With the card at x 900 and the button at 20
    // within it, the choice lies at 920.
    deck_choice_->setGeometry(column.matchup_px.x + button.x, column.matchup_px.y + button.y, button.width, button.height);
    // 6. Panels on top.
    archetypes_panel_->raise();
    matchup_card_->raise();
    variant_panel_->raise();
}

void TacticalDossier::resizeEvent(QResizeEvent* event) {
    GlobalDossier::resizeEvent(event);
    auto body = [&] { place_controls(); };
    run_guarded("TacticalDossier.resize", body);
}

// ---- events ----

bool TacticalDossier::inside_popup(const QWidget* widget) const {
    // A popup is a window of its own, and isAncestorOf() on the dossier does not reach into
    // another window. The popups of the four pickers are therefore looked up and tested one by
    // one.
    auto holds = [widget](const QWidget* popup) {
        return popup != nullptr && (popup == widget || popup->isAncestorOf(widget));
    };
    const std::initializer_list<const QComboBox*> combos{deck_choice_, source_.data(), rank_.data(), window_.data()};
    for (const QComboBox* combo : combos) {
        if (combo == nullptr) continue;
        if (const auto* framed = dynamic_cast<const FramedPopupPicker*>(combo); framed != nullptr) {
            if (holds(framed->framed_popup())) return true;
        }
        // The standard popup exists once it has been made; asking view()
        // would make it.
        if (const auto* view = combo->findChild<QAbstractItemView*>(); view != nullptr && holds(view->window()))
            return true;
    }
    return false;
}

bool TacticalDossier::eventFilter(QObject* watched, QEvent* event) {
    // The filter is installed on the application and sees the events of all its widgets, so
    // everything but the two types of interest is turned away before any other work.
    switch (event->type()) {
        case QEvent::ToolTip:
        case QEvent::Leave:
            break;
        default:
            return false;
    }
    bool consumed = false;
    auto body = [&] {
        if (event->type() == QEvent::Leave) {
            // Only a preview with rows, that is one begun over the variants, ends when the pointer
            // leaves the variant list. The slots and the wheel report their own leaving through
            // signals. The leave event is not consumed, so the widget still receives it.
            if (preview_ && preview_->rows && variant_list_ != nullptr && watched == variant_list_->viewport())
                clear_preview();
            return;
        }
        const auto* widget = qobject_cast<const QWidget*>(watched);
        if (widget == nullptr) return;
        // Tooltips are stopped for the dossier, its children and its pickers' popups; other
        // windows of the application keep theirs. Returning true ends the event's delivery.
        if (widget == this || isAncestorOf(widget) || inside_popup(widget)) {
            event->accept();
            consumed = true;
        }
    };
    run_guarded("TacticalDossier.filter", body);
    return consumed;
}

bool TacticalDossier::event(QEvent* event) {
    // Applying a style can change the attribute set in the constructor, so it is set again once
    // the base has handled the event. Done before, it could be undone by that handling.
    const bool handled = GlobalDossier::event(event);
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange) {
        auto body = [this] { setAttribute(Qt::WA_OpaquePaintEvent); };
        run_guarded("TacticalDossier.polish", body);
    }
    return handled;
}

void TacticalDossier::wheelEvent(QWheelEvent* event) {
    auto body = [&] {
        // The pointer's position is turned into reference units first, so the border between the
        // archetype side and the opponent side stays in the same place of the picture at any
        // window size.
        const catalog::CanvasTransform t = canvas();
        const int direction = catalog::wheel_direction(event->angleDelta().y());
        if (catalog::wheel_turns_archetypes(t.reference_x(event->position().x())))
            turn_page(direction);
        else
            turn_opponent_page(direction);
    };
    run_guarded("TacticalDossier.wheel", body);
    // Accepted even if the body failed, so the same turn of the wheel is not passed on to a parent
    // that would scroll.
    event->accept();
}

// ---- painting ----

void TacticalDossier::read_pictures_ahead() {
    // The pictures and their file names are kept in step by index. A picture without a file is
    // left out of both.
    std::vector<TacticalPicture> pictures;
    std::vector<std::string> files;
    for (const TacticalPicture& picture : {art_, skin_, inactive_, wheel_skin_}) {
        if (std::optional<std::string> file = picture.file()) {
            pictures.push_back(picture);
            files.push_back(std::move(*file));
        }
    }
    if (files.empty()) return;
    picture_reader_ = new Jobs(this, false, nullptr, "tactical pictures");
    // The image list is shared by the job, which fills it, and by the completion, which reads it
    // afterwards. It has its full size from the start, so the job only assigns elements.
    auto images = std::make_shared<std::vector<QImage>>(files.size());
    QPointer<TacticalDossier> self(this);
    (void)picture_reader_->start(
        [files, images]() -> Value {
            // QImageReader gives a QImage, which Qt allows outside the GUI thread, unlike a
            // pixmap. A file that cannot be read leaves a null image at its index.
            for (std::size_t i = 0; i < files.size(); ++i) (*images)[i] = QImageReader(QString::fromStdString(files[i])).read();
            return Value();
        },
        [self, pictures, images](const Value&, const std::string& error) {
            // A picture that a paint read first keeps that reading.
            if (!self || !error.empty()) return;
            // The guarded pointer was tested just before, since the dossier can be destroyed while
            // the files are being read. compose_ahead() follows because it does nothing until the
            // pictures are read.
            for (std::size_t i = 0; i < pictures.size(); ++i) pictures[i].adopt((*images)[i]);
            self->compose_ahead();
        });
}

// Everything the composition's pixels depend on goes into this key. compose() skips its work for
// an equal key, and changed_areas() takes two keys apart to find what has to be painted again.
TacticalDossier::CompositionKey TacticalDossier::composition_key() const {
    CompositionKey key;
    key.state = canvas_state();
    key.header = header_state();
    key.fields = fields_;
    key.opponent_class = opponent_class;
    key.classes.reserve(tactical_.classes.size());
    for (const auto& [card_class, figure] : tactical_.classes)
        key.classes.push_back({card_class, figure.name, figure.rate.text, figure.rate.colour, figure.count});
    // Only whether the canvas is widened matters, as that decides if the caption is erased. The
    // amount is left to paint_widget(), so resizing a widened window does not compose anything
    // again.
    key.widened = canvas().extension > 0;
    key.pictures = {art_.pixmap().cacheKey(), skin_.pixmap().cacheKey(), inactive_.pixmap().cacheKey(),
                    wheel_skin_.pixmap().cacheKey()};
    return key;
}

// Lists the rectangles, in canvas units, in which two compositions differ. No value means that
// everything has to be painted, and an empty list means that no pixel changes. It mirrors
// paint_composition(): something newly painted there from the key needs its comparison here, or a
// partial paint would leave its old pixels standing.
std::optional<std::vector<QRectF>> TacticalDossier::changed_areas(const CompositionKey& from,
                                                                  const CompositionKey& to) const {
    if (from.pictures != to.pictures) return std::nullopt;
    std::vector<QRectF> areas;
    // Text may reach past its rectangle by a part of its size.
    const auto written = [](const catalog::DesignRect& r) { return tactical_qrect(r).adjusted(-12, -12, 12, 12); };
    const auto drawn = [](const catalog::DesignRect& r) { return tactical_qrect(r).adjusted(-3, -3, 3, 3); };
    // A widened header has its caption written live, over the clean picture.
    if (from.widened != to.widened) areas.push_back(written(catalog::CAPTION_RECT));
    // Of the state, only the current class is painted other than through the
    // fields, the selection regions and the overlays compared below: its two
    // icons.
    if (from.state.current_class != to.state.current_class) {
        for (const catalog::DesignRect& icon : CURRENT_CLASS_ICONS) areas.push_back(drawn(icon));
    }
    // A wheel node's rings for the opposing class, and its three lines of
    // figures. The composition's pictures are drawn at their own size, so a
    // part of it shows the pixels of a whole paint.
    const auto figures = [](const CompositionKey& key) {
        std::map<std::string, std::array<std::string, 5>> out;
        for (const auto& entry : key.classes) out.emplace(entry[0], entry);
        return out;
    };
    const auto from_figures = figures(from);
    const auto to_figures = figures(to);
    for (const catalog::TacticalNode& node : catalog::NODES) {
        const std::string card_class(node.card_class);
        const QPointF c(node.centre.x, node.centre.y);
        const bool from_ringed = from.opponent_class && *from.opponent_class == card_class;
        const bool to_ringed = to.opponent_class && *to.opponent_class == card_class;
        const auto row = [&c](double top, double height) { return QRectF(c.x() - 80, top, 160, height); };
        // The rings reach 43 from the centre, the radius of 38 plus half the widest pen of 10. The
        // area covers 48 above and below and so leaves a margin of 5.
        if (from_ringed != to_ringed) areas.push_back(row(c.y() - 48, 96));
        // The node's name is its class's; its rate (text and colour) and
        // its count are painted as its figures say, or the figures of none.
        const auto lines = [&card_class](const std::map<std::string, std::array<std::string, 5>>& figures) {
            // A class without figures is compared by the text that would be painted for it. When
            // figures arrive that read just the same, nothing is painted again.
            const auto found = figures.find(card_class);
            if (found == figures.end())
                return std::array<std::string, 3>{std::string(engine::NO_RATE),
                                                  std::string(engine::DOSSIER_RATE_COLOUR), std::string("(0)")};
            return std::array<std::string, 3>{found->second[2], found->second[3], found->second[4]};
        };
        const std::array<std::string, 3> a = lines(from_figures);
        const std::array<std::string, 3> b = lines(to_figures);
        // The rate is written from 61 to 86 below the centre, and this area runs from 53 to 94.
        // The count, written from 86 to 111, has 78 to 119. The two areas overlap, which does no
        // harm, because all that touches an area is painted again in it.
        if (a[0] != b[0] || a[1] != b[1]) areas.push_back(row(c.y() + 53, 41));
        if (a[2] != b[2]) areas.push_back(row(c.y() + 78, 41));
    }
    // A field is painted as its value and the regions beneath it say.
    const bool art_loaded = !art_.isNull();
    const auto from_regions = catalog::selection_regions(from.state, from.header);
    const auto to_regions = catalog::selection_regions(to.state, to.header);
    const auto painted = [art_loaded](const std::vector<catalog::TacticalField>& fields, const auto& regions) {
        std::vector<std::pair<catalog::TacticalField, catalog::FieldPaint>> out;
        for (const catalog::TacticalField& field : fields)
            out.emplace_back(field, catalog::field_paint(field, regions, art_loaded));
        return out;
    };
    // A field's look also depends on the regions beneath it, so each field is paired with the way
    // it would be painted. A field with an unchanged value is then still found when a selection
    // moves under or away from it.
    const auto from_fields = painted(from.fields, from_regions);
    const auto to_fields = painted(to.fields, to_regions);
    // Both directions are needed: a field found only in the old composition has to be erased, and
    // one found only in the new has to be written. One that changed appears in both passes, which
    // covers its old and its new rectangle.
    for (const auto& [one, other] : {std::pair{&from_fields, &to_fields}, std::pair{&to_fields, &from_fields}}) {
        for (const auto& entry : *one) {
            if (std::find(other->begin(), other->end(), entry) == other->end()) areas.push_back(written(entry.first.rect));
        }
    }
    // The regions are compared index by index, which relies on selection_regions() giving the same
    // regions in the same order for both states. Both rectangles are added, since the old place
    // has to be restored and the new one painted.
    for (std::size_t i = 0; i < from_regions.size(); ++i) {
        if (from_regions[i].active != to_regions[i].active || !(from_regions[i].rect == to_regions[i].rect)) {
            areas.push_back(drawn(from_regions[i].rect));
            areas.push_back(drawn(to_regions[i].rect));
        }
    }
    const catalog::CanvasOverlays a = catalog::canvas_overlays(from.state, from.header);
    const catalog::CanvasOverlays b = catalog::canvas_overlays(to.state, to.header);
    const auto outline = [&](const std::optional<catalog::CanvasOutline>& x, const std::optional<catalog::CanvasOutline>& y) {
        if (x == y) return;
        if (x) areas.push_back(drawn(x->rect));
        if (y) areas.push_back(drawn(y->rect));
    };
    // These labels have constant wording, so only their presence and their place are compared. Two
    // absent labels count as equal.
    const auto text = [&](const std::optional<catalog::DesignRect>& x, const std::optional<catalog::DesignRect>& y) {
        if (x.has_value() == y.has_value() && (!x || *x == *y)) return;
        if (x) areas.push_back(written(*x));
        if (y) areas.push_back(written(*y));
    };
    outline(a.rail_outline, b.rail_outline);
    outline(a.slot_outline, b.slot_outline);
    outline(a.source_frame, b.source_frame);
    text(a.druid_text, b.druid_text);
    text(a.previous_label, b.previous_label);
    text(a.next_label, b.next_label);
    text(a.global_text, b.global_text);
    return areas;
}

// Gives the widget rows that show the areas, at full width, because the part right of the
// insertion is drawn shifted by the extension and columns would need a mapping of their own. With
// a scale of 0.5 and the canvas at y 10, an area from 100 to 140 lies at 60 to 80 and gives the 24
// rows from y 58. The margin of 2 allows for smoothing when the picture is scaled.
QRegion TacticalDossier::widget_rows(const std::vector<QRectF>& areas) const {
    const catalog::CanvasTransform t = canvas();
    QRegion rows;
    for (const QRectF& area : areas) {
        const double top = t.art_rect.y + t.s * area.top();
        const double bottom = t.art_rect.y + t.s * area.bottom();
        const int y = static_cast<int>(std::floor(top)) - 2;
        rows += QRect(0, y, width(), static_cast<int>(std::ceil(bottom)) + 2 - y);
    }
    return rows & rect();
}

// Asks for a repaint of as little as possible and leaves the composing itself to the next paint.
// The comparison is with what was last composed, not with the previous call, so several changes
// before one paint are all covered. If the kept picture is outdated the whole widget is updated,
// since paintEvent() renews that picture only when all of it is exposed.
void TacticalDossier::changed() {
    if (composes_parts_ && composed_ && !picture_outdated_) {
        if (const std::optional<std::vector<QRectF>> areas = changed_areas(*composed_, composition_key())) {
            update(widget_rows(*areas));
            return;
        }
    }
    update();
    compose_ahead();
}

TacticalDossier::IconPainter TacticalDossier::composed_icon() {
    return [this](QPainter& p, const std::string& card_class, const QRectF& rect) {
        compose_class_icon(p, card_class, rect);
    };
}

// The pixmaps are turned into images here, in the dossier's own thread, so that a background job
// can paint from the result without touching a pixmap.
TacticalDossier::CompositionSource TacticalDossier::composition_source(CompositionKey key) const {
    CompositionSource source;
    source.key = std::move(key);
    // A read picture shares its pixels with the image.
    source.art = art_.pixmap().toImage();
    source.skin = skin_.pixmap().toImage();
    source.inactive = inactive_.pixmap().toImage();
    source.wheel_skin = wheel_skin_.pixmap().toImage();
    return source;
}

void TacticalDossier::compose_ahead() {
    // Only for a hidden dossier whose pictures are read: a shown one
    // composes at its next paint, in part where it can.
    if (!composes_ahead_ || composer_busy_ || isVisible() || !pictures_read()) return;
    // The key is taken now and kept with the source. It describes just what the job will paint,
    // and the completion compares it with the dossier's state at that time.
    CompositionKey key = composition_key();
    if (composed_ && *composed_ == key) return;
    auto source = std::make_shared<CompositionSource>(composition_source(std::move(key)));
    // All icons the job may need are fetched beforehand, because class_pixmap() uses the dossier's
    // cache and pixmaps. The current class is added in case it is not on the rail, and a class met
    // twice is skipped. The pixmaps' keys are kept beside the images, since the icon memory
    // recognises an icon by them.
    std::vector<std::string> classes(catalog::RAIL.begin(), catalog::RAIL.end());
    classes.push_back(source->key.state.current_class);
    for (const catalog::TacticalNode& node : catalog::NODES) classes.emplace_back(node.card_class);
    std::map<std::string, qint64> icon_keys;
    for (const std::string& card_class : classes) {
        if (source->icons.contains(card_class)) continue;
        const QPixmap pixmap = class_pixmap(card_class);
        source->icons.emplace(card_class, pixmap.toImage());
        icon_keys.emplace(card_class, pixmap.cacheKey());
    }
    if (composer_ == nullptr) composer_ = new Jobs(this, false, nullptr, "tactical composition");
    auto image = std::make_shared<QImage>();
    // What each icon left, as the icon memory keeps it.
    auto left = std::make_shared<std::map<std::pair<std::string, std::array<double, 4>>, ComposedIcon>>();
    QPointer<TacticalDossier> self(this);
    const runtime::JobStart started = composer_->start(
        [source, image, left, icon_keys]() -> Value {
            // The job paints on an image of its own, so a paint that comes meanwhile can still use
            // composition_.
            QImage composed(static_cast<int>(catalog::TACTICAL_WIDTH), static_cast<int>(catalog::TACTICAL_HEIGHT),
                            QImage::Format_ARGB32_Premultiplied);
            composed.fill(QColor(0x07, 0x12, 0x1f));
            {
                QPainter p(&composed);
                const IconPainter icon = [&](QPainter& q, const std::string& card_class, const QRectF& rect) {
                    const auto found = source->icons.find(card_class);
                    if (found == source->icons.end() || found->second.isNull()) return;
                    const QRect area = rect.toAlignedRect().adjusted(-2, -2, 2, 2) & composed.rect();
                    // The pixels before and after each icon are saved in the form
                    // compose_class_icon() uses. The first partial compositions afterwards can
                    // then copy icons instead of drawing them.
                    QImage beneath = composed.copy(area);
                    draw_class_icon(q, found->second, rect);
                    if (area.isEmpty()) return;
                    (*left)[{card_class, {rect.x(), rect.y(), rect.width(), rect.height()}}] =
                        ComposedIcon{icon_keys.at(card_class), std::move(beneath), composed.copy(area)};
                };
                paint_composition(p, *source, icon);
            }
            *image = std::move(composed);
            return Value();
        },
        [self, source, image, left](const Value&, const std::string& error) {
            if (!self) return;
            // Cleared before anything else and also after an error, because a flag left set would
            // keep compose_ahead() from starting again.
            self->composer_busy_ = false;
            // Taken only while it still shows what the dossier would compose
            // and nothing composed it meanwhile.
            if (error.empty() && !image->isNull() && !(self->composed_ && *self->composed_ == source->key) &&
                self->composition_key() == source->key) {
                self->composition_ = std::move(*image);
                self->composed_ = source->key;
                // The composition has been replaced as a whole, so the picture kept by
                // paintEvent() no longer shows it and has to be drawn again.
                self->picture_outdated_ = true;
                ++self->compositions_;
                ++self->compositions_ahead_;
                if (self->remembers_icons_) {
                    for (auto& [place, memory] : *left) self->composed_icons_[place] = std::move(memory);
                }
                return;
            }
            // The state moved on meanwhile: its composition is started once
            // this completion is over.
            QTimer::singleShot(0, self, guarded("TacticalDossier.composeAhead", [self] {
                                   if (self) self->compose_ahead();
                               }));
        });
    // If the job was not accepted its completion will not come to clear the flag, so the flag is
    // set only for an accepted one.
    composer_busy_ = started == runtime::JobStart::accepted;
}

// Brings composition_ up to the present state with the least work: nothing for an equal key, only
// the changed areas where they can be told, else everything. The result refers to the member
// itself, so it shows any later composition too.
const QImage& TacticalDossier::compose() {
    CompositionKey key = composition_key();
    if (composed_ && *composed_ == key) return composition_;
    std::optional<std::vector<QRectF>> areas;
    if (composes_parts_ && composed_) areas = changed_areas(*composed_, key);
    if (areas) {
        QRegion part;
        for (const QRectF& area : *areas) part += area.toAlignedRect();
        part &= composition_.rect();
        if (!part.isEmpty()) {
            QPainter p(&composition_);
            // The clip limits the painting to the changed part. It also sends compose_class_icon()
            // down its clipped way, which protects the pixels around the part from the icons'
            // rings.
            p.setClipRegion(part);
            p.fillRect(part.boundingRect(), QColor(0x07, 0x12, 0x1f));
            paint_composition(p, composition_source(key), composed_icon(), &part);
        }
        // The rows add up over several compositions until paintEvent() has renewed them in its
        // kept picture.
        outdated_rows_ += widget_rows(*areas);
        ++partial_compositions_;
    } else {
        composition_.fill(QColor(0x07, 0x12, 0x1f));
        {
            // The painter ends with this block, before the composition is handed out to be drawn.
            QPainter p(&composition_);
            paint_composition(p, composition_source(key), composed_icon());
        }
        picture_outdated_ = true;
    }
    composed_ = std::move(key);
    ++compositions_;
    return composition_;
}

// Paints the canvas from back to front, so later steps cover earlier ones and their order is part
// of the result. It runs both for compose() and in the background job of compose_ahead(); for that
// reason it takes everything from its arguments and reads nothing from the dossier. Icons come
// through a callback, as the two callers draw and remember them differently.
void TacticalDossier::paint_composition(QPainter& p, const CompositionSource& source, const IconPainter& icon,
                                        const QRegion* part) {
    const CompositionKey& key = source.key;
    const auto clean = [&source](QPainter& q, const QRectF& rect) { paint_clean(q, source.skin, rect); };
    const auto inactive = [&source](QPainter& q, const QRectF& rect) {
        if (source.inactive.isNull()) {
            paint_clean(q, source.skin, rect);
            return;
        }
        q.drawImage(rect, source.inactive, tactical_source(source.inactive.size(), rect));
    };
    // Outside the part nothing is painted; what lies wholly outside it (with
    // a margin for text) is passed over.
    const auto touches = [part](const QRectF& r) {
        // This only saves time, because the clip set by compose() does the real limiting. The
        // margin of 12 equals the one used for written rectangles in changed_areas(); a smaller
        // one could pass over text that reaches into the part and leave a gap there.
        return part == nullptr || part->intersects(r.toAlignedRect().adjusted(-12, -12, 12, 12));
    };
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF whole(0, 0, catalog::TACTICAL_WIDTH, catalog::TACTICAL_HEIGHT);
    // 1. The reference picture.
    if (!source.art.isNull()) p.drawImage(whole, source.art, QRectF(source.art.rect()));
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const catalog::TacticalCanvasState& state = key.state;
    const std::optional<catalog::TacticalHeader>& header = key.header;
    const auto regions = catalog::selection_regions(state, header);
    // 2. Erased selections.
    for (const catalog::SelectionRegion& region : regions) {
        if (region.active) inactive(p, tactical_qrect(region.rect));
    }
    // 3. The wheel without values.
    if (!source.wheel_skin.isNull()) {
        const QRectF wheel = tactical_qrect(catalog::WHEEL_RECT);
        p.drawImage(wheel, source.wheel_skin, tactical_source(source.wheel_skin.size(), wheel));
    }
    // 4. Fields.
    const bool art_loaded = !source.art.isNull();
    for (const catalog::TacticalField& field : key.fields) {
        const catalog::FieldPaint paint = catalog::field_paint(field, regions, art_loaded);
        // Nothing is drawn for such a field, so what lies beneath it stays visible.
        if (paint == catalog::FieldPaint::none) continue;
        const QRectF rect = tactical_qrect(field.rect);
        if (!touches(rect)) continue;
        // The rectangle is covered before the text is written, as the reference picture would
        // otherwise show through behind it. The cover comes from the inactive or the clean
        // picture, to match what surrounds the field.
        if (paint == catalog::FieldPaint::from_inactive)
            inactive(p, rect);
        else
            clean(p, rect);
        tactical_write(p, rect, QString::fromStdString(field.value), field.px,
                       QColor(QString::fromStdString(field.colour)),
                       (field.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    // 5. Rail icons.
    for (std::size_t i = 0; i < catalog::RAIL.size(); ++i) {
        // The icons follow one another at 74.5 units, so the third, with i at 2, lies at y 259.
        const QRectF place(33, 110 + 74.5 * static_cast<double>(i), 66, 66);
        if (touches(place)) icon(p, std::string(catalog::RAIL[i]), place);
    }
    const catalog::CanvasOverlays overlays = catalog::canvas_overlays(state, header);
    // 6. "Druid" again in its erased entry.
    if (overlays.druid_text)
        tactical_write(p, tactical_qrect(*overlays.druid_text), QStringLiteral("Druid"), 19, QColor(0xe0, 0xed, 0xf7));
    // 7. The current class.
    for (const catalog::DesignRect& design : CURRENT_CLASS_ICONS) {
        const QRectF place = tactical_qrect(design);
        if (touches(place)) icon(p, state.current_class, place);
    }
    // 8. The wheel nodes.
    for (const catalog::TacticalNode& node : catalog::NODES) {
        // The test below spans what a node draws: it starts 43 above the centre, where the widest
        // ring ends, and is 154 high, which reaches 111 below, the end of the count line at 86
        // plus 25.
        const QPointF c(node.centre.x, node.centre.y);
        // Its rings, icon and three lines of text.
        if (!touches(QRectF(c.x() - 75, c.y() - 43, 150, 154))) continue;
        if (key.opponent_class && *key.opponent_class == node.card_class) {
            p.setBrush(Qt::NoBrush);
            // The rings share one radius and go from wide and faint to narrow and strong, which
            // gives a glow around a sharp line.
            for (const auto& [width, alpha] : {std::pair{10.0, 25}, std::pair{5.0, 60}, std::pair{2.0, 230}}) {
                QColor ring = TACTICAL_GOLD_COLOUR;
                ring.setAlpha(alpha);
                p.setPen(QPen(ring, width));
                p.drawEllipse(c, 38, 38);
            }
        }
        const std::string card_class(node.card_class);
        icon(p, card_class, QRectF(c.x() - 34, c.y() - 34, 68, 68));
        // Class, name, rate, rate colour and count.
        const auto figure = std::find_if(key.classes.begin(), key.classes.end(),
                                         [&](const auto& entry) { return entry[0] == card_class; });
        // A class without figures shows the engine's text for no rate and a count of (0).
        // changed_areas() assumes the same replacements, so the two have to be altered together.
        const bool known = figure != key.classes.end();
        const QString name = QString::fromStdString(engine::class_name(card_class));
        const QString rate = known ? QString::fromStdString((*figure)[2]) : tactical_text(engine::NO_RATE);
        const QColor rate_colour(
            QString::fromStdString(known ? (*figure)[3] : std::string(engine::DOSSIER_RATE_COLOUR)));
        const QString count = known ? QString::fromStdString((*figure)[4]) : QStringLiteral("(0)");
        tactical_write(p, QRectF(c.x() - 75, c.y() + 38, 150, 25), name, 18, QColor(0xdf, 0xeb, 0xf2));
        tactical_write(p, QRectF(c.x() - 75, c.y() + 61, 150, 25), rate, 22, rate_colour);
        tactical_write(p, QRectF(c.x() - 75, c.y() + 86, 150, 25), count, 15, QColor(0xa7, 0xbe, 0xcd));
    }
    // 9. Gold outlines.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(TACTICAL_GOLD_COLOUR, 2));
    for (const auto& outline : {overlays.rail_outline, overlays.slot_outline}) {
        if (outline) p.drawRoundedRect(tactical_qrect(outline->rect), outline->radius, outline->radius);
    }
    // 10. Page labels.
    if (overlays.previous_label)
        tactical_write(p, tactical_qrect(*overlays.previous_label), QStringLiteral("\u2039 Previous"), 16,
                       TACTICAL_GOLD_COLOUR);
    if (overlays.next_label)
        tactical_write(p, tactical_qrect(*overlays.next_label), QStringLiteral("Next \u203a"), 16, TACTICAL_GOLD_COLOUR);
    // 11. The source.
    if (overlays.global_text)
        tactical_write(p, tactical_qrect(*overlays.global_text), QStringLiteral("Global"), 18, QColor(0xe0, 0xed, 0xf7));
    if (overlays.source_frame) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(TACTICAL_GOLD_COLOUR, 2));
        p.drawRoundedRect(tactical_qrect(overlays.source_frame->rect), overlays.source_frame->radius,
                          overlays.source_frame->radius);
    }
    // 12. The caption is written live across a widened header.
    if (key.widened) clean(p, tactical_qrect(catalog::CAPTION_RECT));
    // 13. The right column lies under the panels.
    p.fillRect(tactical_qrect(catalog::RIGHT_COLUMN_FILL), QColor(0x09, 0x1b, 0x29));
}

// Draws the composition at the widget's scale, cut in two at EXTENSION_X with a band of width e
// between the halves. After the transform all numbers are canvas units, so a point 10 right of the
// cut lands at the cut plus e plus 10. With e at 0 the halves simply meet. It serves both the
// widget and the kept picture, which keeps the two alike.
void TacticalDossier::paint_widget(QPainter& p, const QImage& image) {
    const catalog::CanvasTransform t = canvas();
    const double e = t.extension;
    p.fillRect(rect(), QColor(0x07, 0x12, 0x1f));
    p.translate(t.art_rect.x, t.art_rect.y);
    p.scale(t.s, t.s);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double x = catalog::EXTENSION_X;
    // 2. Left of the insertion.
    p.drawImage(QRectF(0, 0, x, catalog::TACTICAL_HEIGHT), image, QRectF(0, 0, x, catalog::TACTICAL_HEIGHT));
    // 3. The inserted band continues the header and footer frames.
    if (e > 0) {
        QLinearGradient band(0, 0, 0, catalog::TACTICAL_HEIGHT);
        band.setColorAt(0, QColor(0x08, 0x1a, 0x26));
        band.setColorAt(0.5, QColor(0x09, 0x1b, 0x2b));
        band.setColorAt(1, QColor(0x08, 0x16, 0x22));
        p.fillRect(QRectF(x, 0, e, catalog::TACTICAL_HEIGHT), band);
        // For these rows the picture's single column at the cut is stretched over the band, so the
        // frames run on without a break. The other rows keep the gradient.
        for (const auto& [top, bottom] : {std::pair{0.0, 30.0}, std::pair{90.0, 195.0}, std::pair{960.0, 1024.0}})
            p.drawImage(QRectF(x, top, e, bottom - top), image, QRectF(x, top, 1, bottom - top));
    }
    // 4. Right of the insertion.
    p.drawImage(QRectF(x + e, 0, catalog::TACTICAL_WIDTH - x, catalog::TACTICAL_HEIGHT), image,
                QRectF(x, 0, catalog::TACTICAL_WIDTH - x, catalog::TACTICAL_HEIGHT));
    // 5. The column background.
    const QRectF column(x, 204, 336 + e, 750);
    p.save();
    // Within any part being painted again.
    p.setClipRect(column, Qt::IntersectClip);
    if (!skin_.isNull()) {
        // Open sky below the variant panel's frame, clear of the rail's
        // frame too: no frame edge of the art is stretched into the column.
        const QRectF area(190, 570, 190, 379);
        // The larger factor makes the cut fit inside the area while keeping its proportions. With
        // e at 0 the column is 336 by 750, the factors are about 1.77 and 1.98, and a piece of
        // about 170 by 379 is taken from the middle. Beyond an e of about 40 the width decides,
        // and the piece becomes lower instead of narrower.
        const double factor = std::max(column.width() / area.width(), column.height() / area.height());
        const QSizeF cut(column.width() / factor, column.height() / factor);
        const QRectF source(area.center().x() - cut.width() / 2, area.center().y() - cut.height() / 2, cut.width(),
                            cut.height());
        p.drawPixmap(column, skin_.pixmap(), tactical_source(skin_.pixmap(), source));
    }
    QLinearGradient shade(x, 0, 1516 + e, 0);
    shade.setColorAt(0, QColor(5, 20, 31, 90));
    shade.setColorAt(1, QColor(5, 20, 31, 155));
    p.fillRect(column, shade);
    p.restore();
    // 6. The caption across the widened header.
    if (e > 0) {
        // This text is placed by the extension's width, which the composition does not know.
        // Written here, it follows each resize without a new composition.
        p.setFont(tactical_font(14));
        p.setPen(QColor(0xaf, 0xc5, 0xd5));
        p.drawText(QRectF(947, 127, 473 + e, 52), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("Win rates show the selected archetype against each opposing class.\n"
                                  "Select a class to view archetype breakdowns."));
    }
}

// Composes first, then shows the result through a kept picture at the target's own pixels, so that
// an ordinary repaint is a plain copy. The kept picture is drawn again in full, renewed in some
// rows, or bypassed, depending on what changed and how much of the widget is exposed.
void TacticalDossier::paintEvent(QPaintEvent* event) {
    auto body = [&] {
        const QImage& image = [&]() -> const QImage& {
            const StallNote note("dossier composition");
            return compose();
        }();
        QPainter p(this);
        const QTransform device = p.deviceTransform();
        // The kept picture is used only for a plain shift or a positive scale at full opacity and
        // normal blending. Under a rotation or a translucent painter a copy would not equal direct
        // painting, so the widget is painted directly.
        const bool plain = device.type() <= QTransform::TxScale && device.m11() > 0 && device.m22() > 0 &&
                           p.opacity() == 1.0 && p.compositionMode() == QPainter::CompositionMode_SourceOver;
        if (!keeps_picture_ || !plain) {
            paint_widget(p, image);
            return;
        }
        // The picture is drawn at the target's pixels, shifted by whole
        // pixels only, so that showing it copies what a direct paint gives.
        const QRect pixels = device.mapRect(QRectF(rect())).toAlignedRect();
        // The shift by whole pixels moves the widget's corner to the picture's origin and leaves
        // any fraction of a pixel in place. On a display scaled by 1.5, a widget of 800 by 600
        // gets a picture of 1200 by 900.
        const QTransform placed = device * QTransform::fromTranslate(-pixels.x(), -pixels.y());
        const PictureKey key{size(),
                             skin_.pixmap().cacheKey(),
                             {placed.m11(), placed.m22(), placed.dx(), placed.dy()},
                             pixels.size(),
                             static_cast<int>(p.renderHints())};
        // The key holds what paint_widget() uses besides the composition, including the clean
        // picture it draws itself. A changed composition does not show in the key; the outdated
        // flag and the outdated rows stand for it.
        const bool kept = picture_key_ && *picture_key_ == key && !picture_outdated_;
        // A part of an outdated picture is painted directly: the whole
        // picture is drawn again when the whole widget is painted.
        if (!kept && !event->rect().contains(rect())) {
            // The kept picture stays outdated on this path, so each partial paint comes here until
            // the whole widget is exposed. changed() helps by asking for a whole update in that
            // state.
            const StallNote note("dossier direct part");
            paint_widget(p, image);
            return;
        }
        if (!kept) {
            const StallNote note("dossier picture");
            // The last picture's memory is drawn over again.
            if (picture_.size() != pixels.size()) picture_ = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
            picture_.fill(Qt::transparent);
            QPainter q(&picture_);
            // All hints are cleared before the target's are set, because a new painter has
            // defaults of its own and a difference would alter the pixels.
            q.setRenderHints(QPainter::RenderHints(0xff), false);
            q.setRenderHints(p.renderHints(), true);
            q.setTransform(placed);
            paint_widget(q, image);
            picture_key_ = key;
            picture_outdated_ = false;
            // A full drawing includes any rows still waiting, so both marks are cleared together.
            outdated_rows_ = QRegion();
            ++pictures_drawn_;
        } else if (!outdated_rows_.isEmpty()) {
            // Whole-width rows: each row is sampled from the picture's left
            // edge, as when the whole picture is drawn.
            const StallNote note("dossier picture rows");
            QRegion rows;
            for (const QRect& band : outdated_rows_) {
                const QRect mapped = placed.mapRect(QRectF(band)).toAlignedRect();
                // The rows get 2 more pixels on each side after scaling: at scale 1, a band at y
                // 58 of height 24 becomes one at 56 of height 28.
                rows += QRect(0, mapped.y() - 2, picture_.width(), mapped.height() + 4);
            }
            rows &= picture_.rect();
            QPainter q(&picture_);
            q.setClipRegion(rows);
            // Source mode makes the old rows transparent, whereas drawing transparency in the
            // normal mode would change nothing. The normal mode has to be back before
            // paint_widget() blends its shade.
            q.setCompositionMode(QPainter::CompositionMode_Source);
            q.fillRect(rows.boundingRect(), Qt::transparent);
            q.setCompositionMode(QPainter::CompositionMode_SourceOver);
            q.setRenderHints(QPainter::RenderHints(0xff), false);
            q.setRenderHints(p.renderHints(), true);
            q.setTransform(placed);
            paint_widget(q, image);
            outdated_rows_ = QRegion();
            ++partial_pictures_;
        }
        // Back to the target's own pixels.
        // Only the exposed part is copied.
        const QRect exposed = device.mapRect(QRectF(event->rect())).toAlignedRect() & pixels;
        // The device transform is the world transform followed by the system's own part.
        // Multiplying by the inverse of the world transform isolates that part, and its inverse as
        // the new world transform cancels it. One unit is then one target pixel, and the picture
        // is copied without being scaled.
        p.setWorldTransform((p.worldTransform().inverted() * device).inverted());
        // The exposed rectangle is in target pixels, while the picture begins at the widget's
        // corner, so its source is shifted back by that corner.
        p.drawImage(exposed.topLeft(), picture_, exposed.translated(-pixels.topLeft()));
    };
    run_guarded("TacticalDossier.paint", body);
}

}  // namespace lorvane::ui
