/*
 * Scores the decks of a recommendation result against a risk threshold and lets later queries run
 * on the estimator behind that result. A calculation takes the recipe's result from the cache or
 * runs the recipe, judges its rows at the risk, and swaps the estimator for a numbered ticket. The
 * caller then accepts that ticket as the published one and passes it back to score deck variations
 * or gather votes. An epoch counter and the cache generation, both read before the recipe starts,
 * tie its output to the state it began from. Invalidation moves the epoch, so late output is not
 * kept.
 */
#include "engine/advisor/advisor_calculator.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "base/error.h"
#include "base/text.h"
#include "cards/decks/deck_legality.h"
#include "engine/estimation/evidence_selection.h"
#include "engine/estimation/recipe.h"
#include "engine/voting/best_against.h"
#include "engine/voting/exact_deck_estimator.h"
#include "runtime/calculation/derived_cache.h"

namespace lorvane::engine {
namespace {

bool has_score(const Value& row) { return row["winrate"].is_number(); }

// A "total_health" that is present but not a number falls through to "coverage", and a row with
// neither counts as 0.
double row_health(const Value& row) {
    if (const Value* health = row.find("total_health"); health != nullptr && health->is_number()) {
        return health->as_double();
    }
    if (const Value* coverage = row.find("coverage"); coverage != nullptr && coverage->is_number()) {
        return coverage->as_double();
    }
    return 0.0;
}

// A matchup weighing above 0 that is not prior-only (a missing flag counts
// as prior-only).
bool has_evidence(const Value& row) {
    const Value& matchups = row["matchups"];
    if (!matchups.is_sequence()) return false;
    for (const Value& matchup : matchups.items()) {
        const Value& weight = matchup["weight"];
        const Value* prior_only = matchup.find("prior_only");
        const bool prior = prior_only == nullptr || !prior_only->is_bool() || prior_only->as_bool();
        if (weight.is_number() && weight.as_double() > 0.0 && !prior) return true;
    }
    return false;
}

// The map with the entries replaced (in place) or appended.
Value with_entries(const Value& map, std::vector<Value::Entry> changes) {
    std::vector<Value::Entry> entries;
    if (map.is_map()) {
        entries.reserve(map.size() + changes.size());
        for (const auto& [key, value] : map.as_map()) entries.emplace_back(key, value);
    }
    for (auto& [key, value] : changes) {
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&key = key](const Value::Entry& entry) { return entry.first == key; });
        if (found != entries.end()) {
            found->second = std::move(value);
        } else {
            entries.emplace_back(std::move(key), std::move(value));
        }
    }
    return Value::map(std::move(entries));
}

Value optional_int(const std::optional<std::int64_t>& value) { return value ? Value(*value) : Value(); }

}  // namespace

std::string update_failed_status(std::string_view error) {
    std::string status(UPDATE_FAILED_PREFIX);
    status += error;
    return status;
}

std::int64_t available_risk(std::span<const Value> rankings) {
    double best = 0.0;
    for (const Value& row : rankings) {
        if (!has_score(row)) continue;
        // A row with no "matchups" key still counts towards the level here, while
        // apply_risk_policy marks it ineligible because has_evidence finds nothing in it.
        if (row.contains("matchups") && !has_evidence(row)) continue;
        best = std::max(best, row_health(row));
    }
    // Rounds down to steps of 20: a best health of 0.57 gives floor(2.85) = 2, so 40. The
    // tolerance keeps a value that rounding left a hair under a step, such as 0.6, on that step
    // (3, so 60). The cap holds a health above 1 at 100.
    const auto level = static_cast<std::int64_t>(std::floor((best + RISK_TOLERANCE) * 5.0));
    return std::min<std::int64_t>(5, level) * 20;
}

Value apply_risk_policy(const Value& result, std::int64_t risk) {
    const Value& rankings = result["rankings"];
    const std::span<const Value> rows =
        rankings.is_sequence() ? std::span<const Value>(rankings.items()) : std::span<const Value>();
    const std::int64_t available = available_risk(rows);
    // The request is lowered to what the rows can reach: risk 80 with 60 available is judged at
    // 60.
    const std::int64_t applied = std::min(risk, available);
    Value::Items judged;
    judged.reserve(rows.size());
    for (const Value& row : rows) {
        // The same tolerance as in available_risk, so the row whose health set the level also
        // passes at it.
        const bool passes = row_health(row) + RISK_TOLERANCE >= static_cast<double>(applied) / 100.0;
        // Passing the risk alone is not enough: a healthy row without a score or without evidence
        // has passes_risk true and eligible false.
        const bool eligible = has_score(row) && has_evidence(row) && passes;
        judged.push_back(with_entries(row, {{"risk_acceptance", applied}, {"passes_risk", passes}, {"eligible", eligible}}));
    }
    // Must run before the next statement, which moves the judged rows into the result and leaves
    // this list without them.
    Value::Items top = top_recommendations(judged);
    return with_entries(result, {{"rankings", Value::list(std::move(judged))},
                                 {"risk_acceptance", applied},
                                 {"available_risk", available},
                                 {"top_rankings", Value::list(std::move(top))}});
}

// Filtering can remove the healthiest rows, so the level is worked out again from those that stay.
// With an applied risk of 60 and a best remaining health of 0.45, available becomes 40 and the
// rows are judged at 40.
Value apply_playable_policy(const Value& result, const Value& registry, const DeckResolver& resolve) {
    const Value* display = registry.find("classifier_display");
    if (display == nullptr || display->is_null()) return result;
    std::string format = "Standard";
    if (registry["format"].is_string() && !registry["format"].as_string().empty()) {
        format = registry["format"].as_string();
    } else if (registry["format_type"].is_string() && !registry["format_type"].as_string().empty()) {
        format = registry["format_type"].as_string();
    }
    Value::Items kept;
    const Value& rankings = result["rankings"];
    if (rankings.is_sequence()) {
        for (const Value& row : rankings.items()) {
            const Value& deck = row["deck"];
            // An empty resolver keeps no row, since no deck can then be shown to be playable.
            if (!deck.is_string() || !resolve) continue;
            const Value visual = resolve(deck.as_string());
            const Value& cards = visual["cards"];
            if (!cards.is_sequence() || cards.size() == 0) continue;
            if (!cards::banned_cards(cards, format).empty()) continue;
            kept.push_back(row);
        }
    }
    const Value& risk = result["risk_acceptance"];
    // This is the risk already applied to the result, not the one first requested, so a second
    // pass can lower the threshold but not raise it above the first.
    const std::int64_t threshold = risk.is_int() ? risk.as_int() : 0;
    return apply_risk_policy(with_entries(result, {{"rankings", Value::list(std::move(kept))}}), threshold);
}

// The namespaces are made from cache_, not from the parameter, which may be null or moved from.
// This relies on cache_ being declared before them in the class, because members are initialised
// in declaration order.
AdvisorCalculator::AdvisorCalculator(std::shared_ptr<runtime::DerivedResultCache> cache, Recipe recipe)
    : cache_(cache ? std::move(cache) : std::make_shared<runtime::DerivedResultCache>()),
      recipe_(std::move(recipe)),
      recipes_(cache_->make_namespace(std::string(RECIPE_NODE), RECIPE_BUDGET)),
      estimators_(cache_->make_namespace(std::string(EXACT_SERVICE_NODE), EXACT_SERVICE_BUDGET)) {}

AdvisorCalculator::~AdvisorCalculator() = default;

Value AdvisorCalculator::calculate(const AdvisorRequest& request) {
    // Held to the end, so recipes run one at a time. The cache mutex is taken only for short
    // steps, never while the recipe runs.
    std::lock_guard calculation(calculation_mutex_);
    // A cached result was computed for another risk: check this one first.
    const std::int64_t risk = risk_threshold(request.parameters.risk);

    // 1. What the cache holds for the key now.
    std::int64_t epoch = 0;
    std::int64_t generation = 0;
    runtime::DerivedResultCache::Result held;
    {
        // Epoch, generation and held result are read under one lock, so invalidate cannot fall
        // between them and pair an old result with a new epoch.
        std::lock_guard lock(cache_mutex_);
        epoch = epoch_;
        generation = cache_->generation();
        held = recipes_->read(request.calculation_key, generation);
    }

    // 2. The recipe's result.
    Value result;
    if (held) {
        result = held->value();
    } else {
        // The request is const, so the cache and the shared list are added to a copy. The input
        // model below is built from the request's own parameters.
        RecommendInputs parameters = request.parameters;
        parameters.cache = cache_;
        parameters.fealt_list = request.shared;
        const std::span<const Value> personal =
            request.personal.is_sequence() ? std::span<const Value>(request.personal.items()) : std::span<const Value>();
        const std::span<const Value> shared =
            request.shared.is_sequence() ? std::span<const Value>(request.shared.items()) : std::span<const Value>();
        // When the recipe throws, the write below is not reached and the next call with the same
        // key runs it again.
        result = recipe_(personal, shared, parameters).map;
        std::lock_guard lock(cache_mutex_);
        // If invalidate ran during the recipe, the epoch differs: the caller still gets this
        // result, but it is not stored.
        if (epoch_ == epoch) recipes_->write(request.calculation_key, result, generation);
    }

    // 3-4. Risk policy, then the estimator under a ticket.
    const Value prepared = apply_risk_policy(result, risk);
    // Uses the epoch and generation from the start of the call, not the current ones, so an
    // estimator from before an invalidation gets no ticket.
    const std::optional<std::int64_t> ticket = register_estimator(prepared["exact_deck_estimator"], epoch, generation);

    // 5. Provenance and the input model.
    const RecommendInputs& parameters = request.parameters;
    const Value input_model = Value::map({
        {"global_data", request.global_data},
        {"catalog_personal", request.catalog_personal},
        {"catalog_shared", request.catalog_shared},
        {"fealted_ids", Value::list(parameters.fealted_ids)},
        {"enabled", enabled_map(parameters.enabled)},
        {"settings", parameters.settings.to_dict()},
        {"detected_target", parameters.context.first_bucket()},
        {"legacy_global", request.legacy_global},
        {"publication", request.catalog_snapshot},
    });
    std::vector<Value::Entry> entries;
    entries.reserve(prepared.size() + 6);
    for (const auto& [key, value] : prepared.as_map()) {
        if (key != "exact_deck_estimator") entries.emplace_back(key, value);
    }
    entries.emplace_back("_exact_query_id", optional_int(ticket));
    entries.emplace_back("_history_stamp", request.history_stamp);
    entries.emplace_back("_recipe_revision", optional_int(request.recipe_revision));
    // The versions are copied into an object the result owns, so they outlive the request.
    entries.emplace_back("_input_versions",
                         request.input_versions
                             ? Value::of(std::make_shared<const runtime::DataVersionVector>(*request.input_versions))
                             : Value());
    entries.emplace_back("_valid_until", request.valid_until ? Value(*request.valid_until) : Value());
    entries.emplace_back("_input_model", input_model);
    // 6.
    return Value::map(std::move(entries));
}

// Callers hold the cache mutex. The published ticket is skipped because the result on screen still
// queries it. Returning straight after the erase means the selectors are not walked further once
// one is gone.
void AdvisorCalculator::drop_oldest_unpublished() {
    for (const Value& selector : estimators_->selectors()) {
        if (published_ && selector.is_int() && selector.as_int() == *published_) continue;
        estimators_->erase(selector);
        return;
    }
}

std::optional<std::int64_t> AdvisorCalculator::register_estimator(const Value& estimator, std::int64_t epoch,
                                                                  std::int64_t generation) {
    if (estimator.is_null()) return std::nullopt;
    std::lock_guard lock(cache_mutex_);
    return cache_->edit([&]() -> std::optional<std::int64_t> {
        // No ticket when the state moved on since the calculation began; the result then carries a
        // null "_exact_query_id".
        if (epoch_ != epoch || cache_->generation() != generation) return std::nullopt;
        for (const auto& [selector, value] : estimators_->items()) {
            // A repeated calculation served from the cache brings the same estimator, which keeps
            // its ticket and becomes the newest instead of taking a second slot.
            if (value.same(estimator)) {
                estimators_->move_to_end(selector);
                return selector.as_int();
            }
        }
        // Room is made before the write. With 4, 5 and 6 held and 4 published, 5 is dropped and
        // the new ticket 7 leaves 4, 6 and 7.
        if (static_cast<std::int64_t>(estimators_->size()) >= EXACT_SERVICE_BUDGET) drop_oldest_unpublished();
        // Numbers only go up, and invalidate does not reset them, so an old ticket can never name
        // a newer estimator.
        const std::int64_t ticket = ++last_ticket_;
        if (!estimators_->write(Value(ticket), estimator, generation, std::nullopt, true)) return std::nullopt;
        estimators_->move_to_end(Value(ticket));
        while (static_cast<std::int64_t>(estimators_->size()) > EXACT_SERVICE_BUDGET) drop_oldest_unpublished();
        return ticket;
    });
}

void AdvisorCalculator::accept(std::optional<std::int64_t> ticket) {
    std::lock_guard lock(cache_mutex_);
    // A ticket dropped in the meantime clears the published one instead of leaving the earlier
    // ticket protected from eviction.
    published_ = ticket && estimators_->contains(Value(*ticket)) ? ticket : std::nullopt;
}

void AdvisorCalculator::accept(const Value& ticket) {
    accept(ticket.is_int() ? std::optional<std::int64_t>(ticket.as_int()) : std::nullopt);
}

void AdvisorCalculator::invalidate() {
    std::lock_guard lock(cache_mutex_);
    // Raised under the mutex that calculate and register_estimator hold when they compare it, so a
    // running calculation either stored its output before the clearing below or sees the change
    // and stores nothing.
    ++epoch_;
    recipes_->clear();
    estimators_->clear();
    published_.reset();
}

Value AdvisorCalculator::variation_choices(std::int64_t ticket, std::span<const Value> entries,
                                           std::span<const Value> distribution, std::int64_t risk) {
    std::lock_guard calculation(calculation_mutex_);
    std::shared_ptr<const ExactDeckEstimator> estimator;
    {
        std::lock_guard lock(cache_mutex_);
        // The shared pointer keeps the estimator alive after the lock is released, so an eviction
        // or invalidation during the scoring does not affect it.
        estimator = estimators_->get(Value(ticket)).object_as<ExactDeckEstimator>();
    }
    if (!estimator) throw StateError(std::string(RECOMMENDATIONS_CHANGED));
    std::vector<Choice> choices;
    choices.reserve(entries.size());
    for (const Value& entry : entries) {
        Value recommendation = exact_recommendation(entry, *estimator, distribution, risk);
        Value data = Value::map({{"cards", entry["cards"]}, {"deck_code", entry["code"]}});
        choices.emplace_back(std::move(recommendation), std::move(data));
    }
    // Two entries without a score, or with equal scores, are ordered by identity, a missing one
    // counting as empty text. Entries equal in that too keep their input order.
    std::stable_sort(choices.begin(), choices.end(), [](const Choice& a, const Choice& b) {
        const bool ha = has_score(a.first);
        const bool hb = has_score(b.first);
        if (ha != hb) return ha;
        if (ha && a.first["winrate"].as_double() != b.first["winrate"].as_double()) {
            return a.first["winrate"].as_double() > b.first["winrate"].as_double();
        }
        const Value& ia = a.first["deck_identity"];
        const Value& ib = b.first["deck_identity"];
        return (ia.is_string() ? ia.as_string() : std::string()) < (ib.is_string() ? ib.as_string() : std::string());
    });
    Value::Items out;
    for (auto& [recommendation, data] : best_against_choices(choices, distribution)) {
        out.push_back(Value::tuple({std::move(recommendation), std::move(data)}));
    }
    return Value::list(std::move(out));
}

Value AdvisorCalculator::catalog_votes(std::int64_t ticket, const Value& entry, const Value& opponents) const {
    // Shares the calculation mutex, so this waits for a running recipe even though it changes
    // nothing.
    std::lock_guard calculation(calculation_mutex_);
    std::shared_ptr<const ExactDeckEstimator> estimator;
    {
        std::lock_guard lock(cache_mutex_);
        estimator = estimators_->get(Value(ticket)).object_as<ExactDeckEstimator>();
    }
    if (!estimator) throw StateError(std::string(RECOMMENDATIONS_CHANGED));
    const auto text_of = [](const Value& value) { return value.is_string() ? value.as_string() : text_form(value); };
    const Value& identity_value = entry["deck_identity"];
    const std::string identity = identity_value.is_null() ? std::string() : text_of(identity_value);
    const Value* archetype_value = entry.find("archetype_name");
    if (archetype_value == nullptr || archetype_value->is_null()) archetype_value = &entry["name"];
    const std::string archetype = archetype_value->is_null() ? std::string() : text_of(*archetype_value);
    std::vector<Value::Entry> votes;
    if (opponents.is_sequence()) {
        votes.reserve(opponents.size());
        for (const Value& opponent : opponents.items()) {
            const std::string name = opponent.is_null() ? std::string() : text_of(opponent);
            std::string key = archetype_key(opponent);
            bool seen = false;
            // Opponent names that share an archetype key get one vote, from the first of them,
            // which keeps the keys of the map unique.
            for (const auto& held : votes) seen = seen || held.first == key;
            if (seen) continue;
            votes.emplace_back(std::move(key), Value::of(estimator->vote(identity, archetype, name)));
        }
    }
    return Value::map(std::move(votes));
}

std::vector<std::int64_t> AdvisorCalculator::held_tickets() const {
    std::lock_guard lock(cache_mutex_);
    std::vector<std::int64_t> tickets;
    for (const Value& selector : estimators_->selectors()) tickets.push_back(selector.as_int());
    return tickets;
}

std::optional<std::int64_t> AdvisorCalculator::published_ticket() const {
    std::lock_guard lock(cache_mutex_);
    return published_;
}

}  // namespace lorvane::engine
