/*
 * Builds the Match History tab and runs its commands: listing, excluding, deleting, importing,
 * uploading and exporting games. Signals from the widgets go through the command bridge to the
 * methods here, which change the store, call refresh_local on the window and then write a status.
 * refresh_record_list is the centre of the display: it fills the timeline, journal and table from
 * one store snapshot, or waits while the page is covered. Long work goes to the job runner or to
 * an audit lane, and its results are applied in callbacks that first check that the tab still
 * exists. build has to run before the display methods have widgets to work on.
 */
#include "ui/history/match_history_tab.h"

#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>
#include <string_view>
#include <utility>

#include "account/server/api.h"
#include "account/session/account_state_store.h"
#include "base/error.h"
#include "cards/decks/deck_tools.h"
#include "cards/decks/representative_decks.h"
#include "contract/clock.h"
#include "contract/regions.h"
#include "engine/settings/client_settings.h"
#include "features/fealt/page/fealt_deck_visual.h"
#include "features/history/field_text.h"
#include "features/history/history_tab.h"
#include "features/history/history_view_model.h"
#include "features/history/import_audit_view_model.h"
#include "features/onboarding/onboarding_flow.h"
#include "features/shell/job_runner.h"
#include "runtime/page_queries.h"
#include "store/database/exclusion_repository.h"
#include "store/database/snapshot_repository.h"
#include "store/history/history_query.h"
#include "store/history/history_snapshot.h"
#include "store/imports/tracker_import.h"
#include "store/ordered_command_lane.h"
#include "store/persistent_data.h"
#include "store/uploads/history_upload.h"
#include "store/uploads/history_upload_availability.h"
#include "tracking/recovery/capture_recovery_controller.h"
#include "ui/canvas/window_geometry.h"
#include "ui/core/command_bridge.h"
#include "ui/core/qt_event_loop.h"
#include "ui/core/slot_guard.h"
#include "ui/advisor/card_preview_popup.h"
#include "ui/history/import_debug/import_audit_view.h"
#include "ui/history/journal/history_view.h"
#include "ui/history/match_history_page.h"
#include "ui/history/rank_timeline/rank_timeline_view.h"
#include "ui/history/replays/stream_replays_page.h"
#include "ui/history/scene/history_scene.h"
#include "ui/shell/window.h"
#include "ui/shell/window_commands.h"
#include "ui/widgets/catalog_select.h"
#include "ui/widgets/tab_pages.h"

namespace lorvane::ui {

namespace {

QString tab_qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Shows the history's questions, notices and save dialog as modal Qt dialogs. The window is held
// weakly, so once it is destroyed a dialog gets no parent instead of a dangling one.
class QtHistoryDialogs final : public HistoryDialogs {
public:
    explicit QtHistoryDialogs(QWidget& window) : window_(&window) {}

    // Gives true only for an explicit Yes. No is the default button, so pressing Enter at once
    // declines, and closing the box counts as declining too.
    bool question(const std::string& title, const std::string& text) override {
        QMessageBox box(QMessageBox::Question, QString::fromStdString(title), QString::fromStdString(text),
                        QMessageBox::Yes | QMessageBox::No, parent());
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }
    void information(const std::string& title, const std::string& text) override {
        QMessageBox box(QMessageBox::Information, QString::fromStdString(title), QString::fromStdString(text),
                        QMessageBox::Ok, parent());
        box.setTextFormat(Qt::PlainText);
        (void)box.exec();
    }
    // A cancelled dialog returns an empty name, which becomes nullopt. The path is built from
    // UTF-16 so that characters outside the local code page survive.
    std::optional<std::filesystem::path> save_file(const std::string& caption, const std::string& name,
                                                   const std::string& filter) override {
        const QString chosen = QFileDialog::getSaveFileName(parent(), QString::fromStdString(caption),
                                                            QString::fromStdString(name),
                                                            QString::fromStdString(filter));
        if (chosen.isEmpty()) return std::nullopt;
        return std::filesystem::path(chosen.toStdU16String());
    }

private:
    [[nodiscard]] QWidget* parent() const { return window_ ? native_dialog_parent(window_) : nullptr; }
    QPointer<QWidget> window_;
};

// Runs the action when the scope ends, whatever the outcome.
class HistoryTabScopeSignal {
public:
    explicit HistoryTabScopeSignal(std::function<void()> action) : action_(std::move(action)) {}
    // A destructor is noexcept by default, so an exception leaving it would end the process; that
    // is why everything is caught.
    ~HistoryTabScopeSignal() {
        try {
            if (action_) action_();
        } catch (...) {
            // Posting to the GUI thread does not fail; a failure here has no one to report to.
        }
    }
    // Copying is ruled out because each copy would run the action again at its own end.
    HistoryTabScopeSignal(const HistoryTabScopeSignal&) = delete;
    HistoryTabScopeSignal& operator=(const HistoryTabScopeSignal&) = delete;

private:
    std::function<void()> action_;
};

// Used for the rank period when the journal has no period box whose tooltip could be reused.
const char* const HISTORY_PERIOD_TOOLTIP =
    "Choose a time period, including All time. Last day: past 24 hours. Last 3 / 7 days: past 72 / 168 hours. "
    "This season: from the 1st at local midnight.";

}  // namespace

std::unique_ptr<HistoryDialogs> qt_history_dialogs(QWidget& window) {
    return std::make_unique<QtHistoryDialogs>(window);
}

// The window is also the QObject parent, so it owns the tab.
MatchHistoryTab::MatchHistoryTab(Window& window)
    : QObject(&window), window_(window), dialogs_(qt_history_dialogs(window)) {}

MatchHistoryTab::~MatchHistoryTab() = default;

// A null argument is ignored, so the dialogs in place stay usable; the commands call dialogs_
// without testing it.
void MatchHistoryTab::set_dialogs(std::unique_ptr<HistoryDialogs> dialogs) {
    if (dialogs) dialogs_ = std::move(dialogs);
}

void MatchHistoryTab::show_status(const std::string& text) const {
    if (QLabel* status = window_.status()) status->setText(QString::fromStdString(text));
}

// Read from the window's user on each call rather than stored, so it follows a change of account.
std::string MatchHistoryTab::account_id() const { return history::field_text(window_.user()["id"]); }

// Creates the widgets in a fixed order and publishes many of them as members that the other
// methods use. Those members are plain pointers; the widgets belong to their Qt parents. With a
// holder the page becomes its child and adding it to a layout is left to the caller; without one
// the page is added to the window's tabs at the end. The journal's controls must be published
// before the sources are refreshed, because that step enables and labels the import and upload
// buttons and skips those that are still null.
void MatchHistoryTab::build(QWidget* holder) {
    const HistoryViewFactories factories = HistoryViewFactories::shell();
    UiCommandBridge* bridge = window_.commands().bridge();

    // 1-2: the page and its banner.
    page = new MatchHistoryPage(factories, holder != nullptr ? holder : tab_page_parent(window_.tabs()));
    // Lets eventFilter see the page being shown, which is when a postponed refresh is made up for.
    page->installEventFilter(this);
    history_hero = new HistoryHero(page, window_.options_.assets_root);
    page->page_layout()->addWidget(history_hero);

    // 3-4: the table's page and the hidden capture panel.
    records_page = 0;
    records_page_size = history::RECORDS_PAGE_SIZE;
    capture_path = page->capture_path();
    capture_name = page->capture_name();
    capture_button = page->capture_button();
    rank_status = page->rank_status();
    capture_status = page->capture_status();
    connect(page->browse_button(), &QPushButton::clicked, this,
            guarded("capture browse", bridge->forward("app.choose_capture_folder", 0)));
    connect(capture_button, &QPushButton::clicked, this,
            guarded("capture toggle", bridge->forward("app.toggle_capture", 0)));

    // 5-8: the sections and the journal with its preview and hidden controls.
    matches_subtabs = new QTabWidget(page);
    matches_subtabs->setObjectName(QStringLiteral("innerTabs"));
    history_journal = new HistoryView(factories, tab_page_parent(matches_subtabs));
    // Gives the journal what it needs to draw a deck preview. The callback builds a small deck
    // from the record's own_mask and own_class and asks for its visual; a null visual is passed on
    // as nullopt. The resolver is fetched at each call, not captured.
    history_journal->set_preview_resources(
        &window_.deck_art_cache(), window_.deck_preview_popup(),
        [this](const Value& record) -> std::optional<Value> {
            cards::DeckResolver& resolver = window_.deck_resolver();
            const Value deck = Value::map({{"own_mask", record["own_mask"]}, {"class_name", record["own_class"]}});
            Value visual = fealt::fealt_player_deck_visual(deck, resolver.registry(), resolver.metadata(),
                                                           resolver.heroes_by_class());
            if (visual.is_null()) return std::nullopt;
            return visual;
        },
        window_.deck_art_signals());
    record_filter = history_journal->record_filter();
    hdt_import_button = history_journal->hdt_import_button();
    hearthstone_import_button = history_journal->hearthstone_import_button();
    history_upload_button = history_journal->history_upload_button();
    history_status_button = history_journal->history_status_button();
    clear_history_button = history_journal->clear_history_button();
    delete_button = history_journal->delete_button();
    restore_button = history_journal->restore_button();
    records_table = history_journal->records_table();
    records_previous = history_journal->records_previous();
    records_page_label = history_journal->records_page_label();
    records_next = history_journal->records_next();

    // 9: the saved journal period, before the intents are connected.
    const engine::HistoryPeriodSettings periods = window_.client_settings().history_periods();
    if (QComboBox* period = history_journal->atlas().time_filter) {
        // findData returns -1 for a key that the box does not list, so an unknown saved period
        // falls back to "all".
        const int saved = period->findData(QString::fromStdString(periods.journal()));
        period->setCurrentIndex(saved >= 0 ? saved : period->findData(QStringLiteral("all")));
    }

    // 10-11.
    connect_journal();
    matches_subtabs->addTab(history_journal, QStringLiteral("My history"));

    // 12: the other history sources.
    refresh_history_sources();

    // 13: the import debug journal, its tab hidden.
    import_audit_view = new ImportAuditView(factories, tab_page_parent(matches_subtabs));
    import_debug_summary = import_audit_view->summary;
    import_debug_tabs = import_audit_view->tabs;
    import_valid_table = import_audit_view->valid_table;
    import_invalid_table = import_audit_view->invalid_table;
    const int debug_index = matches_subtabs->addTab(import_audit_view, QStringLiteral("Import Debug"));
    matches_subtabs->setTabVisible(debug_index, false);

    // 14-16: the Rank Timeline, current at the end.
    build_rank_timeline();
    // With the bar hidden, the section has to be chosen in code; the index comes from the addTab
    // call in build_rank_timeline, so that has to run first.
    matches_subtabs->tabBar()->hide();
    matches_subtabs->setCurrentIndex(rank_timeline_index);
    show_hero(true);

    // 17.
    page->page_layout()->addWidget(matches_subtabs, 1);
    page->set_sections(matches_subtabs, rank_timeline_index);
    if (holder == nullptr) window_.tabs()->addTab(page, QStringLiteral("Match History"));
}

// Links the journal's signals to named window commands. The number given to forward matches the
// arguments the command takes: exclusion_changed passes its identity and flag on with 2, while a
// command such as app.refresh_record_list takes none and gets 0. The number has to change together
// with the command's parameters.
void MatchHistoryTab::connect_journal() {
    UiCommandBridge* bridge = window_.commands().bridge();
    HistoryView* journal = history_journal;
    connect(journal, &HistoryView::day_changed, this,
            guarded("history day", bridge->forward("app._history_day_changed", 1)));
    connect(journal, &HistoryView::filters_changed, this,
            guarded("history filters", bridge->forward("app.refresh_record_list", 0)));
    connect(journal, &HistoryView::exclusion_changed, this,
            guarded("history exclusion", bridge->forward("app._set_record_exclusion", 2)));
    connect(journal, &HistoryView::export_requested, this,
            guarded("history export", bridge->forward("app.export_csv", 0)));
    connect(journal, &HistoryView::clear_requested, this,
            guarded("history clear", bridge->forward("app.delete_local_history", 0)));
    connect(journal, &HistoryView::import_hdt_requested, this,
            guarded("history hdt import", bridge->forward("app.import_hdt_history", 0)));
    connect(journal, &HistoryView::read_hearthstone_requested, this,
            guarded("history game import", bridge->forward("app.import_hearthstone_history", 0)));
    connect(journal, &HistoryView::upload_requested, this,
            guarded("history upload", bridge->forward("app.upload_imported_history", 0)));
    connect(journal, &HistoryView::upload_status_requested, this,
            guarded("history upload status", bridge->forward("app.history_import_status", 0)));
    connect(journal, &HistoryView::state_change_requested, this,
            guarded("history record state", bridge->forward("app.change_record_state", 1)));
    connect(journal, &HistoryView::legacy_page_requested, this,
            guarded("history table page", bridge->forward("app._move_records_page", 1)));
    connect(journal, &HistoryView::row_selection_changed, this,
            guarded("history row selection", bridge->forward("app.update_record_actions", 0)));
}

// Builds the Rank Timeline section with its region, chart and period boxes. The boxes get their
// starting values, and the chart is set to match them, before any signal is connected, so building
// the section neither saves settings nor refreshes the list.
void MatchHistoryTab::build_rank_timeline() {
    UiCommandBridge* bridge = window_.commands().bridge();
    auto* section = new QWidget(tab_page_parent(matches_subtabs));
    section->setObjectName(QStringLiteral("rankTimelineSection"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 10, 0, 0);
    layout->setSpacing(10);
    auto* row = new QHBoxLayout();

    // The row belongs to no widget yet; the labels get their parent when the row is added to the
    // section's layout.
    auto muted = [&](const char* text) {
        QLabel* made = HistoryViewFactories::shell().label_factory(QString::fromUtf8(text), QStringLiteral("muted"));
        row->addWidget(made);
    };
    muted("Region");
    rank_region = new CanvasSelect(section);
    rank_region->setObjectName(QStringLiteral("rankRegion"));
    rank_region->setAccessibleName(QStringLiteral("Rank history region"));
    // The label is what the user sees and the key is stored as item data; the refresh reads the
    // key back through currentData.
    for (const auto& [key, name] : contract::REGION_LABELS) rank_region->addItem(tab_qs(name), tab_qs(key));
    const int region_index = rank_region->findData(QString::fromStdString(window_.client_settings().active_region()));
    // A region that is not in the list leaves the box as it is instead of clearing it with index
    // -1.
    if (region_index >= 0) rank_region->setCurrentIndex(region_index);
    row->addWidget(rank_region);

    muted("Rank chart");
    rank_league = new CanvasSelect(section);
    rank_league->setObjectName(QStringLiteral("rankLeague"));
    rank_league->setAccessibleName(QStringLiteral("Rank chart"));
    // These items carry no data: the caption itself is handed to set_league, so changing the text
    // here changes the value the chart receives.
    rank_league->addItem(QStringLiteral("Bronze\u2013Diamond"));
    rank_league->addItem(QStringLiteral("Legend"));
    rank_league->setCurrentIndex(1);
    row->addWidget(rank_league);

    muted("Period");
    rank_period = new CanvasSelect(section);
    rank_period->setObjectName(QStringLiteral("rankPeriod"));
    rank_period->setFixedWidth(168);
    for (const auto& [title, key] : store::HISTORY_WINDOWS) rank_period->addItem(tab_qs(title), tab_qs(key));
    const engine::HistoryPeriodSettings periods = window_.client_settings().history_periods();
    const int saved = rank_period->findData(QString::fromStdString(periods.rank()));
    // An unknown saved key falls back to "season" here, while the journal's box falls back to
    // "all".
    rank_period->setCurrentIndex(saved >= 0 ? saved : rank_period->findData(QStringLiteral("season")));
    rank_period->setAccessibleName(QStringLiteral("Rank history period"));
    const QComboBox* journal_period = history_journal->atlas().time_filter;
    rank_period->setToolTip(journal_period != nullptr ? journal_period->toolTip()
                                                      : QString::fromUtf8(HISTORY_PERIOD_TOOLTIP));
    row->addWidget(rank_period);
    row->addStretch(1);
    layout->addLayout(row);

    rank_timeline = new RankTimelineView(section);
    rank_timeline->setObjectName(QStringLiteral("rankTimeline"));
    // The chart is told the starting league and window directly, because the connections below
    // report later changes only.
    rank_timeline->set_league(rank_league->currentText().toStdString());
    rank_timeline->set_window(rank_period->currentData().toString().toStdString());
    layout->addWidget(rank_timeline, 1);

    // The region goes through the full refresh because _populate_record_list is what hands records
    // and region to the chart.
    connect(rank_region, &QComboBox::currentIndexChanged, this,
            guarded("rank region", bridge->forward("app.refresh_record_list", 0)));
    connect(rank_period, &QComboBox::currentIndexChanged, this,
            guarded("rank period", bridge->forward("app._save_history_periods", 0)));
    // Both period boxes lead to the same save command, which reads the two of them and stores them
    // together.
    if (QComboBox* period = history_journal->atlas().time_filter) {
        connect(period, &QComboBox::currentIndexChanged, this,
                guarded("journal period", bridge->forward("app._save_history_periods", 0)));
    }
    // The connection lives as long as the tab, which may outlast the chart, so the slot checks a
    // weak pointer.
    QPointer<RankTimelineView> chart(rank_timeline);
    connect(rank_league, &QComboBox::currentTextChanged, this, guarded("rank league", [chart](const QString& text) {
                if (chart) chart->set_league(text.toStdString());
            }));

    rank_timeline_index = matches_subtabs->addTab(section, QStringLiteral("Rank Timeline"));
}

void MatchHistoryTab::show_hero(bool visible) {
    if (history_hero != nullptr) history_hero->setVisible(visible);
}

// Returns the journal's scroll areas that exist; before build has made the journal the list is
// empty.
std::vector<QAbstractScrollArea*> MatchHistoryTab::wheel_areas() const {
    if (history_journal == nullptr) return {};
    const HistoryLayout& parts = history_journal->atlas();
    std::vector<QAbstractScrollArea*> areas;
    if (parts.entries_scroll != nullptr) areas.push_back(parts.entries_scroll);
    if (parts.days_scroll != nullptr) areas.push_back(parts.days_scroll);
    return areas;
}

// --- The record list ------------------------------------------------------

void MatchHistoryTab::refresh_record_list() {
    // Both are null until build has run, so an early refresh command does nothing.
    if (records_table == nullptr || history_journal == nullptr) return;
    // The first fill is made at once: the page opens on a ready list.
    if (record_list_filled && page != nullptr && window_.isVisible() && !page->isVisible()) {
        // Reached when the list was filled before and the window is visible, but the page is not.
        // The refresh is only noted, and eventFilter carries it out on the next show. While the
        // window itself is hidden the page is invisible too, and the list is then refreshed at
        // once.
        wait_for_page();
        return;
    }
    record_list_waiting = false;
    record_list_filled = true;
    // The fill runs inside table_refresh, and render_page calls table_refresh on the same table
    // again from within it, so the two calls nest.
    HistoryViewFactories::shell().table_refresh(*records_table, [this] { _populate_record_list(); });
    {
        const StallNote note("record actions");
        // Comes after the fill because it pairs the table's current row with the new
        // visible_records.
        update_record_actions();
    }
    // The Stream Replays section shows the same history while it is in view.
    StreamReplaysPage* replays = window_.stream_replays();
    if (replays != nullptr && window_.tabs()->currentIndex() == 1 && matches_subtabs != nullptr &&
        matches_subtabs->currentIndex() == window_.stream_replays_index()) {
        replays->render();
    }
    if (import_valid_table != nullptr && import_invalid_table != nullptr) {
        const StallNote note("import audit");
        refresh_import_debug();
    }
}

// Makes up for a postponed refresh when the page is shown. Qt marks a widget visible before it
// sends the show event, so refresh_record_list does not postpone again, and it clears the waiting
// flag so that the next show costs nothing. Returning false lets the page handle the event as
// usual.
bool MatchHistoryTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == page && event->type() == QEvent::Show && record_list_waiting) {
        auto body = [this] {
            const StallNote note("record list on show");
            refresh_record_list();
        };
        run_guarded("history shown", body);
    }
    return false;
}

// Carries one store snapshot through to the screen. The filter gives a query, the query state may
// replace it, and record_selection picks the records; the overview goes to the rank chart and the
// records to the journal. What the journal's own filters leave is then kept as visible_records and
// rendered. Selection and exclusions come from the same snapshot, so a store change in between
// cannot make them disagree.
void MatchHistoryTab::_populate_record_list() {
    const std::shared_ptr<const store::HistorySnapshot> snapshot = window_.store()->snapshot();
    // Without a filter box, index 0 is used, which is the Active entry.
    const std::string status = history::record_status(record_filter != nullptr ? record_filter->currentIndex() : 0);
    const store::HistoryQuery query = history::record_list_query(status, records_page);
    const runtime::QuerySnapshotPtr applied =
        window_.query_state().apply(std::string(history::HISTORY_QUERY_KEY),
                                    runtime::PageQuery::from_values(history::record_list_selectors(query)));
    const std::shared_ptr<const runtime::PageQuery> record =
        applied ? applied->query_as<runtime::PageQuery>() : std::shared_ptr<const runtime::PageQuery>();
    // The query held by the query state is preferred; the one built above is used when nothing was
    // applied or it is not a page query.
    const store::HistoryQuery chosen = record ? store::HistoryQuery::from_value(record->values()) : query;
    std::shared_ptr<const store::HistoryPageResult> selected;
    {
        const StallNote note("history selection");
        selected = record_selection.select(snapshot, chosen);
    }
    const store::HistoryPageResult& result = *selected;

    // Left empty when there is no region box, so the chart can tell a missing region from a chosen
    // one.
    std::optional<std::string> region;
    if (rank_region != nullptr) region = rank_region->currentData().toString().toStdString();
    if (rank_timeline != nullptr) {
        const StallNote note("rank timeline records");
        rank_timeline->set_records(result.overview, region);
    }

    // A snapshot without an exclusion set is treated as one in which no record is excluded.
    const store::ExcludedIds excluded = snapshot->excluded_ids ? *snapshot->excluded_ids : store::ExcludedIds{};
    {
        const StallNote note("journal records");
        if (history_journal->set_records(result.records, excluded)) records_page = 0;
    }
    // Asked for after set_records, so that the journal's filters work on the new records.
    std::vector<Value> shown = history_journal->filtered_records();
    // The journal pages its cards itself: the table has one page.
    records_page = 0;
    // Row n of the table stands for visible_records[n]; the action methods rely on this, so the
    // same vector must be the one rendered below.
    visible_records = std::move(shown);

    std::vector<history::ClassPair> classes;
    classes.reserve(visible_records.size());
    {
        const StallNote note("journal classes");
        // Each pair holds the player's class first and the opponent's second, and its position
        // matches the record's position in visible_records.
        for (const Value& entry : visible_records) classes.emplace_back(_record_class(entry, true), _record_class(entry, false));
    }
    const StallNote note("journal page");
    history_journal->render_page(
        history::HistoryViewModelBuilder::page(visible_records, excluded, classes, records_page, 1));
}

// The page is clamped at the bottom: offset -1 on page 0 gives max(0, -1), so it stays 0. There is
// no upper limit at this point.
void MatchHistoryTab::_move_records_page(std::int64_t offset) {
    records_page = std::max<std::int64_t>(0, records_page + offset);
    refresh_record_list();
}

// The day argument is not needed, because the refresh takes the filtered records from the journal
// itself.
void MatchHistoryTab::_history_day_changed(const std::string& /*day*/) {
    records_page = 0;
    refresh_record_list();
}

// Stores the stamp and refreshes the window. The record may have left the history while its row
// was still on screen; that case is recognised by the error's text and answered by redrawing the
// list, without a status. Any other ValueError is passed on to the caller.
void MatchHistoryTab::_set_record_exclusion(const std::string& identity, bool excluded) {
    try {
        window_.store()->set_record_excluded(identity, excluded);
    } catch (const ValueError& error) {
        if (std::string_view(error.what()) != store::MATCH_NOT_IN_HISTORY) throw;
        refresh_record_list();
        return;
    }
    window_.refresh_local();
    // Written after the refresh, so that a text the refresh might set does not replace it.
    show_status(std::string(excluded ? history::MATCH_EXCLUDED : history::MATCH_INCLUDED));
}

// currentRow is -1 when no row is current, and a row beyond visible_records has no record. Both
// give a null record, from which the builder derives the button states.
void MatchHistoryTab::update_record_actions() {
    if (history_journal == nullptr || records_table == nullptr) return;
    const int row = records_table->currentRow();
    const Value* record = row >= 0 && static_cast<std::size_t>(row) < visible_records.size()
                              ? &visible_records[static_cast<std::size_t>(row)]
                              : nullptr;
    history_journal->render_actions(history::HistoryViewModelBuilder::actions(record));
}

void MatchHistoryTab::change_record_state(bool deleted) {
    if (records_table == nullptr) return;
    const int row = records_table->currentRow();
    if (row < 0 || static_cast<std::size_t>(row) >= visible_records.size()) return;
    // Copied rather than referenced, because a refresh replaces visible_records and would leave a
    // reference dangling.
    const Value record = visible_records[static_cast<std::size_t>(row)];
    (void)window_.store()->set_deleted(record, deleted);
    window_.refresh_local();
    show_status(std::string(deleted ? history::ENTRY_DELETED : history::ENTRY_RESTORED));
}

// Runs when either period box changes and saves both current keys in one call, so neither
// overwrites the other with an older value. A missing journal box is saved as "all".
void MatchHistoryTab::_save_history_periods() {
    if (history_journal == nullptr || rank_period == nullptr) return;
    const QComboBox* journal_period = history_journal->atlas().time_filter;
    const std::string journal =
        journal_period != nullptr ? journal_period->currentData().toString().toStdString() : std::string("all");
    const std::string rank = rank_period->currentData().toString().toStdString();
    (void)window_.client_settings().save_history_periods(Value(journal), Value(rank));
    // The chart has no connection of its own to the period box, so it learns its new window here.
    if (rank_timeline != nullptr) rank_timeline->set_window(rank);
}

// The callback lets record_class turn a deck name into that deck's representative cards; an
// unresolved name gives a null value.
std::string MatchHistoryTab::_record_class(const Value& record, bool own) const {
    return history::record_class(record, own, [this](std::string_view name) -> Value {
        const cards::RepresentativePtr deck = window_.deck_resolver().resolve(name);
        return deck ? deck->cards : Value();
    });
}

// Shows the audit rows in one of three ways. Rows read ahead are used if the store's mark still
// equals theirs; if it has moved on, they are dropped and the rows are read here. While a read is
// under way the tables are left alone. Otherwise the rows are read directly from the store, which
// holds up the caller until they are there.
void MatchHistoryTab::refresh_import_debug() {
    if (import_audit_view == nullptr) return;
    const std::shared_ptr<store::PersistentDataManager> store = window_.store();
    if (audit_ahead_.rows) {
        // The rows are taken out as they are used, so they serve one refresh at most, even when
        // the mark check rejects them.
        const std::vector<Value> ahead = *std::exchange(audit_ahead_.rows, std::nullopt);
        // Rows read ahead are shown while no command changed the rows since.
        if (store->audit_mark() == audit_ahead_.mark) {
            // The read ahead already asked for a fresh read, so the pending request is settled.
            audit_reread = false;
            import_audit_view->render(history::build_import_audit_model(ahead));
            return;
        }
    } else if (audit_ahead_.reading) {
        return;  // the rows being read are shown when they come
    }
    // The flag is read and cleared in one step: after refresh_history_sources the first call
    // passes true, and the following ones pass false until the sources are refreshed again.
    const std::vector<Value> rows = store->kept_history_audit(std::exchange(audit_reread, false));
    import_audit_view->render(history::build_import_audit_model(rows));
}

// Uses the time in which the page is covered to fetch the audit rows, so that showing it need not
// wait for them.
void MatchHistoryTab::wait_for_page() {
    record_list_waiting = true;
    read_audit_ahead();
}

// Starts a read of the audit rows on a separate lane. It does so only if a fresh read is due, none
// is running and no rows are waiting to be used. The result comes back through the Qt loop and is
// kept for refresh_import_debug.
void MatchHistoryTab::read_audit_ahead() {
    if (import_audit_view == nullptr || !audit_reread || audit_ahead_.reading || audit_ahead_.rows) return;
    // The loop and the lane are created at the first read and reused afterwards.
    if (!audit_loop_) audit_loop_ = std::make_shared<QtEventLoop>(this);
    if (!audit_lane_) audit_lane_ = std::make_unique<store::OrderedCommandLane>(window_.store(), "Lorvane audit");
    // Each read gets its own number, and refresh_history_sources raises it as well. If read 4 is
    // running when the sources are refreshed, the number becomes 5, and the late result finds 5
    // instead of 4 and is dropped.
    const std::uint64_t read = ++audit_ahead_.read;
    audit_ahead_.reading = true;
    struct Found {
        std::uint64_t mark = 0;
        std::vector<Value> rows;
    };
    // Shared by the reading step, the finishing step and the posted callback, so the rows live
    // until the last of them is done.
    auto found = std::make_shared<Found>();
    // Held weakly so that a pending read does not keep the loop alive after the tab has gone.
    const std::weak_ptr<QtEventLoop> weak_loop = audit_loop_;
    const QPointer<MatchHistoryTab> self(this);
    audit_lane_->submit(
        "audit rows",
        [found](store::PersistentDataManager& manager) {
            // The mark is taken before the rows. A change made during the read then leaves an
            // older mark on the rows, and they are rejected; taken afterwards, the mark would make
            // outdated rows look current.
            found->mark = manager.audit_mark();
            found->rows = manager.kept_history_audit(true);
        },
        [weak_loop, self, read, found](const std::string& error) {
            const std::shared_ptr<QtEventLoop> loop = weak_loop.lock();
            if (!loop) return;
            // The tab's state is changed in the posted callback and not on the lane, so these
            // fields need no lock.
            loop->post([self, read, found, failed = !error.empty()] {
                // A superseded read leaves the reading flag alone: it was reset when the number
                // changed and may by now belong to a newer read.
                if (!self || self->audit_ahead_.read != read) return;
                self->audit_ahead_.reading = false;
                // A failed read leaves the next audit list to read the file.
                if (!failed) {
                    self->audit_ahead_.mark = found->mark;
                    self->audit_ahead_.rows = std::move(found->rows);
                }
                // If the page was shown during the read, its refresh skipped the audit tables, so
                // they are filled now. While the list is still waiting, the rows are kept for the
                // refresh on show.
                if (self->record_list_filled && !self->record_list_waiting) {
                    auto body = [&self] { self->refresh_import_debug(); };
                    run_guarded("import audit read", body);
                }
            });
        });
}

// --- The local history as a whole -----------------------------------------

void MatchHistoryTab::refresh_history_sources() {
    // Makes the next audit read a fresh one, looks for the tracker folders again and updates the
    // import and upload buttons. It tolerates missing widgets, because build calls it before the
    // audit view exists.
    audit_reread = true;
    // The history is read again: rows read ahead before now are not shown.
    ++audit_ahead_.read;
    audit_ahead_.reading = false;
    audit_ahead_.rows.reset();
    hdt_history_path = locator.detect_hdt();
    const std::string install = capture_path != nullptr ? capture_path->text().trimmed().toStdString() : std::string();
    hearthstone_history_path = locator.hearthstone_logs(install);
    if (hearthstone_import_button != nullptr) {
        // The button is usable only while a folder was found; the HDT button below follows the
        // same rule.
        hearthstone_import_button->setEnabled(hearthstone_history_path.has_value());
        hearthstone_import_button->setToolTip(plain_tooltip(QString::fromStdString(history::hearthstone_tooltip())));
    }
    if (hdt_import_button != nullptr) hdt_import_button->setEnabled(hdt_history_path.has_value());
    if (history_upload_button != nullptr) {
        const auto& store = window_.store();
        // Of the cached registry only its universe is read here: the rest of
        // a large body is not decoded on every refresh of the history.
        const Value universe_of_registry = store->cache_member(store::CARD_UNIVERSE_REGISTRY, "universe_uid");
        // A missing universe is given as an empty map, so the functions below get a registry
        // without that field instead of a null value.
        const Value registry = universe_of_registry.is_null() ? Value::map({})
                                                              : Value::map({{"universe_uid", universe_of_registry}});
        const Value user = window_.user();
        const std::string universe = history::history_universe_uid(registry, user);
        // The quota is cached per account and universe, so changing either one looks up a
        // different entry.
        const Value cached = store->kept_cache(store::HistoryUploadQuotaStore::key(account_id(), universe));
        // The button asks only whether there is an imported game to send.
        const std::int64_t imported = store::any_imported_visible(*store->snapshot()) ? 1 : 0;
        const history::UploadButtonState state = history::upload_button_state(registry, user, cached, imported);
        history_upload_button->setEnabled(state.enabled);
        history_upload_button->setText(QString::fromStdString(state.caption));
        history_upload_button->setToolTip(plain_tooltip(QString::fromStdString(state.tooltip)));
    }
    if (hdt_import_button != nullptr) {
        hdt_import_button->setToolTip(plain_tooltip(QString::fromStdString(history::hdt_tooltip(hdt_history_path))));
    }
}

void MatchHistoryTab::import_hdt_history() { _import_detected_history("hdt", hdt_history_path); }

void MatchHistoryTab::import_hearthstone_history() {
    _import_detected_history("hearthstone", hearthstone_history_path);
}

// Imports the history of one tracker in the background. The path is taken by value because it may
// be dropped and detected again. A blocked import or an unknown provider ends without a status; a
// history that cannot be found is reported in the status line.
void MatchHistoryTab::_import_detected_history(const std::string& provider, std::optional<std::string> path) {
    const std::shared_ptr<store::PersistentDataManager> store = window_.store();
    const Value registry = store->cache(store::CARD_UNIVERSE_REGISTRY);
    if (history::import_blocked(registry, [&store](std::string_view key) { return store->cache(key); })) return;
    if (provider != "hdt" && provider != "hearthstone") return;
    const std::string word = history::provider_word(provider);
    // A source that went away since it was detected is looked for again.
    std::error_code missing;
    // The error_code form of exists does not throw for a file system error but returns false, so
    // an unreachable path counts as gone. The stored text is read as UTF-8.
    if (path && !std::filesystem::exists(std::filesystem::u8path(*path), missing)) path.reset();
    if (!path) {
        refresh_history_sources();
        // The refresh has just updated both member paths, so the new result is read from there.
        path = provider == "hdt" ? hdt_history_path : hearthstone_history_path;
    }
    if (!path) {
        show_status(word + std::string(history::HISTORY_NOT_FOUND));
        return;
    }
    const std::function<void(std::string)> progress = window_.history_progress_callback();
    show_status(std::string(history::IMPORTING_PREFIX) + word + std::string(history::IMPORTING_FROM) + *path +
                std::string(history::IMPORTING_SUFFIX));
    auto migrator = std::make_shared<store::TrackerMigrator>(*window_.api(), *store, window_.root(),
                                                             window_.public_api().get());
    // The body calls just the migrator, but the migrator was built on the objects behind these
    // handles; capturing them keeps those objects alive until the job ends.
    auto work = [migrator, api = window_.api(), public_api = window_.public_api(), store, source = *path, provider,
                 progress]() -> Value {
        return migrator->migrate(source, provider, [progress](std::string_view text) { progress(std::string(text)); });
    };
    // The tab may be destroyed while the job runs, so the callback holds it weakly and checks it
    // first.
    QPointer<MatchHistoryTab> self(this);
    (void)window_.job_runner().run(std::move(work), [self](Value result) {
        if (!self) return;
        self->records_page = 0;
        // Refreshed before the report, because the report opens a modal dialog and the imported
        // games should already be listed behind it.
        self->window_.refresh_local();
        self->_show_history_report(result);
    });
}

// Deletes the local history after a confirmation; anything but Yes leaves it untouched. Both
// branches return the number of deleted games for the status line.
void MatchHistoryTab::delete_local_history() {
    if (!dialogs_->question(std::string(history::DELETE_HISTORY_TITLE), std::string(history::DELETE_HISTORY_QUESTION))) {
        return;
    }
    std::int64_t deleted = 0;
    // When a recovery controller exists the deletion goes through it, so it takes part in the
    // change instead of being bypassed.
    if (tracking::CaptureRecoveryController* recovery = window_.capture_recovery()) {
        deleted = recovery->delete_local_history();
    } else {
        // Without a recovery worker the cutoff is written all the same, so a
        // later recovery cannot bring the deleted games back.
        const double now =
            window_.options_.wall_clock ? window_.options_.wall_clock() : contract::SYSTEM_CLOCK.wall_time();
        deleted = tracking::clear_history_from(*window_.store(), now);
    }
    window_.refresh_local();
    show_status(std::string(history::DELETED_PREFIX) + std::to_string(deleted) + std::string(history::DELETED_SUFFIX));
}

// Sends the imported games to the server after a confirmation. The count is checked first, so the
// question is not asked when there is nothing to send.
void MatchHistoryTab::upload_imported_history() {
    const std::shared_ptr<store::PersistentDataManager> store = window_.store();
    if (store->imported_history_count() <= 0) {
        show_status(std::string(history::NO_IMPORTED_HISTORY));
        return;
    }
    if (!dialogs_->question(std::string(history::UPLOAD_TITLE), std::string(history::UPLOAD_QUESTION))) return;
    const std::function<void(std::string)> progress = window_.history_progress_callback();
    const std::function<void()> state_changed = window_.history_state_callback();
    const std::string account = account_id();
    show_status(std::string(history::UPLOAD_PREPARING));
    // What the upload needs is fetched from the window here and captured, so the job body does not
    // call the window for it. The account is fixed at this point too: a later sign-in does not
    // change whose upload this is.
    auto work = [api = window_.api(), store, root = window_.root(), progress, public_api = window_.public_api(), account,
                 catalog = window_.metadata_catalog(), quota = window_.history_upload_quota_,
                 state_changed]() -> Value {
        // The upload button follows the new state whatever the outcome; the
        // job's callback does not run after a failure.
        const HistoryTabScopeSignal signal(state_changed);
        return store::upload_history(
            api, store, root, [progress](const std::string& text) { progress(text); }, public_api, account, catalog,
            quota);
    };
    QPointer<MatchHistoryTab> self(this);
    (void)window_.job_runner().run(std::move(work), [self](Value result) {
        if (self) self->_show_history_report(result);
    });
}

// Asks the server how the last upload is doing. The locally cached report is read before the job
// starts and later overlaid with the answer; if it is not a map, an empty one takes its place.
void MatchHistoryTab::history_import_status() {
    Value cached = window_.store()->cache(store::LAST_HISTORY_UPLOAD_KEY);
    if (!cached.is_map()) cached = Value::map({});
    auto work = [api = window_.api()]() -> Value {
        return api->call("GET", onboarding::HISTORY_STATUS_PATH);
    };
    QPointer<MatchHistoryTab> self(this);
    (void)window_.job_runner().run(std::move(work), [self, cached](Value answer) {
        if (!self) return;
        Window& window = self->window_;
        // An answer that is not a map is treated as an empty one, which then has no import_id and
        // ends as an upload that was not started.
        const Value payload = answer.is_map() ? answer : Value::map({});
        const std::string universe = history::field_text(payload["universe_uid"]);
        (void)window.history_upload_quota().commit(self->account_id(), universe, payload);
        if (const auto& state = window.account_state()) {
            (void)state->patch(Value::map({{"history_import", payload}}));
        }
        // Follows the quota commit because the upload button's state is worked out from the cached
        // quota.
        self->refresh_history_sources();
        // Without an import_id there is no upload to report on, so a status line is enough and no
        // dialog opens.
        if (history::field_text(payload["import_id"]).empty()) {
            self->show_status(std::string(history::UPLOAD_NOT_STARTED));
            return;
        }
        self->_show_history_report(history::overlaid_upload_report(cached, payload));
    });
}

// The status line and the dialog come from the same report. The status is set first because the
// dialog blocks until it is closed.
void MatchHistoryTab::_show_history_report(const Value& result) {
    const history::HistoryReport report = history::history_report(result);
    show_status(report.status);
    dialogs_->information(report.title, report.body);
}

void MatchHistoryTab::export_csv() {
    const std::optional<std::filesystem::path> path =
        dialogs_->save_file(std::string(history::EXPORT_CAPTION), std::string(history::EXPORT_FILE_NAME),
                            std::string(history::EXPORT_FILTER));
    // Cancelling the dialog leaves the status line as it was.
    if (!path) return;
    try {
        (void)window_.store()->export_csv(*path);
        show_status(std::string(history::EXPORTED));
    } catch (const std::exception& error) {
        show_status(error.what());
    }
}

}  // namespace lorvane::ui
