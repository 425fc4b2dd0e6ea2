// "catalog-selects": navy, wine and teal themed drop-downs, a canvas select
// under the application's combo-box style, and the grab of an opened list.
// "catalog-panels": the navy panel, the parchment panel with its header
// inset, bookmark bar and pickers, the spines from the sheet and in leather,
// and an opened drop-down list.
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <string_view>

#include "tool/painted_texts.h"
#include "tool/screenshots.h"
#include "ui/theme/style.h"
#include "ui/widgets/catalog_panels.h"
#include "ui/widgets/catalog_select.h"
#include "ui/widgets/class_icons.h"

namespace {

// Takes the QComboBox base so that both select types get the same thirteen items. Callers pick by
// position: 3 is Druid and 5 is Mage. A combo box makes its first item current, so one left alone
// shows "All classes". The last item carries markup, which shows whether the list draws it as text
// or reads it as rich text.
void fill_catalog_shot_select(QComboBox& select) {
    for (const char* text : {"All classes", "Death Knight", "Demon Hunter", "Druid", "Hunter", "Mage", "Paladin",
                             "Priest", "Rogue", "Shaman", "Warlock", "Warrior", "<b>plain</b> text"})
        select.addItem(QString::fromUtf8(text));
}

// The opened list is a window of its own: a select of its own opens it and
// the grab is kept.
QString catalog_shot_style();

// Opens a temporary select, grabs its popup and returns the pixels. The pixmap does not depend on
// the widget, so it outlives the select, which is destroyed on return. When there is no framed
// popup, the result is a null pixmap and the label that receives it stays empty.
QPixmap grab_opened_catalog_dropdown(int current) {
    lorvane::ui::CatalogSelect select;
    // This select has no parent to inherit a style sheet from, so it is given the one the hosts
    // use.
    select.setStyleSheet(catalog_shot_style());
    fill_catalog_shot_select(select);
    select.setCurrentIndex(current);
    select.setFixedSize(240, 36);
    select.move(40, 40);
    // The select is shown first, since its list opens as a popup placed by the select's position
    // on screen.
    select.show();
    select.showPopup();
    QPixmap picture;
    if (QWidget* popup = select.framed_popup()) {
        picture = popup->grab();
        // Done while the popup still exists: the label that later shows the grab holds only
        // pixels, so its words cannot be read from the host's widgets.
        lorvane::tool::note_shown_texts(*popup);
    }
    select.hidePopup();
    return picture;
}

// Adds one rule to the application's sheet, for the labels whose object name catalog_shot_caption
// sets. Declared ahead of its body because the popup grab above needs it.
QString catalog_shot_style() {
    return lorvane::ui::application_style_sheet() +
           QStringLiteral("QLabel#catalogShotCaption{background:transparent;color:#c9d3df;font-size:12px;}");
}

// Puts the live selects in a left column and the grabbed list beside them. The widgets are made
// without a parent; adding them to a layout installed on the host makes them its children, so the
// host frees them.
std::unique_ptr<QWidget> make_catalog_selects_shot(lorvane::tool::ScreenshotContext&) {
    auto host = std::make_unique<QWidget>();
    host->setStyleSheet(catalog_shot_style());
    auto* outer = new QHBoxLayout(host.get());
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(24);
    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    outer->addLayout(column);
    for (const char* tone : {"navy", "wine", "teal"}) {
        auto* select = new lorvane::ui::CatalogSelect;
        // The tone is a dynamic property, set before the widget is first shown; a style sheet
        // selector on it would need a repolish if it changed later.
        select->setProperty("spineTone", QString::fromLatin1(tone));
        fill_catalog_shot_select(*select);
        select->setCurrentIndex(3);
        select->setFixedSize(240, 36);
        column->addWidget(select);
    }
    auto* canvas = new lorvane::ui::CanvasSelect;
    fill_catalog_shot_select(*canvas);
    // No tone and no index are set here, so this one shows the first item.
    canvas->setFixedSize(240, 40);
    column->addWidget(canvas);
    column->addStretch(1);

    auto* picture = new QLabel;
    // Opened at the same index as the three themed selects, so the list's current row is the item
    // they show.
    picture->setPixmap(grab_opened_catalog_dropdown(3));
    outer->addWidget(picture, 0, Qt::AlignTop);
    outer->addStretch(1);
    return host;
}

// Three spines from the sheet (active, hovered with its arrow, plain) above
// the same three drawn in leather.
class CatalogShotSpines : public QWidget {
public:
    // The size holds the whole grid painted below: the last column ends at 2 * 330 + 310 = 970 and
    // the second row at 120 + 46 = 166. The spines are painted and not child widgets, so the
    // accessible name is what describes them.
    CatalogShotSpines() {
        setFixedSize(1000, 200);
        setAccessibleName(QStringLiteral("Book spines"));
    }

protected:
    // Draws the same three spine records twice, so the two rows differ only in whether the sheet
    // is passed.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QPixmap sheet = lorvane::ui::book_spine_sheet();
        const QIcon mage(lorvane::ui::class_icon_pixmap("MAGE"));
        struct Spine {
            const char* title;
            bool active;
            bool hovered;
            bool arrow;
            lorvane::ui::SpineTone tone;
        };
        const Spine spines[] = {{"Tempo Mage", true, false, false, lorvane::ui::SpineTone::navy},
                                {"Wine cellar decks", false, true, true, lorvane::ui::SpineTone::wine},
                                {"Teal reading room", false, false, false, lorvane::ui::SpineTone::teal}};
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 3; ++column) {
                const Spine& spine = spines[column];
                // Steps of 330 and 100 leave gaps of 20 between columns and 54 between rows; the
                // middle spine of the second row starts at 330, 120.
                const QRectF place(column * 330.0, 20.0 + row * 100.0, 310.0, 46.0);
                // Only the first column has an icon; the others pass a null one and show a spine
                // without it.
                const QIcon icon = column == 0 ? mage : QIcon();
                if (row == 0) {
                    lorvane::ui::paint_book_spine(painter, place, QString::fromUtf8(spine.title), icon, spine.active,
                                                  spine.hovered, spine.arrow, 1.0, spine.tone, sheet);
                } else {
                    // Leaving out the sheet argument selects the leather drawing.
                    lorvane::ui::paint_book_spine(painter, place, QString::fromUtf8(spine.title), icon, spine.active,
                                                  spine.hovered, spine.arrow, 1.0, spine.tone);
                }
            }
        }
    }
};

// The object name brings in the caption rule of catalog_shot_style, and the plain format keeps any
// markup in the text literal.
QLabel* catalog_shot_caption(const QString& text) {
    auto* caption = new QLabel(text);
    caption->setObjectName(QStringLiteral("catalogShotCaption"));
    caption->setTextFormat(Qt::PlainText);
    return caption;
}

// Fills the panel by two routes: the inset and the text rows go through its layout, while the
// bookmark bar and the pickers are only its children and are handed over through setters.
lorvane::ui::ParchmentPanel* make_catalog_shot_parchment() {
    auto* panel = new lorvane::ui::ParchmentPanel;
    panel->setFixedSize(1000, 420);
    auto* layout = new QVBoxLayout(panel);
    // The margins leave 944 by 328 of the fixed 1000 by 420 for the inset and the rows.
    layout->setContentsMargins(28, 68, 28, 24);
    layout->setSpacing(10);
    auto* inset = new lorvane::ui::ParchmentInset;
    auto* inset_layout = new QVBoxLayout(inset);
    inset_layout->setContentsMargins(18, 14, 18, 10);
    auto* title = new QLabel(QStringLiteral("Deck manual"));
    // A sheet on the label itself wins over the host's, and the transparent background lets the
    // inset show through.
    title->setStyleSheet(QStringLiteral("background:transparent;color:#2a1d10;font-family:Georgia;font-size:24px;"));
    auto* subtitle = new QLabel(QStringLiteral("Recorded lists of the last seven days, by class"));
    subtitle->setStyleSheet(QStringLiteral("background:transparent;color:#4a3823;font-size:13px;"));
    inset_layout->addWidget(title);
    inset_layout->addWidget(subtitle);
    layout->addWidget(inset);
    for (const char* line : {"Tempo Mage — 58.4% over 1,204 games", "Aggro Paladin — 55.1% over 980 games",
                             "Control Warrior — 52.7% over 640 games"}) {
        auto* row = new QLabel(QString::fromUtf8(line));
        row->setStyleSheet(QStringLiteral("background:transparent;color:#2e2114;font-size:14px;padding-left:8px;"));
        layout->addWidget(row);
    }
    layout->addStretch(1);
    // The inset is in the layout by now, so it is already a child of the panel when it is named as
    // the header frame.
    panel->set_header_frame(inset);

    // Not added to the panel's layout, which therefore neither places it nor reserves room for it.
    auto* bar = new QWidget(panel);
    bar->setStyleSheet(QStringLiteral("background:transparent;"));
    auto* bar_layout = new QHBoxLayout(bar);
    bar_layout->setContentsMargins(20, 0, 20, 0);
    for (const auto& entry : lorvane::ui::CLASS_ICON_FILENAMES) {
        const std::string_view card_class = entry.first;
        auto* button = new QPushButton(bar);
        button->setIcon(QIcon(lorvane::ui::class_icon_pixmap(card_class)));
        button->setIconSize(QSize(30, 30));
        // A string_view need not end in a null character, so the length goes along. The button has
        // only an icon, and this name is its only text.
        button->setAccessibleName(QString::fromUtf8(card_class.data(), static_cast<qsizetype>(card_class.size())));
        bar_layout->addWidget(button);
    }
    panel->set_bookmark_bar(bar);

    // Left without a spineTone, unlike the rank picker below, so the two pickers differ in look.
    auto* period = new lorvane::ui::CatalogSelect(panel);
    for (const char* text : {"Last 7 days", "Last 30 days", "This expansion"}) period->addItem(QString::fromUtf8(text));
    period->setAccessibleName(QStringLiteral("Period"));
    panel->set_period_picker(period);
    auto* rank = new lorvane::ui::CatalogSelect(panel);
    rank->setProperty("spineTone", QStringLiteral("wine"));
    for (const char* text : {"Legend", "Diamond 1-5", "All ranks"}) rank->addItem(QString::fromUtf8(text));
    rank->setAccessibleName(QStringLiteral("Rank"));
    panel->set_rank_picker(rank);
    return panel;
}

// Two columns, each with its captions above the samples: parchment and spines on the left, navy
// panel and opened list on the right. The trailing stretches take the spare room, so the samples
// stay at the top left.
std::unique_ptr<QWidget> make_catalog_panels_shot(lorvane::tool::ScreenshotContext&) {
    auto host = std::make_unique<QWidget>();
    host->setStyleSheet(catalog_shot_style());
    auto* outer = new QHBoxLayout(host.get());
    outer->setContentsMargins(24, 20, 24, 20);
    outer->setSpacing(24);

    auto* left = new QVBoxLayout;
    left->setSpacing(8);
    outer->addLayout(left);
    left->addWidget(catalog_shot_caption(QStringLiteral("Parchment panel: header inset, bookmark bar, period and "
                                                        "rank pickers")));
    left->addWidget(make_catalog_shot_parchment());
    left->addWidget(catalog_shot_caption(QStringLiteral("Spines from the sheet (active, hovered with arrow, plain) "
                                                        "and in leather")));
    left->addWidget(new CatalogShotSpines);
    left->addStretch(1);

    auto* right = new QVBoxLayout;
    right->setSpacing(8);
    outer->addLayout(right);
    right->addWidget(catalog_shot_caption(QStringLiteral("Navy panel with navy, wine and teal selects and a canvas "
                                                         "select")));
    auto* navy = new lorvane::ui::NavyPanel;
    // With margins of 18 on each side, 264 remain for the selects, so only their heights are fixed
    // below.
    navy->setFixedWidth(300);
    auto* navy_layout = new QVBoxLayout(navy);
    navy_layout->setContentsMargins(18, 18, 18, 18);
    navy_layout->setSpacing(10);
    for (const char* tone : {"navy", "wine", "teal"}) {
        auto* select = new lorvane::ui::CatalogSelect;
        select->setProperty("spineTone", QString::fromLatin1(tone));
        fill_catalog_shot_select(*select);
        select->setCurrentIndex(5);
        select->setFixedHeight(36);
        navy_layout->addWidget(select);
    }
    auto* canvas = new lorvane::ui::CanvasSelect;
    fill_catalog_shot_select(*canvas);
    canvas->setFixedHeight(40);
    navy_layout->addWidget(canvas);
    right->addWidget(navy);
    right->addWidget(catalog_shot_caption(QStringLiteral("An opened drop-down list")));
    auto* picture = new QLabel;
    // Index 5 matches the themed selects above, so the opened list also has Mage as its current
    // row.
    picture->setPixmap(grab_opened_catalog_dropdown(5));
    // Aligned left so that the label keeps the grab's own width and is not stretched across the
    // column.
    right->addWidget(picture, 0, Qt::AlignLeft);
    right->addStretch(1);
    outer->addStretch(1);
    return host;
}

}  // namespace

LORVANE_SCREENSHOT("catalog-selects", make_catalog_selects_shot);
LORVANE_SCREENSHOT("catalog-panels", make_catalog_panels_shot);
