// The Advisor page's collection lines and its deck-preferences step in the
// real main window over the world with real published lists and an EU
// collection (the real triple collection less a few cards).
//
// BM_UpdateAdvisorCollection: _update_advisor_collection over the main rows,
// the current-deck row and the variation rows of the first five groups
// (three each, as many as the world publishes); items are rows. Target: at
// least 500 rows per second. A list's status is kept while the collection and
// the metadata stay the same objects, so the repeated update (each render,
// each arriving group) reads it; BM_DeckCollectionStatus is the cost of
// computing it afresh.
// BM_RenderPlain: _render_advisor_result with every deck shown and no deck
// pinned (no lease, no calculation). BM_RenderCachedPreferences: the same
// render under "Ready to play" with its value cached. Target: the counter
// cached_over_plain (same run) at most 1.3: a cached view recalculates
// nothing.

#include <QCoreApplication>
#include <QLabel>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cards/collection/collection_state.h"
#include "cards/decks/deck_collection.h"
#include "engine/advisor/advisor_test_kit.h"
#include "features/advisor/controller/advisor_selection.h"
#include "qt_application.h"
#include "support/fixtures.h"
#include "ui/advisor/advisor_page.h"
#include "ui/advisor/advisor_world.h"
#include "ui/advisor/list/advisor_recommendations_view.h"
#include "ui/advisor/list/recommended_decks.h"
#include "ui/advisor/rows/current_deck_slot.h"
#include "ui/advisor/rows/recommendation_row_view.h"
#include "ui/core/latest_calculation.h"
#include "ui/shell/window.h"

namespace {

namespace prefs_world = lorvane::ui::advisor_world;

struct AdvisorPreferencesBenchStage {
    lorvane::test::TempDir dir;
    prefs_world::AdvisorWorld world{dir.path()};
    std::unique_ptr<lorvane::ui::Window> window;
    lorvane::ui::AdvisorPage* page = nullptr;
    double plain_seconds = 0.0;

    AdvisorPreferencesBenchStage() {
        lorvane::bench::ensure_widget_application();
        (void)world.seed_personal();
        window = world.make();
        window->show();
        page = window->advisor_page();
        prefs_world::AdvisorWorld::arrive(*window, true);
        (void)settled();
        // The collection lacks the first card of the first three rows' lists.
        std::set<std::string> lacking;
        const lorvane::Value& top = page->top();
        for (std::size_t row = 0; row < top.size() && row < 3; ++row) {
            const lorvane::Value cards = page->_advisor_visual(top.at(row))["cards"];
            if (cards.size() > 0 && cards.at(0)["card_id"].is_string()) lacking.insert(cards.at(0)["card_id"].as_string());
        }
        (void)window->collection_state().bind("EU");
        (void)window->collection_state().commit(lorvane::engine::advisor_kit::collection_without(lacking));
        page->_refresh_deck_preferences();
        (void)settled();
    }
    [[nodiscard]] bool settled() const {
        return prefs_world::settle_until([this] {
            return prefs_world::advisor_settled(*page) && !page->render_pending() &&
                   !page->deck_preferences_calculation()->running() && !page->variation_calculation()->running() &&
                   page->advisor_view()->rankings()->isEnabled();
        });
    }
};

AdvisorPreferencesBenchStage& advisor_preferences_bench_stage() {
    static auto* stage = new AdvisorPreferencesBenchStage();
    return *stage;
}

// Mean seconds of one render, each iteration after the page settled.
double advisor_preferences_render(benchmark::State& state, AdvisorPreferencesBenchStage& stage) {
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        stage.page->_render_advisor_result();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        if (!stage.settled()) {
            state.SkipWithError("the page did not settle");
            return 0.0;
        }
    }
    return total / static_cast<double>(state.iterations());
}

void BM_RenderPlain(benchmark::State& state) {
    AdvisorPreferencesBenchStage& stage = advisor_preferences_bench_stage();
    stage.page->_clear_tracked_deck();
    stage.page->_set_deck_budget("all");
    (void)stage.settled();
    stage.plain_seconds = advisor_preferences_render(state, stage);
    state.counters["rows"] = static_cast<double>(stage.page->top().size());
}
BENCHMARK(BM_RenderPlain)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_RenderCachedPreferences(benchmark::State& state) {
    AdvisorPreferencesBenchStage& stage = advisor_preferences_bench_stage();
    stage.page->_clear_tracked_deck();
    stage.page->_set_deck_budget("owned");
    if (!stage.settled()) {
        state.SkipWithError("the deck preferences did not arrive");
        return;
    }
    const double cached = advisor_preferences_render(state, stage);
    state.counters["rows"] = static_cast<double>(stage.page->top().size());
    if (stage.plain_seconds > 0.0) state.counters["cached_over_plain"] = cached / stage.plain_seconds;
    stage.page->_set_deck_budget("all");
    (void)stage.settled();
}
BENCHMARK(BM_RenderCachedPreferences)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_UpdateAdvisorCollection(benchmark::State& state) {
    AdvisorPreferencesBenchStage& stage = advisor_preferences_bench_stage();
    lorvane::ui::AdvisorPage& page = *stage.page;
    lorvane::ui::AdvisorRecommendationsView& view = *page.advisor_view();
    stage.page->_set_deck_budget("all");
    (void)stage.settled();
    // A pinned list and the first five groups opened on their lists.
    lorvane::ui::RecommendationRowView* pinned = view.ranking_widgets().at(0);
    page._track_this_deck(lorvane::advisor::row_track_payload(pinned->recommendation(), pinned->deck_visual(),
                                                              pinned->deck_class()));
    (void)stage.settled();
    const std::size_t groups = std::min<std::size_t>(5, view.ranking_groups().size());
    for (std::size_t row = 0; row < groups; ++row) {
        page.show_matchups(static_cast<int>(row));
        (void)stage.settled();
    }
    std::size_t rows = view.ranking_widgets().size() + (view.current_deck_slot()->row() != nullptr ? 1 : 0);
    std::size_t variation_rows = 0;
    for (lorvane::ui::RecommendationGroup* group : view.ranking_groups()) variation_rows += group->variation_rows().size();
    rows += variation_rows;
    for (auto _ : state) page._update_advisor_collection();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["variation_rows"] = static_cast<double>(variation_rows);
    page._clear_tracked_deck();
    (void)stage.settled();
}
BENCHMARK(BM_UpdateAdvisorCollection)->Unit(benchmark::kMillisecond);

// The baseline of the lines: the collection status of each main row's list
// computed afresh (what the first update after a collection change costs).
void BM_DeckCollectionStatus(benchmark::State& state) {
    AdvisorPreferencesBenchStage& stage = advisor_preferences_bench_stage();
    std::vector<lorvane::Value> visuals;
    for (lorvane::ui::RecommendationRowView* row : stage.page->advisor_view()->ranking_widgets()) {
        visuals.push_back(row->deck_visual());
    }
    const lorvane::Value snapshot = stage.page->owned_collection();
    const lorvane::Value metadata = stage.page->owned_metadata();
    state.counters["collection_rows"] = static_cast<double>(snapshot["cards"].size());
    for (auto _ : state) {
        for (const lorvane::Value& visual : visuals) {
            benchmark::DoNotOptimize(lorvane::cards::deck_collection_status(visual["cards"], snapshot, metadata, true));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * visuals.size()));
}
BENCHMARK(BM_DeckCollectionStatus)->Unit(benchmark::kMillisecond);

}  // namespace
