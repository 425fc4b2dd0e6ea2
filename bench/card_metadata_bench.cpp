// Committing card metadata layers at the size of a full display list (30,000
// rows, every 50th id repeated with a name only): a commit of four unchanged
// layers against a commit that rebuilds the views. Goal: the unchanged commit
// at least 100 times cheaper.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/value.h"
#include "cards/metadata/card_metadata.h"
#include "cards/metadata/card_metadata_store.h"

namespace {

using lorvane::Value;
using namespace lorvane::cards;

// Two layer sets that differ only in their display layer feed both benchmarks. One benchmark
// commits the same set again and again, the other alternates between the two, so their times set
// recognising unchanged input against rebuilding from changed input.
constexpr int ROWS = 30000;

// The variant shifts the damage number in the text of each full row, so two variants differ in all
// 30,000 cards: card 3 reads "Deal 3 damage." in variant 0 and "Deal 4 damage." in variant 1.
Value display_list(int variant) {
    Value::Items rows;
    rows.reserve(ROWS + ROWS / 50);
    for (int i = 0; i < ROWS; ++i) {
        const std::string id = "SET_" + std::to_string(i);
        rows.push_back(Value::map({{"id", id},
                                   {"dbfId", 100000 + i},
                                   {"cost", i % 10},
                                   {"name", "Card " + std::to_string(i)},
                                   {"rarity", "COMMON"},
                                   {"cardClass", "MAGE"},
                                   {"text", "Deal " + std::to_string(variant + i % 7) + " damage."},
                                   {"type", "SPELL"}}));
        // The repeat directly follows its full row and carries no other fields, so the same id
        // arrives twice with different names. These 600 extra rows are the ROWS / 50 in the
        // reserve.
        if (i % 50 == 0) rows.push_back(Value::map({{"id", id}, {"name", "Renamed " + std::to_string(i)}}));
    }
    return Value::list(std::move(rows));
}

Value bundled_object() {
    Value::Items rows;
    // Even numbers only, so this layer covers half of the display ids, with the same dbfId and
    // cost as there.
    for (int i = 0; i < ROWS; i += 2) {
        rows.push_back(Value::map({{"id", "SET_" + std::to_string(i)}, {"dbfId", 100000 + i}, {"cost", i % 10}}));
    }
    return Value::map({{"cards", Value::list(std::move(rows))}, {"heroDbfClasses", Value::map({{"637", "MAGE"}})}});
}

struct Layers {
    Layers() {
        const auto related = decode_metadata_layer("related", Value::map({}));
        const auto bundled = decode_metadata_layer("bundled", bundled_object(), "/app/card_metadata.json");
        const auto approved = decode_metadata_layer("approved", Value::list({}));
        for (int variant = 0; variant < 2; ++variant) {
            sets[variant] = {related, bundled,
                             decode_metadata_layer("display", display_list(variant), "/profile/cards.json"),
                             approved};
        }
    }
    MetadataLayers sets[2];
};

const Layers& layers() {
    static const Layers built;
    return built;
}

void BM_CommitUnchangedLayers(benchmark::State& state) {
    // This first commit stays outside the loop, so the timed ones all meet layers the store
    // already holds.
    CardMetadataStateStore store("/profiles/bench");
    (void)store.commit(layers().sets[0]);
    for (auto _ : state) benchmark::DoNotOptimize(store.commit(layers().sets[0]));
    state.counters["revision"] = static_cast<double>(store.snapshot()->revision);
}
BENCHMARK(BM_CommitUnchangedLayers);

void BM_CommitRebuildingViews(benchmark::State& state) {
    CardMetadataStateStore store("/profiles/bench");
    int n = 0;
    // The index runs 1, 0, 1, 0, so no commit repeats the set of the one before it.
    for (auto _ : state) benchmark::DoNotOptimize(store.commit(layers().sets[++n % 2]));
    state.counters["revision"] = static_cast<double>(store.snapshot()->revision);
}
BENCHMARK(BM_CommitRebuildingViews)->Unit(benchmark::kMillisecond);

}  // namespace
