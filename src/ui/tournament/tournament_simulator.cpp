/*
 * Simulates a field of Conquest lineups: a background build works out how the lineups of a deck
 * pool fare against each other, and a race then moves their shares of the field step by step.
 * Control runs from set_inputs to generate, then build_ready, which seeds the shares and starts
 * the race; from there tick and evolution_ready alternate, with render drawing each new state. The
 * held matrix, the current shares and the input context of each are shared by these steps and
 * dropped together by invalidate. Jobs work on their own copies and are told to stop through
 * shared atomic flags, while progress returns to the GUI thread through a locked relay. With a
 * request builder, held results are checked against the current inputs before use, and outdated
 * ones are cleared and a refresh is requested.
 */
#include "ui/tournament/tournament_simulator.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "base/error.h"
#include "base/case_fold.h"
#include "features/tournament/ban_planner.h"
#include "features/tournament/lab_freshness.h"
#include "features/tournament/simulator_model.h"
#include "features/tournament/tournament_inputs.h"
#include "runtime/calculation/result_buffer.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/page_queries.h"
#include "ui/core/command_group.h"
#include "ui/core/latest_calculation.h"
#include "ui/core/qt_event_loop.h"
#include "ui/core/slot_guard.h"
#include "ui/tournament/tournament_widgets.h"
#include "ui/widgets/catalog_select.h"

namespace lorvane::ui {
namespace {

constexpr std::string_view SIMULATOR_WHERE = "Tournament simulation";

// The length is passed along because a string_view need not end in a null byte.
QString sim_text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLabel* sim_caption(std::string_view text, QWidget* parent) {
    return lab::text(sim_text(text), QString::fromLatin1(lab::MUTED_ROLE), parent);
}

// Keeps the pool's order, so the same decks in another order give a different tuple.
Value sim_key_tuple(const std::vector<tournament::Deck>& decks) {
    Value::Items keys;
    keys.reserve(decks.size());
    for (const tournament::Deck& deck : decks) keys.emplace_back(deck.key);
    return Value::tuple(std::move(keys));
}

}  // namespace

// --- TournamentMatrixModel ---------------------------------------------------

TournamentMatrixModel::TournamentMatrixModel(std::shared_ptr<const tournament::TournamentField> field,
                                             QObject* parent)
    : QAbstractTableModel(parent), field_(std::move(field)) {}

// Cells of a table have no children, so a valid parent answers 0; without a field the table is
// empty.
int TournamentMatrixModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !field_ ? 0 : static_cast<int>(field_->size());
}

// The matrix is square: each lineup is both a row and a column.
int TournamentMatrixModel::columnCount(const QModelIndex& parent) const { return rowCount(parent); }

// The view asks for one role of one cell at a time, so texts and colours are worked out on demand
// from the field and not stored here. The row and column numbers are positions in the field's
// lineups.
QVariant TournamentMatrixModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !field_ || index.row() >= rowCount() || index.column() >= rowCount()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const auto column = static_cast<std::size_t>(index.column());
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(tournament::matrix_cell(*field_, row, column).text);
        case Qt::ToolTipRole:
            return QString::fromStdString(tournament::matrix_cell(*field_, row, column).tooltip);
        case Qt::BackgroundRole:
            return QColor(sim_text(tournament::cell_colour(field_->payoff(row, column))));
        case Qt::ForegroundRole:
            return QColor(sim_text(tournament::MATRIX_TEXT_COLOUR));
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        default:
            return {};
    }
}

// Rows and columns list the same lineups in the same order, so the orientation is ignored. The
// header shows the short label and leaves the full title to the tooltip.
QVariant TournamentMatrixModel::headerData(int section, Qt::Orientation /*orientation*/, int role) const {
    if (!field_ || section < 0 || section >= rowCount()) return {};
    const auto index = static_cast<std::size_t>(section);
    if (role == Qt::DisplayRole) return QString::fromStdString(tournament::lineup_label(index));
    if (role == Qt::ToolTipRole) return QString::fromStdString(tournament::lineup_title(field_->lineups[index]));
    return {};
}

// --- PopulationBars ------------------------------------------------------------

void PopulationBars::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Saved and restored so that the render hint and pen set here do not carry over to the next
    // cell the view paints.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    painter->fillRect(option.rect, QColor(selected ? "#172f3e" : "#0e202e"));
    const QRectF track = QRectF(option.rect).adjusted(4, 6, -4, -6);
    QPainterPath track_path;
    track_path.addRoundedRect(track, 4, 4);
    painter->fillPath(track_path, QColor("#244e50"));
    const double share = index.data(SHARE_ROLE).toDouble();
    double largest = index.data(LARGEST_SHARE_ROLE).toDouble();
    // Written as a negated comparison so that NaN is caught as well as zero and a missing value,
    // which reads as 0; the division below then has a usable divisor.
    if (!(largest > 0.0)) largest = 1.0;
    // The bar is relative to the largest share, not to the whole field: a share of 0.12 with a
    // largest share of 0.30 fills 0.4 of the track, and the leader fills it all.
    const double fraction = std::clamp(share / largest, 0.0, 1.0);
    if (fraction > 0.0) {
        QPainterPath bar;
        bar.addRoundedRect(QRectF(track.left(), track.top(), track.width() * fraction, track.height()), 4, 4);
        painter->fillPath(bar, QColor("#42887a"));
    }
    painter->setPen(QColor("#edf4eb"));
    // Drawn last so that the share text lies over both the track and the bar.
    painter->drawText(option.rect, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
    painter->restore();
}

// --- TournamentSimulator ---------------------------------------------------------

TournamentSimulator::TournamentSimulator(QWidget* parent, Setup setup)
    : QWidget(parent), setup_(std::move(setup)), relay_(std::make_shared<ProgressRelay>()),
      build_flag_(std::make_shared<std::atomic<bool>>(false)),
      evolution_flag_(std::make_shared<std::atomic<bool>>(false)) {
    // A context is stamped by the builder and judged by the gate, so both must hold the very same
    // versions object. This check also lets admit dereference the gate whenever a builder is set.
    if (setup_.calculation_inputs &&
        (!setup_.calculation_gate || setup_.calculation_gate->versions() != setup_.calculation_inputs->versions())) {
        throw ValueError(std::string(tournament::VERSION_AUTHORITY_MISMATCH));
    }
    // Qt needs the type registered to carry a lineup through a queued signal connection.
    qRegisterMetaType<tournament::Lineup>();
    // The rest of the code uses the raw pointer and need not know whether the store came from
    // outside or is owned here.
    if (setup_.query_state != nullptr) {
        query_state_ = setup_.query_state;
    } else {
        own_query_state_ = std::make_unique<runtime::QueryStateStore>();
        query_state_ = own_query_state_.get();
    }
    // The build job holds the relay by shared pointer, so the relay can outlive this widget. The
    // job reaches the widget through target, which the destructor clears under the relay's lock.
    relay_->target = this;
    relay_->loop = std::make_shared<QtEventLoop>(this);
    // The build and the race steps have separate calculations and result sections, so each can be
    // given up without replacing the other's results.
    build_ = new LatestCalculation(this, setup_.buffer, MATRIX_SECTION, setup_.calculation_gate, nullptr, 0);
    evolution_ = new LatestCalculation(this, setup_.buffer, EVOLUTION_SECTION, setup_.calculation_gate, nullptr, 0);
    connect(build_, &LatestCalculation::ready, this,
            guarded(SIMULATOR_WHERE, [this](const Value& value, const QString& error) { build_ready(value, error); }));
    connect(evolution_, &LatestCalculation::ready, this, guarded(SIMULATOR_WHERE, [this](const Value& value,
                                                                                      const QString& error) {
                evolution_ready(value, error);
            }));
    connect(build_, &LatestCalculation::outdated, this,
            guarded(SIMULATOR_WHERE, [this](const QString& reason) { stale(reason); }));
    connect(evolution_, &LatestCalculation::outdated, this, guarded(SIMULATOR_WHERE, [this](const QString& reason) {
                evolution_pending_ = false;
                stale(reason);
            }));
    timer_ = new QTimer(this);
    // The timer may fire faster than steps finish; tick drops the surplus.
    connect(timer_, &QTimer::timeout, this, guarded(SIMULATOR_WHERE, [this] { tick(1); }));

    // The handlers hold a QPointer, which turns null when the widget is destroyed, so a command
    // that arrives later does nothing.
    const QPointer<TournamentSimulator> self(this);
    // Adapts a member function without arguments to the command handler's shape; the null Value
    // means there is no result.
    const auto run = [self](void (TournamentSimulator::*operation)()) {
        return [self, operation](const runtime::CommandArguments&) -> Value {
            if (self) (self->*operation)();
            return Value();
        };
    };
    UiCommandGroup::Handlers handlers{
        {"generate", run(&TournamentSimulator::generate)},
        {"cancel",
         [self](const runtime::CommandArguments&) -> Value {
             // Not silent: a cancel asked for by the user is confirmed in the feedback line,
             // unlike the cancel inside invalidate.
             if (self) self->cancel_build(false);
             return Value();
         }},
        {"speed", run(&TournamentSimulator::speed_changed)},
        {"pause", run(&TournamentSimulator::toggle_pause)},
        {"step",
         [self](const runtime::CommandArguments&) -> Value {
             // One press asks for 100 steps in a single job, so the table is redrawn once, at the
             // end. While another step is still being worked out, the press is dropped by tick.
             if (self) self->tick(100);
             return Value();
         }},
        {"reset", run(&TournamentSimulator::reset_meta)},
        {"inspect", run(&TournamentSimulator::use_selected)},
        {"pair",
         [self](const runtime::CommandArguments& arguments) -> Value {
             // Checks the number and type of the arguments before converting them; choose_pair
             // then checks their range against the current matrix.
             if (self && arguments.positional.size() >= 2 && arguments.positional[0].is_int() &&
                 arguments.positional[1].is_int()) {
                 self->choose_pair(static_cast<int>(arguments.positional[0].as_int()),
                                   static_cast<int>(arguments.positional[1].as_int()));
             }
             return Value();
         }},
    };
    commands_ = std::make_unique<UiCommandGroup>(this, "simulation", std::move(handlers), setup_.bridge,
                                                 [self] { return self && !self->closed_; });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 10, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(lab::text(sim_text(tournament::SIMULATOR_LEAD), QString::fromLatin1(lab::DECK_ROLE), this));
    layout->addWidget(sim_caption(tournament::SIMULATOR_CAPTION, this));

    auto* build_row = new QHBoxLayout();
    generate_button_ = lab::action(sim_text(tournament::GENERATE_TITLE), {}, true, this);
    cancel_button_ = lab::action(sim_text(tournament::CANCEL_BUILD_TITLE), {}, false, this);
    cancel_button_->setEnabled(false);
    pool_summary_ = sim_caption(tournament::POOL_SUMMARY_START, this);
    build_row->addWidget(generate_button_);
    build_row->addWidget(cancel_button_);
    build_row->addWidget(pool_summary_, 1);
    layout->addLayout(build_row);

    auto* race_row = new QHBoxLayout();
    race_row->addWidget(sim_caption(tournament::LEARNING_RATE_CAPTION, this));
    learning_rate_ = new CanvasSelect(this);
    learning_rate_->setAccessibleName(sim_text(tournament::LEARNING_RATE_CAPTION));
    for (const tournament::LearningRateChoice& choice : tournament::LEARNING_RATES) {
        // The rate travels as the item's data, which tick reads back when it starts a step; a
        // change therefore takes effect from the next step.
        learning_rate_->addItem(sim_text(choice.label), choice.value);
    }
    learning_rate_->setCurrentIndex(static_cast<int>(tournament::DEFAULT_LEARNING_RATE_CHOICE));
    learning_rate_->setToolTip(sim_text(tournament::LEARNING_RATE_TOOLTIP));
    race_row->addWidget(learning_rate_);
    race_row->addWidget(sim_caption(tournament::SPEED_CAPTION, this));
    speed_ = new CanvasSelect(this);
    speed_->setAccessibleName(sim_text(tournament::SPEED_CAPTION));
    // An interval of 0 means no timer at all: each finished step starts the next, as start_race
    // and evolution_ready arrange.
    for (const tournament::SpeedChoice& choice : tournament::SPEEDS) speed_->addItem(sim_text(choice.label), choice.interval_ms);
    speed_->setCurrentIndex(static_cast<int>(tournament::DEFAULT_SPEED_CHOICE));
    race_row->addWidget(speed_);
    revive_ = new QCheckBox(sim_text(tournament::REVIVE_TITLE), this);
    revive_->setToolTip(sim_text(tournament::REVIVE_TOOLTIP));
    race_row->addWidget(revive_);
    race_row->addStretch(1);
    pause_button_ = lab::action(sim_text(tournament::PAUSE_TITLE), {}, false, this);
    step_button_ = lab::action(sim_text(tournament::STEP_TITLE), {}, false, this);
    reset_button_ = lab::action(sim_text(tournament::RESET_TITLE), {}, false, this);
    race_row->addWidget(pause_button_);
    race_row->addWidget(step_button_);
    race_row->addWidget(reset_button_);
    layout->addLayout(race_row);

    auto* filter_row = new QHBoxLayout();
    filter_ = new QLineEdit(this);
    filter_->setPlaceholderText(sim_text(tournament::FILTER_PLACEHOLDER));
    filter_->setAccessibleName(QStringLiteral("Filter generated lineups"));
    filter_row->addWidget(filter_, 1);
    filter_row->addWidget(sim_caption(tournament::TOP_CAPTION, this));
    top_ = new QSpinBox(this);
    top_->setRange(tournament::TOP_MIN, tournament::TOP_MAX);
    top_->setValue(tournament::TOP_DEFAULT);
    top_->setAccessibleName(QStringLiteral("Top lineups shown"));
    top_->setMinimumWidth(72);
    filter_row->addWidget(top_);
    layout->addLayout(filter_row);

    summary_ = sim_caption(tournament::SUMMARY_START, this);
    layout->addWidget(summary_);

    tabs_ = new QTabWidget(this);
    race_ = new QTableWidget(tabs_);
    race_->setAccessibleName(sim_text(tournament::RACE_TAB));
    race_->setColumnCount(4);
    QStringList race_headers;
    for (const std::string_view header : tournament::RACE_HEADERS) race_headers << sim_text(header);
    race_->setHorizontalHeaderLabels(race_headers);
    race_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    race_->setSelectionBehavior(QAbstractItemView::SelectRows);
    race_->setSelectionMode(QAbstractItemView::SingleSelection);
    race_->setShowGrid(false);
    race_->verticalHeader()->setVisible(false);
    race_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    race_->verticalHeader()->setDefaultSectionSize(RACE_ROW_HEIGHT);
    race_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < 4; ++column) {
        race_->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    // The table does not take ownership of a delegate, so the table is also made its parent. The
    // delegate draws from the two share roles that render stores in this column.
    race_->setItemDelegateForColumn(1, new PopulationBars(race_));
    // A model-backed view and not a table of items, since the cells grow with the square of the
    // lineups: 200 lineups already make 40,000 cells.
    matrix_view_ = new QTableView(tabs_);
    matrix_view_->setAccessibleName(sim_text(tournament::MATRIX_TAB));
    matrix_view_->setShowGrid(false);
    matrix_view_->horizontalHeader()->setDefaultSectionSize(75);
    matrix_view_->verticalHeader()->setDefaultSectionSize(30);
    matrix_view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    decks_ = new QTableWidget(tabs_);
    decks_->setAccessibleName(sim_text(tournament::DECKS_TAB));
    decks_->setColumnCount(3);
    QStringList deck_headers;
    for (const std::string_view header : tournament::DECK_HEADERS) deck_headers << sim_text(header);
    decks_->setHorizontalHeaderLabels(deck_headers);
    for (int column = 1; column < 3; ++column) {
        if (QTableWidgetItem* header = decks_->horizontalHeaderItem(column)) {
            header->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
    }
    decks_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    decks_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    decks_->verticalHeader()->setVisible(false);
    tabs_->addTab(race_, sim_text(tournament::RACE_TAB));
    tabs_->addTab(matrix_view_, sim_text(tournament::MATRIX_TAB));
    tabs_->addTab(decks_, sim_text(tournament::DECKS_TAB));
    layout->addWidget(tabs_, 1);

    auto* note_row = new QHBoxLayout();
    note_row->addWidget(sim_caption(tournament::SIMULATED_NOTE, this), 1);
    inspect_button_ = lab::action(sim_text(tournament::INSPECT_TITLE), {}, false, this);
    note_row->addWidget(inspect_button_);
    layout->addLayout(note_row);
    feedback_ = sim_caption(tournament::FEEDBACK_START, this);
    layout->addWidget(feedback_);
    // There is nothing to race or inspect until build_ready has a matrix.
    set_race_controls(false);

    // Signals are connected after the controls are filled, because adding items and setting start
    // values emit change signals that would otherwise run commands or render during construction.
    connect(generate_button_, &QPushButton::clicked, this, guarded(SIMULATOR_WHERE, commands_->callback("generate")));
    connect(cancel_button_, &QPushButton::clicked, this, guarded(SIMULATOR_WHERE, commands_->callback("cancel")));
    connect(speed_, &QComboBox::currentIndexChanged, this, guarded(SIMULATOR_WHERE, commands_->callback("speed")));
    connect(pause_button_, &QPushButton::clicked, this, guarded(SIMULATOR_WHERE, commands_->callback("pause")));
    connect(step_button_, &QPushButton::clicked, this, guarded(SIMULATOR_WHERE, commands_->callback("step")));
    connect(reset_button_, &QPushButton::clicked, this, guarded(SIMULATOR_WHERE, commands_->callback("reset")));
    connect(inspect_button_, &QPushButton::clicked, this, guarded(SIMULATOR_WHERE, commands_->callback("inspect")));
    // The row and column of the double click are not used: the click has made the row current, and
    // use_selected reads the current row.
    connect(race_, &QTableWidget::cellDoubleClicked, this, guarded(SIMULATOR_WHERE, commands_->callback("inspect")));
    // Row and column of the cell are lineup positions in the field, so they can be sent as they
    // are. An invalid index yields no arguments.
    connect(matrix_view_, &QTableView::doubleClicked, this,
            guarded(SIMULATOR_WHERE, commands_->read("pair", [](const QModelIndex& index)
                                                                  -> std::optional<runtime::CommandArguments> {
                        if (!index.isValid()) return std::nullopt;
                        runtime::CommandArguments arguments;
                        arguments.positional = {Value(index.row()), Value(index.column())};
                        return arguments;
                    })));
    // Filter and row limit change the view alone: render draws again from the held shares without
    // a new calculation, and the race goes on.
    connect(filter_, &QLineEdit::textChanged, this, guarded(SIMULATOR_WHERE, [this](const QString&) { render(); }));
    connect(top_, &QSpinBox::valueChanged, this, guarded(SIMULATOR_WHERE, [this](int) { render(); }));
}

// Raising the flags asks running jobs to stop. The lock then waits for a progress report that is
// between its null check and its post; later reports find a null target and return.
TournamentSimulator::~TournamentSimulator() {
    build_flag_->store(true, std::memory_order_release);
    evolution_flag_->store(true, std::memory_order_release);
    const std::lock_guard lock(relay_->lock);
    relay_->target = nullptr;
}

void TournamentSimulator::set_race_controls(bool enabled) {
    pause_button_->setEnabled(enabled);
    step_button_->setEnabled(enabled);
    reset_button_->setEnabled(enabled);
    inspect_button_->setEnabled(enabled);
}

// Milliseconds between steps, with 0 for as fast as results arrive. Falls back to the default
// speed when the select has no current item.
int TournamentSimulator::interval() const {
    const QVariant data = speed_->currentData();
    return data.isValid() ? data.toInt() : tournament::SPEEDS[tournament::DEFAULT_SPEED_CHOICE].interval_ms;
}

void TournamentSimulator::set_inputs(std::vector<tournament::Deck> pool, const Value& votes,
                                     const std::string& format_key,
                                     const std::optional<runtime::CalculationContext>& input_context) {
    if (closed_) return;
    // Unchanged inputs keep the built matrix and the running race. inputs_held_ lets the first
    // call through even when its values equal the members' initial ones, so that the summary and
    // the button are set at least once.
    if (inputs_held_ && pool == pool_ && votes == votes_value_ && format_key == format_key_ &&
        input_context == input_context_) {
        return;
    }
    // Must come before the button is set below, because cancel_build enables Generate whatever the
    // pool holds.
    invalidate();
    inputs_held_ = true;
    input_context_ = input_context;
    pool_ = std::move(pool);
    votes_value_ = votes;
    // Shared and const, so a running build keeps the votes it started with while new ones replace
    // them here.
    votes_ = std::make_shared<const tournament::MatchupMatrix>(tournament::MatchupMatrix::from_value(votes));
    format_key_ = format_key;
    // A format key without a known size counts as no lineups, which disables Generate; the count
    // is not asked for in that case.
    const std::int64_t count = tournament::format_size(format_key_) ? tournament::lineup_count(pool_, format_key_) : 0;
    pool_summary_->setText(QString::fromStdString(tournament::pool_summary(pool_.size(), count)));
    generate_button_->setEnabled(count > 0);
    feedback_->setText(QString::fromStdString(tournament::inputs_feedback(count, format_key_)));
}

// Drops everything derived from the inputs but keeps the inputs themselves, so generate can start
// again from them. Jobs still running hold their own reference to the field and are not affected
// by the reset.
void TournamentSimulator::invalidate() {
    cancel_build(true);
    model_.reset();
    state_.reset();
    model_context_.reset();
    state_context_.reset();
    // The view lets go of the model before it is deleted; the deletion itself waits for the event
    // loop.
    matrix_view_->setModel(nullptr);
    if (matrix_model_ != nullptr) {
        matrix_model_->deleteLater();
        matrix_model_ = nullptr;
    }
    race_->setRowCount(0);
    decks_->setRowCount(0);
    visible_indices_.clear();
    set_race_controls(false);
    summary_->setText(sim_text(tournament::POOL_CHANGED));
}

// Cancelling is cooperative: the flag asks the job to stop, and progress already queued for it is
// ignored because it carries the same flag. The race is stopped as well. With silent set, the
// feedback line is left for the caller to write.
void TournamentSimulator::cancel_build(bool silent) {
    build_flag_->store(true, std::memory_order_release);
    build_->invalidate();
    stop_race();
    generate_button_->setEnabled(true);
    cancel_button_->setEnabled(false);
    if (!silent) feedback_->setText(sim_text(tournament::BUILD_CANCELLED));
}

// Records the query and, with a builder, turns it into a stamped request. Returns false when the
// inputs no longer match; stale has then already cleared the model, so the caller must return
// without using it.
bool TournamentSimulator::admit(const std::string& section, const std::optional<runtime::CalculationContext>& context,
                                std::vector<std::pair<std::string, Value>> query,
                                std::optional<runtime::CalculationRequest>& request) {
    // Applied even when there is no builder, so the query store reflects the work in both cases.
    const runtime::QuerySnapshotPtr snapshot =
        query_state_->apply(section, runtime::PageQuery::make(std::move(query)));
    request.reset();
    // Without a builder there is nothing to compare with: the work goes ahead and the request
    // stays empty.
    if (!setup_.calculation_inputs) return true;
    try {
        request = tournament::tournament_request(setup_.calculation_inputs.get(), *setup_.calculation_gate, section,
                                                 context, Value(std::static_pointer_cast<const Object>(snapshot)));
    } catch (const runtime::ProjectionConflict& conflict) {
        stale(QString::fromUtf8(conflict.what()));
        return false;
    }
    return true;
}

// Has a side effect: on outdated inputs it clears the page through stale, so after false the
// caller must not touch model_ or state_. With no model it returns false quietly. A model without
// a context counts as outdated when a builder is set.
bool TournamentSimulator::model_check() {
    if (!model_) return false;
    if (!setup_.calculation_inputs) return true;
    if (model_context_ &&
        tournament::context_current(setup_.calculation_inputs.get(), setup_.calculation_gate.get(), model_context_)) {
        return true;
    }
    stale(QStringLiteral("inputs-changed"));
    return false;
}

void TournamentSimulator::stale(const QString& reason) {
    if (closed_) return;
    invalidate();
    feedback_->setText(sim_text(tournament::EVIDENCE_CHANGED));
    // Emitted last: a directly connected receiver may call set_inputs at once, and the feedback it
    // writes must not be overwritten by the text above.
    Q_EMIT evidenceRefreshRequested(reason);
}

void TournamentSimulator::generate() {
    if (closed_) return;
    std::optional<runtime::CalculationRequest> request;
    if (!admit(MATRIX_SECTION, input_context_, {{"pool", sim_key_tuple(pool_)}, {"format", Value(format_key_)}},
               request)) {
        return;
    }
    // Comes before the new flag is made, because it raises whatever build_flag_ points to; in the
    // other order the new build would start out cancelled. It also enables Generate, which is why
    // the buttons are set afterwards.
    invalidate();
    build_flag_ = std::make_shared<std::atomic<bool>>(false);
    generate_button_->setEnabled(false);
    cancel_button_->setEnabled(true);
    feedback_->setText(sim_text(tournament::GENERATING_FEEDBACK));
    const tournament::SubmitOptions options = tournament::tournament_submit_options(request);
    // The job captures copies and shared pointers and not this widget, so it can run on a
    // calculation thread while the page changes or closes. It reads the flag for cancellation and
    // reports progress through the relay.
    build_->submit(
        [pool = pool_, votes = votes_, format = format_key_, cache = setup_.cache_dir, flag = build_flag_,
         relay = relay_]() -> Value {
            const auto cancelled = [flag] { return flag->load(std::memory_order_acquire); };
            const auto report = [flag, relay](std::int64_t done, std::int64_t total) {
                if (flag->load(std::memory_order_acquire)) return;
                // Held across both the null check and the post, so the destructor cannot clear the
                // target between the two. The text itself is set later, by the posted call.
                const std::lock_guard lock(relay->lock);
                if (relay->target == nullptr) return;
                relay->loop->post([target = relay->target, flag, done, total] {
                    auto show = [&] {
                        target->progress(flag, static_cast<qint64>(done), static_cast<qint64>(total));
                    };
                    // The posted call runs outside a guarded slot, so it is wrapped here.
                    run_guarded(SIMULATOR_WHERE, show);
                });
            };
            return Value::of(std::make_shared<const tournament::TournamentField>(
                tournament::build_tournament(pool, *votes, format, cancelled, report, cache)));
        },
        options.input_versions, options.deadline, options.priority);
}

void TournamentSimulator::progress(const SimulationFlag& flag, qint64 done, qint64 total) {
    // Comparing the pointers rejects a report queued by an earlier build, which carries another
    // flag object. Reading the flag rejects one from the current build after it was cancelled.
    if (!flag || flag != build_flag_ || flag->load(std::memory_order_acquire)) return;
    feedback_->setText(QString::fromStdString(tournament::progress_feedback(done, total)));
}

// The context that the section's result was stamped with. A result without input versions gives
// none, which model_check treats as outdated when a builder is set.
std::optional<runtime::CalculationContext> TournamentSimulator::last_good_context(const char* section) const {
    const runtime::ResultSnapshotPtr snapshot =
        setup_.buffer ? setup_.buffer->peek(section, true) : build_->buffer()->peek(section, true);
    if (!snapshot || !snapshot->input_versions()) return std::nullopt;
    return runtime::CalculationContext(snapshot->input_versions(), snapshot->valid_until());
}

void TournamentSimulator::build_ready(const Value& value, const QString& error) {
    // The buttons are restored before the error check, so a failed build can be started again.
    generate_button_->setEnabled(true);
    cancel_button_->setEnabled(false);
    if (!error.isEmpty()) {
        feedback_->setText(error);
        return;
    }
    const auto field = value.object_as<tournament::TournamentField>();
    if (!field) return;
    // The seeded shares come from the matrix alone and so begin with its context; each finished
    // step then brings its own.
    model_context_ = last_good_context(MATRIX_SECTION);
    state_context_ = model_context_;
    model_ = field;
    state_ = tournament::seed_meta(*model_);
    auto* old_model = matrix_model_;
    matrix_model_ = new TournamentMatrixModel(model_, this);
    // The view is switched to the new model before the old one is scheduled for deletion.
    matrix_view_->setModel(matrix_model_);
    if (old_model != nullptr) old_model->deleteLater();
    set_race_controls(true);
    feedback_->setText(QString::fromStdString(tournament::build_feedback(*model_)));
    render();
    // render may find the inputs outdated and drop the model through stale, so it is checked again
    // before the race starts.
    if (model_) {
        pause_button_->setText(sim_text(tournament::PAUSE_TITLE));
        start_race();
    }
}

// Also used to apply a new speed during a race: starting a running timer again replaces its
// interval. The button text is left to the callers.
void TournamentSimulator::start_race() {
    racing_ = true;
    const int ms = interval();
    if (ms > 0) {
        timer_->start(ms);
    } else {
        timer_->stop();
        // With interval 0 the first step is queued through the event loop, and evolution_ready
        // queues the following ones. Race and speed are read again when it runs, since a pause or
        // another speed may have come in between.
        QTimer::singleShot(0, this, guarded(SIMULATOR_WHERE, [this] {
                               if (racing_ && interval() == 0) tick(1);
                           }));
    }
}

// Gives up the step in progress as well as the timer. Callers that restart the race must set the
// Pause text afterwards, because this sets Resume.
void TournamentSimulator::stop_race() {
    timer_->stop();
    racing_ = false;
    evolution_flag_->store(true, std::memory_order_release);
    evolution_->invalidate();
    // Left set for a step that was given up, this would make tick refuse further work.
    evolution_pending_ = false;
    pause_button_->setText(sim_text(tournament::RESUME_TITLE));
}

void TournamentSimulator::tick(int steps) {
    // One step job at a time, since each starts from the result of the last. At a 200 ms interval
    // with a job of 500 ms, the timer's calls at 200 and 400 ms are dropped and not queued.
    // racing_ is not checked, so Step also works during a pause.
    if (closed_ || !model_ || !state_ || evolution_pending_) return;
    // A new flag for each job: stop_race leaves the old one raised, and a job given that one would
    // be cancelled from the start.
    evolution_flag_ = std::make_shared<std::atomic<bool>>(false);
    const auto field = model_;
    // Copied, so the job never reads the member that evolution_ready replaces.
    const tournament::MetaState state = *state_;
    const QVariant rate = learning_rate_->currentData();
    const double learning_rate = rate.isValid() ? rate.toDouble() : tournament::DEFAULT_LEARNING_RATE;
    const bool revive = revive_->isChecked();
    std::optional<runtime::CalculationRequest> request;
    // The query names what the step depends on: the field by its signature, the step it starts
    // from, the rate, the revive choice and the number of steps. Two ticks in a row thus differ at
    // least in the starting step.
    if (!admit(EVOLUTION_SECTION, state_context_,
               {{"signature", Value(field->signature)},
                {"step", Value(state.step)},
                {"lr", Value(learning_rate)},
                {"revive", Value(revive)},
                {"steps", Value(steps)}},
               request)) {
        return;
    }
    const tournament::SubmitOptions options = tournament::tournament_submit_options(request);
    evolution_pending_ = true;
    evolution_->submit(
        [field, state, learning_rate, revive, steps, flag = evolution_flag_]() -> Value {
            return Value::of(std::make_shared<const tournament::MetaState>(tournament::evolve_meta(
                *field, state, learning_rate, revive, static_cast<double>(steps),
                [flag] { return flag->load(std::memory_order_acquire); })));
        },
        options.input_versions, options.deadline, options.priority);
}

void TournamentSimulator::evolution_ready(const Value& value, const QString& error) {
    // Cleared before any return, so neither an error nor an unusable value blocks the next tick.
    evolution_pending_ = false;
    if (!error.isEmpty()) {
        // Stops the race on an error; otherwise the timer would go on submitting from the same
        // state.
        stop_race();
        feedback_->setText(error);
        return;
    }
    const auto state = value.object_as<tournament::MetaState>();
    if (!state || !model_) return;
    // The next tick is admitted with the context of the result it builds on.
    state_context_ = last_good_context(EVOLUTION_SECTION);
    state_ = *state;
    render();
    // The timer drives the race at other speeds. At interval 0 the next step is queued here, after
    // the redraw, so the event loop can handle input between steps. render may also have dropped
    // the model.
    if (racing_ && model_ && interval() == 0) {
        QTimer::singleShot(0, this, guarded(SIMULATOR_WHERE, [this] {
                               if (racing_ && interval() == 0) tick(1);
                           }));
    }
}

void TournamentSimulator::toggle_pause() {
    if (!model_check()) return;
    if (racing_) {
        stop_race();
        return;
    }
    pause_button_->setText(sim_text(tournament::PAUSE_TITLE));
    start_race();
}

void TournamentSimulator::speed_changed() {
    // During a pause nothing is restarted; the new speed is read when the race resumes.
    if (racing_) start_race();
}

// Returns to the seeded shares and keeps the matrix, so no build is needed. The race starts again
// even if it was paused.
void TournamentSimulator::reset_meta() {
    if (!model_check()) return;
    // Comes before the seeding, so that a step still in progress is given up and does not replace
    // the new state.
    stop_race();
    state_ = tournament::seed_meta(*model_);
    state_context_ = model_context_;
    render();
    if (model_) {
        pause_button_->setText(sim_text(tournament::PAUSE_TITLE));
        start_race();
    }
}

void TournamentSimulator::render() {
    if (!model_ || !state_ || !model_check()) return;
    // The selection is remembered by lineup and not by row, because the order changes as shares
    // move: if lineup 17 goes from row 3 to row 1, row 1 is selected afterwards.
    std::optional<std::size_t> remembered;
    const int selected = race_->currentRow();
    if (selected >= 0 && static_cast<std::size_t>(selected) < visible_indices_.size() &&
        race_->selectionModel()->isRowSelected(selected, {})) {
        remembered = visible_indices_[static_cast<std::size_t>(selected)];
    }
    const tournament::RaceView view =
        tournament::race_view(*model_, *state_, filter_->text().toStdString(), top_->value());
    visible_indices_.clear();
    // Painting is held back until the rows are filled, so the table is repainted once and not per
    // item.
    race_->setUpdatesEnabled(false);
    {
        const QSignalBlocker blocker(race_);
        race_->clearSelection();
        race_->setRowCount(static_cast<int>(view.rows.size()));
        int reselect = -1;
        for (std::size_t i = 0; i < view.rows.size(); ++i) {
            const tournament::RaceRow& row = view.rows[i];
            // Maps the table row to the lineup's position in the field; use_selected depends on
            // it, as filter and order make the two differ.
            visible_indices_.push_back(row.index);
            const QString title = QString::fromStdString(row.title);
            const std::string* texts[] = {&row.lineup, &row.share, &row.payoff, &row.edge};
            for (int column = 0; column < 4; ++column) {
                // Rows kept from the last render are refilled in place.
                QTableWidgetItem* item = race_->item(static_cast<int>(i), column);
                if (item == nullptr) {
                    item = new QTableWidgetItem();
                    race_->setItem(static_cast<int>(i), column, item);
                }
                item->setText(QString::fromStdString(*texts[column]));
                item->setToolTip(title);
                if (column == 1) {
                    item->setData(SHARE_ROLE, row.share_value);
                    // Repeated on each row because the bar's delegate sees a single cell and needs
                    // the scale with it.
                    item->setData(LARGEST_SHARE_ROLE, view.largest_share);
                }
                if (column >= 2) item->setForeground(QColor(sim_text(row.colour)));
            }
            if (remembered && *remembered == row.index) reselect = static_cast<int>(i);
        }
        // Stays -1 when the filter or the row limit hides the remembered lineup; nothing is
        // selected then.
        if (reselect >= 0) race_->selectRow(reselect);
    }
    race_->setUpdatesEnabled(true);

    const std::vector<tournament::DeckRow> rows = tournament::deck_rows(*model_, *state_);
    decks_->setUpdatesEnabled(false);
    decks_->setRowCount(static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string* texts[] = {&rows[i].name, &rows[i].lineups, &rows[i].share};
        for (int column = 0; column < 3; ++column) {
            QTableWidgetItem* item = decks_->item(static_cast<int>(i), column);
            if (item == nullptr) {
                item = new QTableWidgetItem();
                decks_->setItem(static_cast<int>(i), column, item);
            }
            item->setText(QString::fromStdString(*texts[column]));
            // The counts and shares stand right-aligned, like their headers.
            if (column > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
    }
    decks_->setUpdatesEnabled(true);
    summary_->setText(QString::fromStdString(tournament::summary_text(*model_, *state_)));
}

// The current row is a place in the filtered list, so it is translated through visible_indices_
// before the lineup is read.
void TournamentSimulator::use_selected() {
    if (!model_check()) return;
    const int row = race_->currentRow();
    if (row < 0 || static_cast<std::size_t>(row) >= visible_indices_.size()) return;
    Q_EMIT lineupChosen(model_->lineups[visible_indices_[static_cast<std::size_t>(row)]]);
}

// Matrix cells need no translation, as they are not filtered: the row gives the first lineup of
// the pair and the column the second. The range check covers numbers that come from a command and
// not from the view.
void TournamentSimulator::choose_pair(int row, int column) {
    if (!model_check()) return;
    const auto size = static_cast<int>(model_->size());
    if (row < 0 || column < 0 || row >= size || column >= size) return;
    Q_EMIT pairChosen(model_->lineups[static_cast<std::size_t>(row)], model_->lineups[static_cast<std::size_t>(column)]);
}

void TournamentSimulator::close_calculations() {
    // Set first, so that slots which run during the shutdown below see a closed page and return.
    closed_ = true;
    commands_->close();
    build_flag_->store(true, std::memory_order_release);
    stop_race();
    build_->close();
    evolution_->close();
}

void TournamentSimulator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Inputs may have changed while the page was hidden, so a held model is checked on showing; an
    // outdated one is cleared and a refresh is requested.
    if (model_) (void)model_check();
}

}  // namespace lorvane::ui
