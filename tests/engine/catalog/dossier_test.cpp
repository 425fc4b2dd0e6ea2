// The dossier's models and texts, as exact texts over small hand-made rows.
#include "engine/catalog/dossier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorvane::engine {
namespace {

// Sets the four fields that these cases use; the remaining fields of the row keep their defaults.
ArchetypeResultRow dossier_row(std::string deck, std::string opponent, std::int64_t wins, std::int64_t losses) {
    return {.deck = std::move(deck), .opponent = std::move(opponent), .wins = wins, .losses = losses};
}

TEST(DossierTexts, RatesAndNames) {
    struct Case {
        std::int64_t wins;
        std::int64_t losses;
        std::string text;
    };
    // 1-15 is exactly 6.25%, and the expected text is 6.2%, so this half is not rounded up. With
    // no games there is no rate, and a dash stands in place of 0.0%.
    for (const Case& c : std::vector<Case>{{2, 1, "66.7%"}, {1, 15, "6.2%"}, {0, 0, "\u2014"}, {3, 0, "100.0%"},
                                           {0, 4, "0.0%"}}) {
        EXPECT_EQ(rate_text(c.wins, c.losses), c.text) << c.wins << "-" << c.losses;
    }
    struct Compared {
        std::int64_t wins;
        std::int64_t losses;
        WinLossTotal baseline;
        bool active;
        RateText expected;
    };
    // A baseline of 6-2 is 75%: 80% gets an up arrow, 50% a down arrow, and 75% neither. The arrow
    // and its colour also disappear when the comparison is inactive or the baseline has no games.
    const std::vector<Compared> compared{
        {4, 1, {6, 2}, true, {"80.0% \u2191", "#73d99c"}},
        {3, 1, {6, 2}, true, {"75.0%", "#f6d68a"}},
        {1, 1, {6, 2}, true, {"50.0% \u2193", "#ef7d82"}},
        {4, 1, {6, 2}, false, {"80.0%", "#f6d68a"}},
        {4, 1, {0, 0}, true, {"80.0%", "#f6d68a"}},
        // Rates too close for doubles still compare exactly.
        {INT64_MAX / 2, INT64_MAX / 2 - 1, {INT64_MAX / 2 - 1, INT64_MAX / 2 - 2}, true, {"50.0% \u2193", "#ef7d82"}},
    };
    for (const Compared& c : compared) {
        EXPECT_EQ(compared_rate(c.wins, c.losses, c.baseline, c.active), c.expected) << c.wins << "-" << c.losses;
    }
    // The optional last argument replaces the neutral colour; 3-1 equals the baseline, so that is
    // the colour in use.
    EXPECT_EQ(compared_rate(3, 1, {6, 2}, true, "#e0edf7").colour, "#e0edf7");
    EXPECT_EQ(class_name("DEATHKNIGHT"), "Death Knight");
    EXPECT_EQ(class_name("DEMONHUNTER"), "Demon Hunter");
    EXPECT_EQ(class_name("WARRIOR"), "Warrior");
    EXPECT_EQ(totals(std::vector{dossier_row("a", "b", 1, 2), dossier_row("a", "c", 3, 4)}), (WinLossTotal{4, 6}));
}

// Runs the chain of models in order with no data: surface, initial class, picker, details,
// tactical frame. Each must accept the empty output of the one before it.
TEST(Dossier, EmptySurface) {
    const DossierSurfaceModel surface = dossier_surface_model({}, {}, {});
    EXPECT_TRUE(surface.catalog.empty());
    const std::string current = dossier_initial_class(surface.rows, "");
    // With neither rows nor a requested class, the picker still needs a class to show and starts
    // with DRUID.
    EXPECT_EQ(current, "DRUID");
    const DossierPickerModel picker = dossier_picker_model(surface.rows, surface.catalog, current, "", "");
    EXPECT_EQ(picker.current_class, "DRUID");
    EXPECT_EQ(picker.title, "Druid");
    // A selection that is not among the entries gives -1, so callers must check before using it as
    // an index.
    EXPECT_EQ(picker.selected_index, -1);
    EXPECT_EQ(picker.note, "0 archetypes \u00b7 recorded results");
    const DossierDetailsModel details = dossier_details_model({}, {}, "", {}, "", false, "", false);
    EXPECT_EQ(details.title, "No matching archetypes");
    EXPECT_TRUE(details.empty);
    EXPECT_TRUE(details.table.empty());
    // Page 3 does not exist without opponents and is brought back to 0. The selected opponent is
    // then the shared placeholder EMPTY_OPPONENT, so the texts below stay filled.
    const DossierTacticalFrame frame = dossier_tactical_frame(details, "", {}, 3, std::nullopt, false);
    EXPECT_EQ(frame.tactical.opponent_page, 0);
    EXPECT_EQ(frame.tactical.selected, EMPTY_OPPONENT);
    EXPECT_EQ(frame.tactical.matchup_names, "Choose archetype\nvs No opposing archetype");
    EXPECT_EQ(EMPTY_OPPONENT.games, "0 games");
    EXPECT_EQ(EMPTY_OPPONENT.record, "0 W / 0 L");
    EXPECT_EQ(EMPTY_OPPONENT.count, "(0)");
    EXPECT_EQ(EMPTY_OPPONENT.rates[1], (RateText{"\u2014", "#e0edf7"}));
}

TEST(Dossier, PickerSearch) {
    const ResultRows rows{dossier_row("Aggro Demon Hunter", "Big Druid", 2, 1), dossier_row("Big Druid", "Aggro Demon Hunter", 1, 2)};
    const std::vector<std::string> names{"Cleave Hunter", "Spell DH", "Control Warrior"};
    const DossierSurfaceModel surface = dossier_surface_model(rows, names, {});
    // The catalog joins the names in the rows, on either side, with the extra names, then removes
    // duplicates and sorts. Both archetypes of the rows occur twice there but once here.
    EXPECT_EQ(surface.catalog, (std::vector<std::string>{"Aggro Demon Hunter", "Big Druid", "Cleave Hunter",
                                                         "Control Warrior", "Spell DH"}));
    EXPECT_EQ(dossier_initial_class(rows, ""), "DEMONHUNTER");
    // A requested class wins over the rows, even though no row has a Mage archetype.
    EXPECT_EQ(dossier_initial_class(rows, "MAGE"), "MAGE");
    // Case and surrounding spaces do not matter. The text is matched against the class as well as
    // the name, which is how "Spell DH" is found, while "Cleave Hunter" is not.
    for (std::string search : {"demon hunter", "DEMON HUNTER", "  Demon Hunter "}) {
        const DossierPickerModel picker = dossier_picker_model(rows, surface.catalog, "WARRIOR", search, "Spell DH");
        EXPECT_EQ(picker.current_class, "DEMONHUNTER") << search;
        ASSERT_EQ(picker.entries.size(), 2U) << search;
        EXPECT_EQ(picker.entries[0].second, "Aggro Demon Hunter\n66.7%   \u00b7   3 games");
        EXPECT_EQ(picker.entries[1].first, "Spell DH");
        EXPECT_EQ(picker.selected_index, 1);
        EXPECT_EQ(picker.note, "2 archetypes \u00b7 recorded results");
    }
    // A name of another class switches; a match in the current class keeps it.
    EXPECT_EQ(dossier_picker_model(rows, surface.catalog, "WARRIOR", "cleave", "").current_class, "HUNTER");
    // The letter matches both Cleave Hunter and Control Warrior. As the current class has a match,
    // the picker stays there; typing must not move it without need.
    EXPECT_EQ(dossier_picker_model(rows, surface.catalog, "WARRIOR", "c", "").current_class, "WARRIOR");
    // A search without a match leaves the class alone.
    EXPECT_EQ(dossier_picker_model(rows, surface.catalog, "WARRIOR", "nothing", "").current_class, "WARRIOR");
}

TEST(Dossier, DetailsTexts) {
    const ResultRows rows{dossier_row("Aggro Rogue", "Big Druid", 20, 9), dossier_row("Aggro Rogue", "Blood DK", 617, 617),
                          dossier_row("Aggro Rogue", "Unknown", 5, 5), dossier_row("Big Druid", "Aggro Rogue", 9, 20)};
    const std::vector<std::string> catalog =
        dossier_surface_model(rows, std::vector<std::string>{"Control Warrior"}, {}).catalog;
    // Keeps the rows whose deck is the selected archetype, so the Big Druid row drops out and
    // three remain.
    const auto [name, displayed] = dossier_selection(rows, "Aggro Rogue", std::nullopt);
    ASSERT_EQ(displayed.size(), 3U);
    const DossierDetailsModel details =
        dossier_details_model(rows, catalog, name, displayed, "", false, "Whole archetype", false);
    EXPECT_EQ(details.title, "Aggro Rogue");
    // The Unknown row's 5-5 is included: 20 + 617 + 5 = 642 and 9 + 617 + 5 = 631.
    EXPECT_EQ(details.sample, "1,273 games \u00b7 642 victories \u00b7 631 defeats");
    EXPECT_EQ(details.total, (WinLossTotal{642, 631}));
    // Unknown counts in the totals, but is never an opponent.
    EXPECT_EQ(details.opponents, (std::vector<std::string>{"Blood DK", "Big Druid", "Aggro Rogue", "Control Warrior"}));
    const auto dk = std::find_if(details.class_buttons.begin(), details.class_buttons.end(),
                                 [](const auto& b) { return b.first == "DEATHKNIGHT"; });
    ASSERT_NE(dk, details.class_buttons.end());
    EXPECT_EQ(dk->second.first, "Death Knight  50.0%\n1,234 games");
    EXPECT_EQ(dk->second.second, "Death Knight: 617 wins / 617 losses");
    const auto druid = std::find_if(details.class_buttons.begin(), details.class_buttons.end(),
                                    [](const auto& b) { return b.first == "DRUID"; });
    EXPECT_EQ(druid->second.second, "Druid: 20 wins / 9 losses \u00b7 Small sample");
    ASSERT_EQ(details.table.size(), 4U);
    // The games cell holds plain digits, while the tooltip groups them by thousands.
    EXPECT_EQ(details.table[0].cells, (std::array<std::string, 4>{"Blood DK", "50.0%", "1234", "617 / 617"}));
    EXPECT_EQ(details.table[0].tooltip, "1,234 recorded games");
    EXPECT_EQ(details.table[1].tooltip, "Small sample: fewer than 30 games");
    // Without games, the rate and the record become dashes but the count stays 0.
    EXPECT_EQ(details.table[3].cells, (std::array<std::string, 4>{"Control Warrior", "\u2014", "0", "\u2014"}));
    EXPECT_EQ(details.table[3].tooltip, "No recorded games");
    EXPECT_EQ(details.matchup_title, "All opponent archetypes");
    EXPECT_EQ(details.matchup_summary, "50.4% win rate \u00b7 1,273 games \u00b7 642 W / 631 L");

    // 29 games are a small sample, 30 are not; an opponent class restricts.
    const ResultRows small{dossier_row("Aggro Rogue", "Big Druid", 20, 9)};
    EXPECT_EQ(dossier_details_model(rows, catalog, name, small, "", false, "", false).sample,
              "29 games \u00b7 20 victories \u00b7 9 defeats \u00b7 Small sample");
    const ResultRows thirty{dossier_row("Aggro Rogue", "Big Druid", 21, 9)};
    EXPECT_EQ(dossier_details_model(rows, catalog, name, thirty, "", false, "", false).sample,
              "30 games \u00b7 21 victories \u00b7 9 defeats");
    // Choosing an opponent class narrows the opponents and the matchup title. The exact-list flag
    // adds the list's label to the title.
    const DossierDetailsModel versus = dossier_details_model(rows, catalog, name, displayed, "DRUID", true, "Aggro Rogue \u00b7 #1", false);
    EXPECT_EQ(versus.title, "Aggro Rogue \u00b7 Aggro Rogue \u00b7 #1");
    EXPECT_EQ(versus.matchup_title, "Versus Druid");
    EXPECT_EQ(versus.opponents, (std::vector<std::string>{"Big Druid"}));
    // With the last argument set, the title stays at the archetype's name even though the
    // exact-list flag is on.
    EXPECT_EQ(dossier_details_model(rows, catalog, name, displayed, "", true, "x", true).title, "Aggro Rogue");
}

// Sets one exact list of 8 games against the whole archetype, which serves as the baseline for the
// arrows.
TEST(Dossier, OpponentPagesAndComparison) {
    const ResultRows whole{dossier_row("Aggro Rogue", "Big Druid", 6, 2), dossier_row("Aggro Rogue", "Blood DK", 3, 3),
                           dossier_row("Aggro Rogue", "Control Warrior", 2, 2), dossier_row("Aggro Rogue", "Cleave Hunter", 1, 1)};
    // The list never met Control Warrior or Cleave Hunter, though the archetype did. These two
    // must remain selectable, without a rate.
    const ResultRows list{dossier_row("Aggro Rogue", "Big Druid", 4, 1), dossier_row("Aggro Rogue", "Blood DK", 1, 2)};
    const std::vector<std::string> catalog{"Big Druid", "Blood DK", "Cleave Hunter", "Control Warrior"};
    const DossierDetailsModel details =
        dossier_details_model(whole, catalog, "Aggro Rogue", list, "", true, "Aggro Rogue \u00b7 #1", false);
    ASSERT_EQ(details.opponents.size(), 4U);
    // Page 5 lies past the end and comes back as 1. "Gone" is not an opponent, so the selection
    // falls back to the fourth one, Control Warrior.
    const DossierTacticalFrame frame =
        dossier_tactical_frame(details, "Aggro Rogue \u00b7 #1", list, 5, std::string("Gone"), true);
    EXPECT_TRUE(frame.comparison_active);
    EXPECT_EQ(frame.tactical.opponent_page, 1);
    EXPECT_EQ(frame.tactical.selected_opponent, details.opponents[3]);
    const DossierOpponentModel& druid = frame.tactical.opponents.at("Big Druid");
    EXPECT_EQ(druid.rates[0], (RateText{"80.0% \u2191", "#73d99c"}));  // 4/5 against 6/8
    // 1-2 is 33.3% against the archetype's 3-3, or 50%, hence the down arrow.
    EXPECT_EQ(frame.tactical.opponents.at("Blood DK").rates[2], (RateText{"33.3% \u2193", "#ef7d82"}));
    // The archetype's 1-1 does not fill in for the list: no list games means a dash in the neutral
    // colour, without an arrow.
    EXPECT_EQ(frame.tactical.opponents.at("Cleave Hunter").rates[2], (RateText{"\u2014", "#f5d58e"}));
    EXPECT_EQ(frame.tactical.selected_opponent, std::optional<std::string>("Control Warrior"));
    EXPECT_EQ(druid.games, "5 games");
    EXPECT_EQ(druid.count, "(5)");
    EXPECT_EQ(druid.record, "4 W / 1 L");
    EXPECT_EQ(druid.card_class, "DRUID");
    EXPECT_EQ(druid.list_text, "Big Druid\n" + druid.rates[1].text + " \u00b7 5 games");
    // Counts the list's games, 5 + 3, and not the archetype's 20.
    EXPECT_EQ(frame.tactical.overall_count, "(8)");
    // A negative page becomes 0, and an opponent that exists keeps its selection. The comparison
    // is off here, so 5-3 reads 62.5% with no arrow.
    const DossierTacticalModel kept = dossier_tactical_model(details, "Aggro Rogue", list, -2, std::string("Blood DK"), false);
    EXPECT_EQ(kept.opponent_page, 0);
    EXPECT_EQ(kept.selected.name, "Blood DK");
    EXPECT_EQ(kept.matchup_names, "Aggro Rogue\nvs Blood DK");
    EXPECT_EQ(kept.matchup_record, "3 games \u00b7 1 W / 2 L");
    EXPECT_EQ(kept.overall_rate.text, "62.5%");
}

// Option 0 is the whole archetype; the exact lists follow in the order they were added, so an
// option's index is one more than the list's position.
TEST(Dossier, DeckOptions) {
    ExactListResults exact;
    exact.add("Aggro Rogue", {.label = "Aggro Rogue \u00b7 #1", .rows = {dossier_row("Aggro Rogue", "Big Druid", 1000, 234)}});
    exact.add("Aggro Rogue", {.label = "Aggro Rogue \u00b7 #2", .rows = {}});
    const std::vector<DossierDeckOption> options = dossier_deck_options(exact, "Aggro Rogue");
    ASSERT_EQ(options.size(), 3U);
    EXPECT_EQ(options[0].label, "Whole archetype");
    // Empty rows mean that no list is chosen. This differs from option 2, which is a list with
    // zero games and gets its own tooltip.
    EXPECT_FALSE(options[0].rows);
    EXPECT_FALSE(options[0].tooltip);
    EXPECT_EQ(*options[1].tooltip, "Aggro Rogue \u00b7 #1 \u00b7 81.0% \u00b7 1,234 games");
    EXPECT_EQ(*options[2].tooltip,
              "Aggro Rogue \u00b7 #2 \u00b7 No recorded games for the selected rank and period");
    EXPECT_EQ(dossier_deck_options(exact, "Big Druid").size(), 1U);
    // Passing an option's rows selects them directly, so one row comes back although the first
    // argument is empty.
    const auto [name, rows] = dossier_selection({}, "Aggro Rogue", options[1].rows);
    EXPECT_EQ(rows.size(), 1U);
}

// Entry 0 is the archetype and entries 1 and 2 are its lists. targets maps a class to the entry
// that holds its affinity, and extra collects the list entries without one; entry 0 is in neither.
TEST(Dossier, Variants) {
    const ResultRows rows{dossier_row("Aggro Rogue", "Big Druid", 1500, 500)};
    ExactListResults exact;
    exact.add("Aggro Rogue", {.label = "Aggro Rogue \u00b7 #1", .rows = {dossier_row("Aggro Rogue", "Big Druid", 2, 1)}});
    exact.add("Aggro Rogue", {.label = "Aggro Rogue \u00b7 #2", .rows = {}});
    const AffinityAllocation global{{"Aggro Rogue", {{"Aggro Rogue \u00b7 #1", "DRUID"}}}};

    // Big Druid occurs in the rows as an opponent but has no exact lists, so a note takes the
    // place of the list.
    const DossierVariantModel none = dossier_variant_model(rows, exact, "Big Druid", false, global, nullptr);
    EXPECT_TRUE(none.note_visible);
    EXPECT_EQ(none.note, "No deck variants recorded for this archetype.");
    EXPECT_FALSE(none.list_visible);
    EXPECT_EQ(none.heading, "DECKS");
    EXPECT_TRUE(none.entries.empty());

    const DossierVariantModel wheel = dossier_variant_model(rows, exact, "Aggro Rogue", true, global, nullptr);
    EXPECT_TRUE(wheel.wheel_mode);
    EXPECT_FALSE(wheel.list_visible);
    EXPECT_EQ(wheel.heading, "ASTRAL AFFINITIES");
    ASSERT_EQ(wheel.entries.size(), 3U);
    EXPECT_EQ(wheel.entries[0].text, "Archetype\n75.0% \u00b7 2,000");
    EXPECT_FALSE(wheel.entries[0].accessible_text);
    EXPECT_EQ(wheel.entries[1].text, "Deck\nDruid\n66.7% \u00b7 3");
    EXPECT_EQ(*wheel.entries[1].accessible_text, "Deck, Druid affinity, 66.7%, 3 games");
    EXPECT_EQ(wheel.entries[2].text, "Deck\n\u2014 \u00b7 0");
    // List #1 holds DRUID and is reached through targets, which leaves entry 2 for extra.
    EXPECT_EQ(wheel.targets, (std::map<std::string, std::int64_t>{{"DRUID", 1}}));
    EXPECT_EQ(wheel.extra, (std::vector<std::int64_t>{2}));

    const DossierVariantModel list = dossier_variant_model(rows, exact, "Aggro Rogue", false, global, nullptr);
    EXPECT_FALSE(list.wheel_mode);
    EXPECT_TRUE(list.list_visible);
    EXPECT_EQ(list.heading, "DECKS");
    EXPECT_TRUE(list.targets.empty());
    // Outside the wheel the global affinities are not applied, so both lists count as extra. The
    // signature changes with that.
    EXPECT_EQ(list.extra, (std::vector<std::int64_t>{1, 2}));
    EXPECT_FALSE(list.signature == wheel.signature);

    // An empty allocation is not the same as a null pointer: passing it turns the wheel on even
    // with the flag off, and it replaces the global affinities instead of falling back to them.
    const AffinityAllocation player{};
    const DossierVariantModel own = dossier_variant_model(rows, exact, "Aggro Rogue", false, global, &player);
    EXPECT_TRUE(own.wheel_mode);
    EXPECT_TRUE(own.affinities.empty());
    // The two models differ in wheel_mode yet share a signature, so an equal signature does not
    // prove that the mode is unchanged.
    EXPECT_TRUE(own.signature == list.signature);
}

TEST(Dossier, ArchetypePages) {
    const std::vector<std::string> seven{"a", "b", "c", "d", "e", "f", "g"};
    // A page has four slots, so page 1 starts at the fifth name and "g" is in slot 2. The slot
    // after it gets the disabled filler text.
    const DossierArchetypePage second = dossier_archetype_page(seven, "", 1);
    EXPECT_EQ(second.page, 1);
    EXPECT_TRUE(second.has_previous);
    EXPECT_FALSE(second.has_next);
    EXPECT_EQ(second.slots[2], (DossierArchetypeSlot{"g", true}));
    EXPECT_EQ(second.slots[3], (DossierArchetypeSlot{"No matching archetypes", false}));
    // A selected name decides the page: "c" is at index 2, on page 0, and overrides the requested
    // page 1.
    const DossierArchetypePage first = dossier_archetype_page(seven, "c", 1);
    EXPECT_EQ(first.page, 0);
    EXPECT_TRUE(first.has_next);
    EXPECT_FALSE(first.has_previous);
    // Seven names fill two pages, so page 9 is cut back to 1.
    EXPECT_EQ(dossier_archetype_page(seven, "", 9).page, 1);
    // With no names, an unknown selection and a negative page still give page 0, whose first slot
    // is disabled.
    const DossierArchetypePage empty = dossier_archetype_page({}, "x", -1);
    EXPECT_EQ(empty.page, 0);
    EXPECT_FALSE(empty.has_next);
    EXPECT_FALSE(empty.slots[0].enabled);
}

}  // namespace
}  // namespace lorvane::engine
