/*
 * Chooses which decks to recommend within a collection budget and works out the row of the deck
 * being tracked. Published entries are filtered by archetype and affordability, scored in one call
 * and grouped by archetype, and then compete with the representative deck of each ranking row.
 * calculate_deck_preferences binds the ticket, distribution and risk into a scorer, has
 * budget_choices make the list, reorders it around the tracked archetype and may use the same
 * scorer once more for the tracked deck. The functions keep no state between calls, and frozen
 * inputs are copied before a member is changed.
 */
#include "engine/advisor/deck_preferences.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "base/text.h"
#include "base/words.h"
#include "engine/advisor/advisor_calculator.h"

namespace lorvane::engine {
namespace {

// Missing and null both read as empty text, which callers use as the signal to try another member.
// Other types go through text_form, so ids can be compared as text.
std::string text_of(const Value* value) {
    if (value == nullptr || value->is_null()) return {};
    return value->is_string() ? value->as_string() : text_form(*value);
}

std::string visual_code(const Value& visual) {
    std::string code = text_of(visual.find("deck_code"));
    // The fallback depends on the untrimmed text, so a "deck_code" of blanks alone gives an empty
    // code without trying "code".
    if (code.empty()) code = text_of(visual.find("code"));
    return std::string(trim(code));
}

// A missing or unreadable win rate counts as -1.
double winrate(const Value& data) {
    const Value& rate = data["winrate"];
    return rate.is_number() ? rate.as_double() : -1.0;
}

bool affords(const Value& cards, bool has_code, const Value& owned, const Value& metadata, std::string_view mode) {
    // Leaves before the collection status is worked out, which this mode does not need.
    if (mode == BUDGET_ALL) return true;
    return affordable(cards::deck_collection_status(cards.is_sequence() ? cards : Value::list({}), owned, metadata,
                                                    has_code),
                      mode);
}

Value pair_of(Value data, Value visual) { return Value::list({std::move(data), std::move(visual)}); }

// A scored (data, visual) pair, or nothing for an item of another shape.
std::optional<std::pair<Value, Value>> split_pair(const Value& item) {
    // Items past the second are ignored; a shorter list is skipped by the callers.
    if (!item.is_sequence() || item.size() < 2) return std::nullopt;
    return std::pair(item.items()[0], item.items()[1]);
}

Value with_member(const Value& map, std::string_view key, Value value) {
    // Works on a thawed copy, so the row or scored data it came from stays as it was. A value that
    // is not a map starts as an empty one.
    MutableValue copy = map.is_map() ? thaw(map) : MutableValue::map();
    copy[key] = MutableValue(std::move(value));
    return freeze(std::move(copy));
}

// The sorted (card id, copies) pairs of card rows; copies missing count as 1.
std::vector<std::pair<std::string, std::int64_t>> card_pairs(const Value& cards) {
    std::vector<std::pair<std::string, std::int64_t>> pairs;
    if (!cards.is_sequence()) return pairs;
    for (const Value& row : cards.items()) {
        const Value* id = row.find("card_id");
        if (id == nullptr || id->is_null()) id = row.find("id");
        const Value* copies = row.find("copies");
        // An unreadable count also becomes 1. Rows of the same card are not merged: two rows of 1
        // copy differ from one row of 2.
        pairs.emplace_back(text_of(id), copies == nullptr || copies->is_null() ? 1 : read_int(*copies).value_or(1));
    }
    // Sorting makes two lists with the same rows equal whatever order they were written in.
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

}  // namespace

Score calculator_score(AdvisorCalculator& calculator) {
    // The ticket must hold an integer, as it is converted without a check here;
    // calculate_deck_preferences only keeps null tickets away.
    return [&calculator](Value ticket, const Value& entries, const Value& distribution, int risk) {
        const Value::Items none;
        return calculator.variation_choices(ticket.as_int(), entries.is_sequence() ? entries.items() : none,
                                            distribution.is_sequence() ? distribution.items() : none, risk);
    };
}

bool is_budget_mode(std::string_view mode) noexcept {
    return mode == BUDGET_ALL || mode == BUDGET_OWNED || mode == BUDGET_DUST;
}

bool affordable(const cards::DeckCollectionStatus& status, std::string_view mode) {
    if (mode == BUDGET_ALL) return true;
    // The test on required keeps out a list with no required cards, which would otherwise miss
    // nothing and pass.
    if (!status.known || !status.complete_list || status.required <= 0) return false;
    // An absent missing count is not taken as 0. With 2 copies missing, an exact cost and a
    // shortfall of 0, a deck fails here and passes only in "dust" below. A mode that is none of
    // the three behaves like "owned".
    if (status.missing && *status.missing == 0) return true;
    return mode == BUDGET_DUST && status.exact && status.shortfall && *status.shortfall == 0;
}

Value budget_choices(const Value& rankings, const Value& visuals, const Value& entries, const Value& owned,
                     const Value& metadata, std::string_view mode, const ExactScorer* scorer) {
    const Value::Items no_rows;
    const Value::Items& rows = rankings.is_sequence() ? rankings.items() : no_rows;
    // Representatives are looked up by the row's exact deck text, not by name key, unlike the
    // archetype matches below.
    const auto visual_of = [&](const Value& row) -> const Value* { return visuals.find(text_of(row.find("deck"))); };

    if (mode == BUDGET_ALL) {
        Value::Items all;
        all.reserve(rows.size());
        for (const Value& row : rows) {
            const Value* visual = visual_of(row);
            all.push_back(pair_of(row, visual != nullptr ? *visual : Value::map({})));
        }
        return Value::list(std::move(all));
    }

    std::set<std::string> ranked;
    for (const Value& row : rows) ranked.insert(name_key(text_of(row.find("deck"))));

    Value::Items eligible;
    if (entries.is_sequence()) {
        for (const Value& entry : entries.items()) {
            std::string archetype = text_of(entry.find("archetype_name"));
            if (archetype.empty()) archetype = text_of(entry.find("name"));
            // The archetype test comes first, so the collection status is worked out only for
            // entries that could end up in a ranking row.
            if (!ranked.contains(name_key(archetype))) continue;
            if (affords(entry["cards"], !visual_code(entry).empty(), owned, metadata, mode)) eligible.push_back(entry);
        }
    }
    Value scored = Value::list({});
    // Without a usable scorer or an eligible entry, scored stays an empty list and only the
    // representatives compete.
    if (scorer != nullptr && *scorer && !eligible.empty()) scored = (*scorer)(Value::list(std::move(eligible)));

    // The scored choices that do not fail the risk acceptance, by archetype
    // key, each group in scoring order.
    std::map<std::string, std::vector<std::pair<Value, Value>>> scored_of;
    if (scored.is_sequence()) {
        for (const Value& item : scored.items()) {
            std::optional<std::pair<Value, Value>> choice = split_pair(item);
            if (!choice) continue;
            const Value* passes = choice->first.find("passes_risk");
            // Only an explicit false rules a choice out; a missing or null "passes_risk" lets it
            // through.
            if (passes != nullptr && *passes == Value(false)) continue;
            scored_of[name_key(text_of(choice->first.find("archetype")))].push_back(std::move(*choice));
        }
    }

    struct Kept {
        double winrate;
        Value pair;
    };
    // Points into the rankings, visuals and scored_of, which all outlive the loop below, so values
    // are copied only for the winner of a row.
    struct Candidate {
        double winrate;
        const Value* data;
        const Value* visual;
        bool exact;  // a scored choice, named after the archetype once kept
    };
    std::vector<Kept> kept;
    for (const Value& row : rows) {
        const std::string deck = text_of(row.find("deck"));
        std::optional<Candidate> best;
        const auto offer = [&](const Value& data, const Value& visual, bool exact) {
            const double rate = winrate(data);
            // The strict comparison keeps the earlier offer on a tie. A representative at 0.52
            // stays ahead of a scored 0.52 but loses to 0.55. The first offer is taken whatever
            // its rate, so a deck without a win rate can still be kept at -1.
            if (!best || rate > best->winrate) best = Candidate{rate, &data, &visual, exact};
        };
        if (const Value* visual = visual_of(row)) {
            if (affords((*visual)["cards"], !visual_code(*visual).empty(), owned, metadata, mode)) {
                offer(row, *visual, false);
            }
        }
        if (const auto found = scored_of.find(name_key(deck)); found != scored_of.end()) {
            // The group is read and not consumed, so two rows with the same name key would both be
            // offered it.
            for (const auto& [data, visual] : found->second) offer(data, visual, true);
        }
        if (!best) continue;
        // A scored choice gets the ranking row's name as "deck"; the representative's data is that
        // row and already has it.
        Value data = best->exact ? with_member(*best->data, "deck", Value(deck)) : *best->data;
        kept.push_back(Kept{best->winrate, pair_of(std::move(data), *best->visual)});
    }
    // Stability keeps ranking order among equal rates: 0.50, 0.54, 0.50 comes out as the second,
    // first and third row.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.winrate > b.winrate; });
    Value::Items choices;
    choices.reserve(kept.size());
    for (Kept& choice : kept) choices.push_back(std::move(choice.pair));
    return Value::list(std::move(choices));
}

Value calculate_deck_preferences(const DeckPreferenceInputs& inputs, const Score& score) {
    std::optional<ExactScorer> scorer;
    if (!inputs.ticket.is_null() && score) {
        // Holds inputs and score by reference, which is enough because the scorer does not leave
        // this call.
        scorer = [&](const Value& entries) { return score(inputs.ticket, entries, inputs.distribution, inputs.risk); };
    }
    Value choices = budget_choices(inputs.rankings, inputs.visuals, inputs.entries, inputs.owned, inputs.metadata,
                                   inputs.mode, scorer ? &*scorer : nullptr);

    Value current_data;
    if (inputs.current.is_map()) {
        const Value& tracked = inputs.current;
        const std::string name = text_of(tracked.find("name"));
        const std::string archetype = text_of(tracked.find("archetype"));
        const std::string archetype_key = name_key(archetype);

        // The tracked archetype's choices first, each group in its order.
        Value::Items front;
        Value::Items rest;
        for (const Value& item : choices.items()) {
            const Value& data = item.at(0);
            std::string of = text_of(data.find("archetype"));
            // A representative's data is a ranking row, which may have no "archetype", so its deck
            // name stands in.
            if (of.empty()) of = text_of(data.find("deck"));
            (name_key(of) == archetype_key ? front : rest).push_back(item);
        }
        // The result is no longer sorted by win rate overall: a tracked choice at 0.51 comes
        // before another archetype's at 0.56.
        front.insert(front.end(), rest.begin(), rest.end());
        choices = Value::list(std::move(front));

        // The fallback row, with no win rate and no matchups, stands unless one of the two
        // searches below replaces it.
        current_data = Value::map({{"deck", name},
                                   {"archetype", archetype},
                                   {"identity", tracked["identity"]},
                                   {"winrate", Value()},
                                   {"matchups", Value::list({})}});
        const Value& visual = tracked["visual"];
        const std::string code = visual_code(visual);
        bool matched = false;
        if (inputs.rankings.is_sequence()) {
            for (const Value& row : inputs.rankings.items()) {
                const Value* representative = inputs.visuals.find(text_of(row.find("deck")));
                // An empty code matches nothing, otherwise two decks that both lack a code would
                // be taken for the same deck. The first match wins, and its row is shown under the
                // tracked deck's name.
                if (representative != nullptr && !code.empty() && visual_code(*representative) == code) {
                    current_data = with_member(row, "deck", Value(name));
                    matched = true;
                    break;
                }
            }
        }
        // Scoring is tried only when no representative matched, and needs a ticket and a
        // distribution that is not empty.
        if (!matched && scorer && !is_empty_value(inputs.distribution) && inputs.entries.is_sequence()) {
            const auto pairs = card_pairs(visual["cards"]);
            for (const Value& entry : inputs.entries.items()) {
                const bool same_code = !code.empty() && visual_code(entry) == code;
                // Either the code or the same cards and copies identifies the entry, so a deck
                // whose code differs is still found by its list.
                if (!same_code && card_pairs(entry["cards"]) != pairs) continue;
                // Neither affordability nor "passes_risk" is checked here, so the tracked deck
                // gets its row even when budget_choices would leave it out.
                const Value scored = (*scorer)(Value::list({entry}));
                if (scored.is_sequence() && scored.size() > 0) {
                    if (const std::optional<std::pair<Value, Value>> choice = split_pair(scored.items()[0])) {
                        current_data = with_member(choice->first, "deck", Value(name));
                    }
                }
                // The search ends at the first matching entry even if scoring gave no usable pair;
                // the fallback row then remains.
                break;
            }
        }
    }
    return Value::map({{"context", inputs.context}, {"choices", choices}, {"current_data", current_data}});
}

}  // namespace lorvane::engine
