// One Fealt directory refresh as the window makes it on the GUI thread: the
// profiles of the large sample directory (1,000 players, 50 fealted with 300
// evidence rows each, 2,000 own records), the prepared directory, the first
// register page and the inspector of its first row; against one pass over the
// same rows that groups wins and losses by author id text.

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <utility>

#include "features/fealt/directory/fealt_directory_model.h"
#include "features/fealt/directory/fealt_view_model.h"
#include "features/fealt/fealt_sample.h"
#include "features/fealt/state/fealt_snapshot_decoder.h"

namespace {

using lorvane::Value;

void BM_FealtDirectoryRefresh(benchmark::State& state) {
    const lorvane::test::FealtSample& sample = lorvane::test::fealt_sample(true);
    for (auto _ : state) {
        auto profiles = lorvane::fealt::directory_profiles(sample.entries, sample.rows, sample.own_rows, sample.context);
        const lorvane::fealt::FealtDirectoryModel model =
            lorvane::fealt::prepare_fealt_directory(sample.entries, std::move(profiles), sample.context);
        const Value players = Value::list(*model.players);
        const lorvane::fealt::FealtDirectoryPage page = lorvane::fealt::fealt_directory_page(players);
        const Value& first = players.at(static_cast<std::size_t>(page.visible_indices.front()));
        benchmark::DoNotOptimize(lorvane::fealt::fealt_directory_selection(first, *model.profiles));
    }
    state.counters["rows"] = static_cast<double>(sample.rows.size() + sample.own_rows.size());
}
BENCHMARK(BM_FealtDirectoryRefresh)->Unit(benchmark::kMillisecond);

void BM_FealtDirectoryBaseline(benchmark::State& state) {
    const lorvane::test::FealtSample& sample = lorvane::test::fealt_sample(true);
    for (auto _ : state) {
        std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>> totals;
        for (const Value* list : {&sample.rows, &sample.own_rows}) {
            for (const Value& row : list->items()) {
                auto& total = totals[lorvane::fealt::fealt_id_text(row["author_id"])];
                const Value& wins = row["wins"];
                const Value& losses = row["losses"];
                if (wins.is_int()) total.first += wins.as_int();
                if (losses.is_int()) total.second += losses.as_int();
            }
        }
        benchmark::DoNotOptimize(totals);
    }
    state.counters["rows"] = static_cast<double>(sample.rows.size() + sample.own_rows.size());
}
BENCHMARK(BM_FealtDirectoryBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
