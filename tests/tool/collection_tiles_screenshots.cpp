// "collection-tiles": the Cards page's two card tiles, each in a 4 × 4 grid
// over real cards of the 240397 list with drawn stand-in art: every rarity,
// the four ownership cases, one selected and one hovered tile.
// "collection-usage-panels": the four usage medallions, the inspector's usage
// panel with its expansion choice and the atlas leaf's usage panel.
// "collection-controls": the page's drop-down, action button, two reserve
// tiles, the header band, the album frame with and without its artwork,
// three class bookmarks (one checked) and the keeper cameo.
#include <QApplication>
#include <QEnterEvent>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHoverEvent>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cards/collection/collection_test_kit.h"
#include "cards/real_card_data.h"
#include "features/collection/tile_texts.h"
#include "support/card_picture.h"
#include "tool/screenshots.h"
#include "ui/collection/controls/collection_album.h"
#include "ui/collection/controls/collection_controls.h"
#include "ui/collection/tiles/atlas_card_delegate.h"
#include "ui/collection/tiles/collection_card_delegate.h"
#include "ui/collection/tiles/tile_roles.h"
#include "ui/collection/usage/popularity_panels.h"
#include "ui/core/value_metatype.h"
#include "ui/theme/style.h"
#include "ui/widgets/class_icons.h"
#include "ui/widgets/vault/vault_gallery.h"

namespace {

using lorvane::Value;
namespace fs = std::filesystem;

// A bare declaration without a selector. Each shot inserts it into its own "QWidget#name{%1}"
// rule, which limits the colour to that shot's host.
constexpr const char* COLLECTION_SHOT_BACKGROUND = "background:#0b1522;";

// Takes the first four usable cards of each rarity in list order, so the result is grouped:
// indexes 0 to 3 are common, 4 to 7 rare, 8 to 11 epic and 12 to 15 legendary when each rarity has
// four. The pointers refer to rows inside the shared card list, which must outlive them.
std::vector<const Value*> collection_shot_cards() {
    const std::vector<std::string> rarities{"COMMON", "RARE", "EPIC", "LEGENDARY"};
    std::vector<const Value*> picked;
    for (const std::string& rarity : rarities) {
        int found = 0;
        for (const Value& row : lorvane::cards::test_support::real_cards().items()) {
            // The type is checked before the text is read, so a row without a textual rarity is
            // skipped and not read as a string. Rows without a textual name or a whole-number cost
            // are passed over too.
            if (!row["rarity"].is_string() || row["rarity"].as_string() != rarity || !row["name"].is_string()) continue;
            if (!row["cost"].is_int()) continue;
            picked.push_back(&row);
            // Leaves only the inner loop, so the search starts again from the top of the list for
            // the next rarity.
            if (++found == 4) break;
        }
    }
    return picked;
}

// Builds a gallery that shows a fixed block of four by four tiles with no scrolling, the same for
// both delegates so that the two grids can be compared side by side.
lorvane::ui::VaultGallery* collection_shot_gallery(QWidget* parent, QSize grid) {
    auto* gallery = new lorvane::ui::VaultGallery(parent);
    gallery->setStyleSheet(QStringLiteral("QListWidget{background:transparent;border:0;}"));
    gallery->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gallery->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gallery->setViewMode(QListView::IconMode);
    gallery->setMovement(QListView::Static);
    gallery->setResizeMode(QListView::Adjust);
    gallery->setSelectionMode(QAbstractItemView::SingleSelection);
    gallery->setGridSize(grid);
    gallery->set_motion_enabled(false);
    // Four cells each way plus 8 spare pixels: a grid of 144 by 218 gives 584 by 880. Icon mode
    // wraps its items, so a width below four cells would push the fourth tile onto the next row,
    // and with the scroll bars off the last rows would be cut away.
    gallery->setFixedSize(grid.width() * 4 + 8, grid.height() * 4 + 8);
    return gallery;
}

// Puts a tile into its hovered state without a real pointer by sending a mouse move and a hover
// move to the middle of its rectangle. The gallery must already be laid out, because the position
// comes from the item's visual rectangle. Both events go to the viewport, which is where an item
// view receives its mouse input.
void collection_shot_hover(lorvane::ui::VaultGallery* gallery, int row) {
    const QPoint at = gallery->visualItemRect(gallery->item(row)).center();
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(gallery->viewport()->mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so the event may live on the stack.
    QApplication::sendEvent(gallery->viewport(), &move);
    QHoverEvent hover(QEvent::HoverMove, QPointF(at), QPointF(gallery->viewport()->mapToGlobal(at)), QPointF(-1, -1));
    QApplication::sendEvent(gallery->viewport(), &hover);
}

// Fills both galleries with the same cards, states and art in the same order, so a given index
// shows the same card under either delegate.
std::unique_ptr<QWidget> make_collection_tiles_shot(lorvane::tool::ScreenshotContext& context) {
    auto host = std::make_unique<QWidget>();
    host->setObjectName(QStringLiteral("collectionTilesShot"));
    host->setStyleSheet(QStringLiteral("QWidget#collectionTilesShot{%1}").arg(COLLECTION_SHOT_BACKGROUND));
    auto* row = new QHBoxLayout(host.get());
    row->setContentsMargins(40, 10, 40, 10);
    row->setSpacing(60);
    const QSize grid(144, 218);
    auto* inventory = collection_shot_gallery(host.get(), grid);
    // The view does not take ownership of a delegate; passing the gallery as parent is what ties
    // its lifetime to the gallery.
    inventory->setItemDelegate(new lorvane::ui::CollectionCardDelegate(inventory));
    auto* atlas = collection_shot_gallery(host.get(), grid);
    atlas->setItemDelegate(new lorvane::ui::AtlasCardDelegate(atlas));

    const fs::path folder = context.profile_root / "collection-tile-art";
    fs::create_directories(folder);
    // The pairs are (ownership known, copies owned): known with two, known with none, unknown with
    // three, unknown with none.
    const std::vector<std::pair<bool, int>> ownership{{true, 2}, {true, 0}, {false, 3}, {false, 0}};
    const std::vector<const Value*> cards = collection_shot_cards();
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const Value& card = *cards[i];
        // Adding i / 4 shifts the cases by one place per row, so each full row and each full
        // column meets all four. Tiles 0 to 3 take cases 0, 1, 2, 3; tiles 4 to 7 take 1, 2, 3, 0.
        // With i % 4 alone, a column would repeat one case all the way down.
        const auto& [known, owned] = ownership[(i + i / 4) % 4];
        // Extra copies follow from the count alone: 2 or 3 owned gives one extra, 0 gives none,
        // whether or not ownership is known.
        const Value state = Value::map({{"owned", owned}, {"ownership_known", known}, {"extra_copies", owned > 1 ? 1 : 0}});
        const fs::path art_file = folder / ("tile-" + std::to_string(i) + ".png");
        // One file per card is drawn once and then used by both galleries.
        lorvane::test::write_card_picture(art_file, card["id"].as_string());
        const QString art = QString::fromStdString(art_file.string());
        for (lorvane::ui::VaultGallery* gallery : {inventory, atlas}) {
            // Constructing the item with the gallery as parent appends it and hands over its
            // ownership, so the loop order is the row order.
            auto* item = new QListWidgetItem(gallery);
            item->setData(lorvane::ui::TILE_METADATA_ROLE, QVariant::fromValue(card));
            item->setData(lorvane::ui::TILE_STATE_ROLE, QVariant::fromValue(state));
            // The last tile of each grid has no art yet.
            if (i + 1 < cards.size()) item->setData(Qt::DecorationRole, QIcon(art));
        }
    }
    row->addStretch(1);
    row->addWidget(inventory);
    row->addWidget(atlas);
    row->addStretch(1);
    host->resize(context.width, context.height);
    // The host is shown before tiles are selected and hovered, so that the galleries have their
    // place in the window when positions are mapped.
    host->show();
    for (lorvane::ui::VaultGallery* gallery : {inventory, atlas}) {
        // Forces the item layout now. Views normally put it off, and the hover below would then
        // work from rectangles that are not yet valid.
        gallery->doItemsLayout();
        // With sixteen cards, index 5 is the second tile of the second row, a rare card with
        // unknown ownership and three copies. The hover at index 10 falls on an epic card with two
        // known copies, so the two states never share a tile. Both indexes need at least eleven
        // cards.
        gallery->item(5)->setSelected(true);
        collection_shot_hover(gallery, 10);
    }
    return host;
}

// The kit's report with an expansion window beside the recent one.
Value collection_shot_expansion_report() {
    namespace kit = lorvane::cards::test_kit;
    // The base report is copied entry by entry because the two keys below have to be added to it.
    const Value report = kit::popularity_report({{"MAGE_KEY", {1, 2}}, {"NEUT_WISP", {4, 4}}});
    std::vector<Value::Entry> entries(report.as_map().begin(), report.as_map().end());
    const std::int64_t end = report["window_end"].as_int();
    // The expansion window opens nine days, or 777,600 seconds, before the report ends, and that
    // difference is also its window_seconds.
    const std::int64_t started = end - 9 * 86400;
    entries.emplace_back("expansion_started_at", started);
    // Both windows carry the same cohorts and end at the same moment; only their start and length
    // differ. Switching windows therefore changes the period and not the underlying counts. The
    // three-day entry repeats the report's own bounds.
    entries.emplace_back(
        "windows", Value::map({{"last_3_days", Value::map({{"window_start", report["window_start"]},
                                                           {"window_end", end},
                                                           {"window_seconds", report["window_seconds"]},
                                                           {"cohorts", report["cohorts"]},
                                                           {"unknown_rank_reports", 0}})},
                               {"expansion", Value::map({{"window_start", started},
                                                         {"window_end", end},
                                                         {"window_seconds", end - started},
                                                         {"cohorts", report["cohorts"]},
                                                         {"unknown_rank_reports", 0}})}}));
    return Value::map(std::move(entries));
}

// A minimal metadata record for the usage panels. The indexId comes from the kit's position
// lookup, the same kit that builds the report and registry, so it should not be replaced with a
// number typed in here.
Value collection_shot_kit_card(const std::string& id, const std::string& name) {
    return Value::map({{"id", id}, {"name", name}, {"set", "TITANS"}, {"rarity", "COMMON"},
                       {"indexId", lorvane::cards::test_kit::position(id)}, {"collectible", true}});
}

QLabel* collection_shot_caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color:#ead09c;font-size:15px;font-family:Georgia;"));
    return label;
}

// Stacks the medallion row above the two panels. Both panels read one registry, so any difference
// between them comes from the card, the selected window and the panel's own drawing.
std::unique_ptr<QWidget> make_collection_usage_shot(lorvane::tool::ScreenshotContext& context) {
    auto host = std::make_unique<QWidget>();
    host->setObjectName(QStringLiteral("collectionUsageShot"));
    host->setStyleSheet(QStringLiteral("QWidget#collectionUsageShot{%1}").arg(COLLECTION_SHOT_BACKGROUND));
    auto* column = new QVBoxLayout(host.get());
    column->setContentsMargins(60, 40, 60, 40);
    column->setSpacing(18);
    column->addWidget(collection_shot_caption(QStringLiteral("Usage categories"), host.get()));
    auto* medals = new QHBoxLayout;
    medals->setSpacing(24);
    // Categories count from 1 while TITLES and COLORS count from 0, hence the subtraction:
    // category 1 reads index 0 and category 4 reads index 3. Both arrays need at least four
    // entries.
    for (int category = 1; category <= 4; ++category) {
        auto* icon = new lorvane::ui::PopularityIcon(host.get());
        icon->set_category(category);
        auto* title = new QLabel(QString::fromUtf8(lorvane::ui::TITLES[static_cast<std::size_t>(category - 1)].data()),
                                 host.get());
        title->setStyleSheet(QStringLiteral("color:%1;font-size:13px;")
                                 .arg(QString::fromUtf8(lorvane::ui::COLORS[static_cast<std::size_t>(category - 1)].data())));
        medals->addWidget(icon);
        medals->addWidget(title);
        medals->addSpacing(20);
    }
    medals->addStretch(1);
    column->addLayout(medals);

    const Value registry = lorvane::cards::test_kit::registry({}, collection_shot_expansion_report());
    auto* panels = new QHBoxLayout;
    panels->setSpacing(48);
    auto* inspector = new QVBoxLayout;
    inspector->addWidget(collection_shot_caption(QStringLiteral("Inspector panel"), host.get()));
    auto* panel = new lorvane::ui::CardPopularityPanel(host.get());
    panel->setFixedWidth(380);
    panel->set_card(registry, collection_shot_kit_card("MAGE_KEY", "Arcane Key"));
    // The card is set first and the window chosen after it. The key must match an entry under
    // "windows" in the report built above; the atlas panel gets no such choice.
    panel->select_window("expansion");
    inspector->addWidget(panel);
    inspector->addStretch(1);
    auto* leaf = new QVBoxLayout;
    leaf->addWidget(collection_shot_caption(QStringLiteral("Atlas leaf panel"), host.get()));
    auto* atlas = new lorvane::ui::AtlasUsagePanel(host.get());
    atlas->setFixedWidth(420);
    atlas->set_card(registry, collection_shot_kit_card("NEUT_WISP", "Wisp"));
    leaf->addWidget(atlas);
    leaf->addStretch(1);
    panels->addLayout(inspector);
    panels->addLayout(leaf);
    panels->addStretch(1);
    // The stretch factor gives the spare height to the panels, so the captions and medallions stay
    // together at the top.
    column->addLayout(panels, 1);
    host->resize(context.width, context.height);
    return host;
}

// Type selectors in a style sheet also match derived classes, while the rules with # depend on the
// object names "collectionAction" and "reserveTile" given to the widgets below. Renaming either
// one there without changing it here would drop its styling. The :focus rule applies only to the
// tile that holds keyboard focus.
constexpr const char* COLLECTION_SHOT_PAGE_STYLE =
    "QComboBox{background:#101e2d;color:#e2e9f0;border:1px solid #4e5a66;border-radius:7px;padding:4px 10px;"
    "font-size:13px;}"
    "QComboBox:hover{border-color:#c3ac7e;}"
    "QComboBox::drop-down{border:0;width:24px;}"
    "QPushButton#collectionAction{background:#142436;color:#e7d4a8;border:1px solid #8a7447;border-radius:7px;"
    "padding:6px 16px;font-size:13px;}"
    "QFrame#reserveTile{background:#0f1d2c;border:1px solid #5f5238;border-radius:9px;}"
    "QFrame#reserveTile:focus{border-color:#d8b46b;}";

// Builds one caption-over-value tile. The object name is what connects it to the page style, and
// the labels carry their own colours because that style has no rule for them.
QFrame* collection_shot_reserve(const QString& caption, const QString& value, QWidget* parent, bool focused) {
    auto* tile = new lorvane::ui::ReserveMetricFrame(parent);
    tile->setObjectName(QStringLiteral("reserveTile"));
    tile->setFixedSize(220, 78);
    auto* layout = new QVBoxLayout(tile);
    layout->setContentsMargins(14, 8, 14, 8);
    auto* top = new QLabel(caption, tile);
    top->setStyleSheet(QStringLiteral("color:#9db4c8;font-size:12px;background:transparent;border:0;"));
    auto* number = new QLabel(value, tile);
    number->setStyleSheet(
        QStringLiteral("color:#f1dcaa;font-size:22px;font-family:Georgia;background:transparent;border:0;"));
    layout->addWidget(top);
    layout->addWidget(number);
    // The window is not shown yet, so Qt remembers this tile and gives it the focus when the
    // window becomes active. Only one tile per window can hold it.
    if (focused) tile->setFocus(Qt::TabFocusReason);
    return tile;
}

std::unique_ptr<QWidget> make_collection_controls_shot(lorvane::tool::ScreenshotContext& context) {
    auto host = std::make_unique<QWidget>();
    host->setObjectName(QStringLiteral("collectionControlsShot"));
    // The sheet is set on the host and so reaches its child widgets. The host rule is limited by
    // object name, while the page style appended to it is meant for the controls inside.
    host->setStyleSheet(QStringLiteral("QWidget#collectionControlsShot{%1}").arg(COLLECTION_SHOT_BACKGROUND) +
                        QString::fromLatin1(COLLECTION_SHOT_PAGE_STYLE));
    auto* column = new QVBoxLayout(host.get());
    column->setContentsMargins(60, 30, 60, 30);
    column->setSpacing(20);

    auto* hero = new lorvane::ui::CollectionHeroFrame(host.get());
    hero->setFixedHeight(64);
    auto* hero_row = new QHBoxLayout(hero);
    hero_row->setContentsMargins(0, 0, 0, 8);
    auto* cameo = new lorvane::ui::RirazPortrait(hero, context.assets_root);
    auto* title = new QLabel(QStringLiteral("Card collection"), hero);
    title->setStyleSheet(QStringLiteral("color:#f1dcaa;font-size:24px;font-family:Georgia;"));
    hero_row->addWidget(cameo);
    hero_row->addSpacing(12);
    hero_row->addWidget(title);
    hero_row->addStretch(1);
    column->addWidget(hero);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(18);
    auto* select = new lorvane::ui::CollectionSelect(host.get());
    for (const char* text : {"All classes", "Mage", "Hunter", "Neutral"}) select->addItem(QString::fromLatin1(text));
    select->setFixedSize(200, 36);
    auto* action = new lorvane::ui::CollectionAction(QStringLiteral("Sync from Hearthstone"), host.get());
    action->setObjectName(QStringLiteral("collectionAction"));
    controls->addWidget(select);
    controls->addWidget(action);
    controls->addSpacing(30);
    // One tile is focused and its neighbour is not, so both border colours appear in the same
    // picture.
    controls->addWidget(collection_shot_reserve(QStringLiteral("Duplicate Value"), QStringLiteral("1,240"), host.get(), true));
    controls->addWidget(collection_shot_reserve(QStringLiteral("Tier III value"), QStringLiteral("3,905"), host.get(), false));
    controls->addStretch(1);
    column->addLayout(controls);

    auto* albums = new QHBoxLayout;
    albums->setSpacing(30);
    auto* bookmarks = new QVBoxLayout;
    bookmarks->setSpacing(8);
    const std::vector<std::tuple<QString, QString, QString>> classes{
        {QStringLiteral("Mage"), QStringLiteral("MAGE"), QStringLiteral("#A9BDF2")},
        {QStringLiteral("Hunter"), QStringLiteral("HUNTER"), QStringLiteral("#72D06C")},
        {QStringLiteral("Warlock"), QStringLiteral("WARLOCK"), QStringLiteral("#B18AC0")},
    };
    for (std::size_t i = 0; i < classes.size(); ++i) {
        const auto& [name, key, accent] = classes[i];
        // The lookup may yield no path. The icon is then built from an empty name and stays null,
        // and the bookmark is still created with its name and accent.
        const auto path = lorvane::ui::class_icon_path(key.toStdString(), context.assets_root);
        const QIcon icon(path ? QString::fromStdString(path->string()) : QString());
        auto* bookmark = new lorvane::ui::ClassBookmark(name, key, accent, icon, host.get());
        bookmark->setFixedWidth(170);
        // Only the first bookmark, Mage, is checked; the others show the unchecked look.
        bookmark->setChecked(i == 0);
        bookmarks->addWidget(bookmark);
    }
    bookmarks->addStretch(1);
    albums->addLayout(bookmarks);
    auto* with_art = new lorvane::ui::CollectionAlbum(host.get(), context.assets_root);
    with_art->setFixedSize(560, 420);
    // This folder stands in as the second album's assets root. Nothing here puts files into it, so
    // that album finds no artwork and shows its plain frame, at the same size as the one beside
    // it.
    const fs::path empty = context.profile_root / "collection-album-empty";
    fs::create_directories(empty);
    auto* flat = new lorvane::ui::CollectionAlbum(host.get(), empty);
    flat->setFixedSize(560, 420);
    albums->addWidget(with_art);
    albums->addWidget(flat);
    albums->addStretch(1);
    column->addLayout(albums, 1);
    // The host is returned sized but not shown, unlike the tile shot, which has to be visible for
    // its selection and hover.
    host->resize(context.width, context.height);
    return host;
}

}  // namespace

LORVANE_SCREENSHOT("collection-tiles", make_collection_tiles_shot);
LORVANE_SCREENSHOT("collection-usage-panels", make_collection_usage_shot);
LORVANE_SCREENSHOT("collection-controls", make_collection_controls_shot);
