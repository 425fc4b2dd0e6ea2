#pragma once

// TournamentSimulator: the Tournament Lab's tab "Tournament simulation".
// From the checked deck pool it builds, on a calculation thread, every valid
// lineup and the payoff of every lineup pair (section "tournament.matrix"),
// shows everyone against everyone, and runs the population race
// ("tournament.evolution") step by step on a timer with a chosen learning
// rate and speed; it shows the leading lineups with their shares and how
// present each deck is. A lineup or a pair chosen here goes back to the page
// for manual ban inspection. GUI thread; the jobs receive immutable values
// and a cancellation flag of their own.

#include <QAbstractTableModel>
#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/value.h"
#include "features/tournament/conquest.h"
#include "features/tournament/tournament_field.h"
#include "runtime/calculation/calculation.h"
#include "ui/tournament/lineup_optimizer.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTimer;

namespace lorvane::runtime {
class CalculationRequestBuilder;
class CalculationResultGate;
class QueryStateStore;
class ResultBuffer;
}  // namespace lorvane::runtime

namespace lorvane::ui {

class CanvasSelect;
class LatestCalculation;
class UiCommandBridge;
class UiCommandGroup;

// The cancellation flag of one build or evolution (the search's flag type).
using SimulationFlag = SearchCancelFlag;

inline constexpr const char* MATRIX_SECTION = "tournament.matrix";
inline constexpr const char* EVOLUTION_SECTION = "tournament.evolution";
inline constexpr int RACE_ROW_HEIGHT = 38;
// Item data roles of the race's share cells, read by PopulationBars.
inline constexpr int SHARE_ROLE = Qt::UserRole + 1;
inline constexpr int LARGEST_SHARE_ROLE = Qt::UserRole + 2;

// Everyone against everyone: each cell is computed from the field when it is
// asked for, so a large matrix costs nothing until it is painted.
class TournamentMatrixModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit TournamentMatrixModel(std::shared_ptr<const tournament::TournamentField> field,
                                   QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<const tournament::TournamentField> field_;
};

// The share column of the race: a track and a bar scaled to the leader.
class PopulationBars : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class TournamentSimulator : public QWidget {
    Q_OBJECT

public:
    struct Setup {
        std::shared_ptr<runtime::ResultBuffer> buffer;
        // The matrix cache folder; none: no cache.
        std::optional<std::filesystem::path> cache_dir;
        std::shared_ptr<runtime::CalculationRequestBuilder> calculation_inputs;
        std::shared_ptr<const runtime::CalculationResultGate> calculation_gate;
        // Null: a store of its own.
        runtime::QueryStateStore* query_state = nullptr;
        UiCommandBridge* bridge = nullptr;
    };

    // ValueError "Tournament inputs and gate require one version authority"
    // when inputs come without a gate of their registry.
    explicit TournamentSimulator(QWidget* parent, Setup setup);
    ~TournamentSimulator() override;

    // New inputs from the page; equal inputs change nothing.
    void set_inputs(std::vector<tournament::Deck> pool, const Value& votes, const std::string& format_key,
                    const std::optional<runtime::CalculationContext>& input_context);
    // Drops the matrix, the population and the tables and cancels all work.
    void invalidate();
    void cancel_build(bool silent = false);
    void generate();
    void toggle_pause();
    void reset_meta();
    // Ticks while an evolution runs are dropped.
    void tick(int steps = 1);
    void use_selected();
    void choose_pair(int row, int column);
    void close_calculations();
    void render();

    [[nodiscard]] LatestCalculation* build() const noexcept { return build_; }
    [[nodiscard]] LatestCalculation* evolution() const noexcept { return evolution_; }
    [[nodiscard]] QTableWidget* race() const noexcept { return race_; }
    [[nodiscard]] QTableView* matrix_view() const noexcept { return matrix_view_; }
    [[nodiscard]] QTableWidget* decks() const noexcept { return decks_; }
    [[nodiscard]] QTabWidget* tables() const noexcept { return tabs_; }
    [[nodiscard]] QPushButton* generate_button() const noexcept { return generate_button_; }
    [[nodiscard]] QPushButton* cancel_button() const noexcept { return cancel_button_; }
    [[nodiscard]] QPushButton* pause_button() const noexcept { return pause_button_; }
    [[nodiscard]] QPushButton* step_button() const noexcept { return step_button_; }
    [[nodiscard]] QPushButton* reset_button() const noexcept { return reset_button_; }
    [[nodiscard]] QPushButton* inspect_button() const noexcept { return inspect_button_; }
    [[nodiscard]] CanvasSelect* learning_rate() const noexcept { return learning_rate_; }
    [[nodiscard]] CanvasSelect* speed() const noexcept { return speed_; }
    [[nodiscard]] QCheckBox* revive() const noexcept { return revive_; }
    [[nodiscard]] QLineEdit* filter() const noexcept { return filter_; }
    [[nodiscard]] QSpinBox* top() const noexcept { return top_; }
    [[nodiscard]] QLabel* pool_summary() const noexcept { return pool_summary_; }
    [[nodiscard]] QLabel* summary() const noexcept { return summary_; }
    [[nodiscard]] QLabel* feedback() const noexcept { return feedback_; }
    [[nodiscard]] UiCommandGroup& commands() const noexcept { return *commands_; }
    [[nodiscard]] const std::shared_ptr<const tournament::TournamentField>& model() const noexcept { return model_; }
    [[nodiscard]] const std::optional<tournament::MetaState>& state() const noexcept { return state_; }
    [[nodiscard]] const std::vector<std::size_t>& visible_indices() const noexcept { return visible_indices_; }
    // The race runs (the timer, or at "Fast" the back-to-back ticks).
    [[nodiscard]] bool racing() const noexcept { return racing_; }
    [[nodiscard]] bool evolution_running() const noexcept { return evolution_pending_; }
    [[nodiscard]] const SimulationFlag& build_flag() const noexcept { return build_flag_; }
    // A build's progress, shown while that build is the current one and not
    // cancelled. The build's calculation thread reaches it through this
    // object's own event loop.
    void progress(const SimulationFlag& flag, qint64 done, qint64 total);

Q_SIGNALS:
    void lineupChosen(lorvane::tournament::Lineup lineup);
    void pairChosen(lorvane::tournament::Lineup yours, lorvane::tournament::Lineup opponents);
    void evidenceRefreshRequested(QString reason);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The build's way back to this object, emptied by the destructor. The
    // progress goes through this object's own event loop, so it passes
    // between the threads under that loop's lock, never inside Qt's event
    // queue; the loop drops what is still waiting once this object is gone.
    struct ProgressRelay {
        std::mutex lock;
        TournamentSimulator* target = nullptr;
        std::shared_ptr<QtEventLoop> loop;  // made with the target, on its thread
    };

    // The request of the section, or nothing; false when stale handling ran.
    [[nodiscard]] bool admit(const std::string& section, const std::optional<runtime::CalculationContext>& context,
                             std::vector<std::pair<std::string, Value>> query,
                             std::optional<runtime::CalculationRequest>& request);
    [[nodiscard]] bool model_check();
    void stale(const QString& reason);
    void build_ready(const Value& value, const QString& error);
    void evolution_ready(const Value& value, const QString& error);
    void stop_race();
    void start_race();
    void speed_changed();
    [[nodiscard]] int interval() const;
    [[nodiscard]] std::optional<runtime::CalculationContext> last_good_context(const char* section) const;
    void set_race_controls(bool enabled);

    Setup setup_;
    std::unique_ptr<runtime::QueryStateStore> own_query_state_;
    runtime::QueryStateStore* query_state_ = nullptr;
    std::shared_ptr<ProgressRelay> relay_;
    std::vector<tournament::Deck> pool_;
    std::shared_ptr<const tournament::MatchupMatrix> votes_;
    Value votes_value_;
    std::string format_key_ = "bo5";
    std::optional<runtime::CalculationContext> input_context_;
    bool inputs_held_ = false;
    std::shared_ptr<const tournament::TournamentField> model_;
    std::optional<tournament::MetaState> state_;
    std::optional<runtime::CalculationContext> model_context_;
    std::optional<runtime::CalculationContext> state_context_;
    SimulationFlag build_flag_;
    SimulationFlag evolution_flag_;
    std::vector<std::size_t> visible_indices_;
    bool closed_ = false;
    bool racing_ = false;
    bool evolution_pending_ = false;

    LatestCalculation* build_ = nullptr;
    LatestCalculation* evolution_ = nullptr;
    QTimer* timer_ = nullptr;
    std::unique_ptr<UiCommandGroup> commands_;
    QPushButton* generate_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QLabel* pool_summary_ = nullptr;
    CanvasSelect* learning_rate_ = nullptr;
    CanvasSelect* speed_ = nullptr;
    QCheckBox* revive_ = nullptr;
    QPushButton* pause_button_ = nullptr;
    QPushButton* step_button_ = nullptr;
    QPushButton* reset_button_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QSpinBox* top_ = nullptr;
    QLabel* summary_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QTableWidget* race_ = nullptr;
    QTableView* matrix_view_ = nullptr;
    TournamentMatrixModel* matrix_model_ = nullptr;
    QTableWidget* decks_ = nullptr;
    QPushButton* inspect_button_ = nullptr;
    QLabel* feedback_ = nullptr;
};

}  // namespace lorvane::ui

Q_DECLARE_METATYPE(lorvane::tournament::Lineup)
