// The tournament simulator over the real engine, its two channels on the
// shared scheduler, the real gate, builder and version registry, and a
// matrix cache folder in a temporary directory, offscreen.

#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "features/tournament/ban_planner.h"
#include "features/tournament/simulator_model.h"
#include "support/fixtures.h"
#include "ui/core/latest_calculation.h"
#include "ui/tournament/lab_page_kit.h"
#include "ui/tournament/tournament_simulator.h"
#include "ui/widgets/catalog_select.h"

namespace lorvane::ui {
namespace {

using lab_page_kit::BudgetHold;
using lab_page_kit::LAB_PAGE_WAIT_MS;
using lab_page_kit::LabServices;

// Converts with an explicit byte count, since a string_view need not end in a null byte. Going
// through UTF-8 keeps characters such as the arrows in the pool summary intact.
QString sim_q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// One key fills three of the five fields and also forms the code, so "d1" gives the code
// "CODE-d1". Distinct keys are therefore enough to make distinct decks.
tournament::Deck sim_deck(const std::string& key, const std::string& cls) {
    return tournament::Deck{key, key, cls, key, "CODE-" + key};
}

// Druid 2, Mage 1, Rogue 3, Warrior 1.
std::vector<tournament::Deck> sim_seven() {
    // With three decks of different classes per lineup this pool gives 2*1*3 + 2*1*1 + 2*3*1 +
    // 1*3*1 = 17 lineups. The tests below rely on that number, so a change to the pool changes
    // their expected counts too.
    return {sim_deck("d1", "DRUID"), sim_deck("d2", "DRUID"), sim_deck("m1", "MAGE"), sim_deck("r1", "ROGUE"),
            sim_deck("r2", "ROGUE"), sim_deck("r3", "ROGUE"), sim_deck("w1", "WARRIOR")};
}

// Owns one simulator with the services and the cache folder it works on. The tests drive it
// through inputs(), then built(), and wait with evolution_settled() before they read a step that
// must not move.
struct SimulatorRig {
    explicit SimulatorRig(bool with_builder = true) : services(with_builder) {
        simulator = std::make_unique<TournamentSimulator>(
            nullptr, TournamentSimulator::Setup{.buffer = services.buffer,
                                                .cache_dir = dir.path() / "tournament",
                                                .calculation_inputs = services.builder,
                                                .calculation_gate = services.gate,
                                                .query_state = &services.query_state});
        simulator->resize(1200, 800);
        simulator->show();
        // The context is taken once, here. After a later commit_evidence() the rig still passes
        // this old one, which is how a test gets a stale context.
        context = services.current_context();
    }
    // Calculations are closed before any member goes away. A test may already have closed them
    // itself, so close_calculations() has to accept a second call.
    ~SimulatorRig() { simulator->close_calculations(); }

    void inputs(const std::vector<tournament::Deck>& pool, const std::string& format = "bo3") {
        simulator->set_inputs(pool, Value::list({}), format, context);
    }
    // Generates and waits (bounded) for the race to hold a model.
    bool built() {
        simulator->generate();
        return QTest::qWaitFor([this] { return simulator->model() != nullptr; }, LAB_PAGE_WAIT_MS);
    }
    // Returns -1 while there is no state, which keeps that case apart from step 0, the value after
    // a reset.
    [[nodiscard]] std::int64_t step() const { return simulator->state() ? simulator->state()->step : -1; }
    // Waits (bounded) until no evolution is pending.
    bool evolution_settled() {
        return QTest::qWaitFor([this] { return !simulator->evolution_running(); }, LAB_PAGE_WAIT_MS);
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // simulator goes before the services and the folder it was set up with.
    const test::TempDir dir;
    LabServices services;
    std::unique_ptr<TournamentSimulator> simulator;
    std::optional<runtime::CalculationContext> context;
};

TEST(TournamentSimulatorView, PoolSummaryBuildAndRace) {
    SimulatorRig rig;
    TournamentSimulator& sim = *rig.simulator;
    EXPECT_FALSE(sim.pause_button()->isEnabled());
    EXPECT_FALSE(sim.inspect_button()->isEnabled());
    // Three classes cannot fill a BO5 lineup of four, so the summary counts 0 lineups and Generate
    // stays disabled.
    rig.inputs({sim_deck("d1", "DRUID"), sim_deck("m1", "MAGE"), sim_deck("r1", "ROGUE")}, "bo5");
    EXPECT_EQ(sim.pool_summary()->text(), sim_q("3 checked decks → 0 lineups → 0 pair comparisons"));
    EXPECT_FALSE(sim.generate_button()->isEnabled());
    EXPECT_EQ(sim.feedback()->text(), QStringLiteral("Check decks from at least 4 different classes."));

    rig.inputs(sim_seven());
    // 17 lineups give 17 * 16 / 2 = 136 pairs. The 21 deck pairs in the feedback further down come
    // from the seven decks in the same way: 7 * 6 / 2.
    EXPECT_EQ(sim.pool_summary()->text(), sim_q("7 checked decks → 17 lineups → 136 pair comparisons"));
    EXPECT_TRUE(sim.generate_button()->isEnabled());
    ASSERT_TRUE(rig.built());
    EXPECT_EQ(sim.feedback()->text(), sim_q("All 17 lineups generated. Every pair compared. Evidence: 0/21 non-mirror "
                                            "deck pairs. Neutral priors only."));
    EXPECT_TRUE(sim.racing());
    EXPECT_EQ(sim.pause_button()->text(), QStringLiteral("Pause"));
    EXPECT_EQ(sim.race()->rowCount(), 17);
    EXPECT_EQ(sim.decks()->rowCount(), 7);
    EXPECT_EQ(sim.race()->item(0, 0)->toolTip().toStdString(), tournament::lineup_title(sim.model()->lineups[0]));
    // The name columns and their headings are written from the left.
    for (QTableWidget* table : {sim.race(), sim.decks()}) {
        const Qt::Alignment cell(table->item(0, 0)->textAlignment());
        // The two checks differ because the defaults differ: a cell without an alignment is drawn
        // from the left, so it must only not be right or centred, while a header is centred unless
        // AlignLeft is set.
        EXPECT_FALSE(cell & (Qt::AlignRight | Qt::AlignHCenter)) << table->accessibleName().toStdString();
        EXPECT_TRUE(Qt::Alignment(table->horizontalHeaderItem(0)->textAlignment()) & Qt::AlignLeft)
            << table->accessibleName().toStdString();
    }
    // The file lies in the cache folder handed over by the rig and carries the name of the format.
    // It must exist as soon as the model does, as nothing waits for it here.
    EXPECT_TRUE(std::filesystem::exists(rig.dir.path() / "tournament" / "bo3.matrix.json.gz"));

    // The same inputs again: the race goes on.
    rig.inputs(sim_seven());
    EXPECT_TRUE(sim.racing());
    EXPECT_NE(sim.model(), nullptr);
    // A changed pool stops it and empties every table.
    std::vector<tournament::Deck> fewer = sim_seven();
    // Dropping the Warrior leaves three classes and 2 * 1 * 3 = 6 possible BO3 lineups. The pool
    // is still usable, so it is the change itself that stops the race.
    fewer.pop_back();
    rig.inputs(fewer);
    EXPECT_FALSE(sim.racing());
    EXPECT_EQ(sim.model(), nullptr);
    EXPECT_EQ(sim.race()->rowCount(), 0);
    EXPECT_EQ(sim.decks()->rowCount(), 0);
    EXPECT_EQ(sim.matrix_view()->model(), nullptr);
    EXPECT_EQ(sim.summary()->text(), sim_q(tournament::POOL_CHANGED));
    EXPECT_FALSE(sim.pause_button()->isEnabled());
}

TEST(TournamentSimulatorView, CancelledAndOutdatedBuildsNeverShow) {
    SimulatorRig rig;
    TournamentSimulator& sim = *rig.simulator;
    QSignalSpy refreshes(&sim, &TournamentSimulator::evidenceRefreshRequested);
    rig.inputs(sim_seven());
    {
        // The hold is taken before generate() and kept to the end of the block, so the build is
        // still outstanding when it is cancelled.
        BudgetHold hold(rig.services.buffer);
        ASSERT_TRUE(hold.started());
        sim.generate();
        EXPECT_FALSE(sim.generate_button()->isEnabled());
        EXPECT_TRUE(sim.cancel_button()->isEnabled());
        // The flag is fetched before the click, so the checks below look at the flag of this very
        // run, whatever the simulator holds afterwards.
        const SimulationFlag flag = sim.build_flag();
        sim.cancel_button()->click();
        EXPECT_EQ(sim.feedback()->text(), sim_q(tournament::BUILD_CANCELLED));
        EXPECT_TRUE(flag->load());
        // Late progress of the cancelled build is ignored.
        sim.progress(flag, 5, 136);
        // Handles pending events first, so that a queued report would have arrived by the time the
        // text is compared.
        QCoreApplication::processEvents();
        EXPECT_EQ(sim.feedback()->text(), sim_q(tournament::BUILD_CANCELLED));
    }
    // The hold is gone now and the cancelled build could still deliver. One pass through the event
    // loop gives it the chance before the model is checked.
    QTest::qWait(0);
    EXPECT_EQ(sim.model(), nullptr);
    EXPECT_TRUE(sim.generate_button()->isEnabled());

    {
        BudgetHold hold(rig.services.buffer);
        sim.generate();
        // The order is the point here: the build is submitted with the old evidence, the evidence
        // changes, and only then is the hold released. The result is thus outdated when it arrives
        // and must be dropped with one refresh request.
        rig.services.commit_evidence();
        hold.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes.count() > 0; }, LAB_PAGE_WAIT_MS));
    }
    EXPECT_EQ(sim.model(), nullptr);
    EXPECT_EQ(sim.feedback()->text(), sim_q(tournament::EVIDENCE_CHANGED));
    EXPECT_EQ(refreshes.count(), 1);
    // Admission refuses the stale context at once.
    sim.generate();
    // The count is read without a wait, so the refusal and its request have to happen inside
    // generate() itself.
    EXPECT_EQ(refreshes.count(), 2);
    EXPECT_EQ(sim.model(), nullptr);
}

TEST(TournamentSimulatorView, PauseStepResetAndFastRace) {
    SimulatorRig rig;
    TournamentSimulator& sim = *rig.simulator;
    rig.inputs(sim_seven());
    ASSERT_TRUE(rig.built());
    sim.pause_button()->click();
    EXPECT_FALSE(sim.racing());
    EXPECT_EQ(sim.pause_button()->text(), QStringLiteral("Resume"));
    // Pausing ends the race, but a batch already under way may still deliver. Reading the step
    // before it has settled would give a wrong starting value.
    ASSERT_TRUE(rig.evolution_settled());
    const std::int64_t before = rig.step();
    sim.step_button()->click();
    // Ticks while the batch runs are dropped.
    sim.tick(1);
    sim.step_button()->click();
    ASSERT_TRUE(rig.evolution_settled());
    QCoreApplication::processEvents();
    // One click on Step is worth 100 steps. If the tick or the second click had been queued
    // instead of dropped, the step would have gone beyond before + 100.
    EXPECT_EQ(rig.step(), before + 100);
    EXPECT_FALSE(sim.racing());

    sim.reset_button()->click();
    EXPECT_EQ(rig.step(), 0);
    // The race was paused before the reset, so reset also starts it again.
    EXPECT_TRUE(sim.racing());
    const std::vector<double>& shares = sim.state()->population;
    // Exact comparison of doubles is right here: after a reset the shares must be the same value,
    // not merely close to each other.
    EXPECT_TRUE(std::all_of(shares.begin(), shares.end(), [&](double s) { return s == shares.front(); }));

    // At "Fast" each delivered result posts the next single step.
    std::vector<std::int64_t> delivered;
    QObject::connect(sim.evolution(), &LatestCalculation::ready, &sim,
                     [&](const Value& value, const QString&) {
                         // Deliveries that do not hold a MetaState are skipped, so the list
                         // contains step numbers only.
                         if (const auto state = value.object_as<tournament::MetaState>()) delivered.push_back(state->step);
                     });
    sim.speed()->setCurrentIndex(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.size() >= 6; }, LAB_PAGE_WAIT_MS));
    sim.pause_button()->click();
    // Only the distance between neighbours is checked, as the first recorded step is not fixed. A
    // lost step would show as a gap and a repeated one as a distance of 0.
    for (std::size_t i = 1; i < delivered.size(); ++i) EXPECT_EQ(delivered[i], delivered[i - 1] + 1) << i;
}

TEST(TournamentSimulatorView, FilterSelectionMatrixAndPair) {
    SimulatorRig rig;
    TournamentSimulator& sim = *rig.simulator;
    QSignalSpy pairs(&sim, &TournamentSimulator::pairChosen);
    QSignalSpy lineups(&sim, &TournamentSimulator::lineupChosen);
    rig.inputs(sim_seven());
    ASSERT_TRUE(rig.built());
    // The race is paused and settled first, so that no new state can touch the table while rows
    // are compared.
    sim.pause_button()->click();
    ASSERT_TRUE(rig.evolution_settled());

    // The selected lineup stays selected when rows before it leave.
    sim.race()->selectRow(5);
    // visible_indices() maps a table row to the index of its lineup in the model. Rows move under
    // a filter, while the model index keeps naming the same lineup.
    const std::size_t chosen = sim.visible_indices().at(5);
    const std::string title = tournament::lineup_title(sim.model()->lineups[chosen]);
    // Filtering by a deck of the chosen lineup keeps that lineup in the table. Others must leave,
    // since no deck is in all 17: m1, for example, is in 6 + 2 + 3 = 11.
    sim.filter()->setText(QString::fromStdString(sim.model()->lineups[chosen].back().name));
    ASSERT_LT(sim.race()->rowCount(), 17);
    const int row = sim.race()->currentRow();
    ASSERT_GE(row, 0);
    EXPECT_EQ(sim.visible_indices().at(static_cast<std::size_t>(row)), chosen);
    sim.inspect_button()->click();
    ASSERT_EQ(lineups.count(), 1);
    EXPECT_EQ(tournament::lineup_title(lineups.at(0).at(0).value<tournament::Lineup>()), title);

    sim.filter()->setText(QStringLiteral("no deck is called this"));
    EXPECT_EQ(sim.race()->rowCount(), 0);
    // The filter works on the race table alone: the deck table keeps its seven rows and the
    // summary still reports the step.
    EXPECT_EQ(sim.decks()->rowCount(), 7);
    EXPECT_TRUE(sim.summary()->text().startsWith(QStringLiteral("Step ")));
    sim.filter()->clear();

    QAbstractItemModel* model = sim.matrix_view()->model();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->rowCount(), 17);
    // Headings count from one, so section 0 is L001, and section 16 below is the last of the 17
    // lineups.
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("L001"));
    EXPECT_EQ(model->headerData(16, Qt::Vertical, Qt::ToolTipRole).toString().toStdString(),
              tournament::lineup_title(sim.model()->lineups[16]));
    const QModelIndex cell = model->index(2, 3);
    // No matchup evidence was supplied, so this pair of different lineups shows the neutral colour
    // and 50.0%.
    EXPECT_EQ(model->data(cell, Qt::BackgroundRole).value<QColor>(), QColor(sim_q(tournament::NEUTRAL_COLOUR)));
    EXPECT_EQ(model->data(cell).toString(), QStringLiteral("50.0%"));
    // The matrix is on the second tab. It has to be showing and laid out before visualRect() gives
    // a position that can be clicked.
    sim.tables()->setCurrentIndex(1);
    QCoreApplication::processEvents();
    const QRect rect = sim.matrix_view()->visualRect(cell);
    ASSERT_TRUE(sim.matrix_view()->viewport()->rect().contains(rect.center())) << rect.x() << "," << rect.y();
    QTest::mouseClick(sim.matrix_view()->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(sim.matrix_view()->viewport(), Qt::LeftButton, {}, rect.center());
    // A plain click and a double click were sent, and one signal came of them, so selecting a cell
    // does not choose a pair by itself. The row's lineup is the first argument, the column's the
    // second.
    ASSERT_EQ(pairs.count(), 1);
    EXPECT_EQ(pairs.at(0).at(0).value<tournament::Lineup>(), sim.model()->lineups[2]);
    EXPECT_EQ(pairs.at(0).at(1).value<tournament::Lineup>(), sim.model()->lineups[3]);
}

TEST(TournamentSimulatorView, WithoutBuilderNothingIsStale) {
    SimulatorRig rig(false);
    TournamentSimulator& sim = *rig.simulator;
    QSignalSpy refreshes(&sim, &TournamentSimulator::evidenceRefreshRequested);
    rig.inputs(sim_seven());
    // With a builder, evidence committed after the context was taken gets a build refused. Without
    // one the build must go through and no refresh may be requested.
    rig.services.commit_evidence();
    ASSERT_TRUE(rig.built());
    sim.toggle_pause();
    sim.reset_meta();
    EXPECT_TRUE(sim.racing());
    EXPECT_EQ(refreshes.count(), 0);
    EXPECT_EQ(sim.race()->rowCount(), 17);
}

TEST(TournamentSimulatorView, VersionAuthorityAndClose) {
    LabServices services;
    LabServices other;
    // The gate comes from other services than the builder. The constructor must refuse such a mix,
    // because the two would not judge the same versions.
    EXPECT_THROW(TournamentSimulator(nullptr, TournamentSimulator::Setup{.buffer = services.buffer,
                                                                          .calculation_inputs = services.builder,
                                                                          .calculation_gate = other.gate}),
                 ValueError);
    SimulatorRig rig;
    const std::vector<std::string> names = rig.simulator->commands().registered();
    EXPECT_EQ(names.size(), 8U);
    rig.simulator->close_calculations();
    EXPECT_TRUE(rig.simulator->commands().registered().empty());
    // Once closed, the simulator ignores new inputs, so the summary keeps its starting text
    // instead of counting 17 lineups.
    rig.inputs(sim_seven());
    EXPECT_EQ(rig.simulator->pool_summary()->text(), sim_q(tournament::POOL_SUMMARY_START));
}

}  // namespace
}  // namespace lorvane::ui
