/*
 * Runs a journal in two parts: a list of days, and the selected day's matches as cards in pages.
 * set_records groups the period's records and renders days and header; the day's matches come in
 * through set_entries, which goes by way of render_entries to open_page. Both lists reuse widgets
 * whose models are unchanged, and cards that leave the list wait in spare_entries_. entry_ids_,
 * entry_models_ and entry_icons_ share one index per match, while entry_widgets_ holds just the
 * cards made so far, by identity. open_page makes missing cards, so it must run after those three
 * are filled.
 */
#include "ui/history/journal/expedition_journal.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "base/error.h"
#include "features/history/field_text.h"
#include "ui/core/slot_guard.h"

namespace lorvane::ui {

namespace {

QString expedition_qs(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

// The room a day button's captions have: the index panel's 171 pixels less
// its margins (13, 11), the thin scroll bar (5) and the button's own margins
// (9, 6).
constexpr int JOURNAL_DAY_TEXT_ROOM = 171 - 13 - 11 - 5 - 9 - 6;

// Set once on the journal and applied to its children. The rules for historyDay and encounterMenu
// find their widgets by object name, so those names must match the setObjectName calls in
// render_days and Encounter.
QString journal_style_sheet() {
    return QStringLiteral(
        "QWidget#expeditionJournal{background:transparent;font-family:'Bahnschrift';font-size:14px;color:#dce7f4;}"
        "QPushButton{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #203249,stop:1 #122135);"
        "border:1px solid #716448;border-radius:5px;color:#edd6a4;font-family:'Segoe UI';font-size:14px;}"
        "QPushButton:hover{background:#263a50;border-color:#d5bc83;}"
        "QPushButton:focus{border-color:#d5bc83;}"
        "QPushButton:checked{background:#1b2c40;border-color:#c5a76c;}"
        "QPushButton:disabled{color:#75899c;}"
        "QComboBox{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #1e3045,stop:1 #0e1c2e);"
        "border:1px solid #435064;border-radius:5px;padding:5px 10px;min-height:28px;max-height:36px;"
        "color:#dce7f4;font-family:'Bahnschrift';font-size:14px;}"
        "QComboBox:hover,QComboBox:focus{border-color:#b59b66;}"
        "QCheckBox{font-family:'Bahnschrift';font-size:14px;color:#a5b5c5;spacing:8px;}"
        "QCheckBox::indicator{width:15px;height:15px;border:1px solid #7b8fa1;border-radius:3px;background:#0e1b2b;}"
        "QCheckBox::indicator:checked{background:#c5a76c;border-color:#e1c991;}"
        // The day buttons paint themselves.
        "QPushButton#historyDay{background:transparent;border:0;padding:0;min-height:48px;max-height:48px;}"
        // The cards' menus: written once here rather than into every card.
        "QMenu#encounterMenu{background:#142337;color:#dce7f4;border:1px solid #716448;padding:6px;}"
        "QMenu#encounterMenu::item{padding:8px 14px;}QMenu#encounterMenu::item:selected{background:#293c51;}");
}

// Steps the label's font down (to 10 pixels) until its text fits, then
// elides what still does not.
void journal_fit(QLabel* label, int room) {
    // The font must have a pixel size: pixelSize() gives -1 for one set in points, and the loop
    // would not run. A 13-pixel label that is too wide goes through 12 and 11 to 10 at most before
    // it is elided.
    QFont font = label->font();
    const QString full = label->text();
    for (int size = font.pixelSize(); size > 10 && QFontMetrics(font).horizontalAdvance(full) > room; --size) {
        font.setPixelSize(size - 1);
    }
    atlas::pin_font(label, font);
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(full) > room) {
        label->setText(metrics.elidedText(full, Qt::ElideRight, room));
        label->setToolTip(full);
    }
}

}  // namespace

QLabel* text(const QString& value, int size, const QString& colour, int weight, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(value);
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(size);
    font.setWeight(static_cast<QFont::Weight>(weight));
    // A style sheet of its own, written once with the font: inside the
    // journal's styled buttons a palette colour would give way to the button's.
    atlas::pin_font(label, font, QStringLiteral("background:transparent;border:0;color:%1;").arg(colour));
    return label;
}

// Empties the layout but keeps it. Widgets are hidden at once, because deleteLater waits for the
// event loop and they would stay on screen until then. A nested layout is emptied first and then
// deleted as the item it is.
void clear(QLayout* layout) {
    if (layout == nullptr) return;
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clear(inner);
        }
        delete item;
    }
}

namespace {

// Whether two lists hold the very same records in the same order.
bool journal_same_records(std::span<const Value> a, std::span<const Value> b) {
    // The sizes are compared first, because std::equal with three iterators reads as many elements
    // of b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const Value& x, const Value& y) { return x.same(y); });
}

}  // namespace

SessionSelect::SessionSelect(QWidget* parent) : CanvasSelect(parent) {}

// Draws a down arrow over the base control. With a width of 120 and a height of 40 its tip is at
// (102, 22) and its ends at (98, 18) and (106, 18).
void SessionSelect::paintEvent(QPaintEvent* event) {
    CanvasSelect::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xa5, 0xb5, 0xc5), 1.4));
    const double x = width() - 18;
    const double y = height() / 2.0;
    painter.drawLine(QPointF(x - 4, y - 2), QPointF(x, y + 2));
    painter.drawLine(QPointF(x, y + 2), QPointF(x + 4, y - 2));
}

// The menu starts empty; make_entry adds its single action, and take_spare counts on there being
// exactly one.
Encounter::Encounter(std::string identity, QWidget* parent) : HistoryCard(std::move(identity), parent) {
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("encounterMenu"));
}

void Encounter::contextMenuEvent(QContextMenuEvent* event) {
    menu_->popup(event->globalPos());
    event->accept();
}

// build_history_layout must come before the renders, since they write into the parts that atlas()
// returns.
ExpeditionJournal::ExpeditionJournal(QWidget* parent) : HistoryJournalBase(parent) {
    setObjectName(QStringLiteral("expeditionJournal"));
    setAttribute(Qt::WA_StyledBackground, false);
    setStyleSheet(journal_style_sheet());
    build_history_layout(*this, [](QWidget* owner) -> QComboBox* { return new SessionSelect(owner); });
    render_days();
    render_header();
    open_page(0);
}

void ExpeditionJournal::set_preview_resources(cards::HearthstoneJsonCache* art_cache, CardPreview* card_popup,
                                              DeckResolver deck_resolver, CardDataSignals* art_signals) {
    art_cache_ = art_cache;
    card_popup_ = card_popup;
    deck_resolver_ = std::move(deck_resolver);
    art_signals_ = art_signals;
}

// The pointer leads into the map and is good only until set_records takes in other records. If two
// records have the same id, the later one is found.
const Value* ExpeditionJournal::record_by_id(const std::string& id) const {
    const auto found = record_by_id_.find(id);
    return found == record_by_id_.end() ? nullptr : &found->second;
}

// Returns true when the selected day is not the one from before, also when it became none. New
// records are stored first, then filtered by period, then grouped. A selected day that still
// exists is kept along with its page; otherwise the first group is chosen.
bool ExpeditionJournal::set_records(std::span<const Value> records, const store::ExcludedIds& excluded) {
    const bool same_records = journal_same_records(records, records_.records());
    if (!same_records) {
        records_.assign(records);
        record_by_id_.clear();
        for (const Value& record : records_.records()) {
            record_by_id_.insert_or_assign(history::field_text(record["id"]), record);
        }
    }
    const std::string window = atlas().time_filter->currentData().toString().toStdString();
    std::vector<Value> inside = records_.inside(window.empty() ? "all" : window);
    // The very records of the period again, with the same exclusions (a
    // filter of the day's matches, the period's own refresh): the days stay.
    if (same_records && excluded == excluded_ && grouped_from_ && journal_same_records(inside, *grouped_from_)) {
        return false;
    }
    groups_ = store::grouped_days(inside);
    grouped_from_ = std::move(inside);
    excluded_ = excluded;

    const std::optional<std::string> before = selected_day_;
    const bool kept = selected_day_ && std::any_of(groups_.begin(), groups_.end(), [this](const store::HistoryDay& day) {
                          return day.first == *selected_day_;
                      });
    if (!kept) selected_day_ = groups_.empty() ? std::nullopt : std::optional<std::string>(groups_.front().first);
    const bool changed = before != selected_day_;
    if (changed) page_index_ = 0;
    render_days();
    render_header();
    return changed;
}

void ExpeditionJournal::time_filter_changed() {
    page_index_ = 0;
    // Copies are passed because set_records may overwrite records_ and excluded_ while it still
    // reads its arguments.
    const std::vector<Value> kept(records_.records().begin(), records_.records().end());
    const store::ExcludedIds excluded = excluded_;
    set_records(kept, excluded);
    Q_EMIT filters_changed();
}

// The span looks into groups_, so it must not be held across a set_records call. It is empty when
// no day is selected.
std::span<const Value> ExpeditionJournal::selected_rows() const {
    if (!selected_day_) return {};
    for (const store::HistoryDay& day : groups_) {
        if (day.first == *selected_day_) return day.second;
    }
    return {};
}

// The result and rank filters are read by their visible text, not by item data as the period is,
// so a changed caption also changes what filter_session_records receives.
std::vector<Value> ExpeditionJournal::filtered_records() const {
    const HistoryLayout& parts = atlas();
    return store::filter_session_records(selected_rows(), parts.result_filter->currentText().toStdString(),
                                         parts.rank_filter->currentText().toStdString());
}

// Has two ways: when the days differ from those shown by selection alone, it just moves the check
// marks; otherwise it rebuilds the list around the buttons it can keep. An empty list is always
// rebuilt, because its caption depends on whether there are any records at all.
void ExpeditionJournal::render_days() {
    HistoryLayout& parts = atlas();
    std::vector<history::SessionDayModel> days =
        history::HistoryViewModelBuilder::session_days(groups_, excluded_, selected_day_.value_or(std::string()));
    // The same days as shown (a filter of the day's matches, a refresh of the
    // same history): only the selection moves. A long history has hundreds of
    // days, each a button with its captions.
    if (!days.empty() && days_shown_ && days_shown_->size() == days.size() &&
        std::equal(days.begin(), days.end(), days_shown_->begin(),
                   [](history::SessionDayModel a, history::SessionDayModel b) {
                       a.selected = b.selected = false;
                       return a == b;
                   })) {
        for (const history::SessionDayModel& day : days) {
            const auto button = day_buttons_.find(day.key);
            if (button != day_buttons_.end() && button->second->isChecked() != day.selected) {
                button->second->setChecked(day.selected);
            }
        }
        days_shown_ = std::move(days);
        return;
    }
    QScrollBar* bar = parts.days_scroll->verticalScrollBar();
    const int scrolled = bar->value();
    // A day shown before that reads as before (another period over the same
    // games) keeps its button; every other item of the list goes.
    std::map<std::string, HistoryDayButton*> kept;
    if (days_shown_) {
        std::map<std::string, history::SessionDayModel> wanted;
        for (history::SessionDayModel day : days) {
            day.selected = false;
            wanted.emplace(day.key, std::move(day));
        }
        for (history::SessionDayModel shown : *days_shown_) {
            shown.selected = false;
            const auto want = wanted.find(shown.key);
            const auto button = day_buttons_.find(shown.key);
            // Take shown days A, B and C against new days B, C and D, where C has a new subtitle:
            // B keeps its button, C and D get new ones and A's goes.
            if (want != wanted.end() && button != day_buttons_.end() && want->second == shown) kept.insert(*button);
        }
    }
    std::set<QWidget*> keep;
    for (const auto& [key, button] : kept) keep.insert(button);
    // Each layout item is deleted, but a kept button only loses its place and is added again
    // below. Spacings have neither widget nor layout and go with their item.
    while (QLayoutItem* item = parts.days_layout->takeAt(0)) {
        if (QWidget* widget = item->widget(); widget != nullptr && !keep.contains(widget)) {
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clear(inner);
        }
        delete item;
    }
    day_buttons_.clear();
    std::optional<std::string> month;
    bool first_month = true;
    for (const history::SessionDayModel& day : days) {
        // The unset month differs from any day's, so the first day always gets a caption. For the
        // months M, M, N the captions come before the first and the third day.
        if (month != day.month) {
            if (!first_month) parts.days_layout->addSpacing(17);
            QLabel* caption = text(expedition_qs(day.month), 10, QStringLiteral("#d1b576"), 600);
            caption->setFixedHeight(14);
            // A caption sits outside the buttons, so it has their side margins of 9 + 6 = 15 as
            // well: 126 + 15 = 141 pixels.
            journal_fit(caption, JOURNAL_DAY_TEXT_ROOM + 15);
            parts.days_layout->addWidget(caption);
            caption->show();
            parts.days_layout->addSpacing(first_month ? 7 : 11);
            first_month = false;
            month = day.month;
        }
        if (const auto reused = kept.find(day.key); reused != kept.end()) {
            HistoryDayButton* button = reused->second;
            if (button->isChecked() != day.selected) button->setChecked(day.selected);
            day_buttons_.emplace(day.key, button);
            parts.days_layout->addWidget(button);
            continue;
        }
        auto* button = new HistoryDayButton();
        button->setCheckable(true);
        button->setChecked(day.selected);
        button->setAccessibleName(expedition_qs(day.title));
        button->setFixedHeight(48);
        button->setObjectName(QStringLiteral("historyDay"));
        button->setCursor(Qt::PointingHandCursor);
        auto* captions = new QVBoxLayout(button);
        captions->setContentsMargins(9, 5, 6, 5);
        captions->setSpacing(2);
        QLabel* title = text(expedition_qs(day.title), 13, QStringLiteral("#e4eaf0"), 600);
        QLabel* subtitle = text(expedition_qs(day.subtitle), 12, QStringLiteral("#a5b5c5"));
        for (QLabel* label : {title, subtitle}) {
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            journal_fit(label, JOURNAL_DAY_TEXT_ROOM);
            captions->addWidget(label);
        }
        const std::string key = day.key;
        connect(button, &QPushButton::clicked, this,
                guarded("ExpeditionJournal.day", [this, key, button] {
                    // A click on the checked button has already unchecked it, and open_day ignores
                    // the day that is selected, so the mark is set again here. For another day
                    // open_day sets the marks.
                    if (selected_day_ == key) button->setChecked(true);
                    open_day(key);
                }));
        day_buttons_.emplace(key, button);
        parts.days_layout->addWidget(button);
        // Shown at once, not on the next turn of the event loop, so that the
        // day list is complete as soon as it is rendered.
        button->show();
    }
    if (days.empty()) {
        QLabel* empty =
            text(expedition_qs(history::HistoryViewModelBuilder::session_empty(!records_.records().empty())), 14,
                 QStringLiteral("#a5b5c5"));
        empty->setWordWrap(true);
        parts.days_layout->addWidget(empty);
        empty->show();
    }
    parts.days_layout->addStretch(1);
    // Tab reads the kept and the new buttons in the list's order.
    if (!kept.empty()) {
        QWidget* previous = nullptr;
        for (const history::SessionDayModel& day : days) {
            HistoryDayButton* button = day_buttons_.at(day.key);
            if (previous != nullptr) QWidget::setTabOrder(previous, button);
            previous = button;
        }
    }
    bar->setValue(scrolled);
    days_shown_ = std::move(days);
}

// The header is built from all rows of the selected day, so the result and rank filters do not
// change the tally.
void ExpeditionJournal::render_header() {
    HistoryLayout& parts = atlas();
    const history::SessionHeaderModel header = history::HistoryViewModelBuilder::session_header(
        selected_rows(), excluded_, selected_day_.value_or(std::string()), !records_.records().empty());
    parts.title->setText(expedition_qs(header.title));
    parts.context->setText(expedition_qs(header.context));
    parts.tally->setText(expedition_qs(header.tally));
    parts.summary_note->setText(expedition_qs(header.summary));
}

// Ignores an unknown day and the one already selected. The cards are not touched here and stay
// until set_entries is called; day_changed goes out last, when selection, page and header are set.
void ExpeditionJournal::open_day(const std::string& key) {
    const bool known = std::any_of(groups_.begin(), groups_.end(),
                                   [&key](const store::HistoryDay& day) { return day.first == key; });
    if (!known || selected_day_ == key) return;
    selected_day_ = key;
    page_index_ = 0;
    // The selected flags in days_shown_ stay old, which render_days allows for: it ignores them
    // when it compares and reads the buttons' own state.
    for (const auto& [day, button] : day_buttons_) button->setChecked(day == key);
    render_header();
    Q_EMIT day_changed(expedition_qs(key));
}

// Swaps the list of matches with as few new cards as possible. The old models are compared first,
// then the layout is emptied and the kept cards are put back, then models and icons are replaced,
// and open_page last makes the cards still missing. The order matters, because the pointers in
// before lead into entry_models_.
void ExpeditionJournal::render_entries(std::span<const history::HistoryEncounterModel> models, QTableWidget* table) {
    HistoryLayout& parts = atlas();
    std::vector<std::string> ids;
    ids.reserve(models.size());
    for (const history::HistoryEncounterModel& model : models) ids.push_back(model.identity);
    // The same matches in the same order keep the reader's page, for example after an exclusion
    // was toggled; any other list starts at the first page.
    if (ids != entry_ids_) page_index_ = 0;
    entry_ids_ = std::move(ids);

    // A card of the page about to be shown whose match reads as before is
    // kept as it is, whether in the list or put aside by an earlier filter or
    // page; every other card of the list is put aside, and the page's missing
    // ones are made when it opens.
    std::map<std::string, const history::HistoryEncounterModel*> before;
    for (const history::HistoryEncounterModel& model : entry_models_) before.emplace(model.identity, &model);
    const history::HistoryPaginationModel next = history::HistoryViewModelBuilder::session_pagination(
        static_cast<std::int64_t>(entry_ids_.size()), page_index_, page_size());
    std::map<std::string, Encounter*> kept;
    for (std::int64_t at = std::max<std::int64_t>(0, next.start);
         at < next.stop && at < static_cast<std::int64_t>(models.size()); ++at) {
        const history::HistoryEncounterModel& model = models[static_cast<std::size_t>(at)];
        const auto card = entry_widgets_.find(model.identity);
        const auto shown = before.find(model.identity);
        if (card != entry_widgets_.end() && shown != before.end() && *shown->second == model) {
            kept.insert(*card);
        } else if (card == entry_widgets_.end()) {
            // A card in the list whose model has changed is not replaced here. It is put aside
            // below; when open_page asks for it, take_spare rejects it and make_entry builds a new
            // one.
            if (Encounter* spare = take_spare(model)) kept.emplace(model.identity, spare);
        }
    }
    std::set<QWidget*> keep;
    for (const auto& [identity, card] : kept) keep.insert(card);
    std::map<QWidget*, Encounter*> cards;
    for (const auto& [identity, card] : entry_widgets_) cards.emplace(card, card);
    while (QLayoutItem* item = parts.entries_layout->takeAt(0)) {
        if (QWidget* widget = item->widget(); widget != nullptr && !keep.contains(widget)) {
            if (const auto card = cards.find(widget); card != cards.end()) {
                put_aside(card->second);
            } else {
                widget->hide();
                widget->deleteLater();
            }
        } else if (QLayout* inner = item->layout()) {
            clear(inner);
        }
        delete item;
    }
    entry_widgets_ = std::move(kept);
    for (const std::string& identity : entry_ids_) {
        if (const auto card = entry_widgets_.find(identity); card != entry_widgets_.end()) {
            // Added in match order, which place_entry relies on when it counts the cards before a
            // position.
            parts.entries_layout->addWidget(card->second);
        }
    }
    entry_models_.assign(models.begin(), models.end());
    // The class icons are taken now: the table may be refilled before a
    // later page's cards are made.
    entry_icons_.clear();
    entry_icons_.reserve(models.size());
    for (std::size_t i = 0; i < models.size(); ++i) {
        const auto row = static_cast<int>(i);
        const auto icon_of = [table, row](int column) {
            // Row i of the table must belong to model i. A missing table, row or item gives an
            // empty icon, so there is still one pair for each model.
            if (table == nullptr || row >= table->rowCount()) return QIcon();
            const QTableWidgetItem* item = table->item(row, column);
            return item != nullptr ? item->icon() : QIcon();
        };
        entry_icons_.emplace_back(icon_of(1), icon_of(2));
    }
    if (models.empty()) {
        QLabel* empty = text(expedition_qs(history::HistoryViewModelBuilder::entries_empty(!records_.records().empty())), 16,
                             QStringLiteral("#a5b5c5"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        parts.entries_layout->addWidget(empty);
        empty->show();
    }
    parts.entries_layout->addStretch(1);
    open_page(page_index_);
}

// position must lie inside entry_models_ and entry_icons_, which render_entries fills to the same
// length. place_entry puts the new card into the layout and into entry_widgets_; showing it is
// left to open_page.
Encounter* ExpeditionJournal::make_entry(std::size_t position) {
    HistoryLayout& parts = atlas();
    const history::HistoryEncounterModel& model = entry_models_[position];
    auto* card = new Encounter(model.identity, parts.entries_scroll->widget());
    card->configure(model, entry_icons_[position].first, entry_icons_[position].second,
                    rank_badge(model.rank_art.first, model.rank_art.second), this);
    card->setAccessibleName(expedition_qs(model.accessible_name));

    QAction* action = card->menu()->addAction(expedition_qs(model.action));
    action->setCheckable(true);
    // Checked before the signal is connected, so the initial state is not reported as a change of
    // exclusion.
    action->setChecked(model.excluded);
    action->setToolTip(expedition_qs(model.action_tooltip));
    const QString id = expedition_qs(model.identity);
    connect(action, &QAction::toggled, this,
            guarded("ExpeditionJournal.exclude", [this, id](bool on) { Q_EMIT exclusion_changed(id, on); }));

    const std::string identity = model.identity;
    connect(card->summary()->toggle(), &QToolButton::toggled, this,
            guarded("ExpeditionJournal.expanded", [this, identity](bool on) {
                if (on) {
                    expanded_ids_.insert(identity);
                } else {
                    expanded_ids_.erase(identity);
                }
            }));
    // expanded_ids_ outlives the cards, so a match left open is open again on a new card. If this
    // sends toggled, the handler just inserts an id that is already there.
    if (expanded_ids_.contains(identity)) card->set_expanded(true);
    place_entry(position, card);
    return card;
}

// Counts the cards that exist before the position, as many matches may have none yet. With matches
// a, b, c, d and cards for a and d, c goes to index 1, between them. The match must not have a
// card yet, since emplace would keep the old entry.
void ExpeditionJournal::place_entry(std::size_t position, Encounter* card) {
    int at = 0;
    for (std::size_t before = 0; before < position; ++before) {
        if (entry_widgets_.contains(entry_ids_[before])) ++at;
    }
    atlas().entries_layout->insertWidget(at, card);
    entry_widgets_.emplace(entry_ids_[position], card);
}

Encounter* ExpeditionJournal::take_spare(const history::HistoryEncounterModel& model) {
    const auto found = std::find_if(spare_entries_.begin(), spare_entries_.end(), [&model](const Encounter* card) {
        return card->identity() == model.identity;
    });
    if (found == spare_entries_.end()) return nullptr;
    Encounter* card = *found;
    // The card leaves the spares whether or not it fits; one that does not is deleted, so it is
    // not found again.
    spare_entries_.erase(found);
    // Its menu and its details as well must read as they would on a new card.
    const QList<QAction*> actions = card->menu()->actions();
    const bool same_menu = actions.size() == 1 && actions.front()->isChecked() == model.excluded;
    if (card->model() == model && same_menu && card->expanded() == expanded_ids_.contains(model.identity)) return card;
    card->deleteLater();
    return nullptr;
}

// The caller takes the card out of the layout and out of entry_widgets_. Once there are more than
// SPARE_ENTRIES, the one put aside longest ago is deleted.
void ExpeditionJournal::put_aside(Encounter* card) {
    card->hide();
    spare_entries_.push_back(card);
    if (spare_entries_.size() > SPARE_ENTRIES) {
        spare_entries_.front()->deleteLater();
        spare_entries_.erase(spare_entries_.begin());
    }
}

// The index the model returns becomes page_index_, not the one asked for. Cards of other pages are
// hidden, not removed, so paging back needs no rebuild.
void ExpeditionJournal::open_page(int index) {
    HistoryLayout& parts = atlas();
    const history::HistoryPaginationModel page = history::HistoryViewModelBuilder::session_pagination(
        static_cast<std::int64_t>(entry_ids_.size()), index, page_size());
    page_index_ = static_cast<int>(page.index);
    // Cards are made when their page is first shown: a day of many matches
    // shows five at a time.
    for (std::size_t position = 0; position < entry_ids_.size(); ++position) {
        const auto at = static_cast<std::int64_t>(position);
        // stop is exclusive: with start 5 and stop 10 the matches at 5 to 9 are shown.
        const bool shown = page.start <= at && at < page.stop;
        auto found = entry_widgets_.find(entry_ids_[position]);
        if (found == entry_widgets_.end()) {
            if (!shown || position >= entry_models_.size()) continue;
            Encounter* card = take_spare(entry_models_[position]);
            if (card != nullptr) {
                place_entry(position, card);
            } else {
                card = make_entry(position);
            }
            card->show();
            continue;
        }
        found->second->setVisible(shown);
    }
    parts.match_count->setText(expedition_qs(page.count));
    parts.page_label->setText(expedition_qs(page.label));
    parts.previous_button->setVisible(page.previous_enabled);
    parts.previous_button->setEnabled(page.previous_enabled);
    parts.next_button->setVisible(page.next_enabled);
    parts.next_button->setEnabled(page.next_enabled);
    parts.entries_scroll->verticalScrollBar()->setValue(0);
}

void ExpeditionJournal::set_entries(std::span<const Value> records, QTableWidget* table,
                                    const std::optional<std::vector<history::HistoryEncounterModel>>& models) {
    if (models) {
        std::vector<std::string> given;
        for (const history::HistoryEncounterModel& model : *models) given.push_back(model.identity);
        std::vector<std::string> wanted;
        for (const Value& record : records) wanted.push_back(history::field_text(record["id"]));
        // The models must name the same matches in the same order as the records. The throw comes
        // before any rendering, so the journal still shows its former list.
        if (given != wanted) throw ValueError(std::string(ENCOUNTER_MODELS_DIFFER));
        render_entries(*models, table);
        return;
    }
    std::vector<history::HistoryEncounterModel> built;
    built.reserve(records.size());
    // Without given models they are built from the table, whose row i must show record i. Texts
    // and tool tips of columns 0 to 4 are copied, and an absent table, row or item leaves its
    // entries untouched.
    for (std::size_t i = 0; i < records.size(); ++i) {
        history::HistoryCells cells;
        history::HistoryCells tips;
        for (int column = 0; column < 5; ++column) {
            const QTableWidgetItem* item =
                table != nullptr && static_cast<int>(i) < table->rowCount() ? table->item(static_cast<int>(i), column)
                                                                             : nullptr;
            if (item == nullptr) continue;
            cells[static_cast<std::size_t>(column)] = item->text().toStdString();
            tips[static_cast<std::size_t>(column)] = item->toolTip().toStdString();
        }
        built.push_back(history::HistoryViewModelBuilder::encounter(records[i], cells, tips, excluded_));
    }
    render_entries(built, table);
}

}  // namespace lorvane::ui
