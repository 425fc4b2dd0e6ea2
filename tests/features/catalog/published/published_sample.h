#pragma once

// A real-size publication for the publication inspector (header only, for
// the feature and widget tests, the test tool's pictures and the
// benchmarks): the engine tests' real-size statistics artifact, its universe
// set to the real card registry's, every deck mask of an archetype whose
// class has real decks replaced by a real deck of that class (strict base64
// of its copy mask), one cold archetype without decks seeded by a real deck,
// and a classifier edition naming each archetype's most played deck as its
// captain.

#include <map>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/value.h"
#include "cards/real_card_data.h"
#include "engine/support/real_meta.h"

namespace lorvane::test {

struct PublishedSample {
    Value stats;
    Value classifier;
    // The index and id of the cold archetype.
    std::int64_t cold_index = 0;
    std::int64_t cold_id = 0;
};

// The base64 form of a real deck's local copy mask.
inline std::string published_sample_mask(const cards::test_support::RealDeck& deck) {
    return base64_encode(hex_decode(deck.mask));
}

inline const PublishedSample& published_sample() {
    static const PublishedSample sample = [] {
        using cards::test_support::real_decks;
        const Value artifact = real_meta_artifact();
        std::map<std::string, std::vector<const cards::test_support::RealDeck*>> by_class;
        for (const auto& deck : real_decks()) by_class[deck.class_name].push_back(&deck);

        std::map<std::int64_t, std::string> class_of;
        Value::Items archetypes = artifact["archetypes"].items();
        for (const Value& row : archetypes) class_of[row.at(0).as_int()] = row.at(1).as_string();

        // Decks: real lists where the class has some, cycled per archetype.
        std::map<std::int64_t, int> used;
        Value::Items decks;
        std::map<std::int64_t, std::pair<std::int64_t, std::string>> top;  // archetype → (population, mask)
        for (const Value& row : artifact["decks"].items()) {
            const std::int64_t archetype = row.at(1).as_int();
            const auto found = by_class.find(class_of[archetype]);
            std::string mask = row.at(2).as_string();
            if (found != by_class.end()) {
                const auto& list = found->second;
                const int n = used[archetype]++;
                mask = published_sample_mask(
                    *list[static_cast<std::size_t>(archetype + n) % list.size()]);
            }
            const std::int64_t population = row.at(3).as_int();
            auto& best = top[archetype];
            if (best.second.empty() || population > best.first) best = {population, mask};
            decks.push_back(Value::list({row.at(0), row.at(1), mask, row.at(3)}));
        }

        PublishedSample made;
        made.cold_index = static_cast<std::int64_t>(archetypes.size());
        made.cold_id = 900;
        const auto& seed = real_decks().front();
        archetypes.push_back(Value::list({made.cold_index, seed.class_name, made.cold_id, "", 0, "cold", true,
                                          published_sample_mask(seed)}));

        std::vector<Value::Entry> entries;
        for (const auto& [key, value] : artifact.as_map()) {
            if (key == "universe_id") {
                entries.emplace_back(key, cards::test_support::REAL_UNIVERSE_ID);
            } else if (key == "archetypes") {
                entries.emplace_back(key, Value::list(archetypes));
            } else if (key == "decks") {
                entries.emplace_back(key, Value::list(decks));
            } else {
                entries.emplace_back(key, value);
            }
        }
        entries.emplace_back("cold_rebinding", Value::map({{"rebound_games", 1204}, {"residual_cold_games", 96}}));
        made.stats = Value::map(std::move(entries));

        std::map<std::string, Value::Items> rows_by_class;
        std::vector<std::string> order;
        for (const Value& row : archetypes) {
            const std::int64_t index = row.at(0).as_int();
            const auto best = top.find(index);
            if (best == top.end()) continue;
            const std::string klass = row.at(1).as_string();
            if (!rows_by_class.contains(klass)) order.push_back(klass);
            rows_by_class[klass].push_back(Value::map({{"id", row.at(2)}, {"captain", best->second.second}}));
        }
        std::vector<Value::Entry> classes;
        for (const std::string& klass : order) {
            classes.emplace_back(klass, Value::map({{"archetypes", Value::list(rows_by_class[klass])}}));
        }
        made.classifier = Value::map({{"version", 12}, {"classes", Value::map(std::move(classes))}});
        return made;
    }();
    return sample;
}

}  // namespace lorvane::test
