#pragma once

// GlobalStatsLedger: the Global Stats tab. It owns the source (Global, the
// player or a shared friend), rank and period selection and the recorded
// data, and shows them through the art-framed tactical dossier, which carries
// its pickers in the painted header; the ledger's own face stays hidden. A
// published list chosen in the dossier becomes a request to open it on the
// Global decks page. The view of the chosen source, rank and period is
// computed on the tab's calculation channel from read-only copies of its
// inputs and shown once it arrives; a newer refresh supersedes one still
// computing, whose view is never shown. Widgets are touched on the GUI
// thread only.

#include <QString>

#include <chrono>
#include <optional>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/value.h"
#include "features/catalog/ledger/ledger_view.h"
#include "features/catalog/ledger/player_sources.h"
#include "features/catalog/ledger/rank_memory.h"
#include "ui/catalog/ledger/matchup_ledger.h"
#include "ui/core/value_metatype.h"

class QComboBox;
class QPushButton;

namespace lorvane::runtime {
class QueryStateStore;
}

namespace lorvane::ui {

class CanvasSelect;
class LatestCalculation;
class TacticalDossier;

// The calculation channel's section of the tab's views.
inline constexpr const char* GLOBAL_STATS_VIEW_SECTION = "global-stats-view";

class GlobalStatsLedger : public MatchupLedger {
    Q_OBJECT

public:
    // Without a query state store the ledger keeps one of its own.
    GlobalStatsLedger(std::shared_ptr<store::PersistentDataManager> store, QWidget* parent = nullptr,
                      runtime::QueryStateStore* query_state = nullptr);
    ~GlobalStatsLedger() override;

    // Keeps the snapshot (null counts as empty), switches to its universe's
    // axes and refreshes.
    void set_snapshot(const Value& snapshot);
    // The signed-in user {id}, the personal records, the fealted players'
    // shared records (author_id) and the fealted players {id, status,
    // battle_tag, username}.
    void set_players(const Value& user, std::span<const Value> personal, std::span<const Value> shared,
                     std::span<const Value> fealted);
    // "Refresh Global": asks for a new publication for the Global source,
    // recalculates a player's statistics otherwise.
    void refresh_selected_source();
    // Applies the selection at once and computes its view on the channel;
    // the view is shown when it arrives.
    void refresh_view();
    // A view is still computing: the one shown is the last that arrived.
    [[nodiscard]] bool view_pending() const noexcept { return view_pending_; }
    // How many computed views were shown.
    [[nodiscard]] std::int64_t views_shown() const noexcept { return views_shown_; }
    [[nodiscard]] LatestCalculation* view_calculation() const noexcept { return channel_; }

    [[nodiscard]] const Value& snapshot() const noexcept { return snapshot_; }
    [[nodiscard]] const catalog::LedgerView& view() const noexcept { return view_; }
    [[nodiscard]] const std::vector<catalog::PlayerSource>& players() const noexcept { return players_; }
    [[nodiscard]] const catalog::RankMemory& rank_memory() const noexcept { return ranks_; }
    [[nodiscard]] std::int64_t refreshes() const noexcept { return refreshes_; }
    [[nodiscard]] runtime::QueryStateStore* query_state() const noexcept { return query_state_; }
    [[nodiscard]] QComboBox* source_selector() const noexcept { return source_; }
    [[nodiscard]] CanvasSelect* rank_selector() const noexcept { return rank_; }
    [[nodiscard]] CanvasSelect* period_selector() const noexcept { return window_; }
    [[nodiscard]] QPushButton* refresh_button() const noexcept { return refresh_; }
    [[nodiscard]] TacticalDossier* dossier() const noexcept { return dossier_; }
    [[nodiscard]] const catalog::AffinityCache& affinity_cache() const noexcept { return affinities_; }

    // The local date the player periods count from.
    std::function<std::chrono::sys_days()> today;

Q_SIGNALS:
    void refreshRequested();
    void catalogRequested(lorvane::Value request);

private:
    void build_controls();
    void fill_ranks(const catalog::RankList& list, bool tooltips);
    void rank_changed();
    // Shows a view computed for the selection applied last.
    void show_view(catalog::LedgerView view, std::shared_ptr<const history::RecordedPresentation> presentation,
                   std::shared_ptr<const std::optional<catalog::WindowRows>> comparison);
    void request_catalog(const QString& archetype, const QString& label);
    void show_published_notice();
    [[nodiscard]] std::string current_key(const QComboBox* box) const;

    std::unique_ptr<runtime::QueryStateStore> own_query_state_;
    runtime::QueryStateStore* query_state_ = nullptr;
    Value snapshot_ = Value::map({});
    catalog::RankMemory ranks_;
    std::string last_source_{catalog::GLOBAL_SOURCE_KEY};
    catalog::LedgerSelection applied_;
    std::vector<catalog::PlayerSource> players_;
    catalog::AffinityCache affinities_;
    catalog::LedgerView view_;
    std::int64_t refreshes_ = 0;
    std::int64_t views_shown_ = 0;
    bool view_pending_ = false;
    // A refresh since the last shown view moved to another source: the view
    // that arrives moves the dossier to the new source's decks.
    bool source_moved_ = false;
    LatestCalculation* channel_ = nullptr;
    // Whether players were given yet.
    bool players_given_ = false;
    // Whether a snapshot was given yet.
    bool snapshot_given_ = false;

    QComboBox* source_ = nullptr;
    CanvasSelect* rank_ = nullptr;
    CanvasSelect* window_ = nullptr;
    QPushButton* refresh_ = nullptr;
    TacticalDossier* dossier_ = nullptr;
};

}  // namespace lorvane::ui
