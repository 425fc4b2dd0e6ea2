/*
 * Lays out and paints the roster page, and draws the player cells of its table. Each resize runs
 * layout_controls, which turns page fractions into pixel boxes for the catalog's widgets, then
 * sizes the table's rows and columns, and only then places the headings and fits the two text
 * labels, because those steps read geometry set just before. The scene holds the catalog as a
 * plain pointer and skips its work while that is null. The delegate shares the same catalog: it
 * asks it for the player of a row and combines the answer with icons loaded once in its
 * constructor.
 */
#include "ui/fealt/roster_scene.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <utility>

#include "features/fealt/directory/fealt_view_model.h"
#include "ui/core/slot_guard.h"
#include "ui/fealt/deck_roster.h"
#include "ui/theme/fonts.h"
#include "ui/widgets/class_icons.h"

namespace lorvane::ui {

namespace {

// Page width at which the fixed columns have exactly their listed pixel widths; at other widths
// they scale in proportion.
constexpr double ROSTER_REFERENCE_WIDTH = 1536.0;
// Widths of table columns 1 to 3. Column 0 is not listed because it takes whatever width remains.
constexpr std::array<int, 3> ROSTER_FIXED_COLUMNS{140, 124, 76};

// Halves to even.
int roster_scene_round(double value) { return static_cast<int>(std::nearbyint(value)); }

// The length is passed along because a string_view need not end in a null byte.
QString roster_scene_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void roster_scene_place(QWidget* widget, int w, int h, double x, double y, double width, double height) {
    if (widget == nullptr) return;
    widget->setGeometry(roster_scene_round(x * w), roster_scene_round(y * h), std::max(1, roster_scene_round(width * w)),
                        std::max(1, roster_scene_round(height * h)));
}

// Brings a class name to the form used for icon lookup: spaces, hyphens and underscores are
// dropped and ASCII letters become capitals, so "dark-mage" and "Dark Mage" both give "DARKMAGE".
// Other bytes pass unchanged, which keeps UTF-8 sequences whole.
std::string roster_scene_class_key(std::string_view text) {
    std::string key;
    for (const char c : text) {
        if (c == ' ' || c == '-' || c == '_') continue;
        key.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    }
    return key;
}

// The headings over the columns, at the columns' current positions.
void roster_scene_place_headings(RosterCatalog& catalog, int h) {
    QTableView* table = catalog.table;
    if (table == nullptr) return;
    QHeaderView* header = table->horizontalHeader();
    const int y = roster_scene_round(0.218 * h);
    const int height = std::max(1, roster_scene_round(0.025 * h));
    for (std::size_t i = 0; i < catalog.list_headings.size(); ++i) {
        QWidget* heading = catalog.list_headings[i];
        // The heading list and the header can differ in length, for instance before the table has
        // its columns; a heading without a column stays where it is.
        if (heading == nullptr || static_cast<int>(i) >= header->count()) continue;
        const int column = static_cast<int>(i);
        // Section positions are relative to the header's viewport, so the table's own x is added.
        // The 4 pixels shift the text right and come off the width, which keeps the heading's
        // right edge on the column's edge.
        heading->setGeometry(table->x() + header->sectionViewportPosition(column) + 4, y,
                             std::max(1, header->sectionSize(column) - 4), height);
    }
}

}  // namespace

// A tenth of 63% of the scene height, rounded down twice. For a height of 864 the page is 544
// pixels and a row is 54; the 4 pixels left over are not given to any row.
int roster_row_height(int scene_height) noexcept {
    const int page = static_cast<int>(std::floor(0.63 * scene_height));
    return std::max(1, page / ROSTER_TABLE_ROWS);
}

FealtRosterScene::FealtRosterScene(std::filesystem::path assets, QWidget* parent) : QWidget(parent) {
    // The page is made to be shown: the scroll is decoded meanwhile, off the
    // GUI thread, so that the first paint finds it.
    art_ = DeferredPixmap([file = assets / ROSTER_SCROLL_ART] {
        // The loader works on a QImage because a QPixmap is bound to the GUI thread, and it owns a
        // copy of the path. A missing file gives a null image, and the page then shows its plain
        // fill colour.
        QImage art;
        if (std::filesystem::is_regular_file(file)) art.load(QString::fromStdString(file.string()));
        return art;
    });
    art_.read_ahead("Lorvane scroll");
    ensure_system_fonts(application_font_specs());
}

// Safe to call again at any time after the catalog is filled; with no catalog or no headings yet
// it leaves everything alone. Later sections depend on earlier ones, so keep the order.
void FealtRosterScene::layout_controls() {
    if (catalog_ == nullptr || catalog_->list_headings.empty()) return;
    RosterCatalog& c = *catalog_;
    const int w = width();
    const int h = height();
    roster_scene_place(c.roster_title, w, h, 0.126, 0.065, 0.15, 0.055);
    roster_scene_place(c.roster_subtitle, w, h, 0.13, 0.12, 0.145, 0.045);
    roster_scene_place(c.discover, w, h, 0.31, 0.024, 0.073, 0.06);
    roster_scene_place(c.circle, w, h, 0.438, 0.028, 0.067, 0.057);
    roster_scene_place(c.search, w, h, 0.317, 0.125, 0.19, 0.049);
    roster_scene_place(c.refresh_button, w, h, 0.519, 0.133, 0.017, 0.032);
    roster_scene_place(c.classes, w, h, 0.29, 0.183, 0.115, 0.025);
    roster_scene_place(c.ranks, w, h, 0.41, 0.183, 0.105, 0.025);
    roster_scene_place(c.count, w, h, 0.11, 0.907, 0.3, 0.025);
    roster_scene_place(c.previous, w, h, 0.41, 0.905, 0.035, 0.032);
    roster_scene_place(c.next, w, h, 0.46, 0.905, 0.035, 0.032);
    roster_scene_place(c.empty, w, h, 0.09, 0.3, 0.42, 0.1);
    roster_scene_place(c.dossier_caption, w, h, 0.626, 0.073, 0.278, 0.026);
    roster_scene_place(c.player_name, w, h, 0.66, 0.14, 0.265, 0.068);
    roster_scene_place(c.player_rank, w, h, 0.665, 0.21, 0.26, 0.038);
    roster_scene_place(c.favored_caption, w, h, 0.598, 0.268, 0.3, 0.029);
    roster_scene_place(c.recent_caption, w, h, 0.598, 0.465, 0.3, 0.029);
    for (std::size_t i = 0; i < 3; ++i) {
        // The badges and names run across the page and the cards run down it. Badges start at
        // 0.625, 0.739 and 0.853 of the width; cards start at 0.503, 0.588 and 0.673 of the
        // height, with a gap of 0.006 between them.
        const double step = 0.114 * static_cast<double>(i);
        roster_scene_place(c.class_badges[i], w, h, 0.625 + step, 0.335, 0.052, 0.075);
        roster_scene_place(c.class_names[i], w, h, 0.602 + step, 0.427, 0.1, 0.026);
        roster_scene_place(c.archetype_cards[i], w, h, 0.595, 0.503 + 0.085 * static_cast<double>(i), 0.36, 0.079);
    }
    roster_scene_place(c.view_profile, w, h, 0.589, 0.78, 0.22, 0.09);
    roster_scene_place(c.fealt_button, w, h, 0.825, 0.785, 0.146, 0.085);
    roster_scene_place(c.preview, w, h, 0.6, 0.871, 0.34, 0.035);

    if (QTableView* table = c.table; table != nullptr) {
        // The table's height is built from the row height and not from its own fraction, so
        // exactly ten whole rows fit: 540 pixels for a scene 864 high.
        const int row = roster_row_height(h);
        table->setGeometry(roster_scene_round(0.063 * w), roster_scene_round(0.253 * h), std::max(1, roster_scene_round(0.476 * w)),
                           ROSTER_TABLE_ROWS * row);
        // Lowers the style's minimum section size so that a small scene can have rows thinner than
        // it.
        table->verticalHeader()->setMinimumSectionSize(1);
        table->verticalHeader()->setDefaultSectionSize(row);
        table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        // In pixel scrolling a step is a number of pixels, so it is set to the row height to move
        // by whole rows.
        table->verticalScrollBar()->setSingleStep(row);
        QHeaderView* header = table->horizontalHeader();
        int fixed = 0;
        for (std::size_t i = 0; i < ROSTER_FIXED_COLUMNS.size(); ++i) {
            const int column = static_cast<int>(i) + 1;
            // At a page width of 768 the three columns become 70, 62 and 38 pixels, and fixed ends
            // at 170.
            const int size = roster_scene_round(ROSTER_FIXED_COLUMNS[i] * w / ROSTER_REFERENCE_WIDTH);
            fixed += size;
            if (column < header->count()) header->resizeSection(column, size);
        }
        if (header->count() > 0) {
            // maximumViewportSize counts the area as if no scroll bar were there, so a visible bar
            // is taken off by hand. With 731 pixels and fixed at 340, column 0 gets 391.
            int viewport = table->maximumViewportSize().width();
            if (table->verticalScrollBar()->isVisible()) viewport -= table->verticalScrollBar()->width();
            header->resizeSection(0, std::max(1, viewport - fixed));
        }
        // Lays the items out now, so that the headings below are placed from the new column
        // positions.
        table->doItemsLayout();
        roster_scene_place_headings(c, h);
    }
    // Both fits measure against the labels' current boxes, so they must follow the placing above.
    fit_player_name();
    fit_player_rank();
    // Children of a card use the card's own coordinates, yet their fractions are still of the page
    // width. Icon, text and rate end at 0.045, 0.2 and 0.357, inside the card's 0.36.
    for (std::size_t i = 0; i < 3; ++i) {
        QWidget* card = c.archetype_cards[i];
        if (card == nullptr) continue;
        const int card_height = std::max(1, card->height());
        if (QWidget* icon = c.archetype_labels[i].first; icon != nullptr) {
            icon->setGeometry(0, 0, std::max(1, roster_scene_round(0.045 * w)), card_height);
        }
        if (QWidget* text = c.archetype_labels[i].second; text != nullptr) {
            text->setGeometry(roster_scene_round(0.055 * w), 0, std::max(1, roster_scene_round(0.145 * w)), card_height);
        }
        if (QWidget* rate = c.archetype_rates[i]; rate != nullptr) {
            rate->setGeometry(roster_scene_round(0.207 * w), 0, std::max(1, roster_scene_round(0.15 * w)), card_height);
        }
    }
    // Connects once per header: later layouts find the same pointer and skip this. If the table
    // gets another header, the old one is disconnected first when it still exists; the QPointer is
    // null once it has been destroyed.
    if (c.table != nullptr && watched_header_ != c.table->horizontalHeader()) {
        if (!watched_header_.isNull()) disconnect(watched_header_, nullptr, this, nullptr);
        watched_header_ = c.table->horizontalHeader();
        connect(watched_header_, &QHeaderView::sectionResized, this,
                guarded("roster heading follow", [this](int, int, int) {
                    if (catalog_ != nullptr) roster_scene_place_headings(*catalog_, height());
                }));
    }
}

namespace {

// The largest Georgia pixel size from `largest` down to `smallest` at which
// the label's text, word-wrapped to its width, is at most its height - 2
// high; `smallest` when none is.
int roster_fitted_px(const QLabel& label, int largest, int smallest) {
    const QString text = label.text();
    for (int px = largest; px > smallest; --px) {
        QFont face(QStringLiteral("Georgia"));
        face.setPixelSize(px);
        // The 100000 pixel height leaves the wrapped text unbounded downwards, so the result is
        // the height it really needs. A label 40 pixels high accepts text of up to 38.
        const QRect bound = QFontMetrics(face).boundingRect(QRect(0, 0, std::max(1, label.width()), 100000),
                                                            Qt::TextWordWrap, text);
        if (bound.height() <= label.height() - 2) return px;
    }
    return smallest;
}

}  // namespace

// player_rank is declared as a plain QWidget, so the cast decides whether there is text to fit;
// another kind of widget is left alone.
void FealtRosterScene::fit_player_rank() {
    auto* label = catalog_ != nullptr ? qobject_cast<QLabel*>(catalog_->player_rank) : nullptr;
    if (label == nullptr) return;
    const int chosen = roster_fitted_px(*label, ROSTER_RANK_MAX_PX, ROSTER_RANK_MIN_PX);
    // Skips setting an equal style sheet, which would make Qt polish the label again. The property
    // lives on the label, so a replaced label is styled even when the size matches the last one.
    if (chosen == player_rank_px_ && label->property("rankFitted").toBool()) return;
    player_rank_px_ = chosen;
    label->setProperty("rankFitted", true);
    label->setStyleSheet(
        QStringLiteral("background:transparent;border:0;font-family:Georgia;font-size:%1px;color:#dbb873;").arg(chosen));
}

void FealtRosterScene::fit_player_name() {
    if (catalog_ == nullptr || catalog_->player_name == nullptr) return;
    QLabel* label = catalog_->player_name;
    const int chosen = roster_fitted_px(*label, ROSTER_NAME_MAX_PX, ROSTER_NAME_MIN_PX);
    player_name_px_ = chosen;
    label->setStyleSheet(
        QStringLiteral("background:transparent;border:0;color:#e5d3ae;font-family:Georgia;font-size:%1px;").arg(chosen));
}

void FealtRosterScene::refresh_scroll() {
    // The table is the part that scrolls and refills; the rest of the scroll
    // art stays as painted.
    QWidget* table = catalog_ != nullptr ? static_cast<QWidget*>(catalog_->table) : nullptr;
    repaint_through_canvas(table != nullptr ? table : this);
}

void FealtRosterScene::paintEvent(QPaintEvent*) {
    auto body = [this] {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x0b, 0x14, 0x23));
        if (!art_.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            // The art is stretched to the whole page without keeping its proportions, so a given
            // fraction hits the same spot of the artwork at any page shape.
            painter.drawPixmap(rect(), art_.get());
        }
    };
    run_guarded("roster scene paint", body);
}

void FealtRosterScene::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    auto body = [this] { layout_controls(); };
    run_guarded("roster scene resize", body);
}

// ---- CaptainIdentity ----

CaptainIdentity::CaptainIdentity(RosterCatalog* catalog, const std::filesystem::path& assets)
    : QStyledItemDelegate(catalog != nullptr ? static_cast<QObject*>(catalog->table) : nullptr), catalog_(catalog) {
    for (const auto& [key, file] : CLASS_ICON_FILENAMES) {
        const std::filesystem::path path = assets / "class_icons" / std::string(file);
        QPixmap icon;
        if (std::filesystem::is_regular_file(path)) icon.load(QString::fromStdString(path.string()));
        // A class whose file is absent still gets an entry, holding a null pixmap. icon_for then
        // returns that null icon and not the crest, which is only for keys that are not in the
        // map.
        icons_.emplace(std::string(key), icon);
    }
    const std::filesystem::path crest = assets / ROSTER_CREST;
    if (std::filesystem::is_regular_file(crest)) crest_.load(QString::fromStdString(crest.string()));
}

// Leaves 4 pixels above and below, up to a disc of 42: a cell of 40 gives 32, a cell of 54 gives
// 42, and a cell of 8 or less gives 0, which paint treats as no disc.
int CaptainIdentity::disc_diameter(int cell_height) noexcept { return std::max(0, std::min(42, cell_height - 8)); }

const QPixmap& CaptainIdentity::icon_for(std::string_view class_key) const {
    const auto found = icons_.find(roster_scene_class_key(class_key));
    return found != icons_.end() ? found->second : crest_;
}

void CaptainIdentity::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    auto body = [&] {
        QStyleOptionViewItem cell(option);
        initStyleOption(&cell, index);
        // With the text removed, the style draws only the cell's background, selection and focus;
        // the name is drawn by hand further down. A row without a player keeps just this
        // background.
        cell.text.clear();
        const QWidget* widget = cell.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
        if (catalog_ == nullptr) return;
        const std::optional<Value> player = catalog_->table_player(index.row());
        if (!player) return;
        const auto [class_key, caption, caption_colour] = fealt::fealt_identity_model(*player);
        const QPixmap& icon = icon_for(class_key);
        const QRect box = option.rect;
        const int centre = box.top() + box.height() / 2;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        const int d = disc_diameter(box.height());
        if (d > 0) {
            // The widest disc ends 52 pixels from the left edge, 8 short of the text at 60. The
            // icon is drawn 3 pixels inside the disc.
            const QRectF disc(box.left() + 10, centre - d / 2.0, d, d);
            painter->setPen(QPen(QColor(0xaa, 0x8b, 0x58), 1));
            painter->setBrush(QColor(0x17, 0x25, 0x36));
            painter->drawEllipse(disc);
            if (!icon.isNull()) painter->drawPixmap(disc.adjusted(3, 3, -3, -3), icon, QRectF(icon.rect()));
        }
        // Name and caption together run from 21 pixels above the centre to 20 below it. The name
        // box ends 8 pixels before the cell's right edge, and a cell too narrow for it elides to a
        // width of 0.
        const QRect name_box(box.left() + 60, centre - 21, box.width() - 68, 24);
        QFont name_face(QStringLiteral("Georgia"));
        name_face.setPixelSize(17);
        painter->setFont(name_face);
        painter->setPen(QColor(0xf0, 0xe4, 0xce));
        const QString name = index.data(Qt::DisplayRole).toString();
        painter->drawText(name_box, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(name_face).elidedText(name, Qt::ElideRight, std::max(0, name_box.width())));
        QFont caption_face(QStringLiteral("Segoe UI"));
        caption_face.setPixelSize(10);
        painter->setFont(caption_face);
        painter->setPen(QColor(roster_scene_text(caption_colour)));
        painter->drawText(QRect(name_box.left(), centre + 5, name_box.width(), 15), Qt::AlignLeft | Qt::AlignVCenter,
                          roster_scene_text(caption));
        painter->restore();
    };
    run_guarded("captain identity paint", body);
}

}  // namespace lorvane::ui
