/*
 * Turns a generated field and its evolving population into the strings, colours and row order the
 * simulator shows. Population and payoffs are read by lineup index, the same index that selects a
 * lineup in the field, so state and field must belong together. race_view ranks, filters and cuts
 * the lineups, while the summary always covers the whole population. Nothing is kept between
 * calls; even the folded search texts last for one race_view call.
 */
#include "features/tournament/simulator_model.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <unordered_map>

#include "base/case_fold.h"
#include "base/exact_sum.h"
#include "base/text.h"
#include "features/tournament/ban_planner.h"
#include "features/tournament/tournament_texts.h"

namespace lorvane::tournament {
namespace {

// The lineup's decks' names and class keys, joined with blanks and folded,
// each deck folded once per render.
std::string simulator_search_text(const Lineup& lineup, std::unordered_map<std::string, std::string>& folded) {
    // The cache is keyed by deck key, so a deck that recurs in many lineups is folded once. The
    // query is matched against the joined text and may therefore span a name and the class after
    // it.
    std::string text;
    for (const Deck& deck : lineup) {
        auto found = folded.find(deck.key);
        if (found == folded.end()) {
            std::string raw = deck.name;
            raw.append(" ").append(deck.cls);
            found = folded.emplace(deck.key, case_fold(raw)).first;
        }
        if (!text.empty()) text.append(" ");
        text.append(found->second);
    }
    return text;
}

// An index past the population counts as share 0, which keeps that lineup out of the race.
double simulator_share(const MetaState& state, std::size_t index) {
    return index < state.population.size() ? state.population[index] : 0.0;
}

}  // namespace

std::string pool_summary(std::size_t decks, std::int64_t count) {
    std::int64_t pairs = 0;
    if (count > 1) {
        // Computes n(n-1)/2 by halving the even factor first, so the product overflows only if the
        // result itself does: 5 gives 2 × 5 = 10, 6 gives 3 × 5 = 15. An overflowing count is
        // capped at INT64_MAX.
        const std::int64_t even = count % 2 == 0 ? count / 2 : (count - 1) / 2;
        const std::int64_t other = count % 2 == 0 ? count - 1 : count;
        if (__builtin_mul_overflow(even, other, &pairs)) pairs = INT64_MAX;
    }
    std::string text = std::to_string(decks);
    text.append(" checked decks → ").append(thousands(count)).append(" lineups → ");
    text.append(thousands(pairs)).append(" pair comparisons");
    return text;
}

std::string inputs_feedback(std::int64_t count, std::string_view format_key) {
    if (count > 0) return std::string(INPUTS_READY);
    std::string text = "Check decks from at least ";
    text.append(format_key == "bo3" ? "3" : "4").append(" different classes.");
    return text;
}

std::string progress_feedback(std::int64_t done, std::int64_t total) {
    std::string text = "Comparing lineup pairs… ";
    text.append(thousands(done)).append(" / ").append(thousands(total));
    return text;
}

std::string build_feedback(const TournamentField& field) {
    std::string text = "All ";
    text.append(thousands(static_cast<std::int64_t>(field.size())));
    text.append(" lineups generated. Every pair compared. Evidence: ");
    text.append(std::to_string(field.supported_pairs)).append("/").append(std::to_string(field.deck_pairs));
    text.append(" non-mirror deck pairs.");
    if (field.supported_pairs == 0) text.append(" Neutral priors only.");
    return text;
}

std::string lineup_title(const Lineup& lineup) {
    std::string text;
    for (const Deck& deck : lineup) {
        if (!text.empty()) text.append(" / ");
        text.append(deck.name);
    }
    return text;
}

std::string lineup_label(std::size_t index) {
    char label[32];
    // Pads to three digits but never cuts: index 6 is L007, index 1233 is L1234.
    std::snprintf(label, sizeof label, "L%03zu", index + 1);
    return label;
}

RaceView race_view(const TournamentField& field, const MetaState& state, std::string_view filter, int top) {
    RaceView view;
    const std::size_t size = field.size();
    // Taken over the whole field before the filter and the cut, so filtering out the leader does
    // not change the scale.
    for (std::size_t i = 0; i < size; ++i) view.largest_share = std::max(view.largest_share, simulator_share(state, i));
    std::vector<std::size_t> order(size);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // A stable sort over ascending indices keeps equal shares in index order, so at the equal
    // start the rows follow the field's order.
    std::stable_sort(order.begin(), order.end(), [&state](std::size_t a, std::size_t b) {
        return simulator_share(state, a) > simulator_share(state, b);
    });
    const std::string query = case_fold(trim(filter));
    std::unordered_map<std::string, std::string> folded;
    // A negative top becomes 0 and shows no rows; cast directly, it would turn into a huge limit.
    const auto limit = static_cast<std::size_t>(std::max(top, 0));
    for (const std::size_t index : order) {
        if (view.rows.size() >= limit) break;
        const double share = simulator_share(state, index);
        if (!(share > RACE_SHARE_FLOOR)) continue;
        const Lineup& lineup = field.lineups[index];
        // Lineups that miss the filter are skipped before they count towards the limit, so Top
        // means the best matches, not the matches among the best.
        if (!query.empty() && simulator_search_text(lineup, folded).find(query) == std::string::npos) continue;
        RaceRow row;
        row.index = index;
        row.title = lineup_title(lineup);
        row.lineup = lineup_label(index);
        row.lineup.append("   ").append(row.title);
        // A lineup without a payoff counts as even: 0.5, edge 0 and the even colour.
        const double payoff = index < state.payoffs.size() ? state.payoffs[index] : 0.5;
        row.share = percent_text(share, 2);
        row.payoff = percent_text(payoff, 2);
        row.edge = percent_text(payoff - 0.5, 2, true);
        // Compares the unrounded payoff, so 0.500001 takes the above colour although two decimals
        // show it as even.
        row.colour = payoff > 0.5 ? PAYOFF_ABOVE_COLOUR : payoff < 0.5 ? PAYOFF_BELOW_COLOUR : PAYOFF_EVEN_COLOUR;
        row.share_value = share;
        view.rows.push_back(std::move(row));
    }
    return view;
}

std::string summary_text(const TournamentField& field, const MetaState& state) {
    std::int64_t alive = 0;
    ExactSum average;
    for (std::size_t i = 0; i < state.population.size(); ++i) {
        const double share = state.population[i];
        if (share > EXTINCT_SHARE) ++alive;
        // Weights each payoff by its share: shares 0.75 and 0.25 with payoffs 0.52 and 0.44 give
        // 0.39 + 0.11 = 0.50. There is no division by the total, so the sum is an average only
        // while the shares add up to 1.
        average.add(share * (i < state.payoffs.size() ? state.payoffs[i] : 0.5));
    }
    std::string text = "Step ";
    text.append(thousands(state.step)).append(" · ");
    text.append(thousands(static_cast<std::int64_t>(field.size()))).append(" lineups · ");
    text.append(thousands(alive)).append(" alive · Field vs itself ");
    text.append(percent_text(average.value(), 2)).append(" · Share bars scaled to current leader");
    return text;
}

// Both positions index the lineups directly and must be below field.size(). The colour comes from
// the raw payoff, while the tooltip repeats the rounded cell text so the two agree.
MatrixCell matrix_cell(const TournamentField& field, std::size_t row, std::size_t column) {
    const double value = field.payoff(row, column);
    MatrixCell cell;
    cell.text = percent_text(value, 1);
    cell.background = cell_colour(value);
    cell.tooltip = lineup_title(field.lineups[row]);
    cell.tooltip.append("\nvs\n").append(lineup_title(field.lineups[column]));
    cell.tooltip.append("\nBalanced series estimate: ").append(cell.text);
    cell.tooltip.append("\nDouble-click to inspect bans.");
    return cell;
}

std::vector<DeckRow> deck_rows(const TournamentField& field, const MetaState& state) {
    std::vector<DeckRow> rows;
    // Rows keep the order deck_presence returns; nothing is sorted or dropped here.
    for (const DeckPresence& presence : deck_presence(field, state)) {
        rows.push_back(DeckRow{presence.deck.name, std::to_string(presence.lineups),
                               percent_text(presence.population, 2)});
    }
    return rows;
}

}  // namespace lorvane::tournament
