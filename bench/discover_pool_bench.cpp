// Discover grammar and pool resolution on the real card list: the grammar
// cold (a fresh cache) and warm, over every text, over only the texts that
// may name Discover (the ones the cache stores) and over only the others
// (turned away before the cache), against a pass that only reads every text
// once; and one
// pool resolution of a catalog card against a plain pass over the same cards
// that reads only type and set; and one long compound text.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/value.h"
#include "capture/live/overlay_snapshot.h"
#include "features/overlay/discover_pools.h"
#include "features/overlay/discover_rules.h"
#include "runtime/profile/artwork_assets.h"
#include "support/fixtures.h"

namespace {

using namespace lorvane;

const Value& real_list() {
    static const Value list =
        parse_json(test::read_file(test::shared_fixture("cards/build-240397/cards.collectible.json")));
    return list;
}

// The real list, repeated with suffixed ids up to `count` cards.
Value metadata_of(std::size_t count) {
    std::vector<Value::Entry> entries;
    const auto& cards = real_list().items();
    for (std::size_t i = 0; entries.size() < count; ++i) {
        const Value& card = cards[i % cards.size()];
        const std::size_t round = i / cards.size();
        const std::string id = card["id"].as_string() + (round == 0 ? "" : "_" + std::to_string(round));
        entries.emplace_back(id, card);
    }
    return Value::map(std::move(entries));
}

std::vector<std::string> real_texts() {
    std::vector<std::string> texts;
    for (const Value& card : real_list().items()) {
        if (card["text"].is_string()) texts.push_back(card["text"].as_string());
    }
    return texts;
}

std::vector<std::string> named_texts() {
    std::vector<std::string> texts = real_texts();
    std::erase_if(texts, [](const std::string& text) { return !overlay::may_name_discover(text); });
    return texts;
}

// The others: the texts the filter turns away, cold or warm alike.
std::vector<std::string> unnamed_texts() {
    std::vector<std::string> texts = real_texts();
    std::erase_if(texts, [](const std::string& text) { return overlay::may_name_discover(text); });
    return texts;
}

void compile_cold(benchmark::State& state, const std::vector<std::string>& texts) {
    for (auto _ : state) {
        overlay::RuleCache cache;
        for (const std::string& text : texts) benchmark::DoNotOptimize(cache.compile(text));
    }
    state.counters["texts"] = static_cast<double>(texts.size());
}

void compile_warm(benchmark::State& state, const std::vector<std::string>& texts) {
    overlay::RuleCache cache(16384);
    for (const std::string& text : texts) (void)cache.compile(text);
    for (auto _ : state) {
        for (const std::string& text : texts) benchmark::DoNotOptimize(cache.compile(text));
    }
    state.counters["texts"] = static_cast<double>(texts.size());
}

void BM_CompileRulesCold(benchmark::State& state) { compile_cold(state, real_texts()); }
BENCHMARK(BM_CompileRulesCold)->Unit(benchmark::kMillisecond);

void BM_CompileRulesWarm(benchmark::State& state) { compile_warm(state, real_texts()); }
BENCHMARK(BM_CompileRulesWarm)->Unit(benchmark::kMillisecond);

// A floor for any warm pass over every text, the cache's or another: each
// text's bytes read once by the C library's byte search (for a byte that card
// texts never hold), the same texts in the same order.
void BM_CompileRulesReadBaseline(benchmark::State& state) {
    const std::vector<std::string> texts = real_texts();
    for (auto _ : state) {
        std::size_t found = 0;
        for (const std::string& text : texts) found += std::memchr(text.data(), '\x01', text.size()) != nullptr ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["texts"] = static_cast<double>(texts.size());
}
BENCHMARK(BM_CompileRulesReadBaseline)->Unit(benchmark::kMillisecond);

void BM_CompileRulesColdNamed(benchmark::State& state) { compile_cold(state, named_texts()); }
BENCHMARK(BM_CompileRulesColdNamed)->Unit(benchmark::kMillisecond);

void BM_CompileRulesWarmNamed(benchmark::State& state) { compile_warm(state, named_texts()); }
BENCHMARK(BM_CompileRulesWarmNamed)->Unit(benchmark::kMillisecond);

// What every pass over every text spends on the texts that cannot name
// Discover: the filter alone, the same whether the cache is cold or warm.
// With a cache hit that cost nothing, the warm pass could still be no more
// than (ColdNamed + this) / this times faster than the cold one.
void BM_CompileRulesWarmUnnamed(benchmark::State& state) { compile_warm(state, unnamed_texts()); }
BENCHMARK(BM_CompileRulesWarmUnnamed)->Unit(benchmark::kMillisecond);

// One long card text of two compound clauses whose common sources split
// again, so that its parts keep splitting into one another down to the depth
// limit (the shape of the slowest texts the fuzzer makes), compiled in a
// fresh cache each time.
void BM_CompileRulesLongCompound(benchmark::State& state) {
    const std::string text =
        "<b>Battlecry:</b> Discover a Beast, Dragon, Murloc, Pirate, spell, or weapon from another class, a "
        "<b>Secret</b>, minion, or weapon from the past, or a <b>Taunt</b> minion, spell, or weapon from your deck. "
        "<b>Deathrattle:</b> Discover a minion, spell, or weapon from another class, a <b>Rush</b> minion or "
        "<b>Divine Shield</b> weapon, or a <b>Deathrattle</b> minion, spell, or weapon from the past.";
    std::size_t rules = 0;
    for (auto _ : state) {
        overlay::RuleCache cache;
        const overlay::Rules compiled = cache.compile(text);
        rules = compiled->size();
        benchmark::DoNotOptimize(compiled);
    }
    state.counters["rules"] = static_cast<double>(rules);
}
BENCHMARK(BM_CompileRulesLongCompound)->Unit(benchmark::kMicrosecond);

capture::OverlaySnapshot priest_standard(const Value& metadata) {
    capture::OverlaySnapshot game;
    game.format = "FT_STANDARD";
    game.local_player = 1;
    for (const auto& [id, card] : metadata.as_map()) {
        if (card["type"] == Value("HERO") && card["cardClass"] == Value("PRIEST")) {
            game.local_hero_id = id;
            break;
        }
    }
    return game;
}

void resolve(benchmark::State& state, const char* card_id) {
    const Value metadata = metadata_of(static_cast<std::size_t>(state.range(0)));
    const overlay::DiscoverPools pools(metadata, overlay::load_generation_policy(runtime::asset_path(
                                                     overlay::GENERATION_POLICY_ASSET)),
                                       [] { return std::string("2026-04-23"); });
    const auto game = priest_standard(metadata);
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto result = pools.resolve(card_id, &game);
        rows = result ? result->rows.size() : 0;
        benchmark::DoNotOptimize(result);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_ResolveDragon(benchmark::State& state) { resolve(state, "CORE_DRG_229"); }
BENCHMARK(BM_ResolveDragon)->Arg(7898)->Arg(36000)->Unit(benchmark::kMicrosecond);

void BM_ResolveSpell(benchmark::State& state) { resolve(state, "BAR_065"); }
BENCHMARK(BM_ResolveSpell)->Arg(7898)->Arg(36000)->Unit(benchmark::kMicrosecond);

// The baseline: one pass over the collectible cards reading type and set.
void BM_ResolveBaseline(benchmark::State& state) {
    const Value metadata = metadata_of(static_cast<std::size_t>(state.range(0)));
    const overlay::DiscoverPools pools(metadata, Value::map({}), [] { return std::string("2026-04-23"); });
    for (auto _ : state) {
        std::size_t kept = 0;
        for (const auto& [id, card] : pools.collectible()) {
            const Value& type = card["type"];
            const Value& set = card["set"];
            if (type.is_string() && set.is_string() && type.as_string() == "MINION" && set.as_string() == "CORE") ++kept;
        }
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(BM_ResolveBaseline)->Arg(7898)->Arg(36000)->Unit(benchmark::kMicrosecond);

}  // namespace

#include "cards/real_card_data.h"
#include "features/overlay/opponent_estimate.h"

namespace {

const Value& real_card_map() {
    static const Value metadata = [] {
        std::vector<Value::Entry> entries;
        for (const Value& c : cards::test_support::real_cards().items()) entries.emplace_back(c["id"].as_string(), c);
        return Value::map(std::move(entries));
    }();
    return metadata;
}

void BM_OpponentIdentifierBuild(benchmark::State& state) {
    const Value& registry = cards::test_support::real_registry();
    for (auto _ : state) benchmark::DoNotOptimize(overlay::OpponentIdentifier(registry, real_card_map()));
}
BENCHMARK(BM_OpponentIdentifierBuild)->Unit(benchmark::kMillisecond);

void BM_OpponentIdentify(benchmark::State& state) {
    const overlay::OpponentIdentifier identifier(cards::test_support::real_registry(), real_card_map());
    const auto& deck = cards::test_support::real_decks().front();
    capture::OverlaySnapshot game;
    game.format = "FT_STANDARD";
    for (const auto& [id, c] : real_card_map().as_map()) {
        if (c["type"] == Value("HERO") && c["cardClass"] == Value(deck.class_name)) {
            game.opponent_hero_id = id;
            break;
        }
    }
    game.opponent_evidence.assign(deck.cards.begin(), deck.cards.begin() + 10);
    for (auto _ : state) benchmark::DoNotOptimize(identifier.identify(game));
}
BENCHMARK(BM_OpponentIdentify)->Unit(benchmark::kMicrosecond);

}  // namespace
