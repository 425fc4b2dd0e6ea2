/*
 * Draws a matchup matrix with a framed page around it, a focus line and timeline for the cell in
 * focus, and a dialog that picks which decks and opponents the axes show. Rows handed in become a
 * presentation, the presentation and the axes become the matrix, and the matrix's current cell
 * then drives the focus line and timeline. While the matrix is hidden within the ledger a refill
 * is only marked as pending; it runs when the matrix is shown or when a method that depends on it
 * settles first. The remembered pair of names carries the focus from one refill to the next.
 */
#include "ui/catalog/ledger/matchup_ledger.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/settings/client_settings.h"
#include "features/catalog/ledger/ledger_texts.h"
#include "features/history/recorded_geometry.h"
#include "store/persistent_data.h"
#include "ui/canvas/window_geometry.h"
#include "ui/core/slot_guard.h"
#include "ui/history/recorded/recorded_matrix.h"
#include "ui/history/recorded/recorded_timeline.h"
#include "ui/shell/widget_factory.h"

namespace lorvane::ui {

namespace {

// Converts by explicit length, so the view needs no terminating zero.
QString ledger_qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// With the margin on both sides, the spine leaves 162 - 2 * 18 = 126 px for its text.
constexpr int MATCHUP_LEDGER_SPINE_WIDTH = 162;
constexpr int MATCHUP_LEDGER_SPINE_MARGIN = 18;
constexpr int MATCHUP_LEDGER_SPINE_TITLE_PX = 24;

// The spine title is two lines of Georgia 24 px. Where the serif that stands
// in for Georgia is wider, the size comes down until each line fits, so the
// title still reads as its two lines rather than wrapping word by word.
void ledger_fit_spine_title(QLabel& title, int room) {
    // Measures with a font built here rather than the label's own, so the result does not depend
    // on whether the style sheet has been applied to the label yet.
    QFont font(QStringLiteral("Georgia"));
    font.setPixelSize(MATCHUP_LEDGER_SPINE_TITLE_PX);
    const QFontMetricsF metrics(font);
    double widest = 0;
    // Each line is measured alone because the advance of the whole text would ignore the line
    // break and come out far too wide.
    for (const QString& line : title.text().split(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    if (widest <= room) return;
    // Scales the size by room over width and rounds down, so that rounding cannot push the line
    // past the room again. With room 126 and a widest line of 150 px, 24 * 126 / 150 = 20.16 gives
    // 20 px. Below 12 px the title stops shrinking, even if it then wraps.
    const int px = std::max(12, static_cast<int>(std::floor(MATCHUP_LEDGER_SPINE_TITLE_PX * room / widest)));
    // A sheet set on the label itself wins over the ledger's 24 px rule, while the family and
    // colour still come from the ledger's sheet.
    title.setStyleSheet(QStringLiteral("QLabel{font-size:%1px;}").arg(px));
}

// The face's one style sheet.
constexpr const char* MATCHUP_LEDGER_STYLE =
    "QWidget#matchupLedger{background:#102333;color:#e9e3d4;}"
    "QFrame#ledgerPage{background:#102333;border:1px solid #796743;}"
    "QFrame#ledgerSpine{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #0d1c29,stop:0.95 #1b3040,"
    "stop:1 #0d1c29);border:none;border-right:1px solid #827047;}"
    "QLabel{color:#e9e3d4;background:transparent;}"
    "QLabel#ledgerHeading{font-family:Georgia;font-size:30px;color:#efd8a6;}"
    "QLabel#ledgerSpineTitle{font-family:Georgia;font-size:24px;color:#efd8a6;}"
    "QLabel#ledgerEyebrow{font-size:10px;color:#d8b97d;letter-spacing:1px;}"
    "QLabel#ledgerQuote{font-family:Georgia;font-style:italic;font-size:14px;color:#cfc5ae;}"
    "QLabel#ledgerLegend{font-size:10px;color:#aebbc3;}"
    "QLabel#ledgerFocusCaption{font-family:Georgia;font-size:18px;color:#eed8a9;}"
    "QLabel#ledgerTimelineTitle{font-size:11px;color:#cab78f;}"
    "QLabel#ledgerNotice{background:#302b21;border:1px solid #8d7648;color:#f0d6a3;padding:12px;font-size:12px;}"
    "QFrame#ledgerRule{background:#66593f;border:none;}"
    "QComboBox,QLineEdit{background:#13283a;border:1px solid #665e48;border-radius:3px;color:#e1e6e7;"
    "padding:3px 6px;}"
    "QPushButton{background:#1b3041;border:1px solid #77643e;border-radius:4px;color:#ead5a9;padding:5px 12px;}"
    "QPushButton:hover{background:#2c4151;border-color:#b59a60;}"
    "QPushButton#primary{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #cfb476,stop:1 #a4884e);"
    "color:#171e24;border-color:#e1c58c;}"
    "QListWidget{background:#122636;color:#e5dfcd;border:1px solid #665e48;}"
    "QScrollBar:vertical{width:7px;background:transparent;}"
    "QScrollBar:horizontal{height:7px;background:transparent;}"
    "QScrollBar::handle{background:#516471;border-radius:3px;}"
    "QScrollBar::add-line,QScrollBar::sub-line{width:0px;height:0px;}";

// Keeps two cases apart: no list at all becomes null, while a list without names becomes an empty
// list. Callers rely on this to hand an axis back in the state it was in.
Value ledger_names_value(const std::optional<std::vector<std::string>>& names) {
    if (!names) return Value();
    Value::Items items;
    for (const std::string& name : *names) items.emplace_back(name);
    return Value::list(std::move(items));
}

}  // namespace

// ---- the axis chooser ----

AxisChooser::AxisChooser(const std::vector<std::pair<std::string, bool>>& options, int axis, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ledgerAxisChooser"));
    setWindowTitle(ledger_qt(axis == 0 ? catalog::AXIS_CHOOSER_DECKS_TITLE : catalog::AXIS_CHOOSER_OPPONENTS_TITLE));
    setModal(true);
    resize(420, 550);
    // The shared sheet colours its backgrounds by object name, and none of those names is the
    // dialog's, so the dialog adds a rule for itself.
    setStyleSheet(QString::fromLatin1(MATCHUP_LEDGER_STYLE) +
                  QStringLiteral("QDialog#ledgerAxisChooser{background:#102333;color:#e9e3d4;}"));
    auto* layout = new QVBoxLayout(this);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(ledger_qt(catalog::AXIS_CHOOSER_SEARCH));
    search_->setAccessibleName(ledger_qt(catalog::AXIS_CHOOSER_SEARCH));
    search_->setClearButtonEnabled(true);
    layout->addWidget(search_);
    list_ = new QListWidget(this);
    list_->setAccessibleName(windowTitle());
    for (const auto& [name, ticked] : options) {
        auto* item = new QListWidgetItem(QString::fromStdString(name), list_);
        // The check box is what counts as a choice; selecting a row only highlights it and has no
        // effect on the result.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
    layout->addWidget(list_, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    cancel_ = buttons->button(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, guarded("AxisChooser.ok", [this] { accept(); }));
    connect(buttons, &QDialogButtonBox::rejected, this, guarded("AxisChooser.cancel", [this] { reject(); }));
    connect(search_, &QLineEdit::textChanged, this,
            guarded("AxisChooser.search", [this](const QString& value) { filter(value); }));
}

// Reads the check marks of all rows, including those the search has hidden, so narrowing the list
// never drops an earlier tick. Names come back in list order, and the result is empty when nothing
// is ticked.
std::vector<std::string> AxisChooser::chosen() const {
    std::vector<std::string> names;
    for (int i = 0; i < list_->count(); ++i) {
        const QListWidgetItem* item = list_->item(i);
        if (item->checkState() == Qt::Checked) names.push_back(item->text().toStdString());
    }
    return names;
}

// Hides rows whose name lacks the text, ignoring case, and leaves their check marks alone. An
// empty text is contained in every name, so clearing the search brings all rows back.
void AxisChooser::filter(const QString& text) {
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        item->setHidden(!item->text().contains(text, Qt::CaseInsensitive));
    }
}

// ---- the ledger ----

MatchupLedger::MatchupLedger(std::shared_ptr<store::PersistentDataManager> store, std::string key, bool global_mode,
                             QWidget* parent)
    : QWidget(parent), store_(std::move(store)), key_(std::move(key)), global_mode_(global_mode) {
    // The style sheet selects the ledger by this name; changing one without the other loses the
    // background.
    setObjectName(QStringLiteral("matchupLedger"));
    // A plain QWidget subclass does not paint a style sheet background unless this attribute is
    // set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromLatin1(MATCHUP_LEDGER_STYLE));
    if (store_) cache_ = engine::settings_cache(*store_);
    // Running the dialog goes through a replaceable function, so a caller can answer the chooser
    // without a modal loop.
    dialog_runner = [](QDialog& dialog) { return dialog.exec(); };
    // Must come before the face is built, which copies the axes into the new matrix.
    read_axes();
    build_face();
}

MatchupLedger::~MatchupLedger() = default;

// Labels start as children of the ledger; adding them to the spine's or page's layout moves them
// under that frame.
QLabel* MatchupLedger::text(const QString& value, const QString& style) { return label(value, style, this); }

// Builds the widgets once, top to bottom, in the order they are added to the layouts. The texts
// that differ between the global and the personal ledger come from one table chosen by the mode.
void MatchupLedger::build_face() {
    const catalog::LedgerFaceTexts& texts = catalog::ledger_face_texts(global_mode_);
    root_ = new QHBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);

    spine_ = new QFrame(this);
    spine_->setObjectName(QStringLiteral("ledgerSpine"));
    spine_->setFixedWidth(MATCHUP_LEDGER_SPINE_WIDTH);
    auto* spine = new QVBoxLayout(spine_);
    spine->setContentsMargins(MATCHUP_LEDGER_SPINE_MARGIN, 30, MATCHUP_LEDGER_SPINE_MARGIN, 22);
    spine->setSpacing(18);
    spine->addWidget(text(ledger_qt(catalog::LEDGER_SPINE_EYEBROW), QStringLiteral("ledgerEyebrow")));
    QLabel* spine_title = text(ledger_qt(catalog::LEDGER_SPINE_TITLE), QStringLiteral("ledgerSpineTitle"));
    ledger_fit_spine_title(*spine_title, MATCHUP_LEDGER_SPINE_WIDTH - 2 * MATCHUP_LEDGER_SPINE_MARGIN);
    spine->addWidget(spine_title);
    spine->addWidget(text(ledger_qt(texts.source_caption), QStringLiteral("ledgerEyebrow")));
    std::string chapters(catalog::LEDGER_CHAPTER_ONE);
    chapters.append("\n\n").append(catalog::LEDGER_CHAPTER_TWO).append("\n\n");
    chapters.append(catalog::LEDGER_CHAPTER_THREE_PREFIX).append(texts.third_chapter);
    spine->addWidget(text(QString::fromStdString(chapters), QStringLiteral("ledgerChapters")));
    spine->addStretch(1);
    spine->addWidget(text(ledger_qt(catalog::LEDGER_SPINE_FOOT), QStringLiteral("ledgerEyebrow")));
    root_->addWidget(spine_);

    page_ = new QFrame(this);
    page_->setObjectName(QStringLiteral("ledgerPage"));
    auto* page = new QVBoxLayout(page_);
    page->setContentsMargins(24, 20, 24, 17);
    page->setSpacing(9);
    eyebrow_ = text(ledger_qt(texts.page_eyebrow), QStringLiteral("ledgerEyebrow"));
    heading_ = text(ledger_qt(texts.heading), QStringLiteral("ledgerHeading"));
    quote_ = text(ledger_qt(texts.quote), QStringLiteral("ledgerQuote"));
    rule_ = new QFrame(page_);
    rule_->setObjectName(QStringLiteral("ledgerRule"));
    rule_->setFixedHeight(1);
    for (QWidget* widget : {static_cast<QWidget*>(eyebrow_), static_cast<QWidget*>(heading_),
                            static_cast<QWidget*>(quote_), static_cast<QWidget*>(rule_)})
        page->addWidget(widget);
    controls_ = new QHBoxLayout();
    controls_->setSpacing(10);
    page->addLayout(controls_);
    // Hidden from the start, so the empty notice takes no room in the page layout.
    notice_ = text({}, QStringLiteral("ledgerNotice"));
    notice_->hide();
    page->addWidget(notice_);

    axis_row_ = new QWidget(page_);
    auto* axis_row = new QHBoxLayout(axis_row_);
    axis_row->setContentsMargins(0, 0, 0, 0);
    axis_row->setSpacing(10);
    // The numbers passed to the chooser are the axis indices used throughout: 0 for decks, 1 for
    // opponents.
    decks_button_ = button(ledger_qt(catalog::LEDGER_MY_DECKS), [this] { choose_axis(0); }, true, axis_row_);
    opponents_button_ = button(ledger_qt(catalog::LEDGER_OPPONENTS), [this] { choose_axis(1); }, false, axis_row_);
    show_all_button_ = button(ledger_qt(catalog::LEDGER_SHOW_ALL), [this] { show_all(); }, false, axis_row_);
    for (QPushButton* action : {decks_button_, opponents_button_, show_all_button_}) {
        action->setAccessibleName(action->text());
        axis_row->addWidget(action);
    }
    axis_row->addStretch(1);
    page->addWidget(axis_row_);
    summary_ = text(ledger_qt(catalog::LEDGER_SUMMARY_INITIAL), QStringLiteral("ledgerSummary"));
    page->addWidget(summary_);

    matrix_tabs_ = new QTabWidget(page_);
    // The matrix is the one tab added here, so a tab bar would show nothing to choose.
    matrix_tabs_->tabBar()->hide();
    matrix_tabs_->setDocumentMode(true);
    matrix_ = new LedgerMatrix(matrix_tabs_);
    matrix_->setAccessibleName(QStringLiteral("Matchup ledger"));
    matrix_->axes = axes_;
    matrix_tabs_->addTab(matrix_, QStringLiteral("Matchups"));
    // The ledger watches the matrix for its show event, which is when a postponed fill has to run.
    matrix_->installEventFilter(this);
    page->addWidget(matrix_tabs_, 1);
    // A payload that is not a map means no usable cell, and is passed on as an absent matchup that
    // clears the focus.
    connect(matrix_, &StatsTable::cellSelected, this, guarded("MatchupLedger.cell", [this](const Value& payload) {
                show_matchup(payload.is_map() ? std::optional<Value>(payload) : std::nullopt);
            }));

    legend_ = text(ledger_qt(catalog::LEDGER_LEGEND), QStringLiteral("ledgerLegend"));
    page->addWidget(legend_);
    focus_row_ = new QWidget(page_);
    auto* focus_row = new QHBoxLayout(focus_row_);
    focus_row->setContentsMargins(0, 0, 0, 0);
    focus_row->setSpacing(12);
    focus_caption_ = label(ledger_qt(catalog::LEDGER_FOCUS_INITIAL), QStringLiteral("ledgerFocusCaption"), focus_row_);
    focus_result_ = label({}, QStringLiteral("ledgerFocusResult"), focus_row_);
    focus_row->addWidget(focus_caption_, 1);
    focus_row->addWidget(focus_result_, 1);
    page->addWidget(focus_row_);
    timeline_title_ = text(ledger_qt(texts.timeline_title), QStringLiteral("ledgerTimelineTitle"));
    page->addWidget(timeline_title_);
    timeline_ = new LedgerTimeline(page_);
    timeline_->setMaximumHeight(130);
    timeline_->setMinimumHeight(96);
    timeline_->set_points({}, std::string(texts.timeline_mode));
    page->addWidget(timeline_);
    root_->addWidget(page_, 1);
}

// Loads the axes stored under the current key. Without a settings cache there is nothing to read
// and both axes go back to their default state.
void MatchupLedger::read_axes() {
    if (!cache_) {
        axes_ = {};
        return;
    }
    const engine::LedgerAxesSettings stored = engine::ClientSettingsRepository(*cache_).ledger_axes(key_);
    axes_ = {stored.decks(), stored.opponents()};
}

// Takes both axes together, so a caller changing one must pass the other along. The ledger adopts
// the cleaned lists that come back rather than its arguments, keeping what it shows equal to what
// was stored. Without a cache the same cleaning applies, but the choice lasts only as long as the
// ledger or until the axes are read again.
void MatchupLedger::save_axes(const Value& decks, const Value& opponents) {
    if (!cache_) {
        const engine::LedgerAxesSettings cleaned = engine::ClientSettingsValidator::ledger_axes(
            Value::map({{"decks", decks}, {"opponents", opponents}}));
        axes_ = {cleaned.decks(), cleaned.opponents()};
        return;
    }
    const engine::LedgerAxesSettings saved =
        engine::ClientSettingsRepository(*cache_).save_ledger_axes(key_, decks, opponents);
    axes_ = {saved.decks(), saved.opponents()};
}

// Switches to the axes stored under another key and forgets the focused pair. It does not redraw,
// so the matrix shows the new axes only at the next fill.
void MatchupLedger::set_scope(const std::string& key) {
    if (key == key_) return;
    // Runs before the key changes, so a pending fill still uses the axes it was requested with. It
    // also has to precede the reset below, because a fill can set the selection again.
    settle();
    key_ = key;
    read_axes();
    selection_.reset();
}

void MatchupLedger::set_rows(engine::ResultRows rows, std::vector<std::string> catalog, TimelineProvider provider,
                             std::shared_ptr<const history::RecordedPresentation> presentation) {
    rows_ = std::move(rows);
    catalog_ = std::move(catalog);
    // A ready presentation spares computing one here; otherwise it is derived from the rows stored
    // just above, so that assignment must come first.
    presentation_ = presentation != nullptr ? std::move(presentation) : history::recorded_presentation(rows_);
    // An empty provider keeps the previous one, so new rows can be set without repeating it.
    if (provider) provider_ = std::move(provider);
    redraw();
}

// Tests visibility relative to the ledger, so a ledger that is not on screen yet still fills at
// once; only a matrix hidden inside it is postponed. Several redraws while hidden collapse into a
// single fill.
void MatchupLedger::redraw() {
    if (!matrix_->isVisibleTo(this)) {
        fill_pending_ = true;
        return;
    }
    fill();
}

// Brings a postponed fill up to date even though the matrix is still hidden. It is const so that
// const readers can call it, hence the cast; the fill does change the ledger's state.
void MatchupLedger::settle() const {
    if (fill_pending_) const_cast<MatchupLedger*>(this)->fill();
}

bool MatchupLedger::eventFilter(QObject* watched, QEvent* event) {
    if (watched == matrix_ && event->type() == QEvent::Show && fill_pending_) {
        auto body = [this] { fill(); };
        run_guarded("MatchupLedger.shown", body);
    }
    // The event is passed on rather than consumed, so the matrix still handles its own showing.
    return QWidget::eventFilter(watched, event);
}

void MatchupLedger::fill() {
    // Cleared first because the fill ends in show_matchup, which settles; with the flag still set
    // the two would call each other without end.
    fill_pending_ = false;
    if (!presentation_) presentation_ = history::recorded_presentation(rows_);
    const history::RecordedMatrixModel model = [&] {
        const StallNote note("ledger matrix model");
        return history::recorded_matrix_model(*presentation_, axes_, true);
    }();
    matrix_->axes = axes_;
    bool restored = false;
    table_refresh(*matrix_, [&] {
        const StallNote note("ledger matrix table");
        matrix_->set_matrix_model(model, presentation_);
        // Drops the current cell left from the previous content, so that afterwards it is either
        // the remembered pair or the fallback.
        matrix_->setCurrentItem(nullptr);
        if (selection_) {
            // Looks the pair up by its names, not its position, since new rows or axes can move
            // it: a pair once at row 2, column 1 is found again at row 0, column 3. The loops stop
            // at the first match.
            for (int r = 0; r < matrix_->rowCount() && !restored; ++r) {
                for (int c = 0; c < matrix_->columnCount() && !restored; ++c) {
                    const QTableWidgetItem* cell = matrix_->item(r, c);
                    const Value payload = cell != nullptr ? cell->data(STAT_ROLE).value<Value>() : Value();
                    if (payload["deck"] == Value(selection_->first) && payload["opponent"] == Value(selection_->second)) {
                        matrix_->setCurrentCell(r, c);
                        restored = true;
                    }
                }
            }
        }
        // If the pair is gone, or none was remembered, the top left cell takes the focus. An empty
        // matrix keeps no current cell.
        if (!restored && matrix_->rowCount() > 0 && matrix_->columnCount() > 0) matrix_->setCurrentCell(0, 0);
    });
    const QTableWidgetItem* current = matrix_->currentItem();
    const Value payload = current != nullptr ? current->data(STAT_ROLE).value<Value>() : Value();
    const StallNote note("ledger focus");
    // Called directly, so the focus line and timeline match the rebuilt matrix whether or not a
    // cell signal arrived. With no current cell it clears them.
    show_matchup(payload.is_map() ? std::optional<Value>(payload) : std::nullopt);
}

void MatchupLedger::show_matchup(const std::optional<Value>& payload) {
    // A pending fill shows its own current cell, so it has to finish first; otherwise it would
    // later overwrite the matchup asked for here.
    settle();
    std::optional<history::RecordedCellPayload> cell;
    // Both names must be strings; a payload lacking either is treated like no payload.
    if (payload && (*payload)["deck"].is_string() && (*payload)["opponent"].is_string()) {
        cell = history::RecordedCellPayload{(*payload)["deck"].as_string(), (*payload)["opponent"].as_string(),
                                            history::recorded_payload_row(*payload)};
    }
    const history::RecordedFocusModel focus = history::recorded_focus_model(cell);
    focus_caption_->setText(QString::fromStdString(focus.focus));
    focus_result_->setText(QString::fromStdString(focus.result));
    const std::string mode(catalog::ledger_face_texts(global_mode_).timeline_mode);
    // The timeline is emptied but the remembered pair is kept, so a later fill can still restore
    // it once its cell is back.
    if (!focus.selection) {
        timeline_->set_model(history::recorded_timeline_model({}, mode));
        return;
    }
    selection_ = focus.selection;
    std::vector<history::RecordedTimelinePoint> points;
    // Without a provider the points stay empty and the timeline is drawn without data.
    if (provider_) points = provider_(selection_->first, selection_->second);
    timeline_->set_model(history::recorded_timeline_model(points, mode));
}

// Opens the chooser for one axis and applies the result when it is accepted. Settling first lets
// the options come from the same state as the matrix.
void MatchupLedger::choose_axis(int axis) {
    settle();
    if (!presentation_) presentation_ = history::recorded_presentation(rows_);
    const std::vector<std::pair<std::string, bool>> options =
        history::recorded_axis_options(*presentation_, catalog_, axes_, axis);
    AxisChooser chooser(options, axis, native_dialog_parent(this));
    // Any other outcome leaves the axes, the stored settings and the matrix as they were.
    if (dialog_runner(chooser) != QDialog::Accepted) return;
    std::vector<std::string> chosen = chooser.chosen();
    if (axis == 0) {
        // Only the chosen axis changes; the other goes back in as it stands, null included.
        // Accepting with nothing ticked passes an empty list, not null.
        save_axes(ledger_names_value(chosen), ledger_names_value(axes_.second));
    } else {
        save_axes(ledger_names_value(axes_.first), ledger_names_value(chosen));
    }
    redraw();
}

void MatchupLedger::show_all() {
    settle();
    // Null on both axes removes the choice itself, which differs from passing empty lists.
    save_axes(Value(), Value());
    redraw();
}

}  // namespace lorvane::ui
