/*
 * Condenses a deck's matchup rows into opponent segments and an overall record, then shapes both
 * for the player's wheel, legend and notes. Rows for the same opponent and class are merged, and
 * games that no matchup accounts for become one remainder segment. Segments are sorted before they
 * leave opponent_record, and player_opponents_model keeps that order when it filters small ones.
 * The map keys written here are the ones wheel_center reads, so both sides must change together.
 */
#include "features/advisor/models/player_record_model.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include "base/case_fold.h"
#include "base/text.h"
#include "cards/classes/class_colors.h"
#include "engine/voting/presentation.h"
#include "features/advisor/models/model_values.h"
#include "features/fealt/ranking_values.h"

namespace lorvane::advisor {
namespace {

using detail::text;

constexpr std::string_view UNCHARTED = "Uncharted opponents";

// Upper-cases ASCII letters and drops whitespace, so "Death Knight" and "DEATHKNIGHT" give the
// same key.
std::string class_key(std::string_view raw) {
    std::string key;
    for (const char c : ascii_upper(raw)) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') key.push_back(c);
    }
    return key;
}

// Games are stored apart from wins and losses because a remainder can hold games whose results do
// not add up.
struct Segment {
    std::string opponent;
    std::string deck_class;
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    std::int64_t games = 0;
    bool known = true;
    bool remainder = false;
};

Value segment_value(const Segment& segment) {
    std::vector<Value::Entry> entries{{"opponent", Value(segment.opponent)},
                                      {"_deck_class", Value(segment.deck_class)},
                                      {"weight", Value(segment.games)},
                                      {"wins", Value(segment.wins)},
                                      {"losses", Value(segment.losses)},
                                      {"known_record", segment.known}};
    // The winrate is null when the record is not known, since partial wins over all games would
    // give a false rate; the games check also prevents a division by zero.
    entries.emplace_back("winrate", segment.known && segment.games > 0
                                        ? Value(static_cast<double>(segment.wins) / static_cast<double>(segment.games))
                                        : Value());
    return Value::map(std::move(entries));
}

}  // namespace

// Returns the overall record first and the sorted segments second. Input that is no map is treated
// as an empty deck.
std::pair<Value, Value> opponent_record(const Value& deck_in) {
    const Value deck = detail::map_or_empty(deck_in);
    std::vector<Segment> segments;
    std::map<std::pair<std::string, std::string>, std::size_t> at;
    for (const auto& matchup : detail::items(deck["matchups"])) {
        const std::int64_t wins = detail::whole(matchup["wins"]).value_or(0);
        const std::int64_t losses = detail::whole(matchup["losses"]).value_or(0);
        const std::int64_t games = wins + losses;
        // Games are counted from wins and losses alone. A row with neither is skipped, and if the
        // deck's total is higher, its games resurface in the remainder.
        if (games <= 0) continue;
        std::string name = matchup["name"].is_string() ? matchup["name"].as_string() : std::string(UNCHARTED);
        std::string raw_class = text(matchup["class_name"]);
        // The class comes from class_name, then class, then a guess from the opponent's name; the
        // first non-empty text wins.
        if (raw_class.empty()) raw_class = text(matchup["class"]);
        if (raw_class.empty()) raw_class = cards::class_from_label(name);
        std::string key = class_key(raw_class);
        // Grouping by folded name and class merges spellings that differ in case, keeping the
        // first one seen, while equal names with different classes stay apart.
        auto group = std::make_pair(case_fold(name), key);
        if (auto found = at.find(group); found != at.end()) {
            Segment& segment = segments[found->second];
            segment.wins += wins;
            segment.losses += losses;
            segment.games += games;
        } else {
            at.emplace(std::move(group), segments.size());
            segments.push_back({std::move(name), std::move(key), wins, losses, games, true, false});
        }
    }
    // The game total comes from ranking_values but wins and losses from the deck's own fields, so
    // the two can disagree; known_record below reports whether they match.
    const auto [games, winrate] = fealt::ranking_values(deck);
    const std::int64_t wins = detail::whole(deck["wins"]).value_or(0);
    const std::int64_t losses = detail::whole(deck["losses"]).value_or(0);
    std::int64_t named_games = 0;
    std::int64_t named_wins = 0;
    std::int64_t named_losses = 0;
    for (const auto& segment : segments) {
        named_games += segment.games;
        named_wins += segment.wins;
        named_losses += segment.losses;
    }
    // No remainder is added when the named matchups already reach or exceed the deck's total.
    if (games > named_games) {
        const std::int64_t rest = games - named_games;
        const std::int64_t wins_diff = wins - named_wins;
        const std::int64_t losses_diff = losses - named_losses;
        Segment remainder{std::string(UNCHARTED), "", std::max<std::int64_t>(0, wins_diff),
                          std::max<std::int64_t>(0, losses_diff), rest, false, true};
        // The leftover wins and losses must be non-negative and fill the gap exactly. A deck with
        // 10 games at 6-4 and named matchups at 4-3 leaves 3 games at 2-1, which is known. At 5-4
        // it leaves 3 games at 1-1, so the result is unknown. Testing the raw differences matters,
        // because the stored ones are already clamped to zero.
        remainder.known = wins_diff >= 0 && losses_diff >= 0 && wins_diff + losses_diff == rest;
        segments.push_back(std::move(remainder));
    }
    // Every segment's record is its own wins and losses, so it is known;
    // only the remainder can fall short.
    std::vector<std::pair<Value, Segment>> rows;
    // Each built value travels with its segment, because opponent_order reads the value while the
    // other sort keys read the segment's fields.
    rows.reserve(segments.size());
    for (auto& segment : segments) rows.emplace_back(segment_value(segment), segment);
    // Uncharted opponents go last whatever their size; the rest run from most games to fewest,
    // then by folded name and class, which keeps the order the same between runs.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        const auto key_a = engine::opponent_order(a.first);
        const auto key_b = engine::opponent_order(b.first);
        if (key_a.uncharted != key_b.uncharted) return !key_a.uncharted;
        if (a.second.games != b.second.games) return a.second.games > b.second.games;
        const std::string fold_a = case_fold(a.second.opponent);
        const std::string fold_b = case_fold(b.second.opponent);
        if (fold_a != fold_b) return fold_a < fold_b;
        if (a.second.deck_class != b.second.deck_class) return a.second.deck_class < b.second.deck_class;
        // The remainder follows a matchup that is itself named like it.
        return !a.second.remainder && b.second.remainder;
    });
    std::vector<Value> ordered;
    ordered.reserve(rows.size());
    for (auto& row : rows) ordered.push_back(std::move(row.first));
    Value record = Value::map({{"weight", Value(games)},
                               {"wins", Value(wins)},
                               {"losses", Value(losses)},
                               {"winrate", winrate ? Value(*winrate) : Value()},
                               {"known_record", wins + losses == games}});
    return {std::move(record), Value::list(std::move(ordered))};
}

// Splits the result in two: the selection keeps every opponent, while segments and legend hold
// only those that reach min_share. Without a deck the selection stays at its default, but the
// record, description and note are still filled.
PlayerWheelModel player_opponents_model(const Value& deck_in, double min_share) {
    const bool has_deck = deck_in.is_map() && deck_in.size() > 0;
    const Value deck = detail::map_or_empty(deck_in);
    auto [record, segments] = opponent_record(deck);
    PlayerWheelModel model;
    model.record = record;
    if (has_deck) {
        std::string name = text(deck["name"]);
        if (name.empty()) name = "Selected deck";
        // Taken from the unfiltered segments, so the selection still carries matchups for
        // opponents hidden from the wheel. The added games member is the one games_of looks for
        // first.
        std::vector<Value> matchups;
        for (const auto& segment : segments.items()) {
            matchups.push_back(detail::with_member(segment, "games", segment["weight"]));
        }
        Value selected = record;
        selected = detail::with_member(selected, "deck", Value(name));
        selected = detail::with_member(selected, "_deck_class", Value(class_key(text(deck["class_name"]))));
        // This flag switches wheel_center from estimated winrates to recorded results.
        selected = detail::with_member(selected, "_recorded_results", true);
        selected = detail::with_member(selected, "matchups", Value::list(std::move(matchups)));
        model.selected = std::move(selected);
    }
    // Summed before filtering, so shares refer to all games and the visible legend can add up to
    // less than 100%.
    std::int64_t total = 0;
    for (const auto& segment : segments.items()) total += segment["weight"].as_int();
    std::vector<Value> kept;
    for (const auto& segment : segments.items()) {
        const auto games = static_cast<double>(segment["weight"].as_int());
        // The small tolerance keeps an opponent that sits exactly on the limit: 100 games times
        // 0.07 comes out slightly above 7 in floating point, which would otherwise hide an
        // opponent with 7 games.
        if (min_share > 0.0 && games + 1e-12 < static_cast<double>(total) * min_share) continue;
        kept.push_back(segment);
    }
    for (const auto& segment : kept) {
        const std::int64_t games = segment["weight"].as_int();
        const double share = total > 0 ? static_cast<double>(games) / static_cast<double>(total) : 0.0;
        model.legend.push_back({segment["_deck_class"].as_string(), segment["opponent"].as_string(),
                                thousands(games) + " · " + detail::whole_percent(share)});
    }
    // The encounter count covers the whole record, but the archetype count covers only the
    // opponents left after filtering.
    model.description = std::to_string(record["weight"].as_int()) + " recorded encounters across " +
                        std::to_string(kept.size()) + " opponent archetypes";
    // Tests the unfiltered total, so the note does not claim missing records when the limit has
    // merely hidden every opponent.
    if (total == 0) {
        model.note = "No recorded opponents available for this selection.";
    } else {
        model.note = "Recorded encounters with this selection. Hover an opponent to see its matchup results.";
        if (min_share > 0.0) {
            model.note += " Opponents below " + detail::whole_percent(min_share) +
                          " are hidden; all games remain in the totals.";
        }
    }
    // Moved last, because the legend and the description above still read the kept segments.
    model.segments = Value::list(std::move(kept));
    return model;
}

}  // namespace lorvane::advisor
