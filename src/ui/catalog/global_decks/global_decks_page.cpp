/*
 * Shows recorded deck lists grouped by archetype, with the chosen list's opponents on a wheel and
 * legend beside them. Incoming data is stored and marks the page dirty; render_matchup then
 * submits a grouping calculation, but only while the page is visible. Its result reaches
 * accept_result, and render_groups filters it by class and search text, then updates the shown
 * groups in place or rebuilds the list. A rebuild queues its groups and place_pending_groups adds
 * them over several event loop turns, so code that needs the whole list calls flush_pending_groups
 * first. The selection is held as a list identity rather than a widget, which lets it survive
 * rebuilds.
 */
#include "ui/catalog/global_decks/global_decks_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>

#include "base/error.h"
#include "base/json.h"
#include "cards/decks/deck_tools.h"
#include "engine/catalog/catalog_edition_store.h"
#include "engine/catalog/catalog_editions.h"
#include "engine/catalog/deck_groups.h"
#include "engine/catalog/extended_entries.h"
#include "features/advisor/models/player_record_model.h"
#include "features/advisor/models/recommendation_row_model.h"
#include "runtime/calculation/calculation_scheduler.h"
#include "store/held_cache_writer.h"
#include "store/persistent_data.h"
#include "ui/advisor/card_preview_popup.h"
#include "ui/advisor/list/recommended_decks.h"
#include "ui/catalog/global_decks/global_deck_rows.h"
#include "ui/catalog/global_decks/global_decks_widgets.h"
#include "ui/core/latest_calculation.h"
#include "ui/core/slot_guard.h"
#include "ui/core/value_metatype.h"
#include "ui/theme/kept_background.h"
#include "ui/widgets/catalog_select.h"

namespace lorvane::ui {

namespace {

constexpr const char* GLOBAL_PAGE_STYLE =
    "QLabel{color:#e6d6b5;}"
    "QLineEdit#globalDecksSearch,QComboBox#globalDecksSelect,QPushButton#globalDecksShowAll{"
    "background:#162839;color:#e0d3b9;border:1px solid #43566b;border-radius:7px;padding:8px 12px;}"
    "QComboBox#globalDecksSelect{padding:8px 4px 8px 10px;}"
    "QLineEdit#globalDecksSearch:hover,QComboBox#globalDecksSelect:hover,QPushButton#globalDecksShowAll:hover{"
    "border-color:#c2a063;}"
    "QPushButton#globalDecksShowAll:disabled{color:#8d8676;}"
    "QScrollBar:vertical{width:7px;background:#0c1b28;margin:0px;border:none;}"
    "QScrollBar::handle:vertical{background:#435564;min-height:30px;border-radius:3px;}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}"
    "QWidget#globalOpponentPanel{background:rgba(16,35,49,185);border:1px solid #354b59;border-radius:10px;}"
    "QFrame#globalDecksRule{background:#766343;border:none;}"
    "QLabel#globalDecksTitle{font-family:Georgia;font-size:27px;color:#efd4a0;background:transparent;}"
    "QLabel#globalDecksSummary{font-family:'Segoe UI';font-size:11px;color:#9aafc1;background:transparent;}"
    "QLabel#globalWheelTitle{font-family:Georgia;font-size:22px;color:#efdfbe;background:transparent;}"
    "QLabel#globalWheelSubtitle{font-family:Georgia;font-style:italic;font-size:12px;color:#8fb8ce;"
    "background:transparent;}";

QString global_page_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Returns a reference, so the value passed in must outlive its use. Anything that is not a
// sequence gives one shared empty list, which lets callers loop without checking.
const Value::Items& global_page_items(const Value& value) {
    static const Value::Items none;
    return value.is_sequence() ? value.items() : none;
}

// A double is cut toward zero, so 12.9 counts as 12; any other kind of value counts as 0.
std::int64_t global_page_int(const Value& value) {
    if (value.is_int()) return value.as_int();
    if (value.is_double()) return static_cast<std::int64_t>(value.as_double());
    return 0;
}

// Entries whose value is not an integer are left out, and a value that is not a map gives an empty
// result.
std::map<std::string, std::int64_t> global_page_heroes(const Value& heroes) {
    std::map<std::string, std::int64_t> out;
    if (!heroes.is_map()) return out;
    for (const auto& [key, value] : heroes.as_map()) {
        if (value.is_int()) out.emplace(key, value.as_int());
    }
    return out;
}

// The caption is what the user sees and the key is stored as item data. global_page_key and
// select_key work on the key alone, so captions can change without touching saved filters.
void global_page_fill(CanvasSelect* select, const std::vector<catalog::GlobalDecksFilterItem>& items) {
    for (const auto& item : items) {
        select->addItem(QString::fromStdString(item.caption), QString::fromStdString(item.key));
    }
}

std::string global_page_key(const CanvasSelect* select) { return select->currentData().toString().toStdString(); }

// The keys value must be a sequence: unlike global_page_items, this does not check.
bool global_page_holds(const Value& keys, const Value& key) {
    return std::any_of(keys.items().begin(), keys.items().end(), [&](const Value& k) { return k == key; });
}

// The choice of `groups` with this identity, or null.
Value global_page_choice(const Value& groups, const std::string& identity) {
    // Within a group the choices are searched before the leader, and the first match wins. The
    // leader is tried as well because it need not be among the choices. Callers recognize a miss
    // by testing is_sequence on the result.
    for (const Value& group : global_page_items(groups)) {
        for (const Value& choice : global_page_items(group["choices"])) {
            if (catalog::choice_identity(choice) == identity) return choice;
        }
        if (catalog::choice_identity(group["leader"]) == identity) return group["leader"];
    }
    return {};
}

}  // namespace

// The order of the steps matters: the edition slot is filled before set_registry writes to it, the
// widgets exist before the saved filters are put into them, and the signals are connected only
// after that, so restoring the filters neither writes them back nor starts a calculation.
GlobalDecksPage::GlobalDecksPage(CatalogPageOptions options, QWidget* parent)
    : CatalogPage(parent),
      options_(std::move(options)),
      edition_slot_(options_.edition_slot ? options_.edition_slot : std::make_shared<EditionSlot>()),
      // The page is shown at two places: as itself and inside the Published
      // meta navigation; the atlas keeps the picture of each.
      atlas_(std::make_unique<KeptBackground>(paint_atlas, 2)) {
    // make_row dereferences the cache without a check, so a page without one is refused here.
    if (options_.art_cache == nullptr) throw ValueError("The Global decks page needs a card art cache");
    setObjectName(QStringLiteral("globalDecks"));
    setAccessibleName(global_page_text(catalog::GLOBAL_DECKS_TITLE));
    // The atlas covers every pixel: what lies beneath is not painted.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (!options_.grouping) options_.grouping = engine::global_deck_groups;

    std::shared_ptr<runtime::DatasetVersionRegistry> versions = options_.versions;
    // Without a version registry of its own, the page uses the request builder's.
    if (!versions && options_.request_builder) versions = options_.request_builder->versions();
    fill_edition_slot(*edition_slot_, options_.store, versions);
    channel_ = new LatestCalculation(this, options_.buffer, CATALOG_VOTES_SECTION, options_.gate);

    build_layout();
    const catalog::GlobalDecksFilters saved =
        catalog::read_filters(options_.store ? options_.store->cache(catalog::GLOBAL_DECKS_FILTERS_KEY) : Value());
    {
        const QSignalBlocker block_rank(rank_select_);
        const QSignalBlocker block_period(period_select_);
        const QSignalBlocker block_class(class_select_);
        // A saved key that the select no longer offers is ignored by select_key and leaves the
        // default item chosen.
        select_key(rank_select_, saved.rank);
        select_key(period_select_, saved.period);
        select_key(class_select_, saved.class_key);
    }
    // With signals blocked, nothing listening to the class select hears of the restored value, so
    // the buttons are synced by hand.
    class_buttons_->sync();
    connect_controls();
    clear_selection();
    // This must follow clear_selection, which writes the no-matches text into the legend.
    legend_->setText(global_page_text(catalog::GLOBAL_DECKS_SELECT_PROMPT));
    // The page is not visible yet, so this stores what can be derived from the registry and leaves
    // the page dirty; the calculation starts when the page is first shown.
    if (options_.resolver != nullptr) set_registry(options_.resolver->registry());
}

GlobalDecksPage::~GlobalDecksPage() = default;

void GlobalDecksPage::build_layout() {
    setMinimumHeight(700);
    setStyleSheet(QString::fromLatin1(GLOBAL_PAGE_STYLE));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 12, 16, 12);
    root->setSpacing(12);

    auto* top = new QHBoxLayout();
    top->setSpacing(12);
    compass_ = new AtlasCompass(this);
    top->addWidget(compass_, 0, Qt::AlignVCenter);
    auto* heading = new QVBoxLayout();
    heading->setSpacing(3);
    title_ = new QLabel(global_page_text(catalog::GLOBAL_DECKS_TITLE), this);
    title_->setObjectName(QStringLiteral("globalDecksTitle"));
    summary_ = new QLabel(global_page_text(catalog::GLOBAL_DECKS_INITIAL_SUMMARY), this);
    summary_->setObjectName(QStringLiteral("globalDecksSummary"));
    heading->addWidget(title_);
    heading->addWidget(summary_);
    // The shell's caption above the page already reads "Global decks": the
    // page's own title stays out of sight, and its summary heads the row.
    title_->hide();
    top->addLayout(heading);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("globalDecksSearch"));
    search_->setPlaceholderText(global_page_text(catalog::GLOBAL_DECKS_SEARCH_PLACEHOLDER));
    search_->setAccessibleName(global_page_text(catalog::GLOBAL_DECKS_SEARCH_PLACEHOLDER));
    search_->setMinimumWidth(120);
    search_->setMaximumWidth(220);
    top->addWidget(search_, 1);

    class_select_ = new CanvasSelect(this);
    class_select_->setObjectName(QStringLiteral("globalDecksSelect"));
    class_select_->setAccessibleName(global_page_text(catalog::GLOBAL_DECKS_ALL_CLASSES_CAPTION));
    global_page_fill(class_select_, catalog::global_decks_class_items());
    class_select_->setFixedWidth(145);
    // The buttons and the select are two faces of one class filter: the select holds the value,
    // and apply_width shows one of the two.
    class_buttons_ = new GlobalClassFilter(class_select_, this);
    top->addWidget(class_buttons_);
    top->addWidget(class_select_);

    rank_select_ = new CanvasSelect(this);
    rank_select_->setObjectName(QStringLiteral("globalDecksSelect"));
    rank_select_->setAccessibleName(global_page_text(catalog::GLOBAL_DECKS_RANK_NAME));
    rank_select_->setToolTip(global_page_text(catalog::GLOBAL_DECKS_RANK_TOOLTIP));
    global_page_fill(rank_select_, catalog::global_decks_rank_items());
    // Wider than its design width only where this system's font needs the
    // room for the longest rank caption.
    rank_select_->fit_width_to_entries(185);
    top->addWidget(rank_select_);

    period_select_ = new CanvasSelect(this);
    period_select_->setObjectName(QStringLiteral("globalDecksSelect"));
    period_select_->setAccessibleName(QStringLiteral("Time period for global decks"));
    global_page_fill(period_select_, catalog::global_decks_period_items());
    period_select_->fit_width_to_entries(157);
    top->addWidget(period_select_);
    root->addLayout(top);

    auto* rule = new QFrame(this);
    rule->setObjectName(QStringLiteral("globalDecksRule"));
    rule->setFixedHeight(1);
    root->addWidget(rule);

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(false);
    auto* panel = new QWidget(splitter_);
    panel->setObjectName(QStringLiteral("globalOpponentPanel"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    panel->setMinimumWidth(270);
    panel->setMaximumWidth(360);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 14, 16, 10);
    column->setSpacing(8);
    wheel_title_ = new QLabel(global_page_text(catalog::GLOBAL_DECKS_WHEEL_TITLE), panel);
    wheel_title_->setObjectName(QStringLiteral("globalWheelTitle"));
    wheel_title_->setWordWrap(true);
    column->addWidget(wheel_title_);
    auto* subtitle = new QLabel(global_page_text(catalog::GLOBAL_DECKS_WHEEL_SUBTITLE), panel);
    subtitle->setObjectName(QStringLiteral("globalWheelSubtitle"));
    column->addWidget(subtitle);
    wheel_ = new GlobalRecordWheel(panel);
    wheel_->setFixedHeight(290);
    column->addWidget(wheel_);
    legend_ = new GlobalOpponentLegend();
    legend_scroll_ = new QScrollArea(panel);
    legend_scroll_->setFrameShape(QFrame::NoFrame);
    legend_scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    legend_scroll_->setWidgetResizable(true);
    legend_scroll_->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    legend_scroll_->viewport()->setAutoFillBackground(false);
    legend_scroll_->setWidget(legend_);
    column->addWidget(legend_scroll_, 1);

    deck_panel_ = new RecommendedDecks(splitter_);
    deck_panel_->setObjectName(QStringLiteral("globalDeckList"));
    deck_panel_->setAccessibleName(QStringLiteral("Global deck lists"));
    deck_panel_->viewport()->setAutoFillBackground(false);
    // Groups placed below the shown rows make the list taller: only what
    // that growth uncovers is painted, not the rows already shown.
    deck_panel_->content()->setAttribute(Qt::WA_StaticContents);
    deck_panel_->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    deck_panel_->rows_layout()->setSpacing(7);
    splitter_->addWidget(panel);
    splitter_->addWidget(deck_panel_);
    // Extra width goes to the deck list. The opponent panel starts near 320 and stays between its
    // limits of 270 and 360.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({320, 1100});
    root->addWidget(splitter_, 1);

    // This select stays hidden and sits in no layout. Rebuilds fill it with the archetypes of the
    // shown groups, and activating an entry leads to archetype_chosen.
    archetype_ = new CanvasSelect(this);
    archetype_->setObjectName(QStringLiteral("globalDecksArchetype"));
    archetype_->setAccessibleName(QStringLiteral("Archetype"));
    archetype_->hide();

    // Starting a running single-shot timer restarts it, so typing rebuilds the list once the input
    // pauses rather than on each letter.
    search_timer_ = new QTimer(this);
    search_timer_->setSingleShot(true);
    search_timer_->setInterval(GLOBAL_DECKS_SEARCH_DEBOUNCE_MS);
    place_timer_ = new QTimer(this);
    place_timer_->setSingleShot(true);
    // A zero interval fires on a coming event loop turn, so painting and input get a chance
    // between two batches of groups.
    place_timer_->setInterval(0);
    apply_width();
}

void GlobalDecksPage::connect_controls() {
    connect(channel_, &LatestCalculation::ready, this,
            guarded("GlobalDecksPage.ready",
                    [this](const lorvane::Value& model, const QString& error) { accept_result(model, error); }));
    connect(channel_, &LatestCalculation::outdated, this,
            guarded("GlobalDecksPage.outdated", [this](const QString&) { Q_EMIT evidenceRefreshRequested(); }));
    connect(search_, &QLineEdit::textChanged, this, guarded("GlobalDecksPage.search", [this](const QString&) {
                // quiet_ is set while the page's own code changes the search text, because that
                // code renders by itself afterwards.
                if (quiet_) return;
                write_filters();
                search_timer_->start();
            }));
    connect(search_timer_, &QTimer::timeout, this, guarded("GlobalDecksPage.search rebuild", [this] { render_groups(); }));
    connect(place_timer_, &QTimer::timeout, this, guarded("GlobalDecksPage.place groups", [this] {
                // One batch is placed per turn, and the timer is started again until the queue is
                // empty. A waiting navigation is tried once the last group stands.
                if (pending_groups_.empty()) return;
                if (place_pending_groups(GLOBAL_DECKS_GROUPS_PER_LATER_TURN)) {
                    (void)complete_navigation();
                } else {
                    place_timer_->start();
                }
            }));
    // Class and search only filter the groups already calculated, so they need no new calculation.
    // Rank and period are inputs of the grouping and do.
    connect(class_select_, &QComboBox::currentIndexChanged, this, guarded("GlobalDecksPage.class", [this](int) {
                if (quiet_) return;
                write_filters();
                render_groups();
            }));
    for (CanvasSelect* select : {rank_select_, period_select_}) {
        connect(select, &QComboBox::currentIndexChanged, this, guarded("GlobalDecksPage.rank or period", [this](int) {
                    if (quiet_) return;
                    filters_changed_recalculate();
                }));
    }
    connect(archetype_, &QComboBox::activated, this,
            guarded("GlobalDecksPage.archetype", [this](int index) { archetype_chosen(index); }));
    connect(deck_panel_, &RecommendedDecks::currentRowChanged, this, guarded("GlobalDecksPage.current", [this](int row) {
                // The row number indexes the groups placed so far; -1, or a number beyond them, is
                // ignored.
                if (row < 0 || row >= static_cast<int>(group_widgets_.size())) return;
                select_list(group_widgets_[static_cast<std::size_t>(row)]->model["leader"]);
            }));
}

catalog::GlobalDecksFilters GlobalDecksPage::filters() const {
    return {global_page_key(rank_select_), global_page_key(period_select_), global_page_key(class_select_)};
}

// The settings writer is preferred over a direct store write. With neither present, the filters
// last only as long as the page.
void GlobalDecksPage::write_filters() {
    if (options_.settings_writes) {
        options_.settings_writes->write(catalog::GLOBAL_DECKS_FILTERS_KEY, catalog::filters_value(filters()));
    } else if (options_.store) {
        (void)options_.store->cache(catalog::GLOBAL_DECKS_FILTERS_KEY, catalog::filters_value(filters()));
    }
}

void GlobalDecksPage::filters_changed_recalculate() {
    write_filters();
    dirty_ = true;
    render_matchup();
}

void GlobalDecksPage::select_key(CanvasSelect* select, const std::string& key) {
    // findData gives -1 for an unknown key, and the select then keeps its current item.
    const int index = select->findData(QString::fromStdString(key));
    if (index >= 0) select->setCurrentIndex(index);
}

// The slot is read on each call instead of keeping a reference, so a store put into the slot later
// is picked up. The constructor fills the slot before the first use.
engine::CatalogEditionStore& GlobalDecksPage::edition_store() const { return *edition_slot_->store.load(); }

QWidget* GlobalDecksPage::deck_panel() const { return deck_panel_; }

Value GlobalDecksPage::editions() const { return edition_store().editions(); }

void GlobalDecksPage::set_editions(const Value& editions) { (void)edition_store().restore(editions); }

std::string GlobalDecksPage::global_rank() const { return global_page_key(rank_select_); }

void GlobalDecksPage::set_global_rank(const std::string& rank_key) { select_key(rank_select_, rank_key); }

// rows_ holds guarded pointers that become null when a row is deleted elsewhere, so dead entries
// are skipped rather than returned.
std::vector<GlobalDeckRow*> GlobalDecksPage::rows() const {
    std::vector<GlobalDeckRow*> out;
    for (const auto& row : rows_) {
        if (!row.isNull()) out.push_back(row.data());
    }
    return out;
}

void GlobalDecksPage::save_exact_entries(const Value& payload) {
    const Value registry = options_.resolver != nullptr ? options_.resolver->registry() : Value::map({});
    const Value metadata = options_.resolver != nullptr ? options_.resolver->metadata() : Value::map({});
    const auto heroes =
        global_page_heroes(options_.resolver != nullptr ? options_.resolver->heroes_by_class() : Value());
    const std::optional<Value> entries = exact_entries_.entries(payload, registry, metadata, heroes);
    // No result means there is nothing to store, and the entries already in the edition store
    // stay. Otherwise they are stored under the payload's classifier and statistics versions.
    if (!entries) return;
    (void)edition_store().set_extended(payload["classifier_version"], *entries, payload["stats_version"]);
}

// The latest edition is taken from the argument, but the exact entries and the calculation read
// the registry back from the resolver. The resolver must therefore hold the new registry before
// this is called. The entries of the current publication are derived again because they depend on
// it.
void GlobalDecksPage::set_registry(const Value& registry) {
    if (registry.is_map() && registry.size() > 0 && options_.resolver != nullptr) {
        (void)edition_store().accept_latest(registry_edition_.edition(registry, *options_.resolver));
    }
    if (published_.is_map() && published_.size() > 0) save_exact_entries(published_);
    dirty_ = true;
    render_matchup();
}

void GlobalDecksPage::set_deck_publication(const Value& payload) {
    published_ = payload.is_map() ? payload : Value::map({});
    save_exact_entries(published_);
    const Value& layout = published_["rank_cohorts"];
    // Only a publication with this cohort layout replaces the snapshot's voting data. Any other is
    // kept in published_ for the exact entries and does not change what the grouping sees.
    if (layout.is_string() && layout.as_string() == "five-v1") {
        std::vector<Value::Entry> entries;
        bool replaced = false;
        if (snapshot_.is_map()) {
            // The snapshot map is rebuilt entry by entry: the voting entry is swapped where it
            // stands and the others are carried over. If there was none, or the snapshot was not a
            // map, the publication is appended.
            for (const auto& [key, value] : snapshot_.as_map()) {
                if (key == "voting") {
                    entries.emplace_back(key, published_);
                    replaced = true;
                } else {
                    entries.emplace_back(key, value);
                }
            }
        }
        if (!replaced) entries.emplace_back("voting", published_);
        snapshot_ = Value::map(std::move(entries));
    }
    dirty_ = true;
    render_matchup();
}

void GlobalDecksPage::set_global_snapshot(const Value& snapshot, const std::optional<runtime::CalculationContext>&) {
    snapshot_ = snapshot.is_map() ? snapshot : Value::map({});
    const Value& voting = snapshot_["voting"];
    // A snapshot without voting decks leaves the earlier publication in published_, so
    // set_registry can still derive exact entries from it.
    if (voting.is_map() && voting["decks"].is_sequence() && voting["decks"].size() > 0) {
        published_ = voting;
        save_exact_entries(published_);
    }
    dirty_ = true;
    render_matchup();
}

void GlobalDecksPage::set_recipe(const Value& result, ExactQuery) {
    // A snapshot with voting data takes precedence over the catalog that comes along with a
    // recipe.
    if (snapshot_.contains("voting")) return;
    const Value& catalog = result.is_map() ? result["published_deck_catalog"] : Value();
    if (catalog.is_container() && catalog.size() > 0) set_deck_publication(catalog);
}

void GlobalDecksPage::set_local_evidence(const LocalEvidenceInputs&) {}

void GlobalDecksPage::open_latest_book() {
    dirty_ = true;
    render_matchup();
}

void GlobalDecksPage::render_matchup() {
    if (closed_) return;
    // A hidden page only notes that work is due; showEvent picks it up. Several updates that
    // arrive while it is hidden thus cost one calculation.
    if (!isVisible()) {
        dirty_ = true;
        return;
    }
    dirty_ = false;
    // The inputs are copied into locals and moved into the task, which captures nothing of the
    // page. Later changes to the snapshot or the selects therefore cannot reach a calculation that
    // has already been submitted.
    Value snapshot = snapshot_;
    Value registry = options_.resolver != nullptr ? options_.resolver->registry() : Value::map({});
    Value metadata = options_.resolver != nullptr ? options_.resolver->metadata() : Value::map({});
    auto heroes = global_page_heroes(options_.resolver != nullptr ? options_.resolver->heroes_by_class() : Value());
    std::string rank = global_page_key(rank_select_);
    std::string period = global_page_key(period_select_);

    std::optional<runtime::DataVersionVector> versions;
    std::optional<double> deadline;
    std::optional<int> priority;
    // The captured request supplies the input versions, the deadline and the priority. Without a
    // builder the versions and the deadline stay unset, and so does the priority.
    if (options_.request_builder) {
        const runtime::CalculationRequest request = options_.request_builder->capture(
            GLOBAL_DECKS_REQUEST_SECTION, {std::string("universe"), std::string("metadata"), std::string("advisor")},
            Value(), std::string("ALL"), 0);
        versions = request.context().input_versions();
        deadline = request.context().valid_until();
        priority = request.priority();
    }
    channel_->submit(
        [grouping = options_.grouping, snapshot = std::move(snapshot), registry = std::move(registry),
         metadata = std::move(metadata), heroes = std::move(heroes), rank = std::move(rank),
         period = std::move(period)]() -> Value { return grouping(snapshot, registry, metadata, heroes, rank, period); },
        std::move(versions), deadline, priority);
}

void GlobalDecksPage::accept_result(const Value& model, const QString& error) {
    // On an error the groups already shown stay in place, and only the summary line tells of it.
    if (!error.isEmpty()) {
        summary_->setText(global_page_text(catalog::GLOBAL_DECKS_LOAD_ERROR) + error);
        return;
    }
    group_model_ = model.is_sequence() ? model : Value::list({});
    render_groups();
    (void)complete_navigation();
}

void GlobalDecksPage::set_summary(const Value& filtered) {
    summary_->setText(QString::fromStdString(catalog::lists_summary(filtered)));
    summary_->setToolTip(global_page_text(catalog::GLOBAL_DECKS_SUMMARY_TOOLTIP));
}

void GlobalDecksPage::set_list_bar(Qt::ScrollBarPolicy policy) {
    // Setting a policy lays the scroll area out again at once, even the one
    // it has: only a change is set.
    if (deck_panel_->verticalScrollBarPolicy() != policy) deck_panel_->setVerticalScrollBarPolicy(policy);
}

// The timer stops first so that no later turn adds groups to the emptied list. rows_ and
// group_widgets_ are cleared together because both describe the same placed groups.
void GlobalDecksPage::clear_groups() {
    place_timer_->stop();
    set_list_bar(Qt::ScrollBarAsNeeded);
    for (PendingGroup& waiting : std::exchange(pending_groups_, {})) {
        // A kept widget still waiting in the queue is in neither the deck panel nor parked_, so it
        // has to be deleted here.
        if (!waiting.kept.isNull()) waiting.kept->deleteLater();
    }
    for (const auto& row : rows_) {
        if (!row.isNull()) disconnect(row.data(), nullptr, this, nullptr);
    }
    rows_.clear();
    group_widgets_.clear();
    deck_panel_->clear();
    retire_parked_groups();
}

// Parked groups are hidden leftovers of a filter that the deck panel no longer lists, so clearing
// the panel does not reach them.
void GlobalDecksPage::retire_parked_groups() {
    for (auto& [key, group] : parked_) {
        if (group.isNull()) continue;
        if (auto* leader = qobject_cast<GlobalDeckRow*>(group->main())) disconnect(leader, nullptr, this, nullptr);
        group->deleteLater();
    }
    parked_.clear();
}

// A choice is a pair of data and visual; a missing part becomes an empty map. A class name in the
// data overrides the one the shared model chose, and a missing win rate is scored as 0.0.
advisor::RecommendationRowModel GlobalDecksPage::row_model(const Value& choice, bool badges) const {
    const Value data = choice.is_sequence() && choice.size() >= 1 ? choice.at(0) : Value::map({});
    const Value visual = choice.is_sequence() && choice.size() >= 2 ? choice.at(1) : Value::map({});
    advisor::RecommendationRowModel model = advisor::recommendation_row_model(1, data, visual, 0.0, 1.0, badges);
    if (data["class_name"].is_string()) model.card_class = data["class_name"].as_string();
    const Value& winrate = data["winrate"];
    model.score = catalog::score_text(winrate.is_number() ? winrate.as_double() : 0.0);
    return model;
}

QString GlobalDecksPage::row_stat_text(const Value& choice) {
    const Value data = choice.is_sequence() && choice.size() >= 1 ? choice.at(0) : Value::map({});
    return QString::fromStdString(catalog::stat_line(global_page_int(data["games"]), global_page_int(data["wins"]),
                                                     global_page_int(data["losses"])));
}

// A key that is not a string is written as compact JSON, so that any group can be looked up in a
// map keyed by strings.
std::string GlobalDecksPage::group_key(const Value& group) {
    const Value& key = group["key"];
    return key.is_string() ? key.as_string() : write_json(key, JsonFormat::compact());
}

void GlobalDecksPage::render_groups() {
    // A waiting search rebuild is dropped, since the current search text is read just below.
    search_timer_->stop();
    // Groups still queued from the last rebuild are placed now. Otherwise their widgets would be
    // missing when the expanded state is read and widgets are chosen for reuse.
    flush_pending_groups();
    const Value filtered = catalog::filter_groups(group_model_, global_page_key(class_select_),
                                                  search_->text().toStdString());
    // When the filter result is the same as the one shown, no widget is touched, so scroll
    // position, open groups and selection stay.
    if (rendered_ && *rendered_ == filtered) {
        set_summary(filtered);
        return;
    }
    if (present_in_place(filtered)) return;
    const int scroll = deck_panel_->verticalScrollBar()->value();
    const std::optional<std::string> remembered = selected_;
    Value::Items expanded;
    Value::Items shown_all;
    for (GlobalDeckGroup* group : group_widgets_) {
        if (group->expanded()) expanded.push_back(group->model["key"]);
        // show_all disables the button, so a disabled button marks a group whose complete list was
        // open.
        if (!group->more.isNull() && !group->more->isEnabled()) shown_all.push_back(group->model["key"]);
    }
    const Value expanded_keys = Value::list(std::move(expanded));
    const Value shown_all_keys = Value::list(std::move(shown_all));

    if (options_.popup != nullptr) options_.popup->hide_preview();
    // A group that was never opened keeps its widgets when the new model has
    // a group of the same key whose leader row has the same shape: its
    // leader shows the new figures in place. Making rows is what a rebuild
    // costs; a filter or search that brings groups back, or new votes for
    // the same lists, make none. Groups taken out of the list stay hidden
    // while the model still has their key.
    std::map<std::string, Value> next_groups;
    // This map comes from the whole model, not the filtered part, so a group that is merely
    // filtered out still counts as reusable and can be parked.
    for (const Value& group : global_page_items(group_model_)) next_groups.emplace(group_key(group), group);
    const auto reusable = [&](const RecommendationGroup& candidate) {
        const auto* group = qobject_cast<const GlobalDeckGroup*>(&candidate);
        if (group == nullptr || group->opened_once) return false;
        const auto* leader = qobject_cast<const GlobalDeckRow*>(group->main());
        const auto next = next_groups.find(group_key(group->model));
        return leader != nullptr && next != next_groups.end() &&
               advisor::same_row_shape(leader->made, row_model(next->second["leader"], false));
    };
    for (const auto& row : rows_) {
        // Placing a kept group connects anchorRequested again, and a connection left over from
        // before would emit the signal twice. The clicked connection belongs to the group for life
        // and is not renewed, so it must stay.
        if (!row.isNull()) disconnect(row.data(), &RecommendationRowView::anchorRequested, this, nullptr);
    }
    rows_.clear();
    group_widgets_.clear();
    std::map<std::string, GlobalDeckGroup*> kept;
    for (RecommendationGroup* group : deck_panel_->clear_keeping(reusable)) {
        // The cast holds because the predicate accepts nothing but GlobalDeckGroup.
        auto* global = static_cast<GlobalDeckGroup*>(group);
        kept.emplace(group_key(global->model), global);
    }
    for (auto& [key, group] : std::exchange(parked_, {})) {
        if (group.isNull()) continue;
        // Parked groups are tested against the new model as well. One whose key is gone, whose
        // leader changed shape or whose key is already taken by a group from the list is deleted.
        if (reusable(*group) && !kept.contains(key)) {
            kept.emplace(key, group.data());
        } else {
            group->deleteLater();
        }
    }
    {
        const QSignalBlocker block(archetype_);
        archetype_->clear();
        for (const Value& group : global_page_items(filtered)) {
            const Value& name = group["name"];
            const QString text = name.is_string() ? QString::fromStdString(name.as_string()) : QString();
            // The entry carries the original name value, so archetype_chosen can compare it with
            // the group models even when the name is not a string and the text is empty.
            archetype_->addItem(text, QVariant::fromValue(Value::map({{"name", name}})));
        }
    }

    for (const Value& group : global_page_items(filtered)) {
        QPointer<GlobalDeckGroup> widget;
        if (const auto found = kept.find(group_key(group)); found != kept.end()) {
            widget = found->second;
            // A widget is taken out of the map once it is assigned, so a second group with the
            // same key gets a new one instead of sharing it.
            kept.erase(found);
        }
        pending_groups_.push_back({group, widget});
    }
    pending_expanded_ = expanded_keys;
    pending_shown_all_ = shown_all_keys;
    // What the filter leaves out waits hidden for the filter to change back.
    for (auto& [key, group] : kept) parked_.emplace(key, group);
    // This is set before the groups are placed: navigation reads it, and the next call compares
    // against it even if some groups are still queued.
    rendered_ = filtered;
    set_summary(filtered);
    pending_scroll_ = scroll;

    const std::optional<std::string> selection = catalog::selection_after_rebuild(filtered, remembered);
    // A selection that the filter removed is resolved through selection_after_rebuild. With
    // nothing to select, the pending choice is null and the selection is cleared.
    pending_choice_ = selection ? global_page_choice(filtered, *selection) : Value();
    // An empty filter result also gets false here, because there was nothing to place. The
    // selection is then cleared below, and the timer's turn finds the queue empty and returns.
    if (!place_pending_groups(GLOBAL_DECKS_GROUPS_PER_TURN)) {
        place_timer_->start();
        // The selection shows at once; the rows placed later take its highlight.
        if (pending_choice_.is_sequence()) {
            select_list(pending_choice_);
        } else {
            clear_selection();
        }
    }
}

// Returns false before any widget has been touched, so the caller can go on to a full rebuild. The
// checks and new row models are gathered first and applied only when each group has passed.
bool GlobalDecksPage::present_in_place(const Value& filtered) {
    // The groups already placed, each once, none of them opened, each
    // leader of the shape it was made in: new figures (and perhaps another
    // order) for the same lists. The leaders show them where they stand and
    // the list takes the new order without hiding any group, so a group that
    // keeps its place paints again only the texts that changed.
    const Value::Items& next = global_page_items(filtered);
    if (!pending_groups_.empty() || next.size() != group_widgets_.size() || next.empty()) return false;
    std::map<std::string, GlobalDeckGroup*> shown;
    for (GlobalDeckGroup* widget : group_widgets_) {
        // An opened group has best rows and possibly a full list that would go stale, so it forces
        // a rebuild. So do two shown groups with one key.
        if (widget->opened_once || !shown.emplace(group_key(widget->model), widget).second) return false;
    }
    std::vector<GlobalDeckGroup*> order;
    std::vector<std::pair<GlobalDeckRow*, advisor::RecommendationRowModel>> leaders;
    order.reserve(next.size());
    leaders.reserve(next.size());
    for (const Value& group : next) {
        const auto found = shown.find(group_key(group));
        if (found == shown.end() || found->second == nullptr) return false;
        // Taking the widget leaves null in the map, so a key that occurs twice in the new groups
        // fails the check above. With equal sizes, each shown group is therefore used exactly
        // once.
        GlobalDeckGroup* widget = std::exchange(found->second, nullptr);
        auto* leader = qobject_cast<GlobalDeckRow*>(widget->main());
        if (leader == nullptr) return false;
        advisor::RecommendationRowModel model = row_model(group["leader"], false);
        if (!advisor::same_row_shape(leader->made, model)) return false;
        order.push_back(widget);
        leaders.emplace_back(leader, std::move(model));
    }
    if (options_.popup != nullptr) options_.popup->hide_preview();
    {
        const QSignalBlocker block(archetype_);
        archetype_->clear();
        for (const Value& group : next) {
            const Value& name = group["name"];
            const QString text = name.is_string() ? QString::fromStdString(name.as_string()) : QString();
            archetype_->addItem(text, QVariant::fromValue(Value::map({{"name", name}})));
        }
    }
    rows_.clear();
    for (std::size_t i = 0; i < next.size(); ++i) {
        auto& [leader, model] = leaders[i];
        const Value& choice = next[i]["leader"];
        // The leader keeps its highlight while the new figures are shown; the selection step at
        // the end corrects it if needed.
        model.selected = leader->selected();
        leader->present_row(model);
        leader->set_stat_text(row_stat_text(choice));
        // The choice and the group model must follow the figures, since later clicks and
        // highlights read them. The row's made model stays, because it records the shape the
        // widgets were built in.
        leader->choice = choice;
        order[i]->model = next[i];
        rows_.emplace_back(leader);
    }
    deck_panel_->reorder(std::vector<RecommendationGroup*>(order.begin(), order.end()));
    group_widgets_ = std::move(order);
    rendered_ = filtered;
    set_summary(filtered);
    const std::optional<std::string> selection = catalog::selection_after_rebuild(filtered, selected_);
    const Value choice = selection ? global_page_choice(filtered, *selection) : Value();
    if (choice.is_sequence()) {
        select_list(choice);
    } else {
        clear_selection();
    }
    return true;
}

// Places queued groups in order and returns true when this call emptied the queue. The budget
// limits newly made groups; kept ones cost nothing. With a budget of 2 and a queue of kept, new,
// new, kept, new, the first four are placed and the last one waits. An empty queue returns false.
bool GlobalDecksPage::place_pending_groups(std::size_t budget) {
    if (pending_groups_.empty()) return false;
    std::size_t made = 0;
    bool opened = false;
    // Groups left for later turns make the list longer than it shows: its
    // scroll bar stands from the first turn on, so the rows placed first are
    // not narrowed (and painted again) when a later turn brings it.
    const auto to_make = static_cast<std::size_t>(std::count_if(
        pending_groups_.begin(), pending_groups_.end(), [](const PendingGroup& next) { return next.kept.isNull(); }));
    if (to_make > budget) set_list_bar(Qt::ScrollBarAlwaysOn);
    while (!pending_groups_.empty()) {
        if (pending_groups_.front().kept.isNull() && made >= budget) break;
        PendingGroup next = std::move(pending_groups_.front());
        pending_groups_.pop_front();
        const Value& group = next.group;
        // The pointer is guarded: if the kept widget was deleted while it waited, it reads as null
        // here and the group is made anew.
        if (!next.kept.isNull()) {
            GlobalDeckGroup* widget = next.kept.data();
            auto* leader = static_cast<GlobalDeckRow*>(widget->main());
            const Value& choice = group["leader"];
            advisor::RecommendationRowModel model = row_model(choice, false);
            model.selected = leader->selected();
            leader->present_row(model);
            leader->set_stat_text(row_stat_text(choice));
            leader->choice = choice;
            widget->model = group;
            connect(leader, &RecommendationRowView::anchorRequested, this,
                    guarded("GlobalDecksPage.anchor", [this](const QString& player) { Q_EMIT anchorRequested(player); }));
            rows_.emplace_back(leader);
            deck_panel_->addGroup(widget);
            group_widgets_.push_back(widget);
            continue;
        }
        ++made;
        GlobalDeckRow* leader = nullptr;
        auto* widget = new GlobalDeckGroup(
            [&](QWidget* within) {
                // The group's constructor runs this callback to create its leader as its own
                // child, which is how leader is set by the time clicked is connected.
                leader = make_row(group["leader"], false, within);
                return leader;
            },
            deck_panel_->content());
        widget->model = group;
        const QPointer<GlobalDeckGroup> guard(widget);
        connect(leader, &RecommendationRowView::clicked, this, guarded("GlobalDecksPage.leader", [this, guard] {
                    // The guard turns the click into a no-op when the group no longer exists.
                    if (guard) open_group(guard.data());
                }));
        deck_panel_->addGroup(widget);
        group_widgets_.push_back(widget);
        // A group that was open before the rebuild is opened again. The new widget starts closed,
        // so the toggle in open_group expands it; show_all has to come second because open_group
        // creates its button.
        if (global_page_holds(pending_expanded_, group["key"])) {
            open_group(widget);
            opened = true;
            if (global_page_holds(pending_shown_all_, group["key"])) show_all(widget);
        }
    }
    const bool finished = pending_groups_.empty();
    if (finished) {
        set_list_bar(Qt::ScrollBarAsNeeded);
        // The scroll position is restored only when all groups stand, because a shorter list would
        // cap the value.
        deck_panel_->verticalScrollBar()->setValue(pending_scroll_);
    }
    if (finished || opened) {
        // An opened group selects its leader; the rebuild's selection stands.
        if (pending_choice_.is_sequence()) {
            select_list(pending_choice_);
        } else {
            clear_selection();
        }
    } else {
        // The selection itself has not changed in this turn, but the rows just added may need its
        // highlight.
        highlight_rows();
    }
    return finished;
}

void GlobalDecksPage::flush_pending_groups() {
    place_timer_->stop();
    (void)place_pending_groups(pending_groups_.size());
}

// The clicked signal is left to the caller, since a leader opens its group while other rows select
// their list. Rows made without a parent get one when add_rows moves them into the submenu.
GlobalDeckRow* GlobalDecksPage::make_row(const Value& choice, bool badges, QWidget* parent) {
    const advisor::RecommendationRowModel model = row_model(choice, badges);
    auto* row = new GlobalDeckRow(model, *options_.art_cache, options_.art_signals, options_.popup, parent);
    // render_groups and present_in_place compare this model with the new one to tell whether the
    // row can show it without being rebuilt.
    row->made = model;
    row->set_stat_text(row_stat_text(choice));
    row->choice = choice;
    connect(row, &RecommendationRowView::anchorRequested, this,
            guarded("GlobalDecksPage.anchor", [this](const QString& player) { Q_EMIT anchorRequested(player); }));
    rows_.emplace_back(row);
    return row;
}

// Selects the leader, builds the group's rows on the first opening and then toggles the group, so
// a second call closes it. Callers that only want it open must check expanded first, as
// complete_navigation does.
void GlobalDecksPage::open_group(GlobalDeckGroup* group) {
    select_list(group->model["leader"]);
    if (!group->opened_once) {
        // From here on the group is not reused by a rebuild, because its rows show figures of the
        // current model.
        group->opened_once = true;
        const Value& best = group->model["best"];
        std::vector<RecommendationRowView*> best_rows;
        std::vector<std::string> best_ids;
        for (const Value& choice : global_page_items(best)) {
            GlobalDeckRow* row = make_row(choice, true, nullptr);
            connect(row, &RecommendationRowView::clicked, this,
                    guarded("GlobalDecksPage.best", [this, choice] { select_list(choice); }));
            best_rows.push_back(row);
            best_ids.push_back(catalog::choice_identity(choice));
        }
        if (best_ids.empty() && group->heading() != nullptr) {
            group->heading()->setText(global_page_text(catalog::GLOBAL_DECKS_NO_BEST_HEADING));
        }
        if (!best_rows.empty()) group->add_rows(best_rows);
        const Value::Items& choices = global_page_items(group->model["choices"]);
        const bool outside_best = std::any_of(choices.begin(), choices.end(), [&](const Value& choice) {
            return std::find(best_ids.begin(), best_ids.end(), catalog::choice_identity(choice)) == best_ids.end();
        });
        if (outside_best) {
            // The button appears only if some choice is missing from the best rows, but its text
            // counts all choices. With 10 choices of which 3 are among the best, it is given 10
            // and show_all adds the other 7.
            auto* more = new QPushButton(QString::fromStdString(catalog::show_all_text(choices.size())));
            more->setObjectName(QStringLiteral("globalDecksShowAll"));
            more->setCursor(Qt::PointingHandCursor);
            const QPointer<GlobalDeckGroup> guard(group);
            connect(more, &QPushButton::clicked, this, guarded("GlobalDecksPage.show all", [this, guard] {
                        if (guard) show_all(guard.data());
                    }));
            group->set_more(more);
        }
        // The leader was selected before these rows existed, so the highlight is applied again to
        // include them.
        highlight_rows();
    }
    group->set_expanded(!group->expanded());
}

void GlobalDecksPage::show_all(GlobalDeckGroup* group) {
    // A group without a button has nothing further to show, and a disabled button means the full
    // list is already there, so rows are not added twice.
    if (group->more.isNull() || !group->more->isEnabled()) return;
    std::vector<std::string> best_ids;
    for (const Value& choice : global_page_items(group->model["best"])) best_ids.push_back(catalog::choice_identity(choice));
    std::vector<RecommendationRowView*> rest;
    for (const Value& choice : global_page_items(group->model["choices"])) {
        if (std::find(best_ids.begin(), best_ids.end(), catalog::choice_identity(choice)) != best_ids.end()) continue;
        GlobalDeckRow* row = make_row(choice, true, nullptr);
        connect(row, &RecommendationRowView::clicked, this,
                guarded("GlobalDecksPage.list", [this, choice] { select_list(choice); }));
        rest.push_back(row);
    }
    // The button stays as a label for the complete list, and add_rows uses it as the mark above
    // which the rows go.
    group->more->setEnabled(false);
    group->more->setText(global_page_text(catalog::GLOBAL_DECKS_ALL_SHOWN));
    group->add_rows(rest);
    highlight_rows();
}

// Rows are compared by list identity, so a list that appears both as a leader and among the best
// rows is highlighted in both. Without a selection the highlight is taken off the rows.
void GlobalDecksPage::highlight_rows() {
    for (const auto& row : rows_) {
        if (!row.isNull()) row->set_list_selected(selected_ && catalog::choice_identity(row->choice) == *selected_);
    }
}

void GlobalDecksPage::select_list(const Value& choice) {
    const std::string identity = catalog::choice_identity(choice);
    const Value data = choice.is_sequence() && choice.size() >= 1 ? choice.at(0) : Value::map({});
    // The list already shown, with the same figures: the wheel, its title
    // and the legend stay as they are.
    if (selected_ && *selected_ == identity && shown_data_ && *shown_data_ == data) {
        highlight_rows();
        return;
    }
    selected_ = identity;
    shown_data_ = data;
    const Value& archetype = data["archetype"];
    wheel_title_->setText(archetype.is_string() ? QString::fromStdString(archetype.as_string()) : QString());
    const advisor::PlayerWheelModel model =
        advisor::player_opponents_model(engine::global_deck_record(data), catalog::GLOBAL_DECKS_MIN_SHARE);
    wheel_->set_model(model);
    wheel_->setToolTip(QString::fromStdString(model.note));
    legend_->set_rows(model, options_.art_cache);
    highlight_rows();
}

// Resetting the shown data along with the identity makes the next select_list fill the wheel and
// legend again, even for the same list.
void GlobalDecksPage::clear_selection() {
    selected_.reset();
    shown_data_.reset();
    wheel_->set_model(advisor::PlayerWheelModel{});
    wheel_->setToolTip(QString());
    wheel_title_->setText(global_page_text(catalog::GLOBAL_DECKS_WHEEL_TITLE));
    legend_->setText(global_page_text(catalog::GLOBAL_DECKS_NO_MATCHES));
    highlight_rows();
}

// Tries to reach the requested deck in the list as it stands. If it is not found, the request
// stays pending, and the next result or finished rebuild tries again.
bool GlobalDecksPage::complete_navigation() {
    if (!pending_ || !rendered_) return false;
    // The target's group number counts the groups of rendered_, which match group_widgets_ only
    // when none is still queued.
    flush_pending_groups();
    const std::optional<catalog::NavigationTarget> target = catalog::navigation_target(*rendered_, *pending_);
    if (!target || target->group >= group_widgets_.size()) return false;
    pending_.reset();
    GlobalDeckGroup* group = group_widgets_[target->group];
    // open_group toggles, so calling it on an expanded group would close it.
    if (!group->expanded()) open_group(group);
    if (target->needs_all_lists && !group->more.isNull() && group->more->isEnabled()) show_all(group);
    // The list is searched in this group only. If its identity is not found there, the leader is
    // selected instead.
    Value choice = global_page_choice(Value::list({group->model}), target->identity);
    if (!choice.is_sequence()) choice = group->model["leader"];
    select_list(choice);
    deck_panel_->ensureWidgetVisible(group);
    return true;
}

// True means that the request was accepted, not that the deck was found: the new rank or period
// needs a calculation, and accept_result completes the navigation. A request that cannot be read,
// or a deck missing from the snapshot's publication, changes nothing on the page.
bool GlobalDecksPage::open_global_deck(const Value& request) {
    const std::optional<catalog::PendingNavigation> navigation = catalog::navigation_request(request);
    if (!navigation) return false;
    if (navigation->deck_identity && !catalog::holds_published_identity(snapshot_, *navigation->deck_identity)) {
        return false;
    }
    pending_ = navigation;
    {
        // The search, rank and period handlers return early while quiet_ is set, and the class
        // select is blocked outright. The several changes below thus lead to a single
        // recalculation at the end.
        quiet_ = true;
        const QSignalBlocker block_class(class_select_);
        search_->clear();
        search_timer_->stop();
        select_key(class_select_, std::string(catalog::GLOBAL_DECKS_ALL_CLASSES));
        if (navigation->rank) select_key(rank_select_, *navigation->rank);
        if (navigation->window) select_key(period_select_, *navigation->window);
        quiet_ = false;
    }
    class_buttons_->sync();
    filters_changed_recalculate();
    return true;
}

// The request is stored before select_class renders the groups already calculated. A match among
// those is opened at once and reported; otherwise the request waits for the calculation started
// here.
ArchetypeOpening GlobalDecksPage::open_archetype(const std::string& class_key, const std::string& name) {
    catalog::PendingNavigation navigation;
    navigation.archetype = name;
    pending_ = navigation;
    {
        quiet_ = true;
        search_->clear();
        search_timer_->stop();
        quiet_ = false;
    }
    select_class(class_key);
    dirty_ = true;
    render_matchup();
    return {.opened = true, .navigated = true, .matched = complete_navigation()};
}

// An unknown class key changes nothing. The signal is blocked, so the work of the select's own
// handler, writing the filters and rendering, is done here after the buttons are synced.
void GlobalDecksPage::select_class(const std::string& class_key) {
    if (class_select_->findData(QString::fromStdString(class_key)) < 0) return;
    {
        const QSignalBlocker block(class_select_);
        select_key(class_select_, class_key);
    }
    class_buttons_->sync();
    write_filters();
    render_groups();
}

void GlobalDecksPage::archetype_chosen(int index) {
    // Groups still queued have no entry in group_widgets_, so the chosen archetype might not be
    // found without this.
    flush_pending_groups();
    const Value data = archetype_->itemData(index).value<Value>();
    const Value& name = data["name"];
    for (GlobalDeckGroup* group : group_widgets_) {
        if (group->model["name"] == name) {
            deck_panel_->ensureWidgetVisible(group);
            open_group(group);
            return;
        }
    }
}

// The calculation channel is invalidated before the data is dropped. Clearing rendered_ keeps the
// next result from being taken for the one already shown, and clearing published_ keeps a later
// set_registry from storing old entries again. The page is left dirty and recalculates on its next
// showing or update.
void GlobalDecksPage::reset() {
    if (!closed_) channel_->invalidate();
    (void)edition_store().clear();
    snapshot_ = Value::map({});
    published_ = Value::map({});
    group_model_ = Value::list({});
    rendered_.reset();
    pending_.reset();
    clear_groups();
    {
        const QSignalBlocker block(archetype_);
        archetype_->clear();
    }
    clear_selection();
    dirty_ = true;
}

// Can be called repeatedly. Once closed, render_matchup submits nothing and reset leaves the
// channel alone.
void GlobalDecksPage::close_calculations() {
    if (closed_) return;
    closed_ = true;
    channel_->close();
}

void GlobalDecksPage::apply_width() {
    const bool wide = width() >= GLOBAL_DECKS_BUTTONS_WIDTH;
    class_buttons_->setVisible(wide);
    class_select_->setVisible(!wide);
}

void GlobalDecksPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    atlas_->paint(*this, painter);
}

void GlobalDecksPage::resizeEvent(QResizeEvent* event) {
    CatalogPage::resizeEvent(event);
    auto body = [this] { apply_width(); };
    run_guarded("GlobalDecksPage.resize", body);
}

void GlobalDecksPage::showEvent(QShowEvent* event) {
    CatalogPage::showEvent(event);
    if (!dirty_) return;
    const QPointer<GlobalDecksPage> self(this);
    // The work is put off to a later turn so that the page can appear first. The dirty flag is
    // tested again then, because another call may have rendered in the meantime.
    QTimer::singleShot(0, this, guarded("GlobalDecksPage.show", [self] {
                           if (self && self->dirty_) self->render_matchup();
                       }));
}

void GlobalDecksPage::hideEvent(QHideEvent* event) {
    CatalogPage::hideEvent(event);
    if (options_.popup != nullptr) options_.popup->hide_preview();
}

}  // namespace lorvane::ui
