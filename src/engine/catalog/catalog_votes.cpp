/*
 * Finds a vote for one selected entry against each opponent and returns the votes keyed by the
 * opponent's key. The inputs are first gathered into a query, which replaces unusable lists with
 * empty ones; the lookup then follows either the exact estimator or the matrix, never both.
 * Missing inputs give fewer votes or none. Two converters at the end carry the result through a
 * single map value and back, and the recorded rows are fetched independently of all this.
 */
#include "engine/catalog/catalog_votes.h"

#include <memory>
#include <utility>
#include <vector>

#include "base/text.h"
#include "engine/estimation/evidence_selection.h"
#include "engine/voting/exact_deck_estimator.h"
#include "engine/voting/matchup_estimate_index.h"

namespace lorvane::engine {

namespace {

std::string catalog_votes_text(const Value& value) {
    if (value.is_null()) return {};
    return value.is_string() ? value.as_string() : text_form(value);
}

// The static empty list lets this return a reference in both cases. Otherwise the reference points
// into the argument, which must outlive its use.
const Value::Items& catalog_votes_items(const Value& value) {
    static const Value::Items none;
    return value.is_sequence() ? value.items() : none;
}

Value catalog_vote_map(const std::shared_ptr<const MatchupVote>& vote) {
    return vote ? vote->to_value() : Value();
}

}  // namespace

CatalogRecordedResults catalog_recorded_results(const Value& snapshot, std::string_view rank_key,
                                                std::string_view window_key) {
    return {global_matchups(snapshot, rank_key, window_key), global_deck_matchups(snapshot, rank_key, window_key)};
}

// The fields are filled by position, so this order must match the struct. Swapping two of the
// Value arguments would still compile.
CatalogRecipeQuery catalog_recipe_query(const Value& selected, const Value& newest_entries, const Value& opponents,
                                        const Value& matrix, const Value& default_vote, const Value& mirror_vote) {
    return {selected,
            newest_entries.is_sequence() ? newest_entries : Value::list({}),
            opponents.is_sequence() ? opponents : Value::list({}),
            matrix,
            default_vote,
            mirror_vote};
}

std::map<std::string, Value> catalog_recipe_votes(const CatalogRecipeQuery& query, const Value& exact_estimator) {
    std::map<std::string, Value> votes;
    const Value& selected = query.selected;
    if (!selected.is_map()) return votes;
    const Value::Items& opponents = catalog_votes_items(query.opponents);

    if (catalog_votes_text(selected["kind"]) == "exact") {
        const auto estimator = exact_estimator.object_as<ExactDeckEstimator>();
        // Without an estimator the result stays empty; an exact entry does not fall back to the
        // matrix.
        if (!estimator) return votes;
        const std::string identity = catalog_votes_text(selected["deck_identity"]);
        const std::string archetype = is_empty_value(selected["archetype_name"])
                                          ? catalog_votes_text(selected["name"])
                                          : catalog_votes_text(selected["archetype_name"]);
        for (const Value& opponent : opponents) {
            Value vote = catalog_vote_map(estimator->vote(identity, archetype, catalog_votes_text(opponent["name"])));
            // For opponents sharing a key, the last one with a vote wins.
            if (!vote.is_null()) votes[catalog_votes_text(opponent["key"])] = std::move(vote);
        }
        return votes;
    }

    const Value* newest = nullptr;
    for (const Value& entry : catalog_votes_items(query.entries)) {
        if (entry["key"] == selected["key"]) {
            newest = &entry;
            break;
        }
    }
    if (newest == nullptr) return votes;
    const auto matrix = query.matrix.object_as<SparseMatchupEstimateIndex>();
    const auto fallback = query.default_vote.object_as<MatchupVote>();
    const auto mirror = query.mirror_vote.object_as<MatchupVote>();
    // The name comes from the newest entry, not the selected one, so an entry renamed under the
    // same key is looked up by its newest name.
    const std::string pilot = archetype_key((*newest)["name"]);
    for (const Value& opponent : opponents) {
        const std::string against = archetype_key(opponent["name"]);
        std::shared_ptr<const MatchupVote> vote;
        if (matrix) {
            const auto found = matrix->matrix.find({pilot, against});
            if (found != matrix->matrix.end()) vote = found->second;
        }
        // With only the pair (a, b) in the matrix, pilot a gets the matrix vote against b, the
        // mirror vote against a and the default against c. Without a mirror vote, a against a also
        // takes the default.
        if (!vote) vote = pilot == against && mirror ? mirror : fallback;
        if (vote) votes[catalog_votes_text(opponent["key"])] = catalog_vote_map(vote);
    }
    return votes;
}

// Entries come out in key order, not opponent order.
Value catalog_votes_value(const std::map<std::string, Value>& votes) {
    std::vector<Value::Entry> entries;
    entries.reserve(votes.size());
    for (const auto& [key, vote] : votes) entries.emplace_back(key, vote);
    return Value::map(std::move(entries));
}

std::map<std::string, Value> catalog_votes_of(const Value& value) {
    std::map<std::string, Value> votes;
    if (!value.is_map()) return votes;
    for (const auto& [key, vote] : value.as_map()) votes.emplace(key, vote);
    return votes;
}

}  // namespace lorvane::engine
