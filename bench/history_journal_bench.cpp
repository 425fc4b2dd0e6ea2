// The history journal's widgets over 10 000 stored records made from the
// real tracker files (tests/support/history_records.h), in one offscreen widget
// application made on first use.
//
// HistoryJournalRefresh: one refresh of a HistoryView as the window runs it:
// set_records (window "all", every day into the index), a day opened and
// render_page of that day's page model. Its baseline in the same run,
// HistoryJournalModelBaseline, is the Qt-free part alone: grouped_days and
// session_days over the same records. Target: refresh at most 4 times the
// baseline. The counter days_per_second is the day index entries rendered.
//
// HistoryTableFill: render_history_table of a 100-row page model. Its
// baseline, HistoryTablePlainFill, fills the same table with plain
// QTableWidget::setItem text cells (100 x 6). Target: at most 2 times.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTableWidget>

#include <memory>
#include <string>
#include <vector>

#include "features/history/field_text.h"
#include "features/history/history_view_model.h"
#include "support/history_records.h"
#include "qt_application.h"
#include "store/history/history_query.h"
#include "ui/history/journal/history_view.h"

namespace {

namespace history = lorvane::history;
namespace store = lorvane::store;
namespace lui = lorvane::ui;
using lorvane::Value;

constexpr std::size_t JOURNAL_BENCH_RECORDS = 10000;
constexpr std::size_t JOURNAL_BENCH_PAGE_ROWS = 100;

const std::vector<Value>& journal_bench_records() {
    static const std::vector<Value> made = lorvane::test::history_records(JOURNAL_BENCH_RECORDS);
    return made;
}

std::vector<history::ClassPair> journal_bench_classes(const std::vector<Value>& rows) {
    std::vector<history::ClassPair> out;
    out.reserve(rows.size());
    for (const Value& row : rows) {
        out.emplace_back(history::field_text(row["own_class"]), history::field_text(row["opponent_class"]));
    }
    return out;
}

// What the event loop does after a refresh: the deferred deletions of the old
// day and card widgets, layout requests and queued shows.
void journal_bench_flush() { QCoreApplication::sendPostedEvents(); }

void HistoryJournalRefresh(benchmark::State& state) {
    lorvane::bench::ensure_widget_application();
    const std::vector<Value>& records = journal_bench_records();
    lui::HistoryView view;
    view.resize(1600, 900);
    view.set_records(records, {});
    const std::vector<store::HistoryDay> groups = view.groups();
    if (groups.size() < 2) {
        state.SkipWithError("the records hold fewer than two days");
        return;
    }
    std::size_t turn = 0;
    std::int64_t days = 0;
    for (auto _ : state) {
        view.set_records(records, {});
        // Alternate between the two newest days so that every refresh opens one.
        view.open_day(groups[turn++ % 2].first);
        const std::vector<Value> rows = view.filtered_records();
        view.render_page(history::HistoryViewModelBuilder::page(rows, {}, journal_bench_classes(rows), 0, 1));
        journal_bench_flush();
        days += static_cast<std::int64_t>(view.day_buttons().size());
    }
    state.counters["days_per_second"] = benchmark::Counter(static_cast<double>(days), benchmark::Counter::kIsRate);
}

void HistoryJournalModelBaseline(benchmark::State& state) {
    const std::vector<Value>& records = journal_bench_records();
    for (auto _ : state) {
        const std::vector<store::HistoryDay> groups = store::grouped_days(records);
        benchmark::DoNotOptimize(
            history::HistoryViewModelBuilder::session_days(groups, {}, groups.empty() ? "" : groups.front().first));
    }
}

history::HistoryPageModel journal_bench_page() {
    const std::vector<Value>& records = journal_bench_records();
    const std::vector<Value> rows(records.begin(), records.begin() + JOURNAL_BENCH_PAGE_ROWS);
    return history::HistoryViewModelBuilder::page(rows, {}, journal_bench_classes(rows), 0, 1);
}

void HistoryTableFill(benchmark::State& state) {
    lorvane::bench::ensure_widget_application();
    const history::HistoryPageModel model = journal_bench_page();
    QTableWidget table(0, 6);
    for (auto _ : state) lui::render_history_table(table, model);
}

void HistoryTablePlainFill(benchmark::State& state) {
    lorvane::bench::ensure_widget_application();
    const history::HistoryPageModel model = journal_bench_page();
    QTableWidget table(0, 6);
    for (auto _ : state) {
        table.setRowCount(static_cast<int>(model.rows.size()));
        for (std::size_t r = 0; r < model.rows.size(); ++r) {
            const history::HistoryTableRowModel& row = model.rows[r];
            for (int column = 0; column < 5; ++column) {
                table.setItem(static_cast<int>(r), column,
                              new QTableWidgetItem(QString::fromStdString(row.cells[static_cast<std::size_t>(column)])));
            }
            table.setItem(static_cast<int>(r), 5, new QTableWidgetItem(QString::fromStdString(row.stamp_text)));
        }
    }
}

}  // namespace

BENCHMARK(HistoryJournalRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(HistoryJournalModelBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(HistoryTableFill)->Unit(benchmark::kMicrosecond);
BENCHMARK(HistoryTablePlainFill)->Unit(benchmark::kMicrosecond);
