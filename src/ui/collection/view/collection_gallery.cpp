/*
 * Builds the card collection page in one pass and keeps its row of filter chips in step with its
 * controls. build_collection_gallery creates the widgets, stores them in the fields of
 * CollectionView and connects most of them near the end, so values set during construction start
 * no query. User actions then leave as the page's signals, such as queryRequested, or as calls to
 * its methods. sync_filter_chips can run repeatedly after that: it empties the chip row and
 * rebuilds it from the controls' current state. Both functions work on the page's fields and keep
 * no state of their own.
 */
#include "ui/collection/view/collection_gallery.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "cards/collection/collection_view_models.h"
#include "features/collection/gallery_geometry.h"
#include "ui/collection/atlas/atlas_widgets.h"
#include "ui/collection/atlas/collection_atlas.h"
#include "ui/collection/controls/collection_controls.h"
#include "ui/collection/tiles/collection_card_delegate.h"
#include "ui/collection/usage/popularity_panels.h"
#include "ui/collection/view/collection_view.h"
#include "ui/collection/view/gallery_frames.h"
#include "ui/core/slot_guard.h"
#include "ui/core/value_metatype.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/theme/style.h"
#include "ui/widgets/help_controls.h"
#include "ui/widgets/vault/card_artwork.h"
#include "ui/widgets/vault/vault_gallery.h"
#include "ui/widgets/vault/vault_surface.h"

namespace lorvane::ui {
namespace {

constexpr std::string_view GALLERY_WHERE = "collection gallery";

// The order here becomes the order of filters_boxes and so of the chips. A new key also needs a
// place in the layout: cardClass goes to the toolbar, rarity is placed by hand in the popup, and
// the other eight are listed again where the popup's fields are collected.
constexpr std::array<std::string_view, 10> GALLERY_FILTER_KEYS{
    "cardClass", "rarity", "set", "type", "cost", "attack", "health", "race", "spellSchool", "mechanics"};
// The order is the reading order of the icon sheet, three to a row, so "missing" at index 3 is the
// first icon of the second row.
constexpr std::array<std::string_view, 6> GALLERY_ICON_NAMES{"dust", "album", "extras", "missing", "owned", "value"};

// Rules with a # match the object names set below, so renaming a widget there silently drops its
// style. Type selectors also match derived classes, which is how the QComboBox rules reach
// CollectionSelect.
constexpr const char* GALLERY_STYLE = R"qss(
QWidget { background: transparent; }
QLabel { background: transparent; }
QLabel, QLineEdit, QComboBox, QTextBrowser { color: #dce6ef; }
QWidget#cardCollection { color: #dce6ef; font-family: "Segoe UI"; font-size: 12px; }
QFrame#collectionHero { border: 0; border-bottom: 1px solid #47503f; }
QLabel#collectionHeroTitle { color: #fff0c9; font-weight: bold; font-size: 30px; font-family: Georgia; }
QLabel#collectionHeroSubtitle { color: #9faebf; font-size: 13px; font-family: Georgia; }
QFrame#collectionMetric { border: 0; border-left: 1px solid #293e50; border-radius: 0; }
QLabel#collectionMetricCaption { color: #afbdcb; font-size: 11px; }
QLabel#collectionMetricValue { color: #f4daa1; font-weight: bold; font-size: 19px; font-family: Georgia; }
QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #183149, stop:0.48 #102438, stop:1 #0b1c2e);
  color: #e0e9f2; border: 1px solid #3a5268; border-radius: 8px; padding: 7px 10px; }
QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #24425a, stop:1 #132b40);
  border-color: #b49b63; color: #fff0c9; }
QPushButton:pressed { background: #091a2a; border-color: #c7aa6b; }
QPushButton:focus { border-color: #d1b479; }
QPushButton:disabled { color: #61768a; border-color: #273b4b; background: #0b1b2a; }
QPushButton#collectionMode { padding: 13px 14px; font-weight: 600; }
QPushButton#collectionMode:checked { color: #ffe8a8; border: 2px solid #d5b66e;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #414033, stop:0.2 #2d332f, stop:1 #142434); }
QPushButton#filterChip { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1c3a51, stop:1 #0e2539);
  border: 1px solid #42627b; border-radius: 12px; padding: 3px 9px; font-size: 11px; }
QPushButton#filterChip:hover { color: #ffedbd; border-color: #b39c6d; }
QPushButton#clearChips { background: none; border: none; color: #d9c593; text-decoration: underline; padding: 3px; }
QLineEdit#collectionSearch, QComboBox#collectionControl { color: #dce6ef;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #071523, stop:1 #102638);
  border: 1px solid #37516a; border-radius: 7px; padding: 6px 10px; }
QComboBox#collectionControl:hover { border-color: #718073; }
QLineEdit#collectionSearch:focus, QComboBox#collectionControl:focus { border-color: #c6a963; }
QComboBox#collectionControl::drop-down { width: 22px; border: 0; }
QListWidget#cardGallery { background: transparent; border: 0; outline: 0; }
QListWidget#cardGallery::item, QListWidget#cardGallery::item:selected, QListWidget#cardGallery::item:hover {
  background: transparent; border: 0; }
QFrame#collectionInspector, QScrollArea#inspectorScroll, QWidget#inspectorContent { background: transparent; border: 0; }
QLabel#inspectorTitle { color: #ffedc5; font-weight: bold; font-size: 24px; font-family: Georgia; }
QLabel#inspectorMeta { color: #beab7d; font-size: 11px; }
QLabel#inspectorMetric { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #183044, stop:1 #0a1928);
  border: 1px solid #485448; border-radius: 7px; color: #f2d497; padding: 8px 2px; font-size: 12px; }
QLabel#inspectorHeading { color: #f3dfae; font-weight: bold; font-size: 19px; font-family: Georgia; }
QLabel#pageCount { color: #9cabbc; font-size: 11px; }
QLabel#qualityPill { color: #a5b6c8; font-size: 11px; }
QTextBrowser#collectionLore { color: #dce6ef; background: transparent; border: 0; }
QFrame#advancedFilters { background: #0d2033; border: 1px solid #9b854f; border-radius: 10px; }
QLabel#filterCaption { color: #b5c4d3; font-size: 10px; }
QScrollBar:vertical { background: #081827; width: 7px; margin: 0; }
QScrollBar::handle:vertical { background: #385064; min-height: 24px; border-radius: 3px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
)qss";

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// With a minimum contents length of 5 and this adjust policy, the size hint ignores how long the
// item texts are, so a long entry cannot widen the toolbar or the popup.
CollectionSelect* gallery_select(QWidget* parent) {
    auto* box = new CollectionSelect(parent);
    box->setObjectName(QStringLiteral("collectionControl"));
    box->setMinimumWidth(0);
    box->setMinimumContentsLength(5);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setFixedHeight(36);
    return box;
}

// A null Value is stored as an invalid QVariant, not as a QVariant that holds a null Value. The
// entry for all importance grades uses this to carry no data.
void add_value_item(CollectionSelect& box, std::string_view text, const Value& value) {
    box.addItem(qs(text), value.is_null() ? QVariant() : QVariant::fromValue(value));
}

// An absent or null icon still gives a label of the full fixed size, so the layout does not shift
// when the sheet could not be loaded. Mouse events pass through to the widget underneath, which
// keeps the whole metric tile clickable.
QLabel* icon_label(const CollectionView& page, std::string_view key, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    const auto found = page.header_icons.find(key);
    if (found != page.header_icons.end() && !found->second.isNull()) {
        label->setPixmap(found->second.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    return label;
}

// The key names the entry in metric_values and metric_tiles, while icon names an entry in
// header_icons; the two differ, and "extras" and "garbage" share the "value" icon. The reserve
// flag selects the clickable ReserveMetricFrame over a plain frame.
struct GalleryMetricRow {
    std::string_view key;
    std::string_view caption;
    std::string_view help;
    std::string_view icon;
    bool reserve;
};

// Positions matter: the first three rows fill the header's dashboard and the fourth is placed in
// the filter popup by its index. The rows "extras" and "garbage" must keep reserve set, because
// their tiles are later cast to ReserveMetricFrame.
constexpr std::array<GalleryMetricRow, 4> GALLERY_METRICS{{
    {"dust", "Arcane Dust",
     "Arcane Dust from your latest collection snapshot. Refresh after your account collection changes.", "dust",
     false},
    {"owned", "Owned Cards", "Card ownership from the latest local snapshot. Filters narrow the displayed view.",
     "owned", false},
    {"extras", "Duplicate Value",
     "Estimated disenchant value of extra copies. Inspect the reserve before deciding which cards to disenchant in "
     "Hearthstone.",
     "value", true},
    {"garbage", "Tier III value",
     "Estimated disenchant value of cards classified in Tier III. A tier is an appraisal, not an instruction to "
     "destroy a card.",
     "value", true},
}};

// Besides building the tile, this registers its value label and frame on the page under the
// metric's key, so a second call with the same key would replace the first entries.
QFrame* metric_tile(CollectionView& page, const GalleryMetricRow& metric_row, QWidget* parent) {
    QFrame* tile = metric_row.reserve ? new ReserveMetricFrame(parent) : new QFrame(parent);
    tile->setObjectName(QStringLiteral("collectionMetric"));
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(14, 4, 5, 4);
    column->setSpacing(5);
    auto* caption_row = new QHBoxLayout();
    caption_row->setSpacing(5);
    caption_row->addWidget(icon_label(page, metric_row.icon, 21, tile));
    auto* caption = new QLabel(qs(metric_row.caption), tile);
    caption->setObjectName(QStringLiteral("collectionMetricCaption"));
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    caption->setTextFormat(Qt::PlainText);
    caption_row->addWidget(caption);
    column->addLayout(caption_row);
    explain(*caption, qs(metric_row.caption), qs(metric_row.help));
    add_help_marker(*caption);
    caption_row->addStretch(1);
    // The dash stands in until a value is written through metric_values.
    auto* value = new QLabel(QStringLiteral("\u2014"), tile);
    value->setObjectName(QStringLiteral("collectionMetricValue"));
    value->setAttribute(Qt::WA_TransparentForMouseEvents);
    value->setTextFormat(Qt::PlainText);
    column->addWidget(value);
    if (metric_row.reserve) tile->setAccessibleName(qs(metric_row.caption));
    page.metric_values[std::string(metric_row.key)] = value;
    page.metric_tiles[std::string(metric_row.key)] = tile;
    return tile;
}

QLabel* caption_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("filterCaption"));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A null name leaves the object name empty, so no rule with a # applies to the label.
QLabel* hidden_label(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    if (name != nullptr) label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->hide();
    return label;
}

}  // namespace

// Runs once for a page, since it installs the page's top layout. It reads _initial_owned and
// _initial_motion, which must be set before the call. The steps depend on each other: icons are
// cut before labels ask for them, and the filter boxes exist before the popup takes them over.
void build_collection_gallery(CollectionView& page) {
    // 1. Header icons, object name and style.
    QPixmap sheet;
    // A sheet that cannot be loaded is not fatal: header_icons then gets no entries here, the icon
    // labels stay blank and the mode buttons show text only.
    try {
        sheet = shared_pixmap_cache().from_file(package_asset(COLLECTION_ICON_SHEET).string());
    } catch (const std::exception&) {
        sheet = QPixmap();
    }
    if (!sheet.isNull()) {
        // The sheet is cut into equal cells of three columns and two rows. For a 300 by 200 sheet,
        // index 3 gives column 0 and row 1, so the 100 by 100 cell at (0, 100). Pixels left over
        // by the integer division, at the right or bottom edge, are not used.
        const int cell_w = sheet.width() / 3;
        const int cell_h = sheet.height() / 2;
        for (std::size_t i = 0; i < GALLERY_ICON_NAMES.size(); ++i) {
            const int column = static_cast<int>(i % 3);
            const int row = static_cast<int>(i / 3);
            page.header_icons[std::string(GALLERY_ICON_NAMES[i])] =
                sheet.copy(column * cell_w, row * cell_h, cell_w, cell_h);
        }
    }
    page.setObjectName(QStringLiteral("cardCollection"));
    page.setStyleSheet(QString::fromUtf8(GALLERY_STYLE));

    // 2. The album.
    auto* page_layout = new QVBoxLayout(&page);
    page_layout->setContentsMargins(0, 0, 0, 0);
    page_layout->setSpacing(0);
    page.album = new GalleryFrame(&page);
    page.album->setObjectName(QStringLiteral("collectionAlbum"));
    page_layout->addWidget(page.album);
    auto* album_layout = new QVBoxLayout(page.album);
    album_layout->setContentsMargins(19, 14, 19, 13);
    album_layout->setSpacing(12);

    // 3. Header band.
    page.hero = new CollectionHeroFrame(page.album);
    page.hero->setObjectName(QStringLiteral("collectionHero"));
    auto* hero_row = new QHBoxLayout(page.hero);
    hero_row->setContentsMargins(7, 0, 7, 14);
    hero_row->setSpacing(18);
    auto* identity = new QVBoxLayout();
    identity->setSpacing(5);
    auto* title_row = new QHBoxLayout();
    title_row->setSpacing(7);
    title_row->addWidget(icon_label(page, "album", 35, page.hero));
    page.hero_title = new QLabel(QStringLiteral("Cards"), page.hero);
    page.hero_title->setObjectName(QStringLiteral("collectionHeroTitle"));
    title_row->addWidget(page.hero_title);
    identity->addLayout(title_row);
    explain(*page.hero_title, QStringLiteral("Your collection"),
            QStringLiteral("Refresh ownership, browse cards, and inspect missing copies before crafting."));
    add_help_marker(*page.hero_title);
    title_row->addStretch(1);
    page.hero_subtitle =
        new QLabel(QStringLiteral("Browse your collection, inspect duplicates and plan crafting costs."), page.hero);
    page.hero_subtitle->setObjectName(QStringLiteral("collectionHeroSubtitle"));
    page.hero_subtitle->setTextFormat(Qt::PlainText);
    identity->addWidget(page.hero_subtitle);
    hero_row->addLayout(identity, 3);

    page.metric_dashboard = new QWidget(page.hero);
    auto* dashboard = new QHBoxLayout(page.metric_dashboard);
    dashboard->setContentsMargins(0, 0, 0, 0);
    dashboard->setSpacing(10);
    // Only the first three metrics belong here; the fourth is built with the popup.
    for (std::size_t i = 0; i < 3; ++i) dashboard->addWidget(metric_tile(page, GALLERY_METRICS[i], page.metric_dashboard));
    hero_row->addWidget(page.metric_dashboard, 3);

    auto* modes = new QHBoxLayout();
    modes->setSpacing(5);
    page.mode_group = new QButtonGroup(&page);
    page.mode_group->setExclusive(true);
    const std::array<std::pair<std::string_view, std::string_view>, 3> mode_entries{
        {{"owned", "My collection"}, {"extras", "Extra copies"}, {"missing", "Missing cards"}}};
    // This array runs parallel to mode_entries: the icon at an index belongs to the mode at the
    // same index, so both must be reordered together.
    const std::array<std::string_view, 3> mode_icons{"album", "extras", "missing"};
    for (std::size_t i = 0; i < mode_entries.size(); ++i) {
        auto* button = new QPushButton(qs(mode_entries[i].second), page.hero);
        button->setObjectName(QStringLiteral("collectionMode"));
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        const auto icon = page.header_icons.find(mode_icons[i]);
        if (icon != page.header_icons.end()) {
            button->setIcon(QIcon(icon->second));
            button->setIconSize(QSize(25, 25));
        }
        page.mode_group->addButton(button);
        page.mode_buttons[std::string(mode_entries[i].first)] = button;
        modes->addWidget(button);
        // The key is copied into the lambda because the handler runs long after this loop. The
        // page is the connection's context object, so Qt drops the connection when the page is
        // destroyed and the captured pointer is not used after that.
        QObject::connect(button, &QPushButton::clicked, &page,
                         guarded(GALLERY_WHERE, [view = &page, key = std::string(mode_entries[i].first)] {
                             view->_select_collection_mode(key);
                         }));
    }
    hero_row->addLayout(modes, 4);
    album_layout->addWidget(page.hero);

    // Hidden holders.
    page.hero_eyebrow = hidden_label(QString(), nullptr, &page);
    page.privacy_badge = hidden_label(QString(), nullptr, &page);
    page.account_status = hidden_label(QString(), nullptr, &page);
    page.collection_progress = new QProgressBar(&page);
    // One step is a tenth of a percent, so a share of 45.6 percent would be 456.
    page.collection_progress->setRange(0, 1000);
    page.collection_progress->hide();
    page.collection_progress_label = hidden_label(QString(), nullptr, &page);
    page.filtered_dust = hidden_label(QString(), nullptr, &page);
    // The visible summary label is created later, with the footer; until then the field is null.
    page.summary = nullptr;

    // 4. Body.
    auto* body = new QHBoxLayout();
    body->setSpacing(15);
    auto* left_holder = new QWidget(page.album);
    left_holder->setMinimumWidth(240);
    auto* left = new QVBoxLayout(left_holder);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(8);
    // The stretch of 73 pairs with the inspector's 27. With 985 pixels to share, the inspector
    // gets about 266, and its own limits of 250 and 410 override the share in narrow and very wide
    // windows.
    body->addWidget(left_holder, 73);

    // 5. Toolbar, chips, gallery and footer.
    auto* toolbar = new QHBoxLayout();
    toolbar->setSpacing(8);
    page.search = new QLineEdit(left_holder);
    page.search->setObjectName(QStringLiteral("collectionSearch"));
    page.search->setPlaceholderText(QStringLiteral("Search cards\u2026"));
    page.search->setClearButtonEnabled(true);
    page.search->setMinimumWidth(80);
    page.search->setFixedHeight(36);
    page.search->setAccessibleName(QStringLiteral("Search cards"));
    toolbar->addWidget(page.search, 3);
    // The boxes start without items and with left_holder as parent. Only the class box stays
    // there; the others move into the popup's cells further down.
    for (const std::string_view key : GALLERY_FILTER_KEYS) {
        CollectionSelect* box = gallery_select(left_holder);
        box->setAccessibleName(qs(collection::filter_caption(key)));
        page.filters_boxes.emplace_back(std::string(key), box);
    }
    CollectionSelect* class_box = page.filter("cardClass");
    toolbar->addWidget(class_box, 2);
    page.format_filter = gallery_select(left_holder);
    page.format_filter->setAccessibleName(QStringLiteral("Format"));
    add_value_item(*page.format_filter, "All formats", Value("all"));
    add_value_item(*page.format_filter, "Standard", Value("standard"));
    add_value_item(*page.format_filter, "Wild only", Value("wild"));
    // Index 1 is Standard, so the page starts with a format filter set. Index 0 has to stay the
    // entry that does not filter, because removing a chip sets its box to 0.
    page.format_filter->setCurrentIndex(1);
    toolbar->addWidget(page.format_filter, 2);
    page.sort = gallery_select(left_holder);
    page.sort->setAccessibleName(QStringLiteral("Sort"));
    for (const auto& [text, value] : std::vector<std::pair<std::string_view, std::string_view>>{
             {"Sort: Name", "name"},
             {"Sort: Owned", "owned"},
             {"Sort: Dust value", "dust"},
             {"Sort: Craft cost", "craft"},
             {"Sort: Mana", "cost"},
             {"Sort: Attack", "attack"},
             {"Sort: Health", "health"},
             {"Sort: Card index", "indexId"}}) {
        add_value_item(*page.sort, text, Value(std::string(value)));
    }
    toolbar->addWidget(page.sort, 2);
    page.advanced_toggle = new CollectionAction(QStringLiteral("Filters  +"), left_holder);
    page.advanced_toggle->setCheckable(true);
    page.advanced_toggle->setFixedHeight(36);
    toolbar->addWidget(page.advanced_toggle);
    left->addLayout(toolbar);

    page.chips_scroll = new QScrollArea(left_holder);
    page.chips_scroll->setFixedHeight(34);
    page.chips_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page.chips_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    page.chips_scroll->setFrameShape(QFrame::NoFrame);
    page.chips_scroll->setWidgetResizable(true);
    page.chips_widget = new QWidget();
    page.chips_layout = new QHBoxLayout(page.chips_widget);
    page.chips_layout->setContentsMargins(3, 0, 3, 0);
    page.chips_layout->setSpacing(6);
    // The scroll area takes ownership here, which is why chips_widget is created without a parent.
    page.chips_scroll->setWidget(page.chips_widget);
    left->addWidget(page.chips_scroll);

    // 8. Gallery.
    page.gallery = new VaultGallery(left_holder);
    page.gallery->setObjectName(QStringLiteral("cardGallery"));
    page.gallery->setAccessibleName(QStringLiteral("Cards"));
    page.gallery->setViewMode(QListView::IconMode);
    page.gallery->setResizeMode(QListView::Adjust);
    page.gallery->setMovement(QListView::Static);
    page.gallery->setUniformItemSizes(true);
    // CollectionCardDelegate returns this grid size as its size hint and fits its canvas into the
    // cell, so a change here rescales the whole tile, texts included.
    page.gallery->setGridSize(QSize(156, 235));
    page.gallery->setSpacing(0);
    page.gallery->setFrameShape(QFrame::NoFrame);
    page.gallery->setWordWrap(false);
    page.gallery->setMouseTracking(true);
    page.gallery->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With both scroll bars off, the way through a long result is the footer's previous and next
    // buttons, which ask the page for another set of cards.
    page.gallery->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page.gallery->setSelectionMode(QAbstractItemView::SingleSelection);
    page.gallery->setFocusPolicy(Qt::StrongFocus);
    // The gallery has to be the delegate's parent: sizeHint casts the parent to a list view to
    // read the grid size.
    page.gallery->setItemDelegate(new CollectionCardDelegate(page.gallery));
    left->addWidget(page.gallery, 1);

    auto* footer = new QHBoxLayout();
    footer->setSpacing(9);
    page.summary = new QLabel(left_holder);
    page.summary->setObjectName(QStringLiteral("pageCount"));
    page.summary->setTextFormat(Qt::PlainText);
    // The ignored width policy keeps a long summary from forcing the footer, and with it the left
    // side, to grow; the label takes the room its stretch gives it.
    page.summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    footer->addWidget(page.summary, 1);
    page.previous = new CollectionAction(QStringLiteral("Previous"), left_holder);
    page.previous->setAccessibleName(QStringLiteral("Previous page"));
    footer->addWidget(page.previous);
    page.page_label = new QLabel(left_holder);
    page.page_label->setObjectName(QStringLiteral("pageCount"));
    page.page_label->setTextFormat(Qt::PlainText);
    footer->addWidget(page.page_label);
    page.next = new CollectionAction(QStringLiteral("Next"), left_holder);
    page.next->setAccessibleName(QStringLiteral("Next page"));
    footer->addWidget(page.next);
    page.capacity_label = new QLabel(left_holder);
    page.capacity_label->setObjectName(QStringLiteral("pageCount"));
    page.capacity_label->setTextFormat(Qt::PlainText);
    page.capacity_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    footer->addWidget(page.capacity_label, 1);
    left->addLayout(footer);

    // 6. The advanced-filter popup, a window of its own.
    page.advanced_filters = new VaultFilterPanel(&page);
    page.advanced_filters->setObjectName(QStringLiteral("advancedFilters"));
    // The popup flag makes the panel a window of its own although the page is its parent, so it
    // can reach beyond the page and closes on a click outside. As a child it still inherits the
    // page's style sheet and is destroyed with the page.
    page.advanced_filters->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    page.advanced_filters->hide();
    auto* grid = new QGridLayout(page.advanced_filters);
    grid->setContentsMargins(18, 16, 18, 16);
    page.ownership_filter = gallery_select(page.advanced_filters);
    page.ownership_filter->setAccessibleName(QStringLiteral("Ownership"));
    for (const auto& [text, value] : std::vector<std::pair<std::string_view, std::string_view>>{
             {"All cards", "all"},
             {"Owned", "owned"},
             {"Missing", "missing"},
             {"Golden", "golden"},
             {"Diamond / Signature", "premium"},
             {"Extras", "extras"}}) {
        add_value_item(*page.ownership_filter, text, Value(std::string(value)));
    }
    // The indices refer to the list just above: 1 is Owned and 0 is All cards. Entries put in
    // before them would change what the page starts with.
    page.ownership_filter->setCurrentIndex(page._initial_owned ? 1 : 0);
    page.importance_filter = gallery_select(page.advanced_filters);
    page.importance_filter->setAccessibleName(QStringLiteral("Importance"));
    add_value_item(*page.importance_filter, "All importance grades", Value());
    add_value_item(*page.importance_filter, "Tier I \u00b7 Essential", Value("essential"));
    add_value_item(*page.importance_filter, "Tier II \u00b7 Useful", Value("useful"));
    add_value_item(*page.importance_filter, "Tier III \u00b7 Low priority", Value("low"));
    // The order of this list is the order in the popup's grid. The eight keys of the loop below,
    // with rarity and cardClass, make up GALLERY_FILTER_KEYS.
    std::vector<std::pair<QString, QWidget*>> fields{{QStringLiteral("Ownership"), page.ownership_filter},
                                                     {QStringLiteral("Importance"), page.importance_filter},
                                                     {QStringLiteral("Rarity"), page.filter("rarity")}};
    for (const std::string_view key :
         {"set", "type", "cost", "attack", "health", "race", "spellSchool", "mechanics"}) {
        fields.emplace_back(qs(collection::filter_caption(key)), page.filter(std::string(key)));
    }
    // Four fields go in a row. The eleven fields fill rows 0 to 2, the last one, n = 10, at row 2
    // and column 2. One more would still fit; a thirteenth would land on row 3, which the buttons
    // below already use.
    for (std::size_t n = 0; n < fields.size(); ++n) {
        auto* cell = new QWidget(page.advanced_filters);
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        column->addWidget(caption_label(fields[n].first, cell));
        // Moves the box out of left_holder, where most of them were created, so that it shows and
        // hides with the popup.
        fields[n].second->setParent(cell);
        column->addWidget(fields[n].second);
        grid->addWidget(cell, static_cast<int>(n / 4), static_cast<int>(n % 4));
    }
    page.motion_toggle = new QPushButton(QStringLiteral("Motion on"), page.advanced_filters);
    page.motion_toggle->setCheckable(true);
    // The state is set before toggled is connected, so nothing reacts to it here; the end of this
    // function passes it on explicitly.
    page.motion_toggle->setChecked(page._initial_motion);
    page.reset = new QPushButton(QStringLiteral("Reset filters"), page.advanced_filters);
    page.refresh_account_button = new CollectionAction(QStringLiteral("Sync from Hearthstone"), page.advanced_filters);
    // The same frame is also in metric_tiles under "garbage"; this extra field is what the click
    // connection uses.
    page._tier_metric = metric_tile(page, GALLERY_METRICS[3], page.advanced_filters);
    grid->addWidget(page.motion_toggle, 3, 0);
    grid->addWidget(page.reset, 3, 1);
    grid->addWidget(page.refresh_account_button, 3, 2);
    grid->addWidget(page._tier_metric, 3, 3);
    page.tier3_dust_button = new CollectionAction(QStringLiteral("Tier III cards"), page.advanced_filters);
    grid->addWidget(page.tier3_dust_button, 4, 0, 1, 3);
    auto* values_help = new QLabel(QStringLiteral("Collection values"), page.advanced_filters);
    values_help->setObjectName(QStringLiteral("filterCaption"));
    grid->addWidget(values_help, 4, 3);
    explain(*values_help, QStringLiteral("Collection values"),
            QStringLiteral("Dust is an estimate. Core, Event, Diamond and Signature cards contribute no dust. "
                           "Duplicate value covers copies above playable limits. Tier III value also includes "
                           "playable copies and overlaps with duplicate value."));
    add_help_marker(*values_help);

    // 7. The hidden class rail.
    page.class_rail = new QWidget(&page);
    page.class_rail->hide();
    auto* rail = new QHBoxLayout(page.class_rail);
    page.class_group = new QButtonGroup(&page);
    page.class_group->setExclusive(true);
    // An empty optional stands for all classes and comes first. The class keys follow in the order
    // of CLASS_ICON_FILES, and NEUTRAL is added by hand at the end.
    std::vector<std::optional<std::string>> class_keys{std::nullopt};
    for (const auto& [key, file] : cards::CLASS_ICON_FILES) {
        (void)file;
        class_keys.emplace_back(std::string(key));
    }
    class_keys.emplace_back(std::string("NEUTRAL"));
    for (const auto& key : class_keys) {
        auto* button = new QPushButton(key ? QString::fromStdString(*key) : QStringLiteral("All classes"),
                                       page.class_rail);
        button->setCheckable(true);
        page.class_group->addButton(button);
        rail->addWidget(button);
        page.class_bookmarks.emplace_back(key, button);
        // The key is captured as an optional, so the button for all classes passes an empty one to
        // _select_class and not a special string.
        QObject::connect(button, &QPushButton::clicked, &page,
                         guarded(GALLERY_WHERE, [view = &page, key] { view->_select_class(key); }));
    }

    // 9. The inspector.
    page.inspector_panel = new InspectorFrame(page.album);
    page.inspector_panel->setObjectName(QStringLiteral("collectionInspector"));
    page.inspector_panel->setMinimumWidth(250);
    page.inspector_panel->setMaximumWidth(410);
    page.inspector_panel->setAccessibleName(QStringLiteral("Selected card"));
    auto* inspector = new QVBoxLayout(page.inspector_panel);
    inspector->setContentsMargins(13, 12, 13, 12);
    inspector->setSpacing(9);
    auto* head = new QHBoxLayout();
    auto* heading = new QLabel(QStringLiteral("Selected card"), page.inspector_panel);
    heading->setObjectName(QStringLiteral("inspectorHeading"));
    head->addWidget(heading, 1);
    page.inspector_position = new QLabel(page.inspector_panel);
    page.inspector_position->setObjectName(QStringLiteral("pageCount"));
    head->addWidget(page.inspector_position);
    page.inspector_previous = new QPushButton(QStringLiteral("\u2039"), page.inspector_panel);
    page.inspector_previous->setFixedSize(27, 27);
    page.inspector_previous->setAccessibleName(QStringLiteral("Previous card"));
    page.inspector_next = new QPushButton(QStringLiteral("\u203a"), page.inspector_panel);
    page.inspector_next->setFixedSize(27, 27);
    page.inspector_next->setAccessibleName(QStringLiteral("Next card"));
    page.art_refresh_button = new QToolButton(page.inspector_panel);
    page.art_refresh_button->setFixedSize(27, 27);
    page.art_refresh_button->setIcon(page.style()->standardIcon(QStyle::SP_BrowserReload));
    page.art_refresh_button->setToolTip(QStringLiteral("Refresh selected artwork"));
    page.art_refresh_button->setAccessibleName(QStringLiteral("Refresh selected artwork"));
    head->addWidget(page.inspector_previous);
    head->addWidget(page.inspector_next);
    head->addWidget(page.art_refresh_button);
    inspector->addLayout(head);

    page.inspector_scroll = new QScrollArea(page.inspector_panel);
    page.inspector_scroll->setObjectName(QStringLiteral("inspectorScroll"));
    page.inspector_scroll->setWidgetResizable(true);
    page.inspector_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page.inspector_scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("inspectorContent"));
    auto* detail = new QVBoxLayout(content);
    detail->setSpacing(10);
    page.preview = new CardArtwork(QStringLiteral("Choose a card"), content);
    page.preview->setAlignment(Qt::AlignCenter);
    page.preview->setFixedHeight(290);
    // The preview ignores its picture's width, so large art cannot push the inspector wider; the
    // height is fixed at 290.
    page.preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    detail->addWidget(page.preview, 4);
    page.inspector_title = new QLabel(QStringLiteral("Choose a card"), content);
    page.inspector_title->setObjectName(QStringLiteral("inspectorTitle"));
    page.inspector_title->setAlignment(Qt::AlignCenter);
    page.inspector_title->setWordWrap(true);
    page.inspector_title->setTextFormat(Qt::PlainText);
    detail->addWidget(page.inspector_title);
    page.inspector_meta = new QLabel(QStringLiteral("Inspect ownership and crafting value"), content);
    page.inspector_meta->setObjectName(QStringLiteral("inspectorMeta"));
    page.inspector_meta->setAlignment(Qt::AlignCenter);
    page.inspector_meta->setWordWrap(true);
    page.inspector_meta->setTextFormat(Qt::PlainText);
    detail->addWidget(page.inspector_meta);
    page.inspector_flavor = new QLabel(content);
    page.inspector_flavor->setAlignment(Qt::AlignCenter);
    page.inspector_flavor->setWordWrap(true);
    page.inspector_flavor->setTextFormat(Qt::PlainText);
    page.inspector_flavor->setMaximumHeight(64);
    page.inspector_flavor->setStyleSheet(
        QStringLiteral("font-style:italic;font-size:13px;font-family:Georgia;color:#aebccc;"));
    detail->addWidget(page.inspector_flavor);
    auto* copies = new QHBoxLayout();
    copies->setSpacing(3);
    for (const auto& [key, caption] : std::vector<std::pair<std::string_view, std::string_view>>{
             {"owned", "Owned"}, {"keep", "Keep"}, {"extra", "Extra copies"}, {"dust", "Dust value"}}) {
        // Caption and value share one label on two lines. An update replaces the whole text, so it
        // has to write the caption again along with the number.
        auto* metric = new QLabel(qs(caption) + QStringLiteral("\n\u2014"), content);
        metric->setObjectName(QStringLiteral("inspectorMetric"));
        metric->setAlignment(Qt::AlignCenter);
        metric->setTextFormat(Qt::PlainText);
        copies->addWidget(metric, 1);
        page.copy_metrics[std::string(key)] = metric;
    }
    detail->addLayout(copies);
    page.inspector_importance = new QLabel(content);
    page.inspector_importance->setWordWrap(true);
    page.inspector_importance->setTextFormat(Qt::PlainText);
    page.inspector_importance->setStyleSheet(QStringLiteral("color:#c6b78f;font-size:11px;"));
    detail->addWidget(page.inspector_importance);
    // The panel also hides itself when its models give no window to show, so it takes no room for
    // a card without usage data.
    page.inspector_popularity = new CardPopularityPanel(content);
    page.inspector_popularity->hide();
    detail->addWidget(page.inspector_popularity);
    auto* lore_heading = new QLabel(QStringLiteral("Card details"), content);
    lore_heading->setObjectName(QStringLiteral("inspectorHeading"));
    detail->addWidget(lore_heading);
    page.details = new QTextBrowser(content);
    page.details->setObjectName(QStringLiteral("collectionLore"));
    page.details->setOpenExternalLinks(false);
    // With both switches off, a click on a link neither replaces the shown text nor starts an
    // external program.
    page.details->setOpenLinks(false);
    page.details->setFixedHeight(155);
    page.details->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    detail->addWidget(page.details);
    detail->addStretch(1);
    // The scroll area takes ownership of content, which was created without a parent, and resizes
    // it along with itself.
    page.inspector_scroll->setWidget(content);
    inspector->addWidget(page.inspector_scroll, 1);
    body->addWidget(page.inspector_panel, 27);
    album_layout->addLayout(body, 1);

    // Hidden holders of the inspector.
    page.inspector_class_icon = hidden_label(QString(), nullptr, &page);
    page.inspector_quality = hidden_label(QString(), "qualityPill", &page);
    // These metrics are updated through inspector_metrics like the visible ones, but their holder
    // is hidden and in no layout.
    auto* estimates = new QWidget(&page);
    estimates->hide();
    auto* estimate_row = new QHBoxLayout(estimates);
    for (const auto& [key, caption] : std::vector<std::pair<std::string_view, std::string_view>>{
             {"value", "All copies"}, {"extras", "Extra dust"}, {"craft", "To craft"}}) {
        auto* metric = new QLabel(qs(caption) + QStringLiteral("\n\u2014"), estimates);
        metric->setObjectName(QStringLiteral("inspectorMetric"));
        metric->setTextFormat(Qt::PlainText);
        estimate_row->addWidget(metric);
        page.inspector_metrics[std::string(key)] = metric;
    }
    page.details_button = new CollectionAction(QStringLiteral("Card details"), &page);
    page.details_button->hide();
    page.sidebar = new QDialog(&page);
    page.sidebar->hide();

    page.debounce = new QTimer(&page);
    // Restarting a single-shot timer moves its deadline, so a run of keystrokes leads to one
    // query, sent once typing has paused for the interval.
    page.debounce->setSingleShot(true);
    page.debounce->setInterval(COLLECTION_DEBOUNCE_MS);
    page._gallery_layout_timer = new QTimer(&page);
    page._gallery_layout_timer->setSingleShot(true);
    // An interval of 0 fires on the next pass of the event loop. Several starts within one pass,
    // for example during a resize, therefore end in a single _fit_gallery call.
    page._gallery_layout_timer->setInterval(0);

    // Connections: every control asks through the page's intent signals.
    CollectionView* view = &page;
    // One handler serves the timer and the boxes. It carries no filter values; the signal only
    // says that the controls have changed and have to be read again.
    auto ask_query = guarded(GALLERY_WHERE, [view] { Q_EMIT view->queryRequested(); });
    // Text changes go through the timer, also when a chip or the clear button empties the field;
    // the boxes below ask at once.
    QObject::connect(page.search, &QLineEdit::textChanged, &page,
                     guarded(GALLERY_WHERE, [view] { view->debounce->start(); }));
    QObject::connect(page.debounce, &QTimer::timeout, &page, ask_query);
    // currentIndexChanged also fires for changes made by code, including the step from -1 to 0
    // when an empty box gets its first item. Code that fills or resets these boxes from now on has
    // to block their signals if it wants no query for each change.
    for (const auto& [key, box] : page.filters_boxes) {
        (void)key;
        QObject::connect(box, &QComboBox::currentIndexChanged, &page, ask_query);
    }
    for (CollectionSelect* box : {page.format_filter, page.ownership_filter, page.importance_filter, page.sort}) {
        QObject::connect(box, &QComboBox::currentIndexChanged, &page, ask_query);
    }
    // The cast relies on metric_tile having made a ReserveMetricFrame for "extras", which depends
    // on the reserve flag in GALLERY_METRICS. The tile must already be registered, since
    // operator[] would add a null entry for an absent key.
    QObject::connect(static_cast<ReserveMetricFrame*>(page.metric_tiles["extras"]), &ReserveMetricFrame::activated,
                     &page, guarded(GALLERY_WHERE, [view] {
                         Q_EMIT view->reserveRequested(QStringLiteral("extras"), QString());
                     }));
    // "owned" and "low" are the values stored in the ownership and importance boxes, so the
    // request names a combination that these filters can show. The metric tile and the button in
    // the popup share it.
    auto ask_tier3 = guarded(GALLERY_WHERE, [view] {
        Q_EMIT view->reserveRequested(QStringLiteral("owned"), QStringLiteral("low"));
    });
    QObject::connect(static_cast<ReserveMetricFrame*>(page._tier_metric), &ReserveMetricFrame::activated, &page,
                     ask_tier3);
    QObject::connect(page.tier3_dust_button, &QPushButton::clicked, &page, ask_tier3);
    QObject::connect(page.advanced_toggle, &QPushButton::toggled, &page,
                     guarded(GALLERY_WHERE, [view](bool on) { view->toggle_advanced_filters(on); }));
    QObject::connect(page.advanced_filters, &VaultFilterPanel::dismissed, &page,
                     guarded(GALLERY_WHERE, [view] { view->_filters_dismissed(); }));
    QObject::connect(page.motion_toggle, &QPushButton::toggled, &page,
                     guarded(GALLERY_WHERE, [view](bool on) { view->_set_motion(on); }));
    QObject::connect(page.reset, &QPushButton::clicked, &page,
                     guarded(GALLERY_WHERE, [view] { Q_EMIT view->resetRequested(); }));
    QObject::connect(page.refresh_account_button, &QPushButton::clicked, &page,
                     guarded(GALLERY_WHERE, [view] { Q_EMIT view->accountRefreshRequested(); }));
    QObject::connect(page.gallery, &QListWidget::currentItemChanged, &page,
                     guarded(GALLERY_WHERE, [view](QListWidgetItem* current, QListWidgetItem* previous) {
                         // The current item becomes null when the list is emptied, for instance
                         // before a new page is filled in. No request goes out then, and the next
                         // item to become current asks for its own details.
                         if (current == nullptr) return;
                         (void)previous;
                         Q_EMIT view->detailsRequested(current->data(Qt::UserRole).toString());
                     }));
    // itemActivated covers the keyboard, so the details also open without a mouse.
    auto open_details = guarded(GALLERY_WHERE, [view] { view->_open_card_details(); });
    QObject::connect(page.gallery, &QListWidget::itemDoubleClicked, &page, open_details);
    QObject::connect(page.gallery, &QListWidget::itemActivated, &page, open_details);
    QObject::connect(page._gallery_layout_timer, &QTimer::timeout, &page,
                     guarded(GALLERY_WHERE, [view] { view->_fit_gallery(); }));
    // The argument is a step relative to the current page, -1 back and 1 forward. The receiver
    // decides what happens at either end, as no limit is applied here.
    QObject::connect(page.previous, &QPushButton::clicked, &page,
                     guarded(GALLERY_WHERE, [view] { Q_EMIT view->navigationRequested(-1); }));
    QObject::connect(page.next, &QPushButton::clicked, &page,
                     guarded(GALLERY_WHERE, [view] { Q_EMIT view->navigationRequested(1); }));
    QObject::connect(page.inspector_previous, &QPushButton::clicked, &page,
                     guarded(GALLERY_WHERE, [view] { view->_step_selected_card(-1); }));
    QObject::connect(page.inspector_next, &QPushButton::clicked, &page,
                     guarded(GALLERY_WHERE, [view] { view->_step_selected_card(1); }));
    QObject::connect(page.art_refresh_button, &QToolButton::clicked, &page,
                     guarded(GALLERY_WHERE, [view] { Q_EMIT view->artRefreshRequested(); }));
    // The filters go on the viewports, because in a Qt scroll area it is the viewport that gets
    // the mouse, wheel and resize events of the content.
    page.gallery->viewport()->installEventFilter(&page);
    page.inspector_scroll->viewport()->installEventFilter(&page);

    // 11. The initial motion state, then the atlas.
    page._set_motion(page.motion_toggle->isChecked(), false);
    apply_atlas_layout(page);
}

// Rebuilds the row from nothing on each call, so no chip has to be tracked between calls. A page
// without a chip row yet is left alone. The mode buttons are brought in line here too, since they
// follow from the ownership filter.
void sync_filter_chips(CollectionView& page) {
    if (page.chips_layout == nullptr) return;
    // 1. Empty the row; the matching label survives.
    while (QLayoutItem* item = page.chips_layout->takeAt(0)) {
        QWidget* widget = item->widget();
        // A stretch has no widget, hence the null test. Chips are hidden now and deleted later,
        // because this can run from the click of one of them, and a button must not be destroyed
        // while it is still emitting its signal. takeAt gives the layout item to the caller, and
        // deleting it does not delete the widget.
        if (widget != nullptr && widget != page.matching_label) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    auto* lead = new QLabel(QStringLiteral("Active filters:"), page.chips_widget);
    lead->setObjectName(QStringLiteral("pageCount"));
    page.chips_layout->addWidget(lead);

    // 3. The mode tabs.
    const std::string ownership = page.ownership().value_or("all");
    const std::string mode = collection::mode_for_ownership(ownership);
    // An exclusive group refuses to uncheck its checked button. Lifting the rule lets the loop set
    // the buttons in any order, and leaves none checked when the mode matches none of their keys.
    page.mode_group->setExclusive(false);
    for (const auto& [key, button] : page.mode_buttons) {
        // Keeps setChecked from sending toggled to listeners, as this only reflects a state the
        // filters already have.
        const QSignalBlocker quiet(button);
        button->setChecked(key == mode);
    }
    page.mode_group->setExclusive(true);

    // 4. The chips of the controls, in order.
    std::vector<CollectionSelect*> controls{page.ownership_filter, page.format_filter, page.importance_filter};
    // A control's position in this list becomes the key of its chip. Ownership, format and
    // importance take 0 to 2 and the filter boxes follow from 3, so rarity, the second of
    // GALLERY_FILTER_KEYS, is 4.
    for (const auto& [key, box] : page.filters_boxes) {
        (void)key;
        controls.push_back(box);
    }
    // This box may not exist. When it does, it goes last, so the other positions stay the same.
    if (page.popularity_filter != nullptr) controls.push_back(page.popularity_filter);
    std::vector<cards::FilterControl> read;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const CollectionSelect& box = *controls[i];
        // A box without items has index -1 and is read as a null value.
        read.push_back({std::to_string(i), box.currentIndex() >= 0 ? combo_value(box, box.currentIndex()) : Value(),
                        box.currentText().toStdString()});
    }
    CollectionView* view = &page;
    for (const cards::CollectionFilterChip& chip : cards::collection_filter_chips(read, page.search_text())) {
        auto* button = new QPushButton(QString::fromStdString(chip.text), page.chips_widget);
        button->setObjectName(QStringLiteral("filterChip"));
        button->setToolTip(QString::fromStdString(chip.tooltip));
        button->setAccessibleName(QString::fromStdString(chip.tooltip));
        button->setCursor(Qt::PointingHandCursor);
        page.chips_layout->addWidget(button);
        // The search chip is the one whose key is not a position, so it is tested first:
        // std::stoul throws on text that does not start with a number. Key "4" is turned back into
        // controls[4].
        if (chip.key == "search") {
            QObject::connect(button, &QPushButton::clicked, &page,
                             guarded(GALLERY_WHERE, [view] { view->search->clear(); }));
        } else {
            const std::size_t index = std::stoul(chip.key);
            // The list of controls is local to this call, so the handler keeps a pointer to the
            // box itself. QPointer becomes null when the box is destroyed, and a click then does
            // nothing. Otherwise index 0, the entry that does not filter, is set, which starts a
            // new query through the box's own signal.
            QPointer<CollectionSelect> box(controls[index]);
            QObject::connect(button, &QPushButton::clicked, &page, guarded(GALLERY_WHERE, [box] {
                                 if (box) box->setCurrentIndex(0);
                             }));
        }
    }
    // 6. Clear all, a stretch and the matching label.
    auto* clear = new QPushButton(QStringLiteral("Clear all"), page.chips_widget);
    clear->setObjectName(QStringLiteral("clearChips"));
    clear->setCursor(Qt::PointingHandCursor);
    QObject::connect(clear, &QPushButton::clicked, &page,
                     guarded(GALLERY_WHERE, [view] { view->_clear_collection_filters(); }));
    page.chips_layout->addWidget(clear);
    page.chips_layout->addStretch(1);
    // Created on the first call and kept from then on, so its text survives the rebuilding of the
    // row.
    if (page.matching_label == nullptr) {
        page.matching_label = new QLabel(page.chips_widget);
        page.matching_label->setObjectName(QStringLiteral("pageCount"));
        page.matching_label->setTextFormat(Qt::PlainText);
    }
    // The loop at the top took the label out of the layout, so it has to be added again; coming
    // after the stretch, it sits at the right end.
    page.chips_layout->addWidget(page.matching_label);
    page.matching_label->show();
}

}  // namespace lorvane::ui
