#include "engine/advisor/recommendation.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "account/published/stats_artifact_decoder.h"
#include "base/error.h"
#include "base/exact_sum.h"
#include "base/text.h"
#include "cards/classifier/classification_evidence.h"
#include "contract/clock.h"
#include "engine/estimation/evidence_health.h"
#include "engine/estimation/recipe.h"
#include "engine/voting/presentation.h"
#include "engine/voting/voting_publication.h"
#include "store/records/domain.h"

namespace lorvane::engine {
namespace {

bool recommendation_is_filled_map(const Value& value) { return value.is_map() && value.size() > 0; }

bool recommendation_has_voting(const Value& snapshot) {
    const Value* voting = snapshot.find("voting");
    return voting != nullptr && !voting->is_null();
}

Value recommendation_empty_map() { return Value::map(std::vector<Value::Entry>{}); }

// The text a record shows for a name.
std::string display_text(const Value& value) {
    if (value.is_string()) return value.as_string();
    if (value.is_null()) return {};
    return text_form(value);
}

std::int64_t record_games(const Value& record) {
    const std::optional<std::int64_t> wins = read_int(record["wins"]);
    const std::optional<std::int64_t> losses = read_int(record["losses"]);
    return wins.value_or(0) + losses.value_or(0);
}

const std::string& display_of(const DisplayNames& names, const std::string& key) {
    const auto found = names.find(key);
    return found != names.end() ? found->second : key;
}

bool is_score(const Value& value) { return value.is_number(); }

}  // namespace

double balanced_phi() noexcept { return find_recency_profile(DEFAULT_RECENCY_PROFILE)->phi(); }

std::chrono::sys_days local_calendar_date(double epoch_seconds) {
    const date::sys_days day{account::local_date(epoch_seconds)};
    return std::chrono::sys_days{day.time_since_epoch()};
}

std::int64_t risk_threshold(std::optional<std::int64_t> risk) {
    const std::int64_t threshold = risk.value_or(0);
    if (std::find(RISK_ACCEPTANCES.begin(), RISK_ACCEPTANCES.end(), threshold) == RISK_ACCEPTANCES.end()) {
        throw ValueError(std::string(INVALID_RISK));
    }
    return threshold;
}

Value score_deck(std::string_view archetype, const ScoreContext& context) {
    const std::string key(archetype);
    const std::string& deck = display_of(context.names, key);
    Value::Items matchups;
    matchups.reserve(context.weights.size());
    ExactSum score;
    ExactSum health;
    bool evidence = false;
    const Value deck_value(deck);
    std::pair<std::string, std::string> pair{key, std::string()};
    const bool named = context.opponent_names.size() == context.weights.size();
    for (std::size_t at = 0; at < context.weights.size(); ++at) {
        const auto& [opponent, encounter] = context.weights[at];
        pair.second = opponent;
        const std::shared_ptr<const MatchupVote>& vote = context.matrix.lookup(pair);
        const double weight = context.total == 0.0 ? 0.0 : encounter / context.total;
        const Value opponent_name = named ? context.opponent_names[at] : Value(display_of(context.names, opponent));
        const bool prior_only = vote->population == 0.0;
        if (weight > 0.0 && !prior_only) evidence = true;
        score.add(weight * vote->opinion);
        health.add(weight * vote->total_health);
        // Built in place (an initializer list would copy every entry).
        std::vector<Value::Entry> row;
        row.reserve(13);
        row.emplace_back("opponent", opponent_name);
        row.emplace_back("weight", weight);
        row.emplace_back("winrate", vote->opinion);
        row.emplace_back("total_health", vote->total_health);
        row.emplace_back("coverage", vote->total_health);
        row.emplace_back("games", vote->personal_games + vote->fealt_games);
        row.emplace_back("personal_games", vote->personal_games);
        row.emplace_back("group_games", vote->fealt_games);
        row.emplace_back("global_games", vote->global_games);
        row.emplace_back("population", vote->population);
        row.emplace_back("prior_only", prior_only);
        row.emplace_back("farm_value", 100.0 * weight * (vote->opinion - 0.5));
        row.emplace_back("estimate",
                         matchup_explanation(vote, deck_value, opponent_name, context.fetch_errors, context.target));
        matchups.push_back(Value::map(std::move(row)));
    }
    const bool scored = !matchups.empty();
    const double total_score = score.value();
    const double total_health = health.value();
    const bool passes = total_health + RISK_TOLERANCE >= static_cast<double>(context.threshold) / 100.0;
    const Value explanation = score_explanation(matchups);
    return Value::map({
        {"deck", deck},
        {"winrate", scored ? Value(total_score) : Value()},
        {"coverage", total_health},
        {"total_health", total_health},
        {"risk", 1.0 - total_health},
        {"risk_acceptance", context.threshold},
        {"passes_risk", passes},
        {"eligible", scored && evidence && passes},
        {"farm_value", scored ? Value(100.0 * (total_score - 0.5)) : Value()},
        {"matchups", Value::list(std::move(matchups))},
        {"best", explanation["best"]},
        {"worst", explanation["worst"]},
    });
}

std::vector<Value> rank_recommendations(std::vector<Value> rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const Value& a, const Value& b) {
        const Value& sa = a["winrate"];
        const Value& sb = b["winrate"];
        const bool ha = is_score(sa);
        const bool hb = is_score(sb);
        if (ha != hb) return ha;
        if (ha && sa.as_double() != sb.as_double()) return sa.as_double() > sb.as_double();
        return display_text(a["deck"]) < display_text(b["deck"]);
    });
    return rows;
}

std::vector<Value> top_recommendations(std::span<const Value> rows) {
    std::vector<Value> top;
    for (const Value& row : rows) {
        if (top.size() >= TOP_RECOMMENDATIONS) break;
        if (row["eligible"].is_bool() && row["eligible"].as_bool()) top.push_back(row);
    }
    return top;
}

AdvisorResult recommend_archetypes(std::span<const Value> personal, std::span<const Value> fealt,
                                   const RecommendInputs& inputs) {
    // 1. Threshold and recency.
    const std::int64_t threshold = risk_threshold(inputs.risk);
    if (!(inputs.phi > 0.0 && inputs.phi <= 1.0)) throw ValueError(std::string(INVALID_RECENCY_SETTINGS));
    const bool global_on = inputs.enabled[0];
    const bool fealt_on = inputs.enabled[1];
    const bool personal_on = inputs.enabled[2];

    // 2. The instant and the day.
    double now = 0;
    if (inputs.now) {
        now = *inputs.now;
    } else if (inputs.today) {
        now = static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(
                                      inputs.today->time_since_epoch())
                                      .count());
    } else {
        now = contract::SYSTEM_CLOCK.wall_time();
    }
    const std::chrono::sys_days today = inputs.today ? *inputs.today : local_calendar_date(now);

    // 3-4. Evidence of both sources.
    DirectedEvidence own = aggregate_history(personal, inputs.current_user, inputs.fealted_ids,
                                             EvidenceSource::personal, inputs.format, today);
    DirectedEvidence shared = aggregate_history(fealt, inputs.current_user, inputs.fealted_ids,
                                                EvidenceSource::fealt, inputs.format, today);
    const std::int64_t rejected = own.rejected + shared.rejected;
    if (!fealt_on) {
        shared.samples.clear();
        shared.accepted.clear();
    }

    // 5. Which Global snapshot may speak.
    const Value deck_snapshot = inputs.deck_snapshot ? *inputs.deck_snapshot : inputs.global_snapshot;
    Value snapshot = recommendation_is_filled_map(inputs.global_snapshot) ? inputs.global_snapshot : recommendation_empty_map();
    if (!global_on) snapshot = recommendation_empty_map();
    if (recommendation_is_filled_map(snapshot)) {
        const Value& format = snapshot["format"];
        if (!(format.is_string() && format.as_string() == inputs.format) ||
            (!recommendation_has_voting(snapshot) && !(snapshot["context"] == inputs.context.to_dict()))) {
            snapshot = recommendation_empty_map();
        }
    }
    const bool voting = recommendation_is_filled_map(snapshot) && recommendation_has_voting(snapshot);

    // 6. Target.
    const std::string_view target =
        target_group(inputs.global_target ? std::string_view(*inputs.global_target) : inputs.context.first_bucket());
    const Value target_value{target};

    // 7. Personal evidence.
    std::map<MatchupPair, LocalEvidence> personal_evidence;
    if (personal_on) personal_evidence = local_evidence(own.accepted, target, today);

    // 8. Names and pools.
    DisplayNames names;
    std::map<KeyPair, std::shared_ptr<const VotingPool>> pools;
    if (voting) {
        const std::shared_ptr<const VotingPublication> publication = publication_for(snapshot, inputs.cache);
        std::map<std::int64_t, std::string> keys;
        for (const auto& [index, name] : publication->names()) {
            std::string key = archetype_key(Value(name));
            names.emplace(key, name);  // the lowest index names the key
            keys.emplace(index, std::move(key));
        }
        const std::shared_ptr<const PoolBatch> batch = publication->pools(target, RECOMMENDATION_POOL_SIZE);
        for (const auto& [pair, pool] : batch->pools) {  // sorted by (pilot, opponent) index
            const auto pilot = keys.find(pair.pilot);
            const auto opponent = keys.find(pair.opponent);
            if (pilot == keys.end() || opponent == keys.end()) continue;
            pools.emplace(KeyPair{pilot->second, opponent->second}, pool);  // the first stands
        }
    }
    ArchetypeKeys key_of;
    const auto name_record = [&](const Value& record) {
        for (const char* field : {"deck", "opponent"}) {
            const Value& name = record[field];
            std::string key = key_of(name);
            if (!key.empty()) names.insert_or_assign(std::move(key), display_text(name));
        }
    };
    for (const Value& record : own.accepted) name_record(record);
    for (const Value& record : shared.accepted) name_record(record);
    std::vector<std::string> catalog;
    catalog.reserve(names.size());
    for (const auto& [key, name] : names) catalog.push_back(key);

    // 9. Opponent mix.
    const Value& patch_source = inputs.patches.is_sequence() ? inputs.patches : deck_snapshot["patch_milestones"];
    std::span<const Value> patches;
    if (patch_source.is_sequence()) patches = patch_source.items();
    const EncounterMemory memory =
        encounter_memory(own.accepted, inputs.phi, inputs.observer, observer_rank(inputs.context), inputs.region, now,
                         patches, inputs.patch_weight);
    const EncounterWeights weights = advisor_encounters(memory.encounters);
    for (const auto& [key, name] : memory.names) names.insert_or_assign(key, name);
    ExactSum total_sum;
    for (const auto& [key, weight] : weights) total_sum.add(weight);
    const double total = total_sum.value();
    Value::Items distribution;
    for (const OpponentShare& share : opponent_distribution(weights, names)) distribution.push_back(share.to_dict());

    // 10. Matrix.
    auto matrix = std::make_shared<const SparseMatchupEstimateIndex>(build_matchup_estimate_index(
        personal_evidence, shared.samples, pools, inputs.settings, global_on, catalog));

    // 11. Candidates, scored and ranked.
    std::set<std::string> candidates;
    for (const auto& [pair, vote] : matrix->matrix) candidates.insert(pair.first);
    if (voting) candidates.insert(catalog.begin(), catalog.end());
    const Value& errors_source = snapshot["errors"];
    const Value fetch_errors = errors_source.is_sequence() ? errors_source : Value::list({});
    std::vector<Value> opponent_names;
    opponent_names.reserve(weights.size());
    for (const auto& [opponent, weight] : weights) opponent_names.emplace_back(display_of(names, opponent));
    const ScoreContext scoring{weights, total, names, *matrix, threshold, fetch_errors, target_value, opponent_names};
    std::vector<Value> rows;
    rows.reserve(candidates.size());
    for (const std::string& candidate : candidates) rows.push_back(score_deck(candidate, scoring));
    rows = rank_recommendations(std::move(rows));

    // 12. Exact lists.
    auto archetype_personal = std::make_shared<const ArchetypeEvidenceMap>(personal_evidence);
    auto archetype_fealt = std::make_shared<const ArchetypeSampleMap>(shared.samples);
    std::shared_ptr<const ExactDeckEstimator> estimator = ExactDeckEstimator::create(
        deck_snapshot, own.accepted, shared.accepted, std::move(archetype_personal), std::move(archetype_fealt),
        inputs.settings, target, today, enabled_map(inputs.enabled), inputs.cache);

    // Counts.
    std::int64_t provisional = 0;
    std::int64_t locally_identified = 0;
    for (const Value& record : own.accepted) {
        // Only a capture that the server did not classify can be classified
        // here; the full rule folds both labels, so pass over the rest first.
        if (record["source"] != Value(cards::SOURCE_MASK_V2) || !is_empty_value(record["server_classified"])) continue;
        const std::optional<std::string> evidence = store::classification_evidence(record);
        if (!evidence) continue;
        if (*evidence == "provisional") provisional += record_games(record);
        if (*evidence == "local") locally_identified += record_games(record);
    }
    std::int64_t group_games = 0;
    std::vector<Value> authors;
    for (const Value& record : shared.accepted) {
        group_games += record_games(record);
        const Value& author = record["author_id"];
        if (std::find(authors.begin(), authors.end(), author) == authors.end()) authors.push_back(author);
    }
    std::set<std::string> archetypes;
    for (const auto& [key, name] : names) archetypes.insert(name);
    Value::Items archetype_names(archetypes.begin(), archetypes.end());
    const Value& deck_voting = deck_snapshot["voting"];

    Value map = Value::map({
        {"rankings", Value::list(std::move(rows))},
        {"risk_acceptance", threshold},
        {"distribution", Value::list(std::move(distribution))},
        {"personal_games", memory.personal_games},
        {"observer_games", memory.observer_games},
        {"provisional_games", provisional},
        {"locally_identified_games", locally_identified},
        {"group_games", group_games},
        {"contributors", static_cast<std::int64_t>(authors.size())},
        {"rejected_records", rejected},
        {"matchup_matrix", Value::of(matrix)},
        {"default_matchup", Value::of(matrix->neutral)},
        {"default_mirror_matchup", Value::of(matrix->neutral_mirror)},
        {"archetypes", Value::list(std::move(archetype_names))},
        {"matrix_semantics", std::string(MATRIX_SEMANTICS)},
        {"target_group", target_value},
        {"recipe", std::string(RECIPE_NAME)},
        {"pool_size", RECOMMENDATION_POOL_SIZE},
        {"published_deck_catalog", deck_voting.is_map() ? deck_voting : recommendation_empty_map()},
        {"exact_deck_estimator", Value::of(estimator)},
    });
    return {std::move(map), std::move(estimator)};
}

}  // namespace lorvane::engine
