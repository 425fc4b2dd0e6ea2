// Catalog editions on the real card registry (7,898 cards, 27 leaders): one
// whole edition against its baseline, decoding and encoding the leaders'
// representatives alone; and offering an edition equal to the newest kept
// one, which the store turns down without persisting.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "base/value.h"
#include "cards/decks/representative_decks.h"
#include "cards/real_card_data.h"
#include "engine/catalog/catalog_edition_store.h"
#include "engine/catalog/catalog_editions.h"

namespace {

using lorvane::Value;

// The real registry and card list are turned once into the inputs that the benchmarks share,
// before their timed loops start. The first benchmark builds a whole edition from them, and the
// second builds only the leaders' representatives, so the difference shows what the rest of an
// edition costs. The third builds two equal editions, stores one and times offering the other. The
// inputs are held in a static and handed out as const, so a run cannot alter them for the next.
struct RealInputs {
    Value registry;
    Value metadata;
    Value heroes;
    lorvane::engine::EditionDecks decks;
};

const RealInputs& catalog_edition_inputs() {
    static const RealInputs real = [] {
        using namespace lorvane::cards::test_support;
        RealInputs in;
        std::vector<Value::Entry> fields;
        // The entries are copied into a new list because the classifier version has to be added to
        // the registry's own fields.
        for (const auto& entry : real_registry().as_map()) fields.push_back(entry);
        fields.emplace_back("direct_classifier_version", Value(12));
        in.registry = Value::map(std::move(fields));
        std::vector<Value::Entry> by_id;
        std::vector<Value::Entry> heroes;
        for (const Value& card : real_cards().items()) {
            const std::string& id = card["id"].as_string();
            by_id.emplace_back(id, card);
            // Keeps the plain seven-character hero ids from HERO_01 to HERO_11 by string
            // comparison: HERO_05 passes, while HERO_12 fails the range and HERO_05a the length.
            if (id.size() == 7 && id.starts_with("HERO_") && id >= "HERO_01" && id <= "HERO_11") {
                // The same class-to-dbfId pairs are kept in two forms: the Value goes to
                // build_representative, the map inside decks to edition_from_registry.
                heroes.emplace_back(card["cardClass"].as_string(), card["dbfId"]);
                in.decks.heroes_by_class.emplace(card["cardClass"].as_string(), card["dbfId"].as_int());
            }
        }
        in.metadata = Value::map(std::move(by_id));
        in.heroes = Value::map(std::move(heroes));
        // Must come after metadata is filled, so that the edition and the baseline work from the
        // same cards.
        in.decks.metadata = in.metadata;
        return in;
    }();
    return real;
}

void BM_EditionFromRealRegistry(benchmark::State& state) {
    const RealInputs& in = catalog_edition_inputs();
    for (auto _ : state) benchmark::DoNotOptimize(lorvane::engine::edition_from_registry(in.registry, in.decks));
    // Items are leaders, not editions, so the rate can be read directly against the baseline: 10
    // iterations over 27 leaders count as 270.
    state.SetItemsProcessed(state.iterations() * in.registry["classifier_display"]["leaders"].size());
}
BENCHMARK(BM_EditionFromRealRegistry)->Unit(benchmark::kMillisecond);

// Baseline: the same leaders' card rows and deck codes, nothing else.
void BM_EditionBaselineRepresentatives(benchmark::State& state) {
    using namespace lorvane::cards;
    const RealInputs& in = catalog_edition_inputs();
    const Value& leaders = in.registry["classifier_display"]["leaders"];
    for (auto _ : state) {
        for (const Value& leader : leaders.items()) {
            // The candidate is put together inside the timed loop, so copying its strings is part
            // of the baseline's cost.
            const DeckCandidate candidate{.kind = std::string(REAL_CANDIDATE),
                                          .id = leader["archetype_id"],
                                          .class_name = leader["class_name"].as_string(),
                                          .name = "",
                                          .mask = leader["deck_mask"].as_string()};
            benchmark::DoNotOptimize(build_representative(candidate, in.registry, in.metadata, in.heroes));
        }
    }
    state.SetItemsProcessed(state.iterations() * leaders.size());
}
BENCHMARK(BM_EditionBaselineRepresentatives)->Unit(benchmark::kMillisecond);

void BM_EditionStoreRefusesAnEqualEdition(benchmark::State& state) {
    const RealInputs& in = catalog_edition_inputs();
    const Value edition = lorvane::engine::edition_from_registry(in.registry, in.decks);
    // The store starts with no editions, and its callback does nothing, so no disk work enters the
    // timing.
    lorvane::engine::CatalogEditionStore store(Value::list({}), [](const Value&) {});
    store.accept_latest(edition);
    // Offering the stored value itself could let a comparison stop at shared data; a separately
    // built one has to be compared by content.
    const Value again = lorvane::engine::edition_from_registry(in.registry, in.decks);  // equal, not shared
    for (auto _ : state) benchmark::DoNotOptimize(store.accept_latest(again));
}
BENCHMARK(BM_EditionStoreRefusesAnEqualEdition)->Unit(benchmark::kMicrosecond);

}  // namespace
