#pragma once

// The dossier's votes of the catalog book without the Global background
// engine: the recorded Global rows of a rank and window, and the recipe
// votes of the Advisor's matrix or exact estimator for the selected entry
// against the newest edition's opponents.

#include <map>
#include <string>
#include <string_view>

#include "base/value.h"
#include "engine/catalog/recorded_results.h"

namespace lorvane::engine {

struct CatalogRecordedResults {
    // The Global archetype pairs of the rank (higher ranks included) and window.
    ResultRows rows;
    // The published exact lists' rows.
    ExactListResults exact;
};

// global_matchups and global_deck_matchups of the snapshot (their errors
// unchanged for keys outside the tables).
[[nodiscard]] CatalogRecordedResults catalog_recorded_results(const Value& snapshot, std::string_view rank_key,
                                                              std::string_view window_key);

// The frozen inputs of one recipe vote calculation.
struct CatalogRecipeQuery {
    // The shown entry, null for none.
    Value selected;
    // The newest edition's archetype entries.
    Value entries = Value::list({});
    // The dossier's opponent entries.
    Value opponents = Value::list({});
    // The Advisor's sparse matrix and its neutral and mirror votes (objects,
    // null when absent).
    Value matrix;
    Value default_vote;
    Value mirror_vote;
};

[[nodiscard]] CatalogRecipeQuery catalog_recipe_query(const Value& selected, const Value& newest_entries,
                                                      const Value& opponents, const Value& matrix,
                                                      const Value& default_vote, const Value& mirror_vote);

// Opponent key → the vote's map (opponents without a vote are left out). An exact selected entry takes the exact
// estimator's vote (an ExactDeckEstimator object; nothing without one) for
// its deck identity, archetype and the opponent's name; any other the
// matrix's vote of (the newest edition's entry of the selected key, the
// opponent), names compared by archetype key, falling back to the mirror
// vote for the same name and else the default vote. Nothing when nothing is
// selected or the newest edition has no entry of that key.
[[nodiscard]] std::map<std::string, Value> catalog_recipe_votes(const CatalogRecipeQuery& query,
                                                                const Value& exact_estimator);

// The votes as one map value (for a calculation result).
[[nodiscard]] Value catalog_votes_value(const std::map<std::string, Value>& votes);
[[nodiscard]] std::map<std::string, Value> catalog_votes_of(const Value& value);

}  // namespace lorvane::engine
