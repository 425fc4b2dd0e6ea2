/*
 * Turns the composed Cards page into an open book. apply_atlas_layout empties the album, then
 * three builders fill it with the filter rail, the book and the band. Page widgets are moved into
 * new layouts, while the class buttons, copy metrics, usage panel and tile delegate give way to
 * atlas versions, and the page's own pointers to them are updated. Moving relies on detach_layout,
 * which empties a layout but keeps its widgets alive; replacing relies on retire, which deletes
 * late. A moved widget has to be shown again, because detach_layout and Qt's setParent both leave
 * it hidden.
 */
#include "ui/collection/atlas/collection_atlas.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <string>
#include <utility>
#include <vector>

#include "cards/collection/collection_view_models.h"
#include "features/collection/gallery_geometry.h"
#include "ui/collection/atlas/atlas_widgets.h"
#include "ui/collection/collection_fonts.h"
#include "ui/collection/controls/collection_controls.h"
#include "ui/collection/tiles/atlas_card_delegate.h"
#include "ui/collection/usage/popularity_panels.h"
#include "ui/collection/view/collection_view.h"
#include "ui/collection/view/gallery_frames.h"
#include "ui/core/slot_guard.h"
#include "ui/core/value_metatype.h"
#include "ui/theme/style.h"
#include "ui/widgets/class_icons.h"
#include "ui/widgets/vault/card_artwork.h"
#include "ui/widgets/vault/vault_gallery.h"
#include "ui/widgets/vault/vault_surface.h"

namespace lorvane::ui {
namespace {

// The place name handed to guarded with the slots connected in this file.
constexpr std::string_view ATLAS_WHERE = "collection atlas";

// The rules find their widgets by object name. atlasFilters, filterCaption and the popularity
// box's collectionControl are assigned in the builders below, so such a name has to change in both
// places. The text is appended to the page's own sheet, where the later of two equally specific
// rules wins.
constexpr const char* ATLAS_STYLE = R"qss(
QFrame#atlasFilters { background: #0b2031; border: 1px solid #967940; border-radius: 12px; }
QPushButton#atlasClass { background: #0a1926; border: 1px solid #78613b; border-radius: 15px; padding: 2px; }
QPushButton#atlasClass:checked { background: #29332e; border-color: #d1b373; }
QPushButton#collectionMode { font-size: 13px; font-family: Georgia; padding: 7px 12px; border-radius: 5px;
  border: 1px solid #806c45; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #193044, stop:1 #071725); }
QPushButton#collectionMode:checked { border: 1px solid #e6c57b; color: #fff0c4;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #675334, stop:1 #302b21); }
QLabel#inspectorTitle { font-size: 28px; font-family: Georgia; color: #efd195; }
QLabel#inspectorMeta { font-size: 12px; font-family: Georgia; color: #c8bba4; }
QLabel#inspectorMetric { background: rgba(7, 21, 34, 125); border: 1px solid #776344; border-radius: 3px;
  font-size: 14px; font-family: Georgia; padding: 6px 2px; color: #f1d89a; }
QComboBox#collectionControl, QLineEdit#collectionSearch { border-color: #655f4d; background: rgba(5, 20, 34, 170);
  font-size: 12px; padding: 4px 6px; }
QLabel#filterCaption { font-size: 11px; font-family: Georgia; color: #d5c19a; }
)qss";

// Set on the two page buttons themselves and not on the page: a widget's own sheet takes
// precedence over the sheets of its ancestors.
constexpr const char* ATLAS_PAGE_BUTTON_STYLE =
    "QPushButton{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #243342,stop:1 #091827);"
    "border:1px solid #bc9957;border-radius:5px;color:#f2d89e;font-weight:bold;font-size:18px;"
    "font-family:Georgia;padding:0;}"
    "QPushButton:hover{border-color:#f7d690;background:#283b48;}"
    "QPushButton:disabled{color:#64707a;border-color:#4b493b;}";

// Goes on the four coloured rarity tokens. The "all" and "free" tokens and the mana row keep the
// look they got from FilterTokens.
constexpr const char* ATLAS_RARITY_TOKEN_STYLE =
    "QPushButton#atlasToken{background:transparent;border:1px solid transparent;border-radius:6px;padding:2px;}"
    "QPushButton#atlasToken:hover{background:#223341;border-color:#8d7951;}"
    "QPushButton#atlasToken:checked{background:#3f3829;border-color:#d6b775;}";

// Stacks a small caption over a control and returns the cell, owned by `parent`. The control
// changes owner: it leaves its former parent for the cell, and since setParent hides a widget it
// is shown again here. The fixed height of 29 is shared with the buttons at the end of the traits
// row, so that they line up.
QWidget* captioned(const QString& caption, QWidget* control, QWidget* parent) {
    auto* cell = new QWidget(parent);
    auto* column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* label = new QLabel(caption, cell);
    label->setObjectName(QStringLiteral("filterCaption"));
    label->setTextFormat(Qt::PlainText);
    column->addWidget(label);
    control->setParent(cell);
    control->setFixedHeight(29);
    control->show();
    column->addWidget(control);
    return cell;
}

// Takes a plain widget out of its button group and layout, hides it and
// deletes it once control returns to the event loop.
void retire(QWidget* widget, QButtonGroup* group) {
    if (widget == nullptr) return;
    if (group != nullptr) {
        // The button leaves the group at once, not at its deferred deletion, so the group does not
        // hold the old button beside its replacement in the meantime.
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) group->removeButton(button);
    }
    // The layout asked is that of the current parent. For a widget that detach_layout moved along
    // with a sub-layout, that is the layout of the hidden holder.
    if (QWidget* parent = widget->parentWidget(); parent != nullptr && parent->layout() != nullptr) {
        parent->layout()->removeWidget(widget);
    }
    widget->hide();
    widget->deleteLater();
}

// Builds three rows in one frame: search, classes and format, then the captioned main filters,
// then the traits with the two buttons. The page's widgets must already exist; the cardClass box
// is the one that may be null.
void build_filter_rail(CollectionView& page, QVBoxLayout& album) {
    auto* rail = new QFrame(page.album);
    rail->setObjectName(QStringLiteral("atlasFilters"));
    page.atlas_filter_rail = rail;
    page.filter_panel = rail;
    auto* rows = new QVBoxLayout(rail);
    rows->setContentsMargins(12, 8, 12, 8);
    rows->setSpacing(5);

    // Top row: search, class medallions, format.
    auto* top = new QHBoxLayout();
    top->setSpacing(7);
    page.search->setParent(rail);
    page.search->setFixedHeight(32);
    page.search->show();
    top->addWidget(page.search, 3);
    page.class_rail->setParent(rail);
    // A QWidget refuses a second layout while it has one, so the old layout is emptied and deleted
    // before the medallion row is created on the same rail. Deleting a null layout does nothing,
    // which covers a rail without one.
    if (QLayout* old = page.class_rail->layout()) detach_layout(*old, page);
    delete page.class_rail->layout();
    auto* medallions = new QHBoxLayout(page.class_rail);
    medallions->setContentsMargins(0, 0, 0, 0);
    medallions->setSpacing(1);
    // `button` refers to the entry in class_bookmarks, so assigning to it below makes the page
    // point at the medallion. `plain` keeps the old pointer for retire.
    for (auto& [key, button] : page.class_bookmarks) {
        QPushButton* plain = button;
        auto* medallion = new ClassMedallion(page.class_rail);
        const QString caption = QString::fromStdString(collection::medallion_caption(key));
        medallion->setToolTip(caption);
        medallion->setAccessibleName(caption);
        // An entry without a key stands for all classes and gets a text but no icon. NEUTRAL gets
        // the letter N and, like the other keys, an icon too when class_icon_pixmap returns a
        // picture.
        if (!key) {
            medallion->setText(QStringLiteral("All"));
        } else if (*key == "NEUTRAL") {
            medallion->setText(QStringLiteral("N"));
        }
        if (key) {
            const QPixmap icon = class_icon_pixmap(*key);
            if (!icon.isNull()) {
                medallion->setIcon(QIcon(icon));
                medallion->setIconSize(QSize(26, 26));
            }
        }
        retire(plain, page.class_group);
        page.class_group->addButton(medallion);
        medallions->addWidget(medallion);
        button = medallion;
        // The slot holds its own copy of the key, so it does not depend on the bookmark entry.
        // With the page as context object, the connection ends when the page is destroyed.
        QObject::connect(medallion, &QPushButton::clicked, &page,
                         guarded(ATLAS_WHERE, [view = &page, key = key] { view->_select_class(key); }));
    }
    page.class_rail->show();
    top->addWidget(page.class_rail, 5);
    page.format_filter->setParent(rail);
    page.format_filter->setFixedHeight(32);
    // Runs from the last row to the first because a removal shifts the rows after it. With four
    // rows, removing row 2 moves row 3 to 2, which has been looked at already; counting upwards
    // would skip it.
    for (int row = page.format_filter->count() - 1; row >= 0; --row) {
        if (combo_value(*page.format_filter, row) == Value("wild")) {
            // If the removed row is the current one, the box changes its current index. The
            // blocker keeps that change from reaching the box's listeners while the page is still
            // being rearranged.
            const QSignalBlocker quiet(page.format_filter);
            page.format_filter->removeItem(row);
        }
    }
    page.format_filter->show();
    top->addWidget(page.format_filter, 2);
    rows->addLayout(top);

    // Token rows over the rarity and cost boxes.
    const collection::TokenRows& choices = collection::token_choices();
    auto to_choices = [](const std::vector<collection::TokenChoice>& tokens) {
        std::vector<FilterTokens::Choice> made;
        for (const auto& token : tokens) made.emplace_back(token.value, QString::fromStdString(token.caption));
        return made;
    };
    // Both token rows work through the rarity and cost boxes and hold a pointer to them. The boxes
    // therefore stay alive, hidden, after the tokens have taken their place in the rail.
    auto* rarity_tokens = new FilterTokens(page.filter("rarity"), to_choices(choices.rarity), rail);
    auto* mana_tokens = new FilterTokens(page.filter("cost"), to_choices(choices.mana), rail);
    const std::vector<std::pair<std::string_view, QColor>> rarity_colours{{"COMMON", QColor(0xd6, 0xdc, 0xe1)},
                                                                          {"RARE", QColor(0x54, 0xbd, 0xf7)},
                                                                          {"EPIC", QColor(0xb7, 0x7a, 0xf4)},
                                                                          {"LEGENDARY", QColor(0xf2, 0xb2, 0x59)}};
    // Tokens are looked up by value, so these keys must match the values in token_choices; a
    // rarity without a token is skipped. The icon replaces the text, and the word lives on in the
    // tooltip and the accessible name.
    for (const auto& [rarity, colour] : rarity_colours) {
        QPushButton* token = rarity_tokens->button(Value(std::string(rarity)));
        if (token == nullptr) continue;
        token->setText(QString());
        token->setIcon(rarity_icon(colour));
        token->setIconSize(QSize(22, 22));
        const QString name = QString::fromStdString(collection::title_case_words(rarity));
        token->setToolTip(name);
        token->setAccessibleName(name);
        token->setStyleSheet(QString::fromLatin1(ATLAS_RARITY_TOKEN_STYLE));
    }
    if (QPushButton* free = rarity_tokens->button(Value("FREE"))) {
        free->setToolTip(QStringLiteral("Free cards"));
        free->setAccessibleName(QStringLiteral("Free cards"));
    }
    // The token without a restriction is filed under the null value. Both choice lists must
    // contain such an entry.
    rarity_tokens->button(Value())->setAccessibleName(QStringLiteral("All rarities"));
    mana_tokens->button(Value())->setAccessibleName(QStringLiteral("Any mana"));
    page.atlas_tokens = {rarity_tokens, mana_tokens};

    // The popularity box.
    page.popularity_filter = new CollectionSelect(rail);
    page.popularity_filter->setObjectName(QStringLiteral("collectionControl"));
    // No minimum width and a minimum content length of five characters let the box shrink below
    // its longest title, which would otherwise widen the whole rail.
    page.popularity_filter->setMinimumWidth(0);
    page.popularity_filter->setMinimumContentsLength(5);
    page.popularity_filter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    page.popularity_filter->setAccessibleName(QStringLiteral("Popularity"));
    // This first row carries no data, which stands for no restriction. The grades follow as 1, 2
    // and so on: title index 0 is added at row 1 with the value 1, so a grade's value equals its
    // row.
    page.popularity_filter->addItem(QStringLiteral("All popularity grades"));
    for (std::size_t i = 0; i < cards::POPULARITY_TITLES.size(); ++i) {
        page.popularity_filter->addItem(QString::fromUtf8(cards::POPULARITY_TITLES[i].data(),
                                                          static_cast<int>(cards::POPULARITY_TITLES[i].size())),
                                        QVariant::fromValue(Value(static_cast<std::int64_t>(i + 1))));
    }
    page.popularity_filter->setToolTip(
        QStringLiteral("Published popularity over the last 3 days. Uses the stronger category across "
                       "Bronze\u2013Platinum and Diamond\u2013Legend."));
    // Connected after the rows are in, because adding the first row to an empty box moves its
    // current index from -1 to 0 and would already ask for a query.
    QObject::connect(page.popularity_filter, &QComboBox::currentIndexChanged, &page,
                     guarded(ATLAS_WHERE, [view = &page] { Q_EMIT view->queryRequested(); }));

    // The stretches add up to 13, so Mana aims at about 3/13 of the width left after spacing and
    // Type at 1/13.
    auto* primary = new QHBoxLayout();
    primary->setSpacing(7);
    primary->addWidget(captioned(QStringLiteral("Set"), page.filter("set"), rail), 2);
    primary->addWidget(captioned(QStringLiteral("Rarity"), rarity_tokens, rail), 2);
    primary->addWidget(captioned(QStringLiteral("Mana"), mana_tokens, rail), 3);
    primary->addWidget(captioned(QStringLiteral("Type"), page.filter("type"), rail), 1);
    primary->addWidget(captioned(QStringLiteral("Ownership"), page.ownership_filter, rail), 1);
    primary->addWidget(captioned(QStringLiteral("Popularity"), page.popularity_filter, rail), 2);
    primary->addWidget(captioned(QStringLiteral("Sort"), page.sort, rail), 2);
    rows->addLayout(primary);

    auto* traits = new QHBoxLayout();
    traits->setSpacing(7);
    traits->addWidget(captioned(QStringLiteral("Tribe"), page.filter("race"), rail), 1);
    traits->addWidget(captioned(QStringLiteral("Spell school"), page.filter("spellSchool"), rail), 1);
    traits->addWidget(captioned(QStringLiteral("Keyword"), page.filter("mechanics"), rail), 1);
    traits->addWidget(captioned(QStringLiteral("Attack"), page.filter("attack"), rail), 1);
    traits->addWidget(captioned(QStringLiteral("Health"), page.filter("health"), rail), 1);
    // These two have no caption above them. Aligned to the bottom at the height captioned uses,
    // they sit level with the boxes beside them. The cast gives both list entries the same pointer
    // type.
    for (QPushButton* button : {page.reset, static_cast<QPushButton*>(page.refresh_account_button)}) {
        button->setParent(rail);
        button->setFixedHeight(29);
        button->show();
        traits->addWidget(button, 0, Qt::AlignBottom);
    }
    rows->addLayout(traits);
    album.addWidget(rail);

    // The boxes shown in the rail have been given new parents by now, so hiding these containers
    // does not hide them as well.
    page.advanced_toggle->hide();
    page.advanced_filters->hide();
    page.chips_scroll->hide();
    if (QWidget* cls = page.filter("cardClass")) cls->hide();
    // The rarity, cost and importance boxes keep their values, out of sight.
    for (QWidget* box : {static_cast<QWidget*>(page.filter("rarity")), static_cast<QWidget*>(page.filter("cost")),
                         static_cast<QWidget*>(page.importance_filter)}) {
        // The page becomes the direct parent, so the boxes stand outside the rail's layouts and
        // live as long as the page does.
        box->setParent(&page);
        box->hide();
    }
}

// Lays two leaves side by side on the painted book: the inspector with its card, metrics and notes
// on the left, the mode tabs, tiles and page buttons on the right. The page's pointers to the copy
// metrics and the usage panel are switched to the atlas versions on the way.
void build_book(CollectionView& page, QVBoxLayout& album) {
    page.atlas_book = new AtlasBook(page.album);
    auto* leaves = new QHBoxLayout(page.atlas_book);
    leaves->setContentsMargins(0, 0, 0, 0);
    leaves->setSpacing(0);

    // Left leaf: the inspector.
    InspectorFrame* panel = page.inspector_panel;
    panel->setParent(page.atlas_book);
    // Lifts width limits set earlier on the panel, so that the stretch factors decide how wide the
    // leaf is.
    panel->setMinimumWidth(0);
    panel->setMaximumWidth(QWIDGETSIZE_MAX);
    panel->setProperty("atlasLeaf", true);
    panel->setFocusPolicy(Qt::StrongFocus);
    panel->show();
    // The former layout has to go before a new one can be installed. Its widgets stay alive but
    // hidden, and those wanted on this leaf are moved and shown one at a time below.
    if (QLayout* old = panel->layout()) {
        detach_layout(*old, page);
        delete old;
    }
    auto* left = new QVBoxLayout(panel);
    page.atlas_left_layout = left;
    left->setContentsMargins(48, 64, 32, 28);
    left->setSpacing(9);
    page.inspector_title->setParent(panel);
    page.inspector_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    page.inspector_title->show();
    left->addWidget(page.inspector_title);
    page.inspector_meta->setParent(panel);
    page.inspector_meta->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    page.inspector_meta->show();
    left->addWidget(page.inspector_meta);
    auto* content = new QHBoxLayout();
    content->setSpacing(12);
    page.preview->setParent(panel);
    page.preview->show();
    content->addWidget(page.preview, 1);
    auto* facts = new QVBoxLayout();
    facts->setContentsMargins(0, 0, 0, 0);
    facts->setSpacing(9);

    auto* plate = new BrassPlate(panel);
    auto* plate_grid = new QGridLayout(plate);
    plate_grid->setContentsMargins(7, 5, 7, 5);
    plate_grid->setSpacing(0);
    // Row and column of each metric in the plate's 2 × 2 grid. The keys must already be in
    // copy_metrics, since each old label supplies the text and tooltip of its successor.
    const std::vector<std::pair<std::string, std::pair<int, int>>> cells{
        {"owned", {0, 0}}, {"keep", {0, 1}}, {"extra", {1, 0}}, {"dust", {1, 1}}};
    for (const auto& [key, at] : cells) {
        QLabel* plain = page.copy_metrics[key];
        auto* metric = new BrassMetric(plain->text(), plate);
        metric->setToolTip(plain->toolTip());
        // The part before the first line break is the caption: a text of "Owned", a line break and
        // "2" gives the name "Owned", without the count.
        metric->setAccessibleName(plain->text().section(QLatin1Char('\n'), 0, 0));
        plate_grid->addWidget(metric, at.first, at.second);
        // BrassMetric is a QLabel, so code that sets the text through copy_metrics reaches the
        // painted metric without a change. The entry is switched before the old label is retired,
        // so it does not point at a widget awaiting deletion.
        page.copy_metrics[key] = metric;
        retire(plain, nullptr);
    }
    facts->addWidget(plate);

    page.atlas_lock = new QLabel(panel);
    page.atlas_lock->setObjectName(QStringLiteral("atlasLock"));
    page.atlas_lock->setWordWrap(true);
    page.atlas_lock->setTextFormat(Qt::PlainText);
    page.atlas_lock->setStyleSheet(QStringLiteral(
        "QLabel#atlasLock{color:#e3d2a7;font-size:12px;font-family:Georgia;border-top:1px solid #81704b;"
        "border-bottom:1px solid #81704b;padding:9px 2px;}"));
    facts->addWidget(page.atlas_lock);

    CardPopularityPanel* plain_usage = page.inspector_popularity;
    auto* usage = new AtlasUsagePanel(panel);
    usage->hide();
    // Switched before the old panel is retired, for the same reason as the metrics. The new panel
    // starts out hidden.
    page.inspector_popularity = usage;
    retire(plain_usage, nullptr);
    facts->addWidget(usage);
    page.inspector_importance->setParent(panel);
    page.inspector_importance->hide();
    facts->addWidget(page.inspector_importance);
    facts->addStretch(1);
    content->addLayout(facts, 1);
    left->addLayout(content, 1);
    left->addStretch(1);
    // Details and flavour text are not placed in a layout. They stay hidden children of the panel,
    // so the page's pointers to them remain valid.
    page.details->setParent(panel);
    page.details->hide();
    page.inspector_flavor->setParent(panel);
    page.inspector_flavor->hide();
    // With no margins or spacing, 45 against 55 puts the seam between the leaves at 45 % of the
    // width, the value of ATLAS_WIDGET_GUTTER: 450 of 1000 pixels. Change the factors and the
    // constant together.
    leaves->addWidget(panel, 45);

    // Right leaf: tabs, tiles and page buttons.
    page.atlas_right = new QWidget(page.atlas_book);
    page.atlas_right->setObjectName(QStringLiteral("atlasRight"));
    auto* right = new QVBoxLayout(page.atlas_right);
    right->setContentsMargins(23, 42, 32, 40);
    right->setSpacing(7);
    auto* tabs = new QHBoxLayout();
    tabs->setSpacing(4);
    // The order here is the order of the tabs. Note the spelling "extras": the copy metrics above
    // use "extra".
    for (const char* key : {"owned", "extras", "missing"}) {
        QPushButton* button = page.mode_buttons[key];
        button->setParent(page.atlas_right);
        button->show();
        tabs->addWidget(button);
    }
    tabs->addStretch(1);
    right->addLayout(tabs);
    page.gallery->setParent(page.atlas_right);
    // A view neither owns its delegate nor deletes it when another is set, so the old one is
    // fetched first and deleted here. The new one has the gallery as its parent and goes with it.
    QAbstractItemDelegate* plain_delegate = page.gallery->itemDelegate();
    page.gallery->setItemDelegate(new AtlasCardDelegate(page.gallery));
    if (plain_delegate != nullptr) plain_delegate->deleteLater();
    page.gallery->show();
    right->addWidget(page.gallery, 1);
    auto* navigation = new QHBoxLayout();
    navigation->setSpacing(8);
    // Equal stretches before and after the buttons keep them centred under the tiles.
    navigation->addStretch(1);
    page.previous->setText(QStringLiteral("\u2039"));
    page.next->setText(QStringLiteral("\u203a"));
    for (QPushButton* button : {static_cast<QPushButton*>(page.previous), static_cast<QPushButton*>(page.next)}) {
        button->setParent(page.atlas_right);
        button->setFixedSize(34, 31);
        button->setStyleSheet(QString::fromLatin1(ATLAS_PAGE_BUTTON_STYLE));
        button->show();
    }
    page.page_label->setParent(page.atlas_right);
    page.page_label->show();
    navigation->addWidget(page.previous);
    navigation->addWidget(page.page_label);
    navigation->addWidget(page.next);
    navigation->addStretch(1);
    right->addLayout(navigation);
    leaves->addWidget(page.atlas_right, 55);
    album.addWidget(page.atlas_book, 1);
}

// Rebuilds the three metric tiles as a caption beside a value and puts them in a row with the sync
// line. The tiles remain inside metric_dashboard, which is moved as a whole; only their inner
// layouts are new.
void build_band(CollectionView& page, QVBoxLayout& album) {
    const std::vector<std::pair<std::string, QString>> captions{{"dust", QStringLiteral("Arcane Dust")},
                                                                {"owned", QStringLiteral("Owned cards")},
                                                                {"extras", QStringLiteral("Extra-copy dust")}};
    for (const auto& [key, caption] : captions) {
        QFrame* tile = page.metric_tiles[key];
        QLabel* value = page.metric_values[key];
        // Emptying the old layout hides the value label too, which is why it is shown again below.
        // Its former neighbours stay hidden.
        if (QLayout* old = tile->layout()) {
            detach_layout(*old, page);
            delete old;
        }
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(10, 2, 4, 2);
        row->setSpacing(8);
        auto* label = new QLabel(caption, tile);
        label->setTextFormat(Qt::PlainText);
        // Mouse events pass through the caption to the tile beneath it, so a click on the words
        // counts as a click on the tile.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setStyleSheet(QStringLiteral("color:#b4c0cb;font-size:11px;font-family:Georgia;"));
        row->addWidget(label);
        value->setParent(tile);
        value->setStyleSheet(QStringLiteral("color:#eed298;font-weight:bold;font-size:16px;font-family:Georgia;"));
        value->show();
        row->addWidget(value);
        // The extras tile can take the focus by Tab and by click; the other two keep the policy
        // they had.
        if (key == "extras") tile->setFocusPolicy(Qt::StrongFocus);
    }
    page.motion_toggle->hide();
    page.tier3_dust_button->hide();
    page.account_status->hide();
    page.atlas_sync_status = new QLabel(page.album);
    page.atlas_sync_status->setObjectName(QStringLiteral("atlasSyncStatus"));
    page.atlas_sync_status->setTextFormat(Qt::PlainText);
    page.atlas_sync_status->setStyleSheet(QStringLiteral("color:#9db7c1;font-size:11px;"));
    auto* band = new QHBoxLayout();
    band->setSpacing(8);
    band->addWidget(page.atlas_sync_status);
    band->addStretch(1);
    page.metric_dashboard->setParent(page.album);
    page.metric_dashboard->show();
    band->addWidget(page.metric_dashboard);
    // The rail and the book are already in the album, so the band is inserted at index 0 to end up
    // above them.
    album.insertLayout(0, band);
}

}  // namespace

// Leaves the layout object itself in place, empty; callers delete it before installing a new one.
void detach_layout(QLayout& layout, QWidget& owner) {
    // Takes the first item until none is left. Since the rest move up after each removal, index 0
    // is the right one each time.
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
        } else if (QLayout* child = item->layout()) {
            // setLayout also moves the widgets managed by the sub-layout to the holder. They
            // vanish from view with it, without being hidden one by one, and stay alive under
            // `owner` until a builder gives them a new parent.
            auto* holder = new QWidget(&owner);
            holder->hide();
            child->setParent(nullptr);
            holder->setLayout(child);
            continue;  // the holder took the sub-layout (the item is the layout itself)
        }
        // Frees the item of a widget or a spacer. A widget's item does not own the widget, so the
        // widget survives.
        delete item;
    }
}

// The album must be emptied before the builders run, and the band comes last because it is
// inserted above what they added. A second call would append the style rules again and build a
// second set of atlas widgets.
void apply_atlas_layout(CollectionView& page) {
    // 1. Fonts, mode and the album's surface.
    ensure_collection_fonts();
    page.atlas_mode = true;
    page.album->setProperty("atlasSurface", true);
    // 2. The atlas rules win over the page's own.
    page.setStyleSheet(page.styleSheet() + QString::fromUtf8(ATLAS_STYLE));
    // 3. The album emptied.
    QLayout* old = page.album->layout();
    // An album without a layout is accepted. Otherwise the old layout has to be deleted first, as
    // the new one could not be installed beside it.
    if (old != nullptr) {
        detach_layout(*old, page);
        delete old;
    }
    auto* album = new QVBoxLayout(page.album);
    album->setContentsMargins(0, 0, 0, 0);
    album->setSpacing(8);
    page.hero->hide();
    page.hero->setFixedHeight(0);
    // 4. The filter rail.
    build_filter_rail(page, *album);
    // 5. The book.
    build_book(page, *album);
    // 6. Plain texts out of sight.
    page.summary->hide();
    page.capacity_label->hide();
    page.inspector_position->hide();
    page.inspector_scroll->hide();
    // 7. The band as the first row.
    build_band(page, *album);
    // 8. Transparent frames and the first fit.
    page.album->setStyleSheet(QStringLiteral("QFrame#collectionAlbum{background:transparent;border:0;}"));
    // A timeout of 0 leaves the first fit of the tiles to the event loop, so it does not run in
    // the middle of the rearrangement.
    page._gallery_layout_timer->start(0);
}

}  // namespace lorvane::ui
