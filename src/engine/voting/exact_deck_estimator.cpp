/*
 * Estimates how one exact list fares against an opponent by blending pooled votes with personal
 * and fealt evidence, and scores a list over a distribution. The create function settles the
 * indexes, settings, vote namespace and generation, after which the estimator is handed out as
 * const and votes are kept in the cache behind it. A vote is looked up there first and otherwise
 * built from a pool and four evidence sources, while observed results are counted from the same
 * indexes without archetype evidence. The recommendation asks for both per distribution row, and
 * its matchup rows carry the fields that best_against_choices reads.
 */
#include "engine/voting/exact_deck_estimator.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <utility>

#include "base/error.h"
#include "base/exact_sum.h"
#include "base/text.h"
#include "base/words.h"
#include "engine/estimation/rank_targets.h"
#include "engine/voting/presentation.h"
#include "runtime/calculation/derived_cache.h"

namespace lorvane::engine {
namespace {

// One static object stands in for absent evidence, so the returned reference stays valid for as
// long as callers need it.
const LocalEvidence& no_local_evidence() {
    static const LocalEvidence empty;
    return empty;
}

// Gives null for an absent key. The pointer refers to the map's own element, so it is usable only
// while the map lives. The key type is a separate parameter so that an identity can be looked up
// as a string_view.
template <class Map, class Key>
const typename Map::mapped_type* estimator_find_in(const Map& map, const Key& key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// Null is handled apart so that a missing field gives empty text and not the text form of null.
std::string estimator_text_of(const Value& value) {
    if (value.is_string()) return value.as_string();
    if (value.is_null()) return {};
    return text_form(value);
}

// A row with a missing or non-numeric weight stays in the recommendation with weight 0.
double number_or_zero(const Value& value) { return value.is_number() ? value.as_double() : 0.0; }

// The stats index of the snapshot: kept in the cache under the identity of
// its voting payload (held by the entry) and its "card_universe_version", the
// only parts of the snapshot it reads.
std::shared_ptr<const ExactDeckStatsIndex> kept_stats_index(const Value& deck_snapshot,
                                                            const std::shared_ptr<runtime::DerivedResultCache>& cache) {
    const Value& voting = deck_snapshot["voting"];
    // Without a cache there is nowhere to keep the index, and without a voting map there is no
    // payload identity to key it by, so it is built for this call alone.
    if (!cache || !voting.is_map()) return std::make_shared<const ExactDeckStatsIndex>(deck_snapshot);
    Value key;
    // The hash is computed only to bring out an error from an unhashable version here, where it
    // leads to an uncached index instead of failing in the cache lookup.
    try {
        key = Value::tuple({Value(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(voting.identity()))),
                            deck_snapshot["card_universe_version"]});
        (void)key.hash();
    } catch (const Error&) {
        return std::make_shared<const ExactDeckStatsIndex>(deck_snapshot);
    }
    const std::shared_ptr<runtime::DerivedCacheNamespace> space =
        cache->shared_namespace(std::string(EXACT_STATS_NODE), EXACT_STATS_BUDGET);
    // Read once, before the lookup, so that the read and the later write name the same generation
    // even if the cache moves on while the index is being built.
    const std::int64_t generation = cache->generation();
    if (const auto held = space->read(key, generation)) {
        const Value& entry = held->value();
        // An entry is a pair of payload and index. One of another shape or type is passed over and
        // the index is built again.
        if (entry.is_tuple() && entry.size() == 2) {
            if (auto index = entry.at(1).object_as<ExactDeckStatsIndex>()) return index;
        }
    }
    // The payload is stored with the index because the key holds only its address: while the entry
    // lives, that address cannot be reused by a different payload. The write's outcome is ignored,
    // since the index is valid for the caller whether or not it was kept.
    auto index = std::make_shared<const ExactDeckStatsIndex>(deck_snapshot);
    (void)space->write(key, Value::tuple({voting, Value::of(index)}), generation);
    return index;
}

}  // namespace

std::shared_ptr<const ExactDeckEstimator> ExactDeckEstimator::create(
    const Value& deck_snapshot, std::span<const Value> personal_records, std::span<const Value> fealt_records,
    std::shared_ptr<const ArchetypeEvidenceMap> archetype_personal,
    std::shared_ptr<const ArchetypeSampleMap> archetype_fealt, const StatsBlendSettings& settings,
    std::string_view target, std::chrono::sys_days today, const Value& enabled,
    std::shared_ptr<runtime::DerivedResultCache> cache, const FealtListSource& fealt_lists) {
    // The constructor is private, so make_shared cannot reach it and the object is created with
    // new.
    std::shared_ptr<ExactDeckEstimator> estimator(new ExactDeckEstimator());
    estimator->target_ = target_group(target);
    estimator->settings_ = settings;
    estimator->global_enabled_ = source_enabled(enabled, "global_influence");
    // Replacing null by an empty map lets the vote lookup dereference both archetype maps without
    // a check.
    estimator->archetype_personal_ =
        archetype_personal ? std::move(archetype_personal) : std::make_shared<const ArchetypeEvidenceMap>();
    estimator->archetype_fealt_ =
        archetype_fealt ? std::move(archetype_fealt) : std::make_shared<const ArchetypeSampleMap>();
    // This has to come before the publication and evidence steps, which read the payload's counts
    // and the universe from it.
    estimator->stats_ = kept_stats_index(deck_snapshot, cache);
    const Value& counts = estimator->stats_->payload()["counts"];
    // Otherwise the publication stays null, and that null is what the pool builder receives.
    if (estimator->global_enabled_ && counts.size() > 0) {
        estimator->publication_ = publication_for(deck_snapshot, cache);
    }
    // When the fealt source is off, the callback is not called and a null map is passed in its
    // place.
    if (fealt_lists) {
        estimator->evidence_ = std::make_shared<const ExactDeckEvidenceIndex>(ExactDeckEvidenceIndex::with_fealt_lists(
            personal_records,
            source_enabled(enabled, "fealt_influence") ? fealt_lists(estimator->stats_->universe()) : nullptr,
            estimator->target_, today, enabled, estimator->stats_->universe()));
    } else {
        estimator->evidence_ = std::make_shared<const ExactDeckEvidenceIndex>(
            personal_records, fealt_records, estimator->target_, today, enabled, estimator->stats_->universe());
    }
    // The local cache pointer ends with this call, so a private cache is also stored in a member
    // that lives as long as the estimator.
    if (!cache) {
        estimator->private_cache_ = std::make_shared<runtime::DerivedResultCache>();
        cache = estimator->private_cache_;
    }
    // These inputs shape a vote but are not part of its selector, which holds just the identity
    // and the two names. A new setting that alters votes must be added here, or votes computed
    // under different values could share an entry.
    Value::Items dependencies{Value::of(estimator->stats_), Value::of(estimator->evidence_), Value::of(estimator->archetype_personal_),
         Value::of(estimator->archetype_fealt_), Value(estimator->target_),
         Value(static_cast<std::int64_t>(level_value(settings.global_influence))),
         Value(static_cast<std::int64_t>(level_value(settings.fealt_influence))),
         Value(static_cast<std::int64_t>(level_value(settings.personal_influence))),
         Value(estimator->global_enabled_)};
    estimator->votes_ =
        cache->make_namespace(std::string(EXACT_VOTE_NODE), EXACT_VOTE_BUDGET, std::move(dependencies));
    estimator->generation_ = cache->generation();
    return estimator;
}

ExactDeckEstimator::~ExactDeckEstimator() = default;

std::shared_ptr<const VotingPool> ExactDeckEstimator::pool(std::string_view identity, const MatchupPair& pair,
                                                           bool include_parent) const {
    // Nothing here keeps the pool. The vote method asks for one only after a cache miss, but
    // exact_matchup asks on each call while Global is on.
    return build_exact_deck_pool(*stats_, publication_.get(), identity, pair, target_, include_parent);
}

runtime::DerivedCacheKey ExactDeckEstimator::vote_key(std::string_view identity, std::string_view archetype,
                                                      std::string_view opponent) const {
    // The tuple must match the selector built in the vote method, in both order and name_key
    // mapping, or the key would name a different entry.
    return votes_->key(Value::tuple({Value(std::string(identity)), Value(name_key(archetype)),
                                     Value(name_key(opponent))}));
}

std::shared_ptr<const MatchupVote> ExactDeckEstimator::vote(std::string_view identity, std::string_view archetype,
                                                            std::string_view opponent) const {
    // Names are reduced to their keys first, so spellings with the same key share one cached vote
    // and find the same evidence.
    MatchupPair pair(name_key(archetype), name_key(opponent));
    const Value selector = Value::tuple({Value(std::string(identity)), Value(pair.first), Value(pair.second)});
    // A held value that is not a MatchupVote does not count as a hit, and the vote is computed
    // afresh.
    if (const auto held = votes_->read(selector, generation_)) {
        if (auto cached = held->value().object_as<MatchupVote>()) return cached;
    }
    const LocalEvidence* personal = nullptr;
    const MatchupSample* fealt = nullptr;
    // Evidence is nested by identity and then by pair. A miss at either level leaves the pointer
    // null.
    if (const auto* pairs = estimator_find_in(evidence_->personal(), identity)) personal = estimator_find_in(*pairs, pair);
    if (const auto* pairs = estimator_find_in(evidence_->shared(), identity)) fealt = estimator_find_in(*pairs, pair);
    const LocalEvidence* archetype_personal = estimator_find_in(*archetype_personal_, pair);
    const MatchupSample* archetype_fealt = estimator_find_in(*archetype_fealt_, pair);
    // Absent evidence becomes an empty source, so the calculation gets all four. Their order
    // matters: the list's own personal and fealt evidence, then the archetype's personal and fealt
    // evidence used for repair.
    const SourceEvidence own_personal(personal ? *personal : no_local_evidence());
    const SourceEvidence own_fealt(fealt ? *fealt : MatchupSample());
    const SourceEvidence repair_personal(archetype_personal ? *archetype_personal : no_local_evidence());
    const SourceEvidence repair_fealt(archetype_fealt ? *archetype_fealt : MatchupSample());
    // The pool includes the parent here, unlike the one in exact_matchup, so a vote may rest on
    // more than the list's own games.
    std::shared_ptr<const MatchupVote> result = calculate_exact_deck_vote(
        pool(identity, pair, true), {own_personal, own_fealt, repair_personal, repair_fealt}, settings_,
        global_enabled_, identity, archetype);
    (void)votes_->write(selector, Value::of(result), generation_);
    return result;
}

Value ExactDeckEstimator::exact_matchup(std::string_view identity, std::string_view archetype,
                                        std::string_view opponent) const {
    const MatchupPair pair(name_key(archetype), name_key(opponent));
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    if (global_enabled_) {
        // Leaving out the parent keeps its games from being counted as the list's own.
        const std::shared_ptr<const VotingPool> without_parent = pool(identity, pair, false);
        for (const VoterGroup& group : without_parent->groups()) {
            if (group.rank.empty()) continue;
            const auto available = static_cast<double>(group.available_matches);
            // Under the default rounding mode halves go to the even number: 5 matches at 0.5 give
            // 2.5, so 2 wins and 3 losses. Taking the losses as the remainder keeps the two adding
            // up to the available matches.
            const auto won = static_cast<std::int64_t>(std::nearbyint(available * group.opinion));
            wins += won;
            losses += group.available_matches - won;
        }
    }
    // Local games are added even when Global is off, so the result can then consist of them alone.
    if (const auto* pairs = estimator_find_in(evidence_->personal(), identity)) {
        if (const LocalEvidence* personal = estimator_find_in(*pairs, pair)) {
            wins += personal->wins();
            losses += personal->losses();
        }
    }
    if (const auto* pairs = estimator_find_in(evidence_->shared(), identity)) {
        if (const MatchupSample* fealt = estimator_find_in(*pairs, pair)) {
            wins += fealt->wins();
            losses += fealt->losses();
        }
    }
    const std::int64_t games = wins + losses;
    // With no games the win rate is null, which avoids a division by zero and keeps "no data"
    // apart from a rate of 0. Three wins and one loss give 0.75.
    return Value::map({{"wins", wins},
                       {"losses", losses},
                       {"games", games},
                       {"winrate", games > 0 ? Value(static_cast<double>(wins) / static_cast<double>(games))
                                             : Value()}});
}

std::vector<Value> archetype_variations(std::span<const Value> entries, std::string_view archetype_name) {
    const std::string wanted = name_key(archetype_name);
    std::vector<std::pair<std::string, Value>> matches;
    for (const Value& entry : entries) {
        // The key text is taken once per match, so the sort compares ready strings.
        if (archetype_key(entry["archetype_name"]) == wanted) matches.emplace_back(estimator_text_of(entry["key"]), entry);
    }
    // Entries with equal keys keep the order they were given in.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Value> result;
    result.reserve(matches.size());
    for (auto& match : matches) result.push_back(std::move(match.second));
    return result;
}

Value exact_recommendation(const Value& entry, const ExactDeckEstimator& estimator,
                           std::span<const Value> distribution, std::int64_t threshold) {
    const std::string identity = estimator_text_of(entry["deck_identity"]);
    const std::string archetype = estimator_text_of(entry["archetype_name"]);
    const Value& deck = entry["name"];
    Value::Items matchups;
    matchups.reserve(distribution.size());
    // The weights are used as given and not normalised, so the sum reads as a win rate only when
    // they add up to 1.
    ExactSum winrate_sum;
    ExactSum health_sum;
    for (const Value& row : distribution) {
        const Value& opponent = row["opponent"];
        const std::string opponent_name = estimator_text_of(opponent);
        const double weight = number_or_zero(row["weight"]);
        // The two results differ on purpose: the vote is the blended estimate, while the observed
        // map counts only the list's own games and can be empty where the vote still has an
        // opinion.
        const std::shared_ptr<const MatchupVote> vote = estimator.vote(identity, archetype, opponent_name);
        const Value observed = estimator.exact_matchup(identity, archetype, opponent_name);
        // Global games are left out here and added only to the raw match count, so "games" in the
        // row means personal plus fealt games.
        const std::int64_t local_games = vote->personal_games + vote->fealt_games;
        const Value estimate = Value::map(
            {{std::string(ESTIMATE_PROBABILITY), vote->opinion},
             {std::string(ESTIMATE_EVIDENCE_STRENGTH), vote->population},
             {std::string(ESTIMATE_RAW_MATCHES), vote->global_games + local_games},
             {std::string(ESTIMATE_SOURCE), std::string(stats_source_text(StatsSource::BLENDED))},
             {std::string(ESTIMATE_CONFIDENCE), vote->total_health},
             {std::string(ESTIMATE_DIAGNOSTICS),
              Value::map({{"recipe", std::string(DERAZAZ_RECIPE)},
                          {"derazaz", Value::of(vote)},
                          {"matchup", Value::map({{"my_archetype", archetype},
                                                  {"my_deck", deck},
                                                  {"opponent_archetype", opponent}})}})}});
        // The farm value is the weighted distance from an even matchup in points: weight 0.2 at
        // opinion 0.55 gives 100 x 0.2 x 0.05 = 1, and an opinion below 0.5 makes it negative.
        matchups.push_back(Value::map({{"opponent", opponent},
                                       {"weight", weight},
                                       {"winrate", vote->opinion},
                                       {"total_health", vote->total_health},
                                       {"coverage", vote->total_health},
                                       {"prior_only", vote->population == 0.0},
                                       {"population", vote->population},
                                       {"exact_matchup", observed},
                                       {"personal_games", vote->personal_games},
                                       {"group_games", vote->fealt_games},
                                       {"global_games", vote->global_games},
                                       {"games", local_games},
                                       {"farm_value", 100.0 * weight * (vote->opinion - 0.5)},
                                       {std::string(ESTIMATE_KEY), estimate}}));
        // Weights 0.6 and 0.4 with opinions 0.55 and 0.45 give 0.33 + 0.18 = 0.51, which becomes
        // an overall farm value of 1.
        winrate_sum.add(weight * vote->opinion);
        health_sum.add(weight * vote->total_health);
    }
    // An empty distribution yields a null win rate and farm value, so it is not mistaken for a
    // score of 0.
    const bool scored = !matchups.empty();
    const double score = winrate_sum.value();
    const double health = health_sum.value();
    // This must run before the result map is built, because the rows are moved into that map.
    const Value explanation = score_explanation(matchups);
    // The threshold is a percentage, so 60 asks for a health of 0.6. The 1e-12 allowance lets a
    // health that rounding left just under the limit still pass.
    return Value::map({{"deck", deck},
                       {"archetype", entry["archetype_name"]},
                       {"deck_identity", identity},
                       {"winrate", scored ? Value(score) : Value()},
                       {"total_health", health},
                       {"coverage", health},
                       {"risk", 1.0 - health},
                       {"risk_acceptance", threshold},
                       {"passes_risk", health + 1e-12 >= static_cast<double>(threshold) / 100.0},
                       {"farm_value", scored ? Value(100.0 * (score - 0.5)) : Value()},
                       {"matchups", Value::list(std::move(matchups))},
                       {"best", explanation["best"]},
                       {"worst", explanation["worst"]}});
}

}  // namespace lorvane::engine
