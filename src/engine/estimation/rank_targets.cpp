/*
 * Translates rank and window labels into the positions and voting groups that evidence is compared
 * by, and a chosen rank bucket into a filter on observed rank keys. observer_rank builds the
 * filter and rank_matches reads it, so the two have to agree on what each alternative of the
 * variant means.
 */
#include "engine/estimation/rank_targets.h"

#include <algorithm>
#include <string>

#include "base/error.h"
#include "base/text.h"

namespace lorvane::engine {

std::optional<std::size_t> rank_index(std::string_view group) noexcept {
    const auto found = std::find(RANKS.begin(), RANKS.end(), group);
    if (found == RANKS.end()) return std::nullopt;
    return static_cast<std::size_t>(found - RANKS.begin());
}

std::optional<std::size_t> window_step(std::string_view label) noexcept {
    for (std::size_t step = 0; step < WINDOWS.size(); ++step) {
        if (WINDOWS[step].label == label) return step;
    }
    return std::nullopt;
}

std::optional<std::string_view> find_target_group(std::string_view label) noexcept {
    if (label == "All") return RANKS[0];
    // Returns the table's own text instead of the argument, whose storage may end before the
    // result is used.
    if (rank_index(label)) return *std::find(RANKS.begin(), RANKS.end(), label);
    if (label == "Top 500") return RANKS[2];
    if (label == "Legend" || label == "Diamond") return RANKS[3];
    // These four share one group, so a "Gold" and a "Bronze" target give the same result.
    if (label == "Platinum" || label == "Gold" || label == "Silver" || label == "Bronze") return RANKS[4];
    return std::nullopt;
}

std::string_view target_group(std::string_view label) {
    const std::optional<std::string_view> group = find_target_group(label);
    if (!group) throw ValueError(std::string(UNKNOWN_TARGET_RANK_GROUP));
    return *group;
}

ObserverRankFilter observer_rank(const RankContext& context) {
    const std::string_view bucket = context.first_bucket();
    if (bucket == "All") return std::monostate{};
    if (bucket == "Top 100") return ObserverRankKeys{"legend_1_100"};
    if (bucket == "Top 300") return ObserverRankKeys{"legend_1_100", "legend_101_300"};
    // The sets are cumulative: "legend_301_500" matches here but not under "Top 300", while
    // "legend_1_100" matches under both.
    if (bucket == "Top 1000") {
        return ObserverRankKeys{"legend_1_100", "legend_101_300", "legend_301_500", "legend_501_1000"};
    }
    // "Legend", "Diamond", ..., "Bronze": the label in lower case.
    return ascii_lower(bucket);
}

bool rank_matches(std::string_view observed, const ObserverRankFilter& filter) noexcept {
    if (const auto* keys = std::get_if<ObserverRankKeys>(&filter)) {
        // An empty set restricts nothing and accepts every observed rank.
        return keys->empty() || keys->find(observed) != keys->end();
    }
    if (const auto* key = std::get_if<std::string>(&filter)) {
        // The filter "legend" also takes keys with a position, such as "legend_1_100"; "diamond"
        // takes only itself.
        return observed == *key || (*key == "legend" && observed.starts_with("legend_"));
    }
    return true;
}

}  // namespace lorvane::engine
