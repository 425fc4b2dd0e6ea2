/*
 * Turns a document of stored and published values into one advisor run, and that run into a plain
 * value that can be printed. The document is first mapped to build inputs; the builder then makes
 * a request from them and from the personal and fealt rows, and the calculator works on that
 * request. Builder and calculator share one cache made for the run. The final step reads the
 * calculated result, takes two flags from the request, and cuts native votes and rows down to
 * named fields.
 */
#include "engine/support/advisor_inputs.h"

#include <string>
#include <vector>

#include "engine/settings/client_settings.h"
#include "runtime/calculation/derived_cache.h"

namespace lorvane::test {
namespace {

namespace engine = lorvane::engine;

// An unset flag becomes null, which keeps it apart from false.
Value optional_bool(const std::optional<bool>& flag) { return flag ? Value(*flag) : Value(); }

// The vote's keys, after "pilot" and "opponent" when given.
Value vote_value(const engine::MatchupVote& vote, std::vector<Value::Entry> head = {}) {
    Value::Items groups;
    for (const engine::VoterGroup& group : vote.global_groups()) {
        groups.push_back(Value::map({{"count", group.count},
                                     {"opinion", group.opinion},
                                     {"health", group.health},
                                     {"rank", group.rank},
                                     {"window", group.window},
                                     {"available_matches", group.available_matches}}));
    }
    Value::Items warnings;
    for (const std::string& warning : vote.warnings()) warnings.emplace_back(warning);
    // The head entries go in first, so pilot and opponent lead a matrix vote; the default votes
    // pass no head and start with opinion.
    std::vector<Value::Entry> entries = std::move(head);
    const std::vector<Value::Entry> fields{
        {"opinion", vote.opinion},
        {"total_health", vote.total_health},
        {"population", vote.population},
        {"global_pop", vote.global_pop},
        {"personal_pop", vote.personal_pop},
        {"fealt_pop", vote.fealt_pop},
        {"global_opinion", vote.global_opinion},
        {"global_health", vote.global_health},
        {"global_presence", vote.global_presence},
        {"global_games", vote.global_games},
        {"global_wins", vote.global_wins},
        {"global_losses", vote.global_losses},
        {"personal_games", vote.personal_games},
        {"personal_wins", vote.personal_wins},
        {"personal_losses", vote.personal_losses},
        {"fealt_games", vote.fealt_games},
        {"fealt_wins", vote.fealt_wins},
        {"fealt_losses", vote.fealt_losses},
        {"repaired_citizens", vote.repaired_citizens},
        {"repair_budget", vote.repair_budget},
        {"mirror_health_override", optional_bool(vote.mirror_health_override)},
        {"global_groups", Value::list(std::move(groups))},
        {"warnings", Value::list(std::move(warnings))},
    };
    entries.insert(entries.end(), fields.begin(), fields.end());
    return Value::map(std::move(entries));
}

// Copies only the named fields, listed in the order of keys and not of the source row.
Value pick(const Value& map, std::initializer_list<const char*> keys) {
    std::vector<Value::Entry> entries;
    for (const char* key : keys) entries.emplace_back(key, map[key]);
    return Value::map(std::move(entries));
}

Value advisor_inputs_names_of(const Value& rows) {
    Value::Items names;
    for (const Value& row : rows.items()) names.push_back(row["opponent"]);
    return Value::list(std::move(names));
}

// Works as a fixed list of fields: one added to the calculator's rows stays out of the line until
// it is named here. The best and worst rows are cut to their opponent names.
Value ranking_value(const Value& row) {
    Value::Items matchups;
    for (const Value& matchup : row["matchups"].items()) {
        matchups.push_back(pick(matchup, {"opponent", "weight", "winrate", "total_health", "population", "games",
                                          "personal_games", "group_games", "global_games", "prior_only",
                                          "farm_value"}));
    }
    return Value::map({{"deck", row["deck"]},
                       {"winrate", row["winrate"]},
                       {"total_health", row["total_health"]},
                       {"risk", row["risk"]},
                       {"risk_acceptance", row["risk_acceptance"]},
                       {"passes_risk", row["passes_risk"]},
                       {"eligible", row["eligible"]},
                       {"farm_value", row["farm_value"]},
                       {"matchups", Value::list(std::move(matchups))},
                       {"best", advisor_inputs_names_of(row["best"])},
                       {"worst", advisor_inputs_names_of(row["worst"])}});
}

// Lets a loop run zero times over a missing or mistyped list. It returns a reference, so the empty
// list is static to outlive the call, and the argument has to live as long as the result is used.
const Value& sequence_or_empty(const Value& value) {
    static const Value empty = Value::list({});
    return value.is_sequence() ? value : empty;
}

}  // namespace

engine::BuildInputs advisor_build_inputs(const Value& document) {
    // Read through the validator, so a damaged recipe falls back to defaults just as a stored one
    // does in the client settings.
    const engine::RecipeConfiguration recipe = engine::ClientSettingsValidator::recipe(document["recipe"]);
    const Value& rank = document["rank_context"];
    const lorvane::publications::RankContext context = lorvane::publications::make_rank_context(
        rank["rank"].is_string() ? rank["rank"].as_string() : std::string(lorvane::publications::DEFAULT_RANK),
        rank["legend_position"], rank["preferred_floor"]);

    engine::BuildInputs inputs;
    inputs.user_id = document["user_id"];
    for (const Value& entry : sequence_or_empty(document["friends"]).items()) {
        // Other states do not count: with 2001 to 2005 accepted and 2006 pending, five ids are
        // passed on, in document order.
        if (entry["status"] == Value("accepted")) inputs.fealted_ids.push_back(entry["id"]);
    }
    const Value& global = document["global_snapshot"];
    // An absent or mistyped snapshot becomes an empty map, so the builder gets a map in either
    // case.
    inputs.global_snapshot = global.is_map() ? global : Value::map(std::vector<Value::Entry>{});
    inputs.context = context;
    inputs.settings = recipe.settings();
    inputs.enabled = recipe.enabled_sources();
    inputs.risk = recipe.risk_acceptance();
    inputs.global_target = recipe.global_target();
    inputs.phi = recipe.phi();
    inputs.patch_weight = recipe.patch_weight();
    inputs.patches = document["patches"];
    inputs.observer = document["observer"];
    // Without a text region or a number for now, the value BuildInputs starts with is left in
    // place.
    if (document["region"].is_string()) inputs.region = document["region"].as_string();
    if (document["now"].is_number()) inputs.now = document["now"].as_double();

    return inputs;
}

AdvisorRun run_advisor(const Value& document) {
    // Made anew on each call, so nothing derived from one document can serve another.
    auto cache = std::make_shared<runtime::DerivedResultCache>();
    engine::AdvisorInputBuilder builder(cache);
    engine::AdvisorCalculator calculator(cache);
    AdvisorRun run;
    run.request = builder.build(sequence_or_empty(document["personal"]), sequence_or_empty(document["fealt_records"]),
                                advisor_build_inputs(document));
    run.result = calculator.calculate(*run.request);
    return run;
}

// Expects a run that has been built and calculated, since it dereferences the request, the matrix
// and the two default votes.
Value advisor_line(const AdvisorRun& run) {
    const Value& result = run.result;
    const auto& request = run.request;
    Value::Items rankings;
    for (const Value& row : result["rankings"].items()) rankings.push_back(ranking_value(row));
    Value::Items top;
    for (const Value& row : result["top_rankings"].items()) top.push_back(row["deck"]);
    Value::Items distribution;
    for (const Value& row : result["distribution"].items()) distribution.push_back(pick(row, {"opponent", "weight"}));
    // The matrix sits in the result as a native object, not as a map, so it is unpacked and
    // written as a list, with the pilot and opponent from the key placed in front of the vote's
    // fields.
    const auto matrix = result["matchup_matrix"].object_as<engine::SparseMatchupEstimateIndex>();
    Value::Items votes;
    for (const auto& [pair, vote] : matrix->matrix) {
        votes.push_back(vote_value(*vote, {{"pilot", pair.first}, {"opponent", pair.second}}));
    }
    // legacy_global and global_used come from the request, the rest from the result. global_used
    // tells whether the request's global data holds anything.
    const Value out = Value::map({
        {"recipe", result["recipe"]},
        {"target_group", result["target_group"]},
        {"pool_size", result["pool_size"]},
        {"risk_acceptance", result["risk_acceptance"]},
        {"available_risk", result["available_risk"]},
        {"personal_games", result["personal_games"]},
        {"observer_games", result["observer_games"]},
        {"provisional_games", result["provisional_games"]},
        {"locally_identified_games", result["locally_identified_games"]},
        {"group_games", result["group_games"]},
        {"contributors", result["contributors"]},
        {"rejected_records", result["rejected_records"]},
        {"legacy_global", request->legacy_global},
        {"global_used", request->global_data.size() > 0},
        {"distribution", Value::list(std::move(distribution))},
        {"rankings", Value::list(std::move(rankings))},
        {"top_rankings", Value::list(std::move(top))},
        {"matrix", Value::list(std::move(votes))},
        {"default_matchup", vote_value(*result["default_matchup"].object_as<engine::MatchupVote>())},
        {"default_mirror_matchup", vote_value(*result["default_mirror_matchup"].object_as<engine::MatchupVote>())},
        {"archetypes", result["archetypes"]},
    });
    return out;
}

}  // namespace lorvane::test
