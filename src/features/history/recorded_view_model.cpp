/*
 * Turns recorded matchup rows into ready-made texts, colours, orderings and totals for the views.
 * recorded_presentation does the main work once: from one set of rows it derives the per-name
 * totals, the cell models, the sorted details and the banner figures, and returns them read-only.
 * recorded_matrix_model and recorded_axis_options then only read that result, so a change of axes
 * needs no new pass over the rows. recorded_stats_page_model reuses a given presentation while its
 * rows still match. The functions keep no state between calls.
 */
#include "features/history/recorded_view_model.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

#include <date/date.h>

#include "base/case_fold.h"
#include "base/error.h"
#include "base/iso_time.h"
#include "base/text.h"
#include "cards/classes/class_colors.h"
#include "engine/catalog/dossier_texts.h"

namespace lorvane::history {

namespace {

using namespace std::chrono;

constexpr std::string_view DASH = "\u2014";
constexpr std::string_view ARROW = " \u2192 ";
constexpr std::string_view RECORDED_DOT = " \u00b7 ";
constexpr std::string_view NO_DATA_FILL = "#152735";
constexpr std::string_view NO_DATA_TEXT = "#9aafbc";
// The day number of 1970-01-01 when 1 January of year 1 is day 1.
constexpr std::int64_t EPOCH_DAY_NUMBER = 719163;

// A row with zero games counts the same as no row at all. Callers rely on a true result before
// they dereference the row or ask for its rate.
bool has_games(const std::optional<RecordedRow>& row) { return row && row->games() > 0; }

// The one-decimal rate with its "%" ("53.8%"), "—" without games.
std::string rate_percent(const RecordedRow& row) { return engine::rate_text(row.wins, row.losses); }

std::string plain(std::int64_t value) { return std::to_string(value); }

// The folded name is stored beside the original so that sorting doesn't fold it again in each
// comparison.
struct NameTotal {
    std::string name;
    std::int64_t total;
    std::string folded;
};

// Most games first, then the case-folded name, then the name.
void order_by_total(std::vector<NameTotal>& names) {
    std::sort(names.begin(), names.end(), [](const NameTotal& a, const NameTotal& b) {
        if (a.total != b.total) return a.total > b.total;
        if (a.folded != b.folded) return a.folded < b.folded;
        // Names that differ only in case still get a fixed order. The callers take names from a
        // map or a set, so no two are equal and the unstable sort gives one possible result.
        return a.name < b.name;
    });
}

// A name without results, such as a catalog deck nobody has played, gives 0 and isn't added to the
// map.
std::int64_t total_of(const std::map<std::string, std::int64_t>& totals, const std::string& name) {
    const auto found = totals.find(name);
    return found == totals.end() ? 0 : found->second;
}

std::vector<std::string> axis_names(const std::map<std::string, std::int64_t>& totals,
                                    const std::optional<std::vector<std::string>>& chosen) {
    // A choice is returned in its own order and unfiltered. An empty choice therefore gives an
    // empty axis, while no choice means every name with a row, most games first.
    if (chosen) return *chosen;
    std::vector<NameTotal> names;
    names.reserve(totals.size());
    for (const auto& [name, total] : totals) names.push_back({name, total, case_fold(name)});
    order_by_total(names);
    std::vector<std::string> out;
    out.reserve(names.size());
    for (NameTotal& name : names) out.push_back(std::move(name.name));
    return out;
}

}  // namespace

// Compares the exact rate, not the rounded text: 1001 wins in 2001 games print as 50.0% but still
// get the winning ink.
std::string recorded_ink(double rate) {
    if (rate > 0.5) return "#87dfbc";
    if (rate < 0.5) return "#eb9b94";
    return "#e9cf90";
}

// The fill has a wider neutral band than recorded_ink. At a rate of 0.51 the cell stays neutral
// while its ink already shows a winning record.
RecordedColors recorded_cell_colors(const std::optional<RecordedRow>& row) {
    if (!has_games(row)) return {std::string(NO_DATA_FILL), std::string(NO_DATA_TEXT)};
    const double rate = row->winrate();
    // The limit itself is not small: a row with exactly SMALL_SAMPLE_GAMES games gets the full
    // colours. The caption and the focus text use the same test and should change together with
    // this one.
    const bool small = row->games() < engine::SMALL_SAMPLE_GAMES;
    if (rate > 0.52) return small ? RecordedColors{"#293d35", "#d7e8de"} : RecordedColors{"#285346", "#d7f4e5"};
    if (rate < 0.48) return small ? RecordedColors{"#3b3035", "#eedbdd"} : RecordedColors{"#653c43", "#ffe2e6"};
    // Between the two limits the sample size makes no difference, so small and large samples share
    // one pair.
    return {"#293b43", "#e5e4d8"};
}

// Prepares the same record in several wordings so that a view picks a field and formats nothing
// itself. Names come from the arguments, not from the row, because a pair without data has no row
// to take them from.
RecordedCellModel recorded_cell_model(std::string_view deck, std::string_view opponent,
                                      const std::optional<RecordedRow>& row) {
    RecordedCellModel cell;
    cell.deck = std::string(deck);
    cell.opponent = std::string(opponent);
    cell.row = row;
    const std::string heading = cell.deck + std::string(ARROW) + cell.opponent + "\n";
    // Returning here keeps the rate and colour code below away from a missing row or zero games.
    // The record text stays empty, and cell.row still holds whatever was passed in, even a row
    // with zero games.
    if (!has_games(row)) {
        cell.dense_text = std::string(DASH);
        cell.ledger_text = std::string(DASH) + std::string(RECORDED_DOT) + "No data";
        cell.tooltip = heading + "No recorded games";
        cell.rate = std::string(DASH);
        cell.caption = "No data";
        cell.ink = "#58677c";
        cell.colors = {std::string(NO_DATA_FILL), std::string(NO_DATA_TEXT)};
        return cell;
    }
    const std::string rate = rate_percent(*row);
    const std::int64_t games = row->games();
    cell.dense_text = rate + "   " + plain(row->wins) + "\u2013" + plain(row->losses);
    cell.ledger_text = rate + std::string(RECORDED_DOT) + plain(games) + " games";
    cell.tooltip = heading + plain(row->wins) + " wins / " + plain(row->losses) + " losses";
    cell.rate = rate;
    cell.record = plain(row->wins) + " W" + std::string(RECORDED_DOT) + plain(row->losses) + " L";
    cell.caption = thousands(games) + " games" + (games < engine::SMALL_SAMPLE_GAMES ? " \u00b7 small" : "");
    cell.ink = recorded_ink(row->winrate());
    cell.colors = recorded_cell_colors(row);
    return cell;
}

RecordedHeroModel recorded_hero_model(std::span<const RecordedRow> rows) {
    RecordedHeroModel hero;
    std::set<std::string> decks;
    // Rows with zero games add nothing to the sums but still count as a matchup, and their deck
    // counts as a deck. The set makes a deck with several rows count once.
    for (const RecordedRow& row : rows) {
        hero.wins += row.wins;
        hero.games += row.games();
        decks.insert(row.deck);
    }
    hero.decks = static_cast<std::int64_t>(decks.size());
    hero.matchups = static_cast<std::int64_t>(rows.size());
    // Losses are taken as the rest, so the banner's wins and losses always add up to its games.
    const std::int64_t losses = hero.games - hero.wins;
    hero.description = plain(hero.games) + " games, " + plain(hero.wins) + " wins, " + plain(losses) + " losses, " +
                       plain(hero.decks) + " decks.";
    // Guards the division below: without games the rate has no value, and the figure takes a muted
    // colour instead of one from recorded_ink.
    const bool any = hero.games > 0;
    hero.values = {{
        {"GAMES PLAYED", thousands(hero.games), "#eee9dc"},
        {"WIN RATE", engine::rate_text(hero.wins, losses),
         any ? recorded_ink(static_cast<double>(hero.wins) / static_cast<double>(hero.games)) : "#94a1b5"},
        {"VICTORIES / DEFEATS", thousands(hero.wins) + " / " + thousands(losses), "#ebd197"},
        {"DECKS / MATCHUPS", plain(hero.decks) + " / " + plain(hero.matchups), "#94a1b7"},
    }};
    return hero;
}

RecordedTooltipModel recorded_tooltip_model(const std::optional<RecordedRow>& row, std::string_view deck,
                                            std::string_view opponent) {
    RecordedTooltipModel model;
    // A present row names the matchup even when it has no games; the arguments serve only when
    // there is no row. The views borrow from the row or the arguments and are copied into the
    // title straight away.
    const std::string_view title_deck = row ? std::string_view(row->deck) : deck;
    const std::string_view title_opponent = row ? std::string_view(row->opponent) : opponent;
    model.title = std::string(title_deck) + "\nvs " + std::string(title_opponent);
    if (!has_games(row)) {
        model.meta = "No recorded games";
        model.rules = "This matchup has no results for the selected player and filters.";
        model.owned = "A missing matchup has no win-rate estimate.";
        return model;
    }
    model.meta = rate_percent(*row) + " win rate  \u00b7  " + plain(row->games()) + " recorded games";
    model.rules = plain(row->wins) + " victories\n" + plain(row->losses) + " defeats";
    // One count above zero is enough to show both, so 0 and 2 read "0 provisional · 2 locally
    // identified".
    model.owned = row->provisional_games > 0 || row->locally_identified_games > 0
                      ? plain(row->provisional_games) + " provisional" + std::string(RECORDED_DOT) +
                            plain(row->locally_identified_games) + " locally identified"
                      : std::string("Confirmed / recorded results");
    return model;
}

// Takes over the rows and derives everything else from the stored copy. The result is shared as
// const, so several holders can use it without one changing it for the others.
std::shared_ptr<const RecordedPresentation> recorded_presentation(engine::ResultRows rows) {
    auto presentation = std::make_shared<RecordedPresentation>();
    presentation->rows = std::move(rows);
    // The parameter has been moved from at this point; all later steps must read kept.
    const engine::ResultRows& kept = presentation->rows;
    for (const RecordedRow& row : kept) {
        // The index operator starts a new name at 0, so a deck that has only zero-game rows still
        // appears in the totals and so on the axis.
        presentation->deck_games[row.deck] += row.games();
        presentation->opponent_games[row.opponent] += row.games();
        const RecordedPair pair{row.deck, row.opponent};
        // If a pair occurs twice, the later row replaces the earlier one here and in cells, while
        // the totals add both. Rows of 3 and 5 games give a total of 8 but a cell showing 5.
        presentation->lookup.insert_or_assign(pair, row);
        presentation->cells.insert_or_assign(pair, recorded_cell_model(row.deck, row.opponent, row));
    }

    // Points into the stored rows instead of copying them, which holds because those rows aren't
    // changed or resized while the list is in use. The names are the case-folded sort keys.
    struct Ordered {
        const RecordedRow* row;
        std::string deck;
        std::string opponent;
    };
    std::vector<Ordered> ordered;
    ordered.reserve(kept.size());
    for (const RecordedRow& row : kept) ordered.push_back({&row, case_fold(row.deck), case_fold(row.opponent)});
    // Most games first, then deck, then opponent. Rows equal in all three keep their incoming
    // order, which is why the sort has to be stable.
    std::stable_sort(ordered.begin(), ordered.end(), [](const Ordered& a, const Ordered& b) {
        if (a.row->games() != b.row->games()) return a.row->games() > b.row->games();
        if (a.deck != b.deck) return a.deck < b.deck;
        return a.opponent < b.opponent;
    });
    presentation->details.reserve(ordered.size());
    for (const Ordered& entry : ordered) {
        const RecordedRow& row = *entry.row;
        const std::string identification =
            row.provisional_games > 0 || row.locally_identified_games > 0
                ? plain(row.provisional_games) + " provisional / " + plain(row.locally_identified_games) + " local"
                : std::string("Confirmed / recorded");
        // The seven texts stand in fixed column order: deck, opponent, wins, losses, games, rate,
        // identification. The row itself goes along so that its numbers needn't be parsed back
        // from the texts.
        presentation->details.push_back({row,
                                         {row.deck, row.opponent, plain(row.wins), plain(row.losses),
                                          plain(row.games()), rate_percent(row), identification}});
    }
    presentation->hero = recorded_hero_model(kept);
    return presentation;
}

// Cells are indexed by deck first and opponent second, in the same order as the two header lists.
RecordedMatrixModel recorded_matrix_model(const RecordedPresentation& presentation, const RecordedAxes& axes,
                                          bool ledger) {
    RecordedMatrixModel matrix;
    matrix.decks = axis_names(presentation.deck_games, axes.first);
    matrix.opponents = axis_names(presentation.opponent_games, axes.second);
    const auto headers = [ledger](const std::vector<std::string>& names,
                                  const std::map<std::string, std::int64_t>& totals) {
        std::vector<RecordedHeader> out;
        out.reserve(names.size());
        for (const std::string& name : names) {
            // The total covers all of the name's rows, not just the ones visible under the other
            // axis's choice, so narrowing the opponents leaves a deck's header count unchanged.
            const std::int64_t total = total_of(totals, name);
            out.push_back({name, total, ledger ? name : name + std::string(RECORDED_DOT) + thousands(total) + " games"});
        }
        return out;
    };
    matrix.deck_headers = headers(matrix.decks, presentation.deck_games);
    matrix.opponent_headers = headers(matrix.opponents, presentation.opponent_games);
    matrix.cells.reserve(matrix.decks.size());
    for (const std::string& deck : matrix.decks) {
        std::vector<RecordedCellModel> row;
        row.reserve(matrix.opponents.size());
        for (const std::string& opponent : matrix.opponents) {
            // A pair without a row gets a no-data cell, so every deck has one cell per opponent
            // and the grid has no holes.
            const auto found = presentation.cells.find(RecordedPair{deck, opponent});
            row.push_back(found != presentation.cells.end() ? found->second
                                                            : recorded_cell_model(deck, opponent, std::nullopt));
        }
        matrix.cells.push_back(std::move(row));
    }
    return matrix;
}

// Tells two empty cases apart: without a payload nothing is selected and a hint is shown, while a
// cell without games is still a selection and keeps its heading.
RecordedFocusModel recorded_focus_model(const std::optional<RecordedCellPayload>& payload) {
    RecordedFocusModel model;
    if (!payload) {
        model.focus = "Select a matchup cell to read its record.";
        return model;
    }
    model.selection = RecordedPair{payload->deck, payload->opponent};
    model.focus = payload->deck + std::string(ARROW) + payload->opponent;
    if (!has_games(payload->row)) {
        model.result = std::string(DASH) + " No recorded data";
        return model;
    }
    const RecordedRow& row = *payload->row;
    model.result = rate_percent(row) + std::string(RECORDED_DOT) + thousands(row.games()) + " games\n" + thousands(row.wins) +
                   " wins / " + thousands(row.losses) + " losses";
    if (row.games() < engine::SMALL_SAMPLE_GAMES) model.result += "\nSmall sample";
    return model;
}

// Axis 0 means the decks; any other value means the opponents. The list joins the catalog, the
// names with results and the chosen names, so a chosen name stays available even when it is in
// neither of the others.
std::vector<std::pair<std::string, bool>> recorded_axis_options(const RecordedPresentation& presentation,
                                                                std::span<const std::string> catalog,
                                                                const RecordedAxes& axes, int axis) {
    const auto& totals = axis == 0 ? presentation.deck_games : presentation.opponent_games;
    const auto& chosen = axis == 0 ? axes.first : axes.second;
    std::set<std::string> unique(catalog.begin(), catalog.end());
    for (const auto& entry : totals) unique.insert(entry.first);
    if (chosen) unique.insert(chosen->begin(), chosen->end());
    std::vector<NameTotal> names;
    names.reserve(unique.size());
    for (const std::string& name : unique) names.push_back({name, total_of(totals, name), case_fold(name)});
    order_by_total(names);
    const std::set<std::string> selected = chosen ? std::set<std::string>(chosen->begin(), chosen->end())
                                                  : std::set<std::string>();
    std::vector<std::pair<std::string, bool>> out;
    out.reserve(names.size());
    for (NameTotal& name : names) {
        // Without a choice the names with results are marked; with an empty choice none is. This
        // must be worked out before the next step moves the name away.
        const bool is_selected = chosen ? selected.contains(name.name) : totals.contains(name.name);
        out.emplace_back(std::move(name.name), is_selected);
    }
    return out;
}

// Fills one label per point, but stamps only for daily labels that are dates. timeline_points
// compares the number of stamps with the number of points to decide whether it can space by
// calendar day.
RecordedTimelineModel recorded_timeline_model(std::span<const RecordedTimelinePoint> points, std::string_view mode) {
    RecordedTimelineModel model;
    model.points.assign(points.begin(), points.end());
    model.mode = std::string(mode);
    const bool daily = mode == "daily";
    model.description = daily ? "Actual daily matchup results"
                              : "Global aggregate window comparison; overlapping windows are not a timeline";
    // The tooltip lists at most the last 12 points: with 20 points it starts at index 8, with 12
    // or fewer at 0.
    const std::size_t first_line = points.size() > 12 ? points.size() - 12 : 0;
    for (std::size_t i = first_line; i < points.size(); ++i) {
        const RecordedTimelinePoint& point = points[i];
        if (i > first_line) model.tooltip += "\n";
        const std::int64_t games = point.wins + point.losses;
        // A point without games keeps its line in the tooltip, though timeline_points draws no
        // mark for it.
        if (games <= 0) {
            model.tooltip += point.label + ": no data";
            continue;
        }
        model.tooltip += point.label + ": " + engine::rate_text(point.wins, point.losses) + std::string(RECORDED_DOT) +
                         plain(games) + " games" + std::string(RECORDED_DOT) + plain(point.wins) + " W / " +
                         plain(point.losses) + " L";
    }
    for (const RecordedTimelinePoint& point : points) {
        if (!daily) {
            model.labels.push_back(point.label);
            continue;
        }
        // A label that is no date keeps its text and adds no stamp.
        try {
            const local_days day = parse_iso_date(point.label);
            // Stamps are whole day numbers, so neighbouring days differ by exactly 1, as the line
            // test in timeline_points needs. 1970-01-02 gives 1 + 719163 = 719164.
            model.stamps.push_back(static_cast<std::int64_t>(day.time_since_epoch().count()) + EPOCH_DAY_NUMBER);
            // The local day count is reinterpreted as a system day just to split it into month and
            // day; no time zone shift takes place.
            const year_month_day date{sys_days{day.time_since_epoch()}};
            char text[8];
            std::snprintf(text, sizeof text, "%02u-%02u", static_cast<unsigned>(date.month()),
                          static_cast<unsigned>(date.day()));
            model.labels.emplace_back(text);
        } catch (const Error&) {
            model.labels.push_back(point.label);
        }
    }
    // The points needn't be in date order, so the ends are searched for instead of read from front
    // and back. Both ends keep their defaults when no label was a date.
    if (!model.stamps.empty()) {
        model.first = *std::min_element(model.stamps.begin(), model.stamps.end());
        model.last = *std::max_element(model.stamps.begin(), model.stamps.end());
    }
    return model;
}

// Global mode ignores the player name, and player mode ignores the version. Either mode returns a
// fixed explanation for empty rows before any counts are written.
std::string recorded_page_summary(std::span<const RecordedRow> rows, bool global_mode, std::string_view version,
                                  std::string_view rank, std::string_view window, std::string_view player_name) {
    std::int64_t games = 0;
    for (const RecordedRow& row : rows) games += row.games();
    const std::string dot(RECORDED_DOT);
    if (global_mode) {
        if (rows.empty())
            return "No Global results for this rank and period. Refresh Global to load the current publication.";
        return "Global v" + std::string(version) + dot + std::string(rank) + dot + std::string(window) + dot +
               thousands(games) + " directed results" + dot + thousands(static_cast<std::int64_t>(rows.size())) +
               " matchups";
    }
    if (rows.empty()) return std::string(player_name) + dot + "No shared or personal results for this rank and period.";
    return std::string(player_name) + dot + std::string(window) + dot + thousands(games) + " recorded games" + dot +
           "Standard" + dot + std::string(rank);
}

// Both branches fill the same six fields by position, so a field added to the model needs its text
// at the same place in each.
RecordedSourceModel recorded_source_model(bool global_mode) {
    if (global_mode) {
        return {
            "Last 24 hours",
            "Expansion",
            "Global Stats only: selected rank and higher available ranks. Each disjoint rank cohort is counted once.",
            "Published decks",
            "Refresh Global",
            "Refresh Global"};
    }
    return {"Today",
            "All recorded history",
            "Filter this player\u2019s recorded rank. All ranks includes unknown ranks; Top Legend uses the position "
            "recorded for each game.",
            "Published deck statistics are available in Global mode",
            "Refresh player statistics",
            "Recalculate the selected player\u2019s recorded statistics"};
}

// Returns the class and deck to show. The current pair stays while its deck has rows or there are
// no rows at all; otherwise the deck with the most games takes over.
std::pair<std::string, std::string> recorded_source_selection(std::span<const RecordedRow> rows,
                                                              std::string_view current_class,
                                                              std::string_view selected_deck) {
    const bool selected_has_rows =
        std::any_of(rows.begin(), rows.end(), [&](const RecordedRow& row) { return row.deck == selected_deck; });
    if (rows.empty() || selected_has_rows) return {std::string(current_class), std::string(selected_deck)};
    std::vector<std::pair<std::string, std::int64_t>> totals;  // first occurrence order
    for (const RecordedRow& row : rows) {
        const auto found =
            std::find_if(totals.begin(), totals.end(), [&](const auto& t) { return t.first == row.deck; });
        if (found == totals.end()) {
            totals.emplace_back(row.deck, row.games());
        } else {
            found->second += row.games();
        }
    }
    // The first deck of the largest total.
    auto chosen = totals.begin();
    // The strict comparison keeps the earliest deck on a tie: rows A 3, B 5, A 2 total A 5 and B
    // 5, and A is chosen. Rows aren't empty here, so there is at least one total to start from.
    for (auto it = totals.begin(); it != totals.end(); ++it) {
        if (it->second > chosen->second) chosen = it;
    }
    std::string deck_class = cards::class_from_label(chosen->first);
    // A label that yields no class leaves the current class in place, while the deck still
    // changes.
    return {deck_class.empty() ? std::string(current_class) : std::move(deck_class), chosen->first};
}

// Keeps the given class if the deck has a row against it. Otherwise it takes the class of the
// opponent with the most games, the first one on a tie.
std::string recorded_source_opponent(std::span<const RecordedRow> rows, std::string_view selected_deck,
                                     std::string_view opponent_class) {
    const RecordedRow* most = nullptr;
    bool any = false;
    for (const RecordedRow& row : rows) {
        if (row.deck != selected_deck) continue;
        any = true;
        if (cards::class_from_label(row.opponent) == opponent_class) return std::string(opponent_class);
        if (most == nullptr || row.games() > most->games()) most = &row;
    }
    // With no row for the deck, most is still null; this return protects the dereference below and
    // leaves the class as it was.
    if (!any) return std::string(opponent_class);
    return cards::class_from_label(most->opponent);
}

// Takes both lists by value and moves them in, so a caller that hands over temporaries pays for no
// copy.
RecordedStatsControlsModel recorded_stats_controls(std::vector<Value> patches, std::vector<std::string> ranks,
                                                   bool motion) {
    RecordedStatsControlsModel model;
    model.patches = std::move(patches);
    model.ranks = std::move(ranks);
    model.motion = motion;
    return model;
}

RecordedStatsPageModel recorded_stats_page_model(engine::ResultRows rows, std::string message,
                                                 std::vector<RecordedTimelinePoint> timeline,
                                                 std::string_view identity, std::string_view current_user,
                                                 std::vector<std::string> catalog,
                                                 std::shared_ptr<const RecordedPresentation> presentation) {
    RecordedStatsPageModel model;
    // A given presentation is used only if its rows equal the new ones; a null or outdated one is
    // rebuilt. The comparison reads rows before they are moved, and they are moved only when
    // rebuilding.
    model.presentation = presentation && presentation->rows == rows ? std::move(presentation)
                                                                    : recorded_presentation(std::move(rows));
    model.message = std::move(message);
    model.timeline = std::move(timeline);
    model.catalog = std::move(catalog);
    // The identity is part of the scope text, so different players get different scopes.
    model.scope = "personal_ledger_study:" + std::string(identity);
    model.source_label = identity == current_user ? "PERSONAL RECORDS" : "FEALTED PLAYER RECORDS";
    return model;
}

}  // namespace lorvane::history
