/*
 * Lays out the match history page and paints its controls from image plates and frames.
 * build_history_layout creates the widget tree, stores the pointers in the journal's HistoryLayout
 * and connects the filters and pager last; their handlers call back into the journal. The calendar
 * select holds the chosen period, and sync_period_buttons makes the period buttons follow it. A
 * match row is a HistoryCard: configure gives it a summary, and the first expansion fetches the
 * deck through the journal and adds the details. The painted widgets share the picture cache
 * behind atlas::art, which, like the font setup, checks the calling thread first.
 */
#include "ui/history/atlas/history_atlas.h"

#include <QVariant>
#include <QAbstractItemView>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <unordered_map>

#include "features/history/atlas_geometry.h"
#include "store/history/history_query.h"
#include "ui/core/slot_guard.h"
#include "ui/theme/fonts.h"
#include "ui/widgets/card_preview.h"
#include "ui/theme/style.h"

namespace lorvane::ui {

namespace {

// The view need not end in a zero, so its length is passed along.
QString atlas_qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QRectF atlas_qrect(const history::AtlasRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }
QRect atlas_qrect(const shell::Rect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

void atlas_hints(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
}

// The size is in pixels, not points, so text keeps its proportion to the fixed pixel sizes used in
// the layout.
QFont atlas_font(int size, bool serif, bool bold) {
    QFont font(serif ? QStringLiteral("Times New Roman") : QStringLiteral("Segoe UI"));
    font.setPixelSize(size);
    if (bold) font.setWeight(QFont::Bold);
    return font;
}

// A scroll area that moves 36 pixels a wheel notch.
class AtlasScrollArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* event) override {
        const int delta = event->angleDelta().y();
        // A purely horizontal wheel movement has no vertical delta and is left to the base class.
        if (delta == 0) {
            QScrollArea::wheelEvent(event);
            return;
        }
        QScrollBar* bar = verticalScrollBar();
        // A wheel notch is 120 units, so a delta of 120 moves 36 pixels and a half notch of 60
        // moves 18. Multiplying before dividing matters: 36 / 120 in integers would be 0. A
        // positive delta lowers the value and scrolls up, and setValue keeps the result inside the
        // bar's range.
        bar->setValue(bar->value() - delta * 36 / 120);
        // Accepting the event keeps it from travelling on to a parent widget, even when the bar is
        // already at its end.
        event->accept();
    }
};

// Must run before text is measured or labels are made, because build_history_layout sizes the
// result caption and the sessions heading from font metrics. The results of register_font are
// dropped, so a file that cannot be registered does not stop the page from being built.
void atlas_fonts() {
    check_font_thread();
    ensure_system_fonts({
        {QStringLiteral("Times New Roman"),
         {QStringLiteral("times.ttf"), QStringLiteral("timesbd.ttf"), QStringLiteral("timesi.ttf")}},
        {QStringLiteral("Georgia"),
         {QStringLiteral("georgia.ttf"), QStringLiteral("georgiab.ttf"), QStringLiteral("georgiai.ttf")}},
        {QStringLiteral("Segoe UI"),
         {QStringLiteral("segoeui.ttf"), QStringLiteral("segoeuib.ttf"), QStringLiteral("segoeuii.ttf")}},
        {QStringLiteral("Bahnschrift"), {QStringLiteral("bahnschrift.ttf")}},
    });
    const std::filesystem::path folder = system_font_folder();
    for (const char* file : {"times.ttf", "timesbd.ttf", "timesi.ttf", "segoeui.ttf", "segoeuib.ttf", "segoeuii.ttf"}) {
        (void)register_font(folder / file);
    }
}

// The 16 x 16 tray-and-arrow icon of the export button.
QIcon atlas_export_icon() {
    QPixmap pixmap(32, 32);
    // 32 device pixels at a ratio of 2 give 16 logical units, so the coordinates below run from 0
    // to 16.
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    atlas_hints(painter);
    painter.setPen(QPen(atlas::INK, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(3, 9), QPointF(3, 14), QPointF(13, 14), QPointF(13, 9)}));
    painter.drawLine(QPointF(8, 1), QPointF(8, 10));
    painter.drawPolyline(QPolygonF({QPointF(5, 7), QPointF(8, 10), QPointF(11, 7)}));
    // The painter has to let go of the pixmap before the icon takes it.
    painter.end();
    return QIcon(pixmap);
}

// Removes the native drop-down button and arrow. The height limit of 26 agrees with the fixed
// height that both filters using this sheet are given.
constexpr const char* ATLAS_SELECT_STYLE =
    "QComboBox{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #233a4b,stop:1 #0b1c2a);color:#e4e8e7;"
    "border:1px solid #647c8a;border-radius:5px;padding:0 19px 0 7px;max-height:26px;font-family:'Segoe UI';"
    "font-size:12px;}QComboBox::drop-down{border:0;width:0;}QComboBox::down-arrow{image:none;width:0;}";

}  // namespace

namespace atlas {

// Returns a picture from a cache that lives as long as the process. References into an
// unordered_map survive later insertions and nothing here erases an entry, so callers may keep the
// reference while more pictures load. A picture that fails to load is cached as a null pixmap: the
// file is not tried again, and callers have to test isNull().
const QPixmap& art(const QString& name, const AssetsRoot& root) {
    check_font_thread();
    static std::unordered_map<std::string, QPixmap> cache;
    std::string key;
    std::filesystem::path path;
    try {
        // The key is the resolved path and not the bare name, so the same name under two asset
        // roots gives two entries.
        path = package_asset("history_atlas/" + name.toStdString() + ".png", root);
        key = path.string();
    } catch (const std::exception&) {
        // When package_asset throws, path stays empty and no load is tried. The leading control
        // character keeps this key apart from the path keys, so the failure is remembered under
        // the name alone.
        key = "\x01" + name.toStdString();
    }
    const auto found = cache.find(key);
    if (found != cache.end()) return found->second;
    QPixmap pixmap;
    if (!path.empty() && !pixmap.load(QString::fromStdString(path.string()))) pixmap = QPixmap();
    return cache.emplace(key, std::move(pixmap)).first->second;
}

// Draws one image over rect in slices, each pairing a target in widget coordinates with a source
// in image pixels; cap is handed to the slicing unchanged. A missing image draws nothing, and
// callers go on to paint their text without it.
void plate(QPainter& painter, const QRectF& rect, const QString& name, double cap, const AssetsRoot& root) {
    const QPixmap& image = art(name, root);
    if (image.isNull()) return;
    for (const history::PlateSlice& slice :
         history::plate_slices({rect.x(), rect.y(), rect.width(), rect.height()}, image.width(), image.height(),
                               cap)) {
        painter.drawPixmap(atlas_qrect(slice.target), image, atlas_qrect(slice.source));
    }
}

// Each piece is a separate picture named after the kind and the piece, so kind "index" asks for
// names that begin with "index-". The whole picture is stretched to the piece's rectangle.
void frame(QPainter& painter, const QRectF& rect, const QString& kind, const AssetsRoot& root) {
    for (const history::FramePiece& piece :
         history::frame_pieces({rect.x(), rect.y(), rect.width(), rect.height()})) {
        const QPixmap& image = art(kind + QLatin1Char('-') + atlas_qs(piece.name), root);
        // Pieces are skipped one by one, so a missing picture or a piece without room leaves the
        // rest of the frame in place.
        if (image.isNull() || piece.rect.width <= 0 || piece.rect.height <= 0) continue;
        painter.drawPixmap(atlas_qrect(piece.rect), image, QRectF(image.rect()));
    }
}

namespace {

// The sheet a widget had before its first pin, kept so that a later pin
// replaces the font.
constexpr const char* ATLAS_UNPINNED_SHEET = "atlasUnpinnedSheet";

// Appends the font to base as plain declarations. For this to parse, base must be empty or a list
// of declarations closed by a semicolon, without selectors or braces. A regular 13 pixel Segoe UI
// font adds font-size:13px, font-weight:400 and font-style:normal.
void write_pinned_sheet(QWidget* widget, const QFont& font, const QString& base) {
    // pixelSize() is -1 for a font that was sized in points, and the point size is written
    // instead.
    const QString size = font.pixelSize() > 0 ? QStringLiteral("%1px").arg(font.pixelSize())
                                              : QStringLiteral("%1pt").arg(font.pointSizeF());
    widget->setStyleSheet(base + QStringLiteral("font-family:'%1';font-size:%2;font-weight:%3;font-style:%4;")
                                     .arg(font.family(), size)
                                     .arg(static_cast<int>(font.weight()))
                                     .arg(font.italic() ? QStringLiteral("italic") : QStringLiteral("normal")));
}

}  // namespace

// Sets the font twice, as a widget property and in the sheet, because a font from a style sheet
// wins over setFont. Pinning 22 and then 18 pixels leaves one font-size of 18 on the original
// sheet, not two in a row. Changes made to the sheet between two pins are lost, since the second
// starts from the kept one.
void pin_font(QWidget* widget, const QFont& font) {
    widget->setFont(font);
    const QVariant kept = widget->property(ATLAS_UNPINNED_SHEET);
    // isValid() tells a widget that was never pinned from one whose kept sheet is empty.
    const QString base = kept.isValid() ? kept.toString() : widget->styleSheet();
    if (!kept.isValid()) widget->setProperty(ATLAS_UNPINNED_SHEET, base);
    write_pinned_sheet(widget, font, base);
}

// Replaces the kept sheet as well, so a later pin without a base builds on this one.
void pin_font(QWidget* widget, const QFont& font, const QString& base) {
    widget->setFont(font);
    widget->setProperty(ATLAS_UNPINNED_SHEET, base);
    write_pinned_sheet(widget, font, base);
}

QLabel* label(const QString& text, int size, bool serif, bool bold, const QColor& colour, QWidget* parent) {
    return label(text, atlas_font(size, serif, bold), colour, parent);
}

QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* out = new QLabel(parent);
    // Plain text, so that names containing markup characters are shown as they are and not
    // interpreted.
    out->setTextFormat(Qt::PlainText);
    out->setText(text);
    // One write of the label's sheet: its colour and its font.
    pin_font(out, font, QStringLiteral("background:transparent;border:0;color:%1;").arg(colour.name()));
    return out;
}

// The scroll area takes ownership of host and comes back without a parent; the caller has to put
// it into a layout. Give host its own layout before the call, as both callers do.
QScrollArea* make_scroll(QWidget* host) {
    auto* scroll = new AtlasScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(host);
    // Host, viewport and scroll area each have to be transparent, or the texture painted by the
    // panel behind them would be covered.
    host->setAttribute(Qt::WA_TranslucentBackground);
    host->setStyleSheet(QStringLiteral("background:transparent;"));
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea{background:transparent;border:0;}"
        "QScrollBar:vertical{background:transparent;width:5px;margin:0;}"
        "QScrollBar::handle:vertical{background:#34495b;min-height:24px;border-radius:2px;}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;width:0;border:0;}"
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}"));
    return scroll;
}

}  // namespace atlas

// Reads the period from the select and checks the matching button, so "7days" leaves just that
// button on. A key without a button, such as "all", leaves all of them off. Does nothing while the
// layout has no time filter yet.
void sync_period_buttons(HistoryJournalBase& journal) {
    HistoryLayout& parts = journal.atlas();
    if (parts.time_filter == nullptr) return;
    const std::string current = parts.time_filter->currentData().toString().toStdString();
    // An exclusive group refuses to uncheck its checked button, which would keep the old period
    // lit after a change to "all". Exclusivity is lifted for the update and restored below.
    if (parts.period_group != nullptr) parts.period_group->setExclusive(false);
    for (const auto& [key, button] : parts.period_buttons) {
        // The blocker keeps setChecked from sending toggled signals for a change the user did not
        // make on the button.
        const QSignalBlocker blocker(button);
        button->setChecked(key == current);
    }
    if (parts.period_group != nullptr) parts.period_group->setExclusive(true);
}

// Meant to run once for a journal, because it installs the journal's root layout. Parts are stored
// as they are made, since later steps use earlier ones.
void build_history_layout(HistoryJournalBase& journal, const SelectFactory& make_select) {
    atlas_fonts();
    HistoryLayout& parts = journal.atlas();
    const auto select = [&make_select](QWidget* parent) -> QComboBox* {
        // An empty factory falls back to CanvasSelect. The result and rank filters come from here;
        // the calendar select is made directly.
        return make_select ? make_select(parent) : new CanvasSelect(parent);
    };

    auto* root = new QVBoxLayout(&journal);
    root->setContentsMargins(0, 0, 0, 0);
    auto* page = new HistoryAtlasFrame(QStringLiteral("outer"), &journal);
    parts.page = page;
    root->addWidget(page);
    auto* page_layout = new QVBoxLayout(page);
    page_layout->setContentsMargins(10, 19, 10, 11);
    page_layout->setSpacing(8);

    // Toolbar.
    auto* toolbar = new HistoryAtlasFrame(QStringLiteral("toolbar"), page);
    toolbar->setFixedHeight(56);
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(14, 8, 12, 8);
    bar->setSpacing(6);
    auto* time_filter = new HistoryCalendarSelect(toolbar);
    parts.time_filter = time_filter;
    // The title is what the list shows and the key is kept as item data. Lookups go by key, so the
    // order of the windows can change freely.
    for (const auto& [title, key] : store::HISTORY_WINDOWS) time_filter->addItem(atlas_qs(title), atlas_qs(key));
    // Set before the select is connected to the journal, so choosing the initial period does not
    // trigger time_filter_changed().
    time_filter->setCurrentIndex(time_filter->findData(QStringLiteral("all")));
    time_filter->setAccessibleName(QStringLiteral("Match history period"));
    time_filter->setToolTip(QStringLiteral(
        "Choose a time period, including All time. Last day: past 24 hours. Last 3 / 7 days: past 72 / 168 hours. "
        "This season: from the 1st at local midnight."));
    bar->addWidget(time_filter);
    parts.period_group = new QButtonGroup(toolbar);
    parts.period_group->setExclusive(true);
    const struct {
        const char* key;
        const char* caption;
        int width;
    } periods[] = {{"day", "Last day", 84}, {"3days", "3 days", 68}, {"7days", "7 days", 68}, {"season", "This season", 100}};
    // Each key here must also occur among the select's item data; otherwise findData returns -1
    // and a click on the button changes nothing.
    for (const auto& period : periods) {
        auto* button = new HistoryPeriodButton(QString::fromUtf8(period.caption), toolbar);
        button->setFixedSize(period.width, 30);
        parts.period_buttons.emplace(period.key, button);
        parts.period_group->addButton(button);
        bar->addWidget(button);
        const QString key = QString::fromUtf8(period.key);
        // A click moves the select and does not call the journal itself, so buttons and list share
        // one path: the index change runs time_filter_changed() and then the button sync. Clicking
        // the period already chosen changes no index and so starts nothing, and the exclusive
        // group keeps the button checked.
        QObject::connect(button, &QPushButton::clicked, button, guarded("HistoryPeriodButton.clicked", [time_filter, key] {
                             const int index = time_filter->findData(key);
                             if (index >= 0) time_filter->setCurrentIndex(index);
                         }));
    }
    bar->addWidget(new HistoryDivider(toolbar));
    bar->addSpacing(5);
    parts.tally = atlas::label(QString(), 13, false, false, atlas::IVORY, toolbar);
    // Unlike the other labels made here, this one reads its text as markup, so data placed in it
    // has to be escaped.
    parts.tally->setTextFormat(Qt::RichText);
    bar->addWidget(parts.tally, 1);
    bar->addWidget(new HistoryDivider(toolbar));
    bar->addSpacing(3);
    auto* result_caption = atlas::label(QStringLiteral("Result"), 12, false, false, atlas::IVORY, toolbar);
    // 36 wide, or as wide as the caption in a wider substitute font.
    result_caption->ensurePolished();
    // The metrics are read after ensurePolished(), when the label's sheet has been applied. A
    // caption measuring 40 pixels gets a width of 42; one measuring 30 gets 36.
    result_caption->setFixedWidth(
        std::max(36, result_caption->fontMetrics().horizontalAdvance(result_caption->text()) + 2));
    bar->addWidget(result_caption);
    parts.result_filter = select(toolbar);
    parts.result_filter->addItems({QStringLiteral("All results"), QStringLiteral("Wins"), QStringLiteral("Losses")});
    parts.result_filter->setFixedSize(90, 26);
    parts.result_filter->setStyleSheet(QString::fromUtf8(ATLAS_SELECT_STYLE));
    parts.result_filter->setAccessibleName(QStringLiteral("Result"));
    bar->addWidget(parts.result_filter);
    bar->addSpacing(12);
    auto* rank_caption = atlas::label(QStringLiteral("Rank"), 12, false, false, atlas::IVORY, toolbar);
    rank_caption->setFixedWidth(31);
    bar->addWidget(rank_caption);
    parts.rank_filter = select(toolbar);
    parts.rank_filter->addItems(
        {QStringLiteral("All ranks"), QStringLiteral("Bronze\u2013Diamond"), QStringLiteral("Legend")});
    parts.rank_filter->setFixedSize(91, 26);
    parts.rank_filter->setStyleSheet(QString::fromUtf8(ATLAS_SELECT_STYLE));
    parts.rank_filter->setAccessibleName(QStringLiteral("Rank"));
    bar->addWidget(parts.rank_filter);
    bar->addSpacing(14);
    parts.export_button = new QPushButton(QStringLiteral("Export data"), toolbar);
    parts.export_button->setFixedSize(105, 30);
    parts.export_button->setIcon(atlas_export_icon());
    parts.export_button->setIconSize(QSize(14, 14));
    parts.export_button->setToolTip(QStringLiteral("Export filtered history. Right-click for history actions."));
    parts.export_button->setStyleSheet(QStringLiteral(
        "QPushButton{background:#142938;color:#dfc17f;border:1px solid #a18b5f;border-radius:5px;padding:2px 8px;"
        "font-family:'Segoe UI';font-size:12px;}QPushButton:hover{border-color:#d2b77c;}"));
    // With this policy a right click emits customContextMenuRequested, which opens the export menu
    // below, instead of going through the default menu handling.
    parts.export_button->setContextMenuPolicy(Qt::CustomContextMenu);
    bar->addWidget(parts.export_button);
    page_layout->addWidget(toolbar);

    // History actions.
    parts.tools_button = new QPushButton(QStringLiteral("History actions"), &journal);
    parts.tools_button->hide();
    parts.actions = new QWidget(page);
    parts.actions_layout = new QHBoxLayout(parts.actions);
    parts.actions_layout->setContentsMargins(0, 0, 0, 0);
    // The stretch comes first, so widgets appended to this row later gather at its right end.
    parts.actions_layout->addStretch(1);
    parts.actions->hide();
    page_layout->addWidget(parts.actions);
    QWidget* actions = parts.actions;
    // isHidden() reads the row's own flag. isVisible() would also be false while the whole page is
    // not showing, and the switch would then go the wrong way.
    QObject::connect(parts.tools_button, &QPushButton::clicked, actions,
                     guarded("HistoryAtlas.tools", [actions] { actions->setVisible(actions->isHidden()); }));
    parts.export_menu = new QMenu(parts.export_button);
    QAction* tools_action = parts.export_menu->addAction(QStringLiteral("History actions"));
    QPushButton* tools = parts.tools_button;
    // click() works on a hidden button, though not on a disabled one, so disabling the tools
    // button also silences this menu entry.
    QObject::connect(tools_action, &QAction::triggered, tools, guarded("HistoryAtlas.menu", [tools] { tools->click(); }));
    QMenu* menu = parts.export_menu;
    QPushButton* export_button = parts.export_button;
    QObject::connect(export_button, &QWidget::customContextMenuRequested, menu,
                     guarded("HistoryAtlas.exportMenu", [menu, export_button](const QPoint& at) {
                         // The signal gives a position inside the button, while popup() expects
                         // screen coordinates.
                         menu->popup(export_button->mapToGlobal(at));
                     }));

    // Body.
    auto* body = new QHBoxLayout();
    body->setSpacing(9);
    page_layout->addLayout(body, 1);
    auto* index_panel = new HistoryAtlasFrame(QStringLiteral("index"), page);
    parts.index_panel = index_panel;
    index_panel->setFixedWidth(171);
    auto* index_layout = new QVBoxLayout(index_panel);
    // The bottom margin of 68 holds the list back from the lower edge, where HistoryAtlasFrame
    // paints the boat from 76 to 15 pixels above the bottom.
    index_layout->setContentsMargins(13, 10, 11, 68);
    index_layout->setSpacing(4);
    QLabel* index_heading = atlas::label(QStringLiteral("Your sessions"), 22, true, true, atlas::HEADING, index_panel);
    // The heading keeps its 22 pixels where the serif fits the panel; a wider
    // substitute serif steps down until the whole heading shows.
    const int heading_room = 171 - 13 - 11;
    int heading_size = 22;
    // The room is 171 - 13 - 11 = 147 pixels. A heading 150 wide at 22 is measured again at 21,
    // and so on; 16 is the smallest size used, whether or not the text fits then.
    while (heading_size > 16 &&
           QFontMetrics(atlas_font(heading_size, true, true)).horizontalAdvance(index_heading->text()) > heading_room) {
        --heading_size;
    }
    if (heading_size != 22) atlas::pin_font(index_heading, atlas_font(heading_size, true, true));
    index_layout->addWidget(index_heading);
    parts.context = atlas::label(QStringLiteral("Standard"), 12, false, false, atlas::MUTED, index_panel);
    parts.context->setWordWrap(true);
    index_layout->addWidget(parts.context);
    // Created without a parent, because make_scroll hands it to the scroll area.
    auto* days_host = new QWidget();
    parts.days_layout = new QVBoxLayout(days_host);
    parts.days_layout->setContentsMargins(0, 8, 0, 0);
    parts.days_layout->setSpacing(1);
    parts.days_scroll = atlas::make_scroll(days_host);
    index_layout->addWidget(parts.days_scroll, 1);
    body->addWidget(index_panel);

    auto* session = new HistoryAtlasFrame(QStringLiteral("session"), page);
    parts.session_panel = session;
    auto* session_layout = new QVBoxLayout(session);
    session_layout->setContentsMargins(7, 12, 10, 10);
    session_layout->setSpacing(6);
    auto* heading = new QHBoxLayout();
    heading->setContentsMargins(12, 0, 9, 7);
    parts.title = atlas::label(QStringLiteral("No sessions yet"), 23, true, true, atlas::HEADING, session);
    heading->addWidget(parts.title, 1);
    parts.summary_note = atlas::label(QString(), 14, false, false, atlas::IVORY, session);
    heading->addWidget(parts.summary_note);
    session_layout->addLayout(heading);
    auto* entries_host = new QWidget();
    parts.entries_layout = new QVBoxLayout(entries_host);
    parts.entries_layout->setContentsMargins(0, 0, 0, 0);
    parts.entries_layout->setSpacing(7);
    parts.entries_scroll = atlas::make_scroll(entries_host);
    session_layout->addWidget(parts.entries_scroll, 1);
    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(10, 7, 10, 0);
    parts.match_count = atlas::label(QStringLiteral("0 matches"), 12, false, false, atlas::MUTED, session);
    // The match count, the page label and the empty space after it have equal stretch, which puts
    // the page label near the middle of the footer.
    footer->addWidget(parts.match_count, 1);
    parts.page_label = atlas::label(QStringLiteral("Page 1 / 1"), 12, false, false, atlas::IVORY, session);
    parts.page_label->setAlignment(Qt::AlignCenter);
    footer->addWidget(parts.page_label, 1);
    footer->addStretch(1);
    const QString pager_style = QStringLiteral(
        "QPushButton{background:#142938;color:#dfc17f;border:1px solid #a18b5f;border-radius:5px;"
        "font-family:'Times New Roman';font-size:16px;padding:0;min-height:25px;max-height:25px;}"
        "QPushButton:hover{border-color:#d2b77c;}"
        "QPushButton:disabled{color:#5f6d78;border-color:#3b4a55;}");
    parts.previous_button = new QPushButton(QStringLiteral("\u2039"), session);
    parts.previous_button->setAccessibleName(QStringLiteral("Previous page"));
    parts.next_button = new QPushButton(QStringLiteral("\u203a"), session);
    parts.next_button->setAccessibleName(QStringLiteral("Next page"));
    for (QPushButton* button : {parts.previous_button, parts.next_button}) {
        button->setFixedSize(29, 25);
        button->setStyleSheet(pager_style);
        footer->addWidget(button);
    }
    session_layout->addLayout(footer);
    body->addWidget(session, 1);

    // Connections.
    HistoryJournalBase* owner = &journal;
    // Connected after the items were added, so filling the lists does not announce a filter
    // change. The new index is not passed on; filters_changed() carries no values.
    for (QComboBox* filter : {parts.result_filter, parts.rank_filter}) {
        QObject::connect(filter, &QComboBox::currentIndexChanged, owner,
                         guarded("HistoryAtlas.filter", [owner](int) { Q_EMIT owner->filters_changed(); }));
    }
    // The sync covers changes made in the list itself, where no period button was pressed. The
    // journal is told first and the buttons follow.
    QObject::connect(time_filter, &QComboBox::currentIndexChanged, owner,
                     guarded("HistoryAtlas.period", [owner](int) {
                         owner->time_filter_changed();
                         sync_period_buttons(*owner);
                     }));
    // The target is worked out at the click from the current page_index(). No range check happens
    // in this handler.
    QObject::connect(parts.previous_button, &QPushButton::clicked, owner,
                     guarded("HistoryAtlas.previous", [owner] { owner->open_page(owner->page_index() - 1); }));
    QObject::connect(parts.next_button, &QPushButton::clicked, owner,
                     guarded("HistoryAtlas.next", [owner] { owner->open_page(owner->page_index() + 1); }));
    // A card preview belongs to a card at a certain place on screen, so it is hidden as soon as
    // the list moves under it.
    QObject::connect(parts.entries_scroll->verticalScrollBar(), &QScrollBar::valueChanged, owner,
                     guarded("HistoryAtlas.scrolled", [owner](int) {
                         if (CardPreview* popup = owner->card_popup()) popup->hide_preview();
                     }));
    // The initial period was set before the connections existed, so the buttons are brought in
    // line here.
    sync_period_buttons(journal);
}

HistoryAtlasFrame::HistoryAtlasFrame(const QString& kind, QWidget* parent, const atlas::AssetsRoot& root)
    : QFrame(parent), kind_(kind), root_(root) {
    setAttribute(Qt::WA_StyledBackground, false);
    setFrameShape(QFrame::NoFrame);
}

// Paints from back to front: navy fill, tiled texture, the extra of the kind, then the frame on
// top, so the border covers the edges of whatever lies below. Kinds other than "index" and
// "session" get no extra. The fill alone remains when the texture is missing.
void HistoryAtlasFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    atlas_hints(painter);
    painter.fillRect(rect(), atlas::NAVY);
    const QPixmap& texture = atlas::art(QStringLiteral("panel-texture"), root_);
    if (!texture.isNull()) painter.drawTiledPixmap(rect(), texture);
    if (kind_ == QLatin1String("index")) {
        const QPixmap& boat = atlas::art(QStringLiteral("boat"), root_);
        if (!boat.isNull()) {
            // In a panel 600 high the picture runs from 524 to 585. In one lower than 76 the top
            // is held at 0.
            painter.drawPixmap(QRectF(10, std::max(0, height() - 76), width() - 20, 61), boat, QRectF(boat.rect()));
        }
    } else if (kind_ == QLatin1String("session")) {
        painter.setPen(QPen(atlas::INK, 0.7));
        // The rule sits on the upper edge of the footer: 10 for the panel's bottom margin, 25 for
        // the pager buttons and 7 for the footer's top margin make 42. Changing one of these means
        // changing this number.
        painter.drawLine(QPointF(12, height() - 42), QPointF(width() - 12, height() - 42));
    }
    atlas::frame(painter, QRectF(rect()), kind_, root_);
}

HistoryPeriodButton::HistoryPeriodButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setCheckable(true);
    setFixedHeight(30);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the button when the pointer enters or leaves, which paintEvent needs for
    // its underMouse() outline.
    setAttribute(Qt::WA_Hover);
}

// Replaces the native painting altogether, so the checked state shows through the plate and the
// font: 14 pixel serif when on, 13 pixel sans when off.
void HistoryPeriodButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    atlas_hints(painter);
    const bool on = isChecked();
    atlas::plate(painter, QRectF(rect()), on ? QStringLiteral("period-selected") : QStringLiteral("period-idle"), 12);
    painter.setPen(atlas::IVORY);
    painter.setFont(on ? atlas_font(14, true, false) : atlas_font(13, false, false));
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (underMouse()) {
        painter.setPen(QPen(QColor(0xcd, 0xb6, 0x81), 0.8));
        painter.setBrush(Qt::NoBrush);
        // Drawn one pixel inside the edge so the outline is not cut off; an 84 x 30 button gets an
        // 82 x 28 outline.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11, 11);
    }
}

HistoryDayButton::HistoryDayButton(QWidget* parent) : QPushButton(parent) {
    setCheckable(true);
    setAttribute(Qt::WA_Hover);
}

// Paints the background and no text of its own. A checked day returns after its plate, so it has
// neither the rule below it nor the hover tint.
void HistoryDayButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    atlas_hints(painter);
    if (isChecked()) {
        atlas::plate(painter, QRectF(rect()), QStringLiteral("day-selected"), 8);
        return;
    }
    painter.setPen(QPen(QColor(0x4b, 0x5a, 0x60), 0.55));
    painter.drawLine(QPointF(2, height() - 0.5), QPointF(width() - 2, height() - 0.5));
    // The tint is translucent, with an alpha of 70, so the rule drawn before it still shows.
    if (underMouse()) painter.fillRect(rect(), QColor(40, 62, 77, 70));
}

HistoryCalendarSelect::HistoryCalendarSelect(QWidget* parent) : CanvasSelect(parent) {
    setFixedSize(30, 30);
    setStyleSheet(QStringLiteral("QComboBox{background:transparent;border:0;}"));
    setCursor(Qt::PointingHandCursor);
}

// Draws a calendar and never the current item, so the chosen period is not readable from this
// control itself. At 30 x 30 the 17 pixel drawing starts at (30 - 17) / 2 = 6.5 on both axes.
void HistoryCalendarSelect::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    atlas_hints(painter);
    painter.setPen(QPen(atlas::INK, 1));
    painter.setBrush(Qt::NoBrush);
    const double x = (width() - 17) / 2.0;
    const double y = (height() - 17) / 2.0;
    painter.drawRoundedRect(QRectF(x, y + 2, 17, 15), 2, 2);
    painter.drawLine(QPointF(x, y + 6), QPointF(x + 17, y + 6));
    painter.drawLine(QPointF(x + 4, y), QPointF(x + 4, y + 4));
    painter.drawLine(QPointF(x + 13, y), QPointF(x + 13, y + 4));
}

HistoryDivider::HistoryDivider(QWidget* parent) : QWidget(parent) { setFixedWidth(20); }

void HistoryDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    atlas_hints(painter);
    painter.setPen(QPen(atlas::INK, 0.8));
    const double cx = width() / 2.0;
    const double cy = height() / 2.0;
    painter.drawLine(QPointF(cx, cy - 15), QPointF(cx, cy + 15));
    // The diamond is filled and drawn after the line, so it hides the line's middle part.
    painter.setBrush(atlas::NAVY);
    painter.drawPolygon(QPolygonF({QPointF(cx, cy - 5), QPointF(cx + 3, cy), QPointF(cx, cy + 5), QPointF(cx - 3, cy)}));
}

HistoryChevron::HistoryChevron(QWidget* parent) : QToolButton(parent) {
    setCheckable(true);
    // Matches the unchecked state; HistoryCard::set_expanded swaps the name when the row opens or
    // closes.
    setAccessibleName(QStringLiteral("Show original deck cards"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void HistoryChevron::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    atlas_hints(painter);
    atlas::plate(painter, QRectF(rect()), QStringLiteral("toggle"), 6);
    painter.setPen(QPen(QColor(0xdf, 0xc1, 0x7f), 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF c = QRectF(rect()).center();
    // Widget y grows downwards, so a middle point at -2 makes the arrow point up for an open row,
    // and +2 makes it point down for a closed one.
    if (isChecked()) {
        painter.drawPolyline(QPolygonF({c + QPointF(-5, 2), c + QPointF(0, -2), c + QPointF(5, 2)}));
    } else {
        painter.drawPolyline(QPolygonF({c + QPointF(-5, -2), c + QPointF(0, 2), c + QPointF(5, -2)}));
    }
}

// The text is also given to QLabel, although paintEvent draws result_ itself, so that the label's
// size hint and accessible text fit what is shown.
HistoryResult::HistoryResult(const history::HistoryEncounterModel& model, QWidget* parent)
    : QLabel(parent), result_(QString::fromStdString(model.result)), colour_(QString::fromStdString(model.result_color)) {
    setTextFormat(Qt::PlainText);
    setText(result_);
}

void HistoryResult::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    atlas_hints(painter);
    const QString key = result_.toLower();
    // A colour string that QColor cannot parse falls back to ivory. For "win" and "loss", compared
    // without regard to case, the model's colour is replaced by a fixed one and a plate is added;
    // other results keep theirs and have no plate.
    QColor colour = colour_.isValid() ? colour_ : atlas::IVORY;
    if (key == QLatin1String("win")) {
        atlas::plate(painter, QRectF(rect()), QStringLiteral("win"), 5);
        colour = QColor(0xa0, 0xdf, 0x9f);
    } else if (key == QLatin1String("loss")) {
        atlas::plate(painter, QRectF(rect()), QStringLiteral("loss"), 5);
        colour = QColor(0xee, 0x9b, 0x80);
    }
    painter.setFont(atlas_font(14, false, true));
    painter.setPen(colour);
    painter.drawText(rect(), Qt::AlignCenter, result_);
}

HistoryRegion::HistoryRegion(const QString& region, QWidget* parent) : QWidget(parent), region_(region) {
    setFixedSize(45, 28);
    // Tooltips guess whether text is markup, so plain data is converted first and shows its
    // characters literally. The other tooltips built from match data do the same.
    setToolTip(region.isEmpty() ? QStringLiteral("Region unavailable") : Qt::convertFromPlainText(region));
    setAccessibleName(shown_text());
}

QString HistoryRegion::shown_text() const { return region_.isEmpty() ? QStringLiteral("\u2014") : region_; }

// Everything is placed for the fixed 45 x 28 size: a globe 14 wide centred on y = 14, then text
// from x = 20 across the remaining 25 pixels.
void HistoryRegion::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    atlas_hints(painter);
    painter.setPen(QPen(atlas::INK, 0.9));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(1, 7, 14, 14));
    painter.drawEllipse(QRectF(5, 7, 6, 14));
    painter.drawLine(QPointF(1, 14), QPointF(15, 14));
    painter.setFont(atlas_font(11, false, false));
    painter.setPen(atlas::IVORY);
    painter.drawText(QRectF(20, 0, 25, 28), Qt::AlignLeft | Qt::AlignVCenter, shown_text());
}

HistoryClassIcon::HistoryClassIcon(const QIcon& icon, QWidget* parent)
    : QWidget(parent), pixmap_(icon.isNull() ? QPixmap() : icon.pixmap(80, 80)) {}

void HistoryClassIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    atlas_hints(painter);
    painter.setPen(QPen(QColor(0xbd, 0xa3, 0x67), 1));
    painter.setBrush(QColor(0x0a, 0x1c, 0x29));
    painter.drawEllipse(QRectF(rect()).adjusted(0.7, 0.7, -0.7, -0.7));
    if (!pixmap_.isNull()) {
        painter.drawPixmap(QRectF(rect()).adjusted(2, 2, -2, -2), pixmap_, QRectF(pixmap_.rect()));
    }
}

HistoryDeckStrip::HistoryDeckStrip(const Value& cards, cards::HearthstoneJsonCache& art_cache,
                                   CardDataSignals* art_signals, CardPreview* preview, QWidget* parent)
    : DeckStripWidget(cards, art_cache, art_signals, preview, parent) {
    set_layout_mode(QString::fromUtf8(shell::DECK_LAYOUT_ONE_ROW.data()));
}

// Places the cards in a single row with the left edge, step and diameter computed from the width
// and card count. With a left edge of 4 and a step of 30, card 2 starts at 4 + 2 * 30 = 64; a
// diameter of 40 in a height of 48 gives a top of 4.
shell::DeckStripGeometry HistoryDeckStrip::geometry() const {
    const history::StripGeometry strip = history::strip_geometry(width(), card_count());
    shell::DeckStripGeometry out;
    // At least 1 even for an empty deck, so that code dividing by the row length does not meet a
    // zero.
    out.per_row = std::max<std::size_t>(1, card_count());
    out.diameter = strip.diameter;
    out.step = strip.step;
    out.top = (height() - strip.diameter) / 2;
    for (std::size_t i = 0; i < card_count(); ++i) {
        out.cards.push_back({strip.left + static_cast<double>(i) * strip.step, out.top, strip.diameter, strip.diameter});
    }
    return out;
}

HistoryDeckIdentity::HistoryDeckIdentity(const history::HistoryDeckModel& deck, const QIcon& icon, bool opponent,
                                         QWidget* parent)
    : QWidget(parent) {
    icon_ = new HistoryClassIcon(icon, this);
    eyebrow_ = atlas::label(opponent ? QStringLiteral("OPPONENT") : QStringLiteral("MY DECK"), 9, false, false,
                            atlas::INK, this);
    title_ = atlas::label(QString::fromStdString(deck.title), 15, true, true, atlas::IVORY, this);
    title_->setWordWrap(false);
    if (!deck.tooltip.empty()) title_->setToolTip(Qt::convertFromPlainText(QString::fromStdString(deck.tooltip)));
    QFont italic = atlas_font(14, false, false);
    italic.setItalic(true);
    class_name_ = atlas::label(QString::fromStdString(deck.class_name), italic, QColor(0xd4, 0xdd, 0xe4), this);
}

// The children have no layout manager, so this is what gives them a place. Positions depend on the
// width alone.
void HistoryDeckIdentity::resizeEvent(QResizeEvent*) {
    const history::DeckIdentityLayout layout = history::deck_identity_layout(width());
    icon_->setGeometry(atlas_qrect(layout.icon));
    eyebrow_->setGeometry(atlas_qrect(layout.eyebrow));
    title_->setGeometry(atlas_qrect(layout.title));
    class_name_->setGeometry(atlas_qrect(layout.class_name));
}

HistorySummary::HistorySummary(const history::HistoryEncounterModel& model, const QIcon& own_icon,
                               const QIcon& opponent_icon, const QPixmap& rank_badge, QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(52);
    // The first deck of the pair is the player's own and the second the opponent's.
    own_ = new HistoryDeckIdentity(model.decks.first, own_icon, false, this);
    versus_ = atlas::label(QStringLiteral("VS"), 14, true, false, atlas::INK, this);
    opponent_ = new HistoryDeckIdentity(model.decks.second, opponent_icon, true, this);
    badge_ = new QLabel(this);
    badge_->setStyleSheet(QStringLiteral("background:transparent;border:0;"));
    badge_->setAlignment(Qt::AlignCenter);
    // Without a badge the label is hidden but still exists, so resizeEvent can place it without a
    // check. A 64 x 64 badge becomes 28 x 28, because the ratio is kept within 28 x 32.
    if (rank_badge.isNull()) {
        badge_->hide();
    } else {
        badge_->setPixmap(rank_badge.scaled(28, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    const QString rank = QString::fromStdString(model.rank);
    badge_->setToolTip(Qt::convertFromPlainText(rank));
    rank_ = atlas::label(rank, 13, false, false, atlas::IVORY, this);
    rank_->setWordWrap(true);
    region_ = new HistoryRegion(QString::fromStdString(model.region), this);
    time_ = atlas::label(QString::fromStdString(model.when), 13, false, false, QColor(0xd3, 0xdd, 0xe7), this);
    if (!model.time_tooltip.empty()) time_->setToolTip(Qt::convertFromPlainText(QString::fromStdString(model.time_tooltip)));
    result_ = new HistoryResult(model, this);
    toggle_ = new HistoryChevron(this);
}

// Places all parts from one summary_layout result. paintEvent calls the same function with the
// same width, which keeps the separators in line with the parts. A new child has to be placed
// here, or it stays at its default position.
void HistorySummary::resizeEvent(QResizeEvent*) {
    const history::SummaryLayout layout = history::summary_layout(width());
    own_->setGeometry(atlas_qrect(layout.own_deck));
    versus_->setGeometry(atlas_qrect(layout.versus));
    opponent_->setGeometry(atlas_qrect(layout.opponent));
    badge_->setGeometry(atlas_qrect(layout.badge));
    rank_->setGeometry(atlas_qrect(layout.rank));
    region_->setGeometry(atlas_qrect(layout.region));
    time_->setGeometry(atlas_qrect(layout.time));
    result_->setGeometry(atlas_qrect(layout.result));
    toggle_->setGeometry(atlas_qrect(layout.chevron));
}

void HistorySummary::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    atlas_hints(painter);
    painter.setPen(QPen(QColor(0x65, 0x76, 0x83), 0.7));
    for (const double x : history::summary_layout(width()).separators) painter.drawLine(QPointF(x, 14), QPointF(x, 47));
}

HistoryCard::HistoryCard(std::string identity, QWidget* parent) : QFrame(parent), identity_(std::move(identity)) {
    setObjectName(QStringLiteral("sessionEncounter"));
    setFocusPolicy(Qt::StrongFocus);
    // The closed height is the summary's 52 plus the layout margins of 5 above and below.
    // set_expanded uses the same 62.
    setFixedHeight(62);
}

// Call once after construction: it installs the card's layout, and Qt refuses a second layout on
// the same widget. Until then there is no summary and no journal, which set_expanded and
// build_details allow for.
void HistoryCard::configure(const history::HistoryEncounterModel& model, const QIcon& own_icon,
                            const QIcon& opponent_icon, const QPixmap& rank_badge, HistoryJournalBase* journal) {
    journal_ = journal;
    model_ = model;
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignTop);
    layout->setContentsMargins(10, 5, 10, 5);
    layout->setSpacing(8);
    summary_ = new HistorySummary(model, own_icon, opponent_icon, rank_badge, this);
    layout->addWidget(summary_);
    if (!model.accessible_name.empty()) setAccessibleName(QString::fromStdString(model.accessible_name));
    // Listens to toggled and not clicked, so a change of the chevron made by code opens or closes
    // the card too.
    connect(summary_->toggle(), &QToolButton::toggled, this,
            guarded("HistoryCard.toggled", [this](bool on) { set_expanded(on); }));
}

// Runs on the first expansion, so rows that stay closed cost no deck lookup. The record is found
// by identity at that moment, and the result is kept: a deck that changes later does not alter
// details already built. With no journal, record, resolver or card list, the row shows the
// unavailable message.
void HistoryCard::build_details() {
    details_ = new QWidget(this);
    details_->setFixedHeight(52);
    auto* row = new QHBoxLayout(details_);
    row->setContentsMargins(12, 3, 12, 1);
    row->setSpacing(12);
    Value cards = Value::list(Value::Items{});
    bool have_cards = false;
    HistoryJournalBase* journal = journal_.data();
    if (journal != nullptr) {
        const Value* record = journal->record_by_id(identity_);
        const DeckResolver resolver = journal->deck_resolver();
        if (record != nullptr && resolver) {
            const std::optional<Value> deck = resolver(*record);
            if (deck && deck->is_map() && deck->contains("cards") && (*deck)["cards"].is_list()) {
                cards = (*deck)["cards"];
                // An empty list counts as having no deck, so the caption shows no number.
                have_cards = !cards.items().empty();
            }
        }
    }
    std::int64_t copies = 0;
    for (const Value& card : cards.items()) {
        const Value* count = card.is_map() && card.contains("copies") ? &card["copies"] : nullptr;
        // A card without a whole-number "copies" counts as one. Entries with 2, 1 and no count add
        // up to 4.
        copies += (count != nullptr && count->is_int()) ? count->as_int() : 1;
    }
    auto* caption = atlas::label(have_cards ? QStringLiteral("My deck (%1)").arg(copies) : QStringLiteral("My deck"), 13,
                                 false, false, atlas::IVORY, details_);
    caption->setFixedWidth(85);
    row->addWidget(caption);
    // The local variable cards does not get in the way here: before :: the compiler looks just for
    // namespaces and types.
    cards::HearthstoneJsonCache* art = journal != nullptr ? journal->art_cache() : nullptr;
    CardPreview* popup = journal != nullptr ? journal->card_popup() : nullptr;
    // The strip takes the art cache by reference and so cannot be made without one. A missing
    // preview popup also leads to the message.
    if (have_cards && art != nullptr && popup != nullptr) {
        row->addWidget(new HistoryDeckStrip(cards, *art, journal->art_signals(), popup, details_), 1);
    } else {
        row->addWidget(atlas::label(QStringLiteral("Original deck list unavailable for this match."), 12, false, false,
                                    atlas::MUTED, details_),
                       1);
    }
    if (auto* box = qobject_cast<QVBoxLayout*>(layout())) box->addWidget(details_);
}

// Can be called directly or through the chevron. A direct set_expanded(true) checks the chevron,
// whose toggled signal calls this method again; the second call finds the chevron already checked
// and details_ present, so the recursion ends there.
void HistoryCard::set_expanded(bool expanded) {
    if (expanded && details_ == nullptr) build_details();
    expanded_ = expanded;
    // The preview may belong to a card in the strip about to disappear, so it is hidden first.
    if (!expanded && journal_) {
        if (CardPreview* popup = journal_->card_popup()) popup->hide_preview();
    }
    if (details_ != nullptr) details_->setVisible(expanded);
    if (summary_ != nullptr) {
        HistoryChevron* chevron = summary_->toggle();
        if (chevron->isChecked() != expanded) chevron->setChecked(expanded);
        chevron->setAccessibleName(expanded ? QStringLiteral("Hide original deck cards")
                                            : QStringLiteral("Show original deck cards"));
    }
    // The open row needs 5 + 52 + 8 + 52 + 5 = 122 pixels. The remaining 7 of the 129 stay below
    // the details, because the layout is aligned to the top.
    setFixedHeight(expanded ? 129 : 62);
    updateGeometry();
    update();
}

// The plate follows expanded_ and not keyboard focus, so a focused row that is closed keeps the
// ordinary material.
void HistoryCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    atlas_hints(painter);
    atlas::plate(painter, QRectF(rect()), expanded_ ? QStringLiteral("selected-material") : QStringLiteral("row-material"),
                 14);
}

}  // namespace lorvane::ui
