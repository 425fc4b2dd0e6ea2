// The register page of the Fealt directory: the roster scene and its
// controls, with their styles, texts and behaviour, in their order.

#include <QAbstractItemView>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QString>
#include <QTableWidget>

#include <string>

#include "contract/timeline.h"
#include "ui/core/slot_guard.h"
#include "ui/fealt/fealt_controls.h"
#include "ui/fealt/fealt_directory_view.h"
#include "ui/widgets/catalog_select.h"
#include "ui/widgets/navigation_icons.h"

namespace lorvane::ui {

namespace {

// Set on the scene, so it reaches the labels, scroll areas and scroll bars inside it. The 25px
// minimum keeps the handle large enough to grab on a long list, and the clear disabled handle
// pairs with the enabling and disabling of the table's bar at the end of build_register.
constexpr const char* REGISTER_SCENE_STYLE =
    "QLabel{background:transparent;color:#ddc99e;border:0;}"
    "QScrollArea{background:transparent;border:0;}"
    "QScrollBar:vertical{width:7px;background:transparent;margin:0;border:0;}"
    "QScrollBar::handle:vertical{background:#9c7a59;border-radius:3px;min-height:25px;}"
    "QScrollBar::handle:vertical:disabled{background:transparent;}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;width:0;border:0;background:none;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}";
constexpr const char* REGISTER_BUTTON_STYLE =
    "QPushButton{background:transparent;border:0;padding:0;margin:0;color:#ead4a9;font-family:Georgia;"
    "font-size:18px;}"
    "QPushButton:hover{color:#fff0d0;background:rgba(177,131,62,25);}"
    "QPushButton:checked{color:#ffe8bb;}"
    "QPushButton:disabled{color:#9a8c7b;}";
// Appended to REGISTER_BUTTON_STYLE in one sheet. Both rules are equally specific, so the later
// one wins: the left padding becomes 35px instead of 0 and the font 16px instead of 18px, while
// the rest of the base style stays.
constexpr const char* REGISTER_FEALT_BUTTON_EXTRA = "QPushButton{padding-left:35px;font-size:16px;}";
// min-height:0 lets the scene's placement decide the height: the
// application's input height would push the filters into the headings below.
constexpr const char* REGISTER_SELECT_STYLE =
    "QComboBox{background:#172638;color:#d9bc86;border:1px solid #69573c;border-radius:4px;"
    "font-family:'Segoe UI';font-size:11px;padding:2px 6px;min-height:0px;}"
    "QComboBox QAbstractItemView{background:#172638;color:#e4d2ae;selection-background-color:#513265;}";
constexpr const char* REGISTER_SEARCH_STYLE =
    "QLineEdit{background:transparent;border:0;color:#ecd8b4;selection-background-color:#543469;"
    "font-family:Georgia;font-size:18px;padding:0;min-height:0px;}";
// The order matters: a selected cell under the pointer matches both the selected and the hover
// rule, and the later hover background wins while the selected text colour stays.
constexpr const char* REGISTER_TABLE_STYLE =
    "QTableWidget{background:transparent;border:0;outline:0;color:#dfcba4;font-family:Georgia;font-size:13px;}"
    "QTableWidget::item{background:transparent;border:0;border-bottom:1px solid rgba(180,138,66,85);padding:2px;}"
    "QTableWidget::item:selected{background:rgba(112,65,143,65);color:#fff0d0;}"
    "QTableWidget::item:hover{background:rgba(112,65,143,35);}"
    "QTableWidget::item:focus{outline:0;}";

// Makes a label owned by the scene. The extra declarations are joined on after px and colour have
// been filled in, so a percent sign in them is not taken for a place marker, and being last they
// override the base ones.
QLabel* register_label(QWidget* scene, const QString& text, int px = 14, const char* colour = "#e5d3ae",
                       const QString& extra = {}) {
    auto* label = new QLabel(text, scene);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("background:transparent;border:0;font-family:Georgia;font-size:%1px;color:%2;")
                             .arg(px)
                             .arg(QString::fromLatin1(colour)) +
                         extra);
    return label;
}

QPushButton* register_button(QWidget* scene, const QString& text, bool pointing = true) {
    auto* button = new QPushButton(text, scene);
    button->setStyleSheet(QString::fromLatin1(REGISTER_BUTTON_STYLE));
    if (pointing) button->setCursor(Qt::PointingHandCursor);
    return button;
}

CanvasSelect* register_select(QWidget* scene, const QString& accessible) {
    auto* select = new CanvasSelect(scene);
    select->setStyleSheet(QString::fromLatin1(REGISTER_SELECT_STYLE));
    select->setAccessibleName(accessible);
    return select;
}

}  // namespace

// Builds the scene and its controls, wires them to the view, copies the control pointers into the
// view and lays everything out last. The returned struct holds plain pointers: the controls belong
// to the scene through Qt parenting. Many handlers capture view by reference, which holds because
// view is also the context object of those connections, so they end when it is destroyed.
FealtRegister build_register(FealtDirectoryView& view, const std::filesystem::path& assets) {
    FealtRegister r;
    auto* scene = new FealtRosterScene(assets, &view);
    // The scene gets the view before this build's control pointers are stored in it. They are
    // filled near the end, and layout_controls waits until then.
    scene->set_catalog(&view);
    scene->setObjectName(QStringLiteral("fealtRosterScene"));
    scene->setStyleSheet(QString::fromLatin1(REGISTER_SCENE_STYLE));
    r.directory = scene;

    r.roster_title = register_label(scene, QStringLiteral("Lorvane"), 42);
    r.roster_subtitle = register_label(scene, QStringLiteral("FEALT CIRCLE\nPLAYER DISCOVERY"), 11, "#be9b61",
                                       QStringLiteral("letter-spacing:3px;"));

    // No button group ties Discover and My circle together: a click flips the check of the clicked
    // button alone. The handlers therefore pass set_mode the wanted mode as a constant and ignore
    // the button's own state.
    r.discover = register_button(scene, QStringLiteral("Discover"));
    r.discover->setCheckable(true);
    r.discover->setChecked(true);
    r.circle = register_button(scene, QStringLiteral("My circle"));
    r.circle->setCheckable(true);
    // Connected to clicked and not to toggled, so calling setChecked from code does not start a
    // mode change.
    QObject::connect(r.discover, &QPushButton::clicked, &view,
                     guarded("fealt discover mode", [&view](bool) { view.set_mode(false); }));
    QObject::connect(r.circle, &QPushButton::clicked, &view,
                     guarded("fealt circle mode", [&view](bool) { view.set_mode(true); }));

    r.refresh_button = register_button(scene, QString(), false);
    apply_navigation_icon(*r.refresh_button, "update");
    r.refresh_button->setAccessibleName(QStringLiteral("Refresh captains"));
    r.refresh_button->setToolTip(QStringLiteral("Refresh published captains and results"));
    QObject::connect(r.refresh_button, &QPushButton::clicked, &view,
                     guarded("fealt refresh request", [&view](bool) { Q_EMIT view.refreshRequested(); }));

    r.search = new QLineEdit(scene);
    r.search->setPlaceholderText(QStringLiteral("Find a captain"));
    r.search->setAccessibleName(QStringLiteral("Find a Fealt player"));
    r.search->setStyleSheet(QString::fromLatin1(REGISTER_SEARCH_STYLE));
    QObject::connect(r.search, &QLineEdit::textChanged, &view,
                     guarded("fealt search", [&view](const QString&) { view.filter_players(true); }));

    r.classes = register_select(scene, QStringLiteral("Fealt class filter"));
    r.classes->addItem(QStringLiteral("All classes"), QVariant());
    // The user sees the display name while the item's data holds the class key. The length is
    // passed with the pointer, so the text needs no terminating zero.
    for (const auto& [key, name] : contract::CLASS_DISPLAY_NAMES) {
        r.classes->addItem(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
                           QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    }
    r.ranks = register_select(scene, QStringLiteral("Fealt rank filter"));
    // The item data differ in type: an invalid QVariant for all ranks, a number for the Top
    // entries and a string for Legend. Code reading currentData has to test the type first,
    // because converting that string to a number gives 0.
    r.ranks->addItem(QStringLiteral("All ranks"), QVariant());
    r.ranks->addItem(QStringLiteral("Top 100"), 100);
    r.ranks->addItem(QStringLiteral("Top 300"), 300);
    r.ranks->addItem(QStringLiteral("Top 1000"), 1000);
    r.ranks->addItem(QStringLiteral("Legend"), QStringLiteral("legend"));
    // Connected after the items are in: the first addItem on an empty combo box moves the index
    // from -1 to 0 and emits currentIndexChanged, which would call filter_players before the view
    // has its controls.
    for (CanvasSelect* select : {r.classes, r.ranks}) {
        QObject::connect(select, &QComboBox::currentIndexChanged, &view,
                         guarded("fealt filter", [&view](int) { view.filter_players(true); }));
    }

    // Starts with no rows and four columns. The resize modes, the headings and the delegates set
    // further down depend on the column numbers: 0 captain, 1 rank, 2 classes, 3 fealt.
    auto* table = new QTableWidget(0, 4, scene);
    table->setObjectName(QStringLiteral("friendsTable"));
    table->setAccessibleName(QStringLiteral("Fealt register"));
    table->setHorizontalHeaderLabels(
        {QStringLiteral("Captain"), QStringLiteral("Rank"), QStringLiteral("Classes"), QStringLiteral("Fealt")});
    // Though hidden, the header still holds the column widths, so the resize modes below take
    // effect. The visible headings are the separate labels in list_headings.
    table->horizontalHeader()->setVisible(false);
    table->verticalHeader()->setVisible(false);
    // Without this the style's own minimum would stop rows from being made lower than it.
    table->verticalHeader()->setMinimumSectionSize(1);
    table->setFrameShape(QFrame::NoFrame);
    table->setShowGrid(false);
    QPalette palette = table->palette();
    palette.setColor(QPalette::Highlight, QColor(0x46, 0x30, 0x4f));
    palette.setColor(QPalette::HighlightedText, QColor(0xf4, 0xe3, 0xc0));
    table->setPalette(palette);
    table->setWordWrap(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A bar that is always present keeps the viewport width steady; otherwise the stretching
    // captain column would change width whenever the list grew past one screen or shrank back
    // below it.
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < 4; ++column) table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
    table->setStyleSheet(QString::fromLatin1(REGISTER_TABLE_STYLE));
    table->setMouseTracking(true);
    r.table = table;

    r.count = register_label(scene, QString(), 12, "#c6ab7b");
    r.previous = register_button(scene, QStringLiteral("\u2039"));
    // The button's face is a bare chevron, so the accessible name says what it does. That name
    // spells out a page of 50 and has to change if the page size does.
    r.previous->setAccessibleName(QStringLiteral("Previous 50 captains"));
    r.next = register_button(scene, QStringLiteral("\u203a"));
    r.next->setAccessibleName(QStringLiteral("Next 50 captains"));
    QObject::connect(r.previous, &QPushButton::clicked, &view,
                     guarded("fealt previous page", [&view](bool) { view.change_page(-1); }));
    QObject::connect(r.next, &QPushButton::clicked, &view,
                     guarded("fealt next page", [&view](bool) { view.change_page(1); }));
    r.empty = register_label(scene, QStringLiteral("Refresh to discover participating players."), 15);
    r.empty->setWordWrap(true);

    const std::array<const char*, 4> headings{"CAPTAIN", "RANK", "CLASSES", "FEALT"};
    for (std::size_t i = 0; i < headings.size(); ++i) {
        r.list_headings[i] = register_label(scene, QString::fromLatin1(headings[i]), 10, "#c39c59");
    }

    r.dossier_caption = register_label(scene, QStringLiteral("A FEALTED CREW \u00b7 STRONGER VOYAGES"), 10, "#bb9456");
    r.dossier_caption->setAlignment(Qt::AlignCenter);
    r.player_name = register_label(scene, QStringLiteral("Choose a captain"), 36);
    r.player_name->setWordWrap(true);
    r.player_rank = register_label(scene, QString(), 18, "#dbb873");
    r.player_rank->setWordWrap(true);
    r.favored_caption = register_label(scene, QStringLiteral("FAVORED CLASSES"), 11, "#c49d59");
    r.recent_caption = register_label(scene, QStringLiteral("RECENT DECKS"), 11, "#c49d59");
    for (std::size_t i = 0; i < 3; ++i) {
        r.class_badges[i] = register_label(scene, QString());
        r.class_badges[i]->setAlignment(Qt::AlignCenter);
    }
    for (std::size_t i = 0; i < 3; ++i) {
        r.class_names[i] = register_label(scene, QString(), 11, "#d8b97a");
        r.class_names[i]->setAlignment(Qt::AlignCenter);
    }

    // Neither this scroll area nor the artwork below is copied into the view's fields further
    // down; both are handed out through the returned struct.
    r.inspector_scroll = new QScrollArea(scene);
    r.inspector_scroll->setObjectName(QStringLiteral("fealtInspectorScroll"));
    r.inspector_scroll->setAccessibleName(QStringLiteral("Fealt player inspector"));
    r.inspector_scroll->setFrameShape(QFrame::NoFrame);
    r.inspector_scroll->hide();
    r.art = new FealtArtwork(assets / "fealt_network_atlas.png", scene);
    r.art->hide();

    for (std::size_t i = 0; i < 3; ++i) {
        // A shown card draws its own well; a hidden one leaves plain sheet.
        auto* card = new QWidget(scene);
        // The three cards share this name. The selector in their sheet needs it to keep the dark
        // ground and the rounded corners on the card; bare declarations would also apply to the
        // labels inside.
        card->setObjectName(QStringLiteral("fealtArchetypeCard"));
        card->setAttribute(Qt::WA_StyledBackground);
        card->setStyleSheet(
            QStringLiteral("#fealtArchetypeCard{background:rgba(20,14,24,170);border:0;border-radius:8px;}"));
        auto* icon = new QLabel(card);
        icon->setAlignment(Qt::AlignCenter);
        icon->setStyleSheet(QStringLiteral("background:transparent;border:0;"));
        auto* text = new QLabel(card);
        // This label reads markup, unlike those from register_label, so text from outside has to
        // be escaped before it is set here.
        text->setTextFormat(Qt::RichText);
        text->setWordWrap(true);
        text->setStyleSheet(
            QStringLiteral("background:transparent;border:0;color:#e9dabc;font-family:Georgia;font-size:20px;"));
        auto* rate = new QLabel(card);
        rate->setTextFormat(Qt::PlainText);
        rate->setAlignment(Qt::AlignCenter);
        rate->setStyleSheet(
            QStringLiteral("background:transparent;border:0;color:#efc573;font-family:Georgia;font-size:25px;"));
        r.archetype_cards[i] = card;
        r.archetype_labels[i] = {icon, text};
        r.archetype_rates[i] = rate;
    }

    r.preview = register_label(scene, QString(), 10, "#b89f7c");
    r.preview->setWordWrap(true);
    r.view_profile = register_button(scene, QStringLiteral("Open player book"));
    r.view_profile->setAccessibleName(QStringLiteral("Open player book"));
    // The table pointer is captured by value because the local variable is gone once the build
    // returns. The row is read at the moment of the click and is -1 when no cell is current.
    QObject::connect(r.view_profile, &QPushButton::clicked, &view, guarded("fealt view profile", [&view, table](bool) {
                         view.open_profile(table->currentRow());
                     }));
    r.fealt_button = register_button(scene, QStringLiteral("Fealt player"));
    // setStyleSheet replaces the sheet that register_button set, so the base style is given again
    // with the extra after it.
    r.fealt_button->setStyleSheet(QString::fromLatin1(REGISTER_BUTTON_STYLE) +
                                  QString::fromLatin1(REGISTER_FEALT_BUTTON_EXTRA));
    r.fealt_button->setAccessibleName(QStringLiteral("Fealt player"));
    QObject::connect(r.fealt_button, &QPushButton::clicked, &view,
                     guarded("fealt inspector request", [&view](bool) { view.request_selected_fealt(); }));

    // The scene's catalog names the same controls.
    view.roster_title = r.roster_title;
    // The view gets the same widgets, not copies. A control added to the register needs its own
    // line in this block if the view is to use it.
    view.roster_subtitle = r.roster_subtitle;
    view.discover = r.discover;
    view.circle = r.circle;
    view.search = r.search;
    view.refresh_button = r.refresh_button;
    view.classes = r.classes;
    view.ranks = r.ranks;
    view.table = r.table;
    view.list_headings.assign(r.list_headings.begin(), r.list_headings.end());
    view.count = r.count;
    view.previous = r.previous;
    view.next = r.next;
    view.empty = r.empty;
    view.dossier_caption = r.dossier_caption;
    view.player_name = r.player_name;
    view.player_rank = r.player_rank;
    view.favored_caption = r.favored_caption;
    view.recent_caption = r.recent_caption;
    for (std::size_t i = 0; i < 3; ++i) {
        view.class_badges[i] = r.class_badges[i];
        view.class_names[i] = r.class_names[i];
        view.archetype_cards[i] = r.archetype_cards[i];
        view.archetype_labels[i] = {r.archetype_labels[i].first, r.archetype_labels[i].second};
        view.archetype_rates[i] = r.archetype_rates[i];
    }
    view.view_profile = r.view_profile;
    view.fealt_button = r.fealt_button;
    view.preview = r.preview;

    // The table's cells and notifications.
    table->setItemDelegateForColumn(0, new CaptainIdentity(&view, assets));
    // setItemDelegateForColumn does not take ownership, so a delegate must live as long as the
    // table uses it. Column 1 gets none here and is drawn by the table's default delegate.
    table->setItemDelegateForColumn(2, new ArchetypeMedallions(assets, table));
    table->setItemDelegateForColumn(3, new FealtAction(&view, table));
    QObject::connect(table->verticalScrollBar(), &QScrollBar::valueChanged, scene,
                     guarded("fealt register scroll", [scene](int) { scene->refresh_scroll(); }));
    // The bar stays in place, but with nothing to scroll it is disabled and
    // its handle clear: a full-length thumb over an empty or short list
    // would read as a control.
    QScrollBar* bar = table->verticalScrollBar();
    // Set once by hand, since rangeChanged reports only later changes. The table is still empty
    // here, with a range of 0 to 0, so the bar starts disabled.
    bar->setEnabled(bar->maximum() > bar->minimum());
    QObject::connect(bar, &QScrollBar::rangeChanged, bar,
                     guarded("fealt register scroll range", [bar](int low, int high) { bar->setEnabled(high > low); }));

    // Comes last, because the controls and the view's pointers to them have to exist by now.
    scene->layout_controls();
    return r;
}

}  // namespace lorvane::ui
