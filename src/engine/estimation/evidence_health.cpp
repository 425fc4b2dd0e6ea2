/*
 * Sums match records into wins and losses per deck and opponent, split into cohorts by how much
 * each record counts towards a target rank. read_health does the grading: age_step picks the
 * window, record_rank the rank label, and the distance from the target and the age lower a
 * percentage. individual_health gives that grading for one record, while local_evidence applies it
 * to a whole span and adds each sample to the cohort with the same health, rank and window.
 */
#include "engine/estimation/evidence_health.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>

#include "base/iso_time.h"
#include "engine/estimation/rank_targets.h"

namespace lorvane::engine {
namespace {

// Gives 0 for today or a later date, 1 for one or two days ago and 2 beyond that: on the 10th, the
// 8th gives 1 and the 7th gives 2. The step both indexes WINDOWS and scales the age deduction.
std::size_t age_step(const Value& record, std::chrono::sys_days today) {
    const std::chrono::local_days played = parse_iso_date(record.as_map().at("played_at").as_string());
    // Local and system days belong to different clocks and can't be subtracted directly, so their
    // day counts are.
    const auto age = (today.time_since_epoch() - played.time_since_epoch()).count();
    if (age <= 0) return 0;
    return age < 3 ? 1 : 2;
}

// The record's rank label, with a Legend position turned into its interval.
std::optional<std::string_view> record_rank(const Value& record) {
    const Value& rank = record["rank"];
    if (!rank.is_string()) return std::nullopt;
    const std::string& label = rank.as_string();
    const Value& position = record["legend_rank"];
    // Position 100 becomes "Top 100" and 101 "Top 300"; 1001, or a position that is not a positive
    // integer, leaves plain "Legend".
    if (label == "Legend" && position.is_int() && position.as_int() > 0) {
        if (position.as_int() <= 100) return "Top 100";
        if (position.as_int() <= 300) return "Top 300";
        if (position.as_int() <= 1000) return "Top 1000";
    }
    return label;
}

// A health reading whose texts are static labels.
struct Reading {
    double health;
    std::string_view group;
    std::string_view window;
};

Reading read_health(const Value& record, std::size_t target_index, std::chrono::sys_days today) {
    const std::size_t step = age_step(record, today);
    const std::string_view window = WINDOWS[step].label;
    const std::optional<std::string_view> rank = record_rank(record);
    const std::optional<std::string_view> group = rank ? find_target_group(*rank) : std::nullopt;
    // An unknown rank gives health 0 but keeps its window, so local_evidence still counts the
    // games, in a cohort of their own.
    if (!group) return {.health = 0.0, .group = UNKNOWN_RANK, .window = window};
    // Signed, because a group before the target gives a negative distance. Two places past the
    // target at step 2 gives 100 - 40 - 10 = 50 percent; one place before it at step 1 is capped
    // at 100 first, then gives 95.
    const auto below = static_cast<std::int64_t>(*rank_index(*group)) - static_cast<std::int64_t>(target_index);
    // An integer percent divided once, so equal cohorts give equal doubles.
    const std::int64_t percent =
        std::max<std::int64_t>(0, std::min<std::int64_t>(100, 100 - 20 * below) - 5 * static_cast<std::int64_t>(step));
    return {.health = static_cast<double>(percent) / 100.0, .group = *group, .window = window};
}

// Both lookups must succeed: the index is dereferenced without a test.
std::size_t target_index(std::string_view target) { return *rank_index(target_group(target)); }

}  // namespace

EvidenceHealth individual_health(const Value& record, std::string_view target, std::chrono::sys_days today) {
    const Reading reading = read_health(record, target_index(target), today);
    return {.health = reading.health, .group = std::string(reading.group), .window = std::string(reading.window)};
}

std::int64_t LocalEvidence::wins() const noexcept {
    std::int64_t total = 0;
    for (const LocalEvidenceGroup& group : groups) total += group.wins;
    return total;
}

std::int64_t LocalEvidence::losses() const noexcept {
    std::int64_t total = 0;
    for (const LocalEvidenceGroup& group : groups) total += group.losses;
    return total;
}

std::map<MatchupPair, LocalEvidence> local_evidence(std::span<const Value> records, std::string_view target,
                                                    std::chrono::sys_days today) {
    ArchetypeKeys keys;
    return local_evidence(records, target, today, keys);
}

std::map<MatchupPair, LocalEvidence> local_evidence(std::span<const Value> records, std::string_view target,
                                                    std::chrono::sys_days today, ArchetypeKeys& keys) {
    const std::size_t target_at = target_index(target);
    std::map<MatchupPair, LocalEvidence> evidence;
    // The pair of each pair of remembered keys, found by their addresses.
    struct KeyAddressHash {
        std::size_t operator()(const std::pair<const std::string*, const std::string*>& keys) const noexcept {
            return std::hash<const void*>{}(keys.first) * 31 + std::hash<const void*>{}(keys.second);
        }
    };
    // Comparing addresses spares a string lookup per record. It needs the key references to stay
    // valid and distinct for the whole loop; the LocalEvidence pointers hold because std::map does
    // not move its entries on insertion.
    std::unordered_map<std::pair<const std::string*, const std::string*>, LocalEvidence*, KeyAddressHash> pairs;
    for (std::size_t at = 0; at < records.size(); ++at) {
        prefetch_record(records, at + RECORD_PREFETCH_DISTANCE);
        const Value& record = records[at];
        const MatchupSample sample = MatchupSample::from_row(record);
        const Reading reading = read_health(record, target_at, today);
        const std::string& deck = keys(record["deck"]);
        const std::string& opponent = keys(record["opponent"]);
        const auto [known, added] = pairs.try_emplace({&deck, &opponent}, nullptr);
        if (added) known->second = &evidence[{deck, opponent}];
        LocalEvidence& pair = *known->second;
        // Tried on the pair's totals before any cohort changes, so a sample that can't be added
        // leaves the pair's counts as they were.
        if (!MatchupSample(pair.wins(), pair.losses()).plus(sample)) continue;
        const auto cohort = std::find_if(pair.groups.begin(), pair.groups.end(), [&](const LocalEvidenceGroup& g) {
            // Health alone does not identify a cohort: two different groups ahead of the target
            // both read 1.0 today.
            return g.health == reading.health && g.rank == reading.group && g.window == reading.window;
        });
        if (cohort == pair.groups.end()) {
            pair.groups.push_back({.wins = sample.wins(),
                                   .losses = sample.losses(),
                                   .health = reading.health,
                                   .rank = std::string(reading.group),
                                   .window = std::string(reading.window)});
        } else {
            // Within the pair's sums, so within the cohort's.
            cohort->wins += sample.wins();
            cohort->losses += sample.losses();
        }
    }
    return evidence;
}

}  // namespace lorvane::engine
