// The Tournament Lab's simulator on the 1,059-lineup BO5 field (the first 15
// archetypes of the engine tests' real meta, the Advisor's votes of its
// real-size inputs), offscreen:
// - BM_SimulatorRenderTop50: render() of the simulator with Top 50 (race,
//   deck presence and summary); BM_RaceFillAll: the same race table filled
//   with all 1,059 rows the same way, in the same run. Target: at most 1/10.
// - BM_FastRaceStep: one race step at "Fast" through the evolution channel
//   on the shared scheduler (tick, result delivered on the GUI thread);
//   BM_EvolveDirect: evolve_meta of one step called directly. Target: at
//   least half the direct rate.
#include <QCoreApplication>
#include <QEventLoop>
#include <QHeaderView>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QtCore/qtestsupport_core.h>

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "contract/timeline.h"
#include "engine/support/advisor_inputs.h"
#include "engine/support/real_meta.h"
#include "engine/voting/matchup_estimate_index.h"
#include "features/tournament/simulator_model.h"
#include "features/tournament/tournament_field.h"
#include "qt_application.h"
#include "runtime/calculation/result_buffer.h"
#include "ui/core/latest_calculation.h"
#include "ui/tournament/tournament_simulator.h"

namespace {

namespace tournament = lorvane::tournament;
using lorvane::Value;

// Measures a live simulator widget against the plain work beneath it. lab_bench_simulator creates
// one widget on first use, feeds it decks and votes, waits for the field and pauses the race; all
// four benchmarks share it. They check the model before use, because a wait that times out leaves
// it null. BM_FastRaceStep advances the shared state, so what runs later starts from the step it
// reached, while BM_EvolveDirect works on a copy. The calls have to stay on the GUI thread, since
// they touch widgets and spin the event loop.
constexpr std::array<std::string_view, 4> LAB_BENCH_STYLES{"Aggro", "Midrange", "Control", "Combo"};

std::vector<tournament::Deck> lab_bench_decks() {
    std::vector<tournament::Deck> made;
    for (int i = 0; i < 15; ++i) {
        const std::size_t cls = static_cast<std::size_t>(i) % lorvane::contract::CLASS_NAMES.size();
        // With 15 decks i / 11 is only 0 or 1, so the index needs no wrap; it would leave the
        // array from i = 44 on.
        const std::string name = std::string(LAB_BENCH_STYLES[static_cast<std::size_t>(i / 11)]) + " " +
                                 std::string(lorvane::contract::CLASS_DISPLAY_NAMES[cls].second);
        std::string key = std::to_string(i);
        key.insert(0, 2 - key.size(), '0');
        made.push_back(tournament::Deck{"deck-" + key, name, std::string(lorvane::contract::CLASS_NAMES[cls]), name,
                                        "CODE" + key});
    }
    return made;
}

// Flattens the matrix into rows of first key, second key and a map with opinion and population.
// Without an index the list is empty.
Value lab_bench_votes() {
    const lorvane::test::AdvisorRun run = lorvane::test::run_advisor(lorvane::test::real_meta_inputs());
    const auto index = run.result["matchup_matrix"].object_as<lorvane::engine::SparseMatchupEstimateIndex>();
    Value::Items rows;
    if (index) {
        const tournament::MatchupMatrix matrix = tournament::MatchupMatrix::from_index(*index);
        for (const auto& [pair, vote] : matrix.votes()) {
            rows.push_back(Value::list({pair.first, pair.second,
                                        Value::map({{"opinion", vote.opinion}, {"population", vote.population}})}));
        }
    }
    return Value::list(std::move(rows));
}

// One simulator holding the built field, paused.
lorvane::ui::TournamentSimulator& lab_bench_simulator() {
    // Held through a pointer and not deleted, so no widget destructor runs during static teardown,
    // when Qt's application object may already be gone.
    static lorvane::ui::TournamentSimulator* simulator = [] {
        lorvane::bench::ensure_widget_application();
        auto* made = new lorvane::ui::TournamentSimulator(
            nullptr, lorvane::ui::TournamentSimulator::Setup{.buffer = std::make_shared<lorvane::runtime::ResultBuffer>()});
        made->resize(1200, 800);
        made->set_inputs(lab_bench_decks(), lab_bench_votes(), "bo5", std::nullopt);
        made->generate();
        (void)QTest::qWaitFor([made] { return made->model() != nullptr; }, 600'000);
        // Toggles only while racing, as a toggle on a paused race would start it. The wait that
        // follows lets a step already under way finish, so its result cannot land in the middle of
        // a timed loop.
        if (made->racing()) made->toggle_pause();
        (void)QTest::qWaitFor([made] { return !made->evolution_running(); }, 60'000);
        return made;
    }();
    return *simulator;
}

void BM_SimulatorRenderTop50(benchmark::State& state) {
    lorvane::ui::TournamentSimulator& simulator = lab_bench_simulator();
    if (!simulator.model()) {
        state.SkipWithError("no tournament");
        return;
    }
    for (auto _ : state) {
        simulator.render();
        benchmark::DoNotOptimize(simulator.race()->rowCount());
    }
    // Reports the rows really shown, so a reader can confirm that this run drew the short table
    // and BM_RaceFillAll the full one.
    state.counters["rows"] = simulator.race()->rowCount();
}
BENCHMARK(BM_SimulatorRenderTop50)->Unit(benchmark::kMillisecond);

// Needs the state as well as the model, because race_view receives both dereferenced.
void BM_RaceFillAll(benchmark::State& state) {
    lorvane::ui::TournamentSimulator& simulator = lab_bench_simulator();
    if (!simulator.model() || !simulator.state()) {
        state.SkipWithError("no tournament");
        return;
    }
    QTableWidget table;
    table.setColumnCount(4);
    // setItemDelegateForColumn does not take ownership; the table as parent is what deletes the
    // delegate.
    table.setItemDelegateForColumn(1, new lorvane::ui::PopulationBars(&table));
    table.verticalHeader()->setDefaultSectionSize(lorvane::ui::RACE_ROW_HEIGHT);
    for (auto _ : state) {
        // Built inside the loop, so the cost of preparing the row texts counts too. Passing the
        // model's size as the limit asks for every lineup.
        const tournament::RaceView view = tournament::race_view(
            *simulator.model(), *simulator.state(), "", static_cast<int>(simulator.model()->size()));
        // Holds back repaints while 1,059 * 4 = 4,236 items are replaced; they are enabled again
        // once the table is complete.
        table.setUpdatesEnabled(false);
        table.setRowCount(static_cast<int>(view.rows.size()));
        for (std::size_t i = 0; i < view.rows.size(); ++i) {
            const tournament::RaceRow& row = view.rows[i];
            // Points into view.rows, which stays unchanged for the whole pass. The order has to
            // match the columns, with share at 1, where the delegate sits.
            const std::string* texts[] = {&row.lineup, &row.share, &row.payoff, &row.edge};
            for (int column = 0; column < 4; ++column) {
                auto* item = new QTableWidgetItem(QString::fromStdString(*texts[column]));
                item->setToolTip(QString::fromStdString(row.title));
                if (column == 1) {
                    item->setData(lorvane::ui::SHARE_ROLE, row.share_value);
                    item->setData(lorvane::ui::LARGEST_SHARE_ROLE, view.largest_share);
                }
                // The table takes ownership and deletes the item it replaces, so repeated passes
                // do not pile up items.
                table.setItem(static_cast<int>(i), column, item);
            }
        }
        table.setUpdatesEnabled(true);
        benchmark::DoNotOptimize(table.rowCount());
    }
    state.counters["rows"] = table.rowCount();
}
BENCHMARK(BM_RaceFillAll)->Unit(benchmark::kMillisecond);

void BM_FastRaceStep(benchmark::State& state) {
    lorvane::ui::TournamentSimulator& simulator = lab_bench_simulator();
    if (!simulator.model() || !simulator.state()) {
        state.SkipWithError("no tournament");
        return;
    }
    // The GUI thread sleeps in its event loop until the result arrives, as
    // in the window; the simulator's own slot runs first.
    QEventLoop loop;
    // Using loop as the context object ends the connection when loop is destroyed, so the lambda
    // cannot run with a dangling reference.
    QObject::connect(simulator.evolution(), &lorvane::ui::LatestCalculation::ready, &loop, [&loop] { loop.quit(); });
    for (auto _ : state) {
        const std::int64_t before = simulator.state()->step;
        simulator.tick(1);
        // Enters the loop only while a step is pending. If it had already finished, ready would
        // have fired before exec and nothing would end the wait.
        if (simulator.evolution_running()) loop.exec();
        // Exactly one step has to arrive per pass, or the rate would count lost or doubled work.
        // SkipWithError does not leave the loop body, hence the break.
        if (simulator.state()->step != before + 1) {
            state.SkipWithError("step lost");
            break;
        }
    }
    state.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Wall time is required: the GUI thread sleeps while a worker computes, so its CPU time would make
// the step look far too cheap.
BENCHMARK(BM_FastRaceStep)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EvolveDirect(benchmark::State& state) {
    lorvane::ui::TournamentSimulator& simulator = lab_bench_simulator();
    if (!simulator.model() || !simulator.state()) {
        state.SkipWithError("no tournament");
        return;
    }
    tournament::MetaState meta = *simulator.state();
    for (auto _ : state) {
        // Feeds the result back in, so passes walk along the race as the simulator does instead of
        // repeating one step.
        meta = tournament::evolve_meta(*simulator.model(), meta, tournament::DEFAULT_LEARNING_RATE, false, 1);
        benchmark::DoNotOptimize(meta.step);
    }
    state.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Uses the same clock as BM_FastRaceStep, without which the two rates could not be compared.
BENCHMARK(BM_EvolveDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
