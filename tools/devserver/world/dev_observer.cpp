/*
 * Generates a week of observed opponents as two linked tables: one row per drawn combination of
 * rank, region and archetype, and a series of time-bucketed samples that point to their row by
 * index. Each archetype gets its weight once, before the loops, and keeps it for all ranks and
 * regions. The draws share one seeded generator, so a changed draw alters what follows it.
 */
#include "devserver/world/dev_observer.h"

#include <set>
#include <string>

#include "support/split_mix64.h"

namespace lorvane::devserver {

Value dev_observer(const std::vector<DevArchetype>& archetypes, const DevObserverIds& ids, std::int64_t now,
                   std::uint64_t seed) {
    test::SplitMix64 random(seed);
    // The unfinished current bucket stays out: slots is 604800 / 1800 = 336, and the last possible
    // sample starts one bucket before end.
    const std::int64_t end = now - now % OBSERVER_BUCKET_SECONDS;
    const std::int64_t start = end - OBSERVER_WEEK_SECONDS;
    const std::int64_t slots = OBSERVER_WEEK_SECONDS / OBSERVER_BUCKET_SECONDS;

    // How common each archetype is on the ladder, 1 to 8.
    std::vector<std::int64_t> weight;
    for (std::size_t i = 0; i < archetypes.size(); ++i) weight.push_back(1 + random.next(8));

    Value::Items rows;
    Value::Items series;
    for (const std::string_view rank : OBSERVER_RANK_KEYS) {
        for (const std::string_view region : OBSERVER_REGIONS) {
            // The busier regions see more of every archetype.
            const std::int64_t region_factor = region == "EU" || region == "US" ? 3 : 1;
            for (std::size_t a = 0; a < archetypes.size(); ++a) {
                if (random.next(10) < 3) continue;
                // A weight of 8 in EU gives 2 to 49 samples, a weight of 1 in CN gives 2 or 3.
                const std::int64_t samples = 2 + random.next(weight[a] * region_factor * 2);
                std::set<std::int64_t> seen;
                std::int64_t count = 0;
                // The index this combination's row is about to get, so its row must be pushed
                // before the next combination starts.
                const auto row = static_cast<std::int64_t>(rows.size());
                for (std::int64_t s = 0; s < samples; ++s) {
                    const std::int64_t slot = random.next(slots);
                    // A repeated slot is dropped before it reaches count or series, which keeps
                    // the two in step.
                    if (!seen.insert(slot).second) continue;
                    const std::int64_t observed = 1 + random.next(3);
                    count += observed;
                    series.push_back(Value::list({start + slot * OBSERVER_BUCKET_SECONDS, row, observed}));
                }
                const DevArchetype& archetype = archetypes[a];
                rows.push_back(Value::list({std::string(rank), archetype.class_name, archetype.id, "active",
                                            archetype.name, count, std::string(region)}));
            }
        }
    }
    return Value::map({
        {"schema_version", 1},
        {"version", ids.version},
        {"universe_id", ids.universe_id},
        {"patch", ids.patch},
        {"start_at", start},
        {"end_at", end},
        {"bucket_seconds", OBSERVER_BUCKET_SECONDS},
        {"rows", Value::list(std::move(rows))},
        {"series", Value::list(std::move(series))},
    });
}

}  // namespace lorvane::devserver
