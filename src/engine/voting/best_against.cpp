/*
 * Hands out badges in stages: the distribution is filtered and sorted, each choice's matchup rows
 * are keyed by archetype, then one winner is picked per distribution row. The badges gather in a
 * vector parallel to the choices, so a choice index means the same thing in each stage. A last
 * loop ranks and cuts the badges and builds new data maps. Until then the rows and keyed matchups
 * are pointers into the caller's values, which must stay unchanged during the call.
 */
#include "engine/voting/best_against.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "base/text.h"
#include "cards/classes/class_colors.h"
#include "engine/estimation/evidence_selection.h"
#include "engine/voting/presentation.h"

namespace lorvane::engine {
namespace {

// Missing, non-numeric, NaN and infinite values all become nullopt, so callers have one case to
// reject.
std::optional<double> finite_number(const Value& value) {
    if (!value.is_number()) return std::nullopt;
    const double number = value.as_double();
    if (!std::isfinite(number)) return std::nullopt;
    return number;
}

// A count that is not an integer reads as 0, which makes its matchup fail the games check below.
std::int64_t count_of(const Value& value) { return value.is_int() ? value.as_int() : 0; }

// The importance is kept beside the finished map so that sorting needs no lookup in it.
struct Badge {
    Value value;
    double importance = 0.0;
};

// The data map with the keys replaced or appended.
Value with_keys(const Value& data, std::vector<Value::Entry> added) {
    // An old entry whose key is being added is dropped first, so the key is not listed twice. Data
    // that is not a map yields just the added entries.
    std::vector<Value::Entry> entries;
    if (data.is_map()) {
        for (const auto& entry : data.as_map()) {
            const bool replaced = std::any_of(added.begin(), added.end(),
                                              [&](const auto& extra) { return extra.first == entry.first; });
            if (!replaced) entries.push_back(entry);
        }
    }
    for (auto& entry : added) entries.push_back(std::move(entry));
    return Value::map(std::move(entries));
}

}  // namespace

std::vector<Choice> best_against_choices(std::span<const Choice> choices, std::span<const Value> distribution) {
    std::vector<std::pair<OpponentOrderKey, const Value*>> rows;
    for (const Value& row : distribution) {
        const std::optional<double> weight = finite_number(row["weight"]);
        // Rows kept here are known to hold a finite weight, which is why the badge loop can
        // dereference it unchecked.
        if (!weight || !(*weight > 0)) continue;
        rows.emplace_back(opponent_order(row), &row);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // The archetype key of every matchup row's opponent, per choice.
    std::vector<std::vector<std::pair<std::string, const Value*>>> matchups(choices.size());
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const Value& list = choices[i].first["matchups"];
        // The slot stays empty for a choice without a matchup list: it can win nothing but keeps
        // its index.
        if (!list.is_sequence()) continue;
        for (const Value& matchup : list.items()) matchups[i].emplace_back(archetype_key(matchup["opponent"]), &matchup);
    }

    std::vector<std::vector<Badge>> badges(choices.size());
    for (const auto& [order, row] : rows) {
        const std::string key = archetype_key((*row)["opponent"]);
        const double weight = *finite_number((*row)["weight"]);
        std::optional<std::size_t> winner;
        const Value* winning = nullptr;
        double best_rate = 0.0;
        for (std::size_t i = 0; i < choices.size(); ++i) {
            for (const auto& [opponent, matchup] : matchups[i]) {
                if (opponent != key) continue;
                const std::optional<double> rate = finite_number((*matchup)["winrate"]);
                if (!rate || !(*rate > 0.5) || !(*rate <= 1.0)) continue;
                const Value& observed = (*matchup)["exact_matchup"];
                if (count_of(observed["games"]) <= 0) continue;
                // The strict comparison settles ties: with rates 0.58, 0.61 and 0.61 the second
                // choice wins and the third does not displace it.
                if (!winner || *rate > best_rate) {
                    winner = i;
                    winning = matchup;
                    best_rate = *rate;
                }
            }
        }
        if (!winner) continue;
        const Value& observed = (*winning)["exact_matchup"];
        // A common opponent can outrank a better matchup: 0.55 x 0.3 = 0.165 sorts ahead of 0.6 x
        // 0.2 = 0.12.
        const double importance = best_rate * weight;
        badges[*winner].push_back(
            {Value::map({{"opponent", (*row)["opponent"]},
                         {"class_name", cards::class_from_label((*row)["opponent"])},
                         {"winrate", best_rate},
                         {"games", observed["games"]},
                         {"wins", observed["wins"]},
                         {"losses", observed["losses"]},
                         {"weight", weight},
                         {"importance", importance}}),
             importance});
    }

    std::vector<Choice> result;
    result.reserve(choices.size());
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const Value& data = choices[i].first;
        std::vector<Badge>& own = badges[i];
        // Badges of equal importance stay in opponent order, because they were added in that order
        // and the sort is stable.
        std::stable_sort(own.begin(), own.end(),
                         [](const Badge& a, const Badge& b) { return a.importance > b.importance; });
        Value::Items shown;
        // The cut must follow the sort, or strong badges could be lost. A choice without badges
        // still gets an empty list.
        for (std::size_t b = 0; b < own.size() && b < MAX_BEST_AGAINST; ++b) shown.push_back(own[b].value);
        const Value& archetype = data["archetype"];
        const Value display = is_empty_value(archetype) ? data["deck"] : archetype;
        result.emplace_back(with_keys(data, {{"display_name", display}, {"best_against", Value::list(std::move(shown))}}),
                            choices[i].second);
    }
    return result;
}

}  // namespace lorvane::engine
