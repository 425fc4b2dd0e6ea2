// Display classification on the real card universe (7,898 cards, 15,796 mask
// bits): a model of the 27 real leaders plus 400 leaders and 300 seeds of
// random 30-card decks over the 11 classes, and 10,000 records whose own
// deck is of their class (half of them a leader's list with a few cards
// changed).
//
// - BM_ExactClassify: the exact classifier on the compiled index, one own
//   deck per iteration, against BM_CandidateScan, which only counts the
//   common bits of the same class's leaders and seeds (goal: at least half
//   its rate).
// - BM_DisplayBatch: display_classification with the batch's index and
//   projector, against BM_DisplaySingle, which compiles its own index per
//   call (goal: at least 10 times its rate).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/bit_mask.h"
#include "cards/classifier/classification_display.h"
#include "cards/classifier/classification_labels.h"
#include "cards/classifier/classifier_model.h"
#include "cards/classifier/display_classifiers.h"
#include "cards/masks/copy_mask.h"
#include "cards/masks/wire_mask.h"
#include "cards/real_card_data.h"
#include "contract/timeline.h"

namespace {

using lorvane::BitMask;
using lorvane::MutableValue;
using lorvane::Value;
namespace cards = lorvane::cards;
namespace real = lorvane::cards::test_support;

// With 11 classes dealt in turn, 400 leaders come to 36 or 37 a class and 300 seeds to 27 or 28,
// so a scan for one class meets 63 to 65 random masks besides the real ones.
constexpr int RANDOM_LEADERS = 400;
constexpr int RANDOM_SEEDS = 300;
constexpr int RECORDS = 10000;

// A position is a card's row in the real card list and appears twice when the deck holds two
// copies.
struct Deck {
    std::string class_name;
    std::vector<std::int64_t> positions;  // one per copy
};

// One case in two forms: value is the record that display_classification reads, while own_class
// and own feed the exact classifier and the scan directly, so that those loops decode no mask.
struct Record {
    Value value;
    std::string own_class;
    BitMask own;
};

struct Fixture {
    Value registry;
    std::vector<Record> records;
};

// Each card owns two neighbouring bits, the first copy taking 2 * position and the second the next
// one: positions 5, 9, 5 give bits 10, 18, 11. A third copy of 5 would give 12, the first bit of
// card 6, so a deck must hold at most two of a card.
std::vector<std::int64_t> copy_bits(const std::vector<std::int64_t>& positions) {
    std::map<std::int64_t, int> copies;
    std::vector<std::int64_t> bits;
    for (const std::int64_t position : positions) bits.push_back(2 * position + copies[position]++);
    return bits;
}

BitMask number_of(const std::vector<std::int64_t>& bits) {
    BitMask number(static_cast<std::size_t>(real::REAL_MASK_BITS));
    for (const std::int64_t bit : bits) number.set(static_cast<std::size_t>(bit));
    return number;
}

// Deals random decks from one generator, so each draw depends on the draws before it: adding or
// reordering a call in fixture() shifts the decks dealt after it.
class DeckMaker {
public:
    DeckMaker() {
        const auto& rows = real::real_cards().items();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // A few cards carry no class; they belong to no pool.
            const Value& card_class = rows[i]["cardClass"];
            // Filled for every row, classless cards too, so that a position indexes it directly.
            legendary_.push_back(rows[i]["rarity"] == Value("LEGENDARY"));
            for (const std::string_view class_name : lorvane::contract::CLASS_NAMES) {
                if (card_class == Value(class_name) || card_class == Value("NEUTRAL")) {
                    pools_[std::string(class_name)].push_back(static_cast<std::int64_t>(i));
                }
            }
        }
    }

    Deck random(const std::string& class_name) {
        Deck deck{class_name, {}};
        fill(deck, 30);
        return deck;
    }

    // The deck with `changes` copies replaced by others of its class.
    Deck changed(Deck deck, int changes) {
        // The emptiness test is needed because size() - 1 would wrap around on an empty deck.
        for (int i = 0; i < changes && !deck.positions.empty(); ++i) {
            std::uniform_int_distribution<std::size_t> pick(0, deck.positions.size() - 1);
            deck.positions.erase(deck.positions.begin() + static_cast<std::ptrdiff_t>(pick(random_)));
        }
        // The refill draws from the whole pool and can bring back a card just taken out, so
        // changes is an upper bound: 8 changes leave at least 22 of 30 copies as they were.
        fill(deck, 30);
        return deck;
    }

    std::string any_class() {
        std::uniform_int_distribution<std::size_t> pick(0, lorvane::contract::CLASS_NAMES.size() - 1);
        return std::string(lorvane::contract::CLASS_NAMES[pick(random_)]);
    }

    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

private:
    // Tops the deck up to size by drawing with repetition and rejecting a card that has reached
    // its limit. Cards already in the deck count towards that limit, which lets changed() use it
    // on a partly emptied deck. The pool must be able to supply size copies, or the loop would not
    // end.
    void fill(Deck& deck, std::size_t size) {
        const auto& pool = pools_.at(deck.class_name);
        std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
        while (deck.positions.size() < size) {
            const std::int64_t position = pool[pick(random_)];
            const auto copies = std::count(deck.positions.begin(), deck.positions.end(), position);
            // One copy of a legendary, two of any other card, which also keeps copy_bits within a
            // card's two bits.
            if (copies >= (legendary_[static_cast<std::size_t>(position)] ? 1 : 2)) continue;
            deck.positions.push_back(position);
        }
    }

    // The fixed seed gives the same decks on every run with the same standard library, so that
    // timings stay comparable.
    std::mt19937_64 random_{20240397};
    std::map<std::string, std::vector<std::int64_t>> pools_;
    std::vector<bool> legendary_;
};

const Fixture& fixture() {
    // Built once, on the first call; the benches call it ahead of their timed loops so that the
    // building is not measured.
    static const Fixture made = [] {
        DeckMaker maker;
        const cards::CopyMaskCodec codec(real::REAL_MASK_BITS);
        const Value width(real::REAL_MASK_BITS);
        const Value& base = real::real_registry();

        // The additions go into a thawed registry that is frozen again below; model and names
        // refer into it and must not be used once it has been moved.
        MutableValue registry = lorvane::thaw(base);
        MutableValue& model = registry["classifier_display"];
        MutableValue& names = registry["archetype_names"];
        // Only the random leaders are kept here, so the changed decks further down do not start
        // from a real leader.
        std::vector<Deck> leader_decks;
        for (int i = 0; i < RANDOM_LEADERS; ++i) {
            const std::string class_name(
                lorvane::contract::CLASS_NAMES[static_cast<std::size_t>(i) % lorvane::contract::CLASS_NAMES.size()]);
            leader_decks.push_back(maker.random(class_name));
            const std::int64_t id = 1001 + i;
            const std::string mask = codec.encode(copy_bits(leader_decks.back().positions));
            // The model takes its masks as bitstrings, whereas the records below carry the codec's
            // encoding as it is.
            model["leaders"].push_back(
                Value::map({{"archetype_id", Value(id)},
                            {"class_name", Value(class_name)},
                            {"deck_mask", Value(cards::WireMaskCodec::to_bitstring(mask, width))}}));
            names[std::to_string(id)] = "Random " + std::to_string(id);
        }
        for (int i = 0; i < RANDOM_SEEDS; ++i) {
            const std::string class_name(
                lorvane::contract::CLASS_NAMES[static_cast<std::size_t>(i) % lorvane::contract::CLASS_NAMES.size()]);
            const std::int64_t cold = 5001 + i;
            const std::string mask = codec.encode(copy_bits(maker.random(class_name).positions));
            model["provisional_seeds"].push_back(
                Value::map({{"seed_id", Value(class_name + ":" + std::to_string(cold))},
                            {"cold_id", Value(cold)},
                            {"class_name", Value(class_name)},
                            {"name", Value("Cold " + std::to_string(cold))},
                            {"deck_mask", Value(cards::WireMaskCodec::to_bitstring(mask, width))}}));
        }

        Fixture out{lorvane::freeze(std::move(registry)), {}};
        for (int i = 0; i < RECORDS; ++i) {
            Deck own;
            // Even records stay near a leader, from an exact copy at 0 changes to 8 copies
            // redrawn; odd ones are unrelated random decks. Alternating them keeps the mix even
            // however far a bench gets.
            if (i % 2 == 0) {
                const int leader = maker.between(0, static_cast<int>(leader_decks.size()) - 1);
                own = maker.changed(leader_decks[static_cast<std::size_t>(leader)], maker.between(0, 8));
            } else {
                own = maker.random(maker.any_class());
            }
            const Deck rival = maker.random(maker.any_class());
            // Positions stand in the order they were drawn, so the first 3 to 15 are a random part
            // of the rival's 30 cards.
            std::vector<std::int64_t> seen(rival.positions.begin(), rival.positions.begin() + maker.between(3, 15));
            const std::vector<std::int64_t> own_bits = copy_bits(own.positions);
            Value record = Value::map({{"mask_bits", width},
                                       {"own_mask", Value(codec.encode(own_bits))},
                                       {"opponent_mask", Value(codec.encode(copy_bits(seen)))},
                                       {"own_class", Value(own.class_name)},
                                       {"opponent_class", Value(rival.class_name)}});
            out.records.push_back({std::move(record), own.class_name, number_of(own_bits)});
        }
        return out;
    }();
    return made;
}

const cards::ClassifierModelIndex& index() {
    static const cards::ClassifierModelIndex compiled(fixture().registry["classifier_display"], real::REAL_MASK_BITS);
    return compiled;
}

void BM_ExactClassify(benchmark::State& state) {
    const auto& records = fixture().records;
    const auto& compiled = index();
    std::vector<Value> classes;
    for (const Record& record : records) classes.emplace_back(record.own_class);
    std::size_t i = 0;
    std::size_t matched = 0;
    for (auto _ : state) {
        const auto result = cards::ExactDeckDisplayClassifier::classify(compiled, records[i].own, classes[i]);
        matched += result.has_value() ? 1 : 0;
        benchmark::DoNotOptimize(result);
        i = (i + 1) % records.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["matched"] =
        benchmark::Counter(static_cast<double>(matched) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ExactClassify);

void BM_CandidateScan(benchmark::State& state) {
    const auto& records = fixture().records;
    const auto& compiled = index();
    // The pointers lead to masks of the static index, which outlives the bench; gathering them
    // first leaves only the bit counting in the loop.
    std::vector<std::vector<const BitMask*>> candidates;
    for (const Record& record : records) {
        const auto& model = compiled.for_class(Value(record.own_class));
        std::vector<const BitMask*> masks;
        for (const auto& candidate : model.leaders) masks.push_back(&candidate->number);
        for (const auto& candidate : model.seeds) masks.push_back(&candidate->number);
        candidates.push_back(std::move(masks));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        std::size_t best = 0;
        for (const BitMask* mask : candidates[i]) best = std::max(best, records[i].own.count_common(*mask));
        benchmark::DoNotOptimize(best);
        i = (i + 1) % records.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CandidateScan);

void BM_DisplayBatch(benchmark::State& state) {
    const auto& made = fixture();
    const auto& compiled = index();
    const cards::ClassificationLabelProjector labels(made.registry);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            cards::display_classification(made.records[i].value, made.registry, &compiled, &labels));
        i = (i + 1) % made.records.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DisplayBatch);

void BM_DisplaySingle(benchmark::State& state) {
    const auto& made = fixture();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cards::display_classification(made.records[i].value, made.registry));
        i = (i + 1) % made.records.size();
    }
    // Items per second do not depend on the time unit, so this rate compares directly with the
    // batch's even though times here are shown in milliseconds.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DisplaySingle)->Unit(benchmark::kMillisecond);

}  // namespace
