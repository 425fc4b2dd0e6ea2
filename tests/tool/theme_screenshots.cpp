// "theme": the standard widgets and every named look under the application
// style sheet and palette. "navigation-icons": the line symbols in their
// three states. "class-icons": the class icon labels, their fallbacks and
// the constellations, normal and disabled.
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <string>

#include "tool/screenshots.h"
#include "ui/theme/style.h"
#include "ui/theme/theme.h"
#include "ui/widgets/class_icons.h"
#include "ui/widgets/navigation_icons.h"

namespace {

using namespace lorvane::ui;

// Builds three sample sheets for screenshots: the themed widgets, the navigation icons and the
// class icons. The theme sheet is put together from panels built by small functions, whose widgets
// start without a parent and are adopted when a layout takes them in. Their looks come from object
// names that the application style sheet, set once on the top widget, can select by. The
// navigation sheet paints its icons by hand in a grid, and the class icon sheet reads its pictures
// from the folders in the screenshot context.
QString text_of(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The object name is what an id selector in the style sheet matches, so a misspelt name gives a
// plain label and no error. Names pass through fromLatin1 and must stay plain ASCII, while the
// text is a ready QString and may hold signs such as the middle dot.
QLabel* named_label(const char* name, const QString& text, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// Returned without a parent: the caller must put it in a layout or otherwise take ownership.
QFrame* named_frame(const char* name) {
    auto* frame = new QFrame;
    frame->setObjectName(QString::fromLatin1(name));
    return frame;
}

QPushButton* push(const QString& text, const char* name = nullptr) {
    auto* button = new QPushButton(text);
    // Without a name the button keeps an empty object name and gets only the look of ordinary
    // buttons.
    if (name != nullptr) button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(text);
    return button;
}

QWidget* build_sidebar() {
    auto* sidebar = named_frame("sidebar");
    // With margins of 18 on both sides, the fixed 270 leaves 234 for the buttons.
    sidebar->setFixedWidth(270);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(6);
    auto* brand = named_frame("sidebarBrand");
    auto* brand_column = new QVBoxLayout(brand);
    brand_column->setContentsMargins(18, 14, 18, 14);
    brand_column->addWidget(named_label("brandMark", QStringLiteral("LORVANE")));
    brand_column->addWidget(named_label("brandTitle", QStringLiteral("Lorvane")));
    brand_column->addWidget(named_label("brandSubtitle", QStringLiteral("DECK COMPANION")));
    column->addWidget(brand);
    column->addSpacing(10);
    // The number is the page index that page_symbol takes, not the place in this list: it jumps
    // from 3 to 8 and from 8 to 10. Reordering the rows is harmless as long as each title keeps
    // its number.
    const std::pair<const char*, int> pages[] = {{"Advisor", 0},        {"Match History", 1}, {"Cards", 2},
                                                 {"Fealt Circle", 3},   {"Global decks", 8},  {"Global Stats", 10},
                                                 {"Tournament Lab", 11}};
    for (const auto& [title, index] : pages) {
        auto* button = push(QString::fromLatin1(title), "navButton");
        button->setCheckable(true);
        // Only the entry with index 0, Advisor, is checked, so the picture holds one checked
        // button among unchecked ones.
        button->setChecked(index == 0);
        apply_navigation_icon(*button, page_symbol(index));
        column->addWidget(button);
    }
    auto* disabled = push(QStringLiteral("Spy Reports (disabled)"), "navButton");
    apply_navigation_icon(*disabled, "eye");
    disabled->setEnabled(false);
    column->addWidget(disabled);
    // The stretch takes the spare height and so pushes the footer to the bottom edge.
    column->addStretch(1);
    auto* footer = named_frame("sidebarFooter");
    auto* footer_column = new QVBoxLayout(footer);
    footer_column->addWidget(named_label("statusText", QStringLiteral("Signed in · EU")));
    footer_column->addWidget(named_label("muted", QStringLiteral("sidebarFooter, muted")));
    column->addWidget(footer);
    return sidebar;
}

QWidget* build_topbar() {
    auto* topbar = named_frame("topbar");
    // The fixed 92 less 12 above and below leaves 68 for the two title lines and the rail.
    topbar->setFixedHeight(92);
    auto* row = new QHBoxLayout(topbar);
    row->setContentsMargins(28, 12, 28, 12);
    auto* titles = new QVBoxLayout;
    titles->addWidget(named_label("eyebrow", QStringLiteral("EYEBROW · RECOMMENDATIONS")));
    titles->addWidget(named_label("pageTitle", QStringLiteral("Page title: Advisor")));
    row->addLayout(titles);
    // Takes the spare width, which keeps the titles at the left and the action rail at the right.
    row->addStretch(1);
    auto* rail = named_frame("topbarActionRail");
    auto* rail_row = new QHBoxLayout(rail);
    rail_row->setContentsMargins(10, 6, 10, 6);
    rail_row->addWidget(named_label("livePill", QStringLiteral("LIVE")));
    rail_row->addWidget(named_label("accountPill", QStringLiteral("accountPill · Player#1234")));
    auto* overlay = push(QStringLiteral("Overlay"));
    apply_navigation_icon(*overlay, "overlay");
    rail_row->addWidget(overlay);
    auto* update = push(QStringLiteral("Update"));
    apply_navigation_icon(*update, "update");
    // Disabled on purpose, to show an icon button in that state beside the enabled Overlay.
    update->setEnabled(false);
    rail_row->addWidget(update);
    row->addWidget(rail);
    return topbar;
}

QWidget* build_buttons_panel() {
    auto* panel = named_frame("panel");
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(20, 18, 20, 18);
    // The title spans the four columns that the buttons in row 2 set up; a fifth button there
    // would need wider spans here and below.
    grid->addWidget(named_label("title", QStringLiteral("Panel title")), 0, 0, 1, 4);
    grid->addWidget(named_label("muted", QStringLiteral("Muted text explains what the panel holds.")), 1, 0, 1, 4);
    grid->addWidget(push(QStringLiteral("Button")), 2, 0);
    grid->addWidget(push(QStringLiteral("Primary"), "primary"), 2, 1);
    auto* disabled = push(QStringLiteral("Disabled"));
    disabled->setEnabled(false);
    grid->addWidget(disabled, 2, 2);
    auto* primary_disabled = push(QStringLiteral("Primary off"), "primary");
    primary_disabled->setEnabled(false);
    grid->addWidget(primary_disabled, 2, 3);
    auto* levels = new QHBoxLayout;
    for (int level = 1; level <= 5; ++level) {
        // Five buttons share one object name, so a single style rule covers them; a search by that
        // name would find more than one. Level 3 alone is checked, and since no button group ties
        // them together, that comes from the comparison and not from exclusive behaviour.
        auto* button = push(QString::number(level), "levelButton");
        button->setCheckable(true);
        button->setChecked(level == 3);
        levels->addWidget(button);
    }
    levels->addStretch(1);
    grid->addLayout(levels, 3, 0, 1, 4);
    auto* edit = new QLineEdit;
    edit->setPlaceholderText(QStringLiteral("Search decks"));
    edit->setAccessibleName(QStringLiteral("Search decks"));
    grid->addWidget(edit, 4, 0, 1, 2);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("Standard"), QStringLiteral("Wild")});
    combo->setAccessibleName(QStringLiteral("Format"));
    grid->addWidget(combo, 4, 2);
    auto* spin = new QSpinBox;
    // A new spin box runs from 0 to 99, so 25 fits; a value over 99 would be cut to 99 unless the
    // range is raised first.
    spin->setValue(25);
    spin->setAccessibleName(QStringLiteral("Games"));
    grid->addWidget(spin, 4, 3);
    auto* check = new QCheckBox(QStringLiteral("Check box, checked"));
    check->setChecked(true);
    grid->addWidget(check, 5, 0, 1, 2);
    grid->addWidget(new QCheckBox(QStringLiteral("Check box")), 5, 2, 1, 2);
    return panel;
}

QWidget* build_metrics() {
    auto* dashboard = named_frame("collectionDashboard");
    auto* row = new QHBoxLayout(dashboard);
    row->setContentsMargins(16, 12, 16, 12);
    // The three samples cover a thousands separator, a percentage and a signed change. They go
    // through fromLatin1, so a sign outside ASCII would come out garbled.
    for (const char* value : {"1,204", "63.5%", "+2.5%"}) {
        auto* metric = named_frame("collectionMetric");
        auto* column = new QVBoxLayout(metric);
        column->addWidget(named_label("collectionMetricValue", QString::fromLatin1(value)));
        column->addWidget(named_label("muted", QStringLiteral("collectionMetric")));
        row->addWidget(metric);
    }
    auto* side = new QVBoxLayout;
    side->addWidget(named_label("metric", QStringLiteral("42")));
    side->addWidget(named_label("collectionStatus", QStringLiteral("UP TO DATE")));
    row->addLayout(side);
    return dashboard;
}

QWidget* build_lists() {
    auto* tabs = new QTabWidget;
    tabs->setAccessibleName(QStringLiteral("Lists"));
    auto* table = new QTableWidget(14, 4);
    table->setHorizontalHeaderLabels(
        {QStringLiteral("Deck"), QStringLiteral("Games"), QStringLiteral("Win rate"), QStringLiteral("Edge")});
    table->setAlternatingRowColors(true);
    // The cells are computed from the row number, so the table looks the same on every run. Row 0
    // reads Deck 1, 120, 48.0%, +0.0% and row 13 reads Deck 14, 211, 57.1%, +3.9%. The bound must
    // match the 14 rows the table was made with, since setItem does not add rows.
    for (int row = 0; row < 14; ++row) {
        table->setItem(row, 0, new QTableWidgetItem(QStringLiteral("Deck %1").arg(row + 1)));
        table->setItem(row, 1, new QTableWidgetItem(QString::number(120 + row * 7)));
        table->setItem(row, 2, new QTableWidgetItem(QStringLiteral("%1%").arg(48.0 + row * 0.7, 0, 'f', 1)));
        table->setItem(row, 3, new QTableWidgetItem(QStringLiteral("+%1%").arg(row * 0.3, 0, 'f', 1)));
    }
    table->setColumnWidth(0, 200);
    // Selects the third row, Deck 3, so that the selection colour is seen among the alternating
    // row colours.
    table->selectRow(2);
    // The first tab added becomes the current one, so the picture shows the table; the list and
    // the empty page contribute only their tab headers.
    tabs->addTab(table, QStringLiteral("Table"));
    auto* list = new QListWidget;
    for (int i = 0; i < 12; ++i) list->addItem(QStringLiteral("List item %1").arg(i + 1));
    list->setCurrentRow(1);
    tabs->addTab(list, QStringLiteral("List"));
    tabs->addTab(new QWidget, QStringLiteral("Other tab"));
    return tabs;
}

QWidget* build_frames() {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto* banner = named_frame("featureBanner");
    auto* banner_row = new QVBoxLayout(banner);
    auto* hero = named_frame("advisorHero");
    auto* hero_row = new QVBoxLayout(hero);
    hero_row->addWidget(named_label("eyebrow", QStringLiteral("ADVISOR HERO EYEBROW")));
    banner_row->addWidget(hero);
    banner_row->addWidget(named_label("muted", QStringLiteral("featureBanner with an advisorHero inside")));
    column->addWidget(banner);
    auto* row = new QHBoxLayout;
    // Each name serves twice, as object name and as the caption inside, so a frame in the picture
    // can be traced to its style rule.
    for (const char* name : {"card", "toolbar", "artPanel", "collectionInspector"}) {
        auto* frame = named_frame(name);
        frame->setMinimumHeight(70);
        auto* inner = new QVBoxLayout(frame);
        inner->addWidget(named_label("muted", QString::fromLatin1(name)));
        row->addWidget(frame);
    }
    column->addLayout(row);
    auto* gallery = new QListWidget;
    gallery->setObjectName(QStringLiteral("cardGallery"));
    // A list runs downwards by default; this flow lays the six entries side by side, which is what
    // lets the fixed height of 70 below suffice.
    gallery->setFlow(QListView::LeftToRight);
    gallery->setAccessibleName(QStringLiteral("Card gallery"));
    for (int i = 0; i < 6; ++i) gallery->addItem(QStringLiteral("Card %1").arg(i + 1));
    gallery->setCurrentRow(0);
    gallery->setFixedHeight(70);
    column->addWidget(gallery);
    return box;
}

std::unique_ptr<QWidget> make_theme(lorvane::tool::ScreenshotContext&) {
    // The palette belongs to the whole application, not to this sheet, so it stays in force for
    // widgets shown later in the same process.
    configure_application_palette(*qApp);
    auto top = std::make_unique<QWidget>();
    top->setAccessibleName(QStringLiteral("Theme sheet"));
    // Set on the top widget, the sheet reaches the children added afterwards too, so the panels
    // need no style call of their own.
    top->setStyleSheet(application_style_sheet());
    auto* outer = new QHBoxLayout(top.get());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(build_sidebar());
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("appContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(build_topbar());
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(24, 20, 24, 20);
    grid->setSpacing(16);
    grid->addWidget(build_buttons_panel(), 0, 0);
    grid->addWidget(build_metrics(), 1, 0);
    grid->addWidget(build_frames(), 2, 0);
    // The lists start in row 0 of the second column and span three rows, standing beside the
    // buttons, metrics and frames.
    grid->addWidget(build_lists(), 0, 1, 3, 1);
    // Width is shared 3 to 2 as far as the minimum sizes allow: 1000 pixels would split into 600
    // and 400.
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    // Only the page has a stretch factor, so it takes the height left over by the top bar and the
    // status bar.
    column->addWidget(page, 1);
    auto* status = named_frame("statusBar");
    auto* status_row = new QHBoxLayout(status);
    status_row->setContentsMargins(20, 6, 20, 6);
    status_row->addWidget(named_label("statusText", QStringLiteral("statusText · Ready")));
    column->addWidget(status);
    outer->addWidget(content, 1);
    return top;
}

// Paints the sheet directly instead of using buttons, because it can then ask an icon for a given
// mode and state without putting a widget into that state.
class NavigationSheet : public QWidget {
public:
    NavigationSheet() { setAccessibleName(QStringLiteral("Navigation icons")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(0x08, 0x0d, 0x15));
        QFont font(QStringLiteral("Segoe UI"));
        font.setPixelSize(15);
        p.setFont(font);
        struct Column {
            QIcon::Mode mode;
            QIcon::State state;
            const char* title;
        };
        // Disabled is a mode while checked is a state, so the three looks need both values. The
        // inner loop below counts to 3 and must follow this list.
        const Column columns[] = {{QIcon::Normal, QIcon::Off, "Normal"},
                                  {QIcon::Normal, QIcon::On, "Checked"},
                                  {QIcon::Disabled, QIcon::Off, "Disabled"}};
        // Five across and three down hold 15 drawings. A sixteenth, i = 15, would start at row 3,
        // which is just below the sheet, so more drawings need a larger row count in cell_h.
        const int per_row = 5;
        const double cell_w = width() / static_cast<double>(per_row);
        const double cell_h = height() / 3.0;
        for (std::size_t i = 0; i < DRAWINGS.size(); ++i) {
            // Column is the remainder and row the quotient: i = 7 lands in column 2 of row 1, both
            // counted from zero. The cast to int keeps the arithmetic signed.
            const QRectF cell((static_cast<int>(i) % per_row) * cell_w, (static_cast<int>(i) / per_row) * cell_h,
                              cell_w, cell_h);
            p.setPen(QColor(0x31, 0x41, 0x5b));
            p.setBrush(QColor(0x14, 0x1e, 0x2d));
            // The inset of 10 on each side leaves a gap of 20 between neighbouring cards.
            p.drawRoundedRect(cell.adjusted(10, 10, -10, -10), 16, 16);
            const QIcon icon = navigation_icon(DRAWINGS[i].name);
            for (int c = 0; c < 3; ++c) {
                // The three icons sit a third of the inner width apart. In a cell 320 wide the
                // step is 260 / 3, about 86.7, just more than the 84 of a caption; in cells
                // narrower than 312 the captions would overlap.
                const QRectF target(cell.left() + 30 + c * (cell_w - 60) / 3.0, cell.top() + 40, 64, 64);
                p.drawPixmap(target.toRect(), icon.pixmap(QSize(64, 64), columns[c].mode, columns[c].state));
                p.setPen(QColor(0x94, 0xa1, 0xb7));
                // The caption box reaches 10 past the icon on both sides, 64 + 20 = 84, which
                // centres the text under it.
                p.drawText(QRectF(target.left() - 10, target.bottom() + 6, 84, 20), Qt::AlignCenter,
                           QString::fromLatin1(columns[c].title));
            }
            QFont name_font = font;
            name_font.setPixelSize(20);
            name_font.setBold(true);
            p.setFont(name_font);
            p.setPen(QColor(0xed, 0xf2, 0xfb));
            // The name starts 80 above the cell's bottom, while the captions end 130 below its
            // top, so a cell must be at least 210 high to keep them apart.
            p.drawText(QRectF(cell.left(), cell.bottom() - 80, cell_w, 40), Qt::AlignCenter,
                       text_of(DRAWINGS[i].name));
            // Puts the small font back; otherwise the captions of the next cell would be drawn in
            // the bold 20 pixel font.
            p.setFont(font);
        }
    }
};

std::unique_ptr<QWidget> make_navigation(lorvane::tool::ScreenshotContext&) {
    return std::make_unique<NavigationSheet>();
}

// Wraps a widget and a centred caption in a new box. The layout makes the widget a child of the
// box, so the caller must place only the returned box.
QWidget* captioned(QWidget* widget, const QString& caption) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(4, 4, 4, 4);
    // The alignment keeps the widget at its own size in the middle; without it the layout would
    // stretch it to the width of the box.
    column->addWidget(widget, 0, Qt::AlignHCenter);
    auto* label = new QLabel(caption);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color:#cdd5e2; font-size:14px;"));
    column->addWidget(label);
    return box;
}

std::unique_ptr<QWidget> make_class_icons(lorvane::tool::ScreenshotContext& context) {
    auto top = std::make_unique<QWidget>();
    top->setAccessibleName(QStringLiteral("Class icons"));
    // The selector matches QWidget and its subclasses, so labels and boxes below share the dark
    // ground. The labels' own sheets set only colour and font and leave it in place.
    top->setStyleSheet(QStringLiteral("QWidget { background:#080d15; }"));
    auto* column = new QVBoxLayout(top.get());
    column->setContentsMargins(30, 24, 30, 24);
    // Appends to the column at the moment of the call, so a heading must be made before the row it
    // stands over is added.
    const auto heading = [&](const QString& text) {
        auto* label = new QLabel(text);
        label->setStyleSheet(QStringLiteral("color:#d5bc83; font-size:18px; font-weight:700;"));
        column->addWidget(label);
    };
    heading(QStringLiteral("Class icon labels (38 × 38), fallbacks at the end"));
    auto* icons = new QHBoxLayout;
    for (const auto& [key, file] : CLASS_ICON_FILENAMES) {
        auto* label = new ClassIconLabel(nullptr, key, nullptr, context.assets_root);
        icons->addWidget(captioned(label, text_of(key)));
    }
    // The profile folder holds no class icons: the fallback letters show.
    icons->addWidget(captioned(new ClassIconLabel(nullptr, "DEATHKNIGHT", nullptr, context.profile_root),
                               QStringLiteral("no file")));
    // This label gets the same assets folder as the class icons before it, so here the key is what
    // differs, not the folder.
    icons->addWidget(captioned(new ClassIconLabel(nullptr, "NEUTRAL", nullptr, context.assets_root),
                               QStringLiteral("NEUTRAL")));
    column->addLayout(icons);
    auto* large = new QHBoxLayout;
    // The same keys again at 72 x 72, without captions; the order matches the row above, which
    // tells which is which.
    for (const auto& [key, file] : CLASS_ICON_FILENAMES) {
        auto* label = new ClassIconLabel(nullptr, key, nullptr, context.assets_root);
        label->setFixedSize(72, 72);
        large->addWidget(label);
    }
    column->addLayout(large);
    // Runs twice, normal first and disabled second, adding a heading and a full row on each pass
    // so that the two looks stand under one another.
    for (const bool disabled : {false, true}) {
        heading(disabled ? QStringLiteral("Constellations, disabled") : QStringLiteral("Constellations"));
        auto* row = new QHBoxLayout;
        for (const auto key : CONSTELLATION_ORDER) {
            auto* label = new QLabel;
            label->setFixedSize(96, 96);
            // An icon may return a pixmap smaller than the size asked for; centring keeps such a
            // one in the middle of its 96 x 96 label.
            label->setAlignment(Qt::AlignCenter);
            // The disabled look comes from the flag given to constellation_icon. The pixmap call
            // names no mode and so takes the normal one in both passes.
            label->setPixmap(constellation_icon(key, disabled, context.assets_root).pixmap(QSize(96, 96)));
            label->setAccessibleName(text_of(key));
            row->addWidget(captioned(label, text_of(key)));
        }
        column->addLayout(row);
    }
    // Collects the spare height below the last row, so the rows stay together at the top.
    column->addStretch(1);
    return top;
}

}  // namespace

LORVANE_SCREENSHOT("theme", make_theme);
LORVANE_SCREENSHOT("navigation-icons", make_navigation);
LORVANE_SCREENSHOT("class-icons", make_class_icons);
