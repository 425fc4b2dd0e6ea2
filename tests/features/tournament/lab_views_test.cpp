// The Tournament Lab's view decisions: the ban planner's texts and colours,
// the simulator's race, summary, matrix and presence rows, and the page's
// context acceptance, pool texts and lineup edits.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/value.h"
#include "engine/catalog/catalog_editions.h"
#include "engine/catalog/edition_test_kit.h"
#include "features/tournament/ban_planner.h"
#include "features/tournament/lab_page.h"
#include "features/tournament/lab_value.h"
#include "features/tournament/simulator_model.h"
#include "features/tournament/tournament_field.h"
#include "features/tournament/tournament_kit.h"

namespace lorvane::tournament {
namespace {

using test_kit::deck;
using test_kit::games;

// Win rates seen from the `a` side, one for each of the nine pairs, so no prior enters the worked
// numbers below.
MatchupMatrix views_worked_matrix() {
    return games({{"a1", "b1", 0.7},
                  {"a1", "b2", 0.4},
                  {"a1", "b3", 0.6},
                  {"a2", "b1", 0.5},
                  {"a2", "b2", 0.8},
                  {"a2", "b3", 0.3},
                  {"a3", "b1", 0.4},
                  {"a3", "b2", 0.6},
                  {"a3", "b3", 0.5}});
}

const Lineup views_a = {deck("a1", "MAGE"), deck("a2", "ROGUE"), deck("a3", "PRIEST")};
const Lineup views_b = {deck("b1", "DRUID"), deck("b2", "HUNTER"), deck("b3", "SHAMAN")};

// In Conquest a deck that wins is retired, and the first side to win with each remaining deck
// takes the series. The bo3 figures below can be worked by hand from the nine rates, with both
// sides picking at random among the decks they have left.
TEST(BanPlannerTexts, WorkedLineupsGiveVerdictAndDefaultScenario) {
    Conquest engine(views_worked_matrix());
    const Analysis analysis = engine.analyze(views_a, views_b, "bo3");
    // Banning b1 leaves 62.3%, 53.8% or 54.8%, depending on whether the opponent bans a1, a2 or
    // a3. The lowest of the three is the floor shown.
    EXPECT_EQ(verdict(analysis, views_b), "Safe ban: b1  ·  Safe floor 53.8%  ·  Balanced 54.7%");
    EXPECT_EQ(scenario_hint(analysis, views_a, views_b, analysis.pressure_ban, analysis.safe_ban),
              "You ban b1 · Opponent bans a2 → Series estimate 53.8%. Evidence: 9/9 non-mirror pairs. Random "
              "remaining-deck picks; archetype estimates.");
    // Index 3 lies past the last of three decks. An index out of range gives an empty hint, not a
    // failed lookup.
    EXPECT_EQ(scenario_hint(analysis, views_a, views_b, 3, 0), "");
    // The row is your deck that the opponent bans, the column the opponent's deck that you ban.
    // With a1 and b2 gone, a2 and a3 meet b1 and b3: the four possible first games give 0.425,
    // 0.35, 0.35 and 0.425, which average 0.3875.
    const GridCell cell = scenario_cell(analysis.matrix[0][1], views_a[0], views_b[1]);
    EXPECT_EQ(cell.text, "38.8%");
    EXPECT_EQ(cell.tooltip, "Opponent bans a1; you ban b2");
    EXPECT_EQ(cell.background, UNFAVOURED_COLOUR);
    // This is the chance in one game between two decks, unlike the cell above, which is a whole
    // series after two bans.
    const GridCell game = matchup_cell(engine.matchup(views_a[1], views_b[1]), views_a[1], views_b[1]);
    EXPECT_EQ(game.text, "80.0%");
    EXPECT_EQ(game.tooltip, SUPPORTED_TOOLTIP);
    EXPECT_EQ(game.background, FAVOURED_COLOUR);
}

// Without data each game counts as 50%, and both the text and the tooltip mark it as a prior, so a
// user does not take it for a measured even matchup.
TEST(BanPlannerTexts, EmptyMatrixIsNeutralPriorEverywhere) {
    Conquest engine{MatchupMatrix()};
    // The first decks of both sides share the class, and their names differ only in letter case.
    // That is enough for a mirror, so pair 0, 0 gets its own tooltip.
    const Lineup mine = {deck("m1", "MAGE", "Aggro Mage"), deck("m2", "ROGUE"), deck("m3", "PRIEST")};
    const Lineup theirs = {deck("t1", "MAGE", "aggro mage"), deck("t2", "HUNTER"), deck("t3", "SHAMAN")};
    const Analysis analysis = engine.analyze(mine, theirs, "bo3");
    EXPECT_EQ(verdict(analysis, theirs), NO_EVIDENCE_VERDICT);
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            const GridCell game = matchup_cell(engine.matchup(mine[i], theirs[j]), mine[i], theirs[j]);
            EXPECT_EQ(game.text, "50.0% · prior");
            EXPECT_EQ(game.tooltip, i == 0 && j == 0 ? MIRROR_TOOLTIP : PRIOR_TOOLTIP) << i << j;
            EXPECT_EQ(game.background, NEUTRAL_COLOUR);
            EXPECT_EQ(scenario_cell(analysis.matrix[i][j], mine[i], theirs[j]).background, NEUTRAL_COLOUR);
        }
    }
    EXPECT_TRUE(is_mirror(mine[0], theirs[0]));
    EXPECT_FALSE(is_mirror(mine[1], theirs[1]));
}

// The neutral band runs from 0.49 to 0.51 with both ends included. The cases just outside it fix
// on which side of each limit the comparison falls.
TEST(BanPlannerTexts, ColoursSlotsAndClassTitles) {
    struct Case {
        double value;
        std::string_view colour;
    };
    for (const Case& c : {Case{0.51, NEUTRAL_COLOUR}, Case{0.49, NEUTRAL_COLOUR}, Case{0.5100001, FAVOURED_COLOUR},
                          Case{0.4899999, UNFAVOURED_COLOUR}, Case{0.5, NEUTRAL_COLOUR}}) {
        EXPECT_EQ(cell_colour(c.value), c.colour) << c.value;
    }
    // Slots are counted from zero in code but shown from one with two digits, so index 3 reads
    // "04".
    EXPECT_EQ(empty_slot_text(0), "01  ·  Choose a class");
    EXPECT_EQ(empty_slot_text(3), "04  ·  Choose a class");
    EXPECT_EQ(class_title("DEATHKNIGHT"), "Death Knight");
    EXPECT_EQ(class_title("demonhunter"), "Demon Hunter");
    EXPECT_EQ(class_title(""), "");
    EXPECT_EQ(incomplete_verdict(4), "Choose 4 different classes for each side to see your ban plan.");
}

// Druid 2, Mage 1, Rogue 3, Warrior 1.
std::vector<Deck> views_seven_decks() {
    // A bo3 lineup takes three different classes, so the count goes by class: 2·1·3 + 2·1·1 +
    // 2·3·1 + 1·3·1 = 17 lineups. The tests below rely on this number.
    return {deck("d1", "DRUID"), deck("d2", "DRUID"), deck("m1", "MAGE"), deck("r1", "ROGUE"),
            deck("r2", "ROGUE"), deck("r3", "ROGUE"), deck("w1", "WARRIOR")};
}

TEST(SimulatorTexts, PoolSummaryFeedbackAndBuild) {
    const std::vector<Deck> pool = views_seven_decks();
    const std::int64_t count = lineup_count(pool, "bo3");
    // Each lineup meets each other one once: 17 · 16 / 2 = 136. The large case further down
    // follows the same rule, with 1,059 · 1,058 / 2 = 560,211.
    EXPECT_EQ(pool_summary(pool.size(), count), "7 checked decks → 17 lineups → 136 pair comparisons");
    EXPECT_EQ(inputs_feedback(count, "bo3"), INPUTS_READY);
    const std::vector<Deck> few = {deck("d1", "DRUID"), deck("m1", "MAGE"), deck("r1", "ROGUE")};
    // Three classes cannot fill a bo5 lineup of four, so the count is zero, and the pair count
    // stays at zero too.
    EXPECT_EQ(pool_summary(few.size(), lineup_count(few, "bo5")), "3 checked decks → 0 lineups → 0 pair comparisons");
    EXPECT_EQ(inputs_feedback(0, "bo5"), "Check decks from at least 4 different classes.");
    EXPECT_EQ(inputs_feedback(0, "bo3"), "Check decks from at least 3 different classes.");
    EXPECT_EQ(pool_summary(40, 1059), "40 checked decks → 1,059 lineups → 560,211 pair comparisons");
    EXPECT_EQ(progress_feedback(1250, 560211), "Comparing lineup pairs… 1,250 / 560,211");

    // Seven decks make 7 · 6 / 2 = 21 pairs, the total in the evidence text. The remark about
    // priors appears when not one pair has data and is gone once two are known.
    const TournamentField field = build_tournament(pool, MatchupMatrix(), "bo3");
    EXPECT_EQ(build_feedback(field),
              "All 17 lineups generated. Every pair compared. Evidence: 0/21 non-mirror deck pairs. Neutral priors "
              "only.");
    const TournamentField known =
        build_tournament(pool, games({{"d1", "m1", 0.6}, {"r1", "w1", 0.45}}), "bo3");
    EXPECT_EQ(build_feedback(known),
              "All 17 lineups generated. Every pair compared. Evidence: 2/21 non-mirror deck pairs.");
}

// Sets the shares by hand instead of running the simulation, so ties and floor values sit exactly
// where the checks need them.
TEST(SimulatorTexts, RaceOrderFilterFloorAndSummary) {
    const TournamentField field = build_tournament(views_seven_decks(), games({{"d1", "m1", 0.6}}), "bo3");
    ASSERT_EQ(field.size(), 17U);
    MetaState state = seed_meta(field);
    // Lineup 3 leads, 5 and 9 tie (index order), 0 holds a little less, 11
    // sits at the race floor and 12 between the floors.
    std::vector<double> shares(17, 0.0);
    shares[3] = 0.4;
    shares[5] = 0.2;
    shares[9] = 0.2;
    shares[11] = 1e-8;
    shares[12] = 5e-9;
    // Takes the two tiny shares off lineup 0, so the population still sums to 1 and lineup 0 falls
    // just behind the tied pair.
    shares[0] = 0.2 - 1e-8 - 5e-9;
    state.population = shares;
    // Worked out again for the new shares. The payoffs from `seed_meta` belong to the even
    // population and would give wrong colours and edges in the rows.
    state.payoffs = field_payoffs(field, shares);
    state.step = 12345;

    const RaceView all = race_view(field, state, "", 50);
    std::vector<std::size_t> order;
    for (const RaceRow& row : all.rows) order.push_back(row.index);
    // A row needs a share above 1e-8: lineup 11 sits exactly on that value and is left out. Equal
    // shares keep index order, so 5 comes before 9.
    EXPECT_EQ(order, (std::vector<std::size_t>{3, 5, 9, 0}));
    EXPECT_EQ(all.largest_share, 0.4);
    // Labels count from one, so index 3 is shown as L004.
    EXPECT_EQ(all.rows[0].lineup, "L004   " + lineup_title(field.lineups[3]));
    EXPECT_EQ(all.rows[0].share, "40.00%");
    EXPECT_EQ(all.rows[0].title, lineup_title(field.lineups[3]));
    // The last argument caps the number of rows after sorting, so the leaders are what remains.
    EXPECT_EQ(race_view(field, state, "", 2).rows.size(), 2U);
    EXPECT_TRUE(race_view(field, state, "  nothing like this ", 50).rows.empty());
    // The filter is trimmed and also looks at deck classes. w1 is the pool's one Warrior, so any
    // row that passes has to name it.
    for (const RaceRow& row : race_view(field, state, "  WARRIOR ", 50).rows) {
        EXPECT_NE(row.title.find("w1"), std::string::npos) << row.title;
    }
    // Colour and sign both compare the payoff with 0.5, but they treat the even case differently:
    // exactly 0.5 has its own colour, while its edge is written with a plus.
    for (const RaceRow& row : all.rows) {
        const double payoff = state.payoffs[row.index];
        EXPECT_EQ(row.colour, payoff > 0.5 ? PAYOFF_ABOVE_COLOUR : payoff < 0.5 ? PAYOFF_BELOW_COLOUR
                                                                                  : PAYOFF_EVEN_COLOUR);
        EXPECT_TRUE(row.edge.starts_with(payoff >= 0.5 ? "+" : "-")) << row.edge;
    }
    // 1e-8 and 5e-9 are alive (above 1e-9) but never shown.
    const std::string summary = summary_text(field, state);
    EXPECT_TRUE(summary.starts_with("Step 12,345 · 17 lineups · 6 alive · Field vs itself ")) << summary;
    EXPECT_TRUE(summary.ends_with("% · Share bars scaled to current leader")) << summary;

    // A fresh state is at step 0 with all 17 lineups alive, and its payoff against itself is an
    // even 50%.
    const MetaState seeded = seed_meta(field);
    EXPECT_TRUE(summary_text(field, seeded).starts_with("Step 0 · 17 lineups · 17 alive · Field vs itself 50.00%"))
        << summary_text(field, seeded);
    const std::vector<DeckRow> decks = deck_rows(field, seeded);
    // One row per deck of the pool, not per lineup.
    ASSERT_EQ(decks.size(), 7U);
    EXPECT_EQ(decks[0].share.back(), '%');
}

// The payoffs are a flat list, row by row: cell (0, 1) is element 1 and cell (1, 0) is element 2.
// The two together give 1, being the same series seen from either side.
TEST(SimulatorTexts, MatrixCells) {
    TournamentField field;
    field.lineups = {{deck("a", "MAGE"), deck("b", "ROGUE")}, {deck("c", "DRUID"), deck("d", "HUNTER")}};
    field.payoffs = {0.5, 0.51, 0.49, 0.5};
    const MatrixCell cell = matrix_cell(field, 0, 1);
    EXPECT_EQ(cell.text, "51.0%");
    // 0.51 is the last neutral value, and 0.49 in the mirrored cell is the other end of the band.
    // The second set of payoffs lies clearly outside it.
    EXPECT_EQ(cell.background, NEUTRAL_COLOUR);
    EXPECT_EQ(cell.tooltip, "a / b\nvs\nc / d\nBalanced series estimate: 51.0%\nDouble-click to inspect bans.");
    EXPECT_EQ(matrix_cell(field, 1, 0).background, NEUTRAL_COLOUR);
    field.payoffs = {0.5, 0.75, 0.25, 0.5};
    EXPECT_EQ(matrix_cell(field, 0, 1).background, FAVOURED_COLOUR);
    EXPECT_EQ(matrix_cell(field, 1, 0).background, UNFAVOURED_COLOUR);
    EXPECT_EQ(lineup_label(0), "L001");
    // Three digits are a minimum width, so numbers above 999 are written in full.
    EXPECT_EQ(lineup_label(1413), "L1414");
}

// The real catalog's playable entries.
const Value& views_entries() {
    // Built once on first use and shared by the tests. The reference stays valid until the program
    // ends, which lets a test keep a pointer to an entry.
    static const Value entries = playable_entries(engine::edition_from_registry(
        engine::test_kit::real_edition_registry(), engine::test_kit::real_decks_source())["entries"]);
    return entries;
}

// Copies the entries and changes the code of one, which stands for a recipe update: the key stays,
// so a reference by key alone would not notice.
Value views_with_code(const Value& entries, const std::string& key, const std::string& code) {
    Value::Items items;
    for (const Value& entry : entries.items()) {
        items.push_back(entry["key"].as_string() == key ? engine::test_kit::with_members(entry, {{"code", code}})
                                                        : entry);
    }
    return Value::list(std::move(items));
}

// The first entry key of each of the first `count` classes.
std::vector<std::string> views_distinct_keys(std::size_t count, std::size_t skip = 0) {
    std::vector<std::string> keys;
    std::set<std::string> classes;
    std::size_t seen = 0;
    for (const Value& entry : views_entries().items()) {
        if (!classes.insert(entry["cls"].as_string()).second) continue;
        // Counts classes, not entries, because repeats of a class were already passed over on the
        // line before.
        if (seen++ < skip) continue;
        keys.push_back(entry["key"].as_string());
        if (keys.size() == count) break;
    }
    return keys;
}

// One state goes through four calls: a first context, the same one again, changed entries, and a
// changed input context. Each call compares with what the previous accepted one left in the state.
TEST(LabPageDecisions, ContextAcceptanceKeepsValidKeysOnly) {
    ASSERT_GT(views_entries().size(), 8U);
    LabState state;
    const Value matrix = Value::list({});
    AcceptedContext first = accept_context(state, views_entries(), matrix, std::nullopt, {}, Value::map({}));
    EXPECT_TRUE(first.accepted);
    EXPECT_EQ(first.playable.size(), views_entries().size());
    EXPECT_EQ(state.decks.size(), views_entries().size());
    // Marks the stored state as already read, so the calls below work on the page's own
    // selections.
    state.restored = true;

    const std::vector<std::string> keys = views_distinct_keys(4);
    const std::vector<std::string> others = views_distinct_keys(4, 4);
    state.yours = keys;
    // Shares `keys[1]` with the other side, so a single changed code has to be noticed in both
    // lineups.
    state.opponents = {keys[1], others[0]};
    state.field = {LabFieldRow{keys, 2}, LabFieldRow{others, 3}};
    state.refresh_pending = true;

    // The same signature and input context again changes nothing.
    EXPECT_FALSE(accept_context(state, views_entries(), matrix, std::nullopt, {keys[1]}, Value::map({})).accepted);
    // A refused context does not clear the pending refresh; the accepted one below does.
    EXPECT_TRUE(state.refresh_pending);

    // The new code for `keys[1]` removes that deck from both sides, and the sides keep their other
    // decks. A field row has to stay complete, so the row holding it is dropped whole.
    const AcceptedContext changed = accept_context(state, views_with_code(views_entries(), keys[1], "NEWCODE"),
                                                   matrix, std::nullopt, {keys[1], keys[2]}, Value::map({}));
    EXPECT_TRUE(changed.accepted);
    EXPECT_FALSE(state.refresh_pending);
    EXPECT_EQ(state.yours, (std::vector<std::string>{keys[0], keys[2], keys[3]}));
    EXPECT_EQ(state.opponents, (std::vector<std::string>{others[0]}));
    ASSERT_EQ(state.field.size(), 1U);
    EXPECT_EQ(state.field[0].keys, others);
    // The pool selection goes by key alone, so the updated recipe stays checked although the
    // lineups lost it.
    EXPECT_EQ(changed.checked, (std::set<std::string>{keys[1], keys[2]}));

    // A new input context alone is a new context.
    EXPECT_TRUE(accept_context(state, views_with_code(views_entries(), keys[1], "NEWCODE"), matrix,
                               runtime::CalculationContext(), {}, Value::map({}))
                    .accepted);
}

// The stored pool is used until `restored` is set. After that the page's own checks win, or each
// new context would bring back decks the user had unchecked.
TEST(LabPageDecisions, StoredPoolIsRestoredBeforeTheFirstRestoreOnly) {
    LabState state;
    const Value empty = accept_context(state, Value::list({}), Value(), std::nullopt, {}, Value::map({})).playable;
    EXPECT_EQ(publication_label(Value(std::string(DEFAULT_VERSION)), empty.size()), "Classifier v? · 0 playable recipes");
    EXPECT_EQ(publication_label(Value(12), 3), "Classifier v12 · 3 playable recipes");

    // `persist_pool` writes each key with its current code, so it needs a state that already holds
    // the decks.
    LabState with_decks;
    for (const Deck& deck : decks_from_entries(views_entries())) with_decks.decks.emplace(deck.key, deck);
    const std::vector<std::string> keys = views_distinct_keys(3);
    const Value stored = persist_pool(Value::map({}), keys, with_decks.decks);
    // Nothing is checked by the caller here, so the three keys must come from the stored value.
    // The earlier call with no entries did not use up the restore.
    const AcceptedContext restoring = accept_context(state, views_entries(), Value(), std::nullopt, {}, stored);
    EXPECT_EQ(restoring.checked, (std::set<std::string>(keys.begin(), keys.end())));
    state.restored = true;
    const AcceptedContext later =
        accept_context(state, views_entries(), Value::list({}), std::nullopt, {keys[0]}, stored);
    EXPECT_EQ(later.checked, (std::set<std::string>{keys[0]}));
}

TEST(LabPageDecisions, PoolTooltipsAndFilter) {
    const Value* knight = nullptr;
    for (const Value& entry : views_entries().items()) {
        if (entry["cls"].as_string() == "DEATHKNIGHT") {
            knight = &entry;
            break;
        }
    }
    // Stops the test when the catalog has no such class, since the pointer is read right after.
    ASSERT_NE(knight, nullptr);
    const std::string tooltip = pool_tooltip(*knight);
    EXPECT_TRUE(tooltip.starts_with("Death Knight · Standard\n")) << tooltip;
    const Value& first_card = (*knight)["cards"].at(0);
    EXPECT_NE(tooltip.find("\n" + text_form(first_card["copies"]) + "× " + first_card["name"].as_string()),
              std::string::npos)
        << tooltip;

    const Value entry = Value::map({{"name", "Spell Mage"},
                                    {"cls", "MAGE"},
                                    {"cards", Value::list({Value::map({{"card_id", "CS2_029"}}),
                                                           Value::map({{"copies", 2}, {"name", "Frostbolt"}})})}});
    // A card without a count is listed once, and one without a name is shown by its card id, so
    // incomplete card data still gives a readable line.
    EXPECT_EQ(pool_tooltip(entry), "Mage · Standard\n1× CS2_029\n2× Frostbolt");
    // The query is trimmed and compared without regard to case. An empty query matches, so
    // clearing the filter box shows the pool again.
    EXPECT_TRUE(pool_item_matches(entry, pool_query("  SPELL ")));
    EXPECT_TRUE(pool_item_matches(entry, pool_query("mage")));
    EXPECT_TRUE(pool_item_matches(entry, pool_query("")));
    EXPECT_FALSE(pool_item_matches(entry, pool_query("rogue")));
    EXPECT_EQ(pool_count_text(3), "3 decks in generation pool · choose different classes");
    EXPECT_EQ(banner_context(DEFAULT_CONTEXT), "Current Advisor sources and rank · Standard");
    std::size_t paragraphs = 1;
    // Counts the blank lines between paragraphs and starts from one, since the last paragraph has
    // none after it. Moving on by two skips the break just found and keeps the loop from finding
    // it forever.
    for (std::size_t at = MODEL_HELP.find("\n\n"); at != std::string_view::npos; at = MODEL_HELP.find("\n\n", at + 2)) {
        ++paragraphs;
    }
    EXPECT_EQ(paragraphs, 4U);
}

// A side holds at most one deck per class and, in bo3, three decks. The outcomes tell a real
// change from a repeat or an unknown key, and from a side with no room.
TEST(LabPageDecisions, LineupEdits) {
    LabState state;
    state.format_key = "bo3";
    for (const Deck& d : {deck("m1", "MAGE"), deck("m2", "MAGE"), deck("r1", "ROGUE"), deck("p1", "PRIEST"),
                          deck("h1", "HUNTER")}) {
        state.decks.emplace(d.key, d);
    }
    EXPECT_EQ(add_to_side(state, LabSide::yours, "m1"), AddOutcome::changed);
    EXPECT_EQ(add_to_side(state, LabSide::yours, "m1"), AddOutcome::unchanged);
    EXPECT_EQ(add_to_side(state, LabSide::yours, "r1"), AddOutcome::changed);
    EXPECT_EQ(add_to_side(state, LabSide::yours, "p1"), AddOutcome::changed);
    EXPECT_EQ(add_to_side(state, LabSide::yours, "h1"), AddOutcome::full);
    // A deck of a class on that side takes its slot, also when full.
    EXPECT_EQ(add_to_side(state, LabSide::yours, "m2"), AddOutcome::changed);
    EXPECT_EQ(state.yours, (std::vector<std::string>{"m2", "r1", "p1"}));
    // The one-deck-per-class rule applies within a side, so both sides may hold the same deck.
    EXPECT_EQ(add_to_side(state, LabSide::opponents, "m2"), AddOutcome::changed);
    EXPECT_EQ(add_to_side(state, LabSide::opponents, "unknown"), AddOutcome::unchanged);
    swap_sides(state);
    EXPECT_EQ(state.yours, (std::vector<std::string>{"m2"}));
    // After the swap the three decks are on the opponent side. The first removal finds r1, and the
    // second reports false because nothing is left to remove.
    EXPECT_TRUE(remove_from_side(state, LabSide::opponents, "r1"));
    EXPECT_FALSE(remove_from_side(state, LabSide::opponents, "r1"));
    EXPECT_EQ(side_lineup(state, LabSide::opponents).size(), 2U);
    state.field.push_back(LabFieldRow{{"m1", "r1", "p1"}, 1});
    // Clears both sides but leaves the field, which is a list of its own.
    clear_sides(state);
    EXPECT_TRUE(state.yours.empty());
    EXPECT_TRUE(state.opponents.empty());
    EXPECT_EQ(state.field.size(), 1U);
    EXPECT_EQ(side_from_text("yours"), LabSide::yours);
    EXPECT_EQ(side_from_text("opponents"), LabSide::opponents);
    // Unknown text gives no side at all, not a default one, so a caller has to handle that case.
    EXPECT_EQ(side_from_text("other"), std::nullopt);
}

}  // namespace
}  // namespace lorvane::tournament
