#pragma once

// The published datasets of two real card universes, for the publication
// state and universe boundary tests: universe 12 ("u-34", patch 34.4, the
// 2026-01 card list) and universe 13 ("u-35", patch 35.2, the build 240397
// list), their card registries built with the shipped card metadata and
// joined to the statistics fixture of their universe, a classifier edition,
// the Global snapshot decoded from the statistics and an Observer artifact.

#include <cstdint>
#include <string>
#include <vector>

#include "account/published/card_collection_sync.h"
#include "account/published/published_runtime_assembler.h"
#include "account/published/stats_artifact_decoder.h"
#include "account/published/stats_test_kit.h"
#include "base/json.h"
#include "base/value.h"
#include "cards/universe/universe_validation.h"
#include "publications/rank_context.h"
#include "support/fixtures.h"
#include "support/published_runtime.h"

namespace lorvane::account::test_kit {

inline constexpr const char* CARDS_2026_01 = "cards/2026-01/cards.collectible.json";
inline constexpr const char* CARDS_240397 = "cards/build-240397/cards.collectible.json";

// A copy of the map with the members changed or added.
inline Value changed(const Value& map, std::vector<Value::Entry> changes) {
    std::vector<Value::Entry> entries = map.as_map().entries();
    for (auto& change : changes) entries.push_back(std::move(change));
    return Value::map(std::move(entries));
}

// The card registry of a real card list as the client builds it.
inline Value card_registry(const char* list, std::int64_t universe, const std::string& uid, const std::string& patch) {
    const test::PublishedRuntime runtime =
        test::PublishedRuntime::from_card_list(test::shared_fixture(list), universe, uid, patch);
    const Value latest = Value::map({{"ok", true},
                                     {"active_universe", runtime.active_universe()},
                                     {"active_patch", runtime.active_patch()},
                                     {"collection", runtime.collection()}});
    return build_card_registry(cards::validate_patch_collection(latest), Value(), capture_metadata_index(std::nullopt));
}

// The statistics fixture (version 41, classifier 12) of the universe.
inline Value stats_of(std::int64_t universe) { return changed(cumulative_stats(), {{"universe_id", universe}}); }

inline Value classifier_of(std::int64_t universe, std::int64_t version = 12) {
    return Value::map({{"schema_version", 1}, {"version", version}, {"universe_id", universe}});
}

// The Global snapshot the Advisor reads, decoded from the statistics.
inline Value snapshot_of(const Value& stats, const std::string& patch) {
    return StatsArtifactDecoder::decode(stats, publications::RankContext("Legend"), patch, STANDARD_FORMAT,
                                        date::year_month_day{date::year{2026}, date::month{3}, date::day{1}},
                                        1772373909.0);
}

inline Value observer_of(std::int64_t universe) {
    return Value::map({{"schema_version", 1}, {"version", 7}, {"universe_id", universe}, {"bucket_seconds", 1800}});
}

// Everything of one universe, built once per test program run.
struct UniverseData {
    Value cards;     // the card registry
    Value registry;  // joined to the statistics
    Value stats;
    Value classifier;
    Value snapshot;
    Value observer;
};

inline UniverseData universe_data(const char* list, std::int64_t universe, const std::string& uid,
                                  const std::string& patch) {
    UniverseData data;
    data.cards = card_registry(list, universe, uid, patch);
    data.stats = stats_of(universe);
    data.registry = PublishedRuntimeAssembler::from_stats(data.cards, data.stats);
    data.classifier = classifier_of(universe);
    data.snapshot = snapshot_of(data.stats, patch);
    data.observer = observer_of(universe);
    return data;
}

inline const UniverseData& universe_12() {
    static const UniverseData data = universe_data(CARDS_2026_01, 12, "u-34", "34.4");
    return data;
}

inline const UniverseData& universe_13() {
    static const UniverseData data = universe_data(CARDS_240397, 13, "u-35", "35.2");
    return data;
}

}  // namespace lorvane::account::test_kit
