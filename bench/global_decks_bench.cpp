// The Global decks page's list over a real-size field: 40 archetype groups of
// three real lists each (the five archetypes of the sample publication, with
// their real 30-card strips and art on disk, repeated under new names).
//
// Target: BM_GlobalDecksUnchangedSearch, a search keystroke whose filtered
// groups equal the shown ones, costs at most 1/20 of BM_GlobalDecksFullRebuild,
// a rebuild of the same 40 groups after a class filter brought them back, in
// the same run (compare the two figures' real time); the full rebuild stays
// within 50 ms. BM_GlobalDecksNewListsRebuild: the rank changes and the
// votes come back with 40 groups of other lists, so every row is made anew.
// BM_GlobalDecksReorderedFiguresRebuild: the rank changes and the votes come
// back with the same lists in another order and with other figures.
// BM_GlobalDecksPageRepaint: the whole shown page painted again, as after a
// filter's answer.

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/uuid.h"
#include "cards/decks/deck_tools.h"
#include "engine/catalog/deck_groups.h"
#include "features/catalog/global_decks_sample.h"
#include "qt_application.h"
#include "store/persistent_data.h"
#include "support/png.h"
#include "ui/advisor/card_preview_popup.h"
#include "ui/catalog/global_decks/global_deck_rows.h"
#include "ui/catalog/global_decks/global_decks_page.h"
#include "ui/collection/card_data_signals.h"
#include "ui/core/latest_calculation.h"
#include "ui/widgets/catalog_select.h"

namespace {

using lorvane::Value;
namespace sample = lorvane::test::global_decks_sample;
namespace ui = lorvane::ui;

constexpr int GLOBAL_BENCH_GROUPS = 40;

// The 40 groups: the sample's groups again and again, each with its own name
// and key.
Value global_bench_groups(const Value& metadata, int first = 0) {
    const Value base = lorvane::engine::global_deck_groups(sample::sample_snapshot(), sample::sample_registry(),
                                                           metadata, sample::sample_heroes(),
                                                           "diamond_legend_1001_plus", "expansion");
    Value::Items groups;
    for (int i = first; groups.size() < static_cast<std::size_t>(GLOBAL_BENCH_GROUPS); ++i) {
        const Value& group = base.at(static_cast<std::size_t>(i) % base.size());
        std::vector<Value::Entry> entries;
        for (const auto& [key, value] : group.as_map()) {
            if (key == "name") {
                entries.emplace_back(key, Value(value.as_string() + " " + std::to_string(i)));
            } else if (key == "key") {
                entries.emplace_back(key, Value::list({value, Value(i)}));
            } else {
                entries.emplace_back(key, value);
            }
        }
        groups.push_back(Value::map(std::move(entries)));
    }
    return Value::list(std::move(groups));
}

// The groups with each list's visual marked as another list's, so that no
// row made for the first field has the shape of one of these.
Value global_bench_other_lists(const Value& groups) {
    const auto other_choice = [](const Value& choice) {
        if (!choice.is_sequence() || choice.size() < 2) return choice;
        lorvane::MutableValue visual = lorvane::thaw(choice.at(1));
        visual["bench_field"] = 2;
        return Value::list({choice.at(0), lorvane::freeze(std::move(visual))});
    };
    Value::Items out;
    for (const Value& group : groups.items()) {
        lorvane::MutableValue edited = lorvane::thaw(group);
        edited["leader"] = other_choice(group["leader"]);
        Value::Items choices;
        for (const Value& choice : group["choices"].items()) choices.push_back(other_choice(choice));
        edited["choices"] = Value::list(std::move(choices));
        Value::Items best;
        for (const Value& choice : group["best"].items()) best.push_back(other_choice(choice));
        edited["best"] = Value::list(std::move(best));
        out.push_back(lorvane::freeze(std::move(edited)));
    }
    return Value::list(std::move(out));
}

// The same lists in the reverse order, each with seven games more: what
// another rank answers when it only reorders the field.
Value global_bench_reordered_figures(const Value& groups) {
    const auto refigured = [](const Value& choice) {
        if (!choice.is_sequence() || choice.size() < 2) return choice;
        lorvane::MutableValue data = lorvane::thaw(choice.at(0));
        data["games"] = choice.at(0)["games"].as_int() + 7;
        return Value::list({lorvane::freeze(std::move(data)), choice.at(1)});
    };
    Value::Items out;
    for (auto group = groups.items().rbegin(); group != groups.items().rend(); ++group) {
        lorvane::MutableValue edited = lorvane::thaw(*group);
        edited["leader"] = refigured((*group)["leader"]);
        for (const char* list : {"choices", "best"}) {
            Value::Items choices;
            for (const Value& choice : (*group)[list].items()) choices.push_back(refigured(choice));
            edited[list] = Value::list(std::move(choices));
        }
        out.push_back(lorvane::freeze(std::move(edited)));
    }
    return Value::list(std::move(out));
}

struct GlobalBenchStage {
    std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("lorvane-global-decks-bench-" + lorvane::uuid4());
    std::shared_ptr<lorvane::store::PersistentDataManager> store;
    std::unique_ptr<lorvane::cards::DeckResolver> resolver;
    ui::CardDataCache made;
    std::unique_ptr<ui::CardPreviewPopup> popup;
    std::unique_ptr<ui::GlobalDecksPage> page;
    // Which of the two fields the grouping answers with.
    std::shared_ptr<bool> other_lists = std::make_shared<bool>(false);
    // Whether it answers with the first field reordered, with new figures.
    std::shared_ptr<bool> reordered = std::make_shared<bool>(false);
    Value first_field;
    Value reordered_field;

    GlobalBenchStage() {
        lorvane::bench::ensure_widget_application();
        std::filesystem::create_directories(root);
        store = std::make_shared<lorvane::store::PersistentDataManager>(root / "matches.sqlite3");
        resolver = std::make_unique<lorvane::cards::DeckResolver>(root / "profile", sample::sample_registry());
        sample::use_sample_cards(*resolver);
        lorvane::cards::CardDataOptions options;
        options.metadata_origin = "https://127.0.0.1:9";
        options.art_origin = options.metadata_origin;
        made = ui::make_card_data_cache(root / "profile", nullptr, {}, options);
        popup = std::make_unique<ui::CardPreviewPopup>();
        const Value groups = global_bench_groups(resolver->metadata());
        // Other names, keys and lists: each deck list's first card is
        // another one, so no row of the first field fits the second.
        const Value others = global_bench_other_lists(global_bench_groups(resolver->metadata(), GLOBAL_BENCH_GROUPS));
        for (const Value& group : groups.items()) {
            for (const Value& choice : group["choices"].items()) {
                for (const Value& card : choice.at(1)["cards"].items()) {
                    const std::filesystem::path art = made.cache->art_path(card["card_id"].as_string());
                    if (std::filesystem::exists(art)) continue;
                    std::filesystem::create_directories(art.parent_path());
                    std::ofstream(art, std::ios::binary) << lorvane::test::make_png(96, 96);
                }
            }
        }
        ui::CatalogPageOptions page_options;
        page_options.store = store;
        page_options.resolver = resolver.get();
        page_options.art_cache = made.cache.get();
        page_options.art_signals = made.carrier;
        page_options.popup = popup.get();
        first_field = groups;
        reordered_field = global_bench_reordered_figures(groups);
        page_options.grouping = [groups, others, other_lists = other_lists, reordered = reordered,
                                 reordered_groups = reordered_field](
                                    const Value&, const Value&, const Value&,
                                    const std::map<std::string, std::int64_t>&, std::string_view,
                                    std::string_view) {
            if (*reordered) return reordered_groups;
            return *other_lists ? others : groups;
        };
        page = std::make_unique<ui::GlobalDecksPage>(std::move(page_options));
        page->resize(1600, 900);
        page->show();
        while (page->groups().size() != static_cast<std::size_t>(GLOBAL_BENCH_GROUPS)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        settle();
    }
    ~GlobalBenchStage() {
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        popup.reset();
        delete made.carrier;
        made.cache.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    GlobalBenchStage(const GlobalBenchStage&) = delete;
    GlobalBenchStage& operator=(const GlobalBenchStage&) = delete;

    static void settle() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
};

GlobalBenchStage& global_bench_stage() {
    static GlobalBenchStage stage;
    return stage;
}

void BM_GlobalDecksUnchangedSearch(benchmark::State& state) {
    GlobalBenchStage& stage = global_bench_stage();
    QLineEdit* search = stage.page->search();
    bool padded = false;
    for (auto _ : state) {
        // A space more or less: the trimmed search, and so the list, stays.
        padded = !padded;
        search->setText(padded ? QStringLiteral(" ") : QString());
        stage.page->rebuild_list();
        GlobalBenchStage::settle();
    }
    search->clear();
    stage.page->rebuild_list();
}
BENCHMARK(BM_GlobalDecksUnchangedSearch)->Unit(benchmark::kMicrosecond);

void BM_GlobalDecksFullRebuild(benchmark::State& state) {
    GlobalBenchStage& stage = global_bench_stage();
    ui::CanvasSelect* classes = stage.page->class_select();
    const int none = classes->findData(QStringLiteral("PALADIN"));
    for (auto _ : state) {
        state.PauseTiming();
        // A class without groups empties the list; it does not count.
        classes->setCurrentIndex(none);
        GlobalBenchStage::settle();
        state.ResumeTiming();
        classes->setCurrentIndex(0);
        GlobalBenchStage::settle();
    }
    state.counters["groups"] = static_cast<double>(stage.page->groups().size());
}
BENCHMARK(BM_GlobalDecksFullRebuild)->Unit(benchmark::kMillisecond);

// Whether the page shows the second field (its group keys count from 40).
bool global_bench_shows_other_lists(const ui::GlobalDecksPage& page) {
    if (page.groups().empty()) return false;
    const Value& key = page.groups().front()->model["key"];
    return key.is_sequence() && key.size() == 2 && key.at(1).as_int() >= GLOBAL_BENCH_GROUPS;
}

// Changes the rank and waits until the page shows the asked field, every
// group of it placed.
void global_bench_show_field(GlobalBenchStage& stage, int rank, bool other_lists) {
    *stage.other_lists = other_lists;
    stage.page->rank_select()->setCurrentIndex(rank);
    while (global_bench_shows_other_lists(*stage.page) != other_lists || stage.page->placing()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    GlobalBenchStage::settle();
}

void BM_GlobalDecksNewListsRebuild(benchmark::State& state) {
    GlobalBenchStage& stage = global_bench_stage();
    const int first = stage.page->rank_select()->currentIndex();
    const int second = first == 0 ? 1 : 0;
    bool flipped = false;
    for (auto _ : state) {
        // Another rank, and the votes answer with the other field.
        flipped = !flipped;
        global_bench_show_field(stage, flipped ? second : first, flipped);
    }
    if (flipped) global_bench_show_field(stage, first, false);
    state.counters["groups"] = static_cast<double>(stage.page->groups().size());
}
BENCHMARK(BM_GlobalDecksNewListsRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rank changes and the votes come back with the same 40 lists in
// another order and with other figures: the placed groups show them, none
// made again.
void BM_GlobalDecksReorderedFiguresRebuild(benchmark::State& state) {
    GlobalBenchStage& stage = global_bench_stage();
    const int first = stage.page->rank_select()->currentIndex();
    const int second = first == 0 ? 1 : 0;
    bool flipped = false;
    const auto show = [&](bool reordered) {
        *stage.reordered = reordered;
        stage.page->rank_select()->setCurrentIndex(reordered ? second : first);
        const Value& expected = (reordered ? stage.reordered_field : stage.first_field).at(0);
        while (stage.page->groups().empty() || stage.page->groups().front()->model != expected ||
               stage.page->placing()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        GlobalBenchStage::settle();
    };
    for (auto _ : state) {
        flipped = !flipped;
        show(flipped);
    }
    if (flipped) show(false);
    state.counters["groups"] = static_cast<double>(stage.page->groups().size());
}
BENCHMARK(BM_GlobalDecksReorderedFiguresRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// The whole page painted again as it stands: the rows on screen, the record
// wheel and the filters, as a filter's answer repaints them.
void BM_GlobalDecksPageRepaint(benchmark::State& state) {
    GlobalBenchStage& stage = global_bench_stage();
    for (auto _ : state) {
        stage.page->repaint();
    }
}
BENCHMARK(BM_GlobalDecksPageRepaint)->Unit(benchmark::kMillisecond);

}  // namespace
