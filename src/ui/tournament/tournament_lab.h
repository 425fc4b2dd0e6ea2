#pragma once

// TournamentLab: the Tournament Lab page. It plans Conquest lineups from
// the current classifier recipes and the Advisor's matchup votes: a deck
// pool to check and filter, the all-lineups tournament simulation, and the
// manual workspace with both lineups, the ban planner, the lineup optimiser
// and the saved lineups and field. The window feeds it through set_context;
// every widget intent goes through the page's "tournament" command group.
// GUI thread; the search and the simulation run on calculation threads.

#include <QFrame>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/value.h"
#include "features/tournament/conquest.h"
#include "features/tournament/lab_page.h"
#include "features/tournament/lab_state.h"
#include "ui/tournament/lineup_optimizer.h"
#include "ui/tournament/tournament_lab_host.h"

class QAbstractScrollArea;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QLineEdit;
class QCheckBox;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace lorvane::ui {

class CanvasSelect;
class LatestCalculation;
class LineupStrip;
class SavedFieldTab;
class TournamentSimulator;
class TrackDeckButton;
class UiCommandBridge;

inline constexpr int STRATEGY_BANNER_HEIGHT = 90;
inline constexpr const char* STRATEGY_BANNER_ART = "advisor_statistics_room.png";

// The page's banner: the statistics room behind a dark gradient, a frame and
// three lines of text.
class StrategyBanner : public QFrame {
    Q_OBJECT

public:
    explicit StrategyBanner(QWidget* parent = nullptr);

    [[nodiscard]] QLabel* context() const noexcept { return context_; }
    [[nodiscard]] bool has_artwork() const noexcept { return !art_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap art_;
    QLabel* context_ = nullptr;
};

class TournamentLab : public QWidget, public TournamentLabHost {
    Q_OBJECT

public:
    struct Setup {
        std::shared_ptr<store::PersistentDataManager> store;
        // The lab value goes through it when given (on the store's manager),
        // else straight to the store.
        std::shared_ptr<store::HeldCacheWriter> settings_writes;
        UiCommandBridge* bridge = nullptr;
        std::shared_ptr<runtime::ResultBuffer> results;
        std::shared_ptr<runtime::CalculationRequestBuilder> request_builder;
        std::shared_ptr<const runtime::CalculationResultGate> gate;
        runtime::QueryStateStore* query_state = nullptr;
    };

    // ValueError "Tournament inputs and gate require one version authority"
    // when a builder comes without a gate of its registry.
    explicit TournamentLab(Setup setup, QWidget* parent = nullptr);
    ~TournamentLab() override;

    // A new catalog and matrix; the same signature and input context (a
    // CalculationContext object, or null) change nothing.
    void set_context(const Value& entries, const Value& matrix,
                     const Value& version = Value(std::string(tournament::DEFAULT_VERSION)),
                     const std::string& caption = std::string(tournament::DEFAULT_CONTEXT),
                     const Value& context = Value());
    // "bo3" or "bo5".
    [[nodiscard]] std::string format_key() const;
    void close_calculations();
    [[nodiscard]] bool calculations_closed() const noexcept { return state_.closed; }
    // Outdated inputs: everything derived is dropped; a refresh is asked for
    // once until the next context.
    void _source_outdated(bool request_refresh = true);
    void cancel(bool silent = false);

    void _filter();
    void _selection_changed();
    void _pool_changed();
    void _toggle_pool();
    void _add(tournament::LabSide side);
    void _remove(tournament::LabSide side, const std::string& key);
    void _swap();
    void _clear();
    void _format_changed();
    void _inspect_simulated_lineup(const std::vector<std::string>& keys);
    void _inspect_simulated_pair(const std::vector<std::string>& yours, const std::vector<std::string>& opponents);
    void _workspace_changed();
    void _show_help();
    void _render();
    void _choose_bans(int row, int column);

    // What the window reads.
    [[nodiscard]] LatestCalculation* calculation() const;
    [[nodiscard]] TournamentSimulator* simulator() const noexcept { return simulator_; }
    [[nodiscard]] QListWidget* pool() const noexcept { return pool_; }
    [[nodiscard]] QTableWidget* results() const;
    [[nodiscard]] QTableWidget* ban_table() const noexcept { return ban_table_; }
    [[nodiscard]] QTableWidget* matchups() const noexcept { return matchups_; }
    [[nodiscard]] QListWidget* field_list() const;

    [[nodiscard]] StrategyBanner* banner() const noexcept { return banner_; }
    [[nodiscard]] CanvasSelect* format_select() const noexcept { return format_; }
    [[nodiscard]] QLabel* publication() const noexcept { return publication_; }
    [[nodiscard]] QLineEdit* search() const noexcept { return search_; }
    [[nodiscard]] QLabel* pool_count() const noexcept { return pool_count_; }
    [[nodiscard]] QPushButton* add_yours_button() const noexcept { return add_yours_; }
    [[nodiscard]] QPushButton* add_opponent_button() const noexcept { return add_opponent_; }
    [[nodiscard]] QPushButton* copy_button() const noexcept { return copy_; }
    [[nodiscard]] QPushButton* toggle_button() const noexcept { return toggle_; }
    [[nodiscard]] QPushButton* help_button() const noexcept { return help_; }
    [[nodiscard]] TrackDeckButton* track_button() const noexcept { return track_; }
    [[nodiscard]] QTabWidget* workspaces() const noexcept { return workspaces_; }
    [[nodiscard]] QTabWidget* inner_tabs() const noexcept { return inner_tabs_; }
    [[nodiscard]] LineupStrip* your_strip() const noexcept { return your_strip_; }
    [[nodiscard]] LineupStrip* opponent_strip() const noexcept { return opponent_strip_; }
    [[nodiscard]] QLabel* verdict() const noexcept { return verdict_; }
    [[nodiscard]] QLabel* cell_hint() const noexcept { return cell_hint_; }
    [[nodiscard]] QLabel* notice_line() const noexcept { return notice_; }
    [[nodiscard]] QCheckBox* lock_box() const noexcept { return lock_; }
    [[nodiscard]] LineupOptimizer* optimizer() const noexcept { return optimizer_; }
    [[nodiscard]] SavedFieldTab* saved_tab() const noexcept { return saved_; }
    [[nodiscard]] const tournament::LabState& lab_state() const noexcept { return state_; }
    // How often a context was accepted, and the ban planner rendered.
    [[nodiscard]] int accepted_contexts() const noexcept { return accepted_contexts_; }
    [[nodiscard]] int renders() const noexcept { return renders_; }
    // How many times the deck pool's items were made anew (a context with the
    // same playable entries keeps them).
    [[nodiscard]] int pool_builds() const noexcept { return pool_builds_; }

    // TournamentLabHost
    tournament::LabState& state() override { return state_; }
    UiCommandGroup& commands() override { return *commands_; }
    store::PersistentDataManager& store() override { return *setup_.store; }
    void write_lab(const Value& value) override;
    void notice(const QString& text) override;
    void change_step() override;
    void show_ban_planner() override;
    void invalidate_simulator() override;
    void clear_ban_planner(const QString& verdict) override;
    void cancel_search() override { cancel(true); }
    [[nodiscard]] bool lock_checked() const override;
    [[nodiscard]] std::vector<std::string> checked_pool_keys() const override;
    [[nodiscard]] std::optional<Value> current_pool_entry() const override;
    void request_evidence_refresh() override { Q_EMIT evidenceRefreshRequested(); }
    [[nodiscard]] const runtime::CalculationRequestBuilder* builder() const override {
        return setup_.request_builder.get();
    }
    [[nodiscard]] std::shared_ptr<const runtime::CalculationResultGate> gate() const override { return setup_.gate; }
    [[nodiscard]] runtime::QueryStateStore& query_state() override { return *query_state_; }
    [[nodiscard]] std::shared_ptr<runtime::ResultBuffer> buffer() const override { return setup_.results; }

Q_SIGNALS:
    void evidenceRefreshRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    [[nodiscard]] UiCommandGroup::Handlers handlers();
    [[nodiscard]] bool context_current() const;
    void persist_active();
    void restore_active();
    [[nodiscard]] std::vector<tournament::Deck> checked_decks() const;
    [[nodiscard]] Value tracking_payload() const;

    Setup setup_;
    std::unique_ptr<runtime::QueryStateStore> own_query_state_;
    runtime::QueryStateStore* query_state_ = nullptr;
    tournament::LabState state_;
    // The playable entries of the last context, in catalog order.
    Value playable_ = Value::list({});
    // The entries the pool's items were made from.
    std::optional<Value> pooled_;
    int pool_builds_ = 0;
    std::optional<runtime::CalculationContext> input_context_;
    std::unique_ptr<UiCommandGroup> commands_;
    int accepted_contexts_ = 0;
    int renders_ = 0;

    StrategyBanner* banner_ = nullptr;
    CanvasSelect* format_ = nullptr;
    QLabel* publication_ = nullptr;
    QPushButton* help_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListWidget* pool_ = nullptr;
    QLabel* pool_count_ = nullptr;
    QPushButton* add_yours_ = nullptr;
    QPushButton* add_opponent_ = nullptr;
    QPushButton* copy_ = nullptr;
    TrackDeckButton* track_ = nullptr;
    QPushButton* toggle_ = nullptr;
    QTabWidget* workspaces_ = nullptr;
    LineupStrip* your_strip_ = nullptr;
    LineupStrip* opponent_strip_ = nullptr;
    QCheckBox* lock_ = nullptr;
    QTabWidget* inner_tabs_ = nullptr;
    QLabel* verdict_ = nullptr;
    QLabel* cell_hint_ = nullptr;
    QTableWidget* ban_table_ = nullptr;
    QTableWidget* matchups_ = nullptr;
    LineupOptimizer* optimizer_ = nullptr;
    SavedFieldTab* saved_ = nullptr;
    TournamentSimulator* simulator_ = nullptr;
    QLabel* notice_ = nullptr;
};

// The page's scroll areas that take the wheel first, in order of claim:
// pool, results, ban scenarios, game matchups, field list, and the
// simulator's race, matrix and deck presence (none without a page).
[[nodiscard]] std::vector<QAbstractScrollArea*> tournament_wheel_areas(const TournamentLab* lab);

}  // namespace lorvane::ui
