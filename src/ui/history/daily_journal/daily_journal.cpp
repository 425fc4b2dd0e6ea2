/*
 * Shows the recorded days as a paged grid of painted volumes with a search field, and swaps the
 * grid for a detail page when a day is opened. set_records keeps the grouped days and the
 * exclusions; render_calendar and render_detail read them and fill their page from models built by
 * HistoryViewModelBuilder, which also decide the labels and which buttons are enabled. The
 * selection is a day key, not an index, so it can be found again after regrouping. Both pages must
 * exist before the first render, because the renders write straight into their labels and buttons.
 */
#include "ui/history/daily_journal/daily_journal.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "features/history/atlas_geometry.h"
#include "ui/core/slot_guard.h"
#include "ui/theme/pixmap_cache.h"
#include "ui/theme/style.h"
#include "ui/widgets/catalog_panels.h"

namespace lorvane::ui {

namespace {

// A std::exception from the asset lookup or the cache becomes a null pixmap, so the widgets can be
// built without their art. The paint events test isNull() before they draw it.
QPixmap journal_pixmap(std::string_view name, const std::optional<std::filesystem::path>& root) {
    try {
        return shared_pixmap_cache().from_file(package_asset(name, root).string());
    } catch (const std::exception&) {
    }
    return {};
}

// The plain-text format is set before the text, so characters that look like markup are shown as
// written.
QLabel* journal_text(const QString& text, int size, const QString& colour, const QString& family, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    QFont font(family);
    font.setPixelSize(size);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;border:0;").arg(colour));
    return label;
}

QPushButton* journal_button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral(
        "QPushButton{background:#152439;color:#e6d5b1;border:1px solid #64583f;border-radius:7px;padding:5px 12px;"
        "font-family:'Georgia';font-size:13px;}QPushButton:hover{border-color:#b79760;}"
        "QPushButton:disabled{color:#66707c;border-color:#35404c;}"));
    return button;
}

QString journal_qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The tile texts are worked out once from the key and the summary, so a change in the day's values
// needs a new JournalDay. The title also goes to the base button as its text, although paintEvent
// does the drawing without the base class.
JournalDay::JournalDay(const std::string& key, const store::DailySummary& values, QWidget* parent,
                       const std::optional<std::filesystem::path>& assets_root)
    : QPushButton(parent),
      key_(key),
      tile_(history::HistoryViewModelBuilder::daily_tile(key, values)),
      paper_(journal_pixmap("catalog_deck_manual.png", assets_root)),
      spines_(book_spine_sheet(assets_root)) {
    // paintEvent places its lines at fixed heights that rely on this 116: the last one ends at 93
    // + 18 = 111, just inside the card's lower edge at 114.
    setFixedHeight(116);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Makes Qt repaint the button when the mouse enters or leaves, which the hover colours in
    // paintEvent depend on.
    setAttribute(Qt::WA_Hover);
    setText(journal_qs(tile_.title));
}

// Paints in layers, each over the one before: the card, the paper art, the spine with the title,
// then the text lines.
void JournalDay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool hovered = underMouse();
    const QRectF card = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(QPen(hovered ? QColor(0xb7, 0x97, 0x60) : QColor(0x80, 0x64, 0x3f), 1));
    painter.setBrush(QColor(0xec, 0xd2, 0xa2));
    painter.drawRoundedRect(card, 6, 6);
    if (!paper_.isNull()) {
        const history::AtlasRect source = history::day_volume_art(paper_.width(), paper_.height());
        // The art begins 35 below the card's top, while the spine drawn later is 42 high, so the
        // two overlap by 7 pixels and no gap shows between them.
        const QRectF target = card.adjusted(2, 35, -2, -2);
        QPainterPath clip;
        // The clip keeps the art's square corners inside the card's rounded ones; restore() ends
        // it before the spine and the text are drawn.
        clip.addRoundedRect(card, 6, 6);
        painter.save();
        painter.setClipPath(clip);
        painter.drawPixmap(target, paper_, QRectF(source.x, source.y, source.width, source.height));
        painter.restore();
    }
    paint_book_spine(painter, QRectF(card.x(), card.y(), card.width(), 42), journal_qs(tile_.title), QIcon(),
                     hovered || hasFocus(), hovered || hasFocus(), false, 1.0, SpineTone::navy, spines_);
    QFont font(QStringLiteral("Georgia"));
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(QColor(0x53, 0x39, 0x24));
    const double left = card.x() + 16;
    // Leaves 16 at each side and stops at zero: a button 30 wide has a card of 26, and 26 - 32
    // would give a negative width.
    const double text_width = std::max(0.0, card.width() - 32);
    painter.drawText(QRectF(left, 48, text_width, 18), Qt::AlignLeft | Qt::AlignVCenter, journal_qs(tile_.matches));
    painter.drawText(QRectF(left, 70, text_width, 18), Qt::AlignLeft | Qt::AlignVCenter, journal_qs(tile_.results));
    if (!tile_.excluded.empty()) {
        font.setPixelSize(10);
        painter.setFont(font);
        painter.drawText(QRectF(left, 93, text_width, 18), Qt::AlignLeft | Qt::AlignVCenter,
                         journal_qs(tile_.excluded));
    }
}

JournalHero::JournalHero(QWidget* parent, const std::optional<std::filesystem::path>& assets_root)
    : QWidget(parent), artwork_(journal_pixmap("matches_pip_panorama.png", assets_root)) {
    setFixedHeight(184);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(23, 16, 23, 16);
    layout->setSpacing(5);
    const QString serif = QStringLiteral("Georgia");
    layout->addWidget(journal_text(QStringLiteral("THE LODGE\u2019S DAILY JOURNALS"), 10, QStringLiteral("#d5bc83"), serif, this));
    layout->addWidget(journal_text(QStringLiteral("Pip the Scribe"), 26, QStringLiteral("#fff0cd"), serif, this));
    layout->addWidget(journal_text(QStringLiteral("\u201cA mistake belongs in the journal.\nIt need not steer your next match.\u201d"),
                                   13, QStringLiteral("#cad7e3"), serif, this));
    layout->addStretch(1);
    setAccessibleName(QStringLiteral("Pip the Scribe"));
}

// The artwork is scaled whole into the place that journal_hero_art works out from its size and the
// widget's. Without artwork just the base colour and the border are painted.
void JournalHero::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor base(0x0c, 0x18, 0x28);
    painter.fillRect(QRectF(rect()).adjusted(1, 1, -1, -1), base);
    if (!artwork_.isNull()) {
        const history::ArtPlacement art =
            history::journal_hero_art(artwork_.width(), artwork_.height(), width(), height());
        const QRectF target(art.target.x, art.target.y, art.target.width, art.target.height);
        painter.drawPixmap(target, artwork_, QRectF(artwork_.rect()));
        // Fades the art's left part into the base colour: full base at the left edge, clear from
        // 45 percent of the width on. For a target 400 wide the fade ends after 180 pixels.
        QLinearGradient shade(target.left(), 0, target.left() + target.width() * 0.45, 0);
        shade.setColorAt(0, base);
        QColor clear = base;
        clear.setAlpha(0);
        shade.setColorAt(1, clear);
        painter.fillRect(target, shade);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0x74, 0x60, 0x44), 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

DailyJournal::DailyJournal(QTableWidget* table, QWidget* parent) : QWidget(parent), table_(table) {
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(8);
    const QString heading_style = QStringLiteral("Georgia");

    calendar_page_ = new QWidget(this);
    auto* calendar = new QVBoxLayout(calendar_page_);
    calendar->setContentsMargins(0, 0, 0, 0);
    calendar->setSpacing(8);
    auto* heading_row = new QHBoxLayout();
    heading_row->addWidget(journal_text(QStringLiteral("The daily journals"), 20, QStringLiteral("#ead5ac"),
                                        heading_style, calendar_page_),
                           1);
    search_ = new QLineEdit(calendar_page_);
    search_->setPlaceholderText(QStringLiteral("Find a day \u00b7 YYYY-MM-DD"));
    search_->setMaximumWidth(270);
    // Wide enough to show the whole placeholder (padding and border included),
    // within the field's 270 pixels.
    search_->setMinimumWidth(
        std::min(270, search_->fontMetrics().horizontalAdvance(search_->placeholderText()) + 2 * 7 + 2 + 8));
    search_->setAccessibleName(QStringLiteral("Find a day"));
    search_->setStyleSheet(QStringLiteral(
        "QLineEdit{background:#152439;border:1px solid #64583f;border-radius:7px;padding:7px;color:#e6d5b1;}"));
    heading_row->addWidget(search_);
    calendar->addLayout(heading_row);
    grid_host_ = new QWidget();
    grid_host_->setStyleSheet(QStringLiteral("background:transparent;"));
    grid_ = new QGridLayout(grid_host_);
    grid_->setContentsMargins(0, 3, 4, 3);
    grid_->setSpacing(10);
    grid_->setAlignment(Qt::AlignTop);
    // Three equal columns, matching the i / 3 and i % 3 placement in render_calendar.
    for (int column = 0; column < 3; ++column) grid_->setColumnStretch(column, 1);
    auto* scroll = new QScrollArea(calendar_page_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;border:0;}"));
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(grid_host_);
    calendar->addWidget(scroll, 1);
    empty_ = journal_text(QString(), 13, QStringLiteral("#c8b78e"), heading_style, calendar_page_);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    calendar->addWidget(empty_);
    auto* paging = new QHBoxLayout();
    newer_ = journal_button(QStringLiteral("\u2039 Newer journals"), calendar_page_);
    page_label_ = journal_text(QString(), 12, QStringLiteral("#b6c8d9"), heading_style, calendar_page_);
    page_label_->setAlignment(Qt::AlignCenter);
    older_ = journal_button(QStringLiteral("Older journals \u203a"), calendar_page_);
    paging->addWidget(newer_);
    paging->addWidget(page_label_, 1);
    paging->addWidget(older_);
    calendar->addLayout(paging);
    // The first page added to a stacked layout becomes the current one, so the journal starts on
    // the calendar.
    stack_->addWidget(calendar_page_);

    detail_page_ = new QWidget(this);
    auto* detail = new QVBoxLayout(detail_page_);
    detail->setContentsMargins(0, 0, 0, 0);
    detail->setSpacing(8);
    auto* detail_row = new QHBoxLayout();
    back_ = journal_button(QStringLiteral("\u2039 All days"), detail_page_);
    day_title_ = journal_text(QString(), 20, QStringLiteral("#ead5ac"), heading_style, detail_page_);
    previous_day_ = journal_button(QStringLiteral("\u2039 Previous day"), detail_page_);
    next_day_ = journal_button(QStringLiteral("Next day \u203a"), detail_page_);
    detail_row->addWidget(back_);
    detail_row->addWidget(day_title_, 1);
    detail_row->addWidget(previous_day_);
    detail_row->addWidget(next_day_);
    detail->addLayout(detail_row);
    day_summary_ = journal_text(QString(), 12, QStringLiteral("#b6c8d9"), heading_style, detail_page_);
    detail->addWidget(day_summary_);
    if (table_ != nullptr) {
        // The detail page becomes the table's parent, so Qt deletes the table along with it unless
        // the owner moves it elsewhere first.
        table_->setParent(detail_page_);
        detail->addWidget(table_, 1);
    } else {
        detail->addStretch(1);
    }
    auto* note = journal_text(
        QStringLiteral("Exclude affects local calculations only. The match stays here and still follows the normal "
                       "server upload flow. Uncheck to include it again."),
        11, QStringLiteral("#c8b78e"), heading_style, detail_page_);
    note->setWordWrap(true);
    detail->addWidget(note);
    stack_->addWidget(detail_page_);

    connect(search_, &QLineEdit::textChanged, this, guarded("DailyJournal.search", [this](const QString&) {
                // The old page number belongs to the previous search result, so each edit starts
                // again at the first page.
                page_ = 0;
                render_calendar();
            }));
    connect(newer_, &QPushButton::clicked, this, guarded("DailyJournal.newer", [this] { move_page(-1); }));
    connect(older_, &QPushButton::clicked, this, guarded("DailyJournal.older", [this] { move_page(1); }));
    connect(back_, &QPushButton::clicked, this, guarded("DailyJournal.back", [this] { show_days(); }));
    // Later places in groups_ are older days, so the previous day is one step forward and the next
    // day one step back.
    connect(previous_day_, &QPushButton::clicked, this, guarded("DailyJournal.previousDay", [this] { move_day(1); }));
    connect(next_day_, &QPushButton::clicked, this, guarded("DailyJournal.nextDay", [this] { move_day(-1); }));
    render_calendar();
    render_detail();
}

// The selected key is checked against the new groups, so the grouping must come first. A selected
// day that is gone gives way to the first group, or to none when there are no days, and an empty
// history returns to the calendar. No day_changed is sent from here; selected_day() tells the
// result.
void DailyJournal::set_records(std::span<const Value> records, const store::ExcludedIds& excluded,
                               const date::time_zone* zone) {
    groups_ = store::grouped_days(records, zone);
    excluded_ = excluded;
    if (selected_ && selected_place() < 0) selected_ = groups_.empty() ? std::nullopt
                                                                       : std::optional<std::string>(groups_.front().first);
    if (groups_.empty()) stack_->setCurrentWidget(calendar_page_);
    render_calendar();
    render_detail();
}

// An unknown key is ignored and leaves page and selection as they were. The signal goes out last,
// so a listener finds the day already selected and its page showing; it is also sent when the same
// day is opened again.
void DailyJournal::open_day(const std::string& key) {
    const auto found = std::find_if(groups_.begin(), groups_.end(), [&](const store::HistoryDay& day) {
        return day.first == key;
    });
    if (found == groups_.end()) return;
    selected_ = key;
    stack_->setCurrentWidget(detail_page_);
    render_detail();
    Q_EMIT day_changed(QString::fromStdString(key));
}

void DailyJournal::show_days() {
    // Dropping the selection keeps a later set_records from choosing a day. The search text and
    // page_ are untouched, so the reader comes back to the calendar as it was left.
    selected_.reset();
    stack_->setCurrentWidget(calendar_page_);
    render_calendar();
}

void DailyJournal::move_day(int offset) {
    const std::ptrdiff_t place = selected_place();
    if (place < 0) return;
    // With three days and the last one, at place 2, selected, +1 gives 3 and nothing happens. The
    // signed type is needed for the -1 that stands for no place.
    const std::ptrdiff_t next = place + offset;
    if (next < 0 || next >= static_cast<std::ptrdiff_t>(groups_.size())) return;
    open_day(groups_[static_cast<std::size_t>(next)].first);
}

bool DailyJournal::showing_day() const { return stack_->currentWidget() == detail_page_; }

// Lists the volumes of the current calendar page. Those of an earlier page are already out of the
// grid, even if their deletion is still pending.
std::vector<JournalDay*> DailyJournal::volumes() const {
    std::vector<JournalDay*> out;
    for (int i = 0; i < grid_->count(); ++i) {
        if (auto* day = qobject_cast<JournalDay*>(grid_->itemAt(i)->widget())) out.push_back(day);
    }
    return out;
}

void DailyJournal::move_page(int offset) {
    // Only the lower end is held here; render_calendar replaces page_ with the index its model
    // returns.
    page_ = std::max<std::int64_t>(0, page_ + offset);
    render_calendar();
}

// Gives -1 both when no day is selected and when the selected key is no longer among the groups;
// set_records and move_day rely on that.
std::ptrdiff_t DailyJournal::selected_place() const {
    if (!selected_) return -1;
    for (std::size_t i = 0; i < groups_.size(); ++i) {
        if (groups_[i].first == *selected_) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
}

void DailyJournal::render_calendar() {
    while (QLayoutItem* item = grid_->takeAt(0)) {
        // takeAt hands back the layout item alone, so the widget needs its own deletion. That is
        // deferred because a rebuild can start inside a volume's click, when a listener of
        // day_changed calls set_records.
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    const history::DailyIndexModel model =
        history::HistoryViewModelBuilder::daily_index(groups_, excluded_, search_->text().toStdString(), page_);
    // The model's index may differ from the page asked for, and later page steps must count from
    // the one shown.
    page_ = model.index;
    int i = 0;
    for (const history::DailyIndexEntry& entry : model.entries) {
        auto* day = new JournalDay(entry.key, entry.values, grid_host_);
        day->setObjectName(QStringLiteral("journalDay"));
        day->setCursor(Qt::PointingHandCursor);
        day->setToolTip(Qt::convertFromPlainText(journal_qs(entry.tooltip)));
        day->setAccessibleName(journal_qs(entry.accessible_name));
        const std::string key = entry.key;
        connect(day, &QPushButton::clicked, this, guarded("JournalDay.clicked", [this, key] { open_day(key); }));
        // Fills row by row: the fifth volume, i = 4, lands in row 1, column 1.
        grid_->addWidget(day, i / 3, i % 3);
        ++i;
    }
    empty_->setText(journal_qs(model.empty));
    empty_->setVisible(model.entries.empty());
    page_label_->setText(journal_qs(model.label));
    newer_->setEnabled(model.previous_enabled);
    older_->setEnabled(model.next_enabled);
    newer_->setVisible(model.navigation_visible);
    older_->setVisible(model.navigation_visible);
}

void DailyJournal::render_detail() {
    const std::optional<history::DailyDetailModel> model =
        history::HistoryViewModelBuilder::daily_detail(groups_, selected_, excluded_);
    if (!model) {
        day_title_->clear();
        day_summary_->clear();
        previous_day_->setEnabled(false);
        next_day_->setEnabled(false);
        return;
    }
    day_title_->setText(journal_qs(model->title));
    day_summary_->setText(journal_qs(model->summary));
    previous_day_->setEnabled(model->previous_enabled);
    next_day_->setEnabled(model->next_enabled);
}

}  // namespace lorvane::ui
