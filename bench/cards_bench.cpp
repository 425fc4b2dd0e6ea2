// Card universe work at the size of a real card list (8,000 cards): building
// the identity index, decoding a deck mask, and listing a 30-card deck.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "cards/masks/copy_mask.h"
#include "cards/masks/mask_card_lists.h"
#include "cards/universe/card_identity.h"
#include "cards/universe/universe_validation.h"

namespace {

using lorvane::Value;
// A synthetic universe, built once on first use, and a mask made for its width are the shared
// inputs. The benchmarks time three separate steps on them: indexing the universe, turning the
// mask into features, and resolving the mask to cards through a registry. The universe, the mask
// and the codecs all take their width from CARDS, two bits for each card, and must change
// together.
constexpr int CARDS = 8000;

const Value& big_universe() {
    static const Value universe = [] {
        std::vector<std::string> ids;
        Value::Items rows;
        for (int i = 0; i < CARDS; ++i) {
            ids.push_back("SET_" + std::to_string(i));
            // The values follow the order of UNIVERSE_COLUMNS, and the first one is the card's
            // index, equal to its row position. The id is also kept in ids, in the same order, for
            // the mapping hash below.
            rows.push_back(Value::list(
                {Value(i), Value(ids.back()), Value(100000 + i), Value("Card " + std::to_string(i)), Value(true)}));
        }
        Value::Items columns;
        for (const auto column : lorvane::cards::UNIVERSE_COLUMNS) columns.emplace_back(column);
        return Value::map({{"type", "card_universe"},
                           {"schema_version", 3},
                           {"version", 1},
                           {"card_count", CARDS},
                           {"mask_bits", 2 * CARDS},
                           {"mapping_sha256", lorvane::cards::collection_hash(ids)},
                           {"columns", Value::list(std::move(columns))},
                           {"cards", Value::list(std::move(rows))}});
    }();
    return universe;
}

std::string deck_mask() {
    std::vector<std::int64_t> bits;
    // Fifteen cards with both bits set make the 30 copies. They lie 500 indices apart, spreading
    // the bits over the mask: card 3 is index 1500 with bits 3000 and 3001, and the last is index
    // 7000 with bits 14000 and 14001, below the limit of 16000.
    for (int card = 0; card < 15; ++card) {
        bits.push_back(2 * (card * 500));
        bits.push_back(2 * (card * 500) + 1);
    }
    return lorvane::cards::CopyMaskCodec(2 * CARDS).encode(bits);
}

void BM_IdentityIndexBuild(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(lorvane::cards::CardIdentityIndex(big_universe()));
    state.SetItemsProcessed(state.iterations() * CARDS);
}
BENCHMARK(BM_IdentityIndexBuild)->Unit(benchmark::kMillisecond);

void BM_DecodeDeckMask(benchmark::State& state) {
    // Codec and mask are made before the loop, so only the decoding is timed; the width must match
    // the one deck_mask encodes with.
    const lorvane::cards::CopyMaskCodec codec(2 * CARDS);
    const std::string mask = deck_mask();
    for (auto _ : state) benchmark::DoNotOptimize(codec.features(mask));
}
BENCHMARK(BM_DecodeDeckMask);

void BM_CardsFromMask(benchmark::State& state) {
    const Value registry = Value::map({{"universe", big_universe()}});
    const std::string mask = deck_mask();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            lorvane::cards::cards_from_mask(mask, registry, Value(), lorvane::cards::MaskForm::Local));
    }
}
BENCHMARK(BM_CardsFromMask);

}  // namespace
