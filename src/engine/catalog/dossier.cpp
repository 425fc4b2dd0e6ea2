/*
 * Turns recorded win and loss rows into display-ready models for a matchup page: picker, deck
 * options, details, opponent pages and variant lists. Nothing here keeps state between calls apart
 * from one constant empty model; each builder takes its inputs by reference or view and returns a
 * model that owns its data. The details model comes first, because the tactical model reads its
 * opponents, lookups, class totals and baselines instead of going back to the rows. Rows may be
 * narrowed to one exact list, while the baseline is taken from the archetype's full rows, so the
 * two can be compared.
 */
#include "engine/catalog/dossier.h"

#include <algorithm>
#include <unordered_set>

#include "base/case_fold.h"
#include "base/text.h"
#include "cards/classes/class_colors.h"

namespace lorvane::engine {

namespace {

// Rows against this opponent still count in the totals, but the name gets no line in the opponent
// list or table.
constexpr std::string_view UNKNOWN_OPPONENT = "Unknown";
constexpr std::int64_t OPPONENTS_PER_PAGE = 3;
// Must equal the size of DossierArchetypePage::slots, since dossier_archetype_page writes one slot
// per index below this value.
constexpr std::int64_t ARCHETYPES_PER_PAGE = 4;

// The standard library long had no operator+ for a string and a string_view, so this one lets the
// text constants be chained. Taking the left side by value lets a chain of temporaries reuse one
// buffer.
std::string operator+(std::string text, std::string_view more) {
    text.append(more);
    return text;
}

// Zero games gets no suffix: an empty record is shown as having no rate rather than as a small
// sample.
[[nodiscard]] std::string sample_suffix(std::int64_t games) {
    return games >= 1 && games < SMALL_SAMPLE_GAMES ? std::string(SMALL_SAMPLE_SUFFIX) : std::string();
}

// Matches the deck name exactly, including case, and keeps the row order. An unknown deck gives an
// empty result, which totals to nothing played.
[[nodiscard]] ResultRows rows_of_deck(const ResultRows& rows, std::string_view deck) {
    ResultRows out;
    for (const ArchetypeResultRow& row : rows) {
        if (row.deck == deck) out.push_back(row);
    }
    return out;
}

[[nodiscard]] WinLossTotal totals_of(const ResultRows& rows) { return totals(std::span(rows)); }

// Per opponent name, the sum of its rows.
[[nodiscard]] std::map<std::string, ArchetypeResultRow> by_opponent(const ResultRows& rows) {
    std::map<std::string, ArchetypeResultRow> out;
    for (const ArchetypeResultRow& row : rows) {
        // The first row of an opponent is copied whole and later ones add only their four
        // counters, so other fields, such as the deck, stay those of the first row. Rows of 3-1
        // and 2-4 against one opponent become 5-5.
        auto [it, fresh] = out.try_emplace(row.opponent, row);
        if (!fresh) {
            it->second.wins += row.wins;
            it->second.losses += row.losses;
            it->second.provisional_games += row.provisional_games;
            it->second.locally_identified_games += row.locally_identified_games;
        }
    }
    return out;
}

// The class is derived from the opponent's label for each row, so opponents whose label gives a
// different class, or none, add nothing to a named class.
[[nodiscard]] WinLossTotal totals_against_class(const ResultRows& rows, std::string_view card_class) {
    WinLossTotal total{0, 0};
    for (const ArchetypeResultRow& row : rows) {
        if (cards::class_from_label(row.opponent) != card_class) continue;
        total.first += row.wins;
        total.second += row.losses;
    }
    return total;
}

[[nodiscard]] std::string record_text(std::int64_t wins, std::int64_t losses) {
    return thousands(wins) + WINS_MARK + thousands(losses) + LOSSES_MARK;
}

[[nodiscard]] std::string count_text(std::int64_t games) { return "(" + thousands(games) + ")"; }

// Both pointers may be null: a missing row counts as 0-0 and a missing baseline is compared as
// 0-0. An opponent from the catalog without recorded games therefore still gets a full model.
[[nodiscard]] DossierOpponentModel opponent_model(const std::string& name, const ArchetypeResultRow* row,
                                                  const ArchetypeResultRow* baseline, bool active) {
    DossierOpponentModel model;
    model.name = name;
    model.card_class = cards::class_from_label(name);
    model.wins = row != nullptr ? row->wins : 0;
    model.losses = row != nullptr ? row->losses : 0;
    const WinLossTotal base = baseline != nullptr ? WinLossTotal{baseline->wins, baseline->losses} : WinLossTotal{0, 0};
    // The loop runs over the colours but writes into rates, so the colour list must not grow past
    // the three elements of that array.
    for (std::size_t i = 0; i < DOSSIER_OPPONENT_COLOURS.size(); ++i) {
        model.rates[i] = compared_rate(model.wins, model.losses, base, active, DOSSIER_OPPONENT_COLOURS[i]);
    }
    const std::int64_t games = model.wins + model.losses;
    model.count = count_text(games);
    model.games = games_text(games);
    model.record = record_text(model.wins, model.losses);
    // Uses the text of the middle rate, so at least two colours must exist for it to be filled.
    model.list_text = name + "\n" + model.rates[1].text + DOT_SEPARATOR + model.games;
    return model;
}

// Returns a pointer into the map, or null when the key is absent. The map must outlive the
// pointer, so never pass a temporary map. The key is a std::string, which is why callers holding a
// string_view convert it first.
template <class Map>
[[nodiscard]] const typename Map::mapped_type* find_in(const Map& map, const std::string& key) {
    const auto it = map.find(key);
    return it != map.end() ? &it->second : nullptr;
}

}  // namespace

const DossierOpponentModel& empty_opponent() {
    // A function-local static is built on the first call, so the header's EMPTY_OPPONENT reference
    // can be bound during start-up from whichever source file runs first. Name, class and list
    // text stay empty.
    static const DossierOpponentModel model = [] {
        DossierOpponentModel m;
        for (std::size_t i = 0; i < DOSSIER_OPPONENT_COLOURS.size(); ++i) {
            m.rates[i] = {std::string(NO_RATE), std::string(DOSSIER_OPPONENT_COLOURS[i])};
        }
        m.count = "(0)";
        m.games = games_text(0);
        m.record = record_text(0, 0);
        return m;
    }();
    return model;
}

DossierSurfaceModel dossier_surface_model(const ResultRows& rows, std::span<const std::string> catalog,
                                          const ExactListResults& exact_decks) {
    std::unordered_set<std::string> seen;
    std::vector<std::pair<std::string, std::string>> names;  // (folded, name)
    // Duplicates are dropped by exact name, so two spellings that differ only in case both stay in
    // the catalog.
    auto add = [&](const std::string& name) {
        if (seen.insert(name).second) names.emplace_back(case_fold(name), name);
    };
    for (const std::string& name : catalog) add(name);
    for (const ArchetypeResultRow& row : rows) {
        add(row.deck);
        add(row.opponent);
    }
    // Pairs sort by folded name first and by the original spelling on a tie, which makes the order
    // independent of the input order. For example "Zoo", "aggro", "Aggro" becomes "Aggro",
    // "aggro", "Zoo".
    std::sort(names.begin(), names.end());
    DossierSurfaceModel model{.rows = rows, .catalog = {}, .exact_decks = exact_decks};
    model.catalog.reserve(names.size());
    for (auto& [folded, name] : names) model.catalog.push_back(std::move(name));
    return model;
}

std::string dossier_initial_class(const ResultRows& rows, std::string_view current_class) {
    if (!current_class.empty()) return std::string(current_class);
    for (const ArchetypeResultRow& row : rows) {
        // Decks whose label names no class are passed over, so the row order decides which class
        // opens first.
        std::string card_class = cards::class_from_label(row.deck);
        if (!card_class.empty()) return card_class;
    }
    return std::string(DOSSIER_DEFAULT_CLASS);
}

DossierPickerModel dossier_picker_model(const ResultRows& rows, std::span<const std::string> catalog,
                                        std::string_view current_class, std::string_view search_text,
                                        std::string_view selected_archetype) {
    // Trimming first means that a search of only blanks counts as empty and matches the whole
    // catalog.
    const std::string query = case_fold(trim(search_text));
    struct Match {
        // Points into the catalog passed by the caller, which is enough because the matches do not
        // leave this function.
        const std::string* name;
        std::string card_class;
    };
    std::vector<Match> matches;
    for (const std::string& name : catalog) {
        std::string card_class = cards::class_from_label(name);
        // A search also hits through the class's display name, so typing a class lists its
        // archetypes even when their own names do not contain the text.
        const bool hit = query.empty() || case_fold(name).find(query) != std::string::npos ||
                         (!card_class.empty() && case_fold(class_name(card_class)).find(query) != std::string::npos);
        if (hit) matches.push_back({&name, std::move(card_class)});
    }
    DossierPickerModel model;
    model.current_class = std::string(current_class);
    // A search can move the picker to another class, but only when it has hits and none of them is
    // in the current class; the first hit in catalog order then decides. Without hits the class
    // stays and the entry list is empty.
    if (!query.empty() && !matches.empty() &&
        std::none_of(matches.begin(), matches.end(), [&](const Match& m) { return m.card_class == current_class; })) {
        model.current_class = matches.front().card_class;
    }
    model.title = class_name(model.current_class);
    for (const Match& match : matches) {
        if (match.card_class != model.current_class) continue;
        // Scans all rows again for each listed archetype, so the cost grows with entries times
        // rows.
        const WinLossTotal own = totals_of(rows_of_deck(rows, *match.name));
        model.entries.emplace_back(*match.name, *match.name + "\n" + rate_text(own.first, own.second) +
                                                    PICKER_SEPARATOR + games_text(own.first + own.second));
    }
    // With entries present the first is selected unless the chosen archetype is among them. With
    // none the index keeps its default of -1, so callers must check before using it.
    if (!model.entries.empty()) {
        model.selected_index = 0;
        for (std::size_t i = 0; i < model.entries.size(); ++i) {
            if (model.entries[i].first == selected_archetype) model.selected_index = static_cast<std::int64_t>(i);
        }
    }
    model.note = std::to_string(model.entries.size()) + ARCHETYPES_NOTE_SUFFIX;
    return model;
}

std::pair<std::string, ResultRows> dossier_selection(const ResultRows& rows, std::string_view selected_archetype,
                                                     const std::optional<ResultRows>& exact_rows) {
    // Tests whether rows were given, not whether they hold anything: an exact list with no rows
    // yields an empty result instead of falling back to the whole archetype.
    if (exact_rows) return {std::string(selected_archetype), *exact_rows};
    return {std::string(selected_archetype), rows_of_deck(rows, selected_archetype)};
}

std::vector<DossierDeckOption> dossier_deck_options(const ExactListResults& exact_decks,
                                                    std::string_view selected_archetype) {
    std::vector<DossierDeckOption> options;
    // The whole archetype is always option 0, so the selector has a choice even when the archetype
    // has no exact lists.
    options.push_back({.label = std::string(WHOLE_ARCHETYPE), .rows = std::nullopt, .tooltip = std::nullopt});
    const std::vector<ExactListRows>* lists = exact_decks.find(selected_archetype);
    if (lists == nullptr) return options;
    for (const ExactListRows& list : *lists) {
        const WinLossTotal total = totals_of(list.rows);
        const std::int64_t games = total.first + total.second;
        // A list without games is still offered, with a tooltip that says so in place of a rate.
        std::string tooltip = games > 0 ? list.label + DOT_SEPARATOR + rate_text(total.first, total.second) +
                                              DOT_SEPARATOR + games_text(games)
                                        : list.label + NO_GAMES_FOR_FILTERS;
        options.push_back({.label = list.label, .rows = list.rows, .tooltip = std::move(tooltip)});
    }
    return options;
}

// Two row sets with separate roles: displayed_rows supplies the figures shown, while all_rows is
// used only for the baseline. The opponent class narrows the opponents, the table and the matchup
// summary, but not the overall total, the class figures or the baseline.
DossierDetailsModel dossier_details_model(const ResultRows& all_rows, std::span<const std::string> catalog,
                                          std::string_view selected_archetype, const ResultRows& displayed_rows,
                                          std::string_view opponent_class, bool exact, std::string_view choice_label,
                                          bool preview, std::span<const std::string_view> classes) {
    DossierDetailsModel model;
    // 1. The totals.
    model.total = totals_of(displayed_rows);
    const auto [wins, losses] = model.total;
    model.rate = rate_text(wins, losses);
    model.sample = thousands(wins + losses) + GAMES_SEPARATOR + thousands(wins) + VICTORIES_SEPARATOR +
                   thousands(losses) + DEFEATS_SUFFIX + sample_suffix(wins + losses);
    // 2. The title.
    if (selected_archetype.empty()) {
        model.title = std::string(NO_MATCHING_ARCHETYPES);
    } else if (exact && !preview) {
        // A preview shows the list's rows but keeps the plain archetype title; only a committed
        // choice adds its label.
        model.title = std::string(selected_archetype) + DOT_SEPARATOR + choice_label;
    } else {
        model.title = std::string(selected_archetype);
    }
    // 3. The classes.
    for (std::string_view card_class : classes) {
        // Counted over all displayed rows, not the filtered ones, so the class buttons keep their
        // figures while one class is selected.
        const WinLossTotal total = totals_against_class(displayed_rows, card_class);
        const std::int64_t games = total.first + total.second;
        const std::string name = class_name(card_class);
        model.class_stats.emplace_back(std::string(card_class), total);
        model.class_buttons.emplace_back(
            std::string(card_class),
            std::pair{name + "  " + rate_text(total.first, total.second) + "\n" + games_text(games),
                      name + ": " + std::to_string(total.first) + " wins / " + std::to_string(total.second) +
                          " losses" + sample_suffix(games)});
    }
    // 4. The shown rows and the opponents.
    ResultRows shown;
    for (const ArchetypeResultRow& row : displayed_rows) {
        if (opponent_class.empty() || cards::class_from_label(row.opponent) == opponent_class) shown.push_back(row);
    }
    model.lookup = by_opponent(shown);
    model.empty = shown.empty();
    if (!selected_archetype.empty()) {
        std::vector<std::pair<std::int64_t, std::pair<std::string, std::string>>> order;
        std::unordered_set<std::string> seen;
        // The opponents come from the catalog, not from the rows, so archetypes never met are
        // listed too. An opponent that has rows but is absent from the catalog would be missing
        // here while still counting in the summary; dossier_surface_model builds a catalog that
        // includes each row's opponent.
        for (const std::string& name : catalog) {
            if (name == UNKNOWN_OPPONENT || !seen.insert(name).second) continue;
            if (!opponent_class.empty() && cards::class_from_label(name) != opponent_class) continue;
            const ArchetypeResultRow* row = find_in(model.lookup, name);
            order.push_back({row != nullptr ? row->games() : 0, {case_fold(name), name}});
        }
        // Most games first, then folded name, then exact name. With B at 12 games, A at 12 and C
        // at 0 the order is A, B, C. Names are unique by now, so no two entries compare equal.
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
            if (a.first != b.first) return a.first > b.first;
            return a.second < b.second;
        });
        for (auto& entry : order) model.opponents.push_back(std::move(entry.second.second));
        // 5. The table.
        for (const std::string& name : model.opponents) {
            const ArchetypeResultRow* row = find_in(model.lookup, name);
            const std::int64_t games = row != nullptr ? row->games() : 0;
            DossierTableRow table_row;
            table_row.cells[0] = name;
            // The games check also guards the pointer: a missing row has zero games, so row is
            // read only when it exists.
            table_row.cells[1] = games > 0 ? rate_text(row->wins, row->losses) : std::string(NO_RATE);
            table_row.cells[2] = std::to_string(games);
            table_row.cells[3] = games > 0 ? std::to_string(row->wins) + " / " + std::to_string(row->losses)
                                           : std::string(NO_RATE);
            table_row.tooltip = games == 0                     ? std::string(NO_RECORDED_GAMES)
                                : games < SMALL_SAMPLE_GAMES ? std::string(SMALL_SAMPLE_TOOLTIP)
                                                               : thousands(games) + RECORDED_GAMES_SUFFIX;
            model.table.push_back(std::move(table_row));
        }
    }
    // 6. The matchup header.
    model.matchup_title =
        opponent_class.empty() ? std::string(ALL_OPPONENT_ARCHETYPES) : std::string(VERSUS_PREFIX) + class_name(opponent_class);
    // These totals follow the class filter, unlike model.total, so the two differ whenever a
    // filter removes rows with games.
    const WinLossTotal shown_total = totals_of(shown);
    model.matchup_summary = rate_text(shown_total.first, shown_total.second) + WIN_RATE_SEPARATOR +
                            thousands(shown_total.first + shown_total.second) + GAMES_SEPARATOR +
                            thousands(shown_total.first) + WINS_MARK + thousands(shown_total.second) + LOSSES_MARK;
    // 7. The whole archetype as the baseline.
    const ResultRows baseline = rows_of_deck(all_rows, selected_archetype);
    // Taken from the archetype's full rows even when an exact list is displayed, and never
    // narrowed by the opponent class, so each filtered opponent still finds its counterpart.
    model.baseline_total = totals_of(baseline);
    for (std::string_view card_class : classes) {
        model.baseline_classes[std::string(card_class)] = totals_against_class(baseline, card_class);
    }
    model.baseline_lookup = by_opponent(baseline);
    return model;
}

DossierTacticalModel dossier_tactical_model(const DossierDetailsModel& details, std::string_view display_name,
                                            const ResultRows& active_rows, std::int64_t opponent_page,
                                            const std::optional<std::string>& selected_opponent, bool comparison) {
    (void)active_rows;
    DossierTacticalModel model;
    const auto count = static_cast<std::int64_t>(details.opponents.size());
    // 1. The page.
    const std::int64_t last_page = count > 0 ? (count - 1) / OPPONENTS_PER_PAGE : 0;
    // Pages count from zero and out-of-range requests are pulled to the nearest page. With 7
    // opponents the last page is (7 - 1) / 3 = 2, so a request for page 5 gives 2 and a negative
    // one gives 0.
    model.opponent_page = std::clamp<std::int64_t>(opponent_page, 0, last_page);
    // 2. The selected opponent.
    const bool listed = selected_opponent && std::find(details.opponents.begin(), details.opponents.end(),
                                                       *selected_opponent) != details.opponents.end();
    // A selection that is still listed survives paging, even when it lies on another page. One
    // that a filter has removed is replaced.
    if (listed) {
        model.selected_opponent = selected_opponent;
    } else if (count > 0) {
        // Falls back to the first opponent of the page, for example index 2 * 3 = 6 on page 2. The
        // clamp above keeps this index inside the list.
        model.selected_opponent = details.opponents[static_cast<std::size_t>(model.opponent_page * OPPONENTS_PER_PAGE)];
    }
    // 3. The opponent models.
    for (const std::string& name : details.opponents) {
        // Models are built for the whole opponent list, not just the current page, so the selected
        // opponent can be found below wherever it stands.
        model.opponents.emplace(name, opponent_model(name, find_in(details.lookup, name),
                                                     find_in(details.baseline_lookup, name), comparison));
    }
    if (!model.selected_opponent) {
        // No selection remains only when the opponent list is empty, since otherwise the fallback
        // above has picked one.
        model.selected = EMPTY_OPPONENT;
    } else if (const DossierOpponentModel* known = find_in(model.opponents, *model.selected_opponent)) {
        model.selected = *known;
    } else {
        model.selected = opponent_model(*model.selected_opponent, find_in(details.lookup, *model.selected_opponent),
                                        find_in(details.baseline_lookup, *model.selected_opponent), comparison);
    }
    // 4. Classes and the overall rate.
    for (const auto& [card_class, total] : details.class_stats) {
        // Class totals and their baselines are matched by class key; a class without a baseline is
        // compared with 0-0.
        const WinLossTotal* baseline = find_in(details.baseline_classes, card_class);
        model.classes.emplace_back(
            card_class, DossierClassFigure{.name = class_name(card_class),
                                           .rate = compared_rate(total.first, total.second,
                                                                 baseline != nullptr ? *baseline : WinLossTotal{0, 0},
                                                                 comparison),
                                           .count = count_text(total.first + total.second)});
    }
    model.overall_rate = compared_rate(details.total.first, details.total.second, details.baseline_total, comparison);
    model.overall_count = count_text(details.total.first + details.total.second);
    // 5. The matchup header.
    model.matchup_names = (display_name.empty() ? std::string(CHOOSE_ARCHETYPE) : std::string(display_name)) + "\n" +
                          std::string(VS_PREFIX) +
                          (model.selected_opponent ? *model.selected_opponent : std::string(NO_OPPOSING_ARCHETYPE));
    model.matchup_record = thousands(model.selected.wins + model.selected.losses) + GAMES_SEPARATOR +
                           thousands(model.selected.wins) + WINS_MARK + thousands(model.selected.losses) + LOSSES_MARK;
    return model;
}

DossierTacticalFrame dossier_tactical_frame(const DossierDetailsModel& details, std::string_view display_name,
                                            const ResultRows& active_rows, std::int64_t opponent_page,
                                            const std::optional<std::string>& selected_opponent, bool comparison) {
    // The frame holds its own copies of the details and rows, so it stays valid after the caller's
    // inputs are gone.
    return {.details = details,
            .display_name = std::string(display_name),
            .active_rows = active_rows,
            .comparison_active = comparison,
            .tactical = dossier_tactical_model(details, display_name, active_rows, opponent_page, selected_opponent,
                                               comparison)};
}

DossierVariantModel dossier_variant_model(const ResultRows& rows, const ExactListResults& exact_decks,
                                          std::string_view archetype, bool global,
                                          const AffinityAllocation& global_allocation,
                                          const AffinityAllocation* player_allocation) {
    DossierVariantModel model;
    const std::string name(archetype);
    const std::vector<ExactListRows>* variants = exact_decks.find(archetype);
    const bool has_variants = variants != nullptr && !variants->empty();
    // 1. The mode and the affinities.
    model.wheel_mode = global || player_allocation != nullptr;
    // Global takes precedence over a player allocation. The pointer is null when neither applies,
    // and affinities then stay empty, as they do for an archetype the allocation does not contain.
    const AffinityAllocation* source = global ? &global_allocation : player_allocation;
    if (source != nullptr) {
        if (const auto* found = find_in(*source, name)) model.affinities = *found;
    }
    // 2. The entries.
    auto add_entry = [&](const std::string& label, std::optional<ResultRows> entry_rows, std::string_view caption) {
        // Must run before entry_rows is moved into the entry below. Without rows the entry stands
        // for the whole archetype and totals its own rows.
        const WinLossTotal total = totals_of(entry_rows ? *entry_rows : rows_of_deck(rows, archetype));
        const std::int64_t games = total.first + total.second;
        DossierVariantEntry entry{.label = label, .rows = std::move(entry_rows)};
        std::string shown_caption(caption);
        // Only exact lists may carry an affinity; the check keeps the whole-archetype entry out
        // even if an affinity were stored under its label.
        if (entry.rows) {
            if (const std::string* affinity = find_in(model.affinities, label)) {
                entry.affinity = *affinity;
                shown_caption += "\n" + class_name(*affinity);
                entry.accessible_text = std::string(caption) + ", " + class_name(*affinity) + AFFINITY_SEPARATOR +
                                        rate_text(total.first, total.second) + ", " + std::to_string(games) +
                                        GAMES_SUFFIX;
            }
        }
        entry.text = shown_caption + "\n" + rate_text(total.first, total.second) + DOT_SEPARATOR + thousands(games);
        model.entries.push_back(std::move(entry));
    };
    Value::Items list_signature;
    // The whole-archetype entry is added only alongside exact lists, so entries is either empty or
    // starts with it. The index loop further down relies on that.
    if (has_variants) {
        add_entry(std::string(WHOLE_ARCHETYPE), std::nullopt, ARCHETYPE_CAPTION);
        for (const ExactListRows& list : *variants) {
            add_entry(list.label, list.rows, DECK_CAPTION);
            Value::Items list_rows;
            for (const ArchetypeResultRow& row : list.rows) {
                // Only the opponent, wins and losses enter the signature, so a change in a row's
                // other counters alone does not alter it.
                list_rows.push_back(Value::tuple({row.opponent, row.wins, row.losses}));
            }
            list_signature.push_back(Value::tuple({list.label, Value::tuple(std::move(list_rows))}));
        }
    }
    // 3. Targets and the lists without an affinity.
    for (std::size_t i = 1; i < model.entries.size(); ++i) {
        // Counting starts at 1 to skip the whole archetype at index 0. If lists 1 and 3 have
        // different affinities and list 2 has none, targets maps those two affinities to 1 and 3,
        // and extra holds 2.
        const auto index = static_cast<std::int64_t>(i);
        if (model.entries[i].affinity) {
            // try_emplace leaves an existing target alone, so an affinity points to the first list
            // that carries it.
            model.targets.try_emplace(*model.entries[i].affinity, index);
        } else {
            model.extra.push_back(index);
        }
    }
    // 4. Visibility and the heading.
    model.note_visible = !has_variants;
    model.note = std::string(NO_DECK_VARIANTS);
    // The plain list and the wheel exclude each other, and without exact lists the note is shown
    // and the list stays hidden.
    model.list_visible = !model.wheel_mode && has_variants;
    model.heading = std::string(model.wheel_mode ? WHEEL_HEADING : LIST_HEADING);
    // 5. The signature.
    Value::Items affinity_pairs;
    // The map iterates in key order, so equal affinities always give equal signatures, however
    // they were inserted.
    for (const auto& [label, card_class] : model.affinities) affinity_pairs.push_back(Value::tuple({label, card_class}));
    model.signature =
        Value::tuple({name, Value::tuple(std::move(affinity_pairs)), Value::tuple(std::move(list_signature))});
    return model;
}

DossierArchetypePage dossier_archetype_page(std::span<const std::string> names, std::string_view selected_archetype,
                                            std::int64_t page) {
    DossierArchetypePage out;
    const auto count = static_cast<std::int64_t>(names.size());
    const std::int64_t last_page = count > 0 ? (count - 1) / ARCHETYPES_PER_PAGE : 0;
    out.page = std::clamp<std::int64_t>(page, 0, last_page);
    const auto selected = std::find(names.begin(), names.end(), selected_archetype);
    // A listed selection overrides the requested page, so the page always contains it. With 10
    // names and the selection at index 5 the result is page 5 / 4 = 1, whatever was asked for.
    if (!selected_archetype.empty() && selected != names.end()) {
        out.page = (selected - names.begin()) / ARCHETYPES_PER_PAGE;
    }
    for (std::int64_t i = 0; i < ARCHETYPES_PER_PAGE; ++i) {
        const std::int64_t index = out.page * ARCHETYPES_PER_PAGE + i;
        // Slots past the end are filled with a disabled placeholder. With 10 names, page 2 shows
        // indexes 8 and 9 and two placeholders; an empty list gives four.
        out.slots[static_cast<std::size_t>(i)] =
            index < count ? DossierArchetypeSlot{names[static_cast<std::size_t>(index)], true}
                          : DossierArchetypeSlot{std::string(NO_MATCHING_ARCHETYPES), false};
    }
    out.has_previous = out.page > 0;
    // Compares the first index of the next page with the count: for 10 names, page 1 gives 8 < 10
    // and has a next page, while page 2 gives 12 and has none.
    out.has_next = (out.page + 1) * ARCHETYPES_PER_PAGE < count;
    return out;
}

}  // namespace lorvane::engine
