/*
 * Ranks the lineups of the checked pool on a worker and lets the player take one of the resulting
 * rows. generate() stops the previous search, captures the page's inputs on the GUI thread and
 * submits them. Progress then returns through the relay to progress(), and the result arrives in
 * generated(). Each search has its own cancel flag, which also tells late reports of one search
 * from those of another. The result list in the page state and the table are filled and emptied
 * together, because a table row number serves as an index into that list. Inputs that are no
 * longer current end in source_outdated(), which clears the page.
 */
#include "ui/tournament/lineup_optimizer.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QVBoxLayout>

#include <string>
#include <utility>
#include <vector>

#include "features/tournament/lab_freshness.h"
#include "features/tournament/lineup_search.h"
#include "features/tournament/tournament_inputs.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/result_gate.h"
#include "runtime/page_queries.h"
#include "ui/core/latest_calculation.h"
#include "ui/core/qt_event_loop.h"
#include "ui/core/slot_guard.h"
#include "ui/tournament/tournament_lab_host.h"
#include "ui/tournament/tournament_widgets.h"
#include "ui/widgets/catalog_select.h"

namespace lorvane::ui {
namespace {

constexpr std::string_view OPTIMIZER_WHERE = "Tournament Lab search";

// Passes the length along, since a string_view need not end in a null character.
QString optimizer_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// The flag and the relay are made before anything that can start or stop a search, so cancel() and
// the destructor can store into cancel_ without a null test.
LineupOptimizer::LineupOptimizer(TournamentLabHost& host, QWidget* parent)
    : QWidget(parent), host_(host), relay_(std::make_shared<ProgressRelay>()),
      cancel_(std::make_shared<std::atomic<bool>>(false)) {
    relay_->target = this;
    relay_->loop = std::make_shared<QtEventLoop>(this);
    calculation_ = new LatestCalculation(this, host_.buffer(), std::string(tournament::SEARCH_SECTION), host_.gate(),
                                         nullptr, 0);
    connect(calculation_, &LatestCalculation::ready, this,
            guarded(OPTIMIZER_WHERE, [this](const Value& value, const QString& error) { generated(value, error); }));
    connect(calculation_, &LatestCalculation::outdated, this,
            guarded(OPTIMIZER_WHERE, [this](const QString&) { source_outdated(); }));

    target_ = new CanvasSelect(this);
    target_->setAccessibleName(QStringLiteral("Optimization target"));
    target_->addItem(QStringLiteral("Against current opponent"), optimizer_text(tournament::TARGET_OPPONENT));
    target_->addItem(QStringLiteral("Against saved tournament field"), optimizer_text(tournament::TARGET_FIELD));
    target_->setCurrentIndex(0);
    target_->setToolTip(QString::fromUtf8(TARGET_TOOLTIP));
    // The buttons get an empty action here; bind_commands() connects their clicks to the page's
    // command group.
    generate_button_ = lab::action(QStringLiteral("Optimize lineups"), {}, true, this);
    cancel_button_ = lab::action(QStringLiteral("Cancel"), {}, false, this);
    cancel_button_->setEnabled(false);

    results_ = lab::grid_table(this);
    results_->setAccessibleName(QStringLiteral("Optimized lineups"));
    results_->setColumnCount(4);
    results_->setHorizontalHeaderLabels(
        {QStringLiteral("Lineup"), QStringLiteral("Balanced score"), QStringLiteral("Safe floor"),
         QStringLiteral("Evidence")});
    // The lineup names are written from the left; their heading stands there too.
    if (QTableWidgetItem* header = results_->horizontalHeaderItem(0)) {
        header->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    results_->setSelectionBehavior(QAbstractItemView::SelectRows);
    results_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // The three figure columns fit their contents, and column 0 takes the width that is left.
    for (int column = 1; column < 4; ++column) {
        results_->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    use_button_ = lab::action(QStringLiteral("Use selected lineup"), {}, false, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    auto* controls = new QHBoxLayout();
    controls->addWidget(target_, 1);
    controls->addWidget(generate_button_);
    controls->addWidget(cancel_button_);
    layout->addLayout(controls);
    layout->addWidget(results_, 1);
    auto* footer = new QHBoxLayout();
    footer->addWidget(lab::text(QStringLiteral("Exhaustive search \u00b7 different classes \u00b7 current playable recipes"),
                                QString::fromLatin1(lab::MUTED_ROLE), this),
                      1);
    footer->addWidget(use_button_);
    layout->addLayout(footer);
}

// The worker tests the target and posts while it holds the relay's lock. Once the lock is taken
// here, no worker stands between that test and its post, and later reports find a null target. The
// relay is shared with the job, so its mutex outlives this object.
LineupOptimizer::~LineupOptimizer() {
    cancel_->store(true, std::memory_order_release);
    const std::lock_guard lock(relay_->lock);
    relay_->target = nullptr;
}

// The handlers hold a QPointer instead of a bare this, so a command that runs after the widget is
// gone does nothing and returns an empty value.
UiCommandGroup::Handlers LineupOptimizer::handlers() {
    const QPointer<LineupOptimizer> self(this);
    return {
        {"generate",
         [self](const runtime::CommandArguments&) -> Value {
             if (self) self->generate();
             return Value();
         }},
        {"cancel",
         [self](const runtime::CommandArguments& arguments) -> Value {
             // Without a value, or with a first value other than true, the cancel is announced
             // with a notice.
             const bool silent = !arguments.positional.empty() && arguments.positional.front() == Value(true);
             if (self) self->cancel(silent);
             return Value();
         }},
        {"use",
         [self](const runtime::CommandArguments&) -> Value {
             if (self) self->use_generated();
             return Value();
         }},
    };
}

void LineupOptimizer::bind_commands(UiCommandGroup& commands) {
    connect(generate_button_, &QPushButton::clicked, this, guarded(OPTIMIZER_WHERE, commands.callback("generate")));
    connect(cancel_button_, &QPushButton::clicked, this, guarded(OPTIMIZER_WHERE, commands.callback("cancel")));
    connect(use_button_, &QPushButton::clicked, this, guarded(OPTIMIZER_WHERE, commands.callback("use")));
    connect(results_, &QTableWidget::cellDoubleClicked, this, guarded(OPTIMIZER_WHERE, commands.callback("use")));
    // A new target makes the shown rows answer the wrong question, so they are dropped without a
    // notice. The constructor fills the selector before this connection exists, so its first
    // selection cancels nothing.
    connect(target_, &QComboBox::currentIndexChanged, this,
            guarded(OPTIMIZER_WHERE, commands.callback("cancel", {Value(true)})));
}

bool LineupOptimizer::context_current() const {
    return tournament::context_current(host_.builder(), host_.gate().get(), host_.state().input_context);
}

// Checks the evidence before it submits anything: each early return after the cancel leaves the
// table empty, the Cancel button off and no job running.
void LineupOptimizer::generate() {
    tournament::LabState& state = host_.state();
    if (state.closed) return;
    // Must come before cancel_ is replaced below: it raises the flag that the earlier worker still
    // watches, and after the replacement this object could no longer reach that flag.
    cancel(true);
    const std::vector<std::string> pool = host_.checked_pool_keys();
    const std::string target = target_->currentData().toString().toStdString();
    const std::vector<tournament::LabFieldRow> field = tournament::search_field(target, state);
    // With the lock unchecked the list is empty and the search is free to choose every deck.
    const std::vector<std::string> locked = host_.lock_checked() ? state.yours : std::vector<std::string>{};

    const auto query = tournament::search_query(pool, field, locked, state.format_key);
    const runtime::QuerySnapshotPtr snapshot =
        host_.query_state().apply(std::string(tournament::SEARCH_SECTION), query);
    std::optional<runtime::CalculationRequest> request;
    // Without a builder the request stays empty and the search is still submitted, with the
    // options derived from an empty request. With a builder, a gate is required as well.
    if (host_.builder() != nullptr) {
        if (!host_.gate()) {
            source_outdated();
            return;
        }
        // A projection conflict means that the evidence has moved on since the page took its input
        // context, so it is handled as outdated input and not as an error.
        try {
            request = tournament::tournament_request(host_.builder(), *host_.gate(),
                                                     std::string(tournament::SEARCH_SECTION), state.input_context,
                                                     Value(std::static_pointer_cast<const Object>(snapshot)));
        } catch (const runtime::ProjectionConflict&) {
            source_outdated();
            return;
        }
    }

    // A new flag for each search, never a reset of the old one. If search A is cancelled and B
    // starts, A's flag stays true for its worker, and A's late reports carry a pointer that
    // differs from cancel_.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    // The job takes cancel_ with it, so this has to follow the replacement of the flag.
    tournament::SearchJob job = tournament::capture_search(state, pool, field, locked, cancel_);
    generate_button_->setEnabled(false);
    cancel_button_->setEnabled(true);
    host_.notice(optimizer_text(tournament::SEARCH_STARTED));

    const tournament::SubmitOptions options = tournament::tournament_submit_options(request);
    // Runs on the worker and captures the job and the relay, not this, so it touches no widget and
    // no page state.
    calculation_->submit(
        [job = std::move(job), relay = relay_]() -> Value {
            return tournament::run_search(job, [&job, &relay](std::int64_t done, std::int64_t total) {
                // Held across both the null test and the post, which keeps the destructor from
                // finishing in between.
                const std::lock_guard lock(relay->lock);
                if (relay->target == nullptr) return;
                // The closure runs later on the target's own loop. It carries the flag of its
                // search so that progress() can judge on arrival whether the report still counts.
                relay->loop->post([target = relay->target, flag = job.cancel, done, total] {
                    auto show = [&] {
                        target->progress(flag, static_cast<qint64>(done), static_cast<qint64>(total));
                    };
                    run_guarded(OPTIMIZER_WHERE, show);
                });
            });
        },
        options.input_versions, options.deadline, options.priority);
}

// Returns the tab to its idle state, and may be called when nothing is running. The flag tells the
// worker to stop, while the invalidation deals with the result channel.
void LineupOptimizer::cancel(bool silent) {
    cancel_->store(true, std::memory_order_release);
    calculation_->invalidate();
    generate_button_->setEnabled(true);
    cancel_button_->setEnabled(false);
    // The list and the table go together; a row left without its entry would point use_generated()
    // at nothing.
    host_.state().generated = Value::list({});
    results_->setRowCount(0);
    if (!silent) host_.notice(optimizer_text(tournament::SEARCH_CANCELLED));
}

void LineupOptimizer::generated(const Value& value, const QString& error) {
    generate_button_->setEnabled(true);
    cancel_button_->setEnabled(false);
    // The table is already empty at this point, as generate() cleared it before submitting.
    if (!error.isEmpty()) {
        host_.notice(error);
        return;
    }
    tournament::LabState& state = host_.state();
    const Value& rows = value["rows"];
    // Stored before fill_rows(), which reads the list from the state. A value without a sequence
    // under "rows" counts as no results.
    state.generated = rows.is_sequence() ? rows : Value::list({});
    fill_rows();
    const Value& evaluated = value["evaluated"];
    const Value& field_size = value["field_size"];
    host_.notice(QString::fromStdString(tournament::completion_text(
        evaluated.is_int() ? evaluated.as_int() : 0, field_size.is_int() ? field_size.as_int() : 0,
        static_cast<std::int64_t>(state.generated.size()))));
}

// Table row i has to show entry i of state.generated, because use_generated() goes back from the
// row number to the entry.
void LineupOptimizer::fill_rows() {
    const tournament::LabState& state = host_.state();
    const std::vector<tournament::SearchResultRow> rows =
        tournament::result_rows(Value::map({{"rows", state.generated}}), state);
    results_->setRowCount(static_cast<int>(rows.size()));
    const QString tooltip = optimizer_text(tournament::EVIDENCE_TOOLTIP);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The order follows the column headings; the coverage text stands under "Evidence".
        const std::string* cells[] = {&rows[i].lineup, &rows[i].score, &rows[i].floor, &rows[i].coverage};
        for (int column = 0; column < 4; ++column) {
            auto* item = new QTableWidgetItem(QString::fromStdString(*cells[column]));
            item->setToolTip(tooltip);
            // The table takes ownership of the item.
            results_->setItem(static_cast<int>(i), column, item);
        }
    }
}

// Tests freshness before it reads the selection, so a lineup ranked on outdated evidence is not
// taken over. Without a builder there is no context to compare and the test is skipped.
void LineupOptimizer::use_generated() {
    if (host_.builder() != nullptr && !context_current()) {
        source_outdated();
        return;
    }
    const int row = results_->currentRow();
    tournament::LabState& state = host_.state();
    // currentRow() is -1 when no cell is current. With three entries, rows 0 to 2 pass and 3 is
    // refused.
    if (row < 0 || static_cast<std::size_t>(row) >= state.generated.size()) return;
    // Converts just the chosen entry, wrapped in a list of one. If it yields no row, the player's
    // lineup stays as it was.
    const std::vector<tournament::SearchResultRow> rows =
        tournament::result_rows(Value::map({{"rows", Value::list({state.generated.at(static_cast<std::size_t>(row))})}}),
                                state);
    if (rows.empty()) return;
    state.yours = rows.front().keys;
    host_.change_step();
    host_.show_ban_planner();
}

// The report was posted earlier, so it is dropped if its flag is null, belongs to another search
// or has been raised since.
void LineupOptimizer::progress(const SearchCancelFlag& flag, qint64 done, qint64 total) {
    if (!flag || flag != cancel_ || flag->load(std::memory_order_acquire)) return;
    host_.notice(QString::fromStdString(tournament::progress_text(done, total)));
}

void LineupOptimizer::source_outdated(bool request_refresh) {
    tournament::LabState& state = host_.state();
    if (state.closed) return;
    // Silent, so that the notice about updating evidence is the one the player sees.
    cancel(true);
    host_.invalidate_simulator();
    const QString updating = optimizer_text(tournament::UPDATING_EVIDENCE);
    host_.clear_ban_planner(updating);
    host_.notice(updating);
    // With request_refresh false, the && stops first and the state is not asked at all.
    if (request_refresh && tournament::request_refresh(state)) host_.request_evidence_refresh();
}

// An empty page has nothing that could be out of date; generate() makes its own check when it
// builds the request.
void LineupOptimizer::on_show(bool has_analysis) {
    if (host_.builder() == nullptr) return;
    if ((results_->rowCount() > 0 || has_analysis) && !context_current()) source_outdated();
}

// Raises the flag first so that a running search can stop early. This does not set state.closed,
// the mark that generate() and source_outdated() test.
void LineupOptimizer::close_calculations() {
    cancel_->store(true, std::memory_order_release);
    calculation_->close();
}

}  // namespace lorvane::ui
