/*
 * Turns the chosen source, rank and period into a ledger view and shows it in the dossier, while
 * the older ledger is kept filled but hidden. New snapshots, new players and picker changes lead
 * to refresh_view(), which applies the query and submits a job working on copies of the inputs.
 * The channel's ready signal brings the result back to show_view(). The affinity cache travels
 * with each job and returns with its result, so the next job starts from what the last shown one
 * had filled in.
 */
#include "ui/catalog/ledger/global_stats_ledger.h"

#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "base/error.h"

#include "engine/catalog/dossier.h"
#include "engine/estimation/evidence_selection.h"
#include "engine/settings/client_settings.h"
#include "features/catalog/ledger/ledger_texts.h"
#include "runtime/page_queries.h"
#include "ui/catalog/tactical/art_button.h"
#include "ui/catalog/tactical/dossier_art_panels.h"
#include "ui/catalog/tactical/tactical_dossier.h"
#include "ui/core/latest_calculation.h"
#include "ui/core/slot_guard.h"
#include "ui/history/recorded/recorded_matrix.h"
#include "ui/history/recorded/recorded_timeline.h"
#include "ui/widgets/catalog_select.h"

namespace lorvane::ui {

namespace {

QString global_ledger_qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The fallback covers three cases: no query, no selector of that name, and a value that is not a
// string.
std::string global_ledger_applied(const runtime::PageQuery* query, std::string_view name, const std::string& fallback) {
    const Value* value = query != nullptr ? query->selector(name) : nullptr;
    return value != nullptr && value->is_string() ? value->as_string() : fallback;
}

// What one computation of the view hands back: the view, and the affinity
// cache it read and filled (taken over by the ledger with the view).
struct GlobalLedgerComputed {
    catalog::LedgerView view;
    // The hidden ledger's presentation of the view's rows, and for Global the
    // rows of each window its pairs are compared across.
    std::shared_ptr<const history::RecordedPresentation> presentation;
    // The optional is empty when the source is a player; the pointer itself is set by each job.
    std::shared_ptr<const std::optional<catalog::WindowRows>> comparison;
    catalog::AffinityCache affinities;
};

}  // namespace

GlobalStatsLedger::GlobalStatsLedger(std::shared_ptr<store::PersistentDataManager> store, QWidget* parent,
                                     runtime::QueryStateStore* query_state)
    : MatchupLedger(std::move(store), std::string(engine::LEDGER_STUDY_KEY), true, parent),
      query_state_(query_state) {
    setObjectName(QStringLiteral("globalStats"));
    setAccessibleName(QStringLiteral("Global Stats"));
    // Without a store from the caller the ledger owns one, so refresh_view() can use query_state_
    // without a null check.
    if (query_state_ == nullptr) {
        own_query_state_ = std::make_unique<runtime::QueryStateStore>();
        query_state_ = own_query_state_.get();
    }
    // Set before any refresh can run, since refresh_view() calls it for each job.
    today = [] { return engine::local_today(); };
    channel_ = new LatestCalculation(this, nullptr, GLOBAL_STATS_VIEW_SECTION);
    connect(channel_, &LatestCalculation::ready, this,
            guarded("GlobalStatsLedger.view", [this](const lorvane::Value& value, const QString& error) {
                // Cleared before the error is thrown, so a failed calculation does not leave the
                // view marked as pending.
                view_pending_ = false;
                if (!error.isEmpty()) throw StateError(error.toStdString());
                const auto computed = value.object_as<GlobalLedgerComputed>();
                // Null when the value holds an object of another type; the view on screen then
                // stays.
                if (computed == nullptr) return;
                // Copied, because the result is shared and read-only.
                affinities_ = computed->affinities;
                show_view(computed->view, computed->presentation, computed->comparison);
            }));
    build_controls();
}

GlobalStatsLedger::~GlobalStatsLedger() = default;

void GlobalStatsLedger::build_controls() {
    // The source, rank and period pickers with their defaults, before any
    // change signal is connected: building runs no refresh.
    source_ = new QComboBox(page_);
    source_->setObjectName(QStringLiteral("ledgerSource"));
    source_->setEditable(true);
    source_->setInsertPolicy(QComboBox::NoInsert);
    source_->addItem(global_ledger_qt(catalog::LEDGER_GLOBAL_SOURCE_CAPTION),
                     global_ledger_qt(catalog::GLOBAL_SOURCE_KEY));
    source_->setAccessibleName(global_ledger_qt(catalog::LEDGER_SOURCE_ACCESSIBLE_NAME));
    source_->setToolTip(global_ledger_qt(catalog::LEDGER_SOURCE_TOOLTIP));
    // Matches typed text anywhere in a name and in any case, so "ann" finds "Joanna". With
    // NoInsert above, typing never adds a source.
    auto* completer = new QCompleter(source_->model(), source_);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    source_->setCompleter(completer);
    source_->hide();

    rank_ = new CanvasSelect(page_);
    rank_->setObjectName(QStringLiteral("ledgerRank"));
    catalog::RankList ranks{engine::recorded::GLOBAL_RANKS, ranks_.global_rank,
                            std::string(catalog::GLOBAL_RANK_ACCESSIBLE_NAME)};
    fill_ranks(ranks, true);

    window_ = new CanvasSelect(page_);
    window_->setObjectName(QStringLiteral("ledgerPeriod"));
    for (const engine::recorded::Choice& choice : engine::recorded::GLOBAL_WINDOWS)
        window_->addItem(global_ledger_qt(choice.caption), global_ledger_qt(choice.key));
    // Starts on the second period. refresh_view() renames items 0 and 2 by position, so the order
    // of GLOBAL_WINDOWS matters.
    window_->setCurrentIndex(1);
    window_->setAccessibleName(QStringLiteral("Global Stats period"));
    window_->setToolTip(global_ledger_qt(catalog::LEDGER_PERIOD_TOOLTIP));

    refresh_ = new QPushButton(global_ledger_qt(catalog::LEDGER_REFRESH_CAPTION), page_);
    refresh_->setObjectName(QStringLiteral("ledgerRefresh"));
    refresh_->setAccessibleName(refresh_->text());
    for (QWidget* control : {static_cast<QWidget*>(source_), static_cast<QWidget*>(rank_),
                             static_cast<QWidget*>(window_), static_cast<QWidget*>(refresh_)})
        controls_->addWidget(control);
    controls_->addStretch(1);

    // The face of the Global Stats tab is the dossier.
    spine_->hide();
    for (QWidget* part : {static_cast<QWidget*>(eyebrow_), static_cast<QWidget*>(quote_),
                          static_cast<QWidget*>(axis_row_), static_cast<QWidget*>(matrix_tabs_),
                          static_cast<QWidget*>(legend_), static_cast<QWidget*>(focus_row_),
                          static_cast<QWidget*>(timeline_title_), static_cast<QWidget*>(timeline_)})
        part->hide();
    heading_->setText(global_ledger_qt(catalog::LEDGER_DOSSIER_HEADING));
    // The old page leaves the layout but is not deleted: show_view() still fills the ledger
    // through set_rows(), and the dossier takes over the space.
    root_->removeWidget(page_);
    page_->hide();
    dossier_ = new TacticalDossier(this);
    root_->addWidget(dossier_, 1);

    // The ledger's own handlers first, then the dossier's.
    connect(source_, &QComboBox::currentIndexChanged, this,
            guarded("GlobalStatsLedger.source", [this](int) { refresh_view(); }));
    connect(rank_, &QComboBox::currentIndexChanged, this,
            guarded("GlobalStatsLedger.rank", [this](int) { rank_changed(); }));
    connect(window_, &QComboBox::currentIndexChanged, this,
            guarded("GlobalStatsLedger.period", [this](int) { refresh_view(); }));
    connect(refresh_, &QPushButton::clicked, this,
            guarded("GlobalStatsLedger.refresh", [this](bool) { refresh_selected_source(); }));
    connect(dossier_, &TacticalDossier::catalogDeckRequested, this,
            guarded("GlobalStatsLedger.catalog", [this](const QString& archetype, const QString& label) {
                request_catalog(archetype, label);
            }));
    connect(dossier_, &TacticalDossier::publishedDecksRequested, this,
            guarded("GlobalStatsLedger.published", [this] { show_published_notice(); }));
    // The controls leave the ledger's row before attach_header() receives them, so that the old
    // layout no longer manages them.
    for (QWidget* control : {static_cast<QWidget*>(source_), static_cast<QWidget*>(rank_),
                             static_cast<QWidget*>(window_), static_cast<QWidget*>(refresh_)})
        controls_->removeWidget(control);
    // The notice must leave the hidden page as well, or show_published_notice() would show
    // nothing.
    page_->layout()->removeWidget(notice_);
    dossier_->attach_header(source_, rank_, window_, refresh_, notice_);
}

// Replaces the whole rank list and selects the entry whose key is list.selected. A key that is not
// in the list selects the first entry.
void GlobalStatsLedger::fill_ranks(const catalog::RankList& list, bool tooltips) {
    // Clearing and refilling move the current index. Unblocked, that would run rank_changed() and
    // from there refresh_view(), which is itself a caller of this method.
    const QSignalBlocker blocker(rank_);
    rank_->clear();
    int selected = 0;
    for (const engine::recorded::Choice& choice : list.choices) {
        rank_->addItem(global_ledger_qt(choice.caption), global_ledger_qt(choice.key));
        const int index = rank_->count() - 1;
        if (tooltips) {
            // Only the fill in build_controls() asks for these tips; the refill in refresh_view()
            // passes false.
            rank_->setItemData(index,
                               QStringLiteral("Includes %1 and every higher rank bracket.")
                                   .arg(global_ledger_qt(choice.caption)),
                               Qt::ToolTipRole);
        }
        if (choice.key == list.selected) selected = index;
    }
    rank_->setCurrentIndex(selected);
    rank_->setAccessibleName(QString::fromStdString(list.accessible_name));
}

// Gives an empty string when nothing is selected; refresh_view() reads that as the Global source.
std::string GlobalStatsLedger::current_key(const QComboBox* box) const {
    return box->currentData().toString().toStdString();
}

void GlobalStatsLedger::set_snapshot(const Value& snapshot) {
    Value next = snapshot.is_map() ? snapshot : Value::map({});
    // An equal snapshot (a publication refresh that found nothing new) is
    // held in place of the last one; the view stays as it is.
    if (snapshot_given_ && next == snapshot_) {
        snapshot_ = std::move(next);
        return;
    }
    // The flag lets the first snapshot through even if it equals the value held from the start, so
    // that the first view gets computed.
    snapshot_given_ = true;
    snapshot_ = std::move(next);
    const Value& universe = snapshot_["voting"]["universe_id"];
    // The id may be a number or a non-empty string. With anything else the study scope stays as it
    // was. The scope is set before the refresh so that the new view is shown under it.
    if (universe.is_int() || (universe.is_string() && !universe.as_string().empty())) {
        set_scope(engine::ledger_study_key(catalog::player_id_text(universe)));
    }
    refresh_view();
}

namespace {

bool ledger_same_players(const std::vector<catalog::PlayerSource>& a, const std::vector<catalog::PlayerSource>& b) {
    // The four-iterator form also compares lengths, and order counts: the same players in another
    // order are treated as a change.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const catalog::PlayerSource& x, const catalog::PlayerSource& y) {
                          return x.key == y.key && x.name == y.name &&
                                 std::equal(x.records.begin(), x.records.end(), y.records.begin(), y.records.end(),
                                            [](const Value& r, const Value& q) { return r.same(q); });
                      });
}

}  // namespace

void GlobalStatsLedger::set_players(const Value& user, std::span<const Value> personal, std::span<const Value> shared,
                                    std::span<const Value> fealted) {
    // Read before the list is rebuilt, because removing items moves the current index.
    const std::string remembered = current_key(source_);
    std::vector<catalog::PlayerSource> players = catalog::player_sources(user, personal, shared, fealted);
    // The very same players with the very same records (a refresh of an
    // unchanged history) leave the selector and the view as they are.
    if (players_given_ && ledger_same_players(players, players_)) return;
    players_given_ = true;
    players_ = std::move(players);
    // Lists the keys in the order of the selector's items, with Global first; that item is never
    // removed below.
    std::vector<std::string> keys{std::string(catalog::GLOBAL_SOURCE_KEY)};
    {
        // Without the blocker, removing the current source would start a refresh on a half-built
        // list. The one refresh needed follows after this block.
        const QSignalBlocker blocker(source_);
        while (source_->count() > 1) source_->removeItem(source_->count() - 1);
        for (const catalog::PlayerSource& player : players_) {
            source_->addItem(QString::fromStdString(player.name), QString::fromStdString(player.key));
            keys.push_back(player.key);
        }
        const int index = source_->findData(QString::fromStdString(catalog::reselect(keys, remembered)));
        // findData() gives -1 for a key it does not find, which becomes 0, the Global source.
        source_->setCurrentIndex(std::max(index, 0));
    }
    refresh_view();
}

// For Global the page cannot fetch anything itself, so it emits a signal and recomputes once a
// changed snapshot arrives. For a player it recomputes at once from the records it holds.
void GlobalStatsLedger::refresh_selected_source() {
    if (current_key(source_) == catalog::GLOBAL_SOURCE_KEY) {
        Q_EMIT refreshRequested();
        return;
    }
    refresh_view();
}

void GlobalStatsLedger::rank_changed() {
    // Stored before the refresh, which may pass ranks_ to switch_mode() to choose the next rank
    // list.
    catalog::remember(ranks_, current_key(rank_));
    notice_->hide();
    refresh_view();
}

// Brings the pickers in line with the source, applies the query and submits the calculation. It
// returns before the new view exists; show_view() completes the work when the result arrives.
void GlobalStatsLedger::refresh_view() {
    ++refreshes_;
    // 1-2: the source and its rank list.
    std::string source = current_key(source_);
    if (source.empty()) source = std::string(catalog::GLOBAL_SOURCE_KEY);
    const bool source_changed = source != last_source_;
    last_source_ = source;
    const bool global = source == catalog::GLOBAL_SOURCE_KEY;
    // The rank list changes only between Global and a player, not from one player to another.
    // fill_ranks() blocks the signals, so this does not start a second refresh.
    if (global != ranks_.lists_global) fill_ranks(catalog::switch_mode(ranks_, current_key(rank_), global), false);
    rank_->setEnabled(true);

    // 3: the period labels of the source kind.
    const history::RecordedSourceModel labels = history::recorded_source_model(global);
    // Only captions change here; the keys stored with the items and the current index stay, so the
    // chosen period is kept.
    window_->setItemText(0, QString::fromStdString(labels.first_window));
    window_->setItemText(2, QString::fromStdString(labels.last_window));

    // 4: the applied query.
    const runtime::QuerySnapshotPtr applied = query_state_->apply(
        std::string(catalog::LEDGER_QUERY_KEY),
        runtime::PageQuery::make({{"source", Value(source)},
                                  {"rank", Value(current_key(rank_))},
                                  {"window", Value(current_key(window_))}}));
    const std::shared_ptr<const runtime::PageQuery> query =
        applied ? applied->query_as<runtime::PageQuery>() : std::shared_ptr<const runtime::PageQuery>();
    // The selection is read back from the applied query, and a picker's own value serves only
    // where the query has none.
    applied_ = catalog::LedgerSelection{global_ledger_applied(query.get(), "source", source),
                                        global_ledger_applied(query.get(), "rank", current_key(rank_)),
                                        global_ledger_applied(query.get(), "window", current_key(window_))};

    // 5-6, 8, 10, 14: the view of the source, computed on the channel from
    // copies of its inputs.
    std::optional<catalog::PlayerSource> player;
    // Stays empty for Global and for an unknown key, and the job then passes a null player. It is
    // a copy, so a later set_players() cannot change it under the job.
    for (const catalog::PlayerSource& known : players_) {
        if (known.key == applied_.source) player = known;
    }
    // Stays set until a view is shown. If the user picks a player and then another period before
    // the result arrives, the second refresh sees no change of source, yet its view must still
    // move the dossier to that player's decks.
    source_moved_ = source_moved_ || source_changed;
    view_pending_ = true;
    // Every input is captured by value and today() is called here, so the job touches no member of
    // the widget. The lambda is mutable because ledger_view() works on its copy of the affinity
    // cache, which is then moved into the result.
    channel_->submit([snapshot = snapshot_, selection = applied_, player = std::move(player), day = today(),
                      affinities = affinities_]() mutable -> Value {
        auto computed = std::make_shared<GlobalLedgerComputed>();
        computed->view = catalog::ledger_view(snapshot, selection, player ? &*player : nullptr, day, affinities);
        // Prepared inside the job so that show_view() only has to hand it on.
        computed->presentation = history::recorded_presentation(computed->view.rows);
        computed->comparison = std::make_shared<const std::optional<catalog::WindowRows>>(
            selection.source == catalog::GLOBAL_SOURCE_KEY ? catalog::comparison_rows(snapshot, selection.rank)
                                                           : std::nullopt);
        computed->affinities = std::move(affinities);
        return Value::of(std::shared_ptr<const GlobalLedgerComputed>(std::move(computed)));
    });
}

// Shows a finished view in a fixed order: hidden ledger, badges and buttons, the dossier's
// selection, its model, and last the opponent.
void GlobalStatsLedger::show_view(catalog::LedgerView view,
                                  std::shared_ptr<const history::RecordedPresentation> presentation,
                                  std::shared_ptr<const std::optional<catalog::WindowRows>> comparison) {
    ++views_shown_;
    view_ = std::move(view);
    // Takes the note of a moved source and clears it, so that a later view of the same source
    // leaves the user's selection alone.
    const bool source_changed = source_moved_;
    source_moved_ = false;

    // 7: the hidden ledger, compared across windows for Global.
    {
        const StallNote note("ledger rows");
        // The lookup owns its share of the comparison rows, so it stays valid after the
        // calculation's result has been released.
        set_rows(
            view_.rows, view_.catalog,
            [comparison = std::move(comparison)](const std::string& deck, const std::string& opponent) {
                if (!comparison) return std::vector<history::RecordedTimelinePoint>{};
                return catalog::window_comparison(*comparison, deck, opponent);
            },
            std::move(presentation));
    }

    // 9-10: the controls and the dossier's badges.
    rank_->setToolTip(QString::fromStdString(view_.source_model.rank_tooltip));
    dossier_->set_global_affinities(view_.global);
    // For a player an empty allocation is passed, which replaces the published figures of a Global
    // view shown before.
    dossier_->set_published_affinities(view_.global ? view_.published_affinities : engine::AffinityAllocation{});
    dossier_->set_personal_affinities(view_.personal_affinities);
    if (DossierPublishedButton* published = dossier_->published()) {
        published->setEnabled(view_.published_enabled);
        published->setToolTip(QString::fromStdString(view_.source_model.published_tooltip));
    }
    const QString refresh_caption = QString::fromStdString(view_.source_model.refresh_caption);
    const QString refresh_tooltip = QString::fromStdString(view_.source_model.refresh_tooltip);
    // The hidden button keeps only its name; the dossier's control shows the tooltip.
    refresh_->setAccessibleName(refresh_caption);
    if (ArtButton* art = dossier_->refresh_button()) {
        art->setAccessibleName(refresh_caption);
        art->setToolTip(refresh_tooltip);
    }

    // 11-13: the dossier, moved to the new source's own decks.
    if (source_changed && !view_.rows.empty()) {
        // Passes on the class and deck selected so far, from which the selection for the new rows
        // is worked out. An empty archetype means no deck and becomes nullopt. This comes before
        // set_model(), so the model is applied with the new selection in place.
        auto [card_class, archetype] = history::recorded_source_selection(
            view_.rows, dossier_->current_class, dossier_->selected.value_or(std::string()));
        dossier_->set_source_selection(std::move(card_class),
                                       archetype.empty() ? std::nullopt : std::optional<std::string>(archetype));
    }
    {
        const StallNote note("ledger dossier");
        dossier_->set_model(engine::dossier_surface_model(view_.rows, view_.catalog, view_.exact_lists));
    }
    // The opponent is settled after the model, from the deck selected by then. select_opponent()
    // runs only when the answer differs, and an empty answer clears the opponent.
    if (source_changed && !view_.rows.empty()) {
        const std::string current = dossier_->opponent_class.value_or(std::string());
        const std::string opponent =
            history::recorded_source_opponent(view_.rows, dossier_->selected.value_or(std::string()), current);
        if (opponent != current) {
            dossier_->select_opponent(opponent.empty() ? std::nullopt : std::optional<std::string>(opponent));
        }
    }
    summary_->setText(QString::fromStdString(view_.summary));
}

void GlobalStatsLedger::request_catalog(const QString& archetype, const QString& label) {
    // Catalog requests are built from the Global snapshot, so they are ignored while a player is
    // the source.
    if (current_key(source_) != catalog::GLOBAL_SOURCE_KEY) return;
    const std::optional<Value> request = catalog::catalog_request(
        snapshot_, archetype.toStdString(), label.toStdString(), current_key(rank_), current_key(window_));
    // No signal goes out when no request can be formed from the deck, rank and period.
    if (request) Q_EMIT catalogRequested(*request);
}

// The notice stays until a change of rank hides it in rank_changed().
void GlobalStatsLedger::show_published_notice() {
    notice_->setText(global_ledger_qt(catalog::LEDGER_PUBLISHED_NOTICE));
    notice_->show();
}

}  // namespace lorvane::ui
